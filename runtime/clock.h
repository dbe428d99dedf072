#pragma once
// The clock everything reads the current date and time from. Tests and
// `corwin-call --now` fix it.

#include <cstdint>
#include <optional>

#include "runtime/date.h"

namespace corwin {

Date Now();
Date Today();
// Seconds since midnight, with fractions.
double Timer();
// Fixes the clock at a moment for the whole process; nullopt lets it run again.
void setFixedNow(std::optional<Date> moment);
// A number that is the same for two calls only when Now() gave the same whole
// second between them (the system clock's second; a fixed moment has numbers
// of its own, new at every setFixedNow). Far cheaper than Now(): a text made
// from Now() can be kept while this stays. (A change of the time zone within
// the second is seen at the next one.)
std::int64_t nowSecondMark();

}  // namespace corwin
