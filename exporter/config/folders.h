#pragma once
// The working folders below the install root and their marker files: every
// start makes sure "Log", "Respaldos", "Utiles" and "ZKM" exist and rewrites
// the "<name>.Dir" marker in each. The marker in "Log" also tells the hours
// library's activity log where to go.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corwin::exporter {

// The four folders, in the order they are prepared.
inline constexpr std::string_view kWorkingFolders[] = {"Log", "Respaldos", "Utiles", "ZKM"};

void PrepareFolders(const std::filesystem::path& base, std::string_view version);
// Never fails: a step that fails is skipped.
void StampFolder(const std::filesystem::path& folder, std::string_view name,
                 std::string_view version);

// The 20 lines of a marker file, dated now.
std::vector<std::string> markerLines(std::string_view version);

}  // namespace corwin::exporter
