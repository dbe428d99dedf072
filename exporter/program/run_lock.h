#pragma once
// One run at a time below an install root: a run holds an exclusive lock on
// the file "Pakto_eMail.lock" in the root for its whole length. The lock
// belongs to the process, so one left by a killed process never blocks the
// next run. A run that cannot take it does not start: without the lock two
// runs could read the same terminal and both write and mail its records.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "runtime/posix_file.h"

namespace corwin::exporter {

inline constexpr const char* kRunLockName = "Pakto_eMail.lock";

class RunLock {
  public:
    enum class Outcome { Held, Busy, Link, Refused };

    // Takes the lock of `root` without waiting. Busy: another process holds
    // it. Link: a symbolic link stands in the lock file's place; it is not
    // followed, and no lock can be had. Refused: the file cannot be opened
    // (a folder in its place, a file the run's user may not open, a
    // read-only or missing root) or the system will not lock it (ENOLCK on a
    // network file system); `error`, when given, receives the errno.
    static Outcome acquire(const std::filesystem::path& root, std::optional<RunLock>& lock,
                           int* error = nullptr);

    // Why a run below `root` does not start after a Link or Refused outcome
    // (with the errno of Refused): one Spanish line that names the lock file
    // and the reason, and says the run does nothing.
    static std::string refusalText(const std::filesystem::path& root, Outcome outcome, int error);

    RunLock(RunLock&&) noexcept = default;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;

  private:
    explicit RunLock(posix::FileDescriptor fd) : fd_(std::move(fd)) {}
    posix::FileDescriptor fd_;  // closing it releases the lock
};

}  // namespace corwin::exporter
