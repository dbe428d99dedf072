/*
 * Tests the date-text helpers: day and month names in Spanish or English, long or short, from
 * sDias and Meses; the heading built by Fechador from a date, a language and a city; and the
 * greeting from Saludos, chosen by the time of day. A fixture fixes the clock at Friday 21 March
 * 2014, 15:04:05, so omitted dates and printed times are predictable. Text dates are read as
 * day/month/year, and text that cannot be read raises a type mismatch.
 */
#include "toolbox/core/date_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/clock.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

// Builds a Date with the time of day defaulting to midnight.
Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return makeDate({year, month, day, hour, minute, second});
}

using test_support::errorOf;

// Fixes the clock at Friday 21 March 2014, 15:04:05 unless a test moves it.
class DateTextClock : public testing::Test {
  protected:
    // 15:04:05 is chosen so the twelve-hour time in headings reads 03:04:05 p. m.
    void SetUp() override { setFixedNow(at(2014, 3, 21, 15, 4, 5)); }
    void TearDown() override { setFixedNow(std::nullopt); }
};

struct NameCase {
    Date date;
    bool spanish;
    bool full;
    std::string day;
    std::string month;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.day << ' ' << c.month;
}

class DateTextNames : public testing::TestWithParam<NameCase> {};

// spanish picks the language table and full picks the whole name over the short form, which ends
// with a period.
TEST_P(DateTextNames, FollowTheLibraryTables) {
    const NameCase& c = GetParam();
    EXPECT_EQ(sDias(c.date, c.spanish, c.full), c.day);
    EXPECT_EQ(Meses(c.date, c.spanish, c.full), c.month);
}

// Short forms keep three characters, so "Mié." and "Sáb." keep the accented letter whole rather
// than cutting it at three bytes.
INSTANTIATE_TEST_SUITE_P(DateText, DateTextNames,
                         testing::Values(
                             // Wednesday 14 May 2014; short forms cut by characters, not bytes.
                             NameCase{at(2014, 5, 14), true, false, "Mié.", "May."},
                             NameCase{at(2014, 5, 14), false, false, "Wed.", "May."},
                             NameCase{at(2014, 5, 14), true, true, "Miércoles", "Mayo"},
                             NameCase{at(2014, 5, 14), false, true, "Wednesday", "May"},
                             NameCase{at(2014, 9, 13), true, false, "Sáb.", "Sep."},
                             NameCase{at(2014, 9, 13), true, true, "Sábado", "Septiembre"},
                             NameCase{at(2014, 12, 28), false, true, "Sunday", "December"},
                             NameCase{at(2014, 1, 5), true, true, "Domingo", "Enero"}));

// "05/03/2012" is 5 March, a Monday, not 3 May.
TEST(DateTextNames, ReadTextAsDayMonthYearAndRejectOtherText) {
    EXPECT_EQ(sDias(Variant("05/03/2012"), false, true), "Monday");
    EXPECT_EQ(Meses(Variant("05/03/2012"), true, true), "Marzo");
    EXPECT_EQ(errorOf([] { sDias(Variant("mañana"), true, true); }), err::TypeMismatch);
}

// Date, language and city are Variants so a default-constructed one can stand for an omitted
// argument.
struct HeadingCase {
    const char* what;
    Variant date, language, city;
    bool longText;
    bool withTime;
    std::string expected;
};

void PrintTo(const HeadingCase& c, std::ostream* os) {
    *os << c.what;
}

class DateTextFechador : public DateTextClock, public testing::WithParamInterface<HeadingCase> {};

TEST_P(DateTextFechador, WritesTheHeading) {
    const HeadingCase& c = GetParam();
    EXPECT_EQ(Fechador(c.date, c.language, c.city, c.longText, c.withTime), c.expected);
}

// A default Variant plays the omitted argument in the cases below.
const Variant kOmitted;

