// Format() for numbers: '0' and '#' placeholders, grouping, decimals, literals.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/convert.h"
#include "runtime/format.h"
#include "runtime/format_pattern.h"
#include "runtime/regional.h"

namespace corwin {

namespace {

namespace fp = format_pattern;

// A number as decimal digits: 0.digits x 10^pointAt, so "12345" with pointAt
// 2 is 12.345. Rounding works on these digits, never on the binary value.
struct DecimalDigits {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; empty for zero
    int pointAt = 0;
};

// Strips leading zeros, lowering pointAt by their count, and trailing zeros, which leave the value
// unchanged. All zeros, or no digits, becomes zero, and zero is never negative, so -0 shows no
// minus.
void normalize(DecimalDigits& d) {
    const size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        d.digits.clear();
        d.pointAt = 0;
        d.negative = false;
        return;
    }
    d.digits.erase(0, first);
    d.pointAt -= static_cast<int>(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// The 15 significant digits a Double is written with.
DecimalDigits fromDouble(double value) {
    DecimalDigits d;
    // NaN and the infinities come out as zero.
    if (!std::isfinite(value) || value == 0) return d;
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view text(buffer.data(), result.ptr - buffer.data());  // d.ddde+XX
    const size_t e = text.find('e');
    d.negative = value < 0;
    // Worked: 1.005 prints as "1.00500000000000e+00", giving digits "100500000000000" and pointAt
    // 0 + 1 = 1. normalize cuts that to "1005", and rounding those digits to two decimals gives
    // 1.01 even though the binary value lies just below 1.005.
    d.digits = std::string(text.substr(0, 1)) + std::string(text.substr(2, e - 2));
    d.pointAt = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    normalize(d);
    return d;
}

DecimalDigits fromCurrency(Currency value) {
    DecimalDigits d;
    d.negative = value.scaled < 0;
    // Negating in unsigned arithmetic also handles the most negative scaled value.
    const std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(value.scaled)
                                               : static_cast<std::uint64_t>(value.scaled);
    d.digits = std::to_string(magnitude);
    // scaled carries four decimals: 12345 gives "12345" with pointAt 1, which is 1.2345, and 5
    // gives pointAt -3, which is 0.0005.
    d.pointAt = static_cast<int>(d.digits.size()) - 4;
    normalize(d);
    return d;
}

// Rounds half away from zero to a number of decimals.
void roundTo(DecimalDigits& d, int decimals) {
    // keep counts the digits that stay. Worked: 9.996 to two decimals has "9996", pointAt 1 and
    // keep 3. The dropped '6' rounds up, "999" carries to "000", a '1' is prepended and pointAt
    // becomes 2, which is 10.
    const int keep = d.pointAt + decimals;
    if (keep >= static_cast<int>(d.digits.size())) return;
    // The first digit lies below a tenth of the last kept place, so the value is under half of it
    // and rounds to zero.
    if (keep < 0) {
        d.digits.clear();
        normalize(d);
        return;
    }
    // With keep 0 the first digit alone decides. Worked: 0.006 to two decimals (pointAt -2) rounds
    // up from an empty string to "1" at pointAt -1, which is 0.01.
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i)
            d.digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.pointAt;
        }
    }
    normalize(d);
}

std::string integerDigits(const DecimalDigits& d) {
    if (d.pointAt <= 0) return "";
    std::string text = d.digits.substr(0, static_cast<size_t>(d.pointAt));
    // Fills places past the last digit with zeros: "12" with pointAt 4 gives "1200"; a value below
    // 1 gives "".
    text.resize(static_cast<size_t>(d.pointAt), '0');
    return text;
}

std::string fractionDigits(const DecimalDigits& d, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        const int index = d.pointAt + k;
        // Places before the first digit read '0': 0.0005 (digits "5", pointAt -3) to four places
        // gives "0005".
        const bool inside = index >= 0 && index < static_cast<int>(d.digits.size());
        text += inside ? d.digits[static_cast<size_t>(index)] : '0';
    }
    return text;
}

// One section of a number pattern, read into what rendering needs.
struct NumberPattern {
    enum class Kind { Literal, IntegerDigit, Point, FractionDigit };
    struct Item {
        Kind kind;
        std::string text;  // literal text
    };
    std::vector<Item> items;
    bool grouping = false;
    bool percent = false;
    int integerPlaceholders = 0;
    int minIntegerDigits = 0;  // placeholders from the first '0' on
    int decimals = 0;
    int minDecimals = 0;  // up to the last '0' after the point
};

void addLiteral(NumberPattern& p, std::string text) {
    if (!p.items.empty() && p.items.back().kind == NumberPattern::Kind::Literal)
        p.items.back().text += text;
    else
        p.items.push_back({NumberPattern::Kind::Literal, std::move(text)});
}

