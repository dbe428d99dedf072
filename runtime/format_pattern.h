#pragma once
// Pieces of Format's pattern language shared by the number and date forms.

#include <string>
#include <string_view>
#include <vector>

namespace corwin::format_pattern {

// Reads a quoted ("...") or escaped (\x) literal at pattern[i] into out and
// moves i past it; false (i unchanged) when pattern[i] starts neither.
bool readLiteral(std::string_view pattern, size_t& i, std::string& out);
// Appends the whole UTF-8 character at pattern[i] and moves i past it.
void copyCharacter(std::string_view pattern, size_t& i, std::string& out);
// The sections of a pattern, split at ';' outside literals.
std::vector<std::string_view> sections(std::string_view pattern);
// Case-insensitive test for an ASCII word at pattern[i].
bool startsWithNoCase(std::string_view pattern, size_t i, std::string_view word);

// Whether a pattern has '0' or '#' placeholders outside literals.
bool isNumberPattern(std::string_view pattern);
// Whether a pattern has date or time fields outside literals (it lives with the
// date form, which knows the fields).
bool isDatePattern(std::string_view pattern);

}  // namespace corwin::format_pattern
