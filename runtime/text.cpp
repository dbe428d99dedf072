/*
 * Converts between UTF-8, code points and Windows-1252, and supplies the string functions built on
 * character positions (Len, Left, Mid, InStr and the rest). decodeAt is the shared step: nearly
 * every function walks its text with it, one character at a time. An invalid byte is read as
 * U+FFFD and counted as one character of its own. The position functions take 1-based character
 * positions, or 0-based counts, and turn them into byte offsets with byteOffset, raising
 * InvalidProcedureCall when given negative arguments. Windows-1252 conversion uses the
 * kHighControls table for 0x80..0x9F only, since the other codes equal their code points.
 */
#include "runtime/text.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "runtime/vb_error.h"

namespace corwin {

namespace {

// Decodes one code point at s[i], advancing i; invalid sequences give U+FFFD.
char32_t decodeAt(std::string_view s, size_t& i) {
    // A byte below 0x80 is a whole character. Any other byte must be the lead of a 2, 3 or 4 byte
    // sequence.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The sequence needs bytes up to s[i + extra]; when that index is past the end, only the lead
    // byte is consumed.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Each continuation byte adds its low 6 bits. On the first byte that is not a continuation,
    // only the lead is skipped, so the next call starts at that byte.
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (below `min`), values beyond U+10FFFF and surrogates, each consuming
    // one byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

// Byte offset of the character at 0-based character index n (or s.size()).
size_t byteOffset(std::string_view s, long n) {
    // Decodes n characters. When s runs out first, the result is s.size(), so a count past the end
    // is clamped.
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        decodeAt(s, i);
        --n;
    }
    return i;
}

// Only the space counts as blank here: tabs and line ends are kept by the Trim functions.
bool isBlank(char c) {
    return c == ' ';
}

// Windows-1252 0x80..0x9F; 0 marks the five codes without a character.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::u32string toU32(std::string_view s) {
    std::u32string out;
    // The byte count is an upper bound on the code-point count.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) out.push_back(decodeAt(s, i));
    return out;
}

char32_t readChar(std::string_view s, std::size_t& i) {
    return decodeAt(s, i);
}

void appendUtf8(std::string& out, char32_t c) {
    // Encodes in 1 to 4 bytes by size. No check is made here for surrogates or values above
    // U+10FFFF.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    // Reserves one byte per code point, the least the result can need.
    out.reserve(s.size());
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

bool isValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        const char32_t c = decodeAt(s, i);
        // decodeAt gives U+FFFD for bad input, so a U+FFFD is only accepted when it came from its
        // own three-byte encoding.
        if (c == 0xFFFD && !(i - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

long Len(std::string_view s) {
    long n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string Left(std::string_view s, long n) {
    if (n < 0) raise(err::InvalidProcedureCall);
    return std::string(s.substr(0, byteOffset(s, n)));
}

std::string Right(std::string_view s, long n) {
    if (n < 0) raise(err::InvalidProcedureCall);
    const long len = Len(s);
    // Asking for at least as many characters as there are returns the whole text. Example:
    // Right("héllo", 2) has len 5, so it skips 3 characters ("hél", 4 bytes) and returns "lo".
    if (n >= len) return std::string(s);
    return std::string(s.substr(byteOffset(s, len - n)));
}

std::string Mid(std::string_view s, long start, long length) {
    if (start < 1) raise(err::InvalidProcedureCall);
    if (length < -1) raise(err::InvalidProcedureCall);
    // start is 1-based and length -1 means to the end. Example: Mid("héllo", 2, 2) has from = 1,
    // and to = 1 + byteOffset("éllo", 2) = 4, giving "é" plus "l".
    const size_t from = byteOffset(s, start - 1);
    if (length == -1) return std::string(s.substr(from));
    const size_t to = from + byteOffset(s.substr(from), length);
    return std::string(s.substr(from, to - from));
}

char32_t upperChar(char32_t c) {
    // Latin-1 lower case letters 0xE0..0xFE, except 0xF7, are 32 above their capitals, and 0xFF
    // maps to 0x178.
    if (c >= 'a' && c <= 'z') return c - 32;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0x161 || c == 0x153 || c == 0x17E) return c - 1;
    // In 0x100..0x17F the odd code is generally the small letter, one above its capital.
    // 0x139..0x148 and 0x179..0x17E pair the other way, with the even code the small letter
    // (handled on the next line), and three codes stay as they are.
    if (c >= 0x100 && c <= 0x17F && (c & 1) && c != 0x131 && c != 0x138 && c != 0x149 &&
        !(c >= 0x139 && c <= 0x148) && !(c >= 0x179 && c <= 0x17E))
        return c - 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) return c - 1;
    return c;
}

char32_t lowerChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    // In Latin Extended-A, c is a capital when upperChar maps c + 1 back to c. Its small letter is
    // then c + 1.
    if (c >= 0x100 && c <= 0x17F && upperChar(c + 1) == c && c + 1 != c) return c + 1;
    return c;
}

namespace {

// Maps every character through `map`; bytes that are not valid UTF-8 stay as they are.
template <typename Map>
std::string mapCharacters(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        const char32_t c = decodeAt(s, i);
        // An invalid byte is copied raw rather than turned into U+FFFD, so UCase and LCase never
        // change bytes they cannot read. A literal U+FFFD is copied unchanged as well.
        if (c == 0xFFFD) {
            out.append(s.substr(before, i - before));
        } else {
            appendUtf8(out, map(c));
        }
    }
    return out;
}

}  // namespace

std::string UCase(std::string_view s) {
    return mapCharacters(s, upperChar);
}

std::string LCase(std::string_view s) {
    return mapCharacters(s, lowerChar);
}

std::string LTrim(std::string_view s) {
    size_t a = 0;
    while (a < s.size() && isBlank(s[a])) ++a;
    return std::string(s.substr(a));
}

std::string RTrim(std::string_view s) {
    size_t b = s.size();
    while (b > 0 && isBlank(s[b - 1])) --b;
    return std::string(s.substr(0, b));
}

std::string Trim(std::string_view s) {
    // Both ends are trimmed of spaces only, and the result is a new string.
    return LTrim(RTrim(s));
}

std::string Space(long n) {
    if (n < 0) raise(err::InvalidProcedureCall);
    return std::string(static_cast<size_t>(n), ' ');
}

std::string String(long n, std::string_view c) {
    // Only the first character of c is repeated: String(3, "ab") gives "aaa".
    if (n < 0 || c.empty()) raise(err::InvalidProcedureCall);
    size_t i = 0;
    decodeAt(c, i);
    const std::string_view one = c.substr(0, i);
    std::string out;
    out.reserve(one.size() * static_cast<size_t>(n));
    for (long k = 0; k < n; ++k) out.append(one);
    return out;
}

long InStr(std::string_view s, std::string_view what, long start) {
    if (start < 1) raise(err::InvalidProcedureCall);
    const size_t from = byteOffset(s, start - 1);
    // From the end of the text, only an empty `what` can match, at start <= Len + 1. InStr("abc",
    // "", 4) gives 4, and start 5 gives 0.
    if (from >= s.size() && !(what.empty() && start <= Len(s) + 1)) return 0;
    const size_t at = s.find(what, from);
    if (at == std::string_view::npos) return 0;
    // Turns the byte position of the match back into a 1-based character position.
    return Len(s.substr(0, at)) + 1;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // An all-ASCII pair is compared in place. Anything else is compared by the uppercase of both,
    // so the lengths may differ in bytes and still match.
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
            if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
            if (x != y) return false;
        }
        return true;
    }
    return UCase(a) == UCase(b);
}

