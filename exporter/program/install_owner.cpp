/*
 * Leaves the superuser for good in favour of the owner of the install root, and builds the text
 * naming that owner for the run log or for the failure. ownerOf reads the owner's ids and name
 * from the user database, describe turns them into text, and becomeInstallOwner sets groups, group
 * and user in that order, then verifies that the change cannot be undone.
 */
#include "exporter/program/install_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corwin::exporter {

namespace {

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;  // empty when the user database has no entry
};

Owner ownerOf(const struct stat& st) {
    // The gid starts as the folder's group and is replaced by the user's primary group only when
    // the database has an entry.
    Owner owner{st.st_uid, st.st_gid, {}};
    // If getpwuid_r fails (for example because the entry does not fit this buffer) or finds no
    // entry, the name stays empty and the ids from stat are kept.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        owner.gid = entry.pw_gid;
        owner.name = entry.pw_name;
    }
    return owner;
}

std::string describe(const Owner& owner) {
    const std::string ids =
        "uid " + std::to_string(owner.uid) + ", gid " + std::to_string(owner.gid);
    // For uid 1001 with no entry and a folder group of 50, this gives "el usuario 1001 (uid 1001,
    // gid 50, sin nombre en la base de usuarios)".
    return owner.name.empty() ? "el usuario " + std::to_string(owner.uid) + " (" + ids +
                                    ", sin nombre en la base de usuarios)"
                              : "el usuario " + owner.name + " (" + ids + ")";
}

}  // namespace

OwnerSwitch becomeInstallOwner(const std::filesystem::path& root) {
    if (::geteuid() != 0) return {};
    struct stat st {};
    // A root that cannot be read by stat, is not a folder, or belongs to root gives Unchanged and
    // touches no ids.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == 0) return {};
    const Owner owner = ownerOf(st);
    const std::string who = describe(owner);
    const auto failed = [&](const char* step, int e) {
        return OwnerSwitch{OwnerSwitch::Outcome::Failed,
                           "no se puede pasar de root a " + who + ", dueño de " + root.string() +
                               ": " + step + " falló (" + std::strerror(e) +
                               "); la corrida no se hace como root, para no dejar en la "
                               "instalación archivos que el servicio no puede escribir"};
    };
    // Groups first: once the user is set, the process may no longer change them.
    const int groups = owner.name.empty() ? ::setgroups(1, &owner.gid)
                                          : ::initgroups(owner.name.c_str(), owner.gid);
    // errno is read immediately after the failing call, before anything else can change it.
    if (groups != 0) return failed(owner.name.empty() ? "setgroups" : "initgroups", errno);
    if (::setgid(owner.gid) != 0) return failed("setgid", errno);
    if (::setuid(owner.uid) != 0) return failed("setuid", errno);
    // The switch is for good: every id is the owner's and root cannot come back.
    if (::getuid() != owner.uid || ::geteuid() != owner.uid || ::getgid() != owner.gid ||
        ::getegid() != owner.gid || ::setuid(0) == 0) {
        // EPERM is passed only so that strerror gives the message a reason.
        return failed("la comprobación del cambio", EPERM);
    }
    return {OwnerSwitch::Outcome::Switched,
            "Se ejecuta como " + who + ", dueño de " + root.string() +
                ": la corrida se inició como root y así no deja en la instalación archivos que "
                "el servicio no pueda escribir ..."};
}

}  // namespace corwin::exporter
