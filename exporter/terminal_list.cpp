/*
 * Reads the terminal list file into lines, dropping those that start with '#', and turns a line's
 * first blank-separated token into an address whose dotted parts are rewritten as plain decimal
 * numbers. A list file that is missing or cannot be read yields no terminals and a problem message
 * in Spanish for the log; any other read error is rethrown.
 */
#include "exporter/terminal_list.h"

#include "exporter/paths.h"
#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

// The failures of a list file that is missing or cannot be read; they mean
// "no terminal". Anything else (no memory left ...) is a failure of the run.
bool listUnavailable(const VbError& failure) {
    switch (failure.number()) {
        case err::FileNotFound:
        case err::PathNotFound:
        case err::PathFileAccessError:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string> readTerminalList() {
    std::string problem;
    return readTerminalList(problem);
}

std::vector<std::string> readTerminalList(std::string& problem) {
    problem.clear();
    const std::filesystem::path file = terminalListPath();
    std::vector<std::string> lines;
    try {
        lines = readTextLines(file);
    } catch (const VbError& failure) {
        if (!listUnavailable(failure)) throw;
        // An unreadable file gets the runtime's error number and text; a missing file or path gets
        // advice on creating the list.
        problem = failure.number() == err::PathFileAccessError
                      ? "El archivo de la lista de relojes " + file.string() +
                            " no se puede leer; ERROR: " + std::to_string(failure.number()) +
                            " - " + failure.description()
                      : "El archivo de la lista de relojes " + file.string() +
                            " no existe: créelo con la dirección de cada reloj, una por línea "
                            "...";
        return {};
    }
    std::vector<std::string> terminals;
    for (std::string& line : lines) {
        // Only a '#' in the first column marks a comment; blank lines are kept and reach callers
        // as empty entries.
        if (!line.empty() && line[0] == '#') continue;  // a comment
        terminals.push_back(std::move(line));
    }
    return terminals;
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

}  // namespace corwin::exporter
