/*
 * Builds the default configuration path from the library's own path and reads or writes keys
 * through the profile routines. resolveConfigFile gives an empty caller path that default before
 * translating it. The read helpers return what the profile routines give, with integers widened to
 * double and texts cleaned of NULs and outer blanks.
 */
#include "toolbox/core/config_access.h"

#include "runtime/file_system.h"
#include "runtime/profile.h"
#include "runtime/text.h"

namespace corwin::toolbox {

std::string defaultConfigFile(const std::filesystem::path& libraryFile,
                              std::string_view extension) {
    std::string folder = libraryFile.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::string name = libraryFile.stem().string();
    // The length test above 3 keeps a stem of just "lib" whole, so "libtools.so" gives "tools"
    // while "lib.so" keeps "lib".
    if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);
    return folder + name + "." + std::string(extension);
}

std::filesystem::path resolveConfigFile(std::string& file, const std::filesystem::path& libraryFile,
                                        std::string_view extension) {
    if (file.empty()) file = defaultConfigFile(libraryFile, extension);
    return translatePath(file);
}

void writeIni(const std::filesystem::path& file, std::string_view section, std::string_view key,
              std::string_view value) {
    // A failed or refused write goes unnoticed, as callers expect.
    (void)profile::writeString(file, section, key, value);
}

double readIniInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::int32_t defaultValue) {
    return static_cast<double>(profile::readInt(file, section, key, defaultValue));
}

std::string readIniStr(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::string_view defaultValue) {
    std::string value =
        profile::readString(file, section, key, defaultValue, profile::kDefaultBuffer);
    // NULs the read buffer may carry are removed first, so the trim works on the text's real ends.
    std::erase(value, '\0');
    return Trim(value);
}

}  // namespace corwin::toolbox
