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
std::string Letras(Currency Cantidad, bool bEsDinero = true, std::string_view sSimbolo = "$",
                   std::string_view sQueMoneda = "Peso", std::string_view sEsMonedaNal = "M.N.",
                   bool bEnMayusculas = true, bool bParentesis = false,
                   bool bMuestraImporte = false, bool bImporteAdentro = false);

// 1 to 3,999 in Roman numerals; 0 gives the empty text, anything outside the
// range comes back as its decimal digits.
std::string NumRomano(std::int16_t Valor_1_a_3999);

}  // namespace corwin::toolbox
