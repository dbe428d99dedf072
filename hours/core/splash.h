#pragma once
// The hours library's splash window Frm_Splash: borderless, above the other
// windows, centred, with a copy of the desktop and a drop shadow in its
// margin. One per client thread.

#include "runtime/variant.h"
#include "ui/window.h"

namespace corwin::hours {

// Stores the four texts as the thread's splash texts and shows the window
// without making it modal. A Null among the values raises error 94 and
// leaves the window closed.
void sSplash(const Variant& Company, const Variant& CopyRight, const Variant& Version,
             const Variant& Producto);

// The calling thread's splash window as the window model shows it; null while
// it is not open. For tests and tools.
ui::WindowRef splashWindow();

}  // namespace corwin::hours
