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

constexpr int kEfxStep = 5;

// A step is a third of a pixel, so a millisecond keeps even a tall window
// quick while the change stays visible.
constexpr std::chrono::milliseconds kAnimationPause{1};

constexpr std::array<std::string_view, 6> kCircus{"-", "+", "|", "/", "X", "\\"};

// Visits every control of the window through the caller's field and sets
// `property` to `value` on those `matches` accepts.
template <typename Match>
void walk(ui::Window& window, ObjectRef& control, Match matches, std::string_view property,
          const Variant& value) {
    const ClearOnExit clear(control);
    for (const ui::ControlRef& c : window.controls()) {
        control = c;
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

std::vector<std::int16_t> EfxHeights(std::int16_t Min, std::int16_t Max, bool Modo) {
    // Counted in int so the last step near the 16-bit limit cannot overflow.
    std::vector<std::int16_t> heights;
    if (Modo) {
        for (int h = Min; h <= Max; h += kEfxStep) heights.push_back(static_cast<std::int16_t>(h));
    } else {
        for (int h = Max; h >= Min; h -= kEfxStep) heights.push_back(static_cast<std::int16_t>(h));
    }
    return heights;
}

void Efx(const std::int16_t& Min, const std::int16_t& Max, bool Modo, ui::Window& xForma,
         const AnimationPause& pause) {
    for (const std::int16_t h : EfxHeights(Min, Max, Modo)) {
        xForma.setProperty("Height", Variant(static_cast<double>(h)));
        ui::processEvents();
        step(pause);
    }
}

void Botones(const bool& Opcion, ui::Window& Forma, ObjectRef& control) {
    const auto isButton = [](const std::string& name) {
        const std::string head = Left(name, 3);
        return head == "CMD" || head == "BTN";
    };
    walk(Forma, control, isButton, "Enabled", Variant(Opcion));
}

void Objetos(const std::string& Ctrl, bool Var, ui::Window& xForma, ObjectRef& control) {
    const std::string prefix = UCase(Ctrl);
    walk(
        xForma, control, [&](const std::string& name) { return Left(name, 3) == prefix; },
        "Enabled", Variant(Var));
}

void ObjetosValor(std::string_view Ctrl, const Variant& Var, ui::Window& xForma,
                  ObjectRef& control) {
    const std::string prefix = UCase(Ctrl);
    walk(
        xForma, control, [&](const std::string& name) { return Left(name, 3) == prefix; }, "Value",
        Var);
}

void Limpia_Textos(std::string_view Campo, ui::Window& xForma, ObjectRef& control) {
    const std::string prefix = UCase(Campo);
    const long length = Len(prefix);
    walk(
        xForma, control, [&](const std::string& name) { return Left(name, length) == prefix; },
        "Text", Variant(""));
}

std::string MovidiuxText(std::int32_t Num) {
    if (Num == 0) return "";
    const std::int32_t remainder = Num % 6;  // negative for a negative count
    if (remainder < 0) return "";
    return std::string(kCircus[static_cast<std::size_t>(remainder)]);
}

void Movidiux(std::int32_t Num, ui::Window& Frm) {
    const ui::ControlRef label = Frm.control("LblCircus");
    if (!label) raise(err::ObjectDoesntSupportMember);
    label->setProperty("Caption", Variant(MovidiuxText(Num)));
    ui::processEvents();
}

void Bar2Zero(ui::Control& Objeto, const AnimationPause& pause) {
    for (std::int16_t v = CInt(Objeto.property("Value")); v >= 0; --v) {
        Objeto.setProperty("Value", Variant(v));
        ui::processEvents();
        ui::processEvents();
        step(pause);
    }
}

}  // namespace corwin::toolbox
