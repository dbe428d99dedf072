#pragma once
// Dated texts: weekday and month names in Spanish or English, a dated heading
// line and a greeting by the time of day.

#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace corwin::toolbox {

// The text of an empty DD/MM/YYYY masked box.
inline constexpr std::string_view kEmptyDateMask = "  /  /    ";

// The weekday (Sunday first) / month name of a date: in Spanish when spanish,
// else English; the full name when fullName, else its first three characters
// and a point ("Mié.", "May.").
std::string sDias(const Variant& date, bool spanish, bool fullName);
std::string Meses(const Variant& date, bool spanish, bool fullName);

// A heading such as "México, D.F. a viernes, 21 de marzo de 2014". Empty
// arguments count as omitted: today's date, language "E" (Spanish; any other
// first letter means English), city "México, D.F." (an empty text means no
// city). withTime appends " @ " and the current time.
std::string Fechador(const Variant& dateValue = {}, const Variant& languageValue = {},
                     const Variant& cityValue = {}, bool longText = true, bool withTime = false);

// "Buenos Días", "Buenas Tardes" or "Buenas Noches" by the current time, with
// today's date and/or the time when asked, ending in a point.
std::string Saludos(bool withDate, bool withTime);

}  // namespace corwin::toolbox
