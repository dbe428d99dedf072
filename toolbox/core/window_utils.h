#pragma once
// Operations on a client's window: enabling, setting and clearing many controls
// at once by a name prefix, growing or shrinking the window, the spinning
// activity indicator and emptying a progress bar step by step. They work on any
// window through control names and properties, so a desktop form and a
// headless window behave alike.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"
#include "runtime/variant.h"
#include "ui/window.h"

namespace corwin::toolbox {

// Called after each step of an animation, once its pending window events are
// processed: a short sleep in a window session, nothing headless.
using AnimationPause = std::function<void()>;

// The pause a window session gives an animation step.
void briefAnimationPause();

// The heights Efx gives the window, in order: Min, Min + 5 ... up to the last
// one not above Max when Modo, else Max, Max - 5 ... down to the last one not
// below Min. Empty when the bounds are the wrong way round.
std::vector<std::int16_t> EfxHeights(std::int16_t Min, std::int16_t Max, bool Modo);

// Grows (Modo) or shrinks the window's Height (twips) through EfxHeights,
// processing pending window events after each step. The bounds are read once.
void Efx(const std::int16_t& Min, const std::int16_t& Max, bool Modo, ui::Window& xForma,
         const AnimationPause& pause = {});

// The control walkers. `control` is the caller's iteration field: it refers to
// each control while it is visited and is empty again when the call returns,
// whichever way. A matched control without the property set fails with 438;
// the controls already changed stay changed.

// Enabled = Opcion on every button: names starting CMD or BTN, any case.
void Botones(const bool& Opcion, ui::Window& Forma, ObjectRef& control);
// Enabled = Var on every control whose first three name characters equal Ctrl
// (any case); a Ctrl longer than three characters matches nothing.
void Objetos(const std::string& Ctrl, bool Var, ui::Window& xForma, ObjectRef& control);
// As Objetos, setting Value to Var.
void ObjetosValor(std::string_view Ctrl, const Variant& Var, ui::Window& xForma,
                  ObjectRef& control);
// Text = "" on every control whose name starts with Campo (any case); an empty
// Campo matches every control.
void Limpia_Textos(std::string_view Campo, ui::Window& xForma, ObjectRef& control);

// The activity indicator for a count: "" for 0, else "-", "+", "|", "/", "X"
// or "\" by Num modulo 6 ("" for a negative remainder).
std::string MovidiuxText(std::int32_t Num);
// Shows MovidiuxText(Num) in the window's LblCircus label and processes
// pending window events. A window without that label fails with 438.
void Movidiux(std::int32_t Num, ui::Window& Frm);

// Counts the control's Value down to 0 one step at a time, processing pending
// window events twice per step. A Value that is no number is a type mismatch;
// a negative one is left as it is.
void Bar2Zero(ui::Control& Objeto, const AnimationPause& pause = {});

}  // namespace corwin::toolbox
