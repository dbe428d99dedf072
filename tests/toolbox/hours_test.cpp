/*
 * Tests the hour-text helpers. Hrs2Seg reads hours, minutes and seconds at fixed character
 * positions, and Seg2Hrs writes a second count back without wrapping at a day. Fillhours pads
 * short texts, SumaHoras and RestaHoras add and subtract through seconds, MasDeUnDia tests for a
 * whole day, and HrsNumericas gives hours with the minutes as a fraction. A last group fixes how
 * toInt32 and toInt16 treat out-of-range values under the Wrap and Raise rules, and checks that
 * the largest readable hour texts stay in range under either rule.
 */
#include "toolbox/core/hours.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "runtime/date.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

using test_support::errorOf;

// Returns the date already wrapped in a Variant, as the hour helpers take Variants.
Variant at(int year, int month, int day, int hour, int minute, int second) {
    return Variant(makeDate({year, month, day, hour, minute, second}));
}

// After trimming, characters 1-2 are the hours, 4-5 the minutes and 7-8 the seconds. "8:30:00"
// thus reads 8 hours and no minutes (28800). "08:30" takes its seconds from the minutes (30600 +
// 30). "01:02:03999" stops after eight characters (3723). Empty, blank, omitted or non-numeric
// text gives 0, and a date contributes its time of day.
TEST(HoursToSeconds, ReadsFixedCharacterPositions) {
    struct Case {
        const char* what;
        Variant hours;
        std::int32_t seconds;
    };
    const Case cases[] = {
        {"full text", Variant("08:30:00"), 30600},
        {"empty", Variant(""), 0},
        {"blank", Variant("    "), 0},
        {"omitted", Variant(), 0},
        {"one-digit hour shifts the minutes", Variant("8:30:00"), 28800},
        {"no seconds reads the minutes again", Variant("08:30"), 30630},
        {"blanks around", Variant("  10:00:05 "), 36005},
        {"only the first eight characters", Variant("01:02:03999"), 3723},
        {"hours past a day", Variant("99:59:59"), 359999},
        {"date reads its time of day", at(2012, 3, 1, 17, 45, 30), 63930},
        {"afternoon time in 24-hour form", at(1899, 12, 30, 23, 0, 0), 82800},
        {"number", Variant(std::int32_t{830}), 83 * 3600 + 30},
        {"half a second rounds to even", Variant("00:01:.5"), 60},
        {"more than half rounds up", Variant("00:01:.6"), 61},
        {"not a number", Variant("ab:cd:ef"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Hrs2Seg(c.hours), c.seconds) << c.what;
}

// Null is an error here, unlike empty or omitted values, which count as zero.
TEST(HoursToSeconds, NullIsAnInvalidUseOfNull) {
    EXPECT_EQ(errorOf([] { Hrs2Seg(Variant::null()); }), err::InvalidUseOfNull);
}

// 3661 splits as 1 h, 1 min, 1 s. The hours keep growing past 24 (90000 gives 25:00:00). The
// largest int32, 2147483647, is 596523 × 3600 + 847, giving 596523:14:07. The smallest has an
// absolute value of 2147483648, one more, giving 14:08.
TEST(SecondsToHours, WritesTwoDigitFieldsWithoutWrapping) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3661, "01:01:01"},
        {86399, "23:59:59"},
        {90000, "25:00:00"},
        {360000, "100:00:00"},
        {std::numeric_limits<std::int32_t>::max(), "596523:14:07"},
        // Negative counts: a minus sign before the text of the absolute value.
        {-61, "-00:01:01"},
        {-1, "-00:00:01"},
        {std::numeric_limits<std::int32_t>::min(), "-596523:14:08"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Seg2Hrs(seconds), text) << seconds;
}

// Limited to 99:59:59 (359999) because reading back takes only two hour digits.
TEST(SecondsToHours, RoundTripsThroughHoursToSeconds) {
    for (std::int32_t s : {0, 1, 59, 60, 3599, 3600, 45296, 86399, 359999})
        EXPECT_EQ(Hrs2Seg(Variant(Seg2Hrs(s))), s) << s;
}

