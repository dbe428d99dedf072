#pragma once
// Sectioned configuration files ("[Section]" headings and "key=value" lines),
// with the behaviour of the platform's private-profile service:
//  - section and key names match without regard to case and surrounding blanks;
//  - reading a string copies the value (or the default when the file, section or
//    key is missing) into a buffer of `bufferSize` characters: at most
//    bufferSize - 1 come back; blanks around the value are dropped, and a value
//    in matching quotes loses them;
//  - reading an integer returns the value's leading integer, the default when the
//    file, section or key is missing, and 0 when the value has no leading number;
//  - writing creates file, section and key as needed and replaces an existing
//    value; every other line of the file stays byte for byte. The new file is
//    written beside the old one and renamed over it.
// Files are read as UTF-8 when they are valid UTF-8 and not plain ASCII, as
// Windows-1252 otherwise; a file written keeps the encoding it was read in.
// Choices where the platform service is vague (details in profile.cpp):
//  - lines end at CR LF, a lone LF or a lone CR; new lines are written with CR LF;
//  - a heading without its closing bracket ("[Sec") is the heading "Sec";
//  - only the first section of a name counts, and the first key of a name in it;
//  - readInt clamps a value beyond 32 bits to INT32_MIN / INT32_MAX and, like
//    the platform service, gives the default for a key whose value is empty;
//  - a new (or plain ASCII) file is written in Windows-1252, or in UTF-8 when the
//    new text has characters Windows-1252 lacks;
//  - CR or LF inside a written name or value is written as a blank;
//  - a write refuses a name that would read back as another: a key that holds
//    '=' or (once trimmed) begins with '[' or ';', a section name that holds ']'.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/text_file.h"

namespace corwin::profile {

inline constexpr std::size_t kDefaultBuffer = 255;

std::string readString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue,
                       std::size_t bufferSize = kDefaultBuffer);
std::int32_t readInt(const std::filesystem::path& file, std::string_view section,
                     std::string_view key, std::int32_t defaultValue);
// The most bytes a configuration file may have: a longer one (or a FIFO, a
// device) reads as missing and is never written (75, the size named).
inline constexpr std::uint64_t kMostFileBytes = 16 * 1024 * 1024;

// What a write did: true when the file holds the new value; otherwise the
// number of the error a client would see and what happened, the file left as
// it was.
struct WriteOutcome {
    int error = 0;  // 5: a name the file cannot hold; 53, 75, 76 ...: the file
    std::string description;
    explicit operator bool() const noexcept { return error == 0; }
};

// The lock file writers of `file` share: ".<name>.lock" beside it.
std::filesystem::path lockFileOf(const std::filesystem::path& file);

// Callers may ignore a failure, but only by saying so. A symbolic link in the
// file's place is written through only where writeTarget follows it (its own
// or the superuser's), else refused (75); with Links::Refuse any link or
// second name in the file's place is refused (see text_file.h). Writers wait
// for each other on the file's lock file (lockForWriting) at most
// kWriteLockWait; past it the write fails (75) and nothing is written. A new
// file gets `newFileMode` when given, whatever the umask.
[[nodiscard]] WriteOutcome writeString(
    const std::filesystem::path& file, std::string_view section, std::string_view key,
    std::string_view value, Links links = Links::Follow,
    std::filesystem::perms newFileMode = std::filesystem::perms::unknown);

}  // namespace corwin::profile
