#pragma once
// The clock everything reads the current date and time from. Tests and
// `corwin-call --now` fix it.

#include <optional>

#include "runtime/date.h"

namespace corwin {

Date Now();
Date Today();
// Seconds since midnight, with fractions.
double Timer();
// Fixes the clock at a moment for the whole process; nullopt lets it run again.
void setFixedNow(std::optional<Date> moment);

}  // namespace corwin
