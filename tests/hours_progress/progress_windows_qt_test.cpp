// The Qt windows under the offscreen platform: the same controls as the
// headless models, and the fixed heights in twips.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <cmath>
#include <numbers>

#include "controls/qt/barra_vista.h"
#include "controls/qt/qns_gauge.h"
#include "fake_utility.h"
#include "hours/core/progress_displays.h"
#include "hours/core/progress_windows.h"
#include "hours/core/thread_state.h"
#include "runtime/convert.h"
#include "tests/support/contrast.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours {
namespace {

// Builds one QApplication on the first call, and every later call returns that same object. argc
// and argv are static because QApplication keeps using them for as long as it lives.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_hours_progress";
    static char* argv[] = {name, nullptr};
    // Never destroyed: windows of failed tests may outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Each test gets a fresh FakeUtility as the utility instance. TearDown unloads both progress
// windows, even after an early assertion return, so the next test never finds a window or a
// utility left behind.
class ProgressQtWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        // The finishing ProgressBar call reaches this fake. Its calls vector starts empty in each
        // test, which is why the first test can expect exactly one entry.
        setUtilityInstance(utility_);
    }
    void TearDown() override {
        unloadProgressWindow(ProgressWindowKind::Bar);
        unloadProgressWindow(ProgressWindowKind::Show);
        setUtilityInstance(nullptr);
    }

    std::shared_ptr<testing::FakeUtility> utility_ = std::make_shared<testing::FakeUtility>();
};

// Gives the QWidget behind a window reference. It is nullptr when the window is not a QtWindow or
// the reference holds no window, so callers must check it before use.
QWidget* widgetOf(const ui::WindowRef& w) {
    const auto* qt = dynamic_cast<const ui::qt::QtWindow*>(w.get());
    return qt ? qt->widget() : nullptr;
}

TEST_F(ProgressQtWindows, ProgressBarWindowShowsTheControlsAtItsHeight) {
    // The value is 199 on a 0..200 range, so the gauge holds the exact percentage 199 / 200 x 100
    // = 99.5. BarraVista1 is expected to read 100 through CLng.
    Currency valor = Currency::fromWhole(199), min{}, max = Currency::fromWhole(200);
    ProgressBar(valor, min, max, "Registro 199", "Nómina", false, false);
    const auto w = progressBarWindow();
    // QPointer becomes null if the widget is deleted. That lets the end of the test tell a hidden
    // window from an unloaded one.
    QPointer<QWidget> widget = widgetOf(w);
    ASSERT_TRUE(widget) << "a Qt window when the client runs a QApplication";
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle().toStdString(), "Nómina");
    EXPECT_EQ(CDbl(w->property("Height")), kProgressBarHeightTwips);
    EXPECT_FLOAT_EQ(CDbl(w->control("gauge1")->property("Value")), 99.5);
    EXPECT_EQ(CLng(w->control("BarraVista1")->property("Value")), 100);
    EXPECT_EQ(CStr(w->control("Label1")->property("Caption")), "Registro 199");
    for (const char* name : {"Picture1", "Frame1"}) EXPECT_TRUE(w->control(name)) << name;

    // Reaching max with both flags true leaves the window loaded but hidden. BarraVista1 is set
    // back to 0, and exactly one call reaches the utility, carrying this window.
    valor = Currency::fromWhole(200);
    ProgressBar(valor, min, max, "", "", true, true);
    ASSERT_EQ(utility_->calls.size(), 1u);
    EXPECT_EQ(utility_->calls[0].window, w);
    EXPECT_EQ(CLng(w->control("BarraVista1")->property("Value")), 0);
    ASSERT_TRUE(widget) << "hidden, not unloaded";
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(ProgressQtWindows, GaugeSpansZeroToHundredAndItsNeedleFollowsThePercentage) {
    struct Case {
        double valor;
        double angle;  // degrees: 180 left, 270 up, 360 right
    };
    // The angle is 180 + percentage x 1.8. For 50 of 200: 25 % gives 225. For 100: 50 % gives 270.
    // For 199: 99.5 % gives 359.1.
    const Case cases[] = {{50, 225}, {100, 270}, {199, 359.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valor);
        Currency valor = Currency::fromDouble(c.valor), min{}, max = Currency::fromWhole(200);
        ProgressBar(valor, min, max, "", "Nómina", false, false);
        QWidget* widget = widgetOf(progressBarWindow());
        ASSERT_TRUE(widget);
        const auto* gauge = widget->findChild<controls::QNSGauge*>("gauge1");
        ASSERT_TRUE(gauge);
        EXPECT_EQ(gauge->Min(), 0);
        EXPECT_EQ(gauge->Max(), 100);
        const controls::GaugeFace face = gauge->model().face();
        EXPECT_EQ(face.minLabel.text, " 0");  // written as Str writes numbers
        EXPECT_EQ(face.maxLabel.text, " 100");
        EXPECT_NEAR(gauge->model().angle(), c.angle, 1e-3);
        // The painted needle points the same way: up-left, up, then just
        // short of the right end (screen y grows downwards).
        const double dx = face.needle.to.x - face.needle.from.x;
        const double dy = face.needle.to.y - face.needle.from.y;
        EXPECT_LT(dy, 0.0);
        // atan2 gives degrees in -180..180, and since dy < 0 the result lies in -180..0. Adding
        // 360 moves it onto 180..360, the scale the expected angles use.
        EXPECT_NEAR(std::atan2(dy, dx) * 180 / std::numbers::pi + 360, c.angle, 1e-3);
    }
}

