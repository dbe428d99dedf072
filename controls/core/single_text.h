#pragma once
// Single-precision numbers as clients see them: at most 7 significant digits,
// so 0.1f reads as 0.1 and not as the 0.100000001490116 its double holds.

#include <string>

namespace corwin::controls {

// The number a single stands for: its 7 significant digits read back as a double.
double singleValue(float value);
// Number text of a single: plain decimal, exponent form (1.234568E+07, 1E-05)
// beyond 7 integer digits or below 0.0001; no leading blank.
std::string singleText(float value);
// The same with a leading blank before a non-negative number (" 0", " 100", "-5").
std::string singleStr(float value);

}  // namespace corwin::controls
