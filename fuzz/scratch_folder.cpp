/*
 * Makes one private folder per process with mkdtemp, in /dev/shm when writable, else in TMPDIR or
 * /tmp. scratchFolder builds it on first call through a function-local static Folder, whose
 * destructor removes the tree.
 */
#include "scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace corwin::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path makeFolder() {
    std::string base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/corwin-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern becomes the folder's path;
    // failure aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Removes the folder when the process ends normally.
struct Folder {
    fs::path path = makeFolder();
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& scratchFolder() {
    static const Folder folder;
    return folder.path;
}

}  // namespace corwin::fuzz
