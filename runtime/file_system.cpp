/*
 * Maps the suite's Windows paths under the C:\CorWin prefix onto a host install root, finds host
 * names without regard to case, and builds directory listing, existence checks, folder creation
 * and removal, and pattern deletion on top of that. A pattern flows through translatePath, then
 * splitPattern, then resolveNoCase on its folder, and each directory entry is tested with
 * matchesPattern. The install root override is the one piece of shared state; it is read and
 * written under rootMutex, so setInstallRoot affects every later translation. Failures go through
 * raiseFileError, which appends the host path to the description.
 */
#include "runtime/file_system.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace fs = std::filesystem;

namespace {

// The install root set by --root; process-wide (one runtime per process).
std::mutex rootMutex;
// The value is constructed on first use, and callers touch it only while holding rootMutex.
std::optional<fs::path>& rootOverride() {
    static std::optional<fs::path> root;
    return root;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// True when `s` starts with `prefix`, ASCII letters compared without regard to case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        // Any two separators compare equal, so c:/corwin matches the backslash form of the prefix.
        if (a != b && !(isSeparator(a) && isSeparator(b))) return false;
    }
    return true;
}

// The "C:\CorWin" prefix (either separator after the drive), followed by the
// end or a separator; returns the length of the prefix or 0.
size_t corwinPrefix(std::string_view s) {
    constexpr std::string_view kPrefix = "C:\\CorWin";
    if (!startsWithNoCase(s, kPrefix)) return 0;
    // A longer name such as C:\CorWinOld is rejected: the prefix must end the text or be followed
    // by a separator.
    if (s.size() > kPrefix.size() && !isSeparator(s[kPrefix.size()])) return 0;
    return kPrefix.size();
}

// Wildcard match on characters: '*' any run, '?' exactly one; letters without
// regard to case. Greedy with one backtrack point, so linear in practice.
bool wildcardMatch(const std::u32string& pattern, const std::u32string& name) {
    // starP and starN remember the last '*' and the name position it was tried at. On a mismatch
    // the star absorbs one more character and matching resumes just after it.
    size_t p = 0, n = 0, starP = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == U'?' || upperChar(pattern[p]) == upperChar(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Trailing stars match nothing, so abc* matches abc. An empty pattern matches only an empty
    // name.
    return p == pattern.size();
}

// The directory search's rule: a pattern ending in ".*" also matches names
// without an extension ("*.*" matches every name, "Log.*" matches "Log").
bool matchesPattern(std::string_view pattern, std::string_view name) {
    const std::u32string p = toU32(pattern);
    const std::u32string n = toU32(name);
    if (wildcardMatch(p, n)) return true;
    // Example: Log.* fails on Log because the pattern needs a dot; the name has no dot, so Log is
    // then matched against Log.
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0 &&
        n.find(U'.') == std::u32string::npos)
        return wildcardMatch(p.substr(0, p.size() - 2), n);
    return false;
}

bool entryExists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. An error gives
    // a status that exists() treats as missing.
    return fs::exists(fs::symlink_status(p, ec));
}

// Splits a (host) pattern into its folder and its last component.
std::pair<fs::path, std::string> splitPattern(std::string_view pattern) {
    const size_t slash = pattern.rfind('/');
    // With no slash the folder is empty, which callers treat as the current directory. Otherwise
    // the folder keeps its trailing slash, and a pattern ending in a slash leaves an empty last
    // component.
    if (slash == std::string_view::npos) return {fs::path(), std::string(pattern)};
    fs::path folder(std::string(pattern.substr(0, slash + 1)));
    return {folder, std::string(pattern.substr(slash + 1))};
}

}  // namespace

fs::path installRoot() {
    {
        std::lock_guard lock(rootMutex);
        // The lock is released before reading the environment. An override always beats
        // CORWIN_ROOT, and an empty CORWIN_ROOT falls through to the default.
        if (rootOverride()) return *rootOverride();
    }
    if (const char* env = std::getenv("CORWIN_ROOT"); env && *env) return fs::path(env);
    return fs::path(kDefaultInstallRoot);
}

void setInstallRoot(const fs::path& root) {
    std::lock_guard lock(rootMutex);
    // An empty root clears the override, so later calls go back to the environment or the default.
    if (root.empty()) {
        rootOverride().reset();
    } else {
        rootOverride() = root;
    }
}

fs::path translatePath(std::string_view windowsPath) {
    std::string rest;
    const size_t prefix = corwinPrefix(windowsPath);
    std::string_view tail = windowsPath.substr(prefix);
    // Separators after the prefix are dropped so that rest stays relative; appending an absolute
    // path with / would replace the root.
    if (prefix) {
        while (!tail.empty() && isSeparator(tail.front())) tail.remove_prefix(1);
    }
    rest.assign(tail);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // Paths without the prefix keep their text, with backslashes turned into '/'.
    if (!prefix) return fs::path(rest);
    const fs::path root = installRoot();
    return rest.empty() ? root : root / rest;
}

