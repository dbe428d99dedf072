/*
 * Implements the descriptor holder's move assignment, destructor, open and close, plus the retry
 * loops that write everything, read to the end, take a flock and send once; each reports 0 or an
 * errno.
 */
#include "runtime/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corwin::posix {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // The self-check matters: without it, self-move would close the descriptor and then take back
    // -1.
    if (this != &other) {
        // A close failure here has no caller to tell; callers that care close first.
        [[maybe_unused]] const int closed = close();
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) {
    return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

int FileDescriptor::close() noexcept {
    // Releasing first leaves the holder empty even when close fails, so the descriptor is never
    // closed twice.
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    return errno;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero-byte write with no error would otherwise loop forever; it becomes EIO.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    return writeAll(fd,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int readAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A read of zero is end of file; everything read is already in out.
        if (n == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int lockExclusive(int fd, bool wait) {
    // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of blocking.
    const int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

namespace detail {

ssize_t sendOnce(int socket, const std::uint8_t* data, std::size_t size) {
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

}  // namespace detail

}  // namespace corwin::posix
