#pragma once
// The Qt side of the system windows: it registers itself with
// openSystemWindow when linked into a library. A client without a
// QApplication gets one made by the library when a display can be reached,
// with the Qt platform installed; otherwise the windows stay headless.

namespace corwin::toolbox::qt {

// Whether this thread can show Qt windows, making the QApplication when the
// client has none and a display is reachable.
bool ensureWindowSession();

}  // namespace corwin::toolbox::qt
