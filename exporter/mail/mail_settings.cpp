/*
 * Reads the "SetUp.Mail" section into MailSettings and turns the result into run-log texts.
 * readMailSettings reads every key, picks the port's default from the encryption, then settles
 * where the password comes from: an entry named kCredentialName in the credentials directory ends
 * the reading at once, otherwise ClaveArchivo, otherwise the sealed Clave. badEncryptionText and
 * passwordSourceText only read settings already filled. The second also tries to unseal Clave,
 * without keeping the result, to tell whether it opens.
 */
#include "exporter/mail/mail_settings.h"

#include <charconv>
#include <string_view>

#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter::mail {

namespace {

constexpr std::string_view kSection = "SetUp.Mail";

// A port that is not a plain number in range becomes 0, so the send fails with
// a clear message instead of quietly trying the default port.
int parsePort(const std::string& text, MailEncryption encryption) {
    if (text.empty()) {
        return encryption == MailEncryption::StartTls ? kDefaultStartTlsMailPort
                                                      : kDefaultMailPort;
    }
    // from_chars must consume the whole text, so "587 " or "25a" become 0, as do "-1" and "70000"
    // for being out of range.
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, port);
    if (ec != std::errc{} || last != end || port < 1 || port > 65535) return 0;
    return port;
}

std::filesystem::path passwordFilePath(const std::string& configured) {
    std::filesystem::path path = translatePath(configured);
    if (path.is_relative()) path = installRoot() / path;
    return resolveNoCase(path);
}

// Whether a sealed password can be unsealed; what it unseals to is wiped at once.
bool sealedPasswordOpens(const std::string& sealed) {
    // Any failure raised while unsealing counts as a Clave that does not open.
    return !failureOf([&] { const Secret opened(toolbox::DesEncripta(sealed)); });
}

}  // namespace

MailSettings readMailSettings(const std::filesystem::path& configFile,
                              const std::filesystem::path& credentialsDirectory) {
    using toolbox::readIniStr;
    MailSettings settings;
    settings.server = readIniStr(configFile, kSection, "Servidor", "");
    const std::string encryption = Trim(readIniStr(configFile, kSection, "Cifrado", ""));
    // An empty value or "TLS" in any case keeps the default Tls. Another value such as "SSL" is
    // stored in badEncryption, while the mail still goes with Tls.
    if (equalsNoCaseAscii(encryption, "STARTTLS")) {
        settings.encryption = MailEncryption::StartTls;
    } else if (!encryption.empty() && !equalsNoCaseAscii(encryption, "TLS")) {
        settings.badEncryption = encryption;
    }
    // Parsed after Cifrado so that an empty Puerto yields 587 under STARTTLS and 465 otherwise.
    settings.port =
        parsePort(readIniStr(configFile, kSection, "Puerto", ""), settings.encryption);
    settings.user = readIniStr(configFile, kSection, "Usuario", "");
    settings.sealedPassword = readIniStr(configFile, kSection, "Clave", "");
    settings.caFile = readIniStr(configFile, kSection, "CA", "");
    const std::string passwordFile = Trim(readIniStr(configFile, kSection, "ClaveArchivo", ""));

    if (!credentialsDirectory.empty()) {
        const std::filesystem::path credential = credentialsDirectory / std::string(kCredentialName);
        std::error_code ec;
        // A link or any other entry under that name is the credential too; its
        // rules are checked when it is read.
        if (std::filesystem::symlink_status(credential, ec).type() !=
            std::filesystem::file_type::not_found) {
            settings.passwordSource = PasswordSource::Credential;
            settings.passwordFile = credential;
            // Returning here leaves ClaveArchivo unread, so the credential outranks both
            // configured keys.
            return settings;
        }
        settings.credentialMissing = true;
    }
    if (!passwordFile.empty()) {
        settings.passwordSource = PasswordSource::File;
        settings.passwordFile = passwordFilePath(passwordFile);
    } else if (settings.credentialMissing && settings.sealedPassword.empty()) {
        settings.passwordSource = PasswordSource::NoCredential;
    }
    return settings;
}

std::string badEncryptionText(const MailSettings& settings) {
    if (settings.badEncryption.empty()) return {};
    return "Cifrado=" + settings.badEncryption +
           " de [SetUp.Mail] no es válido: use Cifrado=TLS o Cifrado=STARTTLS; el correo se "
           "envía con TLS";
}

std::string passwordSourceText(const MailSettings& settings) {
    std::string text = "Clave del correo: ";
    // The missing-credential note comes before every source's text. For example, with ClaveArchivo
    // set the line reads "…sin la credencial …; se usa el archivo …".
    if (settings.credentialMissing) {
        text += "el servicio se inició sin la credencial " + std::string(kCredentialName) + "; ";
    }
    switch (settings.passwordSource) {
        case PasswordSource::Sealed:
            if (Trim(settings.sealedPassword).empty()) {
                // Without a credential folder, its absence is named too.
                if (!settings.credentialMissing)
                    text += "no hay credencial " + std::string(kCredentialName) + " del servicio; ";
                text +=
                    "no hay ClaveArchivo ni Clave en [SetUp.Mail]: el acceso al correo se "
                    "intenta con una clave vacía";
            } else if (!sealedPasswordOpens(settings.sealedPassword)) {
                text +=
                    "Clave de [SetUp.Mail] no es una clave sellada válida: el correo no se "
                    "puede enviar (séllela de nuevo o use ClaveArchivo)";
            } else {
                text += "se usa la sellada en Clave de [SetUp.Mail]";
            }
            break;
        case PasswordSource::File:
            text += "se usa el archivo " + settings.passwordFile.string() + " (ClaveArchivo)";
            break;
        case PasswordSource::Credential:
            text += "se usa la credencial " + std::string(kCredentialName) + " del servicio (" +
                    settings.passwordFile.string() + ")";
            break;
        case PasswordSource::NoCredential:
            text += "no hay ClaveArchivo ni Clave en [SetUp.Mail]";
            break;
    }
    return text;
}

}  // namespace corwin::exporter::mail
