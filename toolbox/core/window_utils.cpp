/*
 * Implements the window operations through control names and properties alone. The walkers share
 * one template that uppercases each control's name, asks a predicate and sets one property on the
 * matches, exposing the visited control through the caller's field. The animations change one
 * property a step at a time, process pending events after each step and then call the optional
 * pause, which headless callers leave empty.
 */
#include "toolbox/core/window_utils.h"

#include <array>
#include <chrono>
#include <thread>

#include "runtime/convert.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/control_field.h"
#include "ui/message_box.h"

namespace corwin::toolbox {

namespace {

// A range of 100 twips therefore takes 21 heights, both ends included.
constexpr int kEfxStep = 5;

// A step is a third of a pixel, so a millisecond keeps even a tall window
// quick while the change stays visible.
constexpr std::chrono::milliseconds kAnimationPause{1};

// Indexed by number % 6: 1 gives "+", 6 gives "-" and 11 gives the backslash.
constexpr std::array<std::string_view, 6> kCircus{"-", "+", "|", "/", "X", "\\"};

// Visits every control of the window through the caller's field and sets
// `property` to `value` on those `matches` accepts.
template <typename Match>
void walk(ui::Window& window, ObjectRef& control, Match matches, std::string_view property,
          const Variant& value) {
    // Empties the field on every exit, including a 438 raised by setProperty partway through the
    // controls.
    const ClearOnExit clear(control);
    for (const ui::ControlRef& c : window.controls()) {
        control = c;
        // The name is uppercased before the predicate sees it, so the predicates compare against
        // uppercased prefixes.
        if (matches(UCase(c->name()))) c->setProperty(property, value);
    }
}

void step(const AnimationPause& pause) {
    if (pause) pause();
}

}  // namespace

void briefAnimationPause() {
    std::this_thread::sleep_for(kAnimationPause);
}

// For example 100 to 112 gives 100, 105, 110 when growing and 112, 107, 102 when shrinking.
std::vector<std::int16_t> EfxHeights(std::int16_t minimum, std::int16_t maximum, bool mode) {
    // Counted in int so the last step near the 16-bit limit cannot overflow.
    std::vector<std::int16_t> heights;
    if (mode) {
        for (int h = minimum; h <= maximum; h += kEfxStep)
            heights.push_back(static_cast<std::int16_t>(h));
    } else {
        for (int h = maximum; h >= minimum; h -= kEfxStep)
            heights.push_back(static_cast<std::int16_t>(h));
    }
    return heights;
}

void Efx(const std::int16_t& minimum, const std::int16_t& maximum, bool mode, ui::Window& form,
         const AnimationPause& pause) {
    // The heights are computed before the first step, so events processed during the animation
    // cannot change its range.
    for (const std::int16_t h : EfxHeights(minimum, maximum, mode)) {
        form.setProperty("Height", Variant(static_cast<double>(h)));
        ui::processEvents();
        step(pause);
    }
}

void Botones(const bool& enabled, ui::Window& form, ObjectRef& control) {
    // Names arrive uppercased, so cmdOk and BtnSave match while Command1, whose head is COM, does
    // not.
    const auto isButton = [](const std::string& name) {
        const std::string head = Left(name, 3);
        return head == "CMD" || head == "BTN";
    };
    walk(form, control, isButton, "Enabled", Variant(enabled));
}

void Objetos(const std::string& namePrefix, bool setting, ui::Window& form, ObjectRef& control) {
    const std::string prefix = UCase(namePrefix);
    walk(
        form, control, [&](const std::string& name) { return Left(name, 3) == prefix; }, "Enabled",
        Variant(setting));
}

void ObjetosValor(std::string_view namePrefix, const Variant& setting, ui::Window& form,
                  ObjectRef& control) {
    const std::string prefix = UCase(namePrefix);
    walk(
        form, control, [&](const std::string& name) { return Left(name, 3) == prefix; }, "Value",
        setting);
}

void Limpia_Textos(std::string_view field, ui::Window& form, ObjectRef& control) {
    const std::string prefix = UCase(field);
    // With an empty field the length is 0 and Left gives "" for every name, so every control
    // matches.
    const long length = Len(prefix);
    walk(
        form, control, [&](const std::string& name) { return Left(name, length) == prefix; },
        "Text", Variant(""));
}

std::string MovidiuxText(std::int32_t number) {
    if (number == 0) return "";
    const std::int32_t remainder = number % 6;  // negative for a negative count
    // In C++ -7 % 6 is -1, so a negative count that is not a multiple of 6 gives "", while -6
    // gives "-".
    if (remainder < 0) return "";
    return std::string(kCircus[static_cast<std::size_t>(remainder)]);
}

void Movidiux(std::int32_t number, ui::Window& form) {
    const ui::ControlRef label = form.control("LblCircus");
    if (!label) raise(err::ObjectDoesntSupportMember);
    label->setProperty("Caption", Variant(MovidiuxText(number)));
    ui::processEvents();
}

void Bar2Zero(ui::Control& object, const AnimationPause& pause) {
    // A Value of 3 is written as 3, 2, 1, 0; a negative Value skips the loop and nothing is
    // written.
    for (std::int16_t v = CInt(object.property("Value")); v >= 0; --v) {
        object.setProperty("Value", Variant(v));
        ui::processEvents();
        ui::processEvents();
        step(pause);
    }
}

}  // namespace corwin::toolbox
