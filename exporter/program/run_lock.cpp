#include "exporter/program/run_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace corwin::exporter {

RunLock::Outcome RunLock::acquire(const std::filesystem::path& root, std::optional<RunLock>& lock) {
    posix::FileDescriptor fd =
        posix::FileDescriptor::open(root / kRunLockName, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (!fd.valid()) return errno == ELOOP ? Outcome::Link : Outcome::Unavailable;
    if (const int error = posix::lockExclusive(fd.get(), false); error != 0)
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
    lock.emplace(RunLock(std::move(fd)));
    return Outcome::Held;
}

}  // namespace corwin::exporter