void addPlaceholder(NumberPattern& p, char c, bool afterPoint) {
    using Kind = NumberPattern::Kind;
    if (afterPoint) {
        p.items.push_back({Kind::FractionDigit, {}});
        ++p.decimals;
        // minDecimals ends at the last '0', so "0.0#0#" gives decimals 4 and minDecimals 3.
        if (c == '0') p.minDecimals = p.decimals;
    } else {
        p.items.push_back({Kind::IntegerDigit, {}});
        ++p.integerPlaceholders;
        // Once a '0' has been seen, every later placeholder is required too, so "#0#" gives
        // minIntegerDigits 2.
        if (c == '0' || p.minIntegerDigits > 0) ++p.minIntegerDigits;
    }
}

NumberPattern readNumberPattern(std::string_view s) {
    NumberPattern p;
    bool afterPoint = false;
    for (size_t i = 0; i < s.size();) {
        std::string literal;
        if (fp::readLiteral(s, i, literal)) {
            addLiteral(p, literal);
            continue;
        }
        const char c = s[i];
        if (c == '0' || c == '#') {
            addPlaceholder(p, c, afterPoint);
        } else if (c == '.' && !afterPoint) {
            p.items.push_back({NumberPattern::Kind::Point, {}});
            afterPoint = true;
        } else if (c == ',' && !afterPoint && p.integerPlaceholders > 0) {
            p.grouping = true;
        } else {
            // '%' still appears in the output as literal text, besides setting percent.
            if (c == '%') p.percent = true;
            fp::copyCharacter(s, i, literal);
            addLiteral(p, literal);
            continue;
        }
        ++i;
    }
    return p;
}

// Writes the integer digits that fall on placeholder `index` of `count`: the
// first placeholder takes every digit beyond the placeholders' number.
void appendIntegerDigits(std::string& out, const std::string& digits, int index, int count,
                         bool grouping) {
    const int n = static_cast<int>(digits.size());
    // Worked: digits "12345" on three placeholders give offset -2, and placeholder 0 writes "123",
    // placeholder 1 "4" and placeholder 2 "5". With digits "7" only the last placeholder writes.
    // Grouping adds a separator after a digit that has a multiple of three digits to its right, so
    // "12345" gives "12,345".
    const int offset = count - n;  // placeholders left of the first digit
    const int from = index == 0 ? 0 : index - offset;
    const int to = index - offset + 1;
    for (int i = std::max(from, 0); i < to && i < n; ++i) {
        out += digits[static_cast<size_t>(i)];
        if (grouping && i < n - 1 && (n - 1 - i) % 3 == 0) out += regional().thousandsSeparator;
    }
}

std::string render(DecimalDigits d, const NumberPattern& p, bool showMinus) {
    using Kind = NumberPattern::Kind;
    // Moving the point two places multiplies by 100 before rounding.
    if (p.percent) d.pointAt += 2;
    roundTo(d, p.decimals);
    std::string integer = integerDigits(d);
    if (static_cast<int>(integer.size()) < p.minIntegerDigits)
        integer.insert(0, static_cast<size_t>(p.minIntegerDigits) - integer.size(), '0');
    std::string fraction = fractionDigits(d, p.decimals);
    // Optional trailing zeros are dropped; a FractionDigit placeholder beyond the remaining digits
    // writes nothing.
    while (static_cast<int>(fraction.size()) > p.minDecimals && fraction.back() == '0')
        fraction.pop_back();

    std::string out = showMinus && d.negative ? "-" : "";
    int integerIndex = 0;
    size_t fractionIndex = 0;
    for (const auto& item : p.items) {
        switch (item.kind) {
            case Kind::Literal:
                out += item.text;
                break;
            case Kind::IntegerDigit:
                appendIntegerDigits(out, integer, integerIndex++, p.integerPlaceholders,
                                    p.grouping);
                break;
            case Kind::Point:
                // With no integer placeholder the integer digits stand before the point.
                if (p.integerPlaceholders == 0) appendIntegerDigits(out, integer, 0, 1, p.grouping);
                out += regional().decimalSeparator;
                break;
            case Kind::FractionDigit:
                if (fractionIndex < fraction.size()) out += fraction[fractionIndex];
                ++fractionIndex;
                break;
        }
    }
    return out;
}

// Picks the section: the second for a negative number (written without its
// minus sign), the third for zero, else the first.
std::string formatDigits(const DecimalDigits& d, std::string_view pattern) {
    const std::vector<std::string_view> parts = format_pattern::sections(pattern);
    // Zero means no digits before rounding, so a value that only rounds to zero still takes the
    // first section.
    const bool zero = d.digits.empty();
    // An empty or missing second section falls through to the first, which writes the minus.
    if (d.negative && parts.size() > 1 && !parts[1].empty())
        return render(d, readNumberPattern(parts[1]), false);
    if (zero && parts.size() > 2 && !parts[2].empty())
        return render(d, readNumberPattern(parts[2]), false);
    return render(d, readNumberPattern(parts[0]), true);
}

}  // namespace

std::string formatNumber(double value, std::string_view pattern) {
    if (pattern.empty()) return numberText(value);
    return formatDigits(fromDouble(value), pattern);
}

std::string formatCurrency(Currency value, std::string_view pattern) {
    if (pattern.empty()) return CStr(Variant(value));
    return formatDigits(fromCurrency(value), pattern);
}

}  // namespace corwin
