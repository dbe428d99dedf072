/*
 * Drives the system information windows through their shared entry points and through the Qt forms
 * directly, all on fake figures from WithFakeFigures. HeadlessSystem clears the installed window
 * views, so `openSystemWindow` builds each window as an in-memory set of properties that can be
 * read back. QtWindows creates one process-wide QApplication before any widget exists.
 * `openSystemWindow`, `systemWindow` and `closeSystemWindow` take the same flag for the same
 * window: true is the PC information window and false the splash.
 */
#include "toolbox/core/system_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "runtime/convert.h"
#include "tests/toolbox_windows/fake_figures.h"
#include "toolbox/core/pc_info_model.h"
#include "toolbox/core/splash_sys_model.h"
#include "toolbox/qt/frm_pc_info.h"
#include "toolbox/qt/frm_splash_sys.h"
#include "ui/headless.h"

namespace corwin::toolbox {
namespace {

using testing::WithFakeFigures;

// The statics keep argc and argv alive for as long as the QApplication, which holds on to them;
// repeated calls return the same instance.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_toolbox_windows";
    static char* argv[] = {name, nullptr};
    // Never destroyed: windows of failed tests may outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string caption(const ui::WindowRef& window, const std::string& control) {
    return CStr(window->control(control)->property("Caption"));
}

// Reads any numeric property of a named control and converts it with CDbl, so twip widths and
// timer intervals compare as plain numbers.
double number(const ui::WindowRef& window, const std::string& control,
              const std::string& property) {
    return CDbl(window->control(control)->property(property));
}

// ---------------------------------------------------------------------------
// System without a window session

class HeadlessSystem : public WithFakeFigures {
  protected:
    // Fakes go in first, then the views are cleared; the previous views are kept so TearDown can
    // put them back in reverse order.
    void SetUp() override {
        WithFakeFigures::SetUp();
        views_ = setSystemWindowViews(nullptr);
    }
    void TearDown() override {
        setSystemWindowViews(views_);
        WithFakeFigures::TearDown();
    }

