/*
 * Builds dated texts from fixed Spanish and English name tables and the runtime's Format. sDias
 * and Meses index those tables by weekday and month. Fechador takes Format's output for Spanish
 * and assembles English from sDias and Meses. Saludos picks a greeting by the current hour and can
 * add the date and a 12-hour clock with the regional AM/PM designators.
 */
#include "toolbox/core/date_text.h"

#include <array>

#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/format.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "toolbox/core/text_utils.h"

namespace corwin::toolbox {

namespace {

// The library's own names; unlike Format() they do not follow the regional
// settings, so client reports look the same on every desktop.
constexpr std::array<const char*, 7> kSpanishDays{"Domingo", "Lunes",   "Martes", "Miércoles",
                                                  "Jueves",  "Viernes", "Sábado"};
// Indexed with Weekday's result minus one, so the first entry must be the day Weekday numbers 1.
constexpr std::array<const char*, 7> kEnglishDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kSpanishMonths{
    "Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
    "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
constexpr std::array<const char*, 12> kEnglishMonths{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr const char* kDefaultCity = "México, D.F.";

std::string fullOrShort(std::string_view name, bool full) {
    return full ? std::string(name) : Left(name, 3) + ".";
}

}  // namespace

std::string sDias(const Variant& date, bool spanish, bool fullName) {
    const int day = Weekday(CDate(date));
    return fullOrShort((spanish ? kSpanishDays : kEnglishDays)[day - 1], fullName);
}

std::string Meses(const Variant& date, bool spanish, bool fullName) {
    const int month = Month(CDate(date));
    return fullOrShort((spanish ? kSpanishMonths : kEnglishMonths)[month - 1], fullName);
}

std::string Fechador(const Variant& dateValue, const Variant& languageValue,
                     const Variant& cityValue, bool longText, bool withTime) {
    // Only a String holding the blank mask counts; that mask gives today instead of reaching
    // CDate.
    const bool blankMask =
        dateValue.type() == VarType::String && dateValue.asString() == kEmptyDateMask;
    const Date date = dateValue.isEmpty() || blankMask ? Today() : CDate(dateValue);
    // Only the first letter is compared, so "Español" and "E" both give Spanish, while "S" gives
    // English.
    const std::string language = languageValue.isEmpty() ? "E" : Left(CStr(languageValue), 1);
    const bool spanish = language == "E";
    const std::string city = cityValue.isEmpty() ? kDefaultCity : Trim(CStr(cityValue));

    std::string out = city;
    // An empty city adds no separator, so the heading starts straight with the date.
    if (!city.empty()) out += spanish ? " a " : ", ";
    if (spanish) {
        // The Spanish text comes from Format, so it follows the regional settings, unlike the
        // English text built from the fixed tables below.
        out += Format(date, longText ? "dddddd" : "ddd, dd-mmm-yyyy");
    } else {
        out += sDias(date, false, longText) + ", " + Meses(date, false, longText) + " " +
               twoDigits(Day(date)) + ", " + StrZero(std::to_string(Year(date)), 4);
    }
    if (withTime) out += " @ " + Format(Now(), "hh:mm:ss AmPm.");
    return out;
}

std::string Saludos(bool withDate, bool withTime) {
    const Date now = Now();
    const int hour = Hour(now);
    // 4:59 is still night, 5:00 to 11:59 morning, 12:00 to 18:59 afternoon, and night again from
    // 19:00.
    const char* greeting = hour < 5    ? "Buenas Noches"
                           : hour < 12 ? "Buenos Días"
                           : hour < 19 ? "Buenas Tardes"
                                       : "Buenas Noches";
    std::string out = greeting;
    if (withDate) {
        out += ", " + Format(Today(), "dddd dd-mmm-yyyy");
        if (withTime) out += " @ ";
    }
    if (withTime) {
        if (!withDate) out += ", ";
        // Hours 0 and 12 both show as 12: 00:30 gives "12:30" and 13:05 gives "01:05".
        const int clockHour = hour % 12 == 0 ? 12 : hour % 12;
        const RegionalSettings& r = regional();
        out += twoDigits(clockHour) + ":" + twoDigits(Minute(now)) + " " +
               Left(hour < 12 ? r.amDesignator : r.pmDesignator, 2);
    }
    return Trim(out + ".");
}

}  // namespace corwin::toolbox
