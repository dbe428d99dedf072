// The information windows under a desktop that scales windows up: the
// resolution they report is the display's own pixel count, not the smaller
// size windows are laid out in. Qt reads its scale factor once, when the
// application starts, so each factor is tried in a fresh copy of this program
// on the X server the test run provides.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <string>

#include "tests/support/program_start.h"
#include "tests/support/test_support.h"
#include "toolbox/core/pc_info_model.h"
#include "toolbox/core/system_figures.h"
#include "toolbox/qt/frm_pc_info.h"
#include "toolbox/qt/frm_splash_sys.h"
#include "ui/qt/qt_platform.h"

namespace corwin::toolbox {
namespace {

// Set in the copy that runs under a scale factor.
constexpr const char* kChildVariable = "CORWIN_SCALED_SCREEN_CHILD";

std::string cellText(const QWidget& window, int row, int column) {
    const auto* cell = window.findChild<QLabel*>(QString::fromStdString(gridCellName(row, column)));
    return cell ? cell->text().toStdString() : "<no cell>";
}

// What the copy checks, on the real figures of this computer.
TEST(ScaledScreenChild, InformationWindowsReportTheDisplaysPixels) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by ScaledScreen under a scale factor";
    static int argc = 1;
    static char name[] = "test_toolbox_windows";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    const auto platform = ui::qt::install();
    setSystemFigures(nullptr);

    QScreen* screen = app->primaryScreen();
    ASSERT_TRUE(screen);
    // The display's pixels as the X server hands them out.
    const QSize device = screen->grabWindow(0).size();
    const QSize laidOut = screen->geometry().size();
    ASSERT_NE(device, laidOut) << "the scale factor did not apply";
    const std::string expected =
        std::to_string(device.width()) + " x " + std::to_string(device.height()) + " Pixeles.";

    qt::PcInfoForm info;
    EXPECT_EQ(cellText(info, 8, 0), "Res. Gráfica:");
    EXPECT_EQ(cellText(info, 8, 1), expected);
    qt::SystemSplashForm splash;
    EXPECT_EQ(cellText(splash, 3, 0), "Resolución Gráfica: ");
    EXPECT_EQ(cellText(splash, 3, 1), expected);
    ui::setPlatform(nullptr);
}

TEST(ScaledScreen, InformationWindowsReportTheDisplaysPixelsAtAnyScale) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X server for the scaled screen (CORWIN_TEST_DISPLAY)";
    const test_support::TempFolder folder("scaled_screen");
    for (const char* factor : {"2", "1.5"}) {
        SCOPED_TRACE(factor);
        const auto output = folder.path() / (std::string("factor_") + factor + ".txt");
        const pid_t pid = test_support::startProgram(
            {"/proc/self/exe", "--gtest_filter=ScaledScreenChild.*"}, output,
            {std::string(kChildVariable) + "=1", std::string("DISPLAY=") + display,
             "QT_QPA_PLATFORM=xcb", std::string("QT_SCALE_FACTOR=") + factor});
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string out = test_support::bytesOf(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace corwin::toolbox
