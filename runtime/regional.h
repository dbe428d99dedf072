#pragma once
// Regional settings: one struct, Spanish (Mexico) by default.

#include <array>
#include <cstdint>
#include <string>

#include "runtime/date.h"

namespace corwin {

struct RegionalSettings {
    std::string shortDate = "dd/MM/yyyy";
    std::string longTime = "hh:mm:ss tt";
    std::string longDate = "dddd, d 'de' MMMM 'de' yyyy";
    std::string amDesignator = "a. m.";
    std::string pmDesignator = "p. m.";
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
    // Sunday first.
    std::array<std::string, 7> dayNames{"domingo", "lunes",   "martes", "miércoles",
                                        "jueves",  "viernes", "sábado"};
    std::array<std::string, 7> abbreviatedDayNames{"dom.", "lun.", "mar.", "mié.",
                                                   "jue.", "vie.", "sáb."};
    std::array<std::string, 12> monthNames{"enero",      "febrero", "marzo",     "abril",
                                           "mayo",       "junio",   "julio",     "agosto",
                                           "septiembre", "octubre", "noviembre", "diciembre"};
    std::array<std::string, 12> abbreviatedMonthNames{"ene.", "feb.", "mar.", "abr.",
                                                      "may.", "jun.", "jul.", "ago.",
                                                      "sep.", "oct.", "nov.", "dic."};
};

// The process's settings (per process, set once at start-up or by a test).
const RegionalSettings& regional();
void setRegional(const RegionalSettings& settings);
// Changes with every setRegional(): a text made from the settings can be
// kept while the revision it was made at is still the current one.
std::uint64_t regionalRevision();

// Writes a date with a platform pattern (d, dd, ddd, dddd, M, MM, MMM, MMMM, y,
// yy, yyyy, h, hh, H, HH, m, mm, s, ss, t, tt, 'quoted literal').
std::string formatPlatformPattern(const Date& value, const std::string& pattern);
// The short date, the long time, the long date and the general date (short
// date, a blank, long time; the time alone when the date is 30/12/1899, the
// date alone when the time is midnight).
std::string shortDateText(const Date& value);
std::string longTimeText(const Date& value);
std::string longDateText(const Date& value);
std::string generalDateText(const Date& value);

}  // namespace corwin
