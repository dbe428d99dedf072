/*
 * Drives the thread's progress windows through ProgressBar, STIProgressBar and ProgressShow with
 * the arguments a late-bound client gets, on headless windows, and checks the control values,
 * captions, heights and visibility the calls leave behind. A FakeUtility stands in as the utility
 * instance, so every exit effect is recorded, ends with the window shrunk to Min, and can be
 * checked for its window, bounds and mode. Windows belong to the calling thread: the fixture
 * unloads both kinds after each test and restores the window views it took away in SetUp. Errors
 * are read as numbers through errorOf: 6 for a percentage that cannot be computed or held, 91 for
 * an exit effect without a utility instance.
 */
#include "hours/core/progress_displays.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fake_utility.h"
#include "hours/core/progress_model_controls.h"
#include "hours/core/progress_windows.h"
#include "hours/core/thread_state.h"
#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "ui/headless.h"

namespace corwin::hours {
namespace {

using testing::FakeUtility;

// Converts a double to Currency, the type ProgressBar takes for its value and bounds.
Currency cur(double v) {
    return Currency::fromDouble(v);
}

// The calls with the defaults a late-bound client gets.
void progressBar(double valor, double max, const std::string& message = "",
                 const std::string& title = "Procesando ...", bool countDown = false,
                 bool exitEffect = false) {
    // The minimum is always 0 here, so the percentage is valor / max × 100, e.g. 50 of 200 gives
    // 25.
    Currency v = cur(valor), min = cur(0), m = cur(max);
    ProgressBar(v, min, m, message, title, countDown, exitEffect);
}

void stiProgressBar(std::int16_t percentage, const std::string& message = "",
                    const std::string& title = "Procesando ...", bool countDown = false,
                    bool exitEffect = false) {
    STIProgressBar(percentage, message, title, countDown, exitEffect);
}

void progressShow(double reg1, double reg2, const std::string& text1, const std::string& text2 = "",
                  const std::string& title = "Procesando ...", bool countDown = false,
                  bool exitEffect = false) {
    ProgressShow(reg1, reg2, text1, text2, title, countDown, exitEffect);
}

// These helpers read properties back through the same conversions a client would use.
double value(const ui::WindowRef& w, const char* control) {
    return CDbl(w->control(control)->property("Value"));
}
std::string caption(const ui::WindowRef& w, const char* control) {
    return CStr(w->control(control)->property("Caption"));
}
bool visible(const ui::WindowRef& w) {
    return CBool(w->property("Visible"));
}
double height(const ui::WindowRef& w) {
    return CDbl(w->property("Height"));
}

using test_support::errorOf;

// Headless windows, a fresh thread state and a recording utility instance.
class ProgressDisplays : public ::testing::Test {
  protected:
    void SetUp() override {
        // The installed views are taken away for the test and kept for TearDown; headless windows
        // need no screen, and the fake utility receives every exit effect.
        views_ = setProgressWindowViews(nullptr);
        ui::headless::install();
        setUtilityInstance(utility_);
    }
    void TearDown() override {
        // Both kinds are unloaded so the next test on this thread starts with no window.
        unloadProgressWindow(ProgressWindowKind::Bar);
        unloadProgressWindow(ProgressWindowKind::Show);
        setUtilityInstance(nullptr);
        setProgressWindowViews(views_);
    }

    std::shared_ptr<FakeUtility> utility_ = std::make_shared<FakeUtility>();

