/*
 * Table-driven checks of the text helpers: centring, padding with StrZero, and conversions between
 * decimal, binary, octal and hexadecimal texts. Each TextCase pairs a description with a deferred
 * call and the expected text. The parameterised test runs the call, PrintTo shows the description
 * in failures, and the name generator turns it into a test name. Raised errors are checked
 * separately through errorOf, and EsNumeroPar has its own test.
 */
#include "toolbox/core/text_utils.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

struct TextCase {
    const char* what;
    // The call is deferred so it runs inside each parameterised test and its failure is reported
    // for that case alone.
    std::function<std::string()> call;
    std::string expected;
};

// Without this, gtest would print the struct as raw bytes; the description names the failing case
// instead.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.what;
}

class TextUtilities : public testing::TestWithParam<TextCase> {};

TEST_P(TextUtilities, GiveTheExpectedText) {
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

Currency amount(double v) {
    return Currency::fromDouble(v);
}

// Centring trims first and gives each side half the spare width, rounded down. "abc" in 10 leaves
// 7 spare, so 3 blanks go on each side, 9 characters in all; "abcd" in 5 has 1 spare and stays
// "abcd". StrZero uses the first character of the trimmed fill text unless FillRule::Untrimmed is
// given.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextUtilities,
    testing::Values(
        TextCase{"centre odd", [] { return Centra_Textos("  abc  ", 10); }, "   abc   "},
        TextCase{"centre even", [] { return Centra_Textos("ab", 6); }, "  ab  "},
        TextCase{"centre too long", [] { return Centra_Textos("abcdef", 3); }, "abcdef"},
        TextCase{"centre one short", [] { return Centra_Textos("abcd", 5); }, "abcd"},
        TextCase{"zero fill", [] { return StrZero("12", 5); }, "00012"},
        TextCase{"zero fill trims", [] { return StrZero(" 12 ", 4); }, "0012"},
        TextCase{"never cut", [] { return StrZero("123456", 3); }, "123456"},
        TextCase{"star fill", [] { return StrZero("12", 4, Variant("*")); }, "**12"},
        TextCase{"fill trimmed", [] { return StrZero("7", 3, Variant(" #x")); }, "##7"},
        TextCase{"fill untrimmed",
                 [] { return StrZero("7", 3, Variant(" #"), FillRule::Untrimmed); }, "  7"},
        TextCase{"numeric fill", [] { return StrZero("7", 3, Variant(std::int16_t{9})); }, "997"},
        TextCase{"accented", [] { return StrZero("ñ", 3, Variant("á")); }, "ááñ"},
        TextCase{"DecBin 5", [] { return DecBin(amount(5)); }, "101"},
        TextCase{"DecBin 0", [] { return DecBin(amount(0)); }, ""},
        TextCase{"DecBin 8", [] { return DecBin(amount(8)); }, "1000"},
        TextCase{"DecBin fraction", [] { return DecBin(amount(4.5)); }, "101"},
        TextCase{"DecBin negative", [] { return DecBin(amount(-3)); }, ""},
        TextCase{"DecBin large", [] { return DecBin(amount(4294967296.0)); },
                 "1" + std::string(32, '0')},
        TextCase{"DecOct 8", [] { return DecOct(amount(8)); }, "10"},
        TextCase{"DecOct half even", [] { return DecOct(amount(8.5)); }, "10"},
        TextCase{"DecOct negative", [] { return DecOct(amount(-1)); }, "37777777777"},
        TextCase{"DecHex 255", [] { return DecHex("255"); }, "FF"},
        TextCase{"DecHex rounds", [] { return DecHex("10.5"); }, "A"},
        TextCase{"DecHex negative", [] { return DecHex("-1"); }, "FFFFFFFF"},
        TextCase{"BinDec 101", [] { return BinDec("101"); }, "5"},
        TextCase{"BinDec non-binary digit", [] { return BinDec("2"); }, "2"},
        TextCase{"BinDec letters count 0", [] { return BinDec("1x1"); }, "5"},
        TextCase{"BinDec empty", [] { return BinDec(""); }, "0"},
        TextCase{"BinOct 11111", [] { return BinOct("11111"); }, "37"},
        TextCase{"BinOct 101", [] { return BinOct("101"); }, "5"},
        TextCase{"BinOct 1000", [] { return BinOct("1000"); }, "10"},
        TextCase{"BinHex 11111", [] { return BinHex("11111"); }, "1F"},
        TextCase{"BinHex 111111", [] { return BinHex("111111"); }, "3F"},
        TextCase{"BinHex 1111111", [] { return BinHex("1111111"); }, "7F"},
        TextCase{"BinHex 11111111", [] { return BinHex("11111111"); }, "FF"},
        TextCase{"HexBin 1", [] { return HexBin("1"); }, "0001"},
        TextCase{"HexBin lower case", [] { return HexBin("ff"); }, "11111111"},
        TextCase{"HexBin zero", [] { return HexBin("0"); }, "0000"},
        TextCase{"HexDec FF", [] { return HexDec("FF"); }, "255"},
        TextCase{"HexDec 10 digits", [] { return HexDec("FFFFFFFFFF"); }, "1099511627775"},
        TextCase{"OctBin 75", [] { return OctBin("75"); }, " 111101"},
        TextCase{"OctBin 0", [] { return OctBin("0"); }, " 0"},
        TextCase{"OctBin keeps every digit", [] { return OctBin("777777"); },
                 " " + std::string(18, '1')}),
    [](const testing::TestParamInfo<TextCase>& param) {
        // Test names may hold only letters, digits and '_', so "DecBin 5" becomes "DecBin_5". The
        // cast to unsigned char keeps isalnum defined for accented bytes.
        std::string name;
        for (const char* p = param.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

using test_support::errorOf;

// A blank or empty fill fails only when padding is needed, and a Null fill gives InvalidUseOfNull.
// DecHex overflows above 2147483647, and DecOct overflows below -2147483648.
TEST(TextUtilityFailures, RaiseTheNamedError) {
    EXPECT_EQ(errorOf([] { StrZero("1", 3, Variant("  ")); }), err::InvalidProcedureCall);
    EXPECT_EQ(errorOf([] { StrZero("1", 3, Variant("")); }), err::InvalidProcedureCall);
    EXPECT_EQ(errorOf([] { StrZero("123", 3, Variant("")); }), 0);  // no filling needed
    EXPECT_EQ(errorOf([] { StrZero("1", 3, Variant::null()); }), err::InvalidUseOfNull);
    EXPECT_EQ(errorOf([] { OctBin("7x"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { HexBin("1G"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { HexDec("-"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { DecHex("abc"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { DecHex("2147483648"); }), err::Overflow);
    EXPECT_EQ(errorOf([] { DecHex("2147483647"); }), 0);
    EXPECT_EQ(errorOf([] { DecOct(Currency::fromDouble(-2147483649.0)); }), err::Overflow);
}

// Evenness holds for zero and negatives, including -32768.
TEST(EvenNumbers, ZeroAndNegativesIncluded) {
    EXPECT_TRUE(EsNumeroPar(0));
    EXPECT_TRUE(EsNumeroPar(-4));
    EXPECT_FALSE(EsNumeroPar(7));
    EXPECT_FALSE(EsNumeroPar(-3));
    EXPECT_TRUE(EsNumeroPar(-32768));
}

}  // namespace
}  // namespace corwin::toolbox
