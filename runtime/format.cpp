// Format(): chooses the number or the date form for a value and a pattern.
#include "runtime/format.h"

#include "runtime/convert.h"
#include "runtime/format_pattern.h"

namespace corwin {

namespace {

namespace fp = format_pattern;

std::string formatAsNumber(const Variant& value, std::string_view pattern) {
    if (value.type() == VarType::Currency) return formatCurrency(value.asCurrency(), pattern);
    return formatNumber(CDbl(value), pattern);
}

// A text is a number or a date when it reads as one; the pattern decides
// which reading comes first. Other texts come back as they are.
std::string formatText(const std::string& text, std::string_view pattern, bool datePattern) {
    double number = 0;
    Date date;
    const bool isNumber = parseNumber(text, number);
    const bool isDate = parseDate(text, date);
    if (datePattern) {
        if (isDate) return formatDate(date, pattern);
        if (isNumber) return formatDate(CDate(Variant(number)), pattern);
    } else {
        if (isNumber) return formatNumber(number, pattern);
        if (isDate) return formatNumber(date.serial, pattern);
    }
    return text;
}

}  // namespace

std::string Format(const Variant& value, std::string_view pattern) {
    if (value.isNull() || value.isEmpty()) return "";
    if (pattern.empty()) return CStr(value);
    const bool datePattern = !fp::isNumberPattern(pattern) && fp::isDatePattern(pattern);
    if (value.type() == VarType::String) return formatText(value.asString(), pattern, datePattern);
    if (datePattern) return formatDate(CDate(value), pattern);
    return formatAsNumber(value, pattern);
}

}  // namespace corwin
