// The Qt side of the progress windows: registers its views when linked into a
// library. A client without a QApplication gets one made here when a display
// can be reached, with the Qt platform installed; otherwise the windows stay
// headless.

#include <dlfcn.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "hours/core/progress_windows.h"
#include "hours/progress_qt/progress_form.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

namespace {

// One step of a count-down: 101 steps take about a second.
constexpr std::chrono::milliseconds kCountDownStep{10};

// Whether the X server DISPLAY names accepts a connection. Qt ends the
// process when it cannot reach its display, so the display is tried first
// through the X connection library, as Qt's X plugin connects.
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

// A client that chose a platform without a screen gets no window it could
// not see.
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

class QtProgressWindowViews : public ProgressWindowViews {
  public:
    ui::WindowRef create(ProgressWindowKind kind) override {
        if (!ensureWindowSession()) return nullptr;
        // Modeless and without an owner; deleted when the window is unloaded.
        return std::make_shared<ui::qt::QtWindow>(new ProgressForm(kind));
    }

    void destroy(ui::Window& window) override {
        if (auto* qt = dynamic_cast<ui::qt::QtWindow*>(&window)) delete qt->widget();
    }

    void pause() override { std::this_thread::sleep_for(kCountDownStep); }
};

[[maybe_unused]] const bool registered = [] {
    setProgressWindowViews(std::make_shared<QtProgressWindowViews>());
    return true;
}();

}  // namespace

}  // namespace corwin::hours::qt
