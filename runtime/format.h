#pragma once
// Format(): a value written with a pattern.
//   Numbers: '0' digit or zero, '#' digit or nothing, ',' between digits turns
//   on thousands grouping, '.' decimal sign (both regional), other characters
//   literal ("$ #,##0.00" keeps "$ "), '%' also multiplies by 100. Rounding is
//   half away from zero; a negative number gets '-' at the very start ("-$ 1.00").
//   Dates: d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm mmmm,
//   yy yyyy, h hh, n nn, s ss, AMPM / AM/PM / A/P (with AMPM the regional
//   designators); m or mm right after an hour means minutes. Day and month
//   names come from the regional settings.
// Sections separated by ';' give the negative and the zero form ("#,##0;(#,##0)").
// An empty pattern gives CStr of the value. A text that reads as a number or a
// date is formatted as one; other texts come back unchanged. Empty and Null give "".

#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace corwin {

std::string Format(const Variant& value, std::string_view pattern);
// A Double is read as its 15 significant digits first, so 1.005 with "0.00"
// gives 1.01; an amount in Currency is formatted from its exact digits.
std::string formatNumber(double value, std::string_view pattern);
std::string formatCurrency(Currency value, std::string_view pattern);
std::string formatDate(Date value, std::string_view pattern);

}  // namespace corwin
