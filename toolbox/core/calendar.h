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
bool Bisiesto(const Variant& Anio = {});
// Days in a month; 0 for a month outside 1-12.
std::int16_t DiasMes(std::int16_t Mes, std::int16_t Ano);
// Serial day number of a Gregorian date (1 March 2011 is 734,565). A month
// outside 1-12 is a subscript out of range.
Currency CalcFDias(Currency d, Currency M, Currency y);
// Whole days from FecIni to FecFin, times of day ignored; negative when FecFin is earlier.
Currency DiasFechas(const Variant& FecIni, const Variant& FecFin);
// Age or seniority as "12 Años, 03 Meses, 05 Días.". ModoTexto "L" writes the
// unit words, "C" their initials, "N" none; anything else becomes "L", and the
// caller's variable receives the upper-cased, checked mode. QuitaZeros leaves
// out pieces that are 0; MuestraDias adds the day count in brackets.
std::string Edad(const Variant& FecIni, const Variant& FecFin, std::string& ModoTexto,
                 bool QuitaZeros = true, bool MuestraDias = false);
// Age from a birth date as "YY-MM-DD". FecActual omitted, or earlier than
// Nacio, means today.
std::string EdadG(const Variant& Nacio, const Variant& FecActual = {});
// The same age in words: "1 Año, 2 Dias."; empty for a span of 0 days.
std::string FechaTrans(const Variant& Nacio, const Variant& FecActual = {});
// Time elapsed between two moments: "09:30:00 Hrs." within a day, else
// "1 Año, 2 Meses, 3 Días y 04:05:06 Hrs.". FecFin earlier than FecIni is an
// invalid argument.
std::string Lapso(const Variant& FecIni, const Variant& FecFin);

}  // namespace corwin::toolbox
