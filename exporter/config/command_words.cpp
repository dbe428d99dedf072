/*
 * Splits one configuration line into words in a single left-to-right pass: splitCommandWords
 * builds the current word in place and keeps a flag that a word has started, so a quoted empty
 * pair still counts as a word. Quotes and backslashes are resolved as they are met. The first
 * unclosed quote, trailing backslash or shell-only character ends the pass, returning no words and
 * a message that locates the spot through at(). Refusals for operators and expansions pass through
 * refused, which adds the advice to use sh -c.
 */
#include "exporter/config/command_words.h"

#include <optional>

namespace corwin::exporter {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a shell would do with `c` outside quotes that a plain word cannot.
std::optional<std::string> shellOnly(char c) {
    switch (c) {
        case '$':
        case '`':
            return std::string("usa ") + c +
                   " fuera de comillas simples, y aquí no se expande nada";
        case '|':
        case '&':
        case ';':
        case '<':
        case '>':
        case '(':
        case ')':
            return std::string("usa ") + c + " fuera de comillas, que aquí no es un operador";
        default:
            return std::nullopt;
    }
}

// "en el carácter 9", counting characters (not bytes) from 1.
std::string at(std::string_view line, std::size_t byte) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i <= byte && i < line.size(); ++i) {
        // Bytes of the form 10xxxxxx are UTF-8 continuation bytes and are skipped, so each
        // character counts once at its lead byte. Because `byte` itself is included, the count is
        // the 1-based position of the character there: for "é'" the quote at byte 2 gives
        // "carácter 2".
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++chars;
    }
    return "en el carácter " + std::to_string(chars);
}

CommandWords refused(std::string text) {
    return CommandWords{{},
                        std::move(text) + "; póngala dentro de sh -c '...' si necesita un shell"};
}

}  // namespace

CommandWords splitCommandWords(std::string_view line) {
    CommandWords result;
    std::string word;
    bool inWord = false;  // a quoted empty word ('') is a word too
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A blank ends a word only if one has started, so a run of blanks yields nothing between
        // words.
        if (isBlank(c)) {
            if (inWord) result.words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (i + 1 == line.size()) {
                return CommandWords{{}, "termina en una barra invertida \\ sin nada que proteger"};
            }
            // A backslash before a line end is a continuation, and both are dropped, so
            // "a\<newline>b" gives the one word "ab".
            if (line[i + 1] != '\n') word += line[i + 1];
            i += 2;
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) {
                return CommandWords{{}, "falta cerrar la comilla ' abierta " + at(line, i)};
            }
            // Inside single quotes everything is kept literally, including $, ` and backslashes.
            word.append(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            const std::size_t open = i++;
            for (;;) {
                if (i == line.size()) {
                    return CommandWords{{}, "falta cerrar la comilla \" abierta " + at(line, open)};
                }
                const char q = line[i];
                if (q == '"') {
                    ++i;
                    break;
                }
                // A shell still expands $ and ` inside double quotes, so they are refused here as
                // well.
                if (q == '$' || q == '`') {
                    return refused(std::string("usa ") + q + " " + at(line, i) +
                                   " fuera de comillas simples, y aquí no se expande nada");
                }
                // A backslash escapes only these five characters; before any other it is kept as
                // written, so "a\b" inside double quotes gives a\b.
                if (q == '\\' && i + 1 < line.size() &&
                    std::string_view("$`\"\\\n").find(line[i + 1]) != std::string_view::npos) {
                    if (line[i + 1] != '\n') word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += q;
                ++i;
            }
        } else if (const auto problem = shellOnly(c)) {
            return refused(*problem + " (" + at(line, i) + ")");
        } else {
            word += c;
            ++i;
        }
    }
    // The last word has no blank after it to push it.
    if (inWord) result.words.push_back(std::move(word));
    return result;
}

}  // namespace corwin::exporter