  private:
    std::shared_ptr<ProgressWindowViews> views_;
};

// The dial reads a percentage: 0 at its left end, 100 at its right, so the
// needle sweeps the upper half circle and never wraps round.
TEST_F(ProgressDisplays, GaugeSpansZeroToHundredAndItsNeedleFollowsThePercentage) {
    struct Case {
        double valor;
        double angle;  // degrees: 180 left, 270 up, 360 right
    };
    // The angle is 180 + percentage × 1.8: 50 of 200 is 25 % and 225°, 199 of 200 is 99.5 % and
    // 359.1°.
    const Case cases[] = {{50, 225}, {100, 270}, {199, 359.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valor);
        progressBar(c.valor, 200);
        const auto gauge =
            std::dynamic_pointer_cast<GaugeControl>(progressBarWindow()->control("gauge1"));
        ASSERT_TRUE(gauge);
        EXPECT_EQ(CDbl(gauge->property("Min")), 0);
        EXPECT_EQ(CDbl(gauge->property("Max")), 100);
        EXPECT_EQ(gauge->model().minLabel().text, " 0");  // written as Str writes numbers
        EXPECT_EQ(gauge->model().maxLabel().text, " 100");
        EXPECT_NEAR(gauge->model().angle(), c.angle, 1e-3);
    }
}

TEST_F(ProgressDisplays, UpdatesShowGaugeExactAndBarRoundedHalfToEven) {
    struct Case {
        double valor, max;
        double gauge;
        std::int32_t bar;
    };
    // The gauge gets the percentage as computed, kept to four decimals; the bar rounds half to
    // even and is held to 0 to 100, so -15 % becomes 0 and 0.25 % becomes 0.
    const Case cases[] = {
        {50, 200, 25, 25},
        {199, 200, 99.5, 100},  // 99.5 rounds to the even 100 and still updates
        {1, 400, 0.25, 0},
        {5, 200, 2.5, 2},     // halves go to the even neighbour
        {1, 3, 33.3333, 33},  // the percentage is kept to four decimals
        {-30, 200, -15, 0},   // the gauge is not limited, the bar is
        {-50, -100, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valor);
        progressBar(c.valor, c.max, "Empleado 12", "Nómina");
        const auto w = progressBarWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->name(), "FrmProgressBar");
        EXPECT_FLOAT_EQ(value(w, "gauge1"), c.gauge);
        EXPECT_EQ(value(w, "BarraVista1"), c.bar);
        EXPECT_EQ(caption(w, "Label1"), "Empleado 12");
        EXPECT_EQ(CStr(w->property("Caption")), "Nómina");
        // Every update sets the window back to its full height.
        EXPECT_EQ(height(w), kProgressBarHeightTwips);
        EXPECT_TRUE(visible(w));
    }
}

TEST_F(ProgressDisplays, SuccessiveCallsOfTheThreadShareOneWindow) {
    progressBar(10, 100);
    const auto first = progressBarWindow();
    // The percentage call reuses the window the value call created, replacing its value and label.
    stiProgressBar(40, "segunda");
    EXPECT_EQ(progressBarWindow(), first);
    EXPECT_EQ(value(first, "BarraVista1"), 40);
    EXPECT_EQ(caption(first, "Label1"), "segunda");

    // Other threads have windows of their own.
    ui::WindowRef other;
    // A new thread has no window until it makes one itself.
    std::thread([&] {
        other = progressBarWindow();
        EXPECT_FALSE(other);
    }).join();
}

TEST_F(ProgressDisplays, FinishHidesTheBarWindowAndKeepsItLoaded) {
    for (double valor : {200.0, 250.0}) {
        SCOPED_TRACE(valor);
        progressBar(150, 200, "casi", "Importación");
        const auto w = progressBarWindow();
        // A value at or past the maximum finishes the bar: the window is hidden, the other
        // arguments are ignored, and the window stays loaded.
        progressBar(valor, 200, "otro texto", "otro título");
        EXPECT_EQ(progressBarWindow(), w);
        EXPECT_FALSE(visible(w));
        // Nothing else changes: not the title, the label or the values.
        EXPECT_EQ(CStr(w->property("Caption")), "Importación");
        EXPECT_EQ(caption(w, "Label1"), "casi");
        // Still 75 from the 150 of 200 before the finishing call.
        EXPECT_EQ(value(w, "gauge1"), 75);
        EXPECT_EQ(value(w, "BarraVista1"), 75);
    }
    // Without the exit-effect flag no effect is run.
    EXPECT_TRUE(utility_->calls.empty());

    progressBar(20, 200);
    EXPECT_TRUE(visible(progressBarWindow()));
}

TEST_F(ProgressDisplays, CountDownEndsAtZeroThenTheExitEffectCollapsesTheWindow) {
    progressBar(180, 200, "registro 180");
    const auto w = progressBarWindow();
    // With count-down the value and label go to 0 and "" first; then the effect runs once from
    // full height down to 0 (Modo false) on a window still visible, and the window is hidden after
    // it.
    progressBar(200, 200, "", "", true, true);
    ASSERT_EQ(utility_->calls.size(), 1u);
    const auto& efx = utility_->calls[0];
    EXPECT_EQ(efx.window, w);
    EXPECT_EQ(efx.min, 0);
    EXPECT_EQ(efx.max, kProgressBarHeightTwips);
    EXPECT_FALSE(efx.modo);
    EXPECT_TRUE(efx.visible);
    EXPECT_EQ(value(w, "gauge1"), 0);
    EXPECT_EQ(value(w, "BarraVista1"), 0);
    EXPECT_EQ(caption(w, "Label1"), "");
    EXPECT_FALSE(visible(w));
    EXPECT_EQ(height(w), 0);

    // The next update restores the height the effect took away.
    progressBar(1, 200);
    EXPECT_EQ(height(w), kProgressBarHeightTwips);
}

TEST_F(ProgressDisplays, StiProgressBarTakesThePercentageAsItIs) {
    // The percentage is used as given: the gauge shows -5 and the bar holds it to 0.
    stiProgressBar(-5, "negativo");
    auto w = progressBarWindow();
    EXPECT_EQ(value(w, "gauge1"), -5);
    EXPECT_EQ(value(w, "BarraVista1"), 0);
    EXPECT_TRUE(visible(w));

    // 100 and anything above it finish the bar, and with count-down both values end at 0.
    for (std::int16_t finishing : {std::int16_t{100}, std::int16_t{32767}}) {
        stiProgressBar(50);
        stiProgressBar(finishing, "", "", true);
        EXPECT_FALSE(visible(w));
        EXPECT_EQ(value(w, "gauge1"), 0);
        EXPECT_EQ(value(w, "BarraVista1"), 0);
    }
}

TEST_F(ProgressDisplays, FinishingWithoutAnUpdateCreatesTheWindowForTheSteps) {
    // Finishing on the first call still loads the window, so the count-down and the effect have a
    // window to act on.
    stiProgressBar(100, "", "", true, true);
    const auto w = progressBarWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(visible(w));
    ASSERT_EQ(utility_->calls.size(), 1u);
    EXPECT_EQ(utility_->calls[0].window, w);
}

TEST_F(ProgressDisplays, ExitEffectWithoutUtilityInstanceFailsAfterTheCountDown) {
    setUtilityInstance(nullptr);
    progressBar(100, 200);
    // Error 91 comes from the effect, after the count-down has already set the bar to 0 and before
    // the window is hidden.
    EXPECT_EQ(errorOf([] { progressBar(200, 200, "", "", true, true); }), 91);
    const auto w = progressBarWindow();
    EXPECT_TRUE(visible(w));
    EXPECT_EQ(value(w, "BarraVista1"), 0);

    // Without the effect the utility instance is not needed.
    EXPECT_EQ(errorOf([] { progressBar(200, 200, "", "", true, false); }), 0);
    EXPECT_FALSE(visible(w));

    progressShow(50, 50, "a");
    const auto show = progressShowWindow();
    // ProgressShow fails the same way, and its window is neither closed nor hidden.
    EXPECT_EQ(errorOf([] { progressShow(0, 0, "Fin", "", "", true, true); }), 91);
    EXPECT_EQ(progressShowWindow(), show);
    EXPECT_TRUE(visible(show));
}

TEST_F(ProgressDisplays, PercentagesWithoutAValueFailWithOverflowAndTouchNothing) {
    // Error 6 for a zero maximum and for percentages beyond the bar's range, such as the largest
    // values here times 100.
    constexpr double kHugest = 922337203685477.0;
    const std::pair<double, double> cases[] = {
        {50, 0},      {0, 0},        {-1, 0},
        {kHugest, 1}, {-kHugest, 1}, {-1e12, 1},  // a percentage no bar can hold
    };
    for (const auto& [valor, max] : cases) {
        SCOPED_TRACE(valor);
        EXPECT_EQ(errorOf([&] { progressBar(valor, max); }), 6);
        EXPECT_FALSE(progressBarWindow()) << "no window is created";
    }

    progressBar(60, 200, "antes");
    const auto w = progressBarWindow();
    // A failing call leaves the existing window as it was: gauge 30 from 60 of 200, the old label
    // and the default title.
    EXPECT_EQ(errorOf([] { progressBar(50, 0, "después", "otro"); }), 6);
    EXPECT_EQ(value(w, "gauge1"), 30);
    EXPECT_EQ(caption(w, "Label1"), "antes");
    EXPECT_EQ(CStr(w->property("Caption")), "Procesando ...");
}

TEST_F(ProgressDisplays, ProgressShowUpdatesUnlessFirstTextIsFinAndNoValueIsNegative) {
    struct Case {
        double reg1, reg2;
        const char* text1;
        std::int32_t bar1, bar2;
    };
    // Each value rounds half to even and is held to 0 to 100 (12.5→12, 13.5→14, 150→100). Only
    // text1 exactly "Fin" with both values not negative finishes, so "fin" and a negative value
    // still update.
    const Case updates[] = {
        {12.5, 13.5, "Empleados", 12, 14},  // halves to the even neighbour
        {100, 100, "fin", 100, 100},        // the comparison is case-sensitive
        {-1, 50, "Fin", 0, 50},
        {50, -1, "Fin", 50, 0},
        {150, 0.4, "", 100, 0},
    };
    for (const Case& c : updates) {
        SCOPED_TRACE(c.text1);
        progressShow(c.reg1, c.reg2, c.text1, "Conceptos", "Cálculo");
        const auto w = progressShowWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->name(), "FrmProgShow");
        EXPECT_EQ(value(w, "ProgressBar1"), c.bar1);
        EXPECT_EQ(value(w, "ProgressBar2"), c.bar2);
        EXPECT_EQ(caption(w, "LblTxt1"), c.text1);
        EXPECT_EQ(caption(w, "LblTxt2"), "Conceptos");
        EXPECT_EQ(CStr(w->property("Caption")), "Cálculo");
        EXPECT_EQ(height(w), kProgShowHeightTwips);
        EXPECT_TRUE(visible(w));
    }
    // 1e10 gives a percentage out of range, which is error 6.
    EXPECT_EQ(errorOf([] { progressShow(1e10, 0, "x"); }), 6);
}

