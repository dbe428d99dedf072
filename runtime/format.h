#pragma once
// Format(): a value written with a pattern.
//   Numbers: '0' digit or zero, '#' digit or nothing, ',' between digits turns
//   on thousands grouping, '.' decimal sign (both regional), other characters
//   literal ("$ #,##0.00" keeps "$ "). Rounding is half away from zero.
//   Dates: d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm mmmm,
//   yy yyyy, h hh, n nn, s ss, AMPM / AM/PM / A/P (with AMPM the regional
//   designators); m or mm right after an hour means minutes. Day and month
//   names come from the regional settings.
// An empty pattern gives CStr of the value. A text that reads as a number or a
// date is formatted as one.

#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace corwin {

std::string Format(const Variant& value, std::string_view pattern);
std::string formatNumber(double value, std::string_view pattern);
std::string formatDate(Date value, std::string_view pattern);

}  // namespace corwin
