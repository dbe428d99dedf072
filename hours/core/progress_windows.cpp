/*
 * Keeps one progress window of each kind per thread, created on first use. The process-wide views
 * registered by a window session create it; when there are no views, or they return null, it is
 * built headless from the fixed layout. The views pointer is guarded by a mutex. Each thread's
 * slot remembers which views made its window, so unloading and the count-down pause go back to
 * that same object even after setProgressWindowViews has replaced it.
 */
#include "hours/core/progress_windows.h"

#include <mutex>

#include "hours/core/progress_model_controls.h"
#include "runtime/text.h"

namespace corwin::hours {

namespace {

std::mutex viewsMutex;
// A function-local static, so the pointer is initialised on first use; reads and writes go through
// viewsMutex.
std::shared_ptr<ProgressWindowViews>& registeredViews() {
    static std::shared_ptr<ProgressWindowViews> views;
    return views;
}

// Returns a copy taken under the lock, so callers keep the views alive without holding the mutex
// while they create or destroy windows.
std::shared_ptr<ProgressWindowViews> views() {
    const std::lock_guard lock(viewsMutex);
    return registeredViews();
}

// A loaded window and the view that made it (none for a headless one).
struct Slot {
    ui::WindowRef window;
    std::shared_ptr<ProgressWindowViews> view;
};

thread_local Slot barSlot;
thread_local Slot showSlot;

Slot& slotOf(ProgressWindowKind kind) {
    return kind == ProgressWindowKind::Bar ? barSlot : showSlot;
}

// A headless window whose controls include the model-backed gauge and bars.
class HeadlessProgressWindow : public ui::headless::HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    std::vector<ui::ControlRef> controls() const override { return controls_; }
    void add(ui::ControlRef control) { controls_.push_back(std::move(control)); }

  private:
    std::vector<ui::ControlRef> controls_;
};

// Builds one control from a layout entry. The gauge gets its 0..100 range first. The spec's width
// and height then override the default size that makeGauge or makeBar gave.
ui::ControlRef makeControl(const ProgressControlSpec& spec) {
    const std::string_view kind = spec.kind;
    ui::ControlRef control;
    if (kind == kGaugeKind) {
        control = makeGauge(spec.name);
        control->setProperty("Min", Variant(static_cast<double>(kGaugeMin)));
        control->setProperty("Max", Variant(static_cast<double>(kGaugeMax)));
    } else if (kind == kBarKind) {
        control = makeBar(spec.name);
    } else {
        control = std::make_shared<ui::headless::HeadlessControl>(spec.name, spec.kind);
    }
    control->setProperty("Left", Variant(static_cast<double>(spec.left)));
    control->setProperty("Top", Variant(static_cast<double>(spec.top)));
    control->setProperty("Width", Variant(static_cast<double>(spec.width)));
    control->setProperty("Height", Variant(static_cast<double>(spec.height)));
    return control;
}

}  // namespace

const char* windowName(ProgressWindowKind kind) {
    return kind == ProgressWindowKind::Bar ? "FrmProgressBar" : "FrmProgShow";
}

const std::vector<ProgressControlSpec>& progressLayout(ProgressWindowKind kind) {
    static const std::vector<ProgressControlSpec> bar{
        {"Frame1", "Frame", "", 120, 60, 5460, 1860},
        {"gauge1", kGaugeKind, "Frame1", 120, 180, 1600, 1600},
        {"Picture1", "PictureBox", "Frame1", 1920, 240, 3360, 1440},
        {"Label1", "Label", "", 120, 2010, 5460, 450},
        {"BarraVista1", kBarKind, "", 120, 2580, 5460, 225},
    };
    static const std::vector<ProgressControlSpec> show{
        {"Frame1", "Frame", "", 120, 60, 5460, 930},
        {"LblTxt1", "Label", "Frame1", 120, 210, 5220, 300},
        {"ProgressBar1", kBarKind, "Frame1", 120, 570, 5220, 225},
        {"Frame2", "Frame", "", 120, 1050, 5460, 930},
        {"LblTxt2", "Label", "Frame2", 120, 210, 5220, 300},
        {"ProgressBar2", kBarKind, "Frame2", 120, 570, 5220, 225},
    };
    // Both vectors are built once and returned by reference, so a caller may keep the reference
    // for the life of the process.
    return kind == ProgressWindowKind::Bar ? bar : show;
}

std::shared_ptr<ProgressWindowViews> setProgressWindowViews(
    std::shared_ptr<ProgressWindowViews> v) {
    const std::lock_guard lock(viewsMutex);
    // Swapping under the lock hands the previous views back to the caller; windows already created
    // keep their own reference to the views that made them.
    std::swap(registeredViews(), v);
    return v;
}

ui::WindowRef makeHeadlessProgressWindow(ProgressWindowKind kind) {
    auto window = std::make_shared<HeadlessProgressWindow>(windowName(kind));
    for (const ProgressControlSpec& spec : progressLayout(kind)) window->add(makeControl(spec));
    const bool bar = kind == ProgressWindowKind::Bar;
    window->setProperty(
        "Width", Variant(static_cast<double>(bar ? kProgressBarWidthTwips : kProgShowWidthTwips)));
    window->setProperty("Height", Variant(static_cast<double>(bar ? kProgressBarHeightTwips
                                                                  : kProgShowHeightTwips)));
    return window;
}

ui::WindowRef loadedProgressWindow(ProgressWindowKind kind) {
    return slotOf(kind).window;
}

ui::WindowRef progressWindow(ProgressWindowKind kind) {
    Slot& slot = slotOf(kind);
    if (!slot.window) {
        Slot made;
        if (auto v = views()) {
            // The view is remembered only when it actually created a window; a null result falls
            // through to a headless window with no view.
            made.window = v->create(kind);
            if (made.window) made.view = std::move(v);
        }
        if (!made.window) made.window = makeHeadlessProgressWindow(kind);
        slot = std::move(made);
    }
    return slot.window;
}

void unloadProgressWindow(ProgressWindowKind kind) {
    // The slot is emptied before destroy runs, so the thread already sees no window while the view
    // tears it down. A headless window has no view and is simply released.
    Slot slot = std::exchange(slotOf(kind), Slot{});
    if (slot.window && slot.view) slot.view->destroy(*slot.window);
}

void countDownPause(ProgressWindowKind kind) {
    if (const auto& view = slotOf(kind).view) view->pause();
}

}  // namespace corwin::hours
