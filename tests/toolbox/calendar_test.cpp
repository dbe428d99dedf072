/*
 * Checks the Spanish calendar helpers. Bisiesto gives leap years and DiasMes month lengths.
 * CalcFDias gives a serial day number and DiasFechas the whole days between dates. Edad, EdadG and
 * FechaTrans write ages, and Lapso writes elapsed time. Dates arrive as Variants, built from
 * makeDate or from day/month/year texts. The CalendarTest fixture pins the runtime clock, so
 * functions that default to today give fixed results, and it releases the clock after each test.
 * Failure cases compare the error code that errorOf reports.
 */
#include "toolbox/core/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/date.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

using test_support::errorOf;

// The time parts default to midnight, so a date alone is the start of that day.
Variant on(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return Variant(makeDate({year, month, day, hour, minute, second}));
}

// CalcFDias takes Currency arguments, so whole counts are wrapped this way.
Currency whole(std::int64_t n) {
    return Currency::fromWhole(n);
}

// The argument order is day, month, year. Dividing by kScale drops the scaled fraction and keeps
// the whole day number.
std::int64_t serial(int day, int month, int year) {
    return CalcFDias(whole(day), whole(month), whole(year)).scaled / Currency::kScale;
}

// "Today" is fixed for every test and the clock runs again afterwards.
class CalendarTest : public testing::Test {
  protected:
    // Pins "today" to 20 June 2012, 10:30. The cases with an omitted or earlier end date expect
    // ages measured to this day.
    void SetUp() override { setFixedNow(makeDate({2012, 6, 20, 10, 30, 0})); }
    // Passing nullopt returns the clock to real time, so the pinned date cannot leak into tests
    // outside this fixture.
    void TearDown() override { setFixedNow(std::nullopt); }
};

TEST(CalendarLeapYear, EveryFourthYearCenturiesIncluded) {
    // The expectations say a year is leap whenever it is divisible by four, so 1900 and 2100 count
    // as leap. Texts are trimmed, and 2011.6 counts as leap, so a fractional year is rounded to
    // 2012 first.
    const std::pair<Variant, bool> cases[] = {
        {Variant(std::int16_t{2012}), true},
        {Variant(std::int16_t{2011}), false},
        {Variant(std::int16_t{1900}), true},
        {Variant(std::int16_t{2100}), true},
        {Variant(std::int32_t{2000}), true},
        {Variant("2012"), true},
        {Variant(" 2013 "), false},
        {Variant(2011.6), true},
        {Variant(-4.0), true},
    };
    // CStr labels each failure with the year as the runtime would print it.
    for (const auto& [year, leap] : cases) EXPECT_EQ(Bisiesto(year), leap) << CStr(year);
}

TEST_F(CalendarTest, LeapYearOmittedIsTheCurrentYear) {
    // The clock is read on each call: the same call gives true in the pinned 2012 and false after
    // the clock moves to 2013.
    EXPECT_TRUE(Bisiesto());
    setFixedNow(makeDate({2013, 1, 1}));
    EXPECT_FALSE(Bisiesto());
}

