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

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corwin::profile {

inline constexpr std::size_t kDefaultBuffer = 255;

std::string readString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue,
                       std::size_t bufferSize = kDefaultBuffer);
std::int32_t readInt(const std::filesystem::path& file, std::string_view section,
                     std::string_view key, std::int32_t defaultValue);
// False when the file could not be written (the caller may ignore it).
bool writeString(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view value);

}  // namespace corwin::profile
