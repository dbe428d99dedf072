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

// The heights Efx gives the window, in order: minimum, minimum + 5 ... up to the last
// one not above maximum when mode, else maximum, maximum - 5 ... down to the last one not
// below minimum. Empty when the bounds are the wrong way round.
std::vector<std::int16_t> EfxHeights(std::int16_t minimum, std::int16_t maximum, bool mode);

// Grows (mode) or shrinks the window's Height (twips) through EfxHeights,
// processing pending window events after each step. The bounds are read once.
void Efx(const std::int16_t& minimum, const std::int16_t& maximum, bool mode, ui::Window& form,
         const AnimationPause& pause = {});

// The control walkers. `control` is the caller's iteration field: it refers to
// each control while it is visited and is empty again when the call returns,
// whichever way. A matched control without the property set fails with 438;
// the controls already changed stay changed.

// Enabled = enabled on every button: names starting CMD or BTN, any case.
void Botones(const bool& enabled, ui::Window& form, ObjectRef& control);
// Enabled = setting on every control whose first three name characters equal namePrefix
// (any case); a namePrefix longer than three characters matches nothing.
void Objetos(const std::string& namePrefix, bool setting, ui::Window& form, ObjectRef& control);
// As Objetos, setting Value to setting.
void ObjetosValor(std::string_view namePrefix, const Variant& setting, ui::Window& form,
                  ObjectRef& control);
// Text = "" on every control whose name starts with field (any case); an empty
// field matches every control.
void Limpia_Textos(std::string_view field, ui::Window& form, ObjectRef& control);

// The activity indicator for a count: "" for 0, else "-", "+", "|", "/", "X"
// or "\" by number modulo 6 ("" for a negative remainder).
std::string MovidiuxText(std::int32_t number);
// Shows MovidiuxText(number) in the window's LblCircus label and processes
// pending window events. A window without that label fails with 438.
void Movidiux(std::int32_t number, ui::Window& form);

// Counts the control's Value down to 0 one step at a time, processing pending
// window events twice per step. A Value that is no number is a type mismatch;
// a negative one is left as it is.
void Bar2Zero(ui::Control& object, const AnimationPause& pause = {});

}  // namespace corwin::toolbox
