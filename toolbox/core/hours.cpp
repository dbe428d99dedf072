#include "toolbox/core/hours.h"

#include <cmath>

#include "runtime/convert.h"
#include "runtime/date.h"
#include "runtime/text.h"
#include "toolbox/core/text_utils.h"

namespace corwin::toolbox {

namespace {

std::string twoDigits(std::int64_t n) {
    return StrZero(std::to_string(n), 2);
}

// A date/time is read by its time of day, always in 24-hour form.
std::string hourText(const Variant& v) {
    if (v.type() != VarType::Date) return CStr(v);
    const DateParts p = splitDate(v.asDate());
    return twoDigits(p.hour) + ":" + twoDigits(p.minute) + ":" + twoDigits(p.second);
}

// Whole seconds, halves to even as an assignment to a whole number does.
std::int64_t wholeSeconds(double seconds) {
    const double r = std::nearbyint(seconds);
    if (!(std::fabs(r) < 9.0e18)) raise(err::Overflow);
    return static_cast<std::int64_t>(r);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "H:M" or "H:M:S" with one or two digits each, hours 0-23, minutes and seconds 0-59.
bool isTimeOfDay(const std::string& text) {
    int fields[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (i < text.size() && isDigit(text[i]) && digits < 2) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || count == 3) return false;
        fields[count++] = value;
        if (i == text.size()) break;
        if (text[i++] != ':') return false;
    }
    return count >= 2 && fields[0] <= 23 && fields[1] <= 59 && fields[2] <= 59;
}

}  // namespace

std::int32_t Hrs2Seg(const Variant& hourValue, OverflowRule rule) {
    const std::string text = Left(Trim(hourText(hourValue)), 8);
    if (text.empty()) return 0;
    // Fixed positions: hours in characters 1-2, minutes in 4-5, seconds in the
    // last two, whatever the text looks like.
    const double hours = Val(Mid(text, 1, 2));
    const double minutes = Val(Mid(text, 4, 2));
    const double seconds = Val(Right(text, 2));
    return toInt32(wholeSeconds(hours * 3600 + minutes * 60 + seconds), rule);
}

std::string Seg2Hrs(std::int32_t seconds) {
    // Widened so that the absolute value of the lowest count still fits.
    const std::int64_t count = seconds;
    // A negative count is written as a minus sign before the text of its absolute
    // value ("-00:01:01"), never as a negative number in each field.
    const std::int64_t a = count < 0 ? -count : count;
    return (count < 0 ? "-" : "") + twoDigits(a / 3600) + ":" + twoDigits(a % 3600 / 60) + ":" +
           twoDigits(a % 60);
}

std::string Fillhours(std::string& vhours) {
    if (vhours.empty()) vhours = "00:00";
    const long len = Len(vhours);
    // The last two characters are the minutes; one character leaves no room for them.
    if (len < 2) raise(err::InvalidProcedureCall);
    const double hours = Val(Left(vhours, len - 2));
    const double minutes = Val(Right(vhours, 2));
    return StrZero(numberText(hours), 2) + ":" + StrZero(numberText(minutes), 2);
}

std::string SumaHoras(const Variant& hour1, const Variant& hour2, OverflowRule rule) {
    const std::int64_t sum = std::int64_t{Hrs2Seg(hour1, rule)} + Hrs2Seg(hour2, rule);
    return Seg2Hrs(toInt32(sum, rule));
}

std::string SumaHoras(std::span<const Variant> hourValues, OverflowRule rule) {
    std::int64_t sum = 0;
    for (const Variant& hourValue : hourValues) {
        if (hourValue.isEmpty()) continue;
        if (hourValue.type() == VarType::String && hourValue.asString().empty()) continue;
        sum += Hrs2Seg(hourValue, rule);
    }
    return Seg2Hrs(toInt32(sum, rule));
}

std::string RestaHoras(const Variant& hour1, const Variant& hour2, OverflowRule rule) {
    const std::int64_t difference = std::int64_t{Hrs2Seg(hour1, rule)} - Hrs2Seg(hour2, rule);
    return Seg2Hrs(toInt32(difference, rule));
}

bool MasDeUnDia(std::int32_t seconds) {
    return seconds >= 86400;
}

Currency HrsNumericas(const std::string& hoursText) {
    const std::string text = Trim(hoursText);
    if (!isTimeOfDay(text)) return Currency{};
    // Same fixed positions as Hrs2Seg: "8:30" reads minutes from "0".
    const auto hours = static_cast<std::int64_t>(Val(Mid(text, 1, 2)));
    const auto minutes = static_cast<std::int64_t>(Val(Mid(text, 4, 2)));
    // Hundredths of an hour cut, not rounded: 20 minutes give .33.
    return Currency{hours * Currency::kScale + minutes * 100 / 60 * (Currency::kScale / 100)};
}

}  // namespace corwin::toolbox
