#pragma once
// The record line and the run's output files: the day's plain backup file,
// the sealed record file that is mailed, and the rejected-records file for
// records that cannot become a line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/posix_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

// "B", "E", "C", "D", "Z" for the state codes 0 to 4; empty for any other code.
std::string stateLetter(std::int32_t stateCode);

// The rightmost six characters of the decimal text zero-filled to six.
std::string enrolmentSixDigits(std::string_view decimalText);

// The 30-character line (31 and more for a terminal number of three or more
// digits): terminal, "0", enrolment, "00000", dd-mm-yy, "001", hhmm, state
// letter. `dateTime` is "dd/mm/yyyy hh:mm:ss"; its seconds are not written.
std::string recordLine(std::string_view twoDigitTerminal, std::string_view enrolmentSix,
                       std::string_view dateTime, std::string_view letter);

// The record line sealed with the field cipher, as written to the record file.
std::string sealedRecordLine(std::string_view plainLine);
// The same as the Windows-1252 bytes of the file, without its line end,
// added to the end of `out`.
void appendSealedRecordBytes(std::string& out, std::string_view plainLine);

// One output file held open for appending while one terminal's records are
// written: every line goes straight to the file (Windows-1252, CR LF), and
// close() forces it to disk, so a closed file holds every line written.
// The file only ever holds whole lines: a line whose write fails is cut off
// again before the failure is raised.
// No file is opened through a symbolic link in its own name: a link in its
// place raises 75 naming the file (links among the folders above it count).
// A file that has another name (a hard link) raises 75 the same way.
// Failures raise VbError: 76 path not found, 61 disk full, 75 any other
// access error, 52 writing to a file that is not open.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void open(const std::filesystem::path& path);
    bool isOpen() const { return fd_.valid(); }
    // The file's length in bytes: what it held when opened plus the lines written.
    std::uint64_t length() const { return length_; }
    void writeLine(std::string_view line);
    // Appends lines already encoded (each ended by CR LF) with one write.
    // When the write fails part way, the whole lines that reached the file
    // stay: the bytes kept and the failure come back (nothing raised).
    struct Appended {
        std::size_t kept = 0;
        std::optional<VbError> failure;
    };
    [[nodiscard]] Appended appendLines(std::string_view bytes);
    // Cuts the open file back to `length` bytes (lines written since then go).
    void cutBack(std::uint64_t length);
    // Flushes to disk and closes; a file that is not open closes quietly.
    void close();

  private:
    posix::FileDescriptor fd_;
    std::filesystem::path path_;  // named in the errors of the open file
    std::uint64_t length_ = 0;
};

// The length of a file in bytes; nothing when it does not exist. A symbolic
// link in its place raises 75, as do the two calls below.
std::optional<std::uint64_t> fileLength(const std::filesystem::path& path);
// Cuts an existing file back to `length` bytes and forces it to disk. A file
// that is missing or already no longer than `length` is left as it is. A
// file with another name raises 75 and stays as it is.
void cutFileBack(const std::filesystem::path& path, std::uint64_t length);
// Empties a file and forces it to disk. A file with another name raises 75
// unless that name is `secondName` (the record file's sent mark).
void emptyFile(const std::filesystem::path& path, const std::filesystem::path& secondName = {});

}  // namespace corwin::exporter
