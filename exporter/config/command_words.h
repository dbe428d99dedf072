#pragma once
// A command line of the configuration file split into a program and its
// arguments, as a POSIX shell splits words: blanks between words, single
// quotes keep everything up to the next one, double quotes keep everything
// but a backslash before $ ` " \ or a line end, a backslash outside quotes
// keeps the next character. Nothing is expanded and nothing else of a shell
// is there, so what a shell would expand or treat as an operator ($, `, |,
// &, ;, <, >, parentheses, outside quotes) is refused rather than passed on
// as a plain character: whoever needs a shell writes `sh -c '...'`.

#include <string>
#include <string_view>
#include <vector>

namespace corwin::exporter {

struct CommandWords {
    std::vector<std::string> words;  // the program first; empty on a problem
    // Why the line cannot be split, in the administrator's words ("falta
    // cerrar la comilla ' abierta en el carácter 9"); empty when it can.
    std::string problem;
};

CommandWords splitCommandWords(std::string_view line);

}  // namespace corwin::exporter
