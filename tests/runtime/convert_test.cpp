/*
 * Checks the runtime's conversions between Variant kinds, numbers, text and dates; each test runs
 * a table of inputs through one conversion and compares the result, or the error number that
 * errorOf reports. The cases pin rules that the conversions share: True is -1, halves round to
 * even, and text may carry outer blanks, thousands commas, D exponents and &H or &O prefixes.
 * Dates are read and printed day first, with "a. m." and "p. m.", and numbers print with at most
 * 15 significant digits. Null raises InvalidUseOfNull wherever it is tried, bad text raises
 * TypeMismatch and out-of-range values raise Overflow.
 */
#include "runtime/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin {
namespace {

using test_support::errorOf;

// Builds a Date from calendar parts; the time is midnight when it is omitted.
Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return makeDate({y, mo, d, h, mi, s});
}

TEST(NumberText, FifteenSignificantDigitsAndExponentForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {5, "5"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100, "100"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {1e15, "1E+15"},
        {1e16, "1E+16"},
        {-1e20, "-1E+20"},
        {1e100, "1E+100"},
        {0.0001, "0.0001"},
        {0.000123, "0.000123"},
        {0.00001, "1E-05"},
        {1.5e-7, "1.5E-07"},
        {37.5, "37.5"},
        {1234.56, "1234.56"},
        {999999999999999.0, "999999999999999"},
        {9999999999999999.0, "1E+16"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

// Str puts a blank where a minus sign would otherwise stand.
TEST(NumberText, StrPutsABlankBeforeNonNegativeNumbers) {
    EXPECT_EQ(Str(5), " 5");
    EXPECT_EQ(Str(0), " 0");
    EXPECT_EQ(Str(-5), "-5");
    EXPECT_EQ(Str(0.5), " 0.5");
    EXPECT_EQ(Str(1e16), " 1E+16");
}

// Currency is scaled by 10000, so 12345000 prints as 1234.5, -1 as -0.0001, and the smallest int64
// prints exactly. A date with no time part prints only the date, and one with a zero day part
// prints only the time.
TEST(CStr, EveryKind) {
    struct Case {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(), ""},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(std::int16_t{-12}), "-12"},
        {Variant(std::int32_t{2147483647}), "2147483647"},
        {Variant(0.1 + 0.2), "0.3"},
        {Variant(Currency{12345000}), "1234.5"},
        {Variant(Currency{-1}), "-0.0001"},
        {Variant(Currency{30000}), "3"},
        {Variant(Currency{std::numeric_limits<std::int64_t>::min()}), "-922337203685477.5808"},
        {Variant(at(2000, 3, 15, 10, 5, 0)), "15/03/2000 10:05:00 a. m."},
        {Variant(at(2000, 3, 15, 22, 5, 7)), "15/03/2000 10:05:07 p. m."},
        {Variant(at(2000, 3, 15)), "15/03/2000"},
        {Variant(Date{0.5}), "12:00:00 p. m."},
        {Variant(Date{0}), "12:00:00 a. m."},
        {Variant("texto"), "texto"},
    };
    for (const auto& c : cases) EXPECT_EQ(CStr(c.value), c.text) << c.text;
    EXPECT_EQ(errorOf([] { CStr(Variant::null()); }), err::InvalidUseOfNull);
}

// True reads as -1 and a Date as its day serial, where half a day adds .5.
TEST(CDbl, ReadsNumbersFromTextAndOtherKinds) {
    struct Case {
        Variant value;
        double number;
    } cases[] = {
        {Variant(), 0},
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant(std::int16_t{7}), 7},
        {Variant(Currency{25000}), 2.5},
        {Variant(at(2000, 3, 15, 12)), 36600.5},
        {Variant("  12.5  "), 12.5},
        {Variant("-3"), -3},
        {Variant("+3"), 3},
        {Variant("1,234,567.25"), 1234567.25},
        {Variant("1,2"), 12},
        {Variant(".5"), 0.5},
        {Variant("5."), 5},
        {Variant("1e3"), 1000},
        {Variant("1.5E-2"), 0.015},
        {Variant("2D2"), 200},
        {Variant("&H1F"), 31},
        {Variant("&h1f"), 31},
        {Variant("&O17"), 15},
        {Variant("&HFFFF"), -1},
        {Variant("&H8000"), -32768},
        {Variant("&H10000"), 65536},
        {Variant("&HFFFFFFFF"), -1},
        {Variant("\t7\t"), 7},
        {Variant("1e-400"), 0},
    };
    // Hex and octal text keep the sign of their width. Up to four hex digits is a 16-bit value, so
    // &HFFFF is -1 and &H8000 is -32768, while five or more digits is 32-bit, so &HFFFFFFFF is -1
    // again. Commas between digits are dropped, so "1,2" is 12, and 1e-400 underflows to 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CDbl(c.value), c.number) << CStr(c.value);
}

