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

std::string sDias(const Variant& dFecha, bool bLenguaje, bool bLarCor) {
    const int day = Weekday(CDate(dFecha));
    return fullOrShort((bLenguaje ? kSpanishDays : kEnglishDays)[day - 1], bLarCor);
}

std::string Meses(const Variant& dFecha, bool bLenguaje, bool bLarCor) {
    const int month = Month(CDate(dFecha));
    return fullOrShort((bLenguaje ? kSpanishMonths : kEnglishMonths)[month - 1], bLarCor);
}

std::string Fechador(const Variant& sFecha, const Variant& sLenguaje, const Variant& sCiudad,
                     bool bTextoLargo, bool bDispHora) {
    const bool blankMask = sFecha.type() == VarType::String && sFecha.asString() == kEmptyDateMask;
    const Date date = sFecha.isEmpty() || blankMask ? Today() : CDate(sFecha);
    const std::string language = sLenguaje.isEmpty() ? "E" : Left(CStr(sLenguaje), 1);
    const bool spanish = language == "E";
    const std::string city = sCiudad.isEmpty() ? kDefaultCity : Trim(CStr(sCiudad));

    std::string out = city;
    if (!city.empty()) out += spanish ? " a " : ", ";
    if (spanish) {
        out += Format(date, bTextoLargo ? "dddddd" : "ddd, dd-mmm-yyyy");
    } else {
        out += sDias(date, false, bTextoLargo) + ", " + Meses(date, false, bTextoLargo) + " " +
               twoDigits(Day(date)) + ", " + StrZero(std::to_string(Year(date)), 4);
    }
    if (bDispHora) out += " @ " + Format(Now(), "hh:mm:ss AmPm.");
    return out;
}

std::string Saludos(bool bFecha, bool bHora) {
    const Date now = Now();
    const int hour = Hour(now);
    const char* greeting = hour < 5    ? "Buenas Noches"
                           : hour < 12 ? "Buenos Días"
                           : hour < 19 ? "Buenas Tardes"
                                       : "Buenas Noches";
    std::string out = greeting;
    if (bFecha) {
        out += ", " + Format(Today(), "dddd dd-mmm-yyyy");
        if (bHora) out += " @ ";
    }
    if (bHora) {
        if (!bFecha) out += ", ";
        const int clockHour = hour % 12 == 0 ? 12 : hour % 12;
        const RegionalSettings& r = regional();
        out += twoDigits(clockHour) + ":" + twoDigits(Minute(now)) + " " +
               Left(hour < 12 ? r.amDesignator : r.pmDesignator, 2);
    }
    return Trim(out + ".");
}

}  // namespace corwin::toolbox
