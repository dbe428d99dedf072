/*
 * Opens, finds and closes the two system-information windows, asking the process-wide registered
 * views first and falling back to windows built in memory for the calling thread.
 * setSystemWindowViews swaps the registered views under a mutex, and every other call works on its
 * own copy of them. The headless path builds a window from a control layout, sizes it, fills it
 * once with freshly read figures and keeps it in a thread-local slot; closeSystemWindow stops its
 * timer, plays the closing animation and releases it.
 */
#include "toolbox/core/system_windows.h"

#include <mutex>

#include "runtime/convert.h"
#include "toolbox/core/pc_info_model.h"
#include "toolbox/core/splash_sys_model.h"
#include "toolbox/core/window_utils.h"
#include "ui/headless.h"

namespace corwin::toolbox {

namespace {

using ui::headless::HeadlessWindow;

// Guards only the registered views pointer, which every thread shares, so a swap never races with
// a reader.
std::mutex viewsMutex;
std::shared_ptr<SystemWindowViews>& registeredViews() {
    static std::shared_ptr<SystemWindowViews> views;
    return views;
}

// Returns a copy taken under the lock, so the views stay alive for this caller even if another
// thread replaces them meanwhile.
std::shared_ptr<SystemWindowViews> views() {
    const std::lock_guard lock(viewsMutex);
    return registeredViews();
}

// The headless instances of this thread.
thread_local std::shared_ptr<HeadlessWindow> pcInfoWindow;
thread_local std::shared_ptr<HeadlessWindow> splashWindow;

// Timers get no caption or geometry; every other control gets its caption as Caption and/or Text,
// whichever it has, plus its geometry, and labels also get Alignment and FontBold added.
std::shared_ptr<HeadlessWindow> build(const std::string& name,
                                      const std::vector<ControlSpec>& specs) {
    auto window = std::make_shared<HeadlessWindow>(name);
    for (const ControlSpec& spec : specs) {
        const auto c = window->add(spec.name, spec.kind);
        if (spec.kind == "Timer") continue;
        if (c->hasProperty("Caption")) c->setProperty("Caption", Variant(spec.caption));
        if (c->hasProperty("Text")) c->setProperty("Text", Variant(spec.caption));
        c->setProperty("Left", Variant(static_cast<double>(spec.left)));
        c->setProperty("Top", Variant(static_cast<double>(spec.top)));
        c->setProperty("Width", Variant(static_cast<double>(spec.width)));
        c->setProperty("Height", Variant(static_cast<double>(spec.height)));
        if (spec.kind == "Label") {
            c->addProperty("Alignment", Variant(static_cast<std::int16_t>(spec.alignment)));
            c->addProperty("FontBold", Variant(spec.bold));
        }
    }
    return window;
}

// A window without a Timer1 control is left as it is; an interval of 0 is how closeSystemWindow
// stops the timer.
void setInterval(ui::Window& window, std::chrono::milliseconds interval) {
    if (const auto timer = window.control("Timer1"))
        timer->setProperty("Interval", Variant(static_cast<std::int32_t>(interval.count())));
}

std::int16_t heightOf(const ui::Window& window) {
    return roundToInteger(CDbl(window.property("Height")));
}

// Nothing ticks headless: the windows show the figures of their opening.
void openHeadless(bool nuevo) {
    if (nuevo) {
        auto w = build("FrmPCInfo", pcinfo::layout());
        w->setProperty("Width", Variant(static_cast<double>(pcinfo::kWidthTwips)));
        w->setProperty("Height", Variant(static_cast<double>(pcinfo::kHeightTwips)));
        pcinfo::show(pcinfo::readPcInfo(), *w, true);
        setInterval(*w, pcinfo::kRefreshInterval);
        pcInfoWindow = std::move(w);
        return;
    }
    // The splash window opens at its closed height and rolls out to its open height before its
    // timer is set; assigning the slot drops any instance this thread already had.
    auto w = build("frmSplashSys", splash::layout());
    w->setProperty("Width", Variant(static_cast<double>(splash::kWidthTwips)));
    w->setProperty("Height", Variant(static_cast<double>(splash::kClosedHeight)));
    splash::show(splash::readSplashSys(), *w, true);
    Efx(splash::kClosedHeight, splash::kOpenHeight, true, *w);
    setInterval(*w, splash::kRefreshInterval);
    splashWindow = std::move(w);
}

}  // namespace

std::shared_ptr<SystemWindowViews> setSystemWindowViews(std::shared_ptr<SystemWindowViews> v) {
    const std::lock_guard lock(viewsMutex);
    std::swap(registeredViews(), v);
    return v;
}

void openSystemWindow(bool modal, bool nuevo) {
    if (const auto v = views(); v && v->open(modal, nuevo)) return;
    // Headless there is nobody to close a modal window, so the call returns
    // with the window open either way.
    openHeadless(nuevo);
}

ui::WindowRef systemWindow(bool nuevo) {
    if (const auto v = views()) {
        if (auto w = v->current(nuevo)) return w;
    }
    return nuevo ? pcInfoWindow : splashWindow;
}

void closeSystemWindow(bool nuevo) {
    if (const auto v = views(); v && v->close(nuevo)) return;
    auto& slot = nuevo ? pcInfoWindow : splashWindow;
    if (!slot) return;
    // FrmPCInfo stops its timer and then shrinks from its current height to 0 in steps of 5 (4000,
    // 3995 ... 0); frmSplashSys rolls up to its closed height first and stops its timer
    // afterwards.
    const std::int16_t height = heightOf(*slot);
    if (nuevo) {
        setInterval(*slot, std::chrono::milliseconds(0));
        Efx(0, height, false, *slot);
    } else {
        Efx(splash::kClosedHeight, height, false, *slot);
        setInterval(*slot, std::chrono::milliseconds(0));
    }
    slot.reset();
}

}  // namespace corwin::toolbox
