#pragma once
// The terminal register: section "Relojes" of the configuration file, keys
// Reloj_01 to Reloj_99, each "TT?IDENT": the terminal type in characters 1-2,
// any separator, and the identification text a terminal model reports. The
// first empty entry ends it. A run and --check read it once, for all their
// terminals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corwin::exporter {

struct RegisterEntry {
    std::int16_t type = 0;
    std::string identification;  // upper case
};

// The entries in force. An entry shorter than three characters raises
// "Invalid procedure call" (5); a type field that is no number raises
// "Type mismatch" (13); both describe the entry ("Reloj_01=ABC123: ...").
std::vector<RegisterEntry> readTerminalRegister();

// The type `entries` give an identification text, as TerminalTypeOf finds
// it, without showing anything: the first entry whose text equals the
// identification in upper case, 2 for a blank identification; nothing for an
// unregistered terminal or when the register could not be read (no entries).
std::optional<std::int16_t> registeredType(const std::optional<std::vector<RegisterEntry>>& entries,
                                           std::string_view identification);

// The type of a terminal by its identification text: the first entry whose
// text equals the identification in upper case (not trimmed); 2 for an empty
// or blank identification. For an unregistered terminal (also type 00) it
// shows the message "... NO Registrado ..." (its words and title are the
// original program's, which ended there), tells the run log the entry to add
// (registerEntryAdvice) and gives nothing: the run passes that terminal over.
// Failures of reading the register are raised.
std::optional<std::int16_t> TerminalTypeOf(std::string_view identification);

// What registers a terminal: the configuration file's full path, section
// [Relojes] and the entry to add there, at the first free Reloj_NN, with the
// terminal's identification, the register holding `entries` entries in force.
std::string registerEntryAdvice(std::string_view identification, std::size_t entries);

}  // namespace corwin::exporter
