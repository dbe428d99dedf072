/*
 * Tests the formatting functions that turn numbers, fixed-point currency and dates into text
 * through patterns, and Format, which picks the numeric or date form from the Variant's type and
 * the pattern. The expected texts use the regional settings in force: "." for decimals, "," for
 * thousands, and Spanish day, month and AM/PM names. The last test swaps those settings for comma
 * decimals and restores them. Most tests are tables of value, pattern and expected text, checked
 * in a loop that reports the failing pattern.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include "runtime/convert.h"
#include "runtime/regional.h"
#include "runtime/vb_error.h"

namespace corwin {
namespace {

// Builds a Date from calendar parts. Omitted time parts mean midnight.
Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return makeDate({y, mo, d, h, mi, s});
}

struct NumberCase {
    double value;
    const char* pattern;
    const char* text;
};

// "#" prints a digit only when needed, while "0" always prints one. Rounding happens before
// grouping, so 999.5 with no decimals becomes "1,000". A negative value puts its minus sign before
// the literal "$ ", giving "-$ 1,234.56". The "#0" pair in "##0.#0" still forces two decimals.
TEST(FormatNumber, PatternsOfTheSuite) {
    const NumberCase cases[] = {
        {37.5, "##0.0", "37.5"},
        {0, "##0.0", "0.0"},
        {100, "##0.0", "100.0"},
        {0.05, "##0.0", "0.1"},
        {1234.56, "##0.0", "1234.6"},
        {-37.5, "##0.0", "-37.5"},
        {1234.5, "#,###,###,##0.#0", "1,234.50"},
        {0, "#,###,###,##0.#0", "0.00"},
        {1234.567, "#,###,###,##0.#0", "1,234.57"},
        {1234567890.123, "#,###,###,##0.#0", "1,234,567,890.12"},
        {1234567, "###,###,##0", "1,234,567"},
        {0, "###,###,##0", "0"},
        {12, "###,###,##0", "12"},
        {999.5, "###,###,##0", "1,000"},
        {-1234567, "###,###,##0", "-1,234,567"},
        {1e15, "#,###,###,###,###,###,##0", "1,000,000,000,000,000"},
        {123456789012345, "#,###,###,###,###,###,##0", "123,456,789,012,345"},
        {4194304, "##,###,##0", "4,194,304"},
        {16777216, "###,###,###,##0", "16,777,216"},
        {1234.56, "$ #,###,###,###,###,##0.00", "$ 1,234.56"},
        {0, "$ #,###,###,###,###,##0.00", "$ 0.00"},
        {0.005, "$ #,###,###,###,###,##0.00", "$ 0.01"},
        {-1234.56, "$ #,###,###,###,###,##0.00", "-$ 1,234.56"},
        {999999999999.99, "$ #,###,###,###,###,##0.00", "$ 999,999,999,999.99"},
        {1234.56, "#,###,###,###,###,##0.00", "1,234.56"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.pattern), c.text) << c.pattern << " " << c.value;
}

TEST(FormatNumber, RoundingIsHalfAwayFromZeroOnDecimalDigits) {
    const NumberCase cases[] = {
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {0.5, "0", "1"},
        {1.005, "0.00", "1.01"},
        {2.675, "0.00", "2.68"},
        {0.125, "0.00", "0.13"},
        {-0.125, "0.00", "-0.13"},
        {12.345, "0.00", "12.35"},
        {-0.004, "0.00", "0.00"},
        {9.995, "0.00", "10.00"},
        {0.1 + 0.2, "0.0000000000", "0.3000000000"},
        {1.0 / 3, "0.00000", "0.33333"},
        {99.96, "#0.0", "100.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.pattern), c.text) << c.pattern << " " << c.value;
}

// A decimal point with no digit after it stays ("5."). "#" before the point drops the leading zero
// (".5"). A pattern with no integer placeholder still prints the whole integer part (12.50). "%"
// multiplies by 100. Digits fill placeholders around literals from the right, so 5551234567
// becomes "(555) 123-4567". Quotes and backslashes make literals. ";" splits positive, negative
// and zero sections, but an empty negative section falls back to the first one with a minus sign,
// and a ";" inside quotes is text. 1e20 prints every digit with no exponent.
TEST(FormatNumber, PlaceholdersLiteralsAndSections) {
    const NumberCase cases[] = {
        {42, "00000", "00042"},
        {5, "#.##", "5."},
        {0.5, "#.##", ".5"},
        {0.5, "0.##", "0.5"},
        {1.25, "0.0#", "1.25"},
        {1.2, "0.0#", "1.2"},
        {12.5, ".00", "12.50"},
        {0.256, "0.00%", "25.60%"},
        {5551234567, "(###) ###-####", "(555) 123-4567"},
        {5, "\"Total: \"0", "Total: 5"},
        {5, "\\#0", "#5"},
        {5, "0 \"kg.\"", "5 kg."},
        {1234, "#,##0;(#,##0)", "1,234"},
        {-1234, "#,##0;(#,##0)", "(1,234)"},
        {0, "0.00;-0.00;\\Z\\e\\r\\o", "Zero"},
        {-1, "0;;\"nada\"", "-1"},
        {1234567, "#,##0 \"a;b\"", "1,234,567 a;b"},
        {7, "", "7"},
        {1e20, "0", "100000000000000000000"},
        {1e-20, "0.00", "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.pattern), c.text) << c.pattern << " " << c.value;
}

TEST(FormatNumber, CurrencyKeepsEveryDigit) {
    // 6700 scaled units add .67, so one whole unit is 10000 scaled units. The expected text keeps
    // all 17 digits of the value.
    const Currency big{Currency::fromWhole(123456789012345).scaled + 6700};
    EXPECT_EQ(formatCurrency(big, "$ #,###,###,###,###,##0.00"), "$ 123,456,789,012,345.67");
    // INT64_MAX is 922,337,203,685,477.5807, which rounds half away from zero to .58 at two
    // decimals. INT64_MIN prints exactly at four decimals, and -50 units (-0.005) rounds away from
    // zero to -0.01.
    EXPECT_EQ(formatCurrency(Currency{INT64_MAX}, "#,##0.00"), "922,337,203,685,477.58");
    EXPECT_EQ(formatCurrency(Currency{INT64_MIN}, "#,##0.0000"), "-922,337,203,685,477.5808");
    EXPECT_EQ(formatCurrency(Currency{-50}, "0.00"), "-0.01");
    // Through Format, a Currency Variant must give the same exact digits as formatCurrency.
    EXPECT_EQ(Format(Variant(big), "#,##0.00"), "123,456,789,012,345.67");
}

struct DateCase {
    Date date;
    const char* pattern;
    const char* text;
};

// "dddddd" is the long regional date and "ddddd" the short one. "AmPm" and "AMPM" both print the
// regional marker text, and a "." written after the marker stays as a literal.
TEST(FormatDate, PatternsOfTheSuite) {
    const Date friday = at(2014, 3, 21, 15, 4, 5);
    const Date capture = at(2013, 4, 15, 9, 5, 0);
    const DateCase cases[] = {
        {capture, "yyyymmdd", "20130415"},
        {capture, "yyyymmdd_hhmm", "20130415_0905"},
        {friday, "dd/mm/yyyy hh:mm:ss", "21/03/2014 15:04:05"},
        {capture, "dd/mm/yyyy hh:mm:ss", "15/04/2013 09:05:00"},
        {friday, "dddddd", "viernes, 21 de marzo de 2014"},
        {friday, "ddddd", "21/03/2014"},
        {friday, "ddd, dd-mmm-yyyy", "vie., 21-mar.-2014"},
        {friday, "dddd dd-mmm-yyyy", "viernes 21-mar.-2014"},
        {friday, "hh:mm:ss AmPm", "03:04:05 p. m."},
        {friday, "hh:mm:ss AmPm.", "03:04:05 p. m.."},
        {capture, "hh:mm:ss AMPM", "09:05:00 a. m."},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDate(c.date, c.pattern), c.text) << c.pattern;
}

// "A/P" and "AM/PM" print in the case they are written, and the hour becomes 1–12 with midnight as
// 12 AM. "m" means minutes next to an hour or second field and months elsewhere. For 21 March
// 2014, "y" is the day of the year (31+28+21=80), "w" is the weekday counted from Sunday (Friday
// gives 6), and "ww" is week 12 with weeks starting on Sunday. "c", "ttttt" and an empty pattern
// give the general date and time.
TEST(FormatDate, FieldsClockAndLiterals) {
    const Date friday = at(2014, 3, 21, 15, 4, 5);
    const Date capture = at(2013, 4, 15, 9, 5, 0);
    const DateCase cases[] = {
        {friday, "hh:mm AM/PM", "03:04 PM"},
        {capture, "hh:mm AM/PM", "09:05 AM"},
        {friday, "hh:mm am/pm", "03:04 pm"},
        {friday, "h:nn A/P", "3:04 P"},
        {capture, "h:nn a/p", "9:05 a"},
        {at(2014, 3, 21), "h AM/PM", "12 AM"},
        {at(2014, 3, 21, 12), "h AM/PM", "12 PM"},
        {at(2014, 3, 21), "hh:nn", "00:00"},
        {friday, "HH:NN:SS", "15:04:05"},
        {capture, "h:n:s", "9:5:0"},
        {friday, "mm:ss", "04:05"},
        {friday, "m/d/yy", "3/21/14"},
        {friday, "DD/MM/YYYY", "21/03/2014"},
        {friday, "mmmm", "marzo"},
        {friday, "mmm", "mar."},
        {friday, "dddd", "viernes"},
        {friday, "\\d\\d dd", "dd 21"},
        {friday, "\"dd de \"dd", "dd de 21"},
        {friday, "d \"de\" mmmm \"de\" yyyy", "21 de marzo de 2014"},
        {friday, "q", "1"},
        {friday, "y", "80"},
        {friday, "w", "6"},
        {friday, "ww", "12"},
        {friday, "c", "21/03/2014 03:04:05 p. m."},
        {friday, "ttttt", "03:04:05 p. m."},
        {friday, "", "21/03/2014 03:04:05 p. m."},
        {at(1999, 1, 2), "yy", "99"},
        {at(2005, 1, 2), "yy", "05"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDate(c.date, c.pattern), c.text) << c.pattern;
}

// Text that reads as a number, even with blanks and grouping, is formatted as one. Text that reads
// as a date formats as a date, or as its serial day number (15/03/2000 is 36600), and the reverse
// works too. A fraction of a day is a time, so .5 is 12:00. Unreadable text comes back unchanged.
// True is -1 as a number and "True" with no pattern. Empty and Null give "".
TEST(Format, ChoosesTheFormByValueAndPattern) {
    const Date friday = at(2014, 3, 21, 15, 4, 5);
    struct Case {
        Variant value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {Variant(37.5), "##0.0", "37.5"},
        {Variant(std::int32_t{1234567}), "###,###,##0", "1,234,567"},
        {Variant(std::int16_t{-5}), "0.00", "-5.00"},
        {Variant(true), "0", "-1"},
        {Variant("1234.5"), "#,##0.00", "1,234.50"},
        {Variant(" 1,234.5 "), "#,##0.00", "1,234.50"},
        {Variant("21/03/2014"), "dddd", "viernes"},
        {Variant("15/03/2000"), "0", "36600"},
        {Variant("36600"), "dd/mm/yyyy", "15/03/2000"},
        {Variant("abc"), "0.00", "abc"},
        {Variant("abc"), "dd/mm/yyyy", "abc"},
        {Variant(friday), "dd/mm/yyyy", "21/03/2014"},
        {Variant(Date{36600.5}), "0.00", "36600.50"},
        {Variant(36600.5), "dd/mm/yyyy hh:nn", "15/03/2000 12:00"},
        {Variant(friday), "", "21/03/2014 03:04:05 p. m."},
        {Variant(1234.5), "", "1234.5"},
        {Variant(true), "", "True"},
        {Variant("texto"), "", "texto"},
        {Variant(), "0.00", ""},
        {Variant::null(), "0.00", ""},
        {Variant::null(), "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.pattern;
}

TEST(Format, DatesOutOfRangeOverflow) {
    try {
        // 1e10 days lies outside the date range, so asking for a date form must raise Overflow.
        // The FAIL only runs if no exception was raised.
        Format(Variant(1e10), "dd/mm/yyyy");
        FAIL() << "no error raised";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::Overflow);
    }
}

TEST(Format, RegionalSeparatorsAreUsed) {
    const RegionalSettings saved = regional();
    RegionalSettings comma = saved;
    comma.decimalSeparator = ",";
    comma.thousandsSeparator = ".";
    setRegional(comma);
    const std::string text = formatNumber(1234567.5, "#,##0.00");
    // The settings are restored right after the call and before the check, so a failing comparison
    // cannot leave other tests with comma decimals.
    setRegional(saved);
    EXPECT_EQ(text, "1.234.567,50");
}

}  // namespace
}  // namespace corwin
