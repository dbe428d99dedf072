#pragma once
// Calendar arithmetic for personnel and payroll: leap years, month lengths, day
// counts, ages and seniority, and the time elapsed between two moments. Dates
// given as text are read day/month/year; texts are Spanish.

#include <cstdint>
#include <string>

#include "runtime/currency.h"
#include "runtime/variant.h"

namespace corwin::toolbox {

// Every fourth year is a leap year, centuries included (1900 and 2100 are).
// Empty means the current year; a text that is no number is a type mismatch.
bool Bisiesto(const Variant& yearValue = {});
// Days in a month; 0 for a month outside 1-12.
std::int16_t DiasMes(std::int16_t month, std::int16_t year);
// Serial day number of a Gregorian date (1 March 2011 is 734,565). A month
// outside 1-12 is a subscript out of range.
Currency CalcFDias(Currency d, Currency m, Currency y);
// Whole days from startDate to endDate, times of day ignored; negative when endDate is earlier.
Currency DiasFechas(const Variant& startDate, const Variant& endDate);
// Age or seniority as "12 Años, 03 Meses, 05 Días.". asText "L" writes the
// unit words, "C" their initials, "N" none; anything else becomes "L", and the
// caller's variable receives the upper-cased, checked mode. dropZeros leaves
// out pieces that are 0; showDays adds the day count in brackets.
std::string Edad(const Variant& startDate, const Variant& endDate, std::string& asText,
                 bool dropZeros = true, bool showDays = false);
// Age from a birth date as "YY-MM-DD". currentDate omitted, or earlier than
// birthDate, means today.
std::string EdadG(const Variant& birthDate, const Variant& currentDate = {});
// The same age in words: "1 Año, 2 Dias."; empty for a span of 0 days.
std::string FechaTrans(const Variant& birthDate, const Variant& currentDate = {});
// Time elapsed between two moments: "09:30:00 Hrs." within a day, else
// "1 Año, 2 Meses, 3 Días y 04:05:06 Hrs.". endDate earlier than startDate is an
// invalid argument.
std::string Lapso(const Variant& startDate, const Variant& endDate);

}  // namespace corwin::toolbox
