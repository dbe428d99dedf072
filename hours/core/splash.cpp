/*
 * Shows and closes the thread's splash window. sSplash stores the four texts per thread, then asks
 * the process-wide SplashViews to open a window; with no views, or when they decline, it builds a
 * headless copy kept in a thread_local pointer. isOpen, splashWindow and closeSplash check the
 * views' window first and the headless one second. Closing with InfoSys also calls System on the
 * utility instance, but only when a window was actually closed.
 */
#include "hours/core/splash.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "hours/core/splash_layout.h"
#include "hours/core/thread_state.h"
#include "runtime/convert.h"
#include "runtime/text.h"
#include "ui/headless.h"
#include "ui/message_box.h"

namespace corwin::hours {

namespace {

using ui::headless::HeadlessWindow;

std::mutex viewsMutex;
std::shared_ptr<SplashViews>& registeredViews() {
    static std::shared_ptr<SplashViews> views;
    return views;
}

std::shared_ptr<SplashViews> views() {
    const std::lock_guard lock(viewsMutex);
    return registeredViews();
}

thread_local SplashTexts texts;
// Per thread, so a test that shortens the interval leaves other threads at the usual one.
thread_local std::chrono::milliseconds interval = kSplashInterval;
// The window when no window session shows it.
thread_local std::shared_ptr<HeadlessWindow> headlessWindow;

// Converts a pixel measure with the screen's twips-per-pixel factor; e.g. the 544-pixel canvas
// width at 15 twips per pixel gives 8160 twips.
Variant twips(double pixels, double twipsPerPixel) {
    return Variant(pixels * twipsPerPixel);
}

void place(ui::Control& control, int left, int top, int width, int height,
           const ui::ScreenMetrics& screen) {
    control.setProperty("Left", twips(left, screen.twipsPerPixelX));
    control.setProperty("Top", twips(top, screen.twipsPerPixelY));
    control.setProperty("Width", twips(width, screen.twipsPerPixelX));
    control.setProperty("Height", twips(height, screen.twipsPerPixelY));
}

// Headless there is no desktop to copy: the margin keeps its plain
// background, and nothing ticks, so the window stays until it is closed.
std::shared_ptr<HeadlessWindow> buildHeadless(const SplashTexts& t) {
    const ui::ScreenMetrics screen = ui::screen();
    auto window = std::make_shared<HeadlessWindow>("Frm_Splash");
    place(*window->add("p", "PictureBox"), 0, 0, splash::kCanvasWidth, splash::kCanvasHeight,
          screen);
    place(*window->add("pM", "PictureBox"), splash::kMargin, splash::kMargin, splash::kPanelWidth,
          splash::kPanelHeight, screen);
    for (const splash::PanelControl& spec : splash::panelControls()) {
        const auto control = window->add(spec.name, spec.kind);
        control->setProperty("Caption", Variant(spec.caption));
        place(*control, splash::kMargin + spec.left, splash::kMargin + spec.top, spec.width,
              spec.height, screen);
        // Only the buttons get a Default property, and only CmdSalida has it true, so Enter acts
        // as OK.
        if (spec.kind == "CommandButton")
            control->addProperty("Default", Variant(spec.name == "CmdSalida"));
    }
    window->add("Timer0", "Timer")
        ->setProperty("Interval", Variant(static_cast<std::int32_t>(splashInterval().count())));
    window->control("lblCopyright")->setProperty("Caption", Variant(t.copyright));
    window->control("lblVersion")->setProperty("Caption", Variant(t.version));
    window->control("lblAppName")->setProperty("Caption", Variant(t.product));
    window->control("Label2")->setProperty("Caption", Variant(splashCompanyCaption(t.company)));

    window->setProperty("Width", twips(splash::kCanvasWidth, screen.twipsPerPixelX));
    window->setProperty("Height", twips(splash::kCanvasHeight, screen.twipsPerPixelY));
    // Centred: e.g. on a screen 28800 twips wide at 15 twips per pixel, (28800 - 544 × 15) / 2
    // gives a Left of 10320.
    window->setProperty(
        "Left", Variant(std::round(
                    (screen.widthTwips() - splash::kCanvasWidth * screen.twipsPerPixelX) / 2)));
    window->setProperty(
        "Top", Variant(std::round(
                   (screen.heightTwips() - splash::kCanvasHeight * screen.twipsPerPixelY) / 2)));
    window->setProperty("Visible", Variant(true));
    return window;
}

bool isOpen() {
    // A window held by the views counts first; otherwise only the headless pointer tells whether
    // the thread's splash is open.
    if (const auto v = views(); v && v->current()) return true;
    return headlessWindow != nullptr;
}

}  // namespace

void sSplash(const Variant& company, const Variant& copyright, const Variant& version,
             const Variant& product) {
    // Stored one by one: a Null keeps the texts stored before it.
    texts.company = CStr(company);
    texts.copyright = CStr(copyright);
    texts.version = CStr(version);
    texts.product = CStr(product);
    // An open window keeps what it shows until it is opened again.
    if (isOpen()) return;
    // Headless is only the fallback: when the views open a window, no headless copy is built.
    if (const auto v = views(); v && v->open(texts)) return;
    headlessWindow = buildHeadless(texts);
}

ui::WindowRef splashWindow() {
    if (const auto v = views()) {
        if (auto w = v->current()) return w;
    }
    return headlessWindow;
}

SplashTexts splashTexts() {
    return texts;
}

std::string splashCompanyCaption(const std::string& company) {
    const std::string trimmed = Trim(company);
    // Trimmed, then upper-cased; an empty or all-blank company text gets the fixed default caption
    // instead.
    return trimmed.empty() ? "CORVANA II" : UCase(trimmed);
}

std::chrono::milliseconds splashInterval() {
    return interval;
}

void setSplashInterval(std::chrono::milliseconds value) {
    // Zero or negative durations restore kSplashInterval, so the interval stays positive.
    interval = value.count() > 0 ? value : kSplashInterval;
}

void closeSplash(SplashClose how) {
    bool closed = false;
    // The views get the first chance to close; the headless window is dropped only when they
    // report that they had none open.
    if (const auto v = views()) closed = v->close();
    if (!closed && headlessWindow) {
        headlessWindow.reset();
        closed = true;
    }
    // Only an InfoSys close of an open window goes on; with nothing open there is no utility call,
    // so no error 91 either.
    if (!closed || how != SplashClose::InfoSys) return;
    std::vector<Variant> args{Variant(true), Variant(true)};
    requireUtilityInstance().invoke("System", args);
}

std::shared_ptr<SplashViews> setSplashViews(std::shared_ptr<SplashViews> v) {
    const std::lock_guard lock(viewsMutex);
    std::swap(registeredViews(), v);
    return v;
}

}  // namespace corwin::hours
