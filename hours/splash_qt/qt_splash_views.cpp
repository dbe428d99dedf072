// Registers the Qt splash window with sSplash when this object library is
// linked. The window is a Qt window when the calling thread can show it (see
// ui/qt/library_session.h) and stays headless otherwise.

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <cstdlib>
#include <string>

#include "hours/core/splash.h"
#include "hours/splash_qt/frm_splash.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

namespace {

thread_local QPointer<SplashForm> window;

class QtSplashViews : public SplashViews {
  public:
    bool open(const SplashTexts& texts) override {
        if (!ui::qt::ensureWindowSession()) return false;
        auto* form = new SplashForm;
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
