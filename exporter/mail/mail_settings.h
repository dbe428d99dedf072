#pragma once
// The mail account the record file is sent through, kept in section
// "SetUp.Mail" of the product's configuration file.

#include <filesystem>
#include <string>

#include "exporter/mail/password_file.h"

namespace corwin::exporter::mail {

inline constexpr int kDefaultMailPort = 465;           // implicit TLS
inline constexpr int kDefaultStartTlsMailPort = 587;   // submission, upgraded with STARTTLS

// How the connection to the server is secured (key Cifrado).
enum class MailEncryption {
    Tls,       // "TLS": TLS from the first byte (the default)
    StartTls,  // "STARTTLS": a plain connection upgraded before anything else is said
};

// Where the password of a send comes from. The service's credential wins over
// ClaveArchivo, and ClaveArchivo over the sealed Clave.
enum class PasswordSource {
    Sealed,      // Clave (possibly empty)
    File,        // the file of ClaveArchivo
    Credential,  // $CREDENTIALS_DIRECTORY/mail-password
    // The service was started with a credential folder but without the
    // credential, and neither ClaveArchivo nor Clave is configured: no send.
    NoCredential,
};

struct MailSettings {
    std::string server;  // host name or address of the SMTP server
    // 0 when the configured port is not a number from 1 to 65535; when none
    // is configured, the default of the encryption.
    int port = kDefaultMailPort;
    MailEncryption encryption = MailEncryption::Tls;
    // The configured Cifrado when it is neither TLS nor STARTTLS (the mail
    // then goes with TLS); empty otherwise.
    std::string badEncryption;
    std::string user;             // account user name, also the sender address
    std::string sealedPassword;   // sealed with the field cipher; unsealed only when sending
    std::string caFile;  // certificate file to trust for a private server; empty: the system's
    PasswordSource passwordSource = PasswordSource::Sealed;
    // The password file of PasswordSource::File or ::Credential; read only when sending.
    std::filesystem::path passwordFile;
    // A credential folder was given without the credential "mail-password".
    bool credentialMissing = false;
};

// Reads keys Servidor, Puerto, Cifrado, Usuario, Clave, ClaveArchivo and CA of
// section "SetUp.Mail". A missing file or key reads as empty; Cifrado as TLS
// (any case, blanks around ignored), and Puerto as 465 with TLS, 587 with
// STARTTLS.
// ClaveArchivo may be written the Windows way or relative: it is translated
// like the suite's other paths and a relative one is taken below the install
// root. A file "mail-password" in `credentialsDirectory` wins over both keys.
MailSettings readMailSettings(
    const std::filesystem::path& configFile,
    const std::filesystem::path& credentialsDirectory = credentialsDirectoryFromEnvironment());

// The text naming a Cifrado that is neither of the two allowed values, and
// what the mail does instead; empty when the value is good.
std::string badEncryptionText(const MailSettings& settings);

// The run log's line on where the password comes from; never the password.
std::string passwordSourceText(const MailSettings& settings);

}  // namespace corwin::exporter::mail
