/*
 * Reads the terminal register from the configuration file and answers which terminal type an
 * identification text has. readTerminalRegister parses the entries in key order. registeredType
 * looks an identification up in those entries and shows nothing. TerminalTypeOf joins the two, and
 * for an unregistered terminal it shows a message and logs the entry to add, worded by
 * registerEntryAdvice from the number of entries read.
 */
#include "exporter/config/terminal_register.h"

#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/base/run_messages.h"
#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/config_access.h"
#include "toolbox/core/text_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter {

std::vector<RegisterEntry> readTerminalRegister() {
    std::vector<RegisterEntry> entries;
    const std::filesystem::path config = configFilePath();
    // A missing configuration file gives an empty register rather than an error, so every
    // non-blank identification then counts as unregistered.
    if (!lookupFinds(config, kConfigFileName)) return entries;
    for (int n = 1; n <= 99; ++n) {
        const std::string key = "Reloj_" + toolbox::StrZero(std::to_string(n), 2);
        // Values are trimmed and upper-cased here, which is why registeredType compares them with
        // the upper-cased identification.
        const std::string value = UCase(Trim(toolbox::readIniStr(config, "Relojes", key, "")));
        if (value.empty()) break;
        // An entry is "TT-MODEL": a two-digit type, one character, the model text.
        if (Len(value) < 3) {
            raise(
                err::InvalidProcedureCall,
                key + "=" + value + ": la entrada de [Relojes] no tiene tipo y modelo (01-MODELO)");
        }
        RegisterEntry entry;
        // The first two characters go through CDbl and are rounded. A failure is raised again with
        // its own error number, and its message names the key and value, as in "Reloj_03=XY-ABC:
        // ...".
        if (const auto failure =
                failureOf([&] { entry.type = roundToInteger(CDbl(Variant(Left(value, 2)))); })) {
            raise(failure->number(), key + "=" + value +
                                         ": la entrada de [Relojes] no empieza con su tipo "
                                         "(01-MODELO, 02-MODELO)");
        }
        // The identification is the text from the fourth character on: "01-ABC123" gives type 1
        // and identification ABC123, whatever the third character is.
        entry.identification = Mid(value, 4);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::int16_t> registeredType(const std::optional<std::vector<RegisterEntry>>& entries,
                                           std::string_view identification) {
    // A blank identification is type 2 before the entries are looked at.
    if (Trim(identification).empty()) return 2;
    if (!entries) return std::nullopt;
    const std::string wanted = UCase(identification);
    for (const RegisterEntry& entry : *entries) {
        if (entry.identification == wanted) return entry.type;
    }
    return std::nullopt;
}

std::string registerEntryAdvice(std::string_view identification, std::size_t entries) {
    const std::string config = configFilePath().string();
    // The register ends at its first empty entry: the next one is the free one.
    const std::size_t next = entries + 1;
    // With 4 entries read the advice names Reloj_05; with 99 read no key is free, so it asks to
    // change an existing one.
    if (next > 99) {
        return "El registro de relojes de " + config +
               ", sección [Relojes], ya tiene las 99 entradas Reloj_01 a Reloj_99: cambie una "
               "por TT-" +
               UCase(identification) + " (TT: 01 o 02 según el tipo del reloj)";
    }
    return "Agregue al archivo " + config + ", sección [Relojes], la entrada Reloj_" +
           toolbox::StrZero(std::to_string(next), 2) + "=TT-" + UCase(identification) +
           " (TT: 01 o 02 según el tipo del reloj)";
}

std::optional<std::int16_t> TerminalTypeOf(std::string_view identification) {
    const std::vector<RegisterEntry> entries = readTerminalRegister();
    // An unregistered identification and an entry of type 00 both come out as 0 here and take the
    // same path.
    const std::int16_t type = registeredType(entries, identification).value_or(0);
    if (type == 0) {
        showRunMessage(
            "Reloj: {" + std::string(identification) +
                "}, NO Registrado en el Archivo: .Ini, favor de registrarlo, Gracias ...",
            ui::Buttons::OK, ui::Icon::Critical,
            "RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ...");
        logEntry(registerEntryAdvice(identification, entries.size()));
        return std::nullopt;
    }
    return type;
}

}  // namespace corwin::exporter
