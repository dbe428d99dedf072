#include "exporter/mail/mail_settings.h"

#include <charconv>
#include <string_view>

#include "toolbox/core/config_access.h"

namespace corwin::exporter::mail {

namespace {

constexpr std::string_view kSection = "SetUp.Mail";

// A port that is not a plain number in range becomes 0, so the send fails with
// a clear message instead of quietly trying the default port.
int parsePort(const std::string& text) {
    if (text.empty()) return kDefaultMailPort;
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, port);
    if (ec != std::errc{} || last != end || port < 1 || port > 65535) return 0;
    return port;
}

}  // namespace

MailSettings readMailSettings(const std::filesystem::path& configFile) {
    using toolbox::readIniStr;
    MailSettings settings;
    settings.server = readIniStr(configFile, kSection, "Servidor", "");
    settings.port = parsePort(readIniStr(configFile, kSection, "Puerto", ""));
    settings.user = readIniStr(configFile, kSection, "Usuario", "");
    settings.sealedPassword = readIniStr(configFile, kSection, "Clave", "");
    settings.caFile = readIniStr(configFile, kSection, "CA", "");
    return settings;
}

}  // namespace corwin::exporter::mail
