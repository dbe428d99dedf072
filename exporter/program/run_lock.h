#pragma once
// One run at a time below an install root: a run holds an exclusive lock on
// the file "Pakto_eMail.lock" in the root for its whole length. The lock
// belongs to the process, so one left by a killed process never blocks the
// next run.

#include <filesystem>
#include <optional>
#include <utility>

#include "runtime/posix_file.h"

namespace corwin::exporter {

inline constexpr const char* kRunLockName = "Pakto_eMail.lock";

class RunLock {
  public:
    enum class Outcome { Held, Busy, Unavailable, Link };

    // Takes the lock of `root` without waiting. Busy: another process holds
    // it. Unavailable: the file cannot be opened (a missing root, for one);
    // the run then goes on and meets that failure in its own steps. Link: a
    // symbolic link stands in the lock file's place; it is not followed, and
    // no lock can be had.
    static Outcome acquire(const std::filesystem::path& root, std::optional<RunLock>& lock);

    RunLock(RunLock&&) noexcept = default;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;

  private:
    explicit RunLock(posix::FileDescriptor fd) : fd_(std::move(fd)) {}
    posix::FileDescriptor fd_;  // closing it releases the lock
};

}  // namespace corwin::exporter
