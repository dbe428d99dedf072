#include "exporter/records/record_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/text_utils.h"

namespace corwin::exporter {

namespace {

// The error of a failed call on `path` (errno in `e`), naming the file.
[[noreturn]] void raiseErrnoFor(const std::filesystem::path& path, int e) {
    if (e == ENOENT || e == ENOTDIR) raiseFileError(err::PathNotFound, path);
    if (e == ENOSPC || e == EDQUOT) raiseFileError(err::DiskFull, path);
    raiseFileError(err::PathFileAccessError, path);
}

// The error of a failed open of `path`: a link in the file's place (O_NOFOLLOW
// refuses it with ELOOP) is named.
[[noreturn]] void raiseOpenError(const std::filesystem::path& path, int e) {
    if (e == ELOOP) raiseLinkRefused(path);
    raiseErrnoFor(path, e);
}

// Every file the run writes is opened without following a link in its name.
constexpr int kNoLink = O_NOFOLLOW;

}  // namespace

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
    // A number's digits, as every record brings them, are filled or cut here;
    // any other text goes the general way (blanks trimmed, characters counted).
    const bool digits =
        !decimalText.empty() && std::all_of(decimalText.begin(), decimalText.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return Right(toolbox::StrZero(decimalText, 6), 6);
    if (decimalText.size() >= 6) return std::string(decimalText.substr(decimalText.size() - 6));
    return std::string(6 - decimalText.size(), '0') + std::string(decimalText);
}

std::string recordLine(std::string_view twoDigitTerminal, std::string_view enrolmentSix,
                       std::string_view dateTime, std::string_view letter) {
    const bool ascii = isAscii(dateTime);
    std::string line;
    line.reserve(32);
    // Two characters of the date and time from the 1-based `start`.
    const auto part = [&](long start) {
        if (!ascii) {
            line += Mid(dateTime, start, 2);
        } else if (static_cast<std::size_t>(start - 1) < dateTime.size()) {
            line += dateTime.substr(static_cast<std::size_t>(start - 1), 2);
        }
    };
    line += twoDigitTerminal;
    line += '0';
    line += enrolmentSixDigits(enrolmentSix);
    line += "00000";
    part(1);
    line += '-';
    part(4);
    line += '-';
    part(9);
    line += "001";
    part(12);
    part(15);
    line += letter;
    return line;
}

std::string sealedRecordLine(std::string_view plainLine) {
    return toolbox::Encripta(plainLine);
}

void appendSealedRecordBytes(std::string& out, std::string_view plainLine) {
    toolbox::appendEncriptaCp1252(out, plainLine);
}

void OutputFile::open(const std::filesystem::path& path) {
    close();
    posix::FileDescriptor fd =
        posix::FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT | kNoLink);
    if (!fd.valid()) raiseOpenError(path, errno);
    // No lines are added to a file with another name, not even the record
    // file's sent mark: lines added to a mailed file would count as mailed.
    refuseOtherNames(fd.get(), path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) raiseErrnoFor(path, errno);
    if (!S_ISREG(st.st_mode)) raiseFileError(err::PathFileAccessError, path);
    fd_ = std::move(fd);
    path_ = path;
    length_ = static_cast<std::uint64_t>(st.st_size);
}

void OutputFile::writeLine(std::string_view line) {
    if (!fd_.valid()) raise(err::BadFileNameOrNumber);
    std::string bytes = utf8ToCp1252(line);
    bytes += "\r\n";
    if (const int error = posix::writeAll(fd_.get(), bytes); error != 0) {
        // Whatever part of the line reached the file goes again. Should even
        // that fail, the run cuts the file back to the length the journal
        // recorded before the terminal's first line.
        [[maybe_unused]] const bool cut = ::ftruncate(fd_.get(), static_cast<off_t>(length_)) == 0;
        raiseErrnoFor(path_, error);
    }
    length_ += bytes.size();
}

OutputFile::Appended OutputFile::appendLines(std::string_view bytes) {
    Appended result;
    if (!fd_.valid()) {
        result.failure = failureOf([] { raise(err::BadFileNameOrNumber); });
        return result;
    }
    const int error = appendWholeLines(fd_.get(), length_, bytes, result.kept);
    length_ += result.kept;
    if (error != 0) result.failure = failureOf([&] { raiseErrnoFor(path_, error); });
    return result;
}

void OutputFile::cutBack(std::uint64_t length) {
    if (!fd_.valid()) raise(err::BadFileNameOrNumber);
    if (length >= length_) return;
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) raiseErrnoFor(path_, errno);
    length_ = length;
}

void OutputFile::close() {
    if (!fd_.valid()) return;
    posix::FileDescriptor fd = std::move(fd_);
    const bool synced = ::fsync(fd.get()) == 0;
    const int syncError = errno;
    const bool closed = fd.close() == 0;
    if (!synced) raiseErrnoFor(path_, syncError);
    if (!closed) raiseFileError(err::PathFileAccessError, path_);
}

std::optional<std::uint64_t> fileLength(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseErrnoFor(path, errno);
    }
    if (S_ISLNK(st.st_mode)) raiseLinkRefused(path);
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

void truncateAndSync(const std::filesystem::path& path, std::uint64_t length,
                     const std::filesystem::path& secondName = {}) {
    const posix::FileDescriptor fd = posix::FileDescriptor::open(path, O_WRONLY | kNoLink);
    if (!fd.valid()) raiseOpenError(path, errno);
    refuseOtherNames(fd.get(), path, secondName);
    if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0 || ::fsync(fd.get()) != 0)
        raiseErrnoFor(path, errno);
}

}  // namespace

void cutFileBack(const std::filesystem::path& path, std::uint64_t length) {
    const auto current = fileLength(path);
    if (!current || *current <= length) return;
    truncateAndSync(path, length);
}

void emptyFile(const std::filesystem::path& path, const std::filesystem::path& secondName) {
    truncateAndSync(path, 0, secondName);
}

}  // namespace corwin::exporter
