/*
 * Reads the terminal list file and turns each of its lines into a TerminalEntry for the run.
 * readTerminalListFile gives the raw lines and readTerminalList drops the comments.
 * terminalEntries runs parseAddress on each line, which splits the address token into host and
 * port and checks the host as an IPv6 address, a host name or an IPv4 address. The result is
 * either the parts or a short Spanish reason. terminalName then gives each reachable terminal one
 * canonical name, which repeatedTerminals uses to find lines that name the same terminal.
 */
#include "exporter/config/terminal_list.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <variant>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "exporter/base/input_file.h"
#include "exporter/base/paths.h"
#include "runtime/convert.h"
#include "runtime/quoted_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

// Discards the problem text; a caller that must report a missing file uses the other overload.
std::vector<std::string> readTerminalList() {
    std::string problem;
    return readTerminalList(problem);
}

std::vector<std::string> readTerminalList(std::string& problem) {
    std::vector<std::string> lines = readTerminalListFile(problem);
    std::vector<std::string> terminals;
    for (std::string& line : lines) {
        // Only a '#' in the first column marks a comment; " # x" is kept as a terminal line.
        if (!line.empty() && line[0] == '#') continue;  // a comment
        terminals.push_back(std::move(line));
    }
    return terminals;
}

std::vector<std::string> readTerminalListFile(std::string& problem) {
    problem.clear();
    const std::filesystem::path file = terminalListPath();
    const InputFileRead read = readInputFile(file);
    // ENOENT and ENOTDIR are both treated as a missing file; any other failure quotes the reader's
    // own problem text.
    if (!read.bytes) {
        // Missing or refused, it means "no terminal".
        problem = read.openError == ENOENT || read.openError == ENOTDIR
                      ? "El archivo de la lista de relojes " + file.string() +
                            " no existe: créelo con la dirección de cada reloj, una por línea "
                            "..."
                      : "El archivo de la lista de relojes " + file.string() + " " + read.problem +
                            "; no se visita ningún reloj. ERROR: 75";
        return {};
    }
    return splitLines(decodeFileText(*read.bytes));
}

namespace {

// The decimal number a part begins with, written plainly.
std::string numberValue(const std::string& part) {
    return numberText(Val(part));
}

}  // namespace

