#include "toolbox/qt/qt_system_windows.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "toolbox/core/linux_system_figures.h"
#include "toolbox/core/system_windows.h"
#include "toolbox/qt/frm_pc_info.h"
#include "toolbox/qt/frm_splash_sys.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::toolbox::qt {

namespace {

// Whether the X server DISPLAY names accepts a connection. Qt ends the
// process when it cannot reach its display, so the display is tried first
// the way Qt's own X plugin connects, through the X connection library.
bool displayReachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool reached = false;
    if (connect && hasError && disconnect) {
        void* connection = connect(display, nullptr);
        reached = connection && hasError(connection) == 0;
        // A failed connection is still an object to free.
        if (connection) disconnect(connection);
    }
    ::dlclose(xcb);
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
    // In a window session the pointer is where the window system says.
    setPointerReader([]() -> std::optional<std::pair<std::int32_t, std::int32_t>> {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
        const QPoint p = QCursor::pos();
        return std::make_pair(static_cast<std::int32_t>(p.x()), static_cast<std::int32_t>(p.y()));
    });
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
