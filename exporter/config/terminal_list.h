#pragma once
// The terminal list "IPs.txt": one terminal a line, its address up to the
// first blank, then an optional description. The address is a dotted IPv4
// address, an IPv6 address in brackets or a host name, each optionally
// followed by ":port" ("192.168.1.10", "10.0.0.5:4371", "[fd00::5]:4372",
// "norte.example:4371"); without a port the terminal listens on 4370.

#include <cstddef>
#include <cstdint>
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
// Spanish words for the run log ("tres partes", "el puerto «0» no está entre
// 1 y 65535"); nothing when it is one. The token is a host, optionally
// followed by ':' and a port of 1 to 65535 in decimal. The host is
//  - an IPv4 unicast address: four decimal parts of one to three digits, each
//    at most 255 (leading zeros allowed, "192.168.001.010"), and not 0.0.0.0,
//    the broadcast address 255.255.255.255 or a multicast address (224 to 239
//    first);
//  - an IPv6 address in brackets ("[fd00::5]"), not :: nor a multicast one;
//  - a host name: parts of letters, digits and hyphens separated by dots,
//    the last part beginning with a letter ("localhost", "norte.example").
// A token whose last part begins with a digit is read as an IPv4 address.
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

// How a list line reaches its terminal.
enum class AddressKind { IPv4, IPv6, Name };

// The port a terminal listens on when its line gives none.
inline constexpr std::int32_t kTerminalPort = 4370;

// One line of the list, read once for the whole run: where it stands, what it
// says, and its terminal's address or why it gives none.
struct TerminalEntry {
    int position = 0;   // its line in the list, from 1
    std::string line;   // as written
    // How the run names the terminal, the same for every line that reaches
    // it the same way: the normalised IPv4 address ("192.168.1.10"), the
    // IPv6 address in brackets ("[fd00::5]") or the host name in lower case,
    // followed by ":port" when the line gives a port other than 4370
    // ("10.0.0.5:4371"). Empty when the line gives no address.
    std::string address;
    AddressKind kind = AddressKind::IPv4;
    // What is connected to: the normalised IPv4 address, the IPv6 address
    // without brackets (its usual short form) or the host name to resolve.
    std::string host;
    // The port the line gives; none: the terminal's usual port.
    std::optional<std::int32_t> port;
    // The address token is not a terminal's address (addressProblem) ...
    std::optional<std::string> problem;
    // ... read as a plain dotted address (no port, no brackets, no name).
    bool dottedProblem = false;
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
// The run log's and --check's line for an entry with a problem, the list
// line quoted short: "Reloj 3: la línea «127.0.50 Oficina» no tiene una
// dirección IPv4 válida (tres partes; se esperan cuatro); no se conecta ..."
// ("una dirección válida" for a line with a port, brackets or a name).
std::string invalidAddressText(const TerminalEntry& entry);

// A list line that names the same terminal as an earlier line: the same
// address and port, however they are written ("127.0.0.41" and
// "127.000.000.041:4370"), or the same host name and port. A name and an
// address of the same terminal are told apart only once the name is
// resolved, in the visit (parallel_visits.h).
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
