#pragma once
// Windows shown by a component library on behalf of a client that may or may
// not run Qt itself. A client without a QApplication gets one made for it,
// with the Qt platform installed, when a display can be reached; a client
// that chose a platform without a screen (offscreen, minimal), or has no
// reachable display, gets none and the library keeps its windows headless.
// The message boxes of a session made here wait for the person at the
// desktop (see libraryDialogTimeout).

namespace corwin::ui::qt {

// Whether the calling thread can show Qt windows, making the QApplication
// when the client has none and a display is reachable.
bool ensureWindowSession();

// Makes sure the process has a Qt application object, for libraries that
// need an event loop but not necessarily windows (media playback): the
// client's own; else a widget application when a display is reachable, so
// windows made later in the process can still be shown; else a core one.
void ensureEventLoop();

}  // namespace corwin::ui::qt
