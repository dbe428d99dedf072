/*
 * Turns user and group ids into account names through the reentrant lookups, each with its own
 * 4096-byte buffer.
 */
#include "exporter/base/account_names.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace corwin::exporter {

std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    // When no entry is found or the lookup fails, the id comes back as decimal text, so 1001
    // becomes "1001".
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

}  // namespace corwin::exporter
