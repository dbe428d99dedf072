/*
 * Takes the run's lock: an exclusive, non-blocking flock on a file under `root`, kept while the
 * RunLock holds its descriptor.
 */
#include "exporter/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace corwin::exporter {

RunLock::Outcome RunLock::acquire(const std::filesystem::path& root, std::optional<RunLock>& lock) {
    const std::filesystem::path file = root / kRunLockName;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Outcome::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // A lock held elsewhere fails with EWOULDBLOCK and gives Busy; any other failure gives
        // Unavailable.
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
    }
    lock.emplace(RunLock(fd));
    return Outcome::Held;
}

// Closing the descriptor releases the flock.
RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace corwin::exporter
