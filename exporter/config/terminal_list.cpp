#include "exporter/config/terminal_list.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>

#include "exporter/base/input_file.h"
#include "exporter/base/paths.h"
#include "runtime/convert.h"
#include "runtime/quoted_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

std::vector<std::string> readTerminalList() {
    std::string problem;
    return readTerminalList(problem);
}

std::vector<std::string> readTerminalList(std::string& problem) {
    std::vector<std::string> lines = readTerminalListFile(problem);
    std::vector<std::string> terminals;
    for (std::string& line : lines) {
        if (!line.empty() && line[0] == '#') continue;  // a comment
        terminals.push_back(std::move(line));
    }
    return terminals;
}

std::vector<std::string> readTerminalListFile(std::string& problem) {
    problem.clear();
    const std::filesystem::path file = terminalListPath();
    const InputFileRead read = readInputFile(file);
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
    if (parts < std::size(kWords)) return kWords[parts];
    return std::to_string(parts) + " partes";
}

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

std::optional<std::string> addressProblem(std::string_view line) {
    if (line.find_first_not_of(' ') == std::string_view::npos) return "línea vacía";
    if (line.front() == ' ') return "empieza con un espacio: no hay dirección antes de él";
    const std::string token = addressToken(line);
    const std::string_view t = token;

    const std::size_t colon = t.find(':');
    if (t.front() == '[' || (colon != std::string_view::npos && t.find(':', colon + 1) != t.npos)) {
        return "es una dirección IPv6; el reloj se conecta por IPv4";
    }
    if (colon != std::string_view::npos) {
        return "lleva un puerto (" + quotedText(t.substr(colon)) +
               "); el reloj se conecta siempre al puerto 4370";
    }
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
    if (std::find_if(t.begin(), t.end(), isLetter) != t.end()) {
        return "es un nombre; se esperan cuatro números separados por puntos";
    }
    for (const char c : t) {
        if (isDigit(c) || c == '.') continue;
        if (c == ',') return "lleva comas; las partes se separan con puntos";
        return "lleva el carácter «" + std::string(1, c) + "»";
    }
    if (parts.size() != 4) return partsText(parts.size()) + "; se esperan cuatro";
    int values[4] = {};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string_view part = parts[k];
        if (part.empty()) return "una parte vacía";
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
    if (values[0] >= 224 && values[0] <= 239) return "es una dirección de multidifusión";
    return std::nullopt;
}

std::string lineName(std::string_view line) {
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
        entry.position = static_cast<int>(entries.size()) + 1;
        entry.line = line;
        entry.problem = addressProblem(line);
        if (!entry.problem) {
            entry.unreadable = failureIn([&] { entry.address = terminalAddress(line); });
            if (entry.unreadable) entry.address.clear();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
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

std::vector<RepeatedTerminal> repeatedTerminals(const std::vector<std::string>& list) {
    return repeatedTerminals(terminalEntries(list));
}

std::string repeatedTerminalText(const RepeatedTerminal& repeated,
                                 const std::vector<std::string>& list) {
    return "Reloj " + std::to_string(repeated.line) + ": la línea «" +
           quotedText(list.at(repeated.line - 1)) + "» es el mismo reloj (" + repeated.address +
           ") que la línea " + std::to_string(repeated.first) +
           "; se visita después de ella y lee lo que quede en el reloj ...";
}

}  // namespace corwin::exporter
