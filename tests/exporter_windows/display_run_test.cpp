// A whole windowed run on a real X screen against emulated terminals on
// loopback addresses: the run completes with its windows, a click on the
// close box during the run is refused, the end line is written at the end.
// The run works beside the windows: while it waits on a terminal or on the
// mail server, the windows' events go on, and the window says which terminal
// the run waits on and where the mail goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "exporter/mail/smtp_record_mailer.h"
#include "exporter/qt/terminal_lines.h"
#include "exporter/qt/window_session.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/scope_guard.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"
#include "window_test_support.h"

namespace corwin::exporter::testing {
namespace {

// How long a test's worker waits for the window at most: a window that never
// answers fails the test instead of hanging it.
constexpr std::chrono::seconds kWindowBound{30};

// What a click on the main window's close box found, made while the run
// waits on the first terminal.
struct CloseBoxClick {
    bool made = false;
    bool closed = true;
    bool visible = false;
    double height = 0;
};

// Clicks the close box once the main window stands open, while the run waits
// on its first terminal for the click to have been made.
class ClickCloseBoxDuringRun : public ForwardingLink {
  public:
    ClickCloseBoxDuringRun(TerminalLink& inner, windows::MainForm& frm)
        : ForwardingLink(inner), frm_(frm) {}

    LinkResult<TerminalIdentity> identify() override {
        if (!asked_) {
            asked_ = true;
            auto made = std::make_shared<std::promise<void>>();
            QMetaObject::invokeMethod(
                &frm_, [this, made] { clickWhenOpen(made); }, Qt::QueuedConnection);
            made->get_future().wait_for(kWindowBound);
        }
        return ForwardingLink::identify();
    }

    // Only on the window's thread.
    CloseBoxClick click;

  private:
    void clickWhenOpen(const std::shared_ptr<std::promise<void>>& made) {
        if (!frm_.isVisible() || CDbl(frm_.window().property("Height")) < 2625) {
            QTimer::singleShot(5, &frm_, [this, made] { clickWhenOpen(made); });
            return;
        }
        click.made = true;
        click.visible = frm_.isVisible();
        click.height = CDbl(frm_.window().property("Height"));
        click.closed = frm_.windowHandle()->close();
        made->set_value();
    }

    windows::MainForm& frm_;
    bool asked_ = false;
};

// Holds a worker (the run, or a server it talks to) until the window's thread
// has counted kTicksHeld ticks of a timer since the hold began. A window
// whose events stand still never lets it go: after kWindowBound the worker
// goes on unreleased.
class ReleaseAfterTicks {
  public:
    static constexpr int kTicksHeld = 5;

    // The worker's side.
    void hold() {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.wait_for(lock, kWindowBound, [this] { return released_; });
        holding_ = false;
    }
    // The window's side, at every tick.
    void tick() {
        const std::lock_guard lock(mutex_);
        if (!holding_ || released_) return;
        ++ticksWhileHeld_;
        if (ticksWhileHeld_ < kTicksHeld) return;
        released_ = true;
        changed_.notify_all();
    }
    // The window let the worker go while it was held.
    bool released() {
        const std::lock_guard lock(mutex_);
        return released_;
    }
    int ticksWhileHeld() {
        const std::lock_guard lock(mutex_);
        return ticksWhileHeld_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    int ticksWhileHeld_ = 0;
};

// A terminal whose records come only once the window lets the run go.
class SlowLoad : public ForwardingLink {
  public:
    SlowLoad(TerminalLink& inner, ReleaseAfterTicks& release)
        : ForwardingLink(inner), release_(release) {}
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override {
        release_.hold();
        return ForwardingLink::load(form);
    }

  private:
    ReleaseAfterTicks& release_;
};

// A mail server on a loopback address that takes one connection and then
// says nothing until the window lets it go; then it hangs up.
class SilentMailServer {
  public:
    SilentMailServer(const char* address, ReleaseAfterTicks& release) : release_(release) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &at.sin_addr);
        socklen_t size = sizeof at;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            ADD_FAILURE() << "no loopback listener on " << address;
            return;
        }
        port_ = ntohs(at.sin_port);
        worker_ = std::thread([this] { serve(); });
    }
    ~SilentMailServer() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    SilentMailServer(const SilentMailServer&) = delete;
    SilentMailServer& operator=(const SilentMailServer&) = delete;

