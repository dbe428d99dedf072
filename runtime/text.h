#pragma once
// Character-aware text helpers. Every text in memory is UTF-8; positions and
// lengths count characters (code points), never bytes. Positions are 1-based.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corwin {

// Decodes UTF-8 into code points; an invalid byte stands for itself (U+0080..U+00FF
// would be wrong), so it is decoded as U+FFFD.
std::u32string toU32(std::string_view s);
// The character at byte `i` of `s`, moving `i` past it; U+FFFD for a broken
// sequence, as toU32 reads it.
char32_t readChar(std::string_view s, std::size_t& i);
std::string toUtf8(std::u32string_view s);
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view s);
bool isAscii(std::string_view s);

long Len(std::string_view s);
std::string Left(std::string_view s, long n);
std::string Right(std::string_view s, long n);
// Mid(s, start) or Mid(s, start, length); start below 1 is an invalid argument.
std::string Mid(std::string_view s, long start, long length = -1);
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
// Trim, LTrim and RTrim remove blanks (U+0020) only.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Space(long n);
// n copies of the first character of c (invalid argument when c is empty).
std::string String(long n, std::string_view c);
// 1-based character position of what in s from start, 0 when absent.
long InStr(std::string_view s, std::string_view what, long start = 1);
// Case-insensitive equality (the way the platform compares names).
bool equalsNoCase(std::string_view a, std::string_view b);
std::string StrReverse(std::string_view s);
std::string Replace(std::string_view s, std::string_view what, std::string_view with);
// The character of a Windows-1252 code, and the code of a text's first character.
std::string Chr(int code);
int Asc(std::string_view s);
// Splits into single-character texts.
std::vector<std::string> characters(std::string_view s);
char32_t upperChar(char32_t c);
char32_t lowerChar(char32_t c);

// Windows-1252. The five codes that have no character (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to U+0081 ... and back, so every byte round-trips.
char32_t cp1252ToChar(std::uint8_t code);
// The code of a character, or -1 when Windows-1252 has none.
int charToCp1252(char32_t c);
std::string cp1252ToUtf8(std::string_view bytes);
// A character with no Windows-1252 code becomes '?'.
std::string utf8ToCp1252(std::string_view text);
// The same, added to the end of `out`.
void appendCp1252(std::string& out, std::string_view text);

// Bytes of machine-read text (format patterns, configuration names, file
// headers, settings files): only A-Z change case and only ASCII white space
// counts, whatever the bytes around them are.
char lowerAscii(char c);
// Equal apart from the case of A-Z.
bool equalsNoCaseAscii(std::string_view a, std::string_view b);
// Blank, tab, CR, LF, vertical tab, form feed.
inline constexpr std::string_view kAsciiSpace = " \t\r\n\v\f";
bool isAsciiSpace(char c);
// `s` without its leading and trailing characters that are in `set`.
std::string_view trimAny(std::string_view s, std::string_view set);

// n in decimal, zero-filled to two digits at least ("07", "12", "123", "-5").
std::string twoDigits(std::int64_t n);
// "dd/mm/yyyy hh:mm:ss", the way record times are written: each part but the
// year with twoDigits, the year in plain decimal.
std::string dayMonthYearTime(int day, int month, int year, int hour, int minute, int second);

}  // namespace corwin