// Commas must stand between digits and blanks only at the ends, and True or False spelled out is
// not a number here. 1e400 and nine hex digits raise Overflow rather than TypeMismatch.
TEST(CDbl, BadTextAndNullRaise) {
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"", err::TypeMismatch},      {"  ", err::TypeMismatch},    {"abc", err::TypeMismatch},
        {"True", err::TypeMismatch},  {"false", err::TypeMismatch}, {"12abc", err::TypeMismatch},
        {"1,", err::TypeMismatch},    {",5", err::TypeMismatch},    {"1,,2", err::TypeMismatch},
        {"1 2", err::TypeMismatch},   {"1e", err::TypeMismatch},    {"&H", err::TypeMismatch},
        {"&HG", err::TypeMismatch},   {".", err::TypeMismatch},     {"--1", err::TypeMismatch},
        {"1.2.3", err::TypeMismatch}, {"1e400", err::Overflow},     {"&H100000000", err::Overflow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { CDbl(Variant(c.text)); }), c.error) << c.text;
    EXPECT_EQ(errorOf([] { CDbl(Variant::null()); }), err::InvalidUseOfNull);
}

// Both roundings send an exact half to the even neighbour: 2.5 goes to 2, 3.5 to 4 and -2.5 to -2.
TEST(RoundToInteger, HalvesGoToEven) {
    struct Case {
        double value;
        std::int32_t rounded;
    } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0},         {1.5, 2},
        {2.4, 2}, {2.6, 3}, {-2.6, -3}, {0, 0},     {32767.4, 32767}, {-32768.5, -32768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundToInteger(c.value), c.rounded) << c.value;
        EXPECT_EQ(roundToLong(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(roundToLong(2147483647.4), 2147483647);
    EXPECT_EQ(roundToLong(-2147483648.5), -2147483647 - 1);
}

TEST(RoundToInteger, OverflowAfterRounding) {
    for (double v : {32767.5, 32768.0, -32768.6, -40000.0, 1e300, std::nan("")})
        EXPECT_EQ(errorOf([=] { roundToInteger(v); }), err::Overflow) << v;
    for (double v : {2147483647.5, 2147483648.0, -2147483648.6, 1e20})
        EXPECT_EQ(errorOf([=] { roundToLong(v); }), err::Overflow) << v;
}

// Text is read as CDbl reads it and then rounded half to even. A Currency of 25000 is 2.5 and
// becomes 2, and the serial 36600.75 for 18:00 becomes 36601.
TEST(CIntCLng, KindsAndText) {
    EXPECT_EQ(CInt(Variant("2.5")), 2);
    EXPECT_EQ(CInt(Variant(" 3.5 ")), 4);
    EXPECT_EQ(CInt(Variant(true)), -1);
    EXPECT_EQ(CInt(Variant()), 0);
    EXPECT_EQ(CInt(Variant("&HFFFF")), -1);
    EXPECT_EQ(CLng(Variant("1,000,000")), 1000000);
    EXPECT_EQ(CLng(Variant(Currency{25000})), 2);
    EXPECT_EQ(CLng(Variant(std::int32_t{70000})), 70000);
    EXPECT_EQ(CLng(Variant(at(2000, 3, 15, 18))), 36601);
    EXPECT_EQ(errorOf([] { CInt(Variant(std::int32_t{70000})); }), err::Overflow);
    EXPECT_EQ(errorOf([] { CInt(Variant("32767.5")); }), err::Overflow);
    EXPECT_EQ(errorOf([] { CLng(Variant("x")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { CLng(Variant("True")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { CInt(Variant::null()); }), err::InvalidUseOfNull);
}

// The words True and False are read in any case, with blanks trimmed. Any other text must be
// numeric, and any non-zero number is true.
TEST(CBool, TextNumbersAndWords) {
    struct Case {
        Variant value;
        bool result;
    } cases[] = {
        {Variant(), false},
        {Variant("True"), true},
        {Variant("TRUE"), true},
        {Variant(" false "), false},
        {Variant("0"), false},
        {Variant("-1"), true},
        {Variant("0.5"), true},
        {Variant(0.0), false},
        {Variant(2.0), true},
        {Variant(Currency{1}), true},
        {Variant(std::int16_t{0}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(CBool(c.value), c.result) << CStr(c.value);
    EXPECT_EQ(errorOf([] { CBool(Variant("yes")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { CBool(Variant::null()); }), err::InvalidUseOfNull);
}

// Four decimals means scaling by 10000: 1234.56789 gives 12345678.9, which rounds to 12345679, and
// 0.00005 gives 0.5, which rounds to the even 0. 1e16 overflows because the scaled value exceeds
// the 64-bit range.
TEST(CCur, RoundsToFourDecimals) {
    EXPECT_EQ(CCur(Variant("1,234.56789")).scaled, 12345679);
    EXPECT_EQ(CCur(Variant(true)).scaled, -10000);
    EXPECT_EQ(CCur(Variant(std::int32_t{5})).scaled, 50000);
    EXPECT_EQ(CCur(Variant(0.00005)).scaled, 0);  // half to even
    EXPECT_EQ(errorOf([] { CCur(Variant(1e16)); }), err::Overflow);
    EXPECT_EQ(errorOf([] { CCur(Variant("x")); }), err::TypeMismatch);
}

// The day comes before the month, with /, - or . between them, and a year-first form is also read.
// Two-digit years up to 29 fall in the 2000s and from 30 on in the 1900s. A time with no date
// gives only the day fraction, so 3pm is 15 / 24 = 0.625. Every text accepted here is also
// accepted by IsDate.
TEST(ParseDate, ReadsDayMonthYearAndTimes) {
    struct Case {
        const char* text;
        Date date;
    } cases[] = {
        {"15/03/2000", at(2000, 3, 15)},
        {"15-03-2000", at(2000, 3, 15)},
        {"15.03.2000", at(2000, 3, 15)},
        {" 15/03/2000 ", at(2000, 3, 15)},
        {"5/3/12", at(2012, 3, 5)},
        {"5/3/29", at(2029, 3, 5)},
        {"5/3/30", at(1930, 3, 5)},
        {"5/3/99", at(1999, 3, 5)},
        {"29/02/2000", at(2000, 2, 29)},
        {"2000-03-15", at(2000, 3, 15)},
        {"15/03/2000 10:05", at(2000, 3, 15, 10, 5)},
        {"15/03/2000 10:05:07", at(2000, 3, 15, 10, 5, 7)},
        {"15/03/2000 10:05 p. m.", at(2000, 3, 15, 22, 5)},
        {"15/03/2000 10:05 pm", at(2000, 3, 15, 22, 5)},
        {"15/03/2000 10:05 PM", at(2000, 3, 15, 22, 5)},
        {"15/03/2000 10:05pm", at(2000, 3, 15, 22, 5)},
        {"15/03/2000 10:05 a.m.", at(2000, 3, 15, 10, 5)},
        {"15/03/2000 12:00:00 a. m.", at(2000, 3, 15)},
        {"15/03/2000 12:30:00 p. m.", at(2000, 3, 15, 12, 30)},
        {"15/03/2000 10:05:00 a. m.", at(2000, 3, 15, 10, 5)},
        {"10:05:00", Date{(10 * 3600 + 5 * 60) / 86400.0}},
        {"23:59", Date{(23 * 3600 + 59 * 60) / 86400.0}},
        {"3pm", Date{0.625}},
        {"01/01/1800 06:00", at(1800, 1, 1, 6)},
    };
    for (const auto& c : cases) {
        Date d;
        ASSERT_TRUE(parseDate(c.text, d)) << c.text;
        EXPECT_NEAR(d.serial, c.date.serial, 1e-9) << c.text;
        EXPECT_TRUE(IsDate(Variant(c.text))) << c.text;
    }
}

// Impossible days are refused, including 29 February of a year that is not a leap year. So are a
// missing year, trailing text, an hour past 23 or a minute past 59, an am/pm suffix on an hour
// above 12, a bare number, and years with more than four digits or below the accepted range. CDate
// raises TypeMismatch on each of them.
TEST(ParseDate, RejectsWhatIsNoDate) {
    for (const char* text : {"",
                             "  /  /    ",
                             "31/02/2000",
                             "29/02/1900",
                             "32/01/2000",
                             "15/13/2000",
                             "0/1/2000",
                             "15/03",
                             "15/03/2000x",
                             "15/03/2000 25:00",
                             "15/03/2000 10:60",
                             "15/03/2000 10:05 xm",
                             "13:00 pm",
                             "10",
                             "abc",
                             "36600.5",
                             "15/03/12345",
                             "123/03/2000",
                             "15/03/0050",
                             "2000-03-150"}) {
        Date d;
        EXPECT_FALSE(parseDate(text, d)) << text;
        EXPECT_FALSE(IsDate(Variant(text))) << text;
        EXPECT_EQ(errorOf([&] { CDate(Variant(text)); }), err::TypeMismatch) << text;
    }
}

// Numbers are taken as day serials, but IsDate is true only for dates and date text, not for
// numbers or Empty. 1e10 days is out of range.
TEST(CDate, NumbersAndDates) {
    EXPECT_EQ(CDate(Variant(36600.5)).serial, 36600.5);
    EXPECT_EQ(CDate(Variant(std::int32_t{36600})).serial, 36600);
    EXPECT_EQ(CDate(Variant(at(2000, 3, 15))).serial, 36600);
    EXPECT_EQ(CDate(Variant("15/03/2000 12:00")).serial, 36600.5);
    EXPECT_EQ(errorOf([] { CDate(Variant(1e10)); }), err::Overflow);
    EXPECT_EQ(errorOf([] { CDate(Variant::null()); }), err::InvalidUseOfNull);
    EXPECT_FALSE(IsDate(Variant(36600.5)));
    EXPECT_FALSE(IsDate(Variant()));
    EXPECT_TRUE(IsDate(Variant(Date{36600})));
}

// Empty and booleans count as numeric. Text must read fully as a number, and text that would
// overflow counts as not numeric rather than raising.
TEST(IsNumeric, Kinds) {
    EXPECT_TRUE(IsNumeric(Variant()));
    EXPECT_TRUE(IsNumeric(Variant(true)));
    EXPECT_TRUE(IsNumeric(Variant(" 1,234.5 ")));
    EXPECT_TRUE(IsNumeric(Variant("&HFF")));
    EXPECT_FALSE(IsNumeric(Variant("")));
    EXPECT_FALSE(IsNumeric(Variant("12a")));
    EXPECT_FALSE(IsNumeric(Variant("True")));
    EXPECT_FALSE(IsNumeric(Variant("1e400")));
    EXPECT_FALSE(IsNumeric(Variant::null()));
    EXPECT_FALSE(IsNumeric(Variant(Date{1})));
}

// Val reads from the start and stops at the first character that cannot continue a number,
// skipping blanks, tabs and line breaks even inside it, so "  1 2 3abc" is 123. Unlike CDbl, a
// comma ends the number, so "1,234" is 1. An unfinished exponent is ignored, so "12e" is 12, and
// text with no leading number gives 0.
TEST(Val, LeadingNumberOfAText) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"  1 2 3abc", 123}, {"12abc", 12},  {"abc", 0},     {"", 0},        {"-3.5x", -3.5},
        {"- 3", -3},         {"+7", 7},      {".5", 0.5},    {"1.2.3", 1.2}, {"1,234", 1},
        {"1e3", 1000},       {"1E-2", 0.01}, {"12e", 12},    {"12e+", 12},   {"2d2", 200},
        {"\t4\n5", 45},      {"&H1F", 31},   {"&HFFFF", -1}, {"&H1Fzz", 31}, {"&O17", 15},
        {"&H", 0},           {"&", 0},       {"-", 0},       {"True", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
    // Overflow is the one case where Val raises.
    EXPECT_EQ(errorOf([] { Val("1e400"); }), err::Overflow);
}

}  // namespace
}  // namespace corwin
