#pragma once
// Configuration-file access as the toolbox libraries and the exporter offer it:
// a default file named after the library, values read through a 255-character
// buffer with NULs removed and blanks trimmed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corwin::toolbox {

// The library's folder, one separator, the library's name without extension
// (and without the "lib" prefix of a shared library), a point and `extension`.
std::string defaultConfigFile(const std::filesystem::path& libraryFile, std::string_view extension);

// When `file` is empty it receives the default file; the path to use is returned.
std::filesystem::path resolveConfigFile(std::string& file, const std::filesystem::path& libraryFile,
                                        std::string_view extension);

void writeIni(const std::filesystem::path& file, std::string_view section, std::string_view key,
              std::string_view value);
double readIniInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::int32_t defaultValue);
std::string readIniStr(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue);

}  // namespace corwin::toolbox
