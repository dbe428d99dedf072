// Reading numbers from text: CDbl's strict reading and Val's lenient one.
#include <charconv>
#include <cstdint>
#include <string>

#include "runtime/convert.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isExponentMark(char c) {
    return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The radix of an "&H" / "&O" prefix at the start of s, or 0.
int radixPrefix(std::string_view s) {
    if (s.size() < 2 || s[0] != '&') return 0;
    if (s[1] == 'h' || s[1] == 'H') return 16;
    if (s[1] == 'o' || s[1] == 'O') return 8;
    return 0;
}

struct RadixDigits {
    std::uint64_t value = 0;
    size_t count = 0;       // digits read
    bool tooLarge = false;  // beyond 32 bits
};

// Reads the digits of the given radix from the start of s, stopping at the first other character.
RadixDigits readRadixDigits(std::string_view s, int radix) {
    RadixDigits r;
    for (char c : s) {
        const int d = digitValue(c);
        if (d >= radix) break;
        r.value = r.value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        if (r.value > 0xFFFFFFFFu) r.tooLarge = true, r.value &= 0xFFFFFFFFu;
        ++r.count;
    }
    return r;
}

// Hexadecimal and octal numbers are 16-bit while they fit, then 32-bit, and
// the top bit is the sign: &HFFFF is -1, &H10000 is 65536, &HFFFFFFFF is -1.
double radixNumber(std::uint64_t value) {
    if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Decimal exponent of the first significant digit of a mantissa ("0012.5",
// ".003") scaled by 10^exponent; used to tell overflow from underflow.
long leadingMagnitude(std::string_view mantissa, long exponent) {
    if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
    long position = 0;  // digits before the decimal point seen so far
    const size_t point = mantissa.find('.');
    const long integerDigits =
        static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0' && isDigit(c)) return integerDigits - 1 - position + exponent;
        ++position;
    }
    return 0;
}

// Converts "[-]digits[.digits][e[-]digits]" (no locale involved).
NumberReading canonicalToDouble(const std::string& mantissa, long exponent, double& out) {
    const std::string text = mantissa + "e" + std::to_string(exponent);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (leadingMagnitude(mantissa, exponent) > 0) return NumberReading::Overflow;
        value = 0;  // too small: it is zero
    } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return NumberReading::NotANumber;
    }
    out = value;
    return NumberReading::Number;
}

// Reads an exponent's digits (with an optional sign) at s[i]; clamps huge
// exponents, which over- or underflow anyway. False when no digit follows.
bool readExponent(std::string_view s, size_t& i, long& exponent) {
    size_t j = i;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
    if (j >= s.size() || !isDigit(s[j])) return false;
    long value = 0;
    for (; j < s.size() && isDigit(s[j]); ++j)
        value = value < 100000 ? value * 10 + (s[j] - '0') : value;
    exponent = negative ? -value : value;
    i = j;
    return true;
}

bool startsWithAt(std::string_view s, size_t i, std::string_view what) {
    return !what.empty() && s.substr(i).starts_with(what);
}

// The integer digits of a strict number; a thousands separator is skipped
// when digits stand on both of its sides.
void readGroupedDigits(std::string_view s, size_t& i, std::string& mantissa) {
    const std::string& thousands = regional().thousandsSeparator;
    while (i < s.size()) {
        if (isDigit(s[i])) {
            mantissa += s[i++];
        } else if (!mantissa.empty() && isDigit(mantissa.back()) && startsWithAt(s, i, thousands) &&
                   i + thousands.size() < s.size() && isDigit(s[i + thousands.size()])) {
            i += thousands.size();
        } else {
            break;
        }
    }
}

NumberReading readRadixText(std::string_view s, int radix, double& out) {
    const RadixDigits r = readRadixDigits(s.substr(2), radix);
    if (r.count == 0 || r.count != s.size() - 2) return NumberReading::NotANumber;
    if (r.tooLarge) return NumberReading::Overflow;
    out = radixNumber(r.value);
    return NumberReading::Number;
}

}  // namespace

NumberReading readNumber(std::string_view text, double& out) {
    const std::string_view s = trimAny(text, kAsciiSpace);
    if (const int radix = radixPrefix(s)) return readRadixText(s, radix, out);
    size_t i = 0;
    std::string sign;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? "-" : "";
    std::string mantissa;
    readGroupedDigits(s, i, mantissa);
    bool anyDigit = !mantissa.empty();
    const std::string& decimal = regional().decimalSeparator;
    if (startsWithAt(s, i, decimal)) {
        i += decimal.size();
        mantissa += '.';
        for (; i < s.size() && isDigit(s[i]); ++i) mantissa += s[i], anyDigit = true;
    }
    if (!anyDigit) return NumberReading::NotANumber;
    long exponent = 0;
    if (i < s.size() && isExponentMark(s[i])) {
        ++i;
        if (!readExponent(s, i, exponent)) return NumberReading::NotANumber;
    }
    if (i != s.size()) return NumberReading::NotANumber;
    return canonicalToDouble(sign + mantissa, exponent, out);
}

bool parseNumber(std::string_view text, double& out) {
    return readNumber(text, out) == NumberReading::Number;
}

namespace {

// Val drops blanks, tabs and line feeds wherever they are.
std::string withoutBlanks(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') s += c;
    return s;
}

double valRadix(std::string_view s, int radix) {
    const RadixDigits r = readRadixDigits(s.substr(2), radix);
    if (r.tooLarge) raise(err::Overflow);
    return radixNumber(r.value);
}

}  // namespace

double Val(std::string_view text) {
    const std::string s = withoutBlanks(text);
    if (const int radix = radixPrefix(s)) return valRadix(s, radix);
    size_t i = 0;
    std::string mantissa;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) mantissa = s[i++] == '-' ? "-" : "";
    bool anyDigit = false;
    for (; i < s.size() && isDigit(s[i]); ++i) mantissa += s[i], anyDigit = true;
    if (i < s.size() && s[i] == '.') {
        mantissa += s[i++];
        for (; i < s.size() && isDigit(s[i]); ++i) mantissa += s[i], anyDigit = true;
    }
    if (!anyDigit) return 0;
    long exponent = 0;
    if (i < s.size() && isExponentMark(s[i])) {
        ++i;
        readExponent(s, i, exponent);  // "12e" keeps 12
    }
    double value = 0;
    if (canonicalToDouble(mantissa, exponent, value) == NumberReading::Overflow)
        raise(err::Overflow);
    return value;
}

}  // namespace corwin