  private:
    std::shared_ptr<SystemWindowViews> views_;
};

TEST_F(HeadlessSystem, PcInfoIsBuiltInMemoryAndShrinksOnFinalizar) {
    openSystemWindow(true, true);
    const ui::WindowRef w = systemWindow(true);
    ASSERT_TRUE(w);
    EXPECT_EQ(CDbl(w->property("Width")), 7635);
    EXPECT_EQ(CDbl(w->property("Height")), 6075);
    EXPECT_EQ(caption(w, gridCellName(0, 1)), "Información:");
    EXPECT_EQ(caption(w, gridCellName(3, 1)), "5.1.2600");
    EXPECT_EQ(CInt(w->control(gridCellName(3, 0))->property("Alignment")), 1);
    EXPECT_TRUE(CBool(w->control(gridCellName(3, 0))->property("FontBold")));
    EXPECT_FALSE(CBool(w->control(gridCellName(3, 1))->property("FontBold")));
    EXPECT_EQ(caption(w, "lblMemOcupadaPct"), "40 %");
    EXPECT_EQ(caption(w, "lblMemLibrePct"), "60 %");
    // The bar is 1302 twips at 40 % memory use and 813.75 twips at 25 % disk use, so both are
    // shares of one full width of 3255 twips.
    EXPECT_DOUBLE_EQ(number(w, "shpMemBarra", "Width"), 1302);
    EXPECT_DOUBLE_EQ(number(w, "shpCBarra", "Width"), 813.75);
    EXPECT_EQ(caption(w, "lblDOcupadaPct"), "No disponible");
    EXPECT_EQ(caption(w, "lblPosicion"), "     X = 10,  Y = 20");
    EXPECT_EQ(caption(w, "CmdSalir"), "&Finalizar");
    EXPECT_EQ(number(w, "Timer1", "Interval"), 150);

    closeSystemWindow(true);
    // `w` still refers to the window after it closes, so the emptied height and stopped timer can
    // be checked even though `systemWindow` has let go of it.
    EXPECT_EQ(CDbl(w->property("Height")), 0);
    EXPECT_EQ(number(w, "Timer1", "Interval"), 0);
    EXPECT_FALSE(systemWindow(true));
}

TEST_F(HeadlessSystem, SplashUnrollsAndRollsUp) {
    openSystemWindow(false, false);
    const ui::WindowRef w = systemWindow(false);
    ASSERT_TRUE(w);
    // The splash opens at 5040 twips and rolls back up to 405 on close, so the height returns to
    // its starting value rather than to zero.
    EXPECT_EQ(CDbl(w->property("Height")), 5040);
    EXPECT_EQ(caption(w, gridCellName(0, 0)), "Windows NT version : ");
    EXPECT_EQ(caption(w, "lblDiscoPct"), "30%");
    EXPECT_DOUBLE_EQ(number(w, "shpDiscoBarra", "Width"), 351);
    EXPECT_EQ(caption(w, "Cmd01"), "&Salir");
    EXPECT_EQ(number(w, "Timer1", "Interval"), splash::kRefreshInterval.count());

    closeSystemWindow(false);
    EXPECT_EQ(CDbl(w->property("Height")), 405);
    EXPECT_FALSE(systemWindow(false));
}

// ---------------------------------------------------------------------------
// The Qt windows (offscreen)

class QtWindows : public WithFakeFigures {
  protected:
    void SetUp() override {
        application();
        WithFakeFigures::SetUp();
    }
};

TEST_F(QtWindows, PcInfoRefusesTheCloseBoxUntilFinalizar) {
    qt::PcInfoForm w;
    w.show();
    EXPECT_EQ(w.heightTwips(), 6075);
    auto* cell = w.findChild<QLabel*>(QString::fromStdString(gridCellName(4, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(), QString::fromUtf8("Actualización:"));
    EXPECT_TRUE(cell->font().bold());
    EXPECT_TRUE(cell->alignment() & Qt::AlignRight);
    auto* timer = w.findChild<QTimer*>("Timer1");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 150);

    // Without a click on Finalizar the close box is refused: `close` returns false and the window
    // stays visible.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());

    w.findChild<QPushButton*>("CmdSalir")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.closingAllowed());
    EXPECT_FALSE(timer->isActive());
    // Shrunk to nothing (a window keeps at least a pixel) before it closed.
    EXPECT_LE(w.heightTwips(), 15);
}

TEST_F(QtWindows, PcInfoTickRewritesTheUsage) {
    qt::PcInfoForm w;
    fake().memoryStatus.load = 70;
    // `refresh` reads the fake figures again, so a load of 70 becomes 70 % used and 30 % free.
    w.refresh();
    EXPECT_EQ(w.findChild<QLabel*>("lblMemOcupadaPct")->text(), "70 %");
    EXPECT_EQ(w.findChild<QLabel*>("lblMemLibrePct")->text(), "30 %");
}

TEST_F(QtWindows, SplashRollsUpOnEveryClose) {
    // Runs once with `close` and once with the Cmd01 button; both paths must roll up the window
    // and stop its timer.
    for (const bool byButton : {false, true}) {
        qt::SystemSplashForm w;
        EXPECT_EQ(w.heightTwips(), 405);
        w.start();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.heightTwips(), 5040);
        EXPECT_TRUE(w.findChild<QTimer*>("Timer1")->isActive());
        EXPECT_EQ(w.findChild<QLabel*>("lblDiscoPct")->text(), "30%");

        if (byButton)
            w.findChild<QPushButton*>("Cmd01")->click();
        else
            EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.isVisible()) << byButton;
        EXPECT_EQ(w.heightTwips(), 405) << byButton;
        EXPECT_FALSE(w.findChild<QTimer*>("Timer1")->isActive()) << byButton;
    }
}

TEST_F(QtWindows, SystemOpensOneQtInstanceModelessOrModal) {
    application();
    openSystemWindow(false, true);
    const ui::WindowRef first = systemWindow(true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "FrmPCInfo");
    // A second open call reuses the same instance instead of creating another one, so both report
    // the same height.
    openSystemWindow(false, true);
    EXPECT_EQ(systemWindow(true)->property("Height"), first->property("Height"));
    closeSystemWindow(true);
    // Delivers pending deferred deletions, so a window handed to deleteLater is really gone before
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(systemWindow(true));

    // A modal window holds the call until it is closed.
    bool closedFromInside = false;
    // The zero-delay timer only fires inside the event loop of the modal window opened below. It
    // closes that window from inside, and this is what lets `openSystemWindow` return; without it
    // the test would never finish.
    QTimer::singleShot(0, [&] {
        closedFromInside = systemWindow(false) != nullptr;
        closeSystemWindow(false);
    });
    openSystemWindow(true, false);
    EXPECT_TRUE(closedFromInside);
}

}  // namespace
}  // namespace corwin::toolbox
