// The Qt side of the system windows: it registers itself with
// openSystemWindow when linked into a library. The windows are Qt windows
// when the calling thread can show them (see ui/qt/library_session.h) and
// stay headless otherwise.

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
#include "ui/qt/library_session.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::toolbox::qt {

namespace {

thread_local QPointer<PcInfoForm> pcInfo;
thread_local QPointer<SystemSplashForm> splashSys;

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
        if (!ui::qt::ensureWindowSession()) return false;
        QWidget* window = nuevo ? static_cast<QWidget*>(pcInfo.data()) : splashSys.data();
        if (window) {
            window->raise();
            window->activateWindow();
        } else if (nuevo) {
            auto* form = new PcInfoForm;
            form->setAttribute(Qt::WA_DeleteOnClose);
            if (modal) form->setWindowModality(Qt::ApplicationModal);
            pcInfo = form;
            form->show();
            window = form;
        } else {
            auto* form = new SystemSplashForm;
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

}  // namespace corwin::toolbox::qt
