#include "exporter/qt/window_session.h"

#include <QApplication>
#include <QEventLoop>
#include <cstdlib>

#include "exporter/program/startup.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_translations.h"

namespace corwin::exporter::windows {

namespace {

bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

WindowSession::WindowSession() {
    ui::qt::install();
}

WindowSession::~WindowSession() {
    ui::setPlatform(nullptr);
}

ExitStatus WindowSession::run(TerminalLink& device, RecordMailer& mailer,
                              std::ostream& diagnostics, LinkMaker newDevice, std::int32_t port) {
    RunServices services{device, mailer, observer_, windowRunHooks(), diagnostics,
                         std::move(newDevice)};
    services.port = port;
    // The window repaints while terminals are talked to, one at a time too.
    services.talkOffThread = true;
    return Main(std::move(services));
}

void WindowSession::waitForNotice() {
    MessageForm* notice = observer_.notice();
    if (!notice || !notice->isVisible()) return;
    QEventLoop loop;
    QObject::connect(notice, &MessageForm::closed, &loop, &QEventLoop::quit);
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
