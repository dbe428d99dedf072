#include "exporter/qt/window_session.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "exporter/base/stop_request.h"
#include "exporter/program/startup.h"
#include "exporter/qt/queued_observer.h"
#include "runtime/scope_guard.h"
#include "ui/qt/gui_thread.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_translations.h"

namespace corwin::exporter::windows {

namespace {

using ui::qt::postTo;

bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

namespace {
// How often a wait of the windows looks for a stop request.
constexpr std::chrono::milliseconds kStopCheckInterval{100};
}  // namespace

WindowSession::WindowSession() {
    // The run's boxes open beside the main window, and a stop request
    // answers them at once: the run goes on to its end and stops there.
    const auto platform = ui::qt::install();
    platform->setAnchorWindow(&main_);
    platform->setStopCheck([] { return stopRequested() != 0; });
}

WindowSession::~WindowSession() {
    ui::setPlatform(nullptr);
}

ExitStatus WindowSession::run(TerminalLink& device, RecordMailer& mailer,
                              std::ostream& diagnostics, LinkMaker newDevice, std::int32_t port) {
    QueuedObserver queued(observer_);
    RunServices services{device, mailer, queued, diagnostics, std::move(newDevice)};
    services.port = port;

    ExitStatus status = ExitStatus::Stopped;
    std::exception_ptr failure;
    bool ended = false;
    QEventLoop events;
    std::thread worker([&] {
        try {
            status = Main(std::move(services));
        } catch (...) {
            // Whatever ends the run's thread is carried over to this one and
            // raised there (a stop, or a failure the plug-in reports).
            failure = std::current_exception();
        }
        // The last call the run queues: everything it showed came before.
        postTo(&events, [&] {
            ended = true;
            events.quit();
        });
    });
    {
        // The thread is joined however this scope is left.
        const auto joined = onScopeExit([&worker] { worker.join(); });
        if (!ended) events.exec();
    }
    if (failure) std::rethrow_exception(failure);
    return status;
}

void WindowSession::waitForNotice() {
    MessageForm* notice = observer_.notice();
    if (!notice || !notice->isVisible()) return;
    // A stop request closes the notice: the program ends within moments.
    const auto closeOnStop = [notice] {
        if (stopRequested() != 0) notice->close();
    };
    closeOnStop();
    if (!notice->isVisible()) return;
    QEventLoop loop;
    QObject::connect(notice, &MessageForm::closed, &loop, &QEventLoop::quit);
    QTimer stopCheck;
    stopCheck.setInterval(kStopCheckInterval);
    QObject::connect(&stopCheck, &QTimer::timeout, notice, closeOnStop);
    stopCheck.start();
    loop.exec();
}

ExitStatus runWithWindows(int& argc, char** argv, TerminalLink& device, RecordMailer& mailer,
                          std::ostream& diagnostics, LinkMaker newDevice) {
    // Qt would end the process on its own without a display; say it plainly.
    if (!hasDisplay()) {
        diagnostics << "Pakto_eMail: no hay pantalla para las ventanas (DISPLAY); "
                       "ejecútelo sin --gui.\n";
        return ExitStatus::Stopped;
    }
    QApplication app(argc, argv);
    ui::qt::installSpanishQtTexts();
    WindowSession session;
    const ExitStatus status = session.run(device, mailer, diagnostics, std::move(newDevice));
    session.waitForNotice();
    return status;
}

}  // namespace corwin::exporter::windows
