#pragma once
// Amounts in Spanish words for receipts and cheques (Mexican wording), and
// Roman numerals.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/currency.h"

namespace corwin::toolbox {

// The integer part in words, then the currency name, the cents over 100 and the
// national-currency tag (or "con" and the cents for a plain number), optionally
// with the figure and parentheses, upper-cased by default. A negative amount is
// a type mismatch; integer parts of a million millions or more do not fit the
// twelve-digit layout and raise an overflow.
std::string Letras(Currency amount, bool asMoney = true, std::string_view symbol = "$",
                   std::string_view currency = "Peso", std::string_view nationalCurrency = "M.N.",
                   bool upperCase = true, bool inParentheses = false, bool showAmount = false,
                   bool amountInside = false);

// 1 to 3,999 in Roman numerals; 0 gives the empty text, anything outside the
// range comes back as its decimal digits.
std::string NumRomano(std::int16_t number);

}  // namespace corwin::toolbox
