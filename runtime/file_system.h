#pragma once
// File system helpers: the install root, translation of the suite's Windows
// paths, directory lookup that finds names without regard to case, folders
// and file deletion. Failures raise VbError (53, 75, 76).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corwin {

// The install root: set by --root, else the environment variable CORWIN_ROOT,
// else the default below.
inline constexpr const char* kDefaultInstallRoot = "/var/lib/corwin";
std::filesystem::path installRoot();
void setInstallRoot(const std::filesystem::path& root);

// "C:\CorWin\Log\x.txt" (any case) becomes <root>/Log/x.txt, "C:\CorWin\" and
// "C:\CorWin" become <root>; other backslashes become the host separator.
std::filesystem::path translatePath(std::string_view windowsPath);

// The entry of `folder` whose name equals `name` without regard to case
// (an exact match wins), or nullopt.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& folder,
                                                std::string_view name);
// Resolves every component of a path without regard to case where the exact
// name is missing; returns the path unchanged where nothing matches.
std::filesystem::path resolveNoCase(const std::filesystem::path& path);

// Files: every entry that is not a folder. Folders: folders included, i.e.
// folders and files alike, as the platform's directory attribute works
// ("." and ".." are never returned).
enum class DirKind { Files, Folders };
// Directory lookup: the names (not paths) in the folder of `pattern` that match
// its last component (wildcards * and ?, without regard to case), sorted.
// The pattern may be a Windows path (translated) or a host path; its folder is
// found without regard to case. A pattern ending in a separator lists the
// folder; a last component ending in ".*" also matches names without an
// extension ("*.*" matches every name). A missing folder gives no names.
std::vector<std::string> dirLookup(std::string_view pattern, DirKind kind = DirKind::Files);

bool fileExists(const std::filesystem::path& path);
bool folderExists(const std::filesystem::path& path);
void makeFolder(const std::filesystem::path& path);    // 75 when it exists or cannot be made
void removeFolder(const std::filesystem::path& path);  // 75 when not empty, 76 when missing
void deleteFiles(std::string_view pattern);            // 53 when nothing matches

// Raises `number` for a failure on `path`, the description naming it:
// "<the number's description>: /var/lib/corwin/ZKM/DIVerivi.Zkm". An
// administrator reading the log must know which file to look at.
[[noreturn]] void raiseFileError(int number, const std::filesystem::path& path);
[[noreturn]] void raiseFileError(int number, std::string_view description,
                                 const std::filesystem::path& path);

// The folder and file name of the shared library or program that holds `address`
// (an absolute path); the program's own path for an address outside every
// loaded module.
std::filesystem::path modulePathOf(const void* address);

}  // namespace corwin
