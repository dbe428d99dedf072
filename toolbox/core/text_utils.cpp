#include "toolbox/core/text_utils.h"

#include <cmath>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::toolbox {

namespace {

// Reads one character as a number; anything that is not a number is a type mismatch.
int digitValue(std::string_view ch) {
    double value = 0;
    if (!parseNumber(ch, value)) raise(err::TypeMismatch);
    return static_cast<int>(value);
}

// Rounds to a whole number (halves to even) within the signed 32-bit range.
std::uint32_t toWord(double value) {
    return static_cast<std::uint32_t>(roundToLong(value));
}

std::string inBase(std::uint32_t value, unsigned base) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value % base]);
        value /= base;
    } while (value != 0);
    return out;
}

// Fills a binary text on the left to a multiple of `group` characters and
// converts each group with `convert`.
template <typename Convert>
std::string convertGroups(std::string_view binary, long group, Convert convert) {
    const long len = Len(binary);
    const long rest = len % group;
    const std::string filled = StrZero(binary, rest == 0 ? len : len + group - rest);
    std::string out;
    for (long i = 1; i <= Len(filled); i += group) out += convert(Mid(filled, i, group));
    return Trim(out);
}

}  // namespace

std::string StrZero(std::string_view text, long width, const Variant& fill, FillRule rule) {
    std::string fillChar = "0";
    if (!fill.isEmpty()) {
        const std::string f = CStr(fill);
        fillChar = Left(rule == FillRule::Trimmed ? Trim(f) : f, 1);
    }
    std::string s = Trim(text);
    const long len = Len(s);
    if (width <= len) return s;
    if (fillChar.empty()) raise(err::InvalidProcedureCall);
    return String(width - len, fillChar) + s;
}

std::string Centra_Textos(std::string_view text, long width) {
    const std::string t = Trim(text);
    const long diff = width - Len(t);
    const long k = diff >= 0 ? diff / 2 : 0;
    if (k < 1) return t;
    return Space(k) + t + Space(k);
}

std::string DecBin(Currency number) {
    // Whole units are multiples of the scale; the half of a number is whole
    // exactly when the number is an even whole number.
    constexpr std::int64_t kTwo = 2 * Currency::kScale;
    std::int64_t n = number.scaled;
    std::string out;
    while (n > 0) {
        out.insert(out.begin(), n % kTwo == 0 ? '0' : '1');
        n = (n / kTwo) * Currency::kScale;
    }
    return out;
}

std::string DecOct(Currency number) {
    return inBase(toWord(number.toDouble()), 8);
}

std::string DecHex(std::string_view decimalText) {
    return inBase(toWord(CDbl(Variant(std::string(decimalText)))), 16);
}

std::string BinDec(std::string_view binary) {
    const auto digits = characters(binary);
    const auto n = static_cast<long>(digits.size());
    double sum = 0;
    for (long i = 0; i < n; ++i) {
        const std::string& c = digits[static_cast<size_t>(i)];
        const int value = (c.size() == 1 && c[0] >= '0' && c[0] <= '9') ? c[0] - '0' : 0;
        sum += value * std::pow(2.0, static_cast<double>(n - 1 - i));
    }
    return Trim(Str(sum));
}

std::string BinOct(std::string_view binary) {
    return convertGroups(binary, 3, [](std::string_view g) { return BinDec(g); });
}

std::string BinHex(std::string_view binary) {
    return convertGroups(binary, 4, [](std::string_view g) { return DecHex(BinDec(g)); });
}

std::string OctBin(std::string_view octal) {
    std::string joined;
    for (const std::string& c : characters(octal))
        joined += StrZero(DecBin(Currency::fromWhole(digitValue(c))), 3);
    // The digits read back as a number: leading zeros go, and the result keeps
    // the leading blank of a number text. Written digit by digit, so long
    // inputs keep every digit instead of turning to exponent form.
    const size_t first = joined.find_first_not_of('0');
    return " " + (first == std::string::npos ? std::string("0") : joined.substr(first));
}

std::string HexDec(std::string_view hex) {
    return BinDec(HexBin(hex));
}

std::string HexBin(std::string_view hex) {
    std::string out;
    for (const std::string& c : characters(UCase(hex))) {
        const int value =
            (c.size() == 1 && c[0] >= 'A' && c[0] <= 'F') ? c[0] - 'A' + 10 : digitValue(c);
        out += StrZero(DecBin(Currency::fromWhole(value)), 4);
    }
    return out;
}

bool EsNumeroPar(std::int16_t number) {
    return number % 2 == 0;
}

}  // namespace corwin::toolbox
