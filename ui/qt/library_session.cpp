#include "ui/qt/library_session.h"

#include <dlfcn.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <string>

#include "ui/qt/design_font.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_translations.h"

namespace corwin::ui::qt {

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

}  // namespace

bool ensureWindowSession() {
    if (const auto* app = QCoreApplication::instance()) {
        // Widgets live on the thread that runs the client's application.
        if (!qobject_cast<const QApplication*>(app) || QThread::currentThread() != app->thread())
            return false;
        installSpanishQtTexts();
        useDesignFont();
        return true;
    }
    if (!platformHasScreen() || !displayReachable()) return false;
    static int argc = 1;
    static char name[] = "corwin";
    static char* argv[] = {name, nullptr};
    // Made for a client that had none; it lasts as long as the process.
    new QApplication(argc, argv);
    // A desktop program's person answers the boxes: they wait for them.
    install(libraryDialogTimeout(std::getenv(kDialogTimeoutVariable)));
    useDesignFont();
    return true;
}

void ensureEventLoop() {
    if (QCoreApplication::instance()) return;
    if (ensureWindowSession()) return;
    static int argc = 1;
    static char name[] = "corwin";
    static char* argv[] = {name, nullptr};
    // Made for a client that had none; it lasts as long as the process.
    new QCoreApplication(argc, argv);
}

}  // namespace corwin::ui::qt
