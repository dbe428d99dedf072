/*
 * Tests two date-entry helpers against a clock fixed at 21 March 2014 and a headless window that
 * records each message box instead of showing it. FechaTxtBox turns a typed date into the first or
 * last day of its half-month, and rewrites the caller's text as dd/mm/yyyy or as today when the
 * text is not a date. FechaValida checks a typed date, writes it into every control whose name
 * starts with the given prefix, or shows one message and writes nothing. It returns false when it
 * accepts the date and true when it rejects it, and it always leaves the caller's control
 * reference null.
 */
#include "toolbox/core/date_entry.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/clock.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "tests/support/watching_window.h"
#include "ui/headless.h"

namespace corwin::toolbox {
namespace {

using ui::headless::HeadlessWindow;

using test_support::errorOf;

// Today is Friday 21 March 2014.
class DateEntryClock : public testing::Test {
  protected:
    // Pins today so every fallback case resolves to 21/03/2014. TearDown clears the fixed time so
    // later suites read the real clock.
    void SetUp() override { setFixedNow(makeDate({2014, 3, 21, 10, 0, 0})); }
    void TearDown() override { setFixedNow(std::nullopt); }
};

// When first is true the case asks for the first day of the half-month holding the date; otherwise
// it asks for the last day.
struct FortnightCase {
    const char* typed;
    bool first;
    std::string expected;
    std::string stored;  // what the caller's Fecha holds afterwards
};

// Lets gtest name each case by its typed text and half in failure output, instead of printing raw
// bytes.
void PrintTo(const FortnightCase& c, std::ostream* os) {
    *os << '"' << c.typed << "\" " << (c.first ? "first" : "last");
}

class DateEntryFechaTxtBox : public DateEntryClock,
                             public testing::WithParamInterface<FortnightCase> {};

// fecha is passed by reference, so the check on it shows the text FechaTxtBox writes back to the
// caller.
TEST_P(DateEntryFechaTxtBox, GivesTheFortnightBoundary) {
    const FortnightCase& c = GetParam();
    std::string fecha = c.typed;
    EXPECT_EQ(FechaTxtBox(c.first, fecha), c.expected);
    EXPECT_EQ(fecha, c.stored);
}

// Day 15 belongs to the first half and day 16 to the second: 15/04/2014 last gives 15/04, 16/04
// first gives 16/04. 20/02/2012 last gives 29/02 because 2012 is a leap year, and 2013 gives
// 28/02. "5/3/12" is stored back as 05/03/2012. An empty mask, a 31 February or a word becomes
// today, so the last day is 31/03 and the first is 16/03.
INSTANTIATE_TEST_SUITE_P(
    DateEntry, DateEntryFechaTxtBox,
    testing::Values(FortnightCase{"20/02/2012", false, "29/02/2012", "20/02/2012"},
                    FortnightCase{"20/02/2012", true, "16/02/2012", "20/02/2012"},
                    FortnightCase{"10/02/2012", true, "01/02/2012", "10/02/2012"},
                    FortnightCase{"10/02/2012", false, "15/02/2012", "10/02/2012"},
                    FortnightCase{"20/02/2013", false, "28/02/2013", "20/02/2013"},
                    FortnightCase{"15/04/2014", false, "15/04/2014", "15/04/2014"},
                    FortnightCase{"16/04/2014", false, "30/04/2014", "16/04/2014"},
                    FortnightCase{"16/04/2014", true, "16/04/2014", "16/04/2014"},
                    FortnightCase{"5/3/12", true, "01/03/2012", "05/03/2012"},
                    // Every fourth year is a leap year here, centuries included.
                    FortnightCase{"20/02/1900", false, "29/02/1900", "20/02/1900"},
                    // Anything that is not a date falls back to today.
                    FortnightCase{"", false, "31/03/2014", "21/03/2014"},
                    FortnightCase{"  /  /    ", true, "16/03/2014", "21/03/2014"},
                    FortnightCase{"31/02/2014", false, "31/03/2014", "21/03/2014"},
                    FortnightCase{"12/0 /    ", true, "16/03/2014", "21/03/2014"},
                    FortnightCase{"hoy", false, "31/03/2014", "21/03/2014"}));

// A window with the usual mix of controls of a capture form.
class DateEntryFechaValida : public testing::Test {
  protected:
    // The window holds two controls that share the TxtFecha prefix (a TextBox and a MaskEdBox),
    // one that shares only "Txt", one whose whole name is shorter than the prefix, and a Label
    // that has no Text.
    void SetUp() override {
        fecha_ = window_.add("TxtFecha", "TextBox");
        fechaFin_ = window_.add("txtFechaFin", "MaskEdBox");
        nombre_ = window_.add("TxtNombre", "TextBox");
        corto_ = window_.add("Txt", "TextBox");
        etiqueta_ = window_.add("LblFecha", "Label");
    }