TEST(CalendarLeapYear, YearThatIsNoNumberFails) {
    // A non-numeric or empty text is a type mismatch, while Null has its own error.
    EXPECT_EQ(errorOf([] { Bisiesto(Variant("dos mil")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Bisiesto(Variant("")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Bisiesto(Variant::null()); }), err::InvalidUseOfNull);
}

// Months outside 1 to 12, negative ones included, return 0 and raise no error. February has 29
// days in 1900 and 2100, following the same every-fourth-year rule.
TEST(CalendarMonthDays, LengthsAndOutOfRangeMonths) {
    struct Case {
        std::int16_t month, year, days;
    };
    const Case cases[] = {
        {1, 2011, 31},  {2, 2011, 28},  {2, 2012, 29}, {2, 2100, 29}, {2, 1900, 29},
        {4, 2011, 30},  {6, 2011, 30},  {7, 2011, 31}, {8, 2011, 31}, {9, 2011, 30},
        {11, 2011, 30}, {12, 2011, 31}, {13, 2011, 0}, {0, 2011, 0},  {-1, 2011, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiasMes(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(CalendarDayNumber, KnownDayAndNeighbours) {
    // Anchors the count on a known value. The neighbour differences then check that each month end
    // advances by one day.
    EXPECT_EQ(serial(1, 3, 2011), 734565);
    struct Case {
        int dayA, monthA, dayB, monthB, year;
        std::int64_t difference;
    };
    // The end of February gives a gap of 2 in 2012 and 2000 but 1 in 2011 and 1900. So the day
    // count follows the Gregorian century rule, unlike the leap-year test above.
    const Case cases[] = {
        {31, 1, 1, 2, 2011, 1}, {31, 1, 1, 2, 2012, 1}, {31, 1, 1, 2, 1900, 1},
        {28, 2, 1, 3, 2012, 2}, {28, 2, 1, 3, 2011, 1}, {28, 2, 1, 3, 1900, 1},
        {28, 2, 1, 3, 2000, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serial(c.dayB, c.monthB, c.year) - serial(c.dayA, c.monthA, c.year), c.difference)
            << c.dayA << "/" << c.monthA << "/" << c.year;
    EXPECT_EQ(serial(1, 1, 2013) - serial(31, 12, 2012), 1);
}

TEST(CalendarDayNumber, ConsecutiveCalendarDaysGetConsecutiveNumbers) {
    // The count must follow the calendar day by day, across leap and century years.
    const std::int64_t offset = serial(1, 1, 1896) - dayNumber(1896, 1, 1);
    // Steps through every day from 1896 to 2104, crossing 1900, 2000 and 2100. Any skipped or
    // doubled day would change the offset. ASSERT stops at the first break.
    for (std::int64_t n = dayNumber(1896, 1, 1); n <= dayNumber(2104, 12, 31); ++n) {
        const DateParts p = splitDate(Date{static_cast<double>(n)});
        ASSERT_EQ(serial(p.day, p.month, p.year) - n, offset)
            << p.day << "/" << p.month << "/" << p.year;
    }
}

TEST(CalendarDayNumber, BadMonthAndHugeYearFail) {
    // Months 13 and 0 are out of range. 12.5 is accepted while 12.6 is not, so the month is
    // rounded before the check, with 12.5 going to 12.
    EXPECT_EQ(errorOf([] { CalcFDias(whole(1), whole(13), whole(2012)); }),
              err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf([] { CalcFDias(whole(1), whole(0), whole(2012)); }),
              err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf([] { CalcFDias(whole(1), Currency::fromDouble(12.6), whole(2012)); }),
              err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf([] { CalcFDias(whole(1), Currency::fromDouble(12.5), whole(2012)); }), 0);
    // A year this large makes the day count exceed what Currency can hold.
    EXPECT_EQ(errorOf([] { CalcFDias(whole(1), whole(1), whole(900'000'000'000'000)); }),
              err::Overflow);
}

TEST(CalendarDaysBetween, WholeDaysTimesIgnored) {
    struct Case {
        const char* what;
        Variant from, to;
        std::int64_t days;
    };
    // The result is whole days and its sign follows the order of the arguments. Texts are read as
    // day/month/year, and times of day are dropped before counting: 23:59:59 to 00:00:01 the next
    // day is one day.
    const Case cases[] = {
        {"same date", on(2012, 5, 10), on(2012, 5, 10), 0},
        {"leap year", on(2012, 1, 1), on(2013, 1, 1), 366},
        {"backwards", on(2013, 1, 1), on(2012, 1, 1), -366},
        {"texts read day/month/year", Variant("28/02/2012"), Variant("01/03/2012"), 2},
        {"late to early next day", on(2012, 3, 1, 23, 59, 59), on(2012, 3, 2, 0, 0, 1), 1},
        {"same day, times apart", on(2012, 3, 1, 0, 0, 0), on(2012, 3, 1, 23, 0, 0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DiasFechas(c.from, c.to), whole(c.days)) << c.what;
}

TEST(CalendarDaysBetween, UnreadableDatesFail) {
    // An impossible date and an empty date-mask text both fail as type mismatches rather than
    // reading as zero.
    EXPECT_EQ(errorOf([] { DiasFechas(Variant("31/02/2012"), on(2012, 1, 1)); }),
              err::TypeMismatch);
    EXPECT_EQ(errorOf([] { DiasFechas(on(2012, 1, 1), Variant("  /  /    ")); }),
              err::TypeMismatch);
}

// Edad takes the mode by reference. modeAfterwards is the value it must leave there.
struct AgeCase {
    const char* what;
    Variant from, to;
    const char* mode;
    bool dropZeros, showDays;
    const char* text;
    const char* modeAfterwards;
};

TEST(CalendarAge, ThreeModesWithAndWithoutZeros) {
    const Variant from = on(2000, 3, 15), to = on(2012, 6, 20);
    // L gives words, C initials and N bare numbers. Lower case is raised, and any other mode,
    // including " C" with its leading blank, becomes L. Years are unpadded, while months and days
    // take two digits. dropZeros leaves out zero parts, down to a lone "." for equal dates.
    // showDays appends the total day count with thousands separators in parentheses. Months are
    // counted on the calendar, so 31 January to 1 March is one month and one day.
    const AgeCase cases[] = {
        {"defaults", from, to, "L", true, false, "12 Años, 03 Meses, 05 Días.", "L"},
        {"initials", from, to, "c", true, false, "12 a, 03 m, 05 d.", "C"},
        {"numbers only", from, to, "n", true, false, "12, 03, 05.", "N"},
        {"unknown mode", from, to, "x", true, false, "12 Años, 03 Meses, 05 Días.", "L"},
        {"empty mode", from, to, "", true, false, "12 Años, 03 Meses, 05 Días.", "L"},
        {"mode is not trimmed", from, to, " C", true, false, "12 Años, 03 Meses, 05 Días.", "L"},
        {"day count", from, to, "L", true, true, "12 Años, 03 Meses, 05 Días. (4,480)", "L"},
        {"one year", on(2011, 5, 10), on(2012, 5, 10), "L", true, false, "1 Año.", "L"},
        {"one year with zeros", on(2011, 5, 10), on(2012, 5, 10), "L", false, false,
         "1 Año, 00 Meses, 00 Días.", "L"},
        {"one year initials with zeros", on(2011, 5, 10), on(2012, 5, 10), "C", false, false,
         "1 a, 00 m, 00 d.", "C"},
        {"equal dates", on(2012, 5, 10), on(2012, 5, 10), "L", true, false, ".", "L"},
        {"equal dates with zeros", on(2012, 5, 10), on(2012, 5, 10), "L", false, false,
         "0 Años, 00 Meses, 00 Días.", "L"},
        {"equal dates numbers with zeros", on(2012, 5, 10), on(2012, 5, 10), "N", false, true,
         "0, 00, 00. (0)", "N"},
        {"consecutive days", on(2012, 3, 1), on(2012, 3, 2), "L", true, false, "01 Día.", "L"},
        {"consecutive across a month", on(2012, 1, 31), on(2012, 2, 1), "L", true, false, "01 Día.",
         "L"},
        {"consecutive with zeros", on(2012, 3, 1), on(2012, 3, 2), "L", false, false,
         "0 Años, 00 Meses, 01 Día.", "L"},
        {"two days", on(2012, 3, 1), on(2012, 3, 3), "L", true, false, "02 Días.", "L"},
        {"years and days, no months", on(2011, 5, 10), on(2012, 5, 15), "L", true, false,
         "1 Año, 05 Días.", "L"},
        {"texts", Variant("15/03/2000"), Variant("20/06/2012"), "L", true, false,
         "12 Años, 03 Meses, 05 Días.", "L"},
        // Counted on the calendar: days past the last whole month never reach a month.
        {"long span with thousands", on(1980, 12, 31), on(2012, 1, 1), "L", true, true,
         "31 Años, 01 Día. (11,323)", "L"},
        {"same day of another month", on(2012, 3, 15), on(2012, 5, 15), "L", true, false,
         "02 Meses.", "L"},
        {"same day a year and months later", on(2011, 5, 10), on(2012, 7, 10), "L", true, false,
         "1 Año, 02 Meses.", "L"},
        {"from the 31st into a short month", on(2012, 1, 31), on(2012, 3, 1), "L", true, false,
         "01 Mes, 01 Día.", "L"},
        {"from the 31st to the end of February", on(2012, 1, 31), on(2012, 2, 29), "L", true, false,
         "01 Mes.", "L"},
    };
    for (const AgeCase& c : cases) {
        // A fresh copy per case, because Edad rewrites the mode it is given.
        std::string mode = c.mode;
        EXPECT_EQ(Edad(c.from, c.to, mode, c.dropZeros, c.showDays), c.text) << c.what;
        EXPECT_EQ(mode, c.modeAfterwards) << c.what;
    }
}

TEST(CalendarAge, UnreadableDatesFail) {
    std::string mode = "L";
    // An end earlier than the start is an invalid call. An unreadable text is a type mismatch, and
    // Null has its own error.
    EXPECT_EQ(errorOf([&] { Edad(on(2012, 1, 2), on(2012, 1, 1), mode); }),
              err::InvalidProcedureCall);
    EXPECT_EQ(errorOf([&] { Edad(Variant("no es fecha"), on(2012, 1, 1), mode); }),
              err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { Edad(on(2012, 1, 1), Variant::null(), mode); }), err::InvalidUseOfNull);
}

TEST_F(CalendarTest, AgeFromBirthAsDigitsAndWords) {
    struct Case {
        const char* what;
        Variant born, until;
        const char* digits;
        const char* words;
    };
    // EdadG gives two-digit "YY-MM-DD". FechaTrans gives words with unpadded numbers, "Dia"
    // without an accent, and an empty string for no difference. An omitted end, an end before
    // birth and a blank date-mask text all fall back to the pinned 20 June 2012.
    const Case cases[] = {
        {"366 days", on(2011, 1, 1), on(2012, 1, 2), "01-00-00", "1 Año."},
        {"365 days", on(2011, 1, 1), on(2012, 1, 1), "00-11-30", "11 Meses, 30 Dias."},
        {"368 days", on(2011, 1, 1), on(2012, 1, 4), "01-00-02", "1 Año, 2 Dias."},
        {"one day", on(2012, 1, 1), on(2012, 1, 2), "00-00-01", "1 Dia."},
        {"one month", on(2012, 1, 1), on(2012, 2, 1), "00-01-00", "1 Mes."},
        {"years and months", on(2010, 1, 1), on(2012, 3, 1), "02-02-00", "2 Años, 2 Meses."},
        {"all three", on(2000, 1, 1), on(2001, 2, 2), "01-01-01", "1 Año, 1 Mes, 1 Dia."},
        {"same day", on(2012, 5, 5), on(2012, 5, 5), "00-00-00", ""},
        {"birth today", on(2012, 6, 20), Variant(), "00-00-00", ""},
        {"omitted end is today", on(2011, 6, 20), Variant(), "01-00-00", "1 Año."},
        {"end before birth means today", on(2011, 6, 20), on(2000, 1, 1), "01-00-00", "1 Año."},
        // As texts "01/07/2011" sorts before "20/06/2011"; as dates it is later.
        {"texts compared as dates", Variant("20/06/2011"), Variant("01/07/2011"), "00-00-11",
         "11 Dias."},
        {"texts", Variant("01/01/2011"), Variant("02/01/2012"), "01-00-00", "1 Año."},
        {"empty date box is no date", on(2011, 6, 20), Variant("  /  /    "), "01-00-00", "1 Año."},
        {"times of day ignored", on(2011, 1, 1, 23, 0, 0), on(2012, 1, 2, 1, 0, 0), "01-00-00",
         "1 Año."},
        {"years past a century keep two digits", on(1900, 1, 1), on(2012, 6, 20), "12-05-19",
         "12 Años, 5 Meses, 19 Dias."},
    };
    for (const Case& c : cases) {
        // Both functions get the same pair, so their digits and words must describe the same span.
        EXPECT_EQ(EdadG(c.born, c.until), c.digits) << c.what;
        EXPECT_EQ(FechaTrans(c.born, c.until), c.words) << c.what;
    }
}

TEST_F(CalendarTest, AgeFromBirthUnreadableDatesFail) {
    // Only a blank mask as the end falls back to today. As birth it fails, and so does any
    // unreadable text in either place.
    EXPECT_EQ(errorOf([] { EdadG(Variant("ayer"), Variant()); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { EdadG(on(2011, 1, 1), Variant("ayer")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { FechaTrans(Variant("  /  /    "), Variant()); }), err::TypeMismatch);
}

TEST(CalendarElapsed, SameDayAndAcrossDays) {
    struct Case {
        const char* what;
        Variant from, to;
        const char* text;
    };
    // The time is always HH:MM:SS followed by "Hrs.". Years, months and days come first only when
    // they are not zero, with "y" before the time. When the end's time of day is earlier, a day is
    // borrowed, as in 22:00 to 06:15 the next day giving 08:15:00.
    const Case cases[] = {
        {"same day", on(2012, 3, 1, 8, 0, 0), on(2012, 3, 1, 17, 30, 0), "09:30:00 Hrs."},
        {"same moment", on(2012, 3, 1, 8, 0, 0), on(2012, 3, 1, 8, 0, 0), "00:00:00 Hrs."},
        {"texts", Variant("01/03/2012 08:00:00"), Variant("01/03/2012 17:30:15"), "09:30:15 Hrs."},
        {"over midnight borrows a day", on(2012, 3, 1, 22, 0, 0), on(2012, 3, 2, 6, 15, 0),
         "08:15:00 Hrs."},
        {"just under a day", on(2012, 3, 1, 10, 0, 0), on(2012, 3, 2, 9, 59, 59), "23:59:59 Hrs."},
        {"exactly a day", on(2012, 3, 1, 10, 0, 0), on(2012, 3, 2, 10, 0, 0),
         "1 Día y 00:00:00 Hrs."},
        {"a day and an hour", on(2012, 3, 1, 8, 0, 0), on(2012, 3, 2, 9, 0, 0),
         "1 Día y 01:00:00 Hrs."},
        {"borrowing leaves one day", on(2012, 3, 1, 10, 0, 0), on(2012, 3, 3, 9, 30, 0),
         "1 Día y 23:30:00 Hrs."},
        {"days", on(2012, 3, 1, 8, 0, 0), on(2012, 3, 6, 8, 0, 1), "5 Días y 00:00:01 Hrs."},
        {"months and days", on(2012, 1, 1, 8, 0, 0), on(2012, 3, 15, 10, 0, 0),
         "2 Meses, 14 Días y 02:00:00 Hrs."},
        {"one month", on(2012, 1, 1), on(2012, 2, 1), "1 Mes y 00:00:00 Hrs."},
        {"all three", on(2000, 1, 1), on(2001, 2, 2, 1, 2, 3),
         "1 Año, 1 Mes, 1 Día y 01:02:03 Hrs."},
        {"years and days", on(2000, 1, 1), on(2002, 1, 4), "2 Años, 3 Días y 00:00:00 Hrs."},
        // With no months and no days the separator after the years still stands.
        {"a year exactly", on(2000, 1, 1), on(2001, 1, 1), "1 Año,  y 00:00:00 Hrs."},
    };
    for (const Case& c : cases) EXPECT_EQ(Lapso(c.from, c.to), c.text) << c.what;
}

TEST(CalendarElapsed, EndBeforeStartOrUnreadableFails) {
    // An end earlier than the start is an invalid call, even by one second, or when a later day
    // has an earlier hour in the wrong order.
    EXPECT_EQ(errorOf([] { Lapso(on(2012, 3, 1, 9, 0, 0), on(2012, 3, 1, 8, 59, 59)); }),
              err::InvalidProcedureCall);
    EXPECT_EQ(errorOf([] { Lapso(on(2012, 3, 2, 8, 0, 0), on(2012, 3, 1, 9, 0, 0)); }),
              err::InvalidProcedureCall);
    // An unreadable text and an impossible date such as 32 January are type mismatches.
    EXPECT_EQ(errorOf([] { Lapso(Variant("mañana"), on(2012, 3, 1)); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Lapso(on(2012, 3, 1), Variant("32/01/2012")); }), err::TypeMismatch);
}

}  // namespace
}  // namespace corwin::toolbox