std::string addressToken(std::string_view line) {
    const long blank = InStr(line, " ");
    return blank > 0 ? Left(line, blank - 1) : std::string(line);
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "tres partes", "5 partes".
std::string partsText(std::size_t parts) {
    static constexpr const char* kWords[] = {"ninguna parte", "una parte",     "dos partes",
                                             "tres partes",   "cuatro partes", "cinco partes",
                                             "seis partes"};
    // Counts up to six have words; seven and more are written in digits, so 7 gives "7 partes".
    if (parts < std::size(kWords)) return kWords[parts];
    return std::to_string(parts) + " partes";
}

// Splits on every dot and keeps empty parts: "1..2." gives "1", "", "2", "", and an empty token
// gives one empty part.
std::vector<std::string_view> dottedParts(std::string_view token) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = token.find('.', start);
        parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

namespace {

// Why an IPv4 address is not a terminal's; the token holds no ':'.
std::optional<std::string> ipv4Problem(std::string_view t) {
    // The checks run from the broadest fault to the narrowest, so each token gets the most telling
    // reason. The order is stray characters, mixed parts, letters, other symbols, part count, each
    // part's digits and value, and then the reserved addresses.
    if (t.find('\t') != t.npos) {
        return "lleva un tabulador; la descripción se separa de la dirección con un espacio";
    }
    for (const char c : t) {
        if (c < ' ' || c >= 0x7f) return "lleva un carácter que no es cifra ni punto";
    }
    const std::vector<std::string_view> parts = dottedParts(t);
    // A part that mixes digits and letters is a mistyped number ("5O").
    for (const std::string_view part : parts) {
        const bool digits = part.find_first_of("0123456789") != part.npos;
        const bool letters = std::find_if(part.begin(), part.end(), isLetter) != part.end();
        if (digits && letters) return "letras en la parte «" + quotedText(part) + "»";
    }
    // Reached by tokens such as "norte.5", whose last part begins with a digit and so was not
    // taken as a name.
    if (std::find_if(t.begin(), t.end(), isLetter) != t.end()) {
        return "es un nombre; se esperan cuatro números separados por puntos";
    }
    for (const char c : t) {
        if (isDigit(c) || c == '.') continue;
        if (c == ',') return "lleva comas; las partes se separan con puntos";
        return "lleva el carácter «" + std::string(1, c) + "»";
    }
    // "127.0.50" has three parts and gives "tres partes; se esperan cuatro".
    if (parts.size() != 4) return partsText(parts.size()) + "; se esperan cuatro";
    int values[4] = {};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string_view part = parts[k];
        if (part.empty()) return "una parte vacía";
        // Checking the length first keeps the sum below 1000, so the int cannot overflow; "0010"
        // is refused while "010" reads as 10.
        if (part.size() > 3) return "la parte «" + quotedText(part) + "» tiene más de tres cifras";
        int value = 0;
        for (const char c : part) value = value * 10 + (c - '0');
        if (value > 255) return "la parte «" + std::string(part) + "» pasa de 255";
        values[k] = value;
    }
    if (values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 0) {
        return "0.0.0.0 no es la dirección de un reloj";
    }
    if (values[0] == 255 && values[1] == 255 && values[2] == 255 && values[3] == 255) {
        return "es la dirección de difusión";
    }
    // Any first part from 224 to 239 is multicast, whatever the other three parts are.
    if (values[0] >= 224 && values[0] <= 239) return "es una dirección de multidifusión";
    return std::nullopt;
}

// A host name's parts begin with a letter in its last part; anything else
// is read as an IPv4 address, which keeps the old readings of "9e999".
bool looksLikeName(std::string_view host) {
    // Trailing dots are passed over, so "norte." is judged by "norte". A host made only of dots,
    // or an empty host, is not a name.
    const std::size_t end = host.find_last_not_of('.');
    if (end == host.npos) return false;
    const std::size_t dot = host.rfind('.', end);
    const std::size_t start = dot == host.npos ? 0 : dot + 1;
    return isLetter(host[start]);
}

// The longest host name a resolver takes.
constexpr std::size_t kLongestName = 253;
constexpr std::size_t kLongestNamePart = 63;

std::optional<std::string> nameProblem(std::string_view name) {
    if (name.size() > kLongestName) return "el nombre pasa de 253 caracteres";
    for (const std::string_view part : dottedParts(name)) {
        if (part.empty()) {
            return "el nombre tiene una parte vacía (dos puntos seguidos o un punto en un "
                   "extremo)";
        }
        if (part.size() > kLongestNamePart) {
            return "la parte «" + quotedText(part) + "» del nombre pasa de 63 caracteres";
        }
        for (const char& c : part) {
            if (isLetter(c) || isDigit(c) || c == '-') continue;
            if (c == '\t') {
                return "lleva un tabulador; la descripción se separa del nombre con un espacio";
            }
            // c is a reference into name, so its address minus name.data() is its offset. That
            // offset is used to quote the offending character from the whole name.
            const std::size_t at = static_cast<std::size_t>(&c - name.data());
            return "el nombre lleva el carácter «" + quotedText(Left(name.substr(at), 1)) +
                   "»; un nombre lleva solo letras, cifras, guiones y puntos";
        }
        // Checked after the characters, so a part such as "-a" passes the loop and is refused
        // here.
        if (part.front() == '-' || part.back() == '-') {
            return "la parte «" + quotedText(part) + "» del nombre empieza o termina con guion";
        }
    }
    return std::nullopt;
}

// The port after the host's ':'.
std::variant<std::int32_t, std::string> portOf(std::string_view text) {
    if (text.empty()) return std::string("falta el puerto después de «:»");
    if (!std::all_of(text.begin(), text.end(), isDigit)) {
        return "el puerto «" + quotedText(text) + "» no es un número";
    }
    // Leading zeros are dropped before the digits are counted. "04370" reads as 4370, while "0" or
    // "000" leaves no digits, reads as 0 and is refused.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string_view digits = text.substr(first);
    int value = 0;
    // More than five digits is out of range without summing, which also keeps the int from
    // overflowing; "99999" is summed and then fails the 65535 test.
    if (digits.size() <= 5) {
        for (const char c : digits) value = value * 10 + (c - '0');
    }
    if (digits.size() > 5 || value < 1 || value > 65535) {
        return "el puerto «" + quotedText(text) + "» no está entre 1 y 65535";
    }
    return value;
}

// Why `text` is not a terminal's IPv6 address; else `shortForm` is its usual
// short form.
std::optional<std::string> ipv6Problem(std::string_view text, std::string& shortForm) {
    in6_addr bytes{};
    const std::string plain(text);
    if (plain.find('%') != plain.npos) return "una dirección IPv6 con zona («%») no se admite";
    if (::inet_pton(AF_INET6, plain.c_str(), &bytes) != 1) {
        return "«" + quotedText(text) + "» no es una dirección IPv6";
    }
    if (IN6_IS_ADDR_UNSPECIFIED(&bytes)) return ":: no es la dirección de un reloj";
    if (IN6_IS_ADDR_MULTICAST(&bytes)) return "es una dirección de multidifusión";
    char written[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &bytes, written, sizeof written);
    shortForm = written;
    return std::nullopt;
}

// A line's address split into what terminalName and the connection need; host is already
// normalised for its kind.
struct ParsedAddress {
    AddressKind kind = AddressKind::IPv4;
    std::string host;
    std::optional<std::int32_t> port;
};

// Why a line gives no address; `dotted`: its token was read as an IPv4
// address alone (no port, no brackets), as every line was before names.
struct AddressProblem {
    std::string why;
    bool dotted = false;
};

// The address token of a line read into its parts, or why it gives none.
std::variant<ParsedAddress, AddressProblem> parseAddress(std::string_view line) {
    using Result = std::variant<ParsedAddress, AddressProblem>;
    const auto problem = [](std::string why, bool dotted = false) {
        return Result(std::in_place_index<1>, AddressProblem{std::move(why), dotted});
    };
    // An empty line, a line of spaces alone, or a leading space counts as a dotted problem, so its
    // message speaks of an IPv4 address.
    if (line.find_first_not_of(' ') == std::string_view::npos) return problem("línea vacía", true);
    if (line.front() == ' ') {
        return problem("empieza con un espacio: no hay dirección antes de él", true);
    }
    const std::string token = addressToken(line);
    const std::string_view t = token;

    ParsedAddress parsed;
    std::string_view host = t;
    std::optional<std::string_view> port;
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close == t.npos) return problem("falta el corchete de cierre «]» de la dirección IPv6");
        // The host is what lies between the brackets. "[fd00::5]:4372" gives host "fd00::5" and
        // port text "4372", while "[fd00::5]:" leaves an empty port text that portOf refuses.
        host = t.substr(1, close - 1);
        const std::string_view after = t.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return problem("después de «]» solo puede ir «:» y el puerto, no «" +
                               quotedText(after) + "»");
            }
            port = after.substr(1);
        }
        if (auto why = ipv6Problem(host, parsed.host)) return problem(std::move(*why));
        parsed.kind = AddressKind::IPv6;
    } else {
        const std::size_t colon = t.find(':');
        // Two colons outside brackets can only be a bare IPv6 address, which is refused instead of
        // being split at a colon.
        if (colon != t.npos && t.find(':', colon + 1) != t.npos) {
            return problem("una dirección IPv6 se escribe entre corchetes, como [fd00::5] o "
                           "[fd00::5]:4370");
        }
        if (colon != t.npos) {
            host = t.substr(0, colon);
            port = t.substr(colon + 1);
            if (host.empty()) return problem("falta la dirección antes de «:»");
        }
        if (looksLikeName(host)) {
            if (auto why = nameProblem(host)) return problem(std::move(*why));
            parsed.kind = AddressKind::Name;
            // Lower case makes names that differ only in case count as the same terminal in
            // repeatedTerminals.
            parsed.host = LCase(host);
        } else {
            // The dotted flag holds only when there is no port. "127.0.50" therefore reads as an
            // invalid IPv4 address, but "127.0.50:4371" reads as an invalid address.
            if (auto why = ipv4Problem(host)) return problem(std::move(*why), !port);
            parsed.kind = AddressKind::IPv4;
            parsed.host = terminalAddress(host);
        }
    }
    // The port is checked after the host, so a line with both a bad host and a bad port reports
    // the host.
    if (port) {
        auto value = portOf(*port);
        if (value.index() == 1) return problem(std::get<1>(std::move(value)));
        parsed.port = std::get<0>(value);
    }
    return parsed;
}