// Results are always HH:MM. "830" splits as 08:30, "8:5" keeps only the hour and gives 08:00, and
// "45" is minutes. Characters are counted, not bytes ("ñ:30" gives 00:30). The caller's text
// changes only when it is empty, becoming "00:00".
TEST(FillHours, NormalisesShortHourTexts) {
    struct Case {
        const char* given;
        const char* result;
        const char* afterwards;
    };
    const Case cases[] = {
        {"", "00:00", "00:00"},         {"8:5", "08:00", "8:5"}, {"830", "08:30", "830"},
        {"123:45", "123:45", "123:45"}, {"45", "00:45", "45"},   {"07:05", "07:05", "07:05"},
        {"ñ:30", "00:30", "ñ:30"},
    };
    for (const Case& c : cases) {
        std::string hours = c.given;
        EXPECT_EQ(Fillhours(hours), c.result) << c.given;
        EXPECT_EQ(hours, c.afterwards) << c.given;
    }
}

// "é" is two bytes but one character, so it fails like "8".
TEST(FillHours, OneCharacterLeavesNoRoomForMinutes) {
    for (const char* text : {"8", "é"}) {
        std::string hours = text;
        EXPECT_EQ(errorOf([&] { Fillhours(hours); }), err::InvalidProcedureCall) << text;
    }
}

// The sum is not wrapped at 24 hours. A date adds its time of day, and an empty text adds zero.
TEST(HoursSum, AddsWithoutWrappingAtADay) {
    EXPECT_EQ(SumaHoras(Variant("10:30:00"), Variant("15:45:30")), "26:15:30");
    EXPECT_EQ(SumaHoras(at(2012, 3, 1, 8, 0, 0), Variant("01:30:00")), "09:30:00");
    EXPECT_EQ(SumaHoras(Variant(""), Variant("00:00:01")), "00:00:01");
}

