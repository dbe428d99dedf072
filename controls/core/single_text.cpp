/*
 * Formats singles the way %g does with 7 significant digits, using the locale-independent
 * std::to_chars, and reads that text back for singleValue.
 */
#include "controls/core/single_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace corwin::controls {
namespace {

std::string general7(float value) {
    std::array<char, 48> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 7);
    // to_chars writes no terminator, so result.ptr marks the end; 12345678.f gives 1.234568e+07,
    // which the loop below turns into 1.234568E+07.
    std::string text(buffer.data(), result.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

}  // namespace

double singleValue(float value) {
    if (!std::isfinite(value)) return value;
    // from_chars, unlike strtod, ignores the process locale a toolkit may have set.
    const std::string text = general7(value);
    double read = value;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

std::string singleText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero is written as zero.
    if (value == 0) return "0";
    return general7(value);
}

std::string singleStr(float value) {
    std::string text = singleText(value);
    // singleText never returns empty text, so text[0] exists; "NaN" and "Infinity" also get the
    // leading blank.
    if (text[0] != '-') text.insert(text.begin(), ' ');
    return text;
}

}  // namespace corwin::controls