// How the run names the terminal of a parsed line.
std::string terminalName(const ParsedAddress& parsed) {
    std::string name = parsed.kind == AddressKind::IPv6 ? "[" + parsed.host + "]" : parsed.host;
    if (parsed.port && *parsed.port != kTerminalPort) name += ":" + std::to_string(*parsed.port);
    return name;
}

}  // namespace

std::optional<std::string> addressProblem(std::string_view line) {
    auto parsed = parseAddress(line);
    if (parsed.index() == 0) return std::nullopt;
    return std::get<1>(std::move(parsed)).why;
}

std::string lineName(std::string_view line) {
    // Only spaces are passed over, not tabs, and the word runs up to the next space.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return "(línea vacía)";
    const std::size_t end = line.find(' ', start);
    return std::string(line.substr(start, end == line.npos ? end : end - start));
}

std::string lineDescription(std::string_view line) {
    constexpr std::string_view kBlanks = " \t";
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    const std::size_t wordEnd = line.find(' ', start);
    if (wordEnd == std::string_view::npos) return {};
    // Blanks and tabs after the first word are skipped and trailing ones are trimmed: "a  b c  "
    // gives "b c".
    const std::size_t from = line.find_first_not_of(kBlanks, wordEnd);
    if (from == std::string_view::npos) return {};
    const std::size_t to = line.find_last_not_of(kBlanks);
    return std::string(line.substr(from, to + 1 - from));
}

