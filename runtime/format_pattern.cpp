/*
 * Helpers for walking a pattern byte by byte without breaking quoted text or multi-byte
 * characters. readLiteral skips quoted or escaped text, and copyCharacter copies one whole UTF-8
 * character. sections, startsWithNoCase and isNumberPattern build on them for the number and date
 * readers.
 */
#include "runtime/format_pattern.h"

#include "runtime/text.h"

namespace corwin::format_pattern {

namespace {

// The lead byte's high bits give the UTF-8 length; a continuation byte on its own counts as one.
size_t characterLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

void copyCharacter(std::string_view pattern, size_t& i, std::string& out) {
    const size_t n = characterLength(static_cast<unsigned char>(pattern[i]));
    out += pattern.substr(i, n);
    i += n;
}

bool readLiteral(std::string_view pattern, size_t& i, std::string& out) {
    if (pattern[i] == '\\') {
        // A trailing backslash is consumed and adds nothing to out.
        if (++i < pattern.size()) copyCharacter(pattern, i, out);
        return true;
    }
    if (pattern[i] != '"') return false;
    const size_t close = pattern.find('"', i + 1);
    // An unclosed quote takes the rest of the pattern as literal text.
    const size_t end = close == std::string_view::npos ? pattern.size() : close;
    out += pattern.substr(i + 1, end - i - 1);
    i = close == std::string_view::npos ? end : end + 1;
    return true;
}

std::vector<std::string_view> sections(std::string_view pattern) {
    std::vector<std::string_view> result;
    size_t start = 0;
    std::string ignored;
    for (size_t i = 0; i < pattern.size();) {
        if (readLiteral(pattern, i, ignored)) continue;
        // Only a ';' outside literals splits, so "0;;0" gives three sections with an empty middle
        // one, and "0\;0" gives one.
        if (pattern[i] == ';') {
            result.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    result.push_back(pattern.substr(start));
    return result;
}

bool startsWithNoCase(std::string_view pattern, size_t i, std::string_view word) {
    if (pattern.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (lowerAscii(pattern[i + k]) != lowerAscii(word[k])) return false;
    return true;
}

bool isNumberPattern(std::string_view pattern) {
    std::string ignored;
    for (size_t i = 0; i < pattern.size();) {
        if (readLiteral(pattern, i, ignored)) continue;
        if (pattern[i] == '0' || pattern[i] == '#') return true;
        ++i;
    }
    return false;
}

}  // namespace corwin::format_pattern
