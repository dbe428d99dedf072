// Registers the Qt splash window with sSplash when this object library is
// linked. A client without a QApplication gets one made here when an X
// display can be reached, with the Qt platform installed; otherwise the
// window stays headless.

#include <dlfcn.h>

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <cstdlib>
#include <string>

#include "hours/core/splash.h"
#include "hours/splash_qt/frm_splash.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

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

// Whether this thread can show Qt windows, making the QApplication when the
// client has none and a display is reachable.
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

thread_local QPointer<FrmSplash> window;

class QtSplashViews : public SplashViews {
  public:
    bool open(const SplashTexts& texts) override {
        if (!ensureWindowSession()) return false;
        auto* form = new FrmSplash;
        window = form;
        form->start(texts);
        return true;
    }

    ui::WindowRef current() override {
        if (!window || !window->isOpen()) return nullptr;
        return std::make_shared<ui::qt::QtWindow>(window.data());
    }

    bool close() override {
        if (!window || !window->finish()) return false;
        window = nullptr;
        return true;
    }
};

[[maybe_unused]] const bool registered = [] {
    setSplashViews(std::make_shared<QtSplashViews>());
    return true;
}();

}  // namespace

}  // namespace corwin::hours::qt
