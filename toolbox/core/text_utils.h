#pragma once
// Text and number utilities shared by the toolbox libraries and the exporter:
// left filling, centring, and conversions between decimal, binary, octal and
// hexadecimal digit texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/currency.h"
#include "runtime/variant.h"

namespace corwin::toolbox {

// How the fill argument of StrZero is read: the current build trims it first,
// the older build takes its first character as it stands.
enum class FillRule { Trimmed, Untrimmed };

// Left-fills the trimmed text to `width` characters with the first character of
// `fill` ("0" when fill is Empty). A longer text comes back whole. An empty fill
// is an invalid argument when filling is needed.
std::string StrZero(std::string_view text, long width, const Variant& fill = {},
                    FillRule rule = FillRule::Trimmed);
std::string Centra_Textos(std::string_view text, long width);

std::string DecBin(Currency number);
std::string DecOct(Currency number);
std::string DecHex(std::string_view decimalText);
std::string BinDec(std::string_view binary);
std::string BinOct(std::string_view binary);
std::string BinHex(std::string_view binary);
std::string OctBin(std::string_view octal);
std::string HexDec(std::string_view hex);
std::string HexBin(std::string_view hex);
bool EsNumeroPar(std::int16_t number);

}  // namespace corwin::toolbox
