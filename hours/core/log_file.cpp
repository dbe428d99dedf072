#include "hours/core/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::hours {

AppendFile::AppendFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError);
    }
}

AppendFile::~AppendFile() {
    close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void AppendFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AppendFile::writeLine(std::string_view line) {
    const std::string bytes = utf8ToCp1252(line) + "\r\n";
    ssize_t written = -1;
    do {
        written = ::write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    // A short write on a regular file means the disk is full; the line is lost.
    if (written != static_cast<ssize_t>(bytes.size())) raise(err::PathFileAccessError);
}

}  // namespace corwin::hours
