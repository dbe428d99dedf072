#pragma once
// Sealing the mail password into the configuration file on the machine that
// runs the exporter: the tool writes Clave= itself, so no sealed byte ever
// goes through a copy from a terminal window, which drops the invisible ones.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corwin::exporter::mail {

// What a seal did. `refusal` is empty when the file holds the new Clave;
// otherwise it says, in Spanish, why nothing was written (the file stays as
// it was).
struct SealOutcome {
    std::string refusal;
    // The configured password source that wins over Clave, when there is one
    // (ClaveArchivo): the sealed Clave is written but not used while it stays.
    std::string overriddenBy;
    explicit operator bool() const noexcept { return refusal.empty(); }
};

// Why the tool will not write `configFile`, or nothing: it is missing, a
// symbolic link, anything but a regular file, a file with another name (a
// hard link, which may stand anywhere on the disk), or saved as UTF-16 or
// UTF-32. A Spanish text that names the file.
[[nodiscard]] std::optional<std::string> configFileRefusal(const std::filesystem::path& configFile);

// Seals `password` (UTF-8) with the field cipher and writes it as key Clave of
// section "SetUp.Mail" of `configFile`, which configFileRefusal must take (it
// is looked at again here, and never read or replaced through a link or a
// second name put in its place meanwhile): the section and key are made when
// missing, every other byte, the owner, the mode and the file's encoding
// stay. A password is refused when it is empty, holds a line break, NUL or a
// character without a Windows-1252 code, when the field cipher cannot
// seal one of its characters (codes near the top of the set, most accented
// small letters among them), or when the line written would not read back
// through the exporter's reader to the same password.
[[nodiscard]] SealOutcome sealPasswordInto(const std::filesystem::path& configFile,
                                           std::string_view password);

}  // namespace corwin::exporter::mail
