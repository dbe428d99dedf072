#include "toolbox/qt/qt_system_windows.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolbox/core/system_windows.h"
#include "toolbox/qt/frm_pc_info.h"
#include "toolbox/qt/frm_splash_sys.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::toolbox::qt {

namespace {

// Whether a local X server listens on the display DISPLAY names. Qt ends the
// process when it cannot reach its display, so it is asked only once the
// server is known to answer. Displays on other hosts are taken as given.
bool displayReachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const std::string d(display);
    const auto colon = d.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = d.substr(0, colon);
    if (!host.empty() && host != "unix" && host != "localhost") return true;
    const std::string number = d.substr(colon + 1, d.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool reached =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return reached;
}

// A client that chose a platform without a screen gets no window of ours it
// could not close.
bool platformHasScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) return true;
    const std::string p(platform);
    return p.rfind("offscreen", 0) != 0 && p.rfind("minimal", 0) != 0;
}

thread_local QPointer<FrmPCInfo> pcInfo;
thread_local QPointer<FrmSplashSys> splashSys;

// Runs the event loop until the window is closed.
void waitUntilClosed(QWidget* window) {
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer check;
    check.setInterval(100);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!guard || !guard->isVisible()) loop.quit();
    });
    check.start();
    if (guard && guard->isVisible()) loop.exec();
}

class QtSystemWindowViews : public SystemWindowViews {
  public:
    bool open(bool modal, bool nuevo) override {
        if (!ensureWindowSession()) return false;
        QWidget* window = nuevo ? static_cast<QWidget*>(pcInfo.data()) : splashSys.data();
        if (window) {
            window->raise();
            window->activateWindow();
        } else if (nuevo) {
            auto* form = new FrmPCInfo;
            form->setAttribute(Qt::WA_DeleteOnClose);
            if (modal) form->setWindowModality(Qt::ApplicationModal);
            pcInfo = form;
            form->show();
            window = form;
        } else {
            auto* form = new FrmSplashSys;
            form->setAttribute(Qt::WA_DeleteOnClose);
            if (modal) form->setWindowModality(Qt::ApplicationModal);
            splashSys = form;
            form->start();
            window = form;
        }
        if (modal) waitUntilClosed(window);
        return true;
    }

    ui::WindowRef current(bool nuevo) override {
        QWidget* window = nuevo ? static_cast<QWidget*>(pcInfo.data()) : splashSys.data();
        if (!window) return nullptr;
        return std::make_shared<ui::qt::QtWindow>(window);
    }

    bool close(bool nuevo) override {
        if (nuevo) {
            if (!pcInfo) return false;
            pcInfo->finalizar();
            return true;
        }
        if (!splashSys) return false;
        splashSys->close();
        return true;
    }
};

[[maybe_unused]] const bool registered = [] {
    setSystemWindowViews(std::make_shared<QtSystemWindowViews>());
    return true;
}();

}  // namespace

bool ensureWindowSession() {
    if (const auto* app = QCoreApplication::instance()) {
        // Widgets live on the thread that runs the client's application.
        return qobject_cast<const QApplication*>(app) && QThread::currentThread() == app->thread();
    }
    if (!platformHasScreen() || !displayReachable()) return false;
    static int argc = 1;
    static char name[] = "corwin";
    static char* argv[] = {name, nullptr};
    // Made for a client that had none; it lasts as long as the process.
    new QApplication(argc, argv);
    ui::qt::install();
    return true;
}

}  // namespace corwin::toolbox::qt
