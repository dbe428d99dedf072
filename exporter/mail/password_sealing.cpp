#include "exporter/mail/password_sealing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "exporter/mail/mail_settings.h"
#include "exporter/mail/secret_memory.h"
#include "runtime/posix_file.h"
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
    return text + " en la posición " + std::to_string(position);
}

// Why the field cipher cannot take the password, or nothing.
std::optional<std::string> unsealable(std::string_view password) {
    if (password.empty()) return "la clave está vacía";
    if (!isValidUtf8(password)) return "la clave no es texto UTF-8";
    const std::u32string chars = toU32(password);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\r' || c == U'\n' || c == U'\0')
            return "la clave tiene un salto de línea o un NUL (" + describe(c, i + 1) + ")";
        if (charToCp1252(c) < 0) {
            return "la clave tiene un carácter sin código en Windows-1252 (" + describe(c, i + 1) +
                   ")";
        }
    }
    if (!failureOf([&] { Secret sealed(toolbox::Encripta(password)); })) return std::nullopt;
    // The first character the cipher pushes beyond the set; what comes before
    // it seals.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        std::string prefix = toUtf8(std::u32string_view(chars).substr(0, i + 1));
        const Secret held(std::move(prefix));
        if (failureOf([&] { Secret sealed(toolbox::Encripta(held.text())); })) {
            return "el cifrado de campos no puede sellar el carácter " + describe(chars[i], i + 1) +
                   " (toma códigos hasta 180 en las posiciones impares y hasta 187 en las "
                   "pares, así que la mayoría de las minúsculas acentuadas no se pueden "
                   "sellar; guarde una clave así en el archivo que nombra ClaveArchivo=)";
        }
    }
    return "el cifrado de campos no puede sellar la clave";
}

// Why the file's Clave does not unseal to `password`, or nothing.
std::optional<std::string> readBackMismatch(const fs::path& configFile, std::string_view password) {
    const MailSettings settings = readMailSettings(configFile, {});
    std::optional<std::string> mismatch;
    if (const auto failed = failureOf([&] {
            const Secret opened(toolbox::DesEncripta(settings.sealedPassword));
            if (opened.text() != password) {
                mismatch =
                    "la clave sellada no se leería del archivo como la misma clave (pasa de "
                    "los " +
                    std::to_string(profile::kDefaultBuffer - 1) +
                    " caracteres del lector, o tiene caracteres que el lector quita)";
            }
        })) {
        mismatch = "la clave sellada leída del archivo no se puede abrir";
    }
    return mismatch;
}

