#pragma once
// Conversions between the kinds of a Variant, with the rules clients rely on:
// CInt/CLng round halves to even and raise overflow; text reads numbers with
// the regional decimal sign and dates in day/month/year order; Null raises
// "Invalid use of Null" (94) and a text that cannot be read raises "Type
// mismatch" (13).

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace corwin {

// Number text: plain decimal, at most 15 significant digits, exponent form
// (1E+16, 1.5E-07) beyond; no leading blank. What CStr gives for a number.
std::string numberText(double value);
// Str(): number text with a leading blank before a non-negative number.
std::string Str(double value);

std::string CStr(const Variant& v);
double CDbl(const Variant& v);
std::int32_t CLng(const Variant& v);
std::int16_t CInt(const Variant& v);
bool CBool(const Variant& v);
Currency CCur(const Variant& v);
Date CDate(const Variant& v);
bool IsDate(const Variant& v);
bool IsNumeric(const Variant& v);

// Reads a date from text: day/month/year with '/', '-' or '.' separators, an
// optional time (h:mm[:ss] with an optional am/pm designator), or a time alone.
// Returns false when the text is not a date.
bool parseDate(std::string_view text, Date& out);
// Reads a number from text the way CDbl does (blanks around, sign, decimal
// sign, thousands separators, exponent, &H / &O prefixes). False when it is not a number.
bool parseNumber(std::string_view text, double& out);
// The same reading, telling a text that is no number from one too large for a
// Double (CDbl raises 13 for the first, 6 for the second).
enum class NumberReading { Number, NotANumber, Overflow };
NumberReading readNumber(std::string_view text, double& out);

// Val(): the leading number of a text, blanks inside ignored, 0 when none.
double Val(std::string_view text);

// Rounds halves to even and raises overflow outside the 16/32-bit range.
std::int16_t roundToInteger(double value);
std::int32_t roundToLong(double value);

}  // namespace corwin
