// Conversions between the kinds of a Variant.
#include "runtime/convert.h"

#include <cmath>

#include "runtime/regional.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace {

// Serials outside the half-open range from kFirstDay up to kAfterLastDay are rejected by
// checkedDate. The upper bound is exclusive, so every fraction of the last day is still accepted.
constexpr double kFirstDay = -657434.0;      // 1 January 100
constexpr double kAfterLastDay = 2958466.0;  // 1 January 10000

double roundHalfEven(double value) {
    const double nearest = std::round(value);  // halves away from zero
    // std::round moves halves away from zero, so only an exact .5 fraction takes the second path,
    // which rounds half the value and doubles it: 2.5 gives 2*round(1.25) = 2, 3.5 gives
    // 2*round(1.75) = 4, and -2.5 gives -2.
    if (std::fabs(value - std::trunc(value)) != 0.5) return nearest;
    return 2.0 * std::round(value / 2.0);
}

// Four decimals at most, trailing zeros dropped: 12.5, -0.0001, 3.
std::string currencyText(Currency c) {
    const bool negative = c.scaled < 0;
    // Unsigned, so that the most negative amount has a magnitude too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(c.scaled) : static_cast<std::uint64_t>(c.scaled);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / Currency::kScale);
    // Adding kScale before printing keeps the leading zeros of the fraction. A scaled value of 1
    // gives 10001, whose last four digits are 0001, so -1 prints -0.0001. A scaled value of 125000
    // gives 15000, then 5000, then 5 once trailing zeros are dropped, so it prints 12.5.
    std::string fraction =
        std::to_string(magnitude % Currency::kScale + Currency::kScale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

// The number a text holds, or the error CDbl raises.
double textNumber(const std::string& text) {
    double value = 0;
    // Overflow raises err::Overflow. NotANumber leaves the switch and raises err::TypeMismatch.
    switch (readNumber(text, value)) {
        case NumberReading::Number:
            return value;
        case NumberReading::Overflow:
            raise(err::Overflow);
        case NumberReading::NotANumber:
            break;
    }
    raise(err::TypeMismatch);
}

Date checkedDate(double serial) {
    // The range test is negated so that NaN, for which every comparison is false, also raises
    // Overflow.
    if (!(serial >= kFirstDay && serial < kAfterLastDay)) raise(err::Overflow);
    return Date{serial};
}

}  // namespace

std::int16_t roundToInteger(double value) {
    const double r = roundHalfEven(value);
    // The range is checked after rounding: 32767.4 gives 32767, 32767.5 rounds to the even 32768
    // and overflows, and NaN fails both comparisons.
    if (!(r >= -32768.0 && r <= 32767.0)) raise(err::Overflow);
    return static_cast<std::int16_t>(r);
}

std::int32_t roundToLong(double value) {
    const double r = roundHalfEven(value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(err::Overflow);
    return static_cast<std::int32_t>(r);
}

std::string CStr(const Variant& v) {
    // Empty gives an empty text and Null raises InvalidUseOfNull. Any kind not listed raises
    // TypeMismatch.
    switch (v.type()) {
        case VarType::Empty:
            return "";
        case VarType::Null:
            raise(err::InvalidUseOfNull);
        case VarType::Boolean:
            return v.asBool() ? "True" : "False";
        case VarType::Integer:
            return std::to_string(v.asInteger());
        case VarType::Long:
            return std::to_string(v.asLong());
        case VarType::Double:
            return numberText(v.asDouble());
        case VarType::Currency:
            return currencyText(v.asCurrency());
        case VarType::Date:
            return generalDateText(v.asDate());
        case VarType::String:
            return v.asString();
        default:
            raise(err::TypeMismatch);
    }
}

double CDbl(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty:
            return 0;
        case VarType::Null:
            raise(err::InvalidUseOfNull);
        case VarType::Boolean:
            // True is -1, so CInt, CCur and CDate, which build on CDbl, also see -1.
            return v.asBool() ? -1 : 0;
        case VarType::Integer:
            return v.asInteger();
        case VarType::Long:
            return v.asLong();
        case VarType::Double:
            return v.asDouble();
        case VarType::Currency:
            return v.asCurrency().toDouble();
        case VarType::Date:
            return v.asDate().serial;
        case VarType::String:
            return textNumber(v.asString());
        default:
            raise(err::TypeMismatch);
    }
}

std::int32_t CLng(const Variant& v) {
    // Integer and Long are returned without passing through a double, so no rounding applies.
    // Every other kind goes through CDbl and is rounded half to even.
    if (v.type() == VarType::Integer) return v.asInteger();
    if (v.type() == VarType::Long) return v.asLong();
    return roundToLong(CDbl(v));
}

std::int16_t CInt(const Variant& v) {
    if (v.type() == VarType::Integer) return v.asInteger();
    // A Long goes through CDbl here, so a value beyond 16 bits raises Overflow instead of being
    // cut short.
    return roundToInteger(CDbl(v));
}

bool CBool(const Variant& v) {
    switch (v.type()) {
        case VarType::Boolean:
            return v.asBool();
        case VarType::Currency:
            // The scaled amount is tested directly, so even 0.0001 is true.
            return v.asCurrency().scaled != 0;
        case VarType::String: {
            // Blanks around the text are removed. True and False are accepted in any case; any
            // other text must read as a number, or textNumber raises TypeMismatch.
            const std::string text = Trim(v.asString());
            if (equalsNoCase(text, "True")) return true;
            if (equalsNoCase(text, "False")) return false;
            return textNumber(text) != 0;
        }
        default:
            // This goes through CDbl, so Empty is false and Null raises InvalidUseOfNull.
            return CDbl(v) != 0;
    }
}

Currency CCur(const Variant& v) {
    switch (v.type()) {
        case VarType::Currency:
            return v.asCurrency();
        case VarType::Integer:
            // Whole numbers are scaled exactly. Other kinds pass through a double and fromDouble's
            // rounding.
            return Currency::fromWhole(v.asInteger());
        case VarType::Long:
            return Currency::fromWhole(v.asLong());
        default:
            return Currency::fromDouble(CDbl(v));
    }
}

Date CDate(const Variant& v) {
    switch (v.type()) {
        case VarType::Date:
            return v.asDate();
        case VarType::String: {
            Date d;
            // Text that parseDate rejects raises TypeMismatch, while a number out of range raises
            // Overflow in checkedDate.
            if (!parseDate(v.asString(), d)) raise(err::TypeMismatch);
            return d;
        }
        default:
            // Empty gives serial 0, which is 30 December 1899, and True gives -1.
            return checkedDate(CDbl(v));
    }
}

bool IsDate(const Variant& v) {
    if (v.type() == VarType::Date) return true;
    // Numbers are never dates here, even though CDate accepts them.
    if (v.type() != VarType::String) return false;
    Date d;
    return parseDate(v.asString(), d);
}

bool IsNumeric(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty:
            // Empty counts as numeric. A text is numeric when parseNumber reads it.
            return true;
        case VarType::String: {
            double value = 0;
            return parseNumber(v.asString(), value);
        }
        default:
            return v.isNumeric();
    }
}

}  // namespace corwin