// Whether the file's bytes, with Clave set to `sealed`, give the password
// back through the exporter's own reader. The trial is made on a private copy.
std::optional<std::string> readsBack(const fs::path& configFile, std::string_view bytes,
                                     const std::string& sealed, std::string_view password) {
    std::string folderName = (fs::temp_directory_path() / "corwin-seal.XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr) {
        return "no hay carpeta privada para la escritura de prueba en " +
               fs::temp_directory_path().string();
    }
    const fs::path folder = folderName;
    auto removeFolder = onScopeExit([&] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    const fs::path trial = folder / configFile.filename();
    replaceFileAtomically(trial, bytes, Links::Refuse,
                          fs::perms::owner_read | fs::perms::owner_write);
    if (const auto written = profile::writeString(trial, kSection, kKey, sealed, Links::Refuse);
        !written) {
        return "la escritura de prueba falló con el error " + std::to_string(written.error);
    }
    return readBackMismatch(trial, password);
}

// The configuration file's bytes, or why the tool will not write it. It is
// opened without following a link in its name and without waiting on a
// FIFO, and looked at as it was opened: a regular file with no other name.
std::optional<std::string> readOwnFile(const fs::path& configFile, std::string& refusal) {
    const std::string name = configFile.string();
    // Looked at before it is opened, so no device or FIFO is ever opened.
    struct stat entry {};
    if (::lstat(configFile.c_str(), &entry) != 0) {
        const int e = errno;
        refusal = e == ENOENT || e == ENOTDIR ? "no existe el archivo de configuración " + name
                                              : "no se puede ver el archivo de configuración " +
                                                    name + ": " + std::strerror(e);
        return std::nullopt;
    }
    if (S_ISLNK(entry.st_mode)) {
        refusal = "el archivo de configuración " + name +
                  " es un enlace simbólico; corwin-seal no escribe a través de él";
        return std::nullopt;
    }
    if (!S_ISREG(entry.st_mode)) {
        refusal = "el archivo de configuración " + name +
                  " no es un archivo común (es una carpeta, un FIFO o un dispositivo)";
        return std::nullopt;
    }
    const posix::FileDescriptor fd =
        posix::FileDescriptor::open(configFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0) {
        const int e = errno;
        refusal = e == ELOOP ? "el archivo de configuración " + name +
                                   " es un enlace simbólico; corwin-seal no escribe a través "
                                   "de él"
                             : "no se puede abrir el archivo de configuración " + name + ": " +
                                   std::strerror(e);
        return std::nullopt;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != entry.st_dev ||
        opened.st_ino != entry.st_ino) {
        refusal = "el archivo de configuración " + name +
                  " cambió mientras se abría; no se escribe en él";
        return std::nullopt;
    }
    if (opened.st_nlink > 1) {
        refusal = "el archivo de configuración " + name +
                  " tiene otro nombre (un enlace duro); corwin-seal no escribe a través de él";
        return std::nullopt;
    }
    std::string bytes;
    if (const int e = posix::readAll(fd.get(), bytes); e != 0) {
        refusal = "no se puede leer el archivo de configuración " + name + ": " + std::strerror(e);
        return std::nullopt;
    }
    // Its readers would take wide text for junk, and a line added to it in
    // 8-bit characters would be junk to every editor.
    if (const auto encoding = wideTextEncoding(bytes)) {
        refusal = "el archivo de configuración " + name + " está en " + std::string(*encoding) +
                  "; guárdelo como ANSI (Windows-1252) o UTF-8 y vuelva a sellar la clave";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> configFileRefusal(const fs::path& configFile) {
    std::string refusal;
    if (readOwnFile(configFile, refusal)) return std::nullopt;
    return refusal;
}

SealOutcome sealPasswordInto(const fs::path& configFile, std::string_view password) {
    SealOutcome outcome;
    const std::optional<std::string> bytes = readOwnFile(configFile, outcome.refusal);
    if (!bytes) {
        outcome.refusal += "; no se escribió nada";
        return outcome;
    }
    if (auto why = unsealable(password)) {
        outcome.refusal = std::move(*why) + "; no se escribió nada";
        return outcome;
    }
    const Secret sealed(toolbox::Encripta(password));
    if (const auto failed = failureOf([&] {
            if (auto why = readsBack(configFile, *bytes, sealed.text(), password))
                outcome.refusal = std::move(*why) + "; no se escribió nada";
        })) {
        outcome.refusal = "Error " + std::to_string(failed->number()) + ": " +
                          failed->description() + "; no se escribió nada";
    }
    if (!outcome) return outcome;

    // The file is read and replaced once more by name, neither through a
    // link nor through a second name that may have been put in its place.
    if (const auto written =
            profile::writeString(configFile, kSection, kKey, sealed.text(), Links::Refuse);
        !written) {
        outcome.refusal = "Error " + std::to_string(written.error) + ": no se puede escribir " +
                          configFile.string() + "; no se escribió nada";
        return outcome;
    }
    if (auto why = readBackMismatch(configFile, password)) {
        outcome.refusal = "Clave se escribió, pero " + *why;
        return outcome;
    }
    const MailSettings settings = readMailSettings(configFile, {});
    if (settings.passwordSource == PasswordSource::File)
        outcome.overriddenBy = "ClaveArchivo (" + settings.passwordFile.string() + ")";
    return outcome;
}

}  // namespace corwin::exporter::mail
