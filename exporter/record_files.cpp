/*
 * Builds the text lines of the record file and writes them to disk. stateLetter,
 * enrolmentSixDigits and recordLine compose a fixed-layout line, and sealedRecordLine passes it
 * through the toolbox cipher. OutputFile appends lines and keeps length_ equal to the file's size,
 * so a failed write or cutBack can truncate to a known length. The free functions truncate files
 * by path and flush the change to disk with fsync. Every POSIX failure becomes a raised error
 * through raiseFileError.
 */
#include "exporter/record_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/text_utils.h"

namespace corwin::exporter {

namespace {

constexpr int kBadFileNumber = 52;
constexpr int kDiskFull = 61;

// A missing file or directory maps to PathNotFound, a full disk or quota to kDiskFull, and every
// other errno to PathFileAccessError.
[[noreturn]] void raiseFileError(int e) {
    if (e == ENOENT || e == ENOTDIR) raise(err::PathNotFound);
    if (e == ENOSPC || e == EDQUOT) raise(kDiskFull, "Disk full");
    raise(err::PathFileAccessError);
}

}  // namespace

// Codes 0 to 4 each map to one letter; any other code gives an empty letter, so the line ends
// without one.
std::string stateLetter(std::int32_t stateCode) {
    switch (stateCode) {
        case 0:
            return "B";
        case 1:
            return "E";
        case 2:
            return "C";
        case 3:
            return "D";
        case 4:
            return "Z";
        default:
            return "";
    }
}

std::string enrolmentSixDigits(std::string_view decimalText) {
    // The StrZero result is cut to its rightmost six characters, so a longer input keeps only its
    // last six.
    return Right(toolbox::StrZero(decimalText, 6), 6);
}

std::string recordLine(std::string_view twoDigitTerminal, std::string_view enrolmentSix,
                       std::string_view dateTime, std::string_view letter) {
    // Two-character fields are taken from positions 1, 4, 9, 12 and 15 of dateTime, joined by
    // fixed digit runs, and closed by the state letter.
    return std::string(twoDigitTerminal) + "0" + enrolmentSixDigits(enrolmentSix) + "00000" +
           Mid(dateTime, 1, 2) + "-" + Mid(dateTime, 4, 2) + "-" + Mid(dateTime, 9, 2) + "001" +
           Mid(dateTime, 12, 2) + Mid(dateTime, 15, 2) + std::string(letter);
}

std::string sealedRecordLine(std::string_view plainLine) {
    return toolbox::Encripta(plainLine);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::open(const std::filesystem::path& path) {
    close();
    // O_APPEND puts every write at the end of the file; the file is created when missing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) raiseFileError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        raiseFileError(error);
    }
    fd_ = fd;
    // The starting length is what writeLine and cutBack truncate back to.
    length_ = static_cast<std::uint64_t>(st.st_size);
}

void OutputFile::writeLine(std::string_view line) {
    if (fd_ < 0) raise(kBadFileNumber, "Bad file name or number");
    // Each line is converted to CP1252 and ended with CRLF before it is written.
    std::string bytes = utf8ToCp1252(line);
    bytes += "\r\n";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // write may store only part of the buffer, so the loop continues from the unwritten rest;
        // EINTR retries the same call.
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // Whatever part of the line reached the file goes again. Should
            // even that fail, the run cuts the file back to the length the
            // journal recorded before the terminal's first line.
            [[maybe_unused]] const bool cut = ::ftruncate(fd_, static_cast<off_t>(length_)) == 0;
            raiseFileError(error);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    // length_ grows by the bytes written, CRLF included, only after the whole line is stored.
    length_ += bytes.size();
}

void OutputFile::cutBack(std::uint64_t length) {
    if (fd_ < 0) raise(kBadFileNumber, "Bad file name or number");
    // cutBack only shrinks the file; a length at or beyond length_ does nothing.
    if (length >= length_) return;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) raiseFileError(errno);
    length_ = length;
}

void OutputFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // fd_ becomes -1 before fsync, so the object counts as closed even when an error is raised
    // below. A sync error is reported ahead of a close error.
    fd_ = -1;
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) raiseFileError(syncError);
    if (!closed) raise(err::PathFileAccessError);
}

std::optional<std::uint64_t> fileLength(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing path gives nullopt instead of raising an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseFileError(errno);
    }
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

void truncateAndSync(const std::filesystem::path& path, std::uint64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) raiseFileError(errno);
    const bool done = ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!done) raiseFileError(error);
}

}  // namespace

void cutFileBack(const std::filesystem::path& path, std::uint64_t length) {
    const auto current = fileLength(path);
    // A missing file, or one no longer than the given length, is left untouched.
    if (!current || *current <= length) return;
    truncateAndSync(path, length);
}

void emptyFile(const std::filesystem::path& path) {
    // The file must already exist: open is called without O_CREAT, so a missing file raises
    // PathNotFound.
    truncateAndSync(path, 0);
}

}  // namespace corwin::exporter
