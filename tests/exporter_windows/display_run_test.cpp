// A whole windowed run on a real X screen against emulated terminals on
// loopback addresses: the run completes with its windows, a click on the
// close box during the run is refused, the end line is written at the end.

#include <QWindow>

#include "exporter/qt/window_session.h"
#include "exporter/terminal/network_terminal.h"
#include "tools/terminal_emulator/emulator.h"
#include "window_test_support.h"

namespace corwin::exporter::testing {
namespace {

// What a click on the main window's close box found, made while the run
// waits on the first terminal.
struct CloseBoxClick {
    bool made = false;
    bool closed = true;
    bool visible = false;
    double height = 0;
};

// Clicks the close box once, the click arriving at the run's next yield.
class ClickCloseBoxDuringRun : public ForwardingLink {
  public:
    ClickCloseBoxDuringRun(TerminalLink& inner, windows::MainForm& frm)
        : ForwardingLink(inner), frm_(frm) {}

    LinkResult<TerminalIdentity> identify() override {
        if (!queued_) {
            queued_ = true;
            QMetaObject::invokeMethod(
                &frm_,
                [this] {
                    click.made = true;
                    click.visible = frm_.isVisible();
                    click.height = CDbl(frm_.window().property("Height"));
                    click.closed = frm_.windowHandle()->close();
                },
                Qt::QueuedConnection);
        }
        return ForwardingLink::identify();
    }

    CloseBoxClick click;

  private:
    windows::MainForm& frm_;
    bool queued_ = false;
};

using DisplayRunTest = WindowTest;

TEST_F(DisplayRunTest, TheWindowedRunCompletesRefusesTheCloseBoxAndWritesTheEndLine) {
    if (!testDisplay()) GTEST_SKIP() << "CORWIN_TEST_DISPLAY is not set";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    terminal::Emulator emulator(
        {terminal::parseTerminalConfig("address=127.0.0.71\nnumber=1\nmodel=ShortModel\n"
                                       "record=123;2014-03-21 08:05:33;0\n"
                                       "record=77;2014-03-21 15:40:00;1\n"),
         terminal::parseTerminalConfig("address=127.0.0.72\nnumber=2\nmodel=FULLMODEL\n"
                                       "record=234567;2014-03-22 06:00:59;4\n")},
        0);
    writeConfig();
    writeList({"127.0.0.71 Entrada", "127.0.0.72 Salida"});

    windows::WindowSession session;
    NetworkTerminal network;
    ClickCloseBoxDuringRun device(network, session.mainWindow());
    RecordingMailer mailer;
    EXPECT_EQ(session.run(device, mailer, diagnostics_, {}, emulator.port()),
              ExitStatus::Finished);

    // The click came while the window stood open; it changed nothing.
    EXPECT_TRUE(device.click.made);
    EXPECT_FALSE(device.click.closed);
    EXPECT_TRUE(device.click.visible);
    EXPECT_EQ(device.click.height, 2625.0);
    // The run went on to the end: both terminals read and cleared, one mail.
    EXPECT_EQ(lines("Respaldos/Rendal_20140321.Txt").size(), 3u);
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_TRUE(emulator.records(1).empty());
    EXPECT_EQ(mailer.sends, 1);
    // Then the window closed itself, writing the end line once; the run's
    // summary follows it.
    EXPECT_FALSE(session.mainWindow().isVisible());
    const auto log = logLines();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end() - 1), endOfRun());
    EXPECT_EQ(log.back(), S("Resumen: 2 relojes, 2 leídos, 0 con falla, 3 registros, 0 apartados, "
                            "correo enviado"));
    EXPECT_EQ(std::count(log.begin(), log.end(), S("Finalizando el LOG del e-Mail ...")), 1);
    // The notice of the sent mail stands after the run; the program waits for it.
    ASSERT_NE(session.observer().notice(), nullptr);
    EXPECT_TRUE(session.observer().notice()->isVisible());
    EXPECT_EQ(diagnostics_.str(), "");
}

}  // namespace
}  // namespace corwin::exporter::testing
