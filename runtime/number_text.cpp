// Number text: what CStr and Str write for a Double.
#include <array>
#include <charconv>
#include <cmath>

#include "runtime/convert.h"

namespace corwin {

namespace {

// Upper-case 'E' as the classic runtime writes it; the exponent keeps the at
// least two digits and the sign that the general form gives ("1E-05", "1E+15").
void upperCaseExponent(std::string& text) {
    for (char& c : text)
        if (c == 'e') c = 'E';
}

}  // namespace

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero is written as zero.
    if (value == 0) return "0";
    // The general form with 15 significant digits: plain decimal while the
    // exponent is -5 < e < 15, exponent form beyond, trailing zeros dropped.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    std::string text(buffer.data(), result.ptr);
    upperCaseExponent(text);
    return text;
}

std::string Str(double value) {
    std::string text = numberText(value);
    if (text[0] != '-') text.insert(text.begin(), ' ');
    return text;
}

}  // namespace corwin
