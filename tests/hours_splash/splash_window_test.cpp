/*
 * Checks the splash window and how it closes, once against the headless platform with the splash
 * views removed, and once under Qt, offscreen or on the X server named by CORWIN_TEST_DISPLAY.
 * sSplash either opens Frm_Splash or keeps the one already open, and in both cases stores its
 * texts. closeSplash with Ok or InfoSys closes it, and InfoSys then calls System on the utility
 * instance, which a local fake records. After every test, SplashState closes any splash, sets the
 * interval back to 0 and clears the utility instance. The last test needs a real X server, because
 * it checks that the shadowed margin holds a copy of the desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>

#include "hours/core/splash.h"
#include "hours/core/thread_state.h"
#include "runtime/component.h"
#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "ui/headless.h"

namespace corwin::hours {
namespace {

// Gives the display name only when the variable is set and not empty. An empty value counts as
// unset and gives null.
const char* testDisplay() {
    const char* d = std::getenv("CORWIN_TEST_DISPLAY");
    return d && *d ? d : nullptr;
}

// On the X server the test run provides when there is one, offscreen
// otherwise.
QApplication& application() {
    // The lambda runs once. DISPLAY and QT_QPA_PLATFORM must be set before QApplication is
    // constructed, because Qt chooses its platform plugin during construction.
    static QApplication* app = [] {
        if (const char* display = testDisplay()) {
            ::setenv("DISPLAY", display, 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        static int argc = 1;
        static char name[] = "test_hours_splash";
        static char* argv[] = {name, nullptr};
        // Never destroyed: windows of failed tests may outlive any scope.
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Returns a marker text instead of failing when the window or the control is missing, so a failed
// expectation shows what was absent.
std::string caption(const std::string& control) {
    const ui::WindowRef window = splashWindow();
    if (!window) return "<no window>";
    const ui::ControlRef c = window->control(control);
    if (!c) return "<no " + control + ">";
    return CStr(c->property("Caption"));
}

// Runs the step and returns the number of the error it raised, or 0 when it raised none.
int errorNumberOf(const std::function<void()>& step) {
    const auto failure = failureOf(step);
    return failure ? failure->number() : 0;
}

// A stand-in for the utility instance: its System records the call and
// whether the splash was still open when it came.
class FakeUtility : public com::Dispatch {
  public:
    struct Call {
        bool modal = false;
        bool nuevo = false;
        bool splashOpen = false;
    };

    // System has two optional parameters, both defaulting to true. The handler records both as
    // Booleans, together with whether splashWindow() still reports a window at the moment of the
    // call. The InfoSys tests use that flag to prove the splash had closed first.
    FakeUtility()
        : table_({com::Member{
              "System",
              com::MemberKind::Method,
              {com::Param{"bModal", VarType::Variant, true, Variant(true)},
               com::Param{"Nuevo", VarType::Boolean, true, Variant(true)}},
              VarType::Empty,
              [this](com::Dispatch&, std::vector<Variant>& args) {
                  calls.push_back(Call{CBool(args[0]), CBool(args[1]), splashWindow() != nullptr});
                  return Variant();
              }}}) {}

    const com::MemberTable& memberTable() const override { return table_; }

    std::vector<Call> calls;

  private:
    com::MemberTable table_;
};

// Both kinds of window leave the thread as they found it.
class SplashState : public testing::Test {
  protected:
    // Shared by both fixtures. The interval override goes back to 0, which the headless test
    // relies on when it expects Timer0 to show 12345.
    void TearDown() override {
        closeSplash(SplashClose::Ok);
        setSplashInterval(std::chrono::milliseconds(0));
        setUtilityInstance(nullptr);
    }
};

// ---------------------------------------------------------------------------
// Without a window session: the window model in memory

class HeadlessSplash : public SplashState {
  protected:
    // Installs the headless platform and removes the splash views. The previous views are kept so
    // that TearDown can put them back.
    void SetUp() override {
        platform_ = ui::headless::install();
        views_ = setSplashViews(nullptr);
    }
    void TearDown() override {
        // The base teardown runs first, so the splash closes while the test's own views are still
        // in place.
        SplashState::TearDown();
        setSplashViews(views_);
    }

  private:
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_;
    std::shared_ptr<SplashViews> views_;
};

// Blank or all-space company names fall back to the product name. Any other name is trimmed and
// upper-cased, accented letters included.
TEST(SplashCompanyCaption, TrimsAndCapitalisesWithTheProductForBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Comercial del Norte  ", "COMERCIAL DEL NORTE"},
        {"ñandú y cía", "ÑANDÚ Y CÍA"},
        {"", "CORVANA II"},
        {"     ", "CORVANA II"},
    };
    for (const auto& [company, shown] : cases) EXPECT_EQ(splashCompanyCaption(company), shown);
}

TEST_F(HeadlessSplash, ShowsTheTextsAsStoredAndTheCompanyByItsRule) {
    sSplash(Variant("  Empresa  "), Variant(" (c) 2026 "), Variant(1.5), Variant(" Producto "));
    ASSERT_TRUE(splashWindow());
    EXPECT_EQ(splashWindow()->name(), "Frm_Splash");
    EXPECT_EQ(caption("Label2"), "EMPRESA");
    EXPECT_EQ(caption("lblCopyright"), " (c) 2026 ");
    EXPECT_EQ(caption("lblVersion"), "1.5");
    EXPECT_EQ(caption("lblAppName"), " Producto ");
    EXPECT_EQ(caption("CmdSalida"), "&OK");
    EXPECT_EQ(caption("CmdSystem"), "Info &Sys");
    EXPECT_TRUE(CBool(splashWindow()->control("CmdSalida")->property("Default")));
    EXPECT_EQ(CLng(splashWindow()->control("Timer0")->property("Interval")), 12345);
    // The canvas is the panel with 32 pixels on every side, the window the canvas.
    const ui::ScreenMetrics screen = ui::screen();
    // The window is 64 pixels wider than the panel pM, 32 on each side, converted to twips with
    // the screen's twips per pixel. The window is as tall as the canvas p.
    EXPECT_DOUBLE_EQ(
        CDbl(splashWindow()->property("Width")),
        CDbl(splashWindow()->control("pM")->property("Width")) + 64 * screen.twipsPerPixelX);
    EXPECT_DOUBLE_EQ(CDbl(splashWindow()->property("Height")),
                     CDbl(splashWindow()->control("p")->property("Height")));
}

TEST_F(HeadlessSplash, ASecondCallKeepsTheOpenWindowAndStoresTheTexts) {
    sSplash(Variant("Uno"), Variant("c1"), Variant("v1"), Variant("p1"));
    const ui::WindowRef first = splashWindow();
    // A call while the window is open stores the new texts but leaves the labels alone. The stored
    // texts only show when a window opens after a close.
    sSplash(Variant("Dos"), Variant("c2"), Variant("v2"), Variant("p2"));
    EXPECT_EQ(splashWindow(), first);
    EXPECT_EQ(caption("Label2"), "UNO");
    EXPECT_EQ(splashTexts().company, "Dos");

    closeSplash(SplashClose::Ok);
    EXPECT_FALSE(splashWindow());
    sSplash(Variant("Tres"), Variant("c3"), Variant("v3"), Variant("p3"));
    EXPECT_EQ(caption("Label2"), "TRES");
}

TEST_F(HeadlessSplash, ANullRaises94KeepsTheEarlierTextsAndOpensNothing) {
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    closeSplash(SplashClose::Ok);

    EXPECT_EQ(
        errorNumberOf([] { sSplash(Variant("X"), Variant::null(), Variant("Y"), Variant("Z")); }),
        94);
    EXPECT_FALSE(splashWindow());
    const SplashTexts texts = splashTexts();
    EXPECT_EQ(texts.company, "X");
    EXPECT_EQ(texts.copyright, "B");
    EXPECT_EQ(texts.version, "C");
    EXPECT_EQ(texts.product, "D");
}

TEST_F(HeadlessSplash, InfoSysClosesTheSplashBeforeCallingSystem) {
    auto utility = std::make_shared<FakeUtility>();
    setUtilityInstance(utility);
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    closeSplash(SplashClose::InfoSys);
    ASSERT_EQ(utility->calls.size(), 1u);
    EXPECT_TRUE(utility->calls[0].modal);
    EXPECT_TRUE(utility->calls[0].nuevo);
    // splashOpen is false, so the window had closed before System ran.
    EXPECT_FALSE(utility->calls[0].splashOpen);
    EXPECT_FALSE(splashWindow());
}

TEST_F(HeadlessSplash, InfoSysWithoutAUtilityInstanceRaises91AfterClosing) {
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    // With no utility instance, error 91 is raised only after the splash has already closed.
    EXPECT_EQ(errorNumberOf([] { closeSplash(SplashClose::InfoSys); }), 91);
    EXPECT_FALSE(splashWindow());
}

// ---------------------------------------------------------------------------
// In a window session: offscreen (no screen copy to be had, the margin
// keeps a plain background) or on the test run's X server

class QtSplash : public SplashState {
  protected:
    void SetUp() override { application(); }

    // Looks only for a visible top-level widget named Frm_Splash. A hidden one counts as no splash
    // and gives nullptr.
    static QWidget* splashWidget() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Frm_Splash" && w->isVisible()) return w;
        return nullptr;
    }

    // Runs the event loop until the splash has closed, at most `limit`.
    static void waitForClose(std::chrono::milliseconds limit) {
        // Polls every 10 ms and quits as soon as the splash model reports no window. The
        // single-shot timer quits the loop at the limit anyway, so a splash that never closes
        // fails the test instead of hanging it.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!splashWindow()) loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

TEST_F(QtSplash, OpensWithItsLabelsAndClosesByItsTimer) {
    // 50 ms replaces the 12,345 ms default to keep the test short. The override shows up in
    // Timer0's Interval.
    setSplashInterval(std::chrono::milliseconds(50));
    sSplash(Variant(" Empresa "), Variant("(c) 2026"), Variant("1.00"), Variant("Producto"));
    QWidget* widget = splashWidget();
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(caption("Label2"), "EMPRESA");
    EXPECT_EQ(caption("lblVersion"), "1.00");
    EXPECT_EQ(CLng(splashWindow()->control("Timer0")->property("Interval")), 50);

    waitForClose(std::chrono::seconds(10));
    EXPECT_FALSE(splashWindow());
}

// The window closes 12,345 ms after it opens, to the millisecond rather than
// within a coarse timer's 5 %: the timer itself is checked, never the clock.
TEST_F(QtSplash, ItsTimerIsAPreciseSingleShotOf12345Ms) {
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    QWidget* widget = splashWidget();
    ASSERT_TRUE(widget);
    const auto* timer = widget->findChild<QTimer*>("Timer0");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(timer->interval(), 12345);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
}

TEST_F(QtSplash, EnterAndOkCloseAtOnce) {
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    ASSERT_TRUE(splashWidget());
    // The splash is closed by the time sendEvent returns, so no event loop needs to run before the
    // check.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(splashWidget(), &enter);
    EXPECT_FALSE(splashWindow());

    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    ASSERT_TRUE(splashWidget());
    // Clients find the OK button by its control name.
    auto* ok = splashWidget()->findChild<QPushButton*>("CmdSalida");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), "&OK");
    // CmdSalir must not exist: the OK button is found only under CmdSalida.
    EXPECT_FALSE(splashWidget()->findChild<QPushButton*>("CmdSalir"));
    ok->click();
    EXPECT_FALSE(splashWindow());
}

TEST_F(QtSplash, InfoSysClosesTheSplashBeforeTheInformationWindowOpens) {
    auto utility = std::make_shared<FakeUtility>();
    setUtilityInstance(utility);
    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    ASSERT_TRUE(splashWidget());
    // Goes through the button on the real widget this time, and expects the same order of close,
    // then System, as the headless test.
    splashWidget()->findChild<QPushButton*>("CmdSystem")->click();
    ASSERT_EQ(utility->calls.size(), 1u);
    EXPECT_TRUE(utility->calls[0].modal);
    EXPECT_TRUE(utility->calls[0].nuevo);
    EXPECT_FALSE(utility->calls[0].splashOpen);
    EXPECT_FALSE(splashWindow());
}

// A full-screen window of one colour standing in for the desktop.
class Backdrop : public QWidget {
  public:
    // Frameless, so the whole screen shows the one colour with no title bar.
    explicit Backdrop(QColor colour) : colour_(colour) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

  private:
    QColor colour_;
};

TEST_F(QtSplash, TheMarginHoldsTheDesktopWithTheShadowAndNotTheWindow) {
    // Offscreen there is no screen to copy, so without an X server this test is skipped.
    if (!testDisplay()) GTEST_SKIP() << "no X server for the desktop copy (CORWIN_TEST_DISPLAY)";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Backdrop backdrop(QColor(0, 200, 0));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    // Several rounds of event processing give the backdrop time to be shown and painted before the
    // splash copies the screen.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    sSplash(Variant("A"), Variant("B"), Variant("C"), Variant("D"));
    ASSERT_TRUE(splashWidget());
    const auto* canvas = splashWidget()->findChild<QLabel*>("p");
    ASSERT_TRUE(canvas);
    // The canvas label's pixmap holds the desktop copy with the shadow blended in, and it covers
    // the whole window.
    const QImage image = canvas->pixmap().toImage();
    ASSERT_EQ(image.size(), splashWidget()->size());
    // Outside the shadow, and under the panel where the window itself stood
    // while the copy was taken: the desktop.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(0, 200, 0));
    // j = 10, x = L - 10 of the corner: a = 0.558, 50a = 27.9, 200(1 - a) + 50a =
    // 116.3, 40a = 22.3.
    EXPECT_EQ(QColor(image.pixel(30, 32)), QColor(28, 116, 22));
}

}  // namespace
}  // namespace corwin::hours
