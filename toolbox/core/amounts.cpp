/*
 * Letras turns a non-negative fixed-point amount into Spanish words: it splits off the whole part
 * and the fraction, builds a figure cut to the cents, builds the currency or "con" tail, and
 * spells the whole part in four three-digit groups through groupWords, each group followed by its
 * scale word. The flags then decide how the figure and parentheses wrap the words, and whether the
 * result is upper-cased. NumRomano reads one decimal digit per place and looks up its numeral in a
 * table.
 */
#include "toolbox/core/amounts.h"

#include <array>

#include "runtime/format.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::toolbox {

namespace {

using Words = std::array<const char*, 10>;

// Each word keeps its trailing blank so words join by plain concatenation.
constexpr Words kUnits = {"",       "un ",   "dos ",   "tres ", "cuatro ",
                          "cinco ", "seis ", "siete ", "ocho ", "nueve "};
constexpr Words kTens = {"",           "diez ",    "veinte ",  "treinta ", "cuarenta ",
                         "cincuenta ", "sesenta ", "setenta ", "ochenta ", "noventa "};
constexpr Words kTeens = {"diez ",   "once ",      "doce ",       "trece ",     "catorce ",
                          "quince ", "dieciséis ", "diecisiete ", "dieciocho ", "diecinueve "};
constexpr Words kHundreds = {"",
                             "ciento ",
                             "doscientos ",
                             "trescientos ",
                             "cuatrocientos ",
                             "quinientos ",
                             "seiscientos ",
                             "setecientos ",
                             "ochocientos ",
                             "novecientos "};

// The words never go past four groups of three digits.
constexpr std::int64_t kWordLimit = 1'000'000'000'000;

// Spells one group of 0 to 999, each word ending in a blank. For example, 115 gives "ciento " plus
// the teens word "quince ", and 21 gives "veinti" joined to "un " as "veintiun ".
std::string groupWords(int group) {
    if (group == 0) return "";
    // With this, a thousands group of 1 reads "un mil".
    if (group == 1) return "un ";
    // Only 100 on its own is "cien". 101 goes on with h = 1 and reads "ciento un ".
    if (group == 100) return "cien ";
    // The three digits of the group: 345 gives h = 3, t = 4, u = 5.
    const int h = group / 100;
    const int t = group / 10 % 10;
    const int u = group % 10;
    std::string out = kHundreds[h];
    // A zero unit leaves only the tens word: 40 gives "cuarenta ", and 300 adds the empty tens
    // entry.
    if (u == 0) {
        out += kTens[t];
    } else if (t == 1) {
        out += kTeens[u];
    } else if (t == 2) {
        out += "veinti";
        out += kUnits[u];
    } else if (t == 0) {
        out += kUnits[u];
    } else {
        // The tens word keeps its blank, so two blanks stand before "y", as the
        // printed receipts have always shown it.
        out += kTens[t];
        out += " y ";
        out += kUnits[u];
    }
    return out;
}

}  // namespace

std::string Letras(Currency amount, bool asMoney, std::string_view symbol,
                   std::string_view currency, std::string_view nationalCurrency, bool upperCase,
                   bool inParentheses, bool showAmount, bool amountInside) {
    // A negative amount raises before any division, so whole and fraction are never negative.
    if (amount.scaled < 0) raise(err::TypeMismatch);
    const std::int64_t whole = amount.scaled / Currency::kScale;
    const std::int64_t fraction = amount.scaled % Currency::kScale;
    // Below the limit, milesDeMillones stays within 0 to 999, so groupWords always receives a
    // three-digit group.
    if (whole >= kWordLimit) raise(err::Overflow);

    // Cents are cut, never rounded: 0.1299 reads as 12. The figure is cut the
    // same way, so that it always shows the amount the words say ("$ 1,234.56"
    // beside "56/100" for 1234.567, never "$ 1,234.57").
    const std::string cents = twoDigits(static_cast<int>(fraction / 100));
    // Subtracting fraction % 100 drops the decimal digits after the cents, so the formatted figure
    // has nothing left to round.
    const Currency shown{amount.scaled - fraction % 100};
    const std::string pattern = asMoney ? std::string(symbol) + " #,###,###,###,###,##0.00"
                                        : std::string("#,###,###,###,###,##0.00");
    const std::string figure = Trim(formatCurrency(shown, pattern));

    std::string tail;
    if (asMoney) {
        const std::string name(currency);
        // The "de" form is chosen only for exactly 1,000,000. A value such as 2,000,000 takes the
        // plain plural.
        if (whole == 1)
            tail = name + ", ";
        else if (whole == 1'000'000)
            tail = "de " + name + "s, ";
        else
            tail = name + "s, ";
        tail += cents + "/100 " + std::string(nationalCurrency);
    } else if (fraction > 0) {
        tail = "con " + cents;
    }

    // For example, 1,234,567,890 splits into the groups 1, 234, 567 and 890.
    const int milesDeMillones = static_cast<int>(whole / 1'000'000'000);
    const int millones = static_cast<int>(whole / 1'000'000 % 1000);
    const int miles = static_cast<int>(whole / 1000 % 1000);
    const int unidades = static_cast<int>(whole % 1000);

    std::string words = groupWords(milesDeMillones);
    if (milesDeMillones > 0) words += "mil millones ";
    words += groupWords(millones);
    // A millions group of exactly 1 takes the singular scale word. Any other non-zero group takes
    // the plural.
    if (millones == 1)
        words += "millon ";
    else if (millones > 1)
        words += "millones ";
    words += groupWords(miles);
    if (miles > 0) words += "mil ";
    words += groupWords(unidades);

    // Trim removes the blank left by the last word. For an amount of 0 with no tail, the words are
    // empty.
    std::string result = Trim(words + tail);
    if (!inParentheses) {
        // Outside parentheses, two blanks separate the figure from the words.
        if (showAmount) result = figure + "  " + result;
    } else if (showAmount) {
        result =
            amountInside ? "( " + figure + ", " + result + " )" : figure + ", ( " + result + " )";
    } else {
        result = "( " + result + " )";
    }
    return upperCase ? UCase(result) : result;
}

std::string NumRomano(std::int16_t number) {
    static constexpr std::array<Words, 4> kRoman = {{
        {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"},
        {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"},
        {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"},
        {"", "M", "MM", "MMM", "", "", "", "", "", ""},
    }};
    const int value = number;
    // 0 passes this check and gives the empty text, because index 0 of every table row is empty.
    if (value < 0 || value > 3999) return std::to_string(value);
    std::string out;
    int scale = 1000;
    // Each pass takes one decimal digit, from thousands down to units. For 1994 that gives "M",
    // "CM", "XC", "IV", making "MCMXCIV".
    for (int table = 3; table >= 0; --table, scale /= 10) out += kRoman[table][value / scale % 10];
    return out;
}

}  // namespace corwin::toolbox
