#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exporter/report/status_page.h"
#include "runtime/scope_guard.h"
#include "runtime/text_file.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// The temporary files that writers killed before their rename left beside
// `file`: ".name.tmp<pid>_..." of a process that is gone.
void removeLeftTemporaries(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string prefix = "." + file.filename().string() + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;  // the write itself says what is wrong with the folder
    const auto closeDir = onScopeExit([dir] { ::closedir(dir); });
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t digits = rest.find('_');
        if (digits == 0 || digits == std::string::npos || digits > 9 ||
            !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(digits),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const long pid = std::stol(rest.substr(0, digits));
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        const fs::path path = folder / name;
        // Only a plain file of this user: never a link, nor another's file.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        ::unlink(path.c_str());
    }
}

}  // namespace

void writeStatusPageFile(const fs::path& file, std::string_view html) {
    constexpr fs::perms kReadableByAll = fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read;
    removeLeftTemporaries(file);
    replaceFileAtomically(file, html, Links::Refuse, kReadableByAll);
}

}  // namespace corwin::exporter
