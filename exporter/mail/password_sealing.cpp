#include "exporter/mail/password_sealing.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "exporter/mail/mail_settings.h"
#include "exporter/mail/secret_memory.h"
#include "runtime/profile.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::mail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSection = "SetUp.Mail";
constexpr std::string_view kKey = "Clave";

std::string describe(char32_t c, std::size_t position) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string text = code;
    // A control character is named by its code only.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
        text += " '";
        appendUtf8(text, c);
        text += "'";
    }
    return text + " at position " + std::to_string(position);
}

// Why the field cipher cannot take the password, or nothing.
std::optional<std::string> unsealable(std::string_view password) {
    if (password.empty()) return "the password is empty";
    if (!isValidUtf8(password)) return "the password is not UTF-8 text";
    const std::u32string chars = toU32(password);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\r' || c == U'\n' || c == U'\0')
            return "the password holds a line break or a NUL (" + describe(c, i + 1) + ")";
        if (charToCp1252(c) < 0) {
            return "the password holds a character that Windows-1252 has no code for (" +
                   describe(c, i + 1) + ")";
        }
    }
    if (!failureOf([&] { Secret sealed(toolbox::Encripta(password)); })) return std::nullopt;
    // The first character the cipher pushes beyond the set; what comes before
    // it seals.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        std::string prefix = toUtf8(std::u32string_view(chars).substr(0, i + 1));
        const Secret held(std::move(prefix));
        if (failureOf([&] { Secret sealed(toolbox::Encripta(held.text())); })) {
            return "the field cipher cannot seal the character " + describe(chars[i], i + 1) +
                   " (it takes codes up to 180 at odd positions and 187 at even ones, so "
                   "most accented small letters cannot be sealed; keep such a password in "
                   "the file that ClaveArchivo= names instead)";
        }
    }
    return "the field cipher cannot seal the password";
}

// Why the file's Clave does not unseal to `password`, or nothing.
std::optional<std::string> readBackMismatch(const fs::path& configFile, std::string_view password) {
    const MailSettings settings = readMailSettings(configFile, {});
    std::optional<std::string> mismatch;
    if (const auto failed = failureOf([&] {
            const Secret opened(toolbox::DesEncripta(settings.sealedPassword));
            if (opened.text() != password) {
                mismatch =
                    "the sealed password would not read back from the file as the same "
                    "password (it is longer than the reader's " +
                    std::to_string(profile::kDefaultBuffer - 1) +
                    " characters, or holds characters the reader drops)";
            }
        })) {
        mismatch = "the sealed password read back from the file does not unseal";
    }
    return mismatch;
}

// Whether the file, with Clave set to `sealed`, gives the password back through
// the exporter's own reader. The trial is made on a private copy.
std::optional<std::string> readsBack(const fs::path& configFile, const std::string& sealed,
                                     std::string_view password) {
    std::string folderName = (fs::temp_directory_path() / "corwin-seal.XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr)
        return "no private folder for the trial write in " + fs::temp_directory_path().string();
    const fs::path folder = folderName;
    auto removeFolder = onScopeExit([&] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    const fs::path trial = folder / configFile.filename();
    replaceFileAtomically(trial, readFileBytes(configFile), Links::Follow,
                          fs::perms::owner_read | fs::perms::owner_write);
    if (const auto written = profile::writeString(trial, kSection, kKey, sealed); !written)
        return "the trial write failed with error " + std::to_string(written.error);
    return readBackMismatch(trial, password);
}

}  // namespace

SealOutcome sealPasswordInto(const fs::path& configFile, std::string_view password) {
    SealOutcome outcome;
    std::error_code ec;
    if (!fs::is_regular_file(configFile, ec)) {
        outcome.refusal = "there is no configuration file " + configFile.string();
        return outcome;
    }
    if (auto why = unsealable(password)) {
        outcome.refusal = std::move(*why) + "; nothing was written";
        return outcome;
    }
    const Secret sealed(toolbox::Encripta(password));
    if (const auto failed = failureOf([&] {
            if (auto why = readsBack(configFile, sealed.text(), password))
                outcome.refusal = std::move(*why) + "; nothing was written";
        })) {
        outcome.refusal = "Error " + std::to_string(failed->number()) + ": " +
                          failed->description() + "; nothing was written";
    }
    if (!outcome) return outcome;

    if (const auto written = profile::writeString(configFile, kSection, kKey, sealed.text());
        !written) {
        outcome.refusal = "Error " + std::to_string(written.error) + ": " + configFile.string() +
                          " cannot be written; nothing was written";
        return outcome;
    }
    if (auto why = readBackMismatch(configFile, password)) {
        outcome.refusal = "Clave was written, but " + *why;
        return outcome;
    }
    const MailSettings settings = readMailSettings(configFile, {});
    if (settings.passwordSource == PasswordSource::File)
        outcome.overriddenBy = "ClaveArchivo (" + settings.passwordFile.string() + ")";
    return outcome;
}

}  // namespace corwin::exporter::mail