std::string terminalAddress(std::string_view line) {
    const std::string token = addressToken(line);

    std::string result;
    std::string part;
    int dots = 0;
    // characters yields the token one character at a time as strings. Each of the first three dots
    // closes a part, dot included, which numberValue reads as the number it begins with;
    // everything after the third dot, further dots included, forms the last part.
    for (const std::string& c : characters(token)) {
        part += c;
        if (dots < 3 && c == ".") {
            result += numberValue(part) + ".";
            part.clear();
            ++dots;
        }
    }
    return result + numberValue(part);
}

std::vector<TerminalEntry> terminalEntries(const std::vector<std::string>& lines) {
    std::vector<TerminalEntry> entries;
    entries.reserve(lines.size());
    for (const std::string& line : lines) {
        TerminalEntry entry;
        // The 1-based place of the line in lines, in order.
        entry.position = static_cast<int>(entries.size()) + 1;
        entry.line = line;
        std::variant<ParsedAddress, AddressProblem> parsed;
        // A failure raised while parsing is kept in unreadable instead of escaping, so one bad
        // line does not stop the others from being read.
        entry.unreadable = failureIn([&] { parsed = parseAddress(line); });
        if (entry.unreadable) {
            // A part of the address could not be read (its number overflows).
        } else if (parsed.index() == 1) {
            AddressProblem& problem = std::get<1>(parsed);
            entry.problem = std::move(problem.why);
            entry.dottedProblem = problem.dotted;
        } else {
            ParsedAddress& address = std::get<0>(parsed);
            entry.address = terminalName(address);
            entry.kind = address.kind;
            entry.host = std::move(address.host);
            entry.port = address.port;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string invalidAddressText(const TerminalEntry& entry) {
    return "Reloj " + std::to_string(entry.position) + ": la línea «" + quotedText(entry.line) +
           (entry.dottedProblem ? "» no tiene una dirección IPv4 válida ("
                                : "» no tiene una dirección válida (") +
           entry.problem.value_or("") + "); no se conecta ...";
}

std::vector<RepeatedTerminal> repeatedTerminals(const std::vector<TerminalEntry>& entries) {
    std::vector<RepeatedTerminal> repeated;
    std::map<std::string, std::size_t> firstLine;
    for (const TerminalEntry& entry : entries) {
        // A line whose address cannot be read is connected to by no one.
        if (entry.address.empty()) continue;
        const auto line = static_cast<std::size_t>(entry.position);
        const auto [it, fresh] = firstLine.try_emplace(entry.address, line);
        if (!fresh) repeated.push_back({line, it->second, entry.address});
    }
    return repeated;
}

// Parses the list again through terminalEntries, so the positions follow the list's order.
std::vector<RepeatedTerminal> repeatedTerminals(const std::vector<std::string>& list) {
    return repeatedTerminals(terminalEntries(list));
}

std::string repeatedTerminalText(const RepeatedTerminal& repeated,
                                 const std::vector<std::string>& list) {
    // Needs the same list the entries came from, since repeated.line − 1 indexes it; list.at
    // throws std::out_of_range for a line past its end.
    return "Reloj " + std::to_string(repeated.line) + ": la línea «" +
           quotedText(list.at(repeated.line - 1)) + "» es el mismo reloj (" + repeated.address +
           ") que la línea " + std::to_string(repeated.first) +
           "; se visita después de ella y lee lo que quede en el reloj ...";
}

}  // namespace corwin::exporter