std::optional<fs::path> findNoCase(const fs::path& folder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    const fs::path exact = folder / std::string(name);
    if (entryExists(exact)) return exact;
    std::error_code ec;
    // An empty folder is listed as the current directory, but the result is built from the empty
    // folder and so stays relative.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> best;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        // Several names may differ only in case; the smallest wins, so the
        // choice does not depend on the order of the directory.
        if (equalsNoCase(entry, name) && (!best || entry < *best)) best = std::move(entry);
    }
    if (!best) return std::nullopt;
    return folder / *best;
}

fs::path resolveNoCase(const fs::path& path) {
    // An existing path is returned as it is, without scanning any directory.
    if (path.empty() || entryExists(path)) return path;
    fs::path result = path.root_path();
    bool resolving = true;
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        // ".", ".." and empty components are appended unchanged. Once a component is missing,
        // resolving stops and the rest is appended as given; /data/LOG/new.txt with an existing
        // folder /data/log gives /data/log/new.txt.
        if (resolving && !name.empty() && name != "." && name != "..") {
            if (auto found = findNoCase(result, name)) {
                result = *found;
                continue;
            }
            resolving = false;  // nothing below a missing folder can be found
        }
        result /= part;
    }
    return result;
}

std::vector<std::string> dirLookup(std::string_view pattern, DirKind kind) {
    std::vector<std::string> names;
    if (pattern.empty()) return names;
    const std::string host = translatePath(pattern).string();
    auto [folder, last] = splitPattern(host);
    if (last.empty()) last = "*";  // "C:\CorWin\Log\" lists the folder
    // Only the folder is resolved without regard to case. The last component is matched against
    // each entry instead.
    const fs::path resolved = folder.empty() ? fs::path(".") : resolveNoCase(folder);
    std::error_code ec;
    fs::directory_iterator it(resolved, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeEc;
        // is_directory follows links. An error counts as not a folder, so such an entry is listed
        // as a file.
        const bool isFolder = it->is_directory(typeEc);
        // The Folders kind excludes nothing. The iterator never yields "." or "..".
        if (kind == DirKind::Files && isFolder) continue;
        std::string name = it->path().filename().string();
        if (matchesPattern(last, name)) names.push_back(std::move(name));
    }
    // Names are sorted in byte order, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    // Links are followed. A folder or any error gives false.
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool folderExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void raiseFileError(int number, const fs::path& path) {
    raiseFileError(number, errorDescription(number), path);
}

void raiseFileError(int number, std::string_view description, const fs::path& path) {
    raise(number, std::string(description) + ": " + path.string());
}

void makeFolder(const fs::path& path) {
    if (path.empty()) raise(err::PathNotFound);
    // The mode is reduced by the process umask. errno is read while the argument below is
    // evaluated, before raiseFileError runs.
    if (::mkdir(path.c_str(), 0777) == 0) return;
    raiseFileError(
        errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError, path);
}

void removeFolder(const fs::path& path) {
    if (path.empty()) raise(err::PathNotFound);
    if (::rmdir(path.c_str()) == 0) return;
    raiseFileError(
        errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError, path);
}

void deleteFiles(std::string_view pattern) {
    const std::vector<std::string> names = dirLookup(pattern, DirKind::Files);
    // The message shows the translated path, not the pattern as given.
    if (names.empty()) raiseFileError(err::FileNotFound, translatePath(pattern));
    // This repeats dirLookup's translation and folder resolution to rebuild a path for each
    // returned name. An empty folder stays empty, so each file path is relative to the current
    // directory.
    const auto [folder, last] = splitPattern(translatePath(pattern).string());
    const fs::path resolved = folder.empty() ? fs::path() : resolveNoCase(folder);
    std::optional<fs::path> failed;
    for (const auto& name : names) {
        const fs::path file = resolved / name;
        // Deletion goes on after a failure; once every name has been tried, only the first failing
        // path is reported.
        if (::unlink(file.c_str()) != 0 && !failed) failed = file;
    }
    if (failed) raiseFileError(err::PathFileAccessError, *failed);
}

fs::path modulePathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    // With RTLD_DL_LINKMAP, dladdr1 fills map with the module's link map entry, whose l_name is
    // empty for the main program.
    if (address &&
        ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map &&
        map->l_name && *map->l_name) {
        std::error_code ec;
        const fs::path p = fs::absolute(map->l_name, ec);
        // A relative l_name is made absolute against the current directory; if that fails the name
        // is kept as it is. Either way the result is normalized.
        return (ec ? fs::path(map->l_name) : p).lexically_normal();
    }
    // The main program (its link map has no name) or an address outside any module.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // The result is an empty path when /proc/self/exe cannot be read.
    return ec ? fs::path() : exe;
}

}  // namespace corwin
