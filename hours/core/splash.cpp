#include "hours/core/splash.h"

namespace corwin::hours {

// The window comes with its own module; until then the call shows nothing.
void sSplash(const Variant&, const Variant&, const Variant&, const Variant&) {}
ui::WindowRef splashWindow() {
    return nullptr;
}

}  // namespace corwin::hours
