/*
 * Checks the process-wide regional settings. It covers their Spanish (Mexico) defaults, how
 * platform date patterns expand each field and quoted literal, and the short, long and general
 * date texts built from them. It also checks that replacing the settings changes conversion,
 * formatting and parsing, while Val and number text keep the point. The RegionalChange fixture
 * saves the settings before each of its tests and puts them back afterwards, so setRegional in one
 * test cannot change what later tests see.
 */
#include "runtime/regional.h"

#include <gtest/gtest.h>

#include "runtime/convert.h"

namespace corwin {
namespace {

// Hour, minute and second default to zero, so at(2000, 3, 15) is midnight of that day.
Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return makeDate({y, mo, d, h, mi, s});
}

// Restores the process's settings when a test changed them.
class RegionalChange : public ::testing::Test {
  protected:
    void TearDown() override { setRegional(saved_); }

  private:
    // Initialised when gtest constructs the fixture, before the test body runs, so it holds the
    // settings from before any setRegional call.
    RegionalSettings saved_ = regional();
};

TEST(RegionalSettings, SpanishMexicoByDefault) {
    const RegionalSettings& r = regional();
    EXPECT_EQ(r.shortDate, "dd/MM/yyyy");
    EXPECT_EQ(r.longTime, "hh:mm:ss tt");
    EXPECT_EQ(r.amDesignator, "a. m.");
    EXPECT_EQ(r.pmDesignator, "p. m.");
    EXPECT_EQ(r.decimalSeparator, ".");
    EXPECT_EQ(r.thousandsSeparator, ",");
    EXPECT_EQ(r.dayNames[3], "miércoles");
    EXPECT_EQ(r.abbreviatedMonthNames[11], "dic.");
}

TEST(PlatformPattern, EveryField) {
    const Date friday = at(2014, 3, 21, 15, 4, 5);
    // At 00:07:09 the twelve-hour field h gives 12 while H gives 0, and t picks the AM designator.
    const Date morning = at(2013, 4, 5, 0, 7, 9);
    // A doubled quote yields one quote, and an unclosed quote still prints the rest of its text as
    // a literal.
    struct Case {
        Date date;
        const char* pattern;
        const char* text;
    } cases[] = {
        {friday, "d", "21"},
        {morning, "d", "5"},
        {morning, "dd", "05"},
        {friday, "ddd", "vie."},
        {friday, "dddd", "viernes"},
        {morning, "M", "4"},
        {morning, "MM", "04"},
        {friday, "MMM", "mar."},
        {friday, "MMMM", "marzo"},
        {morning, "y", "13"},
        {morning, "yy", "13"},
        {morning, "yyyy", "2013"},
        {friday, "h", "3"},
        {friday, "hh", "03"},
        {morning, "h", "12"},
        {friday, "H", "15"},
        {morning, "H", "0"},
        {morning, "HH", "00"},
        {friday, "m", "4"},
        {friday, "mm", "04"},
        {friday, "s", "5"},
        {friday, "ss", "05"},
        {friday, "t", "p"},
        {morning, "t", "a"},
        {friday, "tt", "p. m."},
        {morning, "tt", "a. m."},
        {friday, "d 'de' MMMM", "21 de marzo"},
        {friday, "'It''s' d", "It's 21"},
        {friday, "''d", "'21"},
        {friday, "dd/MM/yyyy HH:mm", "21/03/2014 15:04"},
        {friday, "'unclosed", "unclosed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPlatformPattern(c.date, c.pattern), c.text) << c.pattern;
}

TEST(DateTexts, ShortLongAndGeneral) {
    const Date friday = at(2014, 3, 21, 15, 4, 5);
    EXPECT_EQ(shortDateText(friday), "21/03/2014");
    EXPECT_EQ(longTimeText(friday), "03:04:05 p. m.");
    EXPECT_EQ(longDateText(friday), "viernes, 21 de marzo de 2014");
    EXPECT_EQ(longDateText(at(2000, 1, 3)), "lunes, 3 de enero de 2000");
    // generalDateText drops the time at midnight and the date on day zero. Date{-1.25} reads as
    // day -1 plus a quarter day: 06:00 on 29/12/1899.
    struct Case {
        Date date;
        const char* text;
    } cases[] = {
        {friday, "21/03/2014 03:04:05 p. m."},
        {at(2000, 3, 15, 10, 5), "15/03/2000 10:05:00 a. m."},
        {at(2000, 3, 15), "15/03/2000"},
        {Date{0}, "12:00:00 a. m."},
        {Date{0.5}, "12:00:00 p. m."},
        {Date{-1.25}, "29/12/1899 06:00:00 a. m."},
        {at(1899, 12, 31, 0, 0, 1), "31/12/1899 12:00:01 a. m."},
        {Date{36600.99999999}, "16/03/2000"},  // rounds to the next midnight
    };
    for (const auto& c : cases) EXPECT_EQ(generalDateText(c.date), c.text) << c.date.serial;
}

TEST_F(RegionalChange, OtherSettingsAreUsedEverywhere) {
    RegionalSettings us;
    us.shortDate = "M/d/yyyy";
    us.longTime = "h:mm:ss tt";
    us.amDesignator = "AM";
    us.pmDesignator = "PM";
    us.decimalSeparator = ",";
    us.thousandsSeparator = ".";
    us.dayNames[5] = "Friday";
    setRegional(us);
    EXPECT_EQ(CStr(Variant(at(2014, 3, 21, 15, 4, 5))), "3/21/2014 3:04:05 PM");
    EXPECT_EQ(formatPlatformPattern(at(2014, 3, 21), "dddd"), "Friday");
    // With ',' as the decimal separator, "1.234,5" is 1234.5, and the point-decimal form is no
    // longer numeric.
    EXPECT_DOUBLE_EQ(CDbl(Variant("1.234,5")), 1234.5);
    EXPECT_FALSE(IsNumeric(Variant("1,234.5")));
    Date d;
    ASSERT_TRUE(parseDate("21/03/2014 3:04 PM", d));
    EXPECT_EQ(Hour(d), 15);
    // Val and number text keep the point whatever the settings.
    EXPECT_DOUBLE_EQ(Val("1,5"), 1);
    EXPECT_EQ(numberText(1.5), "1.5");
}

}  // namespace
}  // namespace corwin
