#include "hours/core/progress_displays.h"

#include <cmath>
#include <vector>

#include "hours/core/progress_windows.h"
#include "hours/core/thread_state.h"
#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::hours {

namespace {

constexpr const char* kFinishText = "Fin";

// The control by name, held for as long as the caller keeps the reference: a
// window may make a new control object for every lookup.
ui::ControlRef controlOf(ui::Window& window, std::string_view name) {
    ui::ControlRef control = window.control(name);
    if (!control) raise(err::ObjectDoesntSupportMember);
    return control;
}

void setValue(ui::Window& window, std::string_view control, const Variant& value) {
    controlOf(window, control)->setProperty("Value", value);
}

void setCaption(ui::Window& window, std::string_view control, const std::string& text) {
    controlOf(window, control)->setProperty("Caption", Variant(text));
}

void setHeight(ui::Window& window, std::int16_t twips) {
    window.setProperty("Height", Variant(twips));
}

bool visible(const ui::Window& window) {
    return CBool(window.property("Visible"));
}

// The collapsing exit effect of the utility instance; error 91 without one.
void exitEffect(const ui::WindowRef& window, std::int16_t height) {
    com::Dispatch& utility = requireUtilityInstance();
    std::vector<Variant> args{Variant(std::int16_t{0}), Variant(height), Variant(false),
                              Variant(ObjectRef(window))};
    utility.invoke("Efx", args);
}

// FrmProgressBar below 100 percent. The bar's whole number is worked out
// before the window is touched, so a value out of its range changes nothing.
void updateSingle(double percentage, const std::string& message, const std::string& title) {
    const std::int32_t whole = roundToLong(percentage);
    const ui::WindowRef window = progressWindow(ProgressWindowKind::Bar);
    setHeight(*window, kProgressBarHeightTwips);
    setValue(*window, "gauge1", Variant(percentage));
    setValue(*window, "BarraVista1", Variant(whole));
    setCaption(*window, "Label1", message);
    window->setProperty("Caption", Variant(title));
    ui::processEvents();
    window->setProperty("Visible", Variant(true));
}

// FrmProgressBar at 100 percent or more: the optional count-down and exit
// effect, then the window hides and stays loaded. The title stays as it was.
void finishSingle(bool countDown, bool exitEffectWanted) {
    const ui::WindowRef window = progressWindow(ProgressWindowKind::Bar);
    if (countDown) {
        setCaption(*window, "Label1", "");
        setValue(*window, "gauge1", Variant(100.0));
        window->setProperty("Visible", Variant(true));
        for (std::int32_t i = 100; i >= 0; --i) {
            setValue(*window, "BarraVista1", Variant(i));
            setValue(*window, "gauge1", Variant(static_cast<double>(i)));
            ui::processEvents();
            countDownPause(ProgressWindowKind::Bar);
        }
    }
    if (exitEffectWanted) exitEffect(window, kProgressBarHeightTwips);
    window->setProperty("Visible", Variant(false));
}

void single(double percentage, const std::string& message, const std::string& title, bool countDown,
            bool exitEffectWanted) {
    if (percentage < 100)
        updateSingle(percentage, message, title);
    else
        finishSingle(countDown, exitEffectWanted);
}

}  // namespace

void ProgressBar(Currency& value, Currency& /*Min: accepted, not used*/, Currency& maximum,
                 const std::string& showRecord, const std::string& title, bool backToZero,
                 bool exitEffectWanted) {
    // A maximum of 0 gives an infinite or undefined quotient: no percentage.
    const double quotient = value.toDouble() * 100 / maximum.toDouble();
    if (!std::isfinite(quotient)) raise(err::Overflow);
    const double percentage = Currency::fromDouble(quotient).toDouble();
    single(percentage, showRecord, title, backToZero, exitEffectWanted);
}

void STIProgressBar(std::int16_t& percentage, const std::string& message, const std::string& title,
                    bool backToZero, bool exitEffectWanted) {
    single(percentage, message, title, backToZero, exitEffectWanted);
}

void ProgressShow(double& record1, double& record2, const std::string& text1,
                  const std::string& text2, const std::string& title, bool backToZero,
                  bool exitEffectWanted) {
    if (text1 != kFinishText || record1 < 0 || record2 < 0) {
        const std::int32_t first = roundToLong(record1);
        const std::int32_t second = roundToLong(record2);
        const ui::WindowRef window = progressWindow(ProgressWindowKind::Show);
        setHeight(*window, kProgShowHeightTwips);
        window->setProperty("Caption", Variant(title));
        setCaption(*window, "LblTxt1", text1);
        setValue(*window, "ProgressBar1", Variant(first));
        setCaption(*window, "LblTxt2", text2);
        setValue(*window, "ProgressBar2", Variant(second));
        ui::processEvents();
        if (!visible(*window)) window->setProperty("Visible", Variant(true));
        return;
    }
    const ui::WindowRef window = progressWindow(ProgressWindowKind::Show);
    if (backToZero) {
        setCaption(*window, "LblTxt1", "");
        setCaption(*window, "LblTxt2", "");
        window->setProperty("Visible", Variant(true));
        for (std::int32_t i = 100; i >= 0; --i) {
            setValue(*window, "ProgressBar1", Variant(i));
            setValue(*window, "ProgressBar2", Variant(i));
            ui::processEvents();
            countDownPause(ProgressWindowKind::Show);
        }
    }
    if (exitEffectWanted) exitEffect(window, kProgShowHeightTwips);
    unloadProgressWindow(ProgressWindowKind::Show);
}

void Delay(std::int32_t /*Nivel_1_10*/) {
    // A pacing call kept for its clients: it never waits.
}

ui::WindowRef progressBarWindow() {
    return loadedProgressWindow(ProgressWindowKind::Bar);
}

ui::WindowRef progressShowWindow() {
    return loadedProgressWindow(ProgressWindowKind::Show);
}

}  // namespace corwin::hours