    int port() const { return port_; }
    bool connected() const { return connected_; }

  private:
    void serve() {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // One connection only: a later one is refused at once.
        ::close(std::exchange(listener_, -1));
        if (connection < 0) return;
        const auto hangUp = onScopeExit([connection] { ::close(connection); });
        connected_ = true;
        release_.hold();
    }

    ReleaseAfterTicks& release_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread worker_;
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

// The window's own timer, ticking through a run: each tick counts for the
// hold and answers a message box that waits (the run's thread waits for it).
class TickingWindow {
  public:
    // `counts`: whether a tick counts for the hold now (none: always).
    explicit TickingWindow(ReleaseAfterTicks& release, std::function<bool()> counts = {}) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, &release, counts] {
            if (!counts || counts()) release.tick();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                boxTitles.push_back(box->windowTitle().toStdString());
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    std::vector<std::string> boxTitles;

  private:
    QTimer timer_;
};

// With CORWIN_README_PICTURES naming a folder, the window as it stands is
// saved there as `name`: the README's pictures of the exporter's window.
void savePicture(QWidget& window, const char* name) {
    const char* folder = std::getenv("CORWIN_README_PICTURES");
    if (!folder || !*folder) return;
    QDir().mkpath(folder);
    window.grab().save(QString("%1/%2").arg(folder, name));
}

// Calls `tick` on the window's thread every few milliseconds while a run goes.
class EveryTick {
  public:
    explicit EveryTick(std::function<void()> tick) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start();
    }

  private:
    QTimer timer_;
};

using HeldRunTest = WindowTest;

// What the window showed while the run waited on the second terminal.
struct WaitSeen {
    bool seen = false;
    int received = 0;
    std::int32_t bar = -1;
    QString caption;
    std::vector<QString> states;
};

// Five terminals, the second slow to hand over its many records while the
// others are read ahead of the run: the window marks the second one as soon
// as the run waits on it, its line and the bar follow its transfer, and the
// caption names it.
TEST_F(HeldRunTest, TheWindowFollowsTheTerminalTheRunWaitsOnWhileItTricklesItsRecords) {
    std::vector<terminal::TerminalConfig> terminals =
        terminal::numberedTerminals(5, 2, "SHORTMODEL", "127.0.0.81");
    // Several chunks, each answered only after a while.
    terminals[1].records = terminal::generateRecords(5000);
    terminals[1].pace = std::chrono::milliseconds(800);
    terminal::Emulator emulator(terminals, 0);
    writeConfig();
    writeExporterSetting("Simultaneos", "3");
    writeList({"127.0.0.81 Entrada", "127.0.0.82 Salida", "127.0.0.83 Comedor",
               "127.0.0.84 Almacén", "127.0.0.85 Oficina"});

    windows::WindowSession session;
    windows::MainForm& frm = session.mainWindow();
    const QRegularExpression reading(QStringLiteral("^leyendo (\\d+) de 5000$"));
    WaitSeen whileRead;
    bool pictured = false;
    EveryTick watch([&] {
        // Part way through the second terminal's records, with its line marked.
        if (pictured || frm.terminalList->count() < 5) return;
        if (windows::markedLine(*frm.terminalList) != 1) return;
        const QRegularExpressionMatch match =
            reading.match(windows::lineState(*frm.terminalList, 1));
        const int received = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (received <= 0 || received >= 5000) return;
        // The picture, once the window stands open.
        if (CDbl(frm.window().property("Height")) >= windows::kMainHeight) {
            pictured = true;
            savePicture(frm, "exporter-window-reading.png");
        }
        if (whileRead.seen) return;
        whileRead.seen = true;
        whileRead.received = received;
        whileRead.bar = frm.bar->Value();
        whileRead.caption = frm.caption->text();
        for (int row = 0; row < 5; ++row) {
            whileRead.states.push_back(windows::lineState(*frm.terminalList, row));
        }
    });
    NetworkTerminal network;
    RecordingMailer mailer;
    EXPECT_EQ(session.run(network, mailer, diagnostics_, [] { return makeNetworkTerminal(); },
                          emulator.port()),
              ExitStatus::Finished);

    ASSERT_TRUE(whileRead.seen);
    EXPECT_EQ(whileRead.caption, "Reloj 2 de 5: Salida");
    EXPECT_EQ(whileRead.bar, whileRead.received * 100 / 5000);
    EXPECT_EQ(whileRead.states[0], QString::fromUtf8("leído (2 registros)"));
    // The last terminal waits for a worker to be free.
    EXPECT_EQ(whileRead.states[4], "en espera");

    // At the end every line says how its terminal was read, none is marked.
    const QListWidget& list = *frm.terminalList;
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(windows::markedLine(list), -1);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(windows::lineState(list, row),
                  QString::fromUtf8(row == 1 ? "leído (5000 registros)" : "leído (2 registros)"))
            << row;
    }
    for (std::size_t t = 0; t < 5; ++t) EXPECT_TRUE(emulator.records(t).empty()) << t;
    session.observer().notice()->close();
}

