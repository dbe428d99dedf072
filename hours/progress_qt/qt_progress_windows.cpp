// The Qt side of the progress windows: registers its views when linked into a
// library. The windows are Qt windows when the calling thread can show them
// (see ui/qt/library_session.h) and stay headless otherwise.

#include <QApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "hours/core/progress_windows.h"
#include "hours/progress_qt/progress_form.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

namespace {

// One step of a count-down: 101 steps take about a second.
constexpr std::chrono::milliseconds kCountDownStep{10};

class QtProgressWindowViews : public ProgressWindowViews {
  public:
    ui::WindowRef create(ProgressWindowKind kind) override {
        if (!ui::qt::ensureWindowSession()) return nullptr;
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
