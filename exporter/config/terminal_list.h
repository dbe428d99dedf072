#pragma once
// The terminal list "IPs.txt": one terminal a line, its dotted address up to
// the first blank, then an optional description.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/failure.h"
#include "exporter/base/time_zone.h"

namespace corwin::exporter {

// The list's lines in file order, exactly as read (empty lines included),
// without the comment lines, which begin with '#'. A line ends at CR LF, a
// lone CR or a lone LF. A missing or unreadable file gives an empty list, and
// so does one that is not a regular file (a FIFO is not waited on) or holds
// more than kMostInputFileBytes (input_file.h).
std::vector<std::string> readTerminalList();
// The same; when the file is missing or cannot be read, `problem` says so
// (a Spanish line naming the file with its full path), else it is emptied.
std::vector<std::string> readTerminalList(std::string& problem);
// Every line of the list, comment lines included (the directives among them
// are read by list_directives.h); `problem` as above.
std::vector<std::string> readTerminalListFile(std::string& problem);

// The part of a list line before its first blank (the whole line without one).
// A line that begins with a blank has an empty address token.
std::string addressToken(std::string_view line);

// Why a list line's address token is not a terminal's address, in a few
// Spanish words for the run log ("tres partes", "lleva un puerto (:4371)");
// nothing when it is one. A terminal's address is a well-formed IPv4 unicast
// address: four decimal parts of one to three digits, each at most 255
// (leading zeros allowed, "192.168.001.010"), and not 0.0.0.0, the broadcast
// address 255.255.255.255 or a multicast address (224 to 239 first). Host
// names are not looked up: the list gives addresses.
std::optional<std::string> addressProblem(std::string_view line);

// The first word of a list line, leading blanks passed over: how the run's
// summary names a terminal whose line gives no address; "(línea vacía)" for a
// line with no word.
std::string lineName(std::string_view line);

// What a list line says of its terminal: the text after its first word (the
// word lineName gives), without the blanks around it ("127.0.0.5  Entrada
// norte " gives "Entrada norte"); empty when the line has nothing more.
std::string lineDescription(std::string_view line);

// The normalised address of a list line: its address token with each of its
// first four dot-separated parts written as the decimal number it begins with
// ("192.168.001.010 Caseta" gives "192.168.1.10"; text that is no number
// gives 0). A part whose number overflows (9e999) raises error 6.
std::string terminalAddress(std::string_view line);

// One line of the list, read once for the whole run: where it stands, what it
// says, and its terminal's address or why it gives none.
struct TerminalEntry {
    int position = 0;   // its line in the list, from 1
    std::string line;   // as written
    std::string address;  // the normalised address; empty when the line gives none
    // The address token is not a terminal's address (addressProblem) ...
    std::optional<std::string> problem;
    // ... or it is one whose parts cannot be read (terminalAddress raised).
    std::optional<Failure> unreadable;
    // Its site and time zone, from the list's directives and ZonaHoraria=
    // (list_directives.h): empty when none is given, the zone then being the
    // host's own.
    std::string site;
    std::string zone;
    std::shared_ptr<const TimeZone> timeZone;  // the zone named, when it is one
    std::optional<std::string> zoneProblem;    // why the zone named is none
};
std::vector<TerminalEntry> terminalEntries(const std::vector<std::string>& lines);

// A list line that names the same terminal as an earlier line: the same IPv4
// address, however its parts are written ("127.0.0.41" and "127.000.000.041").
// Such a terminal is visited once per line, one visit after the other, so
// the later one reads only what the earlier left on it.
struct RepeatedTerminal {
    std::size_t line = 0;   // 1-based position in the list
    std::size_t first = 0;  // the earlier line that names it first, 1-based
    std::string address;    // the normalised address
};
// Every entry of the list that repeats an earlier entry's terminal, in list order.
std::vector<RepeatedTerminal> repeatedTerminals(const std::vector<TerminalEntry>& entries);
std::vector<RepeatedTerminal> repeatedTerminals(const std::vector<std::string>& list);
// The warning for the run log and --check, the list line quoted short.
std::string repeatedTerminalText(const RepeatedTerminal& repeated,
                                 const std::vector<std::string>& list);

}  // namespace corwin::exporter
