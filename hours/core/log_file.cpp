#include "hours/core/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::hours {

AppendFile::AppendFile(const std::filesystem::path& path)
    : fd_(posix::FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT)) {
    if (!fd_.valid()) {
        raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError);
    }
}

void AppendFile::writeLine(std::string_view line) {
    const std::string bytes = utf8ToCp1252(line) + "\r\n";
    ssize_t written = -1;
    do {
        written = ::write(fd_.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    // A short write on a regular file means the disk is full; the line is lost.
    if (written != static_cast<ssize_t>(bytes.size())) raise(err::PathFileAccessError);
}

}  // namespace corwin::hours