std::string StrReverse(std::string_view s) {
    // Reverses by code point, so multibyte characters stay whole. Invalid bytes come out as
    // U+FFFD.
    std::u32string u = toU32(s);
    return toUtf8(std::u32string(u.rbegin(), u.rend()));
}

std::string Replace(std::string_view s, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(s);
    std::string out;
    size_t pos = 0;
    // Matches do not overlap, and the search resumes after each replaced match: Replace("aaa",
    // "aa", "b") gives "ba". An empty `what` returns s unchanged.
    for (size_t at; (at = s.find(what, pos)) != std::string_view::npos; pos = at + what.size()) {
        out.append(s.substr(pos, at - pos));
        out.append(with);
    }
    out.append(s.substr(pos));
    return out;
}

std::string Chr(int code) {
    if (code < 0 || code > 255) raise(err::InvalidProcedureCall);
    std::string out;
    // A code from 0x80 to 0x9F goes through the Windows-1252 table. A code whose table entry is
    // empty comes out as that C1 control, so Chr always yields one character.
    appendUtf8(out, cp1252ToChar(static_cast<std::uint8_t>(code)));
    return out;
}

int Asc(std::string_view s) {
    if (s.empty()) raise(err::InvalidProcedureCall);
    size_t i = 0;
    const int code = charToCp1252(decodeAt(s, i));
    // A character Windows-1252 cannot hold gives '?' (63), the same byte appendCp1252 writes for
    // it.
    return code < 0 ? '?' : code;
}