TEST_F(ProgressQtWindows, HalfwayTheBarReadsInGreyscaleAndBothControlsReachScreenReaders) {
    Currency valor = Currency::fromWhole(100), min{}, max = Currency::fromWhole(200);
    ProgressBar(valor, min, max, "Registro 100", "Nómina", false, false);
    QWidget* widget = widgetOf(progressBarWindow());
    ASSERT_TRUE(widget);
    auto* bar = widget->findChild<controls::BarraVista*>("BarraVista1");
    auto* gauge = widget->findChild<controls::QNSGauge*>("gauge1");
    ASSERT_TRUE(bar && gauge);

    // The fill (left half) and the groove (right half) as the window draws
    // them, row by row where the fill is.
    const QImage image = bar->grab().toImage();
    // Twips per logical pixel, rounded to the nearest whole number and never below 1. At 96 dpi
    // that is (1440 + 48) / 96 = 15.
    const int tpp = std::max(1, (1440 + bar->logicalDpiX() / 2) / bar->logicalDpiX());
    const controls::Rect fill = bar->model().layout().fill;
    const double scale = image.devicePixelRatio();  // the picture is in device pixels
    // The fill is laid out in twips. Dividing by tpp gives logical pixels and multiplying by scale
    // gives device pixels. Rounding the top up and the bottom down, then stepping one row back,
    // keeps every sampled row inside the fill.
    const int top = static_cast<int>(std::ceil(fill.top / tpp * scale));
    const int bottom = static_cast<int>(std::floor(fill.bottom() / tpp * scale)) - 1;
    ASSERT_LT(top, bottom);
    // At 100 of 200 the fill covers the left half of the bar. So a quarter of the way in lies in
    // the fill, and three quarters in lies in the groove.
    const int fillX = image.width() / 4;
    const int grooveX = image.width() * 3 / 4;
    EXPECT_GE(corwin::testing::lowestRowContrast(image, fillX, grooveX, top, bottom), 3.0);

    struct Case {
        QWidget* control;
        double value;
        double maximum;
        const char* shown;
    };
    // Both controls report 50 on a 0..100 scale whatever range the window was given. The gauge's
    // text keeps one decimal and the bar's keeps none.
    for (const Case& c : {Case{gauge, 50, 100, "50.0 %"}, Case{bar, 50, 100, "50 %"}}) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
        EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(reader->text(QAccessible::Value).toStdString(), c.shown);
        QAccessibleValueInterface* value = reader->valueInterface();
        ASSERT_TRUE(value);
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.value);
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.maximum);
    }
}

TEST_F(ProgressQtWindows, ProgShowWindowIsUnloadedByItsFinish) {
    double reg1 = 40, reg2 = 60;
    ProgressShow(reg1, reg2, "Empleados", "Conceptos", "Cálculo", false, false);
    const auto w = progressShowWindow();
    QPointer<QWidget> widget = widgetOf(w);
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(CDbl(w->property("Height")), kProgShowHeightTwips);
    EXPECT_EQ(CLng(w->control("ProgressBar1")->property("Value")), 40);
    EXPECT_EQ(CLng(w->control("ProgressBar2")->property("Value")), 60);
    EXPECT_EQ(CStr(w->control("LblTxt2")->property("Caption")), "Conceptos");
    for (const char* name : {"Frame1", "Frame2"}) EXPECT_TRUE(w->control(name)) << name;

    // With both values at 100 the window is unloaded, not hidden. The QPointer goes null and
    // progressShowWindow returns no window.
    reg1 = 100;
    reg2 = 100;
    ProgressShow(reg1, reg2, "Fin", "", "", false, false);
    EXPECT_FALSE(widget);
    EXPECT_FALSE(progressShowWindow());
}

}  // namespace
}  // namespace corwin::hours
