#include "toolbox/core/calendar.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/date.h"
#include "runtime/format.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/date_text.h"
#include "toolbox/core/hours.h"
#include "toolbox/core/text_utils.h"

namespace corwin::toolbox {

namespace {

constexpr std::int64_t kScale = Currency::kScale;
// Days before each month of a common year.
constexpr std::int64_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) raise(err::Overflow);
    return a + b;
}

std::int64_t checkedTimes(std::int64_t a, std::int64_t factor) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (a > kMax / factor || a < kMin / factor) raise(err::Overflow);
    return a * factor;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// A fixed-point amount used as a whole number (a month index, a year to test):
// halves go to the even neighbour.
std::int64_t roundedWhole(Currency c) {
    std::int64_t q = floorDiv(c.scaled, kScale);
    const std::int64_t r = c.scaled - q * kScale;
    if (r > kScale / 2 || (r == kScale / 2 && q % 2 != 0)) ++q;
    return q;
}

// The calendar date lying n days after a day number.
DateParts dateAfter(std::int64_t base, std::int64_t n) {
    return splitDate(Date{static_cast<double>(base + n)});
}

std::int64_t dayNumberOf(const DateParts& p) {
    return dayNumber(p.year, p.month, p.day);
}

std::int64_t serialOf(const DateParts& p) {
    return CalcFDias(Currency::fromWhole(p.day), Currency::fromWhole(p.month),
                     Currency::fromWhole(p.year))
               .scaled /
           kScale;
}

// A number and its unit word, or nothing when the number is 0.
std::string counted(std::int64_t n, const char* one, const char* many) {
    if (n == 0) return {};
    return std::to_string(n) + (n == 1 ? one : many);
}

// Texts joined with ", " where both sides are present.
std::string joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

struct Age {
    std::int64_t years, months, days;
};

// Age from a birth date for EdadG and FechaTrans: the day count is laid on the
// calendar from 1 January 2000, so year 2000's 366 days make 365 days read
// as 11 months and 30 days.
Age ageFromBirth(const Variant& birthDate, const Variant& currentDate) {
    const std::int64_t birth = dayNumberOf(splitDate(CDate(birthDate)));
    std::int64_t end = dayNumberOf(splitDate(Today()));
    const bool omitted = currentDate.isEmpty() || (currentDate.type() == VarType::String &&
                                                   currentDate.asString() == kEmptyDateMask);
    if (!omitted) {
        const std::int64_t given = dayNumberOf(splitDate(CDate(currentDate)));
        if (given >= birth) end = given;
    }
    const DateParts p = dateAfter(dayNumber(2000, 1, 1), end - birth);
    return {p.year % 100, p.month - 1, p.day - 1};
}

}  // namespace

bool Bisiesto(const Variant& yearValue) {
    const std::int64_t year = yearValue.isEmpty() ? Year(Today()) : roundToLong(CDbl(yearValue));
    // Every fourth year, with no exception for centuries: callers rely on 1900
    // and 2100 being leap years here.
    return year % 4 == 0;
}

std::int16_t DiasMes(std::int16_t month, std::int16_t year) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return Bisiesto(Variant(year)) ? 29 : 28;
        default:
            return 0;
    }
}

Currency CalcFDias(Currency d, Currency m, Currency y) {
    const std::int64_t month = roundedWhole(m);
    if (month < 1 || month > 12) raise(err::SubscriptOutOfRange);
    const std::int64_t year = roundedWhole(y);
    std::int64_t days = floorDiv(y.scaled, 4 * kScale) - floorDiv(y.scaled, 100 * kScale) +
                        floorDiv(y.scaled, 400 * kScale) + kDaysBefore[month - 1] + 3;
    // Unlike Bisiesto, this count follows the Gregorian rule.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (leap && month <= 2) --days;
    const std::int64_t scaled =
        checkedAdd(checkedAdd(checkedTimes(y.scaled, 365), checkedTimes(days, kScale)), d.scaled);
    return Currency{scaled};
}

Currency DiasFechas(const Variant& startDate, const Variant& endDate) {
    const DateParts ini = splitDate(CDate(startDate));
    const DateParts fin = splitDate(CDate(endDate));
    return Currency::fromWhole(serialOf(fin) - serialOf(ini));
}

