#pragma once
// Symbolic links made by another user, as the superuser meets them when it
// writes a file below a folder that user owns or may write to. Header only.
//
//   own       a folder of the user nobody
//   shared    a sticky folder everyone may write to (as /tmp is)
//   secret    a folder only the superuser may enter (0700), holding
//   secretFile   a file only the superuser may read (0600)
//
// linkAsNobody(target, link) makes `link` as nobody; the tests that use it
// write as the superuser (they skip otherwise, saying why).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace corwin::test_support {

class OtherUsersFolders {
  public:
    static constexpr uid_t kNobody = 65534;
    static constexpr std::string_view kSecretText = "[Correo]\r\nClave=secreto\r\n";

    OtherUsersFolders() {
        namespace fs = std::filesystem;
        // Everyone may pass through the base folder to reach their own.
        fs::permissions(base_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                          fs::perms::others_exec);
        fs::create_directory(own());
        fs::create_directory(shared());
        fs::permissions(shared(), fs::perms::all | fs::perms::sticky_bit);
        fs::create_directory(secret());
        fs::permissions(secret(), fs::perms::owner_all);
        putBytes(secretFile(), kSecretText);
        fs::permissions(secretFile(), fs::perms::owner_read | fs::perms::owner_write);
    }

    std::filesystem::path own() const { return base_ / "usuario"; }
    std::filesystem::path shared() const { return base_ / "compartida"; }
    std::filesystem::path secret() const { return base_ / "secreta"; }
    std::filesystem::path secretFile() const { return secret() / "secreto.ini"; }

    // Why these tests cannot run here, or "" when they can.
    static std::string cannotRun() {
        return ::geteuid() == 0 ? "" : "writing through another user's link needs the superuser";
    }

    // Makes each (target, link) pair as nobody; "" or why it could not.
    std::string linksAsNobody(
        const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& links) const {
        runUnprivileged({own()}, [&] {
            for (const auto& [target, link] : links) std::filesystem::create_symlink(target, link);
        });
        for (const auto& [target, link] : links) {
            struct stat st {};
            if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != kNobody)
                return "nobody could not make the link " + link.string();
        }
        return "";
    }

  private:
    TempFolder base_{"other_users"};
};

}  // namespace corwin::test_support