    // cont is taken by value because FechaValida rewrites the prefix it is given. A true result
    // means the date was rejected.
    bool check(std::string_view typed, std::string cont = "TxtFecha",
               DateEntryFlavor flavor = DateEntryFlavor::Toolbox) {
        return FechaValida(typed, cont, window_, control_, flavor);
    }

    std::string textOf(const std::shared_ptr<ui::headless::HeadlessControl>& c) {
        return c->property("Text").asString();
    }

    // Declared before window_ so the headless platform is installed before the window is built,
    // and so shown() collects every message box.
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_ = ui::headless::install();
    HeadlessWindow window_{"FrmCaptura"};
    std::shared_ptr<ui::headless::HeadlessControl> fecha_, fechaFin_, nombre_, corto_, etiqueta_;
    // Starts non-null so each test can see FechaValida reset it.
    ObjectRef control_ = std::make_shared<ui::headless::HeadlessControl>("Previo", "TextBox");
};

struct AcceptedCase {
    const char* typed;
    std::string written;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class DateEntryAccepted : public DateEntryFechaValida,
                          public testing::WithParamInterface<AcceptedCase> {};

// An accepted date shows no message, writes the same normalised text into both controls with the
// prefix, and clears control_.
TEST_P(DateEntryAccepted, WritesTheDateIntoTheMatchingControls) {
    const AcceptedCase& c = GetParam();
    EXPECT_FALSE(check(c.typed));
    EXPECT_TRUE(platform_->shown().empty());
    EXPECT_EQ(textOf(fecha_), c.written);
    EXPECT_EQ(textOf(fechaFin_), c.written);
    EXPECT_EQ(control_, nullptr);
}

// A day past the end of the month is pulled back to its last day: 31/02/2011 gives 28/02,
// 31/02/2012 gives 29/02, 31/04 gives 30/04. 1930 and 2029 are the accepted year bounds. Blanks in
// " 7/ 3/2014" become leading zeros.
INSTANTIATE_TEST_SUITE_P(DateEntry, DateEntryAccepted,
                         testing::Values(AcceptedCase{"31/02/2011", "28/02/2011"},
                                         AcceptedCase{"31/02/2012", "29/02/2012"},
                                         AcceptedCase{"31/04/2014", "30/04/2014"},
                                         AcceptedCase{"01/01/1930", "01/01/1930"},
                                         AcceptedCase{"31/12/2029", "31/12/2029"},
                                         AcceptedCase{" 7/ 3/2014", "07/03/2014"}));

// The opening is followed by the typed text and three line breaks. Each range line ends with two
// line breaks, and kThanks closes the message.
const std::string kHead =
    "Atención Sr. Usuario:\r\n\r\n\r\nUd. capturó incorrectamente está fecha: ";
const std::string kThanks = "Favor de Verificar y Corregir, Gracias...\r\n\r\n";

struct RejectedCase {
    const char* typed;
    std::string message;
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class DateEntryRejected : public DateEntryFechaValida,
                          public testing::WithParamInterface<RejectedCase> {};

// TxtFecha is preset to "antes" to prove a rejected date leaves it untouched. The single message
// uses this title, an information icon and an OK button.
TEST_P(DateEntryRejected, ExplainsTheMistakeAndWritesNothing) {
    const RejectedCase& c = GetParam();
    fecha_->setProperty("Text", Variant("antes"));
    EXPECT_TRUE(check(c.typed));
    ASSERT_EQ(platform_->shown().size(), 1u);
    const ui::Message& m = platform_->shown()[0];
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.title, "ERROR en la Fecha");
    EXPECT_EQ(m.icon, ui::Icon::Information);
    EXPECT_EQ(m.buttons, ui::Buttons::OK);
    EXPECT_EQ(textOf(fecha_), "antes");
    EXPECT_EQ(control_, nullptr);
}

// A blank mask reads as year 0 and month 0, so both range lines appear with the year first. Day 00
// is rejected with no range line at all, only the opening and the thanks. A month of 13 or a year
// outside 1930 to 2029 gives only its own line.
INSTANTIATE_TEST_SUITE_P(
    DateEntry, DateEntryRejected,
    testing::Values(
        RejectedCase{"15/13/2011",
                     kHead +
                         "15/13/2011\r\n\r\n\r\n"
                         "El rango de Meses es del: 1 al 12, Ud. capturó: 13\r\n\r\n" +
                         kThanks},
        RejectedCase{"  /  /    ",
                     kHead +
                         "  /  /    \r\n\r\n\r\n"
                         "El rango de Años es de: 1930 al 2029, Ud. capturó: 0\r\n\r\n"
                         "El rango de Meses es del: 1 al 12, Ud. capturó: 0\r\n\r\n" +
                         kThanks},
        RejectedCase{"15/06/1929",
                     kHead +
                         "15/06/1929\r\n\r\n\r\n"
                         "El rango de Años es de: 1930 al 2029, Ud. capturó: 1929\r\n\r\n" +
                         kThanks},
        RejectedCase{"15/06/2030",
                     kHead +
                         "15/06/2030\r\n\r\n\r\n"
                         "El rango de Años es de: 1930 al 2029, Ud. capturó: 2030\r\n\r\n" +
                         kThanks},
        RejectedCase{"00/05/2011", kHead + "00/05/2011\r\n\r\n\r\n" + kThanks},
        RejectedCase{"01/00/2011", kHead +
                                       "01/00/2011\r\n\r\n\r\n"
                                       "El rango de Meses es del: 1 al 12, Ud. capturó: 0\r\n\r\n" +
                                       kThanks}));

// The Hours flavour differs only in ending the thanks with two dots instead of three.
TEST_F(DateEntryFechaValida, HoursLibraryEndsItsMessageWithTwoPoints) {
    EXPECT_TRUE(check("15/13/2011", "TxtFecha", DateEntryFlavor::Hours));
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown()[0].text,
              kHead +
                  "15/13/2011\r\n\r\n\r\n"
                  "El rango de Meses es del: 1 al 12, Ud. capturó: 13\r\n\r\n"
                  "Favor de Verificar y Corregir, Gracias..\r\n\r\n");
}

// The prefix is trimmed and upper-cased in place, and names are compared without regard to case.
// "TXTFECHA" matches TxtFecha and txtFechaFin but not TxtNombre, and "Txt" is too short to hold
// it. The narrower "txtfechaf" then reaches only txtFechaFin.
TEST_F(DateEntryFechaValida, MatchesControlsByTheFirstCharactersOfTheirNames) {
    std::string cont = "  txtFECHA ";
    EXPECT_FALSE(FechaValida("05/03/2012", cont, window_, control_));
    EXPECT_EQ(cont, "TXTFECHA");
    EXPECT_EQ(textOf(fecha_), "05/03/2012");
    EXPECT_EQ(textOf(fechaFin_), "05/03/2012");
    EXPECT_EQ(textOf(nombre_), "");
    EXPECT_EQ(textOf(corto_), "");  // "Txt" is shorter than the prefix

    EXPECT_FALSE(check("06/03/2012", "txtfechaf"));
    EXPECT_EQ(textOf(fecha_), "05/03/2012");
    EXPECT_EQ(textOf(fechaFin_), "06/03/2012");
}

// "lbl" matches the Label, which has no Text, so writing to it raises not-supported; control_ is
// still cleared on the way out.
TEST_F(DateEntryFechaValida, MatchedControlWithoutTextFails) {
    EXPECT_EQ(errorOf([&] { check("05/03/2012", "lbl"); }), err::ObjectDoesntSupportMember);
    EXPECT_EQ(control_, nullptr);
}

// control_ is set again before each input so the reset is checked every time. Letters or blanks
// where digits belong, or a text as short as "1", raise a type mismatch before any message is
// shown.
TEST_F(DateEntryFechaValida, NonDigitPositionsAreATypeMismatch) {
    for (const char* typed : {"ab/cd/efgh", "12/0_/2014", "12/05/    ", "1"}) {
        SCOPED_TRACE(typed);
        control_ = fecha_;
        EXPECT_EQ(errorOf([&] { check(typed); }), err::TypeMismatch);
        EXPECT_TRUE(platform_->shown().empty());
        EXPECT_EQ(control_, nullptr);
    }
}

using test_support::WatchedWindow;
using test_support::WatchingControl;

// Each watching control records whether field referred to it while FechaValida visited it. Both
// must have seen themselves, and field must be null once the walk ends.
TEST(DateEntryControlField, RefersToTheVisitedControlDuringTheWalk) {
    ObjectRef field;
    WatchedWindow window("FrmCaptura");
    auto first = std::make_shared<WatchingControl>("TxtFecha", field);
    auto second = std::make_shared<WatchingControl>("TxtFechaFin", field);
    window.list = {first, second};
    std::string cont = "TxtFecha";
    EXPECT_FALSE(FechaValida("05/03/2012", cont, window, field));
    EXPECT_TRUE(first->sawItself);
    EXPECT_TRUE(second->sawItself);
    EXPECT_EQ(field, nullptr);
}

}  // namespace
}  // namespace corwin::toolbox