std::string Edad(const Variant& startDate, const Variant& endDate, std::string& asText,
                 bool dropZeros, bool showDays) {
    std::string mode = UCase(asText);
    if (mode != "C" && mode != "L" && mode != "N") mode = "L";
    asText = mode;

    const DateParts ini = splitDate(CDate(startDate));
    const DateParts fin = splitDate(CDate(endDate));
    const std::int64_t n = serialOf(fin) - serialOf(ini);

    // Whole years, months and days between the two calendar dates, counted on
    // the calendar itself: laying the day count on a base date would make a span
    // from the 15th of one month to the 15th of another one month too long, and
    // a span ending early in a month could show 31 or more days. A month added
    // to the 31st ends on the last day of a shorter month.
    if (n < 0) raise(err::InvalidProcedureCall);
    auto monthsLater = [&](std::int64_t months) {
        const std::int64_t index = ini.year * 12 + (ini.month - 1) + months;
        const int y = static_cast<int>(index / 12);
        const int m = static_cast<int>(index % 12) + 1;
        return dayNumber(y, m, std::min(ini.day, daysInMonth(y, m)));
    };
    const std::int64_t end = dayNumber(fin.year, fin.month, fin.day);
    std::int64_t whole = (fin.year - ini.year) * 12 + (fin.month - ini.month);
    while (whole > 0 && monthsLater(whole) > end) --whole;
    const std::int64_t yy = whole / 12;
    const std::int64_t mm = whole % 12;
    const std::int64_t dd = end - monthsLater(whole);

    auto word = [&](std::int64_t v, const char* one, const char* many) -> std::string {
        const std::string w = v == 1 ? one : many;
        if (mode == "C") return LCase(Left(w, 1));
        if (mode == "N") return {};
        return w;
    };
    const std::string years = Trim(std::to_string(yy) + " " + word(yy, "Año", "Años"));
    const std::string months = Trim(twoDigits(mm) + " " + word(mm, "Mes", "Meses"));
    const std::string days = Trim(twoDigits(dd) + " " + word(dd, "Día", "Días"));

    std::string out;
    if (dropZeros) {
        out = joined({yy != 0 ? years : "", mm != 0 ? months : "", dd != 0 ? days : ""});
    } else {
        out = Trim(years + ", " + months + ", " + days);
    }
    out += ".";
    if (showDays) out += " (" + Format(Variant(Currency::fromWhole(n)), "#,##0") + ")";
    return out;
}

std::string EdadG(const Variant& birthDate, const Variant& currentDate) {
    const Age age = ageFromBirth(birthDate, currentDate);
    return twoDigits(age.years) + "-" + twoDigits(age.months) + "-" + twoDigits(age.days);
}

std::string FechaTrans(const Variant& birthDate, const Variant& currentDate) {
    const Age age = ageFromBirth(birthDate, currentDate);
    const std::string text =
        joined({counted(age.years, " Año", " Años"), counted(age.months, " Mes", " Meses"),
                counted(age.days, " Dia", " Dias")});
    return text.empty() ? text : text + ".";
}

std::string Lapso(const Variant& startDate, const Variant& endDate) {
    const DateParts ini = splitDate(CDate(startDate));
    const DateParts fin = splitDate(CDate(endDate));
    std::int64_t days = dayNumberOf(fin) - dayNumberOf(ini);
    std::int64_t seconds =
        (fin.hour - ini.hour) * 3600 + (fin.minute - ini.minute) * 60 + (fin.second - ini.second);
    // An end before the start is a wrong call, not a span to guess at.
    if (days < 0 || (days == 0 && seconds < 0)) raise(err::InvalidProcedureCall);
    // An end earlier in its day than the start borrows a day, so the time part
    // is never negative and a span under a day keeps the short form.
    if (seconds < 0) {
        days -= 1;
        seconds += 86400;
    }
    const std::string time = Seg2Hrs(static_cast<std::int32_t>(seconds)) + " Hrs.";
    if (days == 0) return time;

    // Whole years, months and days laid on the calendar from 1 January 2000 as
    // EdadG does (month - 1, day - 1), so one elapsed day reads "1 Día".
    const DateParts p = dateAfter(dayNumber(2000, 1, 1), days);
    const std::int64_t y = p.year - 2000, m = p.month - 1, d = p.day - 1;
    std::string out;
    if (y >= 1) out += std::to_string(y) + " Año" + (y >= 2 ? "s" : "");
    if (m > 0) out += (y >= 1 ? ", " : "") + std::to_string(m) + " Mes" + (m >= 2 ? "es" : "");
    if (m == 0 && y >= 1) out += ", ";
    if (d > 0) out += (m >= 1 ? ", " : "") + std::to_string(d) + " Día" + (d >= 2 ? "s" : "");
    return out + " y " + time;
}

}  // namespace corwin::toolbox