// The mail server takes the connection and falls silent: the run waits in
// its mail phase while the window's timer keeps ticking and the caption says
// where the mail goes; let go, the send fails, its message box is answered on
// the window and the run ends.
TEST_F(HeldRunTest, TheWindowKeepsTickingWhileTheMailServerHoldsTheRun) {
    terminal::Emulator emulator(
        {terminal::parseTerminalConfig("address=127.0.0.73\nnumber=1\nmodel=ShortModel\n"
                                       "record=123;2014-03-21 08:05:33;0\n")},
        0);
    ReleaseAfterTicks release;
    SilentMailServer server("127.0.0.74", release);
    writeConfig(kDefaultConfig +
                "[SetUp.Mail]\r\nServidor=127.0.0.74\r\nPuerto=" + std::to_string(server.port()) +
                "\r\nUsuario=nomina@example.com\r\nClave=" + toolbox::Encripta("Clave#Prueba") +
                "\r\n");
    writeList({"127.0.0.73 Entrada"});

    windows::WindowSession session;
    // What the caption says once the server holds the mail and the window
    // stands open; the server is let go only after that.
    bool seen = false;
    QString caption;
    TickingWindow ticking(release, [&] { return seen; });
    EveryTick watch([&] {
        windows::MainForm& frm = session.mainWindow();
        if (seen || !server.connected() ||
            CDbl(frm.window().property("Height")) < windows::kMainHeight) {
            return;
        }
        seen = true;
        caption = frm.caption->text();
        savePicture(frm, "exporter-window-mail.png");
    });
    NetworkTerminal network;
    SmtpRecordMailer mailer;
    EXPECT_EQ(session.run(network, mailer, diagnostics_, {}, emulator.port()),
              ExitStatus::MailFailed);

    EXPECT_TRUE(server.connected());
    EXPECT_EQ(caption, QString::fromUtf8("Enviando correo a 127.0.0.74…"));
    EXPECT_TRUE(release.released());
    EXPECT_GE(release.ticksWhileHeld(), ReleaseAfterTicks::kTicksHeld);
    EXPECT_EQ(ticking.boxTitles, std::vector<std::string>{" Error al enviar el eMail "});
    // The run went on to its end: the terminal was read and cleared before
    // the mail, the window closed itself and wrote the end line.
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_FALSE(session.mainWindow().isVisible());
    const auto log = logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), S("Finalizando el LOG del e-Mail ...")), 1);
}

// A terminal slow to hand over its records holds the run; the window's timer
// keeps ticking meanwhile, and the run ends as any other.
TEST_F(HeldRunTest, TheWindowKeepsTickingWhileASlowTerminalHoldsTheRun) {
    terminal::Emulator emulator(
        {terminal::parseTerminalConfig("address=127.0.0.75\nnumber=1\nmodel=ShortModel\n"
                                       "record=123;2014-03-21 08:05:33;0\n")},
        0);
    writeConfig();
    writeList({"127.0.0.75 Entrada"});

    windows::WindowSession session;
    ReleaseAfterTicks release;
    TickingWindow ticking(release);
    NetworkTerminal network;
    SlowLoad device(network, release);
    RecordingMailer mailer;
    EXPECT_EQ(session.run(device, mailer, diagnostics_, {}, emulator.port()), ExitStatus::Finished);

    EXPECT_TRUE(release.released());
    EXPECT_GE(release.ticksWhileHeld(), ReleaseAfterTicks::kTicksHeld);
    EXPECT_TRUE(ticking.boxTitles.empty());
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_EQ(mailer.sends, 1);
    EXPECT_FALSE(session.mainWindow().isVisible());
    session.observer().notice()->close();
}

}  // namespace
}  // namespace corwin::exporter::testing
