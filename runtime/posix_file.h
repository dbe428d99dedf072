#pragma once
// A thin layer over the POSIX calls that read and write files and sockets by
// hand: a descriptor that closes itself, and the loops every such caller needs
// (a write that goes on after short writes and interrupted calls, a read to
// the end). Failures come back as the errno of the failing call, 0 meaning
// success, so each caller turns them into its own error numbers.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace corwin::posix {

// Owns a file descriptor and closes it when it goes out of scope. Move-only;
// -1 stands for no descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    // Opens `path`; close-on-exec is always added to `flags`. On failure the
    // holder is empty and errno tells why.
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0666);

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes now: 0, or the errno of close (the descriptor is gone either way;
    // close is never retried). Closing an empty holder is 0.
    [[nodiscard]] int close() noexcept;

  private:
    int fd_ = -1;
};

// Writes every byte, going on after short writes and calls interrupted by a
// signal: 0, or the errno of the write that failed (EIO for a write that
// wrote nothing without an error).
[[nodiscard]] int writeAll(int fd, std::string_view bytes);
[[nodiscard]] int writeAll(int fd, std::span<const std::uint8_t> bytes);

// Appends what `fd` gives until its end to `out`, going on after interrupted
// calls: 0, or the errno of the read that failed (what was read stays in out).
[[nodiscard]] int readAll(int fd, std::string& out);

// Sends every byte to a socket without raising SIGPIPE. On a non-blocking
// socket that cannot take more, calls `waitWritable()`: true goes on, false
// stops with EAGAIN. 0, or the errno of the send that failed.
template <class WaitWritable>
[[nodiscard]] int sendAll(int socket, std::span<const std::uint8_t> bytes,
                          WaitWritable&& waitWritable);

// Takes an exclusive advisory lock (flock) on `fd`, waiting for it when
// `wait`, retrying interrupted waits: 0, or the errno (EWOULDBLOCK: another
// holds it and `wait` was false). Closing the descriptor releases the lock.
[[nodiscard]] int lockExclusive(int fd, bool wait);

namespace detail {
// One send with MSG_NOSIGNAL: bytes sent, or -1 with errno set.
ssize_t sendOnce(int socket, const std::uint8_t* data, std::size_t size);
}  // namespace detail

template <class WaitWritable>
int sendAll(int socket, std::span<const std::uint8_t> bytes, WaitWritable&& waitWritable) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = detail::sendOnce(socket, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return EIO;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return error;
        if (!waitWritable()) return EAGAIN;
    }
    return 0;
}

}  // namespace corwin::posix
