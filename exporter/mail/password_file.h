#pragma once
// The mail password kept in a file of its own rather than sealed in the
// configuration file: the file named by key ClaveArchivo of section
// "SetUp.Mail", or the credential "mail-password" that the service manager
// hands the service in the folder named by $CREDENTIALS_DIRECTORY.
//
// The password is the file's first line, UTF-8, any characters; the line end
// (LF, CR LF or CR) is not part of it. The file is opened without following a
// final symbolic link and its rules are checked on the opened file, so what
// is checked is what is read:
//  - a regular file;
//  - owned by the effective user of the process;
//  - no permission bits for its group or for others (mode & 077 == 0).
// A credential may instead be owned by root and carry group bits: the service
// manager places it in a folder only the service can reach and grants the
// service user access either by ownership or by an access list, whose mask
// shows in the group bits. Others still must have no access.

#include <filesystem>
#include <string>
#include <string_view>

#include "exporter/mail/secret_memory.h"

namespace corwin::exporter::mail {

inline constexpr std::string_view kCredentialName = "mail-password";
inline constexpr const char* kCredentialsVariable = "CREDENTIALS_DIRECTORY";

// The folder named by $CREDENTIALS_DIRECTORY, or an empty path.
std::filesystem::path credentialsDirectoryFromEnvironment();

enum class PasswordFileKind {
    Configured,  // ClaveArchivo
    Credential,  // the service's credential
};

struct PasswordFileRead {
    bool ok = false;
    std::string password;  // the first line, when ok
    std::string problem;   // when not ok: a Spanish text naming the file and the rule broken
};

// Reads the password from `file` under the rules above. The problem text
// never holds any of the file's content.
PasswordFileRead readPasswordFile(const std::filesystem::path& file, PasswordFileKind kind);

}  // namespace corwin::exporter::mail
