#pragma once
// The mail account the record file is sent through, kept in section
// "SetUp.Mail" of the product's configuration file.

#include <filesystem>
#include <string>

namespace corwin::exporter::mail {

inline constexpr int kDefaultMailPort = 465;

struct MailSettings {
    std::string server;           // host name or address of the SMTP server (implicit TLS)
    int port = kDefaultMailPort;  // 0 when the configured port is not a number from 1 to 65535
    std::string user;             // account user name, also the sender address
    std::string sealedPassword;   // sealed with the field cipher; unsealed only when sending
    std::string caFile;  // certificate file to trust for a private server; empty: the system's
};

// Reads keys Servidor, Puerto, Usuario, Clave and CA of section "SetUp.Mail".
// A missing file or key reads as empty (Puerto as 465).
MailSettings readMailSettings(const std::filesystem::path& configFile);

}  // namespace corwin::exporter::mail