TEST_F(ProgressDisplays, ProgressShowFinishClosesTheWindow) {
    // A finish without a window loads one and closes it again, with no effect since the flag is
    // off.
    progressShow(100, 100, "Fin");
    EXPECT_FALSE(progressShowWindow()) << "a finish without a window loads and closes one";
    EXPECT_TRUE(utility_->calls.empty());

    progressShow(30, 70, "uno", "dos");
    const auto w = progressShowWindow();
    // With count-down and effect, the bars and labels are cleared, the effect shrinks the window
    // from its full height, and then the window is unloaded.
    progressShow(0, 0, "Fin", "", "", true, true);
    EXPECT_FALSE(progressShowWindow());
    ASSERT_EQ(utility_->calls.size(), 1u);
    EXPECT_EQ(utility_->calls[0].window, w);
    EXPECT_EQ(utility_->calls[0].max, kProgShowHeightTwips);
    EXPECT_FALSE(utility_->calls[0].modo);
    EXPECT_EQ(value(w, "ProgressBar1"), 0);
    EXPECT_EQ(value(w, "ProgressBar2"), 0);
    EXPECT_EQ(caption(w, "LblTxt1"), "");
    EXPECT_EQ(caption(w, "LblTxt2"), "");

    // The next update starts from a new window with its controls' defaults.
    progressShow(5, 5, "otra vez");
    // A new window replaces the one that was closed.
    EXPECT_NE(progressShowWindow(), w);
}

}  // namespace
}  // namespace corwin::hours