std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        decodeAt(s, i);
        out.emplace_back(s.substr(before, i - before));
    }
    return out;
}

char32_t cp1252ToChar(std::uint8_t code) {
    if (code >= 0x80 && code <= 0x9F) {
        const char16_t c = kHighControls[code - 0x80];
        return c ? c : code;
    }
    return code;
}

int charToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    // The five codes with no Windows-1252 character map to themselves, matching cp1252ToChar, so
    // Chr followed by Asc gives back every code from 0 to 255.
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<int>(c);
    // A linear search over the 32 table entries. Empty entries are skipped so that U+0000 never
    // matches them.
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] != 0 && kHighControls[k] == c) return 0x80 + k;
    return -1;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Extra room is reserved for bytes at or above 0x80, which take two or three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char b : bytes) appendUtf8(out, cp1252ToChar(static_cast<std::uint8_t>(b)));
    return out;
}

std::string utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendCp1252(out, text);
    return out;
}

void appendCp1252(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // ASCII is the same in both: runs of it are copied whole.
        size_t plain = i;
        // Eight bytes at a time while none has its high bit.
        while (plain + 8 <= text.size()) {
            std::uint64_t word;
            // memcpy reads the word without any alignment requirement, and the mask tests the high
            // bit of all eight bytes in either byte order.
            std::memcpy(&word, text.data() + plain, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            plain += 8;
        }
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
        if (plain > i) {
            out.append(text.data() + i, plain - i);
            i = plain;
            continue;
        }
        // Here text[i] is at or above 0x80, so one whole UTF-8 character is decoded, and an
        // invalid byte becomes U+FFFD and then '?'.
        const int code = charToCp1252(decodeAt(text, i));
        out.push_back(static_cast<char>(code < 0 ? '?' : code));
    }
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isAsciiSpace(char c) {
    return kAsciiSpace.find(c) != std::string_view::npos;
}

std::string_view trimAny(std::string_view s, std::string_view set) {
    const size_t first = s.find_first_not_of(set);
    // When s holds nothing outside `set`, the result is empty. Otherwise the result is a view into
    // s, valid only as long as s is.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(set) - first + 1);
}

std::string twoDigits(std::int64_t n) {
    // The common 0..99 case skips snprintf. Other values print at least two digits, so 123 gives
    // "123" and -5 gives "-5".
    if (n >= 0 && n <= 99) {
        const char text[2] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
        return std::string(text, 2);
    }
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}

std::string dayMonthYearTime(int day, int month, int year, int hour, int minute, int second) {
    // Every record of a terminal goes through here: one string, no pieces.
    std::string text;
    // The 24 bytes cover the usual 19 characters, with two-digit fields and a four-digit year.
    text.reserve(24);
    text += twoDigits(day);
    text += '/';
    text += twoDigits(month);
    text += '/';
    // The year is not padded: year 7 is written "7".
    text += std::to_string(year);
    text += ' ';
    text += twoDigits(hour);
    text += ':';
    text += twoDigits(minute);
    text += ':';
    text += twoDigits(second);
    return text;
}

}  // namespace corwin
