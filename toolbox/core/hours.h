#pragma once
// Arithmetic on hour texts "HH:MM:SS" (or "HH:MM"). The texts are read at fixed
// character positions, so a one-digit hour must carry its leading zero. These
// are free functions so both the toolbox and the hours library call the same code.

#include <cstdint>
#include <span>
#include <string>

#include "runtime/currency.h"
#include "runtime/variant.h"
#include "toolbox/core/overflow.h"

namespace corwin::toolbox {

// Seconds of an hour value: text, number or date/time (a date/time counts its
// time of day). Empty or blank text is 0.
std::int32_t Hrs2Seg(const Variant& hourValue, OverflowRule rule = OverflowRule::Wrap);
// "HH:MM:SS" of a count of seconds; hours grow past 99 without wrapping at a day.
// A negative count is a minus sign and the text of its absolute value.
std::string Seg2Hrs(std::int32_t seconds);
// "HH:MM" of a short hour text ("830" gives "08:30"); an empty text is set to
// "00:00" in the caller's variable. A one-character text is an invalid argument.
std::string Fillhours(std::string& vhours);
std::string SumaHoras(const Variant& hour1, const Variant& hour2,
                      OverflowRule rule = OverflowRule::Wrap);
// The hours library's form with up to six values: an omitted (Empty) value or an
// empty text adds nothing.
std::string SumaHoras(std::span<const Variant> hourValues, OverflowRule rule = OverflowRule::Wrap);
std::string RestaHoras(const Variant& hour1, const Variant& hour2,
                       OverflowRule rule = OverflowRule::Wrap);
// True from a whole day (86,400 seconds) on.
bool MasDeUnDia(std::int32_t seconds);
// Decimal hours of a valid time of day, the fraction cut (not rounded) to two
// decimals; 0 for any text that is not a time of day.
Currency HrsNumericas(const std::string& hoursText);

}  // namespace corwin::toolbox
