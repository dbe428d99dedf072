#include "runtime/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raiseNotAFile(const fs::path& path) {
    raise(err::PathFileAccessError,
          "El archivo " + path.string() + " no es un archivo común; no se escribe en él");
}

std::string encodeLine(std::string_view line) {
    return utf8ToCp1252(lineBreaksAsBlanks(line)) + "\r\n";
}

}  // namespace

std::string lineBreaksAsBlanks(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

AppendFile::AppendFile(const fs::path& path) : path_(path) {
    if (path.empty()) raise(err::PathFileAccessError);
    // O_NOFOLLOW: a link in the file's own place, even one to nothing, fails
    // (ELOOP) instead of sending the lines, or a new file, to its end.
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
    // waiting for one; anything that opens is looked at below. A regular
    // file ignores the flag.
    fd_ = posix::FileDescriptor::open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!fd_.valid()) {
        const int e = errno;
        if (e == ELOOP) raiseLinkRefused(path);
        if (e == ENXIO) raiseNotAFile(path);
        // With O_CREAT a missing entry can only be a missing folder.
        raiseFileError(e == ENOENT || e == ENOTDIR ? err::PathNotFound : err::PathFileAccessError,
                       path);
    }
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) raiseFileError(err::PathFileAccessError, path);
    if (!S_ISREG(st.st_mode)) raiseNotAFile(path);
    refuseOtherNames(fd_.get(), path);
}

void AppendFile::writeLine(std::string_view line) {
    append(encodeLine(line));
}

void AppendFile::writeLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += encodeLine(line);
    append(bytes);
}

void AppendFile::append(const std::string& bytes) {
    // One write, never cut back afterwards: other handles may have appended
    // since, and their lines are not this one's to remove.
    ssize_t written = -1;
    do {
        written = ::write(fd_.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) return;
    // A short write on a regular file means the disk is full.
    const int e = written < 0 ? errno : ENOSPC;
    raiseFileError(e == ENOSPC || e == EDQUOT ? err::DiskFull : err::PathFileAccessError, path_);
}

}  // namespace corwin