// Omitted and empty entries are skipped. Six 10-hour entries give 60:00:00. A Null entry still
// raises invalid use of Null.
TEST(HoursSum, ListFormSkipsOmittedAndEmptyValues) {
    struct Case {
        std::vector<Variant> hours;
        const char* sum;
    };
    const Case cases[] = {
        {{Variant("01:00:00"), Variant("02:00:00"), Variant("03:00:00")}, "06:00:00"},
        {{Variant("01:00:00"), Variant("02:00:00"), Variant("")}, "03:00:00"},
        {{Variant("01:00:00"), Variant("02:00:00"), Variant(), Variant(), Variant(),
          Variant("00:30:00")},
         "03:30:00"},
        {{Variant("10:00:00"), Variant("10:00:00"), Variant("10:00:00"), Variant("10:00:00"),
          Variant("10:00:00"), Variant("10:00:00")},
         "60:00:00"},
        {{Variant(), Variant()}, "00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(SumaHoras(c.hours), c.sum);
    const std::vector<Variant> withNull = {Variant("01:00:00"), Variant("01:00:00"),
                                           Variant::null()};
    EXPECT_EQ(errorOf([&] { SumaHoras(withNull); }), err::InvalidUseOfNull);
}

// A negative difference is written with a leading minus.
TEST(HoursDifference, SubtractsTheSecondFromTheFirst) {
    EXPECT_EQ(RestaHoras(Variant("17:30:00"), Variant("08:00:00")), "09:30:00");
    EXPECT_EQ(RestaHoras(Variant("08:00:00"), Variant("08:00:00")), "00:00:00");
    EXPECT_EQ(RestaHoras(Variant("08:00:00"), Variant("17:30:00")), "-09:30:00");
}

// Exactly 86400 seconds counts as more than a day; negative counts never do.
TEST(HoursMoreThanADay, AWholeDayAlreadyCounts) {
    EXPECT_FALSE(MasDeUnDia(86399));
    EXPECT_TRUE(MasDeUnDia(86400));
    EXPECT_TRUE(MasDeUnDia(std::numeric_limits<std::int32_t>::max()));
    EXPECT_FALSE(MasDeUnDia(-86400));
}

// Minutes over 60 are cut, not rounded, to hundredths: 20 gives 0.333 and then 0.33, and 59 gives
// 0.98. Seconds are ignored. Hours over 23, minutes or seconds of 60, extra or missing fields, and
// other text give 0. "8:30" gives 8 because the minute positions hold "0".
TEST(HoursAsNumber, CutsTheFractionToHundredths) {
    const std::pair<const char*, double> cases[] = {
        {"08:30", 8.5}, {"08:20", 8.33},  {"08:59", 8.98},    {"08:30:45", 8.5}, {"23:59", 23.98},
        {"00:00", 0},   {" 08:30 ", 8.5}, {"8:30", 8},  // fixed positions: minutes come from "0"
        {"25:00", 0},   {"08:60", 0},     {"08:30:60", 0},    {"", 0},           {"abc", 0},
        {"08", 0},      {"08:30pm", 0},   {"08:30:00:00", 0},
    };
    for (const auto& [text, hours] : cases)
        EXPECT_EQ(HrsNumericas(text), Currency::fromDouble(hours)) << text;
}

// Wrap keeps the low bits: 2^31 becomes the int32 minimum, one below the minimum becomes the
// maximum, and 65537 becomes 1 in 16 bits. Raise accepts each type's exact minimum but raises
// Overflow one step outside either end.
TEST(HoursOverflowRule, WrapKeepsTheLowBitsRaiseFails) {
    constexpr std::int64_t kBeyond32 = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    EXPECT_EQ(toInt32(kBeyond32, OverflowRule::Wrap), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(toInt32(-kBeyond32 - 1, OverflowRule::Wrap),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(toInt32(-kBeyond32, OverflowRule::Raise), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(errorOf([&] { toInt32(kBeyond32, OverflowRule::Raise); }), err::Overflow);
    EXPECT_EQ(errorOf([&] { toInt32(-kBeyond32 - 1, OverflowRule::Raise); }), err::Overflow);

    EXPECT_EQ(toInt16(32768, OverflowRule::Wrap), -32768);
    EXPECT_EQ(toInt16(65537, OverflowRule::Wrap), 1);
    EXPECT_EQ(toInt16(-32768, OverflowRule::Raise), -32768);
    EXPECT_EQ(errorOf([] { toInt16(32768, OverflowRule::Raise); }), err::Overflow);
    EXPECT_EQ(errorOf([] { toInt16(-32769, OverflowRule::Raise); }), err::Overflow);
}

// "99:99:99" reads as 356400 + 5940 + 99 = 362439 seconds. Six of them make 2174634, which is 604
// h and 234 s, so 604:03:54. "-9:-9:-9" reads as -32949, and minus 362439 gives -395388, which is
// 109 h, 49 min and 48 s.
TEST(HoursOverflowRule, LargestReadableHoursStayInRangeUnderEitherRule) {
    // Two hour digits at most: six of the largest readable texts cannot leave 32 bits.
    const std::array<Variant, 6> largest = {Variant("99:99:99"), Variant("99:99:99"),
                                            Variant("99:99:99"), Variant("99:99:99"),
                                            Variant("99:99:99"), Variant("99:99:99")};
    for (OverflowRule rule : {OverflowRule::Wrap, OverflowRule::Raise}) {
        EXPECT_EQ(Hrs2Seg(largest[0], rule), 362439);
        EXPECT_EQ(SumaHoras(largest, rule), "604:03:54");
        EXPECT_EQ(RestaHoras(Variant("-9:-9:-9"), largest[0], rule), "-109:49:48");
    }
}

}  // namespace
}  // namespace corwin::toolbox
