#pragma once
// The stamp file: a small text file that records, in a folder, which system
// and version was installed there and when.

#include <string>
#include <string_view>
#include <vector>

namespace corwin::toolbox {

// The stamp file's lines: an empty line, the maker's box (the shared banner
// with the country added), an empty line, the system line with productName and
// version, the date line with today's long date and the time, two empty lines.
std::vector<std::string> stampFileLines(std::string_view productName, std::string_view version);

// Writes folderName + fileName + ".Dir" afresh: an existing stamp is deleted first,
// a missing folder folderName is created. productName is the calling library's own
// name. Never fails: whatever cannot be done is skipped, and a folder that
// cannot be made or a file that cannot be written leaves no stamp. A link in
// the stamp's place, dangling or not, is an existing stamp (only the link is
// deleted); the stamp is written only into a file of its own (AppendFile).
void ArchStay(const std::string& folderName, const std::string& fileName,
              const std::string& version, std::string_view productName);

}  // namespace corwin::toolbox
