/*
 * Checks that Letras writes Currency amounts as Spanish words and that NumRomano writes 16-bit
 * integers as Roman numerals. The word cases are parameterised suites. In WordsCase each case
 * pairs an amount with the text that Letras gives when every option keeps its default. In
 * OptionCase each case holds a whole call in a std::function, so each one can pass its own
 * argument list. A plain test checks that the figure and the words cut cents the same way, and the
 * failure tests compare the error code that errorOf reports. The Roman tests check a table of
 * known values and read every value from 1 to 3999 back.
 */
#include "toolbox/core/amounts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

// An amount given as whole units and hundredths, exactly.
Currency money(std::int64_t whole, std::int64_t cents = 0) {
    // Each cent is 100 scaled units. The cases below treat 10000 scaled units as one whole unit,
    // as in "half" being Currency{5000}, so money(1234, 56) is 12345600.
    return Currency{whole * Currency::kScale + cents * 100};
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'. For example, "sixteen keeps its accent" becomes "sixteen_keeps_its_accent". The
// cast to unsigned char keeps isalnum defined for bytes above 127, such as accented letters. gtest
// rejects duplicate names, so the labels must stay distinct after this mapping.
std::string testName(const char* what) {
    std::string name;
    for (const char* p = what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

using test_support::errorOf;

// ---- Words with every option at its default -------------------------------

struct WordsCase {
    // Serves both as the printed label and, through testName, as the generated test name.
    const char* what;
    Currency amount;
    std::string expected;
};

// gtest finds this overload by argument-dependent lookup, so a failing case prints its label
// instead of a raw byte dump.
void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.what;
}

class AmountsInWords : public testing::TestWithParam<WordsCase> {};

TEST_P(AmountsInWords, WithDefaults) {
    // Only the amount is passed, so the currency, symbol, name, suffix, case and layout all take
    // Letras's defaults.
    EXPECT_EQ(Letras(GetParam().amount), GetParam().expected);
}

// Whole amounts above one take the plural "PESOS" and zero cents. Zero, one and exact millions
// differ from this tail and spell out their full text.
const std::string kTail = " PESOS, 00/100 M.N.";

// These expectations set the rules the words keep. Zero has no word before the currency, and one
// is singular even with cents. A tens word joins its units with two blanks before Y, and 1000 is
// "UN MIL". Only an exact number of millions takes "DE". Cents are cut, not rounded, and
// 999999999999.99 is the largest amount written out.
INSTANTIATE_TEST_SUITE_P(
    Amounts, AmountsInWords,
    testing::Values(
        WordsCase{"zero has no word", money(0), "PESOS, 00/100 M.N."},
        WordsCase{"one is singular", money(1), "UN PESO, 00/100 M.N."},
        WordsCase{"one with cents still singular", money(1, 99), "UN PESO, 99/100 M.N."},
        WordsCase{"five", money(5), "CINCO" + kTail}, WordsCase{"ten", money(10), "DIEZ" + kTail},
        WordsCase{"eleven", money(11), "ONCE" + kTail},
        WordsCase{"sixteen keeps its accent", money(16), "DIECISÉIS" + kTail},
        WordsCase{"nineteen", money(19), "DIECINUEVE" + kTail},
        WordsCase{"twenty", money(20), "VEINTE" + kTail},
        WordsCase{"twenty-one", money(21), "VEINTIUN" + kTail},
        WordsCase{"twenty-two", money(22), "VEINTIDOS" + kTail},
        WordsCase{"twenty-five", money(25), "VEINTICINCO" + kTail},
        WordsCase{"thirty", money(30), "TREINTA" + kTail},
        WordsCase{"thirty-four two blanks before y", money(34), "TREINTA  Y CUATRO" + kTail},
        WordsCase{"ninety-nine", money(99), "NOVENTA  Y NUEVE" + kTail},
        WordsCase{"one hundred", money(100), "CIEN" + kTail},
        WordsCase{"one hundred one", money(101), "CIENTO UN" + kTail},
        WordsCase{"one hundred ten", money(110), "CIENTO DIEZ" + kTail},
        WordsCase{"one hundred fifteen", money(115), "CIENTO QUINCE" + kTail},
        WordsCase{"one hundred twenty", money(120), "CIENTO VEINTE" + kTail},
        WordsCase{"one hundred twenty-three", money(123), "CIENTO VEINTITRES" + kTail},
        WordsCase{"two hundred", money(200), "DOSCIENTOS" + kTail},
        WordsCase{"five hundred five", money(505), "QUINIENTOS CINCO" + kTail},
        WordsCase{"nine hundred ninety-nine", money(999), "NOVECIENTOS NOVENTA  Y NUEVE" + kTail},
        WordsCase{"one thousand", money(1000), "UN MIL" + kTail},
        WordsCase{"example with cents", money(1234, 56),
                  "UN MIL DOSCIENTOS TREINTA  Y CUATRO PESOS, 56/100 M.N."},
        WordsCase{"two thousand one", money(2001), "DOS MIL UN" + kTail},
        WordsCase{"twenty-one thousand", money(21000), "VEINTIUN MIL" + kTail},
        WordsCase{"hundred thousand", money(100000), "CIEN MIL" + kTail},
        WordsCase{"hundred one thousand hundred one", money(101101),
                  "CIENTO UN MIL CIENTO UN" + kTail},
        WordsCase{"one million takes de", money(1000000), "UN MILLON DE PESOS, 00/100 M.N."},
        WordsCase{"one million with cents takes de", money(1000000, 10),
                  "UN MILLON DE PESOS, 10/100 M.N."},
        WordsCase{"one million one has no de", money(1000001), "UN MILLON UN" + kTail},
        WordsCase{"one and a half million", money(1500000), "UN MILLON QUINIENTOS MIL" + kTail},
        WordsCase{"two million has no de", money(2000000), "DOS MILLONES" + kTail},
        WordsCase{"millions thousands units", money(3004005),
                  "TRES MILLONES CUATRO MIL CINCO" + kTail},
        WordsCase{"a thousand millions", money(1000000000), "UN MIL MILLONES" + kTail},
        WordsCase{"five thousand millions", money(5000000000), "CINCO MIL MILLONES" + kTail},
        WordsCase{"thousand millions and one million", money(5001000000),
                  "CINCO MIL MILLONES UN MILLON" + kTail},
        WordsCase{"largest in words", money(999999999999, 99),
                  "NOVECIENTOS NOVENTA  Y NUEVE MIL MILLONES NOVECIENTOS NOVENTA  Y NUEVE MILLONES "
                  "NOVECIENTOS NOVENTA  Y NUEVE MIL NOVECIENTOS NOVENTA  Y NUEVE PESOS, 99/100 "
                  "M.N."},
        WordsCase{"half", Currency{5000}, "PESOS, 50/100 M.N."},
        WordsCase{"five hundredths", Currency{500}, "PESOS, 05/100 M.N."},
        WordsCase{"cents are cut not rounded", Currency{1299}, "PESOS, 12/100 M.N."},
        WordsCase{"below a cent", Currency{99}, "PESOS, 00/100 M.N."}),
    [](const testing::TestParamInfo<WordsCase>& p) { return testName(p.param.what); });

// ---- The figure and the words show the same amount ------------------------

// Cents are cut in the words, and the figure beside them is cut the same way:
// a cheque whose figure and words disagree cannot be paid.
TEST(AmountsFigure, ShowsTheAmountTheWordsSay) {
    // figure is the expected start of the text and cents a fragment that must appear somewhere in
    // it.
    struct Case {
        Currency amount;
        std::string figure;
        std::string cents;
    };
    // Raw scaled values carry digits below a cent. For example, 12345670 is 1234.5670, and both
    // the figure and the words must still show .56.
    const Case cases[] = {
        {Currency{12345670}, "$ 1,234.56", "56/100"},   // three decimals
        {Currency{12345650}, "$ 1,234.56", "56/100"},   // half a cent
        {Currency{12345699}, "$ 1,234.56", "56/100"},   // just under the next cent
        {Currency{99999}, "$ 9.99", "99/100"},          // 9.9999 is not 10.00
        {Currency{19999999}, "$ 1,999.99", "99/100"},   // nor is 1999.9999 two thousand
        {money(1234, 56), "$ 1,234.56", "56/100"},      // whole cents as they are
        {money(1000), "$ 1,000.00", "00/100"},          // a whole amount
    };
    for (const Case& c : cases) {
        // The expected outputs show the argument positions: amount, currency on, symbol, name,
        // suffix, upper case, parentheses off, figure on.
        const std::string text = Letras(c.amount, true, "$", "Peso", "M.N.", true, false, true);
        // Taking the figure's length plus two checks both the figure and the two blanks that
        // separate it from the words.
        EXPECT_EQ(text.substr(0, c.figure.size() + 2), c.figure + "  ") << text;
        EXPECT_NE(text.find(c.cents), std::string::npos) << text;
    }
    // Without the currency the figure is cut the same way.
    EXPECT_EQ(Letras(Currency{120059}, false, "$", "Peso", "M.N.", true, false, true),
              "12.00  DOCE CON 00");
}

// ---- Options: currency, case, plain numbers and the figure ----------------

struct OptionCase {
    // Each case wraps its own Letras call, because the cases use different numbers of trailing
    // arguments.
    const char* what;
    std::function<std::string()> call;
    std::string expected;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.what;
}

class AmountsOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(AmountsOptions, ShapeTheText) {
    // The case is run by calling its stored function, so any error it raises happens inside this
    // test.
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// The default words for 1234.56, reused by every case that adds a figure or parentheses around
// them.
const std::string kWords = "UN MIL DOSCIENTOS TREINTA  Y CUATRO PESOS, 56/100 M.N.";

// The expected outputs show several rules. Lower case lowers the number words but keeps the
// currency name as given. The plural only appends "s", as in "DÓLARS". In plain-number mode the
// fraction is written "CON nn", and zero yields an empty string. The figure follows the case
// setting, and with parentheses it is joined to them by ", ".
INSTANTIATE_TEST_SUITE_P(
    Amounts, AmountsOptions,
    testing::Values(
        OptionCase{"lower case keeps the names as given",
                   [] { return Letras(money(1234, 56), true, "$", "Peso", "M.N.", false); },
                   "un mil doscientos treinta  y cuatro Pesos, 56/100 M.N."},
        OptionCase{"lower case accent",
                   [] { return Letras(money(16), true, "$", "Peso", "M.N.", false); },
                   "dieciséis Pesos, 00/100 M.N."},
        OptionCase{"other currency singular",
                   [] { return Letras(money(1), true, "US$", "Dólar", "USD"); },
                   "UN DÓLAR, 00/100 USD"},
        OptionCase{"other currency plural adds s",
                   [] { return Letras(money(2, 5), true, "US$", "Dólar", "USD"); },
                   "DOS DÓLARS, 05/100 USD"},
        OptionCase{"plain number with fraction", [] { return Letras(money(12, 50), false); },
                   "DOCE CON 50"},
        OptionCase{"plain whole number", [] { return Letras(money(12), false); }, "DOCE"},
        OptionCase{"plain zero is empty", [] { return Letras(money(0), false); }, ""},
        OptionCase{"plain one million has no de", [] { return Letras(money(1000000), false); },
                   "UN MILLON"},
        OptionCase{"plain fraction below a cent", [] { return Letras(Currency{120050}, false); },
                   "DOCE CON 00"},
        OptionCase{"plain one", [] { return Letras(money(1), false); }, "UN"},
        OptionCase{
            "figure before the words",
            [] { return Letras(money(1234, 56), true, "$", "Peso", "M.N.", true, false, true); },
            "$ 1,234.56  " + kWords},
        OptionCase{"figure inside is ignored without parentheses",
                   [] {
                       // The ninth argument puts the figure inside the parentheses, so without
                       // parentheses it changes nothing.
                       return Letras(money(1234, 56), true, "$", "Peso", "M.N.", true, false, true,
                                     true);
                   },
                   "$ 1,234.56  " + kWords},
        OptionCase{"parentheses alone",
                   [] { return Letras(money(1234, 56), true, "$", "Peso", "M.N.", true, true); },
                   "( " + kWords + " )"},
        OptionCase{
            "parentheses with figure outside",
            [] { return Letras(money(1234, 56), true, "$", "Peso", "M.N.", true, true, true); },
            "$ 1,234.56, ( " + kWords + " )"},
        OptionCase{"parentheses with figure inside",
                   [] {
                       // With parentheses and the figure inside, the figure moves in after "( ",
                       // still followed by ", ".
                       return Letras(money(1234, 56), true, "$", "Peso", "M.N.", true, true, true,
                                     true);
                   },
                   "( $ 1,234.56, " + kWords + " )"},
        OptionCase{
            "figure of a plain number has no symbol",
            [] { return Letras(money(1234, 56), false, "$", "Peso", "M.N.", true, false, true); },
            "1,234.56  UN MIL DOSCIENTOS TREINTA  Y CUATRO CON 56"},
        OptionCase{"figure of zero",
                   [] { return Letras(money(0), true, "$", "Peso", "M.N.", true, false, true); },
                   "$ 0.00  PESOS, 00/100 M.N."},
        OptionCase{
            "figure is cut as the words are",
            [] { return Letras(Currency{1250}, true, "$", "Peso", "M.N.", true, false, true); },
            "$ 0.12  PESOS, 12/100 M.N."},
        OptionCase{"figure is upper-cased too",
                   [] { return Letras(money(3), true, "us$", "Peso", "m.n.", true, false, true); },
                   "US$ 3.00  TRES PESOS, 00/100 M.N."},
        OptionCase{"figure is lower case when asked",
                   [] { return Letras(money(3), true, "us$", "peso", "m.n.", false, true, true); },
                   "us$ 3.00, ( tres pesos, 00/100 m.n. )"},
        OptionCase{"large figure keeps its cents",
                   [] {
                       // Only the first 24 characters are compared: "( " plus "$ " plus the
                       // 18-character figure plus ", ".
                       return Letras(money(999999999999, 99), true, "$", "Peso", "M.N.", true, true,
                                     true, true)
                           .substr(0, 24);
                   },
                   "( $ 999,999,999,999.99, "}),
    [](const testing::TestParamInfo<OptionCase>& p) { return testName(p.param.what); });

TEST(AmountsFailures, NegativeIsATypeMismatch) {
    // A negative amount is refused even when it is below a cent, as Currency{-1} shows, and also
    // in plain-number mode.
    EXPECT_EQ(errorOf([] { Letras(money(-1)); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Letras(Currency{-1}); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Letras(Currency{-1}, false); }), err::TypeMismatch);
}

TEST(AmountsFailures, AMillionMillionsDoesNotFitTheWords) {
    // errorOf gives 0 when the call raises nothing. 9999999999999999 scaled is 999999999999.9999,
    // which is accepted because its extra fraction is cut.
    EXPECT_EQ(errorOf([] { Letras(money(999999999999, 99)); }), 0);
    EXPECT_EQ(errorOf([] { Letras(Currency{9999999999999999}); }), 0);
    // From one million millions upward the words have no scale left, so the call reports Overflow
    // in both modes.
    EXPECT_EQ(errorOf([] { Letras(money(1000000000000)); }), err::Overflow);
    EXPECT_EQ(errorOf([] { Letras(money(1000000000000), false); }), err::Overflow);
    EXPECT_EQ(errorOf([] { Letras(Currency{INT64_MAX}); }), err::Overflow);
}

// ---- Roman numerals -------------------------------------------------------

TEST(AmountsRoman, KnownValues) {
    // Values outside 1 to 3999 come back as decimal digits, and zero as an empty string. The
    // int16_t keys cover both ends of the type.
    const std::map<std::int16_t, std::string> cases = {
        {1, "I"},          {4, "IV"},        {9, "IX"},           {14, "XIV"},
        {40, "XL"},        {90, "XC"},       {400, "CD"},         {900, "CM"},
        {1994, "MCMXCIV"}, {2024, "MMXXIV"}, {3999, "MMMCMXCIX"}, {0, ""},
        {4000, "4000"},    {-5, "-5"},       {32767, "32767"},    {-32768, "-32768"},
    };
    // The value is streamed on failure so the offending key shows up.
    for (const auto& [value, expected] : cases) EXPECT_EQ(NumRomano(value), expected) << value;
}

// Reads a numeral back with the subtractive rule, independently of the tables.
int romanValue(const std::string& text) {
    // at throws std::out_of_range for any character outside these seven, so a stray symbol fails
    // the test instead of being counted.
    const std::map<char, int> digit = {{'I', 1},   {'V', 5},   {'X', 10},  {'L', 50},
                                       {'C', 100}, {'D', 500}, {'M', 1000}};
    int total = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const int v = digit.at(text[i]);
        const bool smallerBefore = i + 1 < text.size() && v < digit.at(text[i + 1]);
        total += smallerBefore ? -v : v;
    }
    return total;
}

// ASSERT stops at the first wrong reading, so one broken table cannot flood the log with thousands
// of failures.
TEST(AmountsRoman, EveryValueInRangeReadsBack) {
    for (int v = 1; v <= 3999; ++v) {
        const std::string r = NumRomano(static_cast<std::int16_t>(v));
        ASSERT_EQ(romanValue(r), v) << r;
        // No symbol repeats four times in a row.
        EXPECT_EQ(r.find("IIII"), std::string::npos) << r;
        EXPECT_EQ(r.find("XXXX"), std::string::npos) << r;
        EXPECT_EQ(r.find("CCCC"), std::string::npos) << r;
    }
}

}  // namespace
}  // namespace corwin::toolbox