// Only an upper-case 'E' as the first letter selects Spanish; 'e' and "" select English, while an
// omitted language gives Spanish. The city is trimmed, and an empty or blank city drops both the
// city and its separator (" a " in Spanish, ", " in English). The time comes from the clock, not
// from the date's 08:00. Long Spanish writes the day without a leading zero ("5 de marzo"); the
// short forms keep it ("05-mar.").
INSTANTIATE_TEST_SUITE_P(
    DateText, DateTextFechador,
    testing::Values(HeadingCase{"all omitted", kOmitted, kOmitted, kOmitted, true, false,
                                "México, D.F. a viernes, 21 de marzo de 2014"},
                    HeadingCase{"empty mask means today", Variant("  /  /    "), kOmitted, kOmitted,
                                true, false, "México, D.F. a viernes, 21 de marzo de 2014"},
                    HeadingCase{"Spanish short", Variant("05/03/2012"), Variant("E"), kOmitted,
                                false, false, "México, D.F. a lun., 05-mar.-2012"},
                    HeadingCase{"first letter decides", kOmitted, Variant("Español"),
                                Variant(" Monterrey "), true, false,
                                "Monterrey a viernes, 21 de marzo de 2014"},
                    HeadingCase{"lower-case e is English", Variant("05/03/2012"), Variant("e"),
                                kOmitted, true, false, "México, D.F., Monday, March 05, 2012"},
                    HeadingCase{"English short", Variant(at(2012, 3, 5)), Variant("I"), kOmitted,
                                false, false, "México, D.F., Mon., Mar. 05, 2012"},
                    HeadingCase{"empty language is English", kOmitted, Variant(""), kOmitted, true,
                                false, "México, D.F., Friday, March 21, 2014"},
                    HeadingCase{"no city Spanish", kOmitted, kOmitted, Variant(""), true, false,
                                "viernes, 21 de marzo de 2014"},
                    HeadingCase{"blank city English", kOmitted, Variant("I"), Variant("   "), true,
                                false, "Friday, March 21, 2014"},
                    HeadingCase{"time is now, not the date's", Variant("05/03/2012 08:00"),
                                kOmitted, Variant("Puebla"), true, true,
                                "Puebla a lunes, 5 de marzo de 2012 @ 03:04:05 p. m.."},
                    HeadingCase{"English with time", kOmitted, Variant("I"), kOmitted, false, true,
                                "México, D.F., Fri., Mar. 21, 2014 @ 03:04:05 p. m.."}),
    [](const testing::TestParamInfo<HeadingCase>& param) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character of the description becomes '_'.
        std::string name;
        for (const char* p = param.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(DateTextClock, FechadorRejectsAnUnreadableDate) {
    EXPECT_EQ(errorOf([] { Fechador(Variant("ayer")); }), err::TypeMismatch);
}

struct GreetingCase {
    int hour, minute, second;
    std::string greeting;
};

void PrintTo(const GreetingCase& c, std::ostream* os) {
    *os << c.hour << ':' << c.minute << ':' << c.second;
}

class DateTextSaludos : public DateTextClock, public testing::WithParamInterface<GreetingCase> {};

// A period is always appended when neither the date nor the time is asked for.
TEST_P(DateTextSaludos, GreetsByTheTimeOfDay) {
    const GreetingCase& c = GetParam();
    setFixedNow(at(2014, 3, 21, c.hour, c.minute, c.second));
    EXPECT_EQ(Saludos(false, false), c.greeting + ".");
}

// Bounds: Noches until 04:59:59, Días from 05:00:00 to 11:59:59, Tardes from 12:00:00 to 18:59:59,
// and Noches again from 19:00:00.
INSTANTIATE_TEST_SUITE_P(DateText, DateTextSaludos,
                         testing::Values(GreetingCase{0, 0, 0, "Buenas Noches"},
                                         GreetingCase{4, 59, 59, "Buenas Noches"},
                                         GreetingCase{5, 0, 0, "Buenos Días"},
                                         GreetingCase{11, 59, 59, "Buenos Días"},
                                         GreetingCase{12, 0, 0, "Buenas Tardes"},
                                         GreetingCase{12, 30, 0, "Buenas Tardes"},
                                         GreetingCase{18, 59, 59, "Buenas Tardes"},
                                         GreetingCase{19, 0, 0, "Buenas Noches"},
                                         GreetingCase{23, 59, 59, "Buenas Noches"}));

// The date adds ", viernes 21-mar.-2014" and the time adds " @ hh:mm" with "a." or "p.", before
// the closing period (hence "p.."). 00:15 is written 12:15 a. and 21:07 is written 09:07 p.
TEST_F(DateTextClock, SaludosAddsTheDateAndTheTwelveHourTime) {
    setFixedNow(at(2014, 3, 21, 12, 30, 0));
    EXPECT_EQ(Saludos(true, false), "Buenas Tardes, viernes 21-mar.-2014.");
    EXPECT_EQ(Saludos(false, true), "Buenas Tardes, 12:30 p..");
    setFixedNow(at(2014, 3, 21, 9, 5, 0));
    EXPECT_EQ(Saludos(true, true), "Buenos Días, viernes 21-mar.-2014 @ 09:05 a..");
    setFixedNow(at(2014, 3, 22, 0, 15, 0));
    EXPECT_EQ(Saludos(false, true), "Buenas Noches, 12:15 a..");
    setFixedNow(at(2014, 3, 22, 21, 7, 0));
    EXPECT_EQ(Saludos(false, true), "Buenas Noches, 09:07 p..");
}

}  // namespace
}  // namespace corwin::toolbox
