#pragma once
// Calls onto the application's thread, the one that owns the widgets and
// runs the event loop, from a thread of its own (a run that works beside its
// windows). Widgets, the screen and dialogs are only touched there.

#include <QObject>
#include <functional>

namespace corwin::ui::qt {

// True on the application's thread, and without an application (nothing
// to hop to then).
bool onGuiThread();

// Runs `call` on the application's thread and returns once it has run: at
// once when already there, otherwise as a queued call that the event loop
// runs while the caller waits. What `call` throws is thrown again here, on
// the caller's thread. The application's thread must run its event loop
// until the call has been made (a session that waits for its worker there).
void runOnGuiThread(const std::function<void()>& call);

// Queues `call` to run on `context`'s thread and returns at once. Calls
// queued from one thread run in the order they were queued; a call whose
// context has been destroyed does not run.
void postTo(QObject* context, std::function<void()> call);

}  // namespace corwin::ui::qt
