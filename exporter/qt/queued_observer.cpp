/*
 * Forwards each run observer call to the WindowObserver by posting it to the main form's thread,
 * with the arguments captured by value, so the run never waits for the window. The posted calls
 * hold a reference to the WindowObserver, which must outlive them. Transfer progress is merged per
 * terminal under transfersMutex_, so at most one transfer call per terminal is pending.
 * closeWindow is the one call that waits: the animations end and the window shrinks on the
 * windows' thread, the end line is written on the run's thread, and the close is then posted.
 */
#include "exporter/qt/queued_observer.h"

#include <utility>

#include "runtime/scope_guard.h"
#include "ui/qt/gui_thread.h"

namespace corwin::exporter::windows {

using ui::qt::postTo;
using ui::qt::runOnGuiThread;

void QueuedObserver::terminalsListed(const std::vector<std::string>& lines) {
    // The lines are copied into the call, so the run may change its own vector while the call
    // waits.
    postTo(&window_.mainWindow(), [&w = window_, lines] { w.terminalsListed(lines); });
}

void QueuedObserver::terminalAwaited(int i, int n, const TerminalReport& terminal) {
    postTo(&window_.mainWindow(),
           [&w = window_, i, n, terminal] { w.terminalAwaited(i, n, terminal); });
}

void QueuedObserver::terminalConnecting(int i, int n) {
    postTo(&window_.mainWindow(), [&w = window_, i, n] { w.terminalConnecting(i, n); });
}

void QueuedObserver::terminalTransfer(int i, int n, std::int32_t received,
                                      std::int32_t announced) {
    {
        const std::lock_guard lock(transfersMutex_);
        // operator[] creates a terminal's entry at its first transfer.
        Transfer& latest = transfers_[i];
        latest.n = n;
        latest.received = received;
        latest.announced = announced;
        // When a call is already pending, the new figures are stored where that call will read
        // them, and no second call is posted.
        if (std::exchange(latest.posted, true)) return;
    }
    // This call captures this, so the QueuedObserver must live until it runs.
    postTo(&window_.mainWindow(), [this, i] {
        Transfer shown;
        {
            const std::lock_guard lock(transfersMutex_);
            shown = transfers_[i];
            // Clearing posted under the lock lets figures that arrive after this copy post a new
            // call.
            transfers_[i].posted = false;
        }
        window_.terminalTransfer(i, shown.n, shown.received, shown.announced);
    });
}

void QueuedObserver::terminalStarted(int i, int n, const std::string& address) {
    postTo(&window_.mainWindow(),
           [&w = window_, i, n, address] { w.terminalStarted(i, n, address); });
}

void QueuedObserver::terminalFinished(int i, int n, const TerminalReport& terminal) {
    postTo(&window_.mainWindow(),
           [&w = window_, i, n, terminal] { w.terminalFinished(i, n, terminal); });
}

void QueuedObserver::terminalsUnderWay(const std::vector<std::string>& terminals) {
    postTo(&window_.mainWindow(), [&w = window_, terminals] { w.terminalsUnderWay(terminals); });
}

void QueuedObserver::gaugeChanged(const Gauge& gauge) {
    postTo(&window_.mainWindow(), [&w = window_, gauge] { w.gaugeChanged(gauge); });
}

void QueuedObserver::barChanged(const Bar& bar) {
    postTo(&window_.mainWindow(), [&w = window_, bar] { w.barChanged(bar); });
}

void QueuedObserver::terminalsDone() {
    postTo(&window_.mainWindow(), [&w = window_] { w.terminalsDone(); });
}

void QueuedObserver::drainBar(Bar& bar) {
    // The window animates a copy taken before the run's bar is reset.
    postTo(&window_.mainWindow(), [&w = window_, shown = bar]() mutable { w.drainBar(shown); });
    // The run's bar drops at once, without waiting for the animation.
    if (bar.Value() > 0) bar.setValue(0);
}

void QueuedObserver::closingAnimation(Gauge& gauge) {
    postTo(&window_.mainWindow(),
           [&w = window_, shown = gauge]() mutable { w.closingAnimation(shown); });
    setClosedGauge(gauge);
}

void QueuedObserver::mailEnded(const MailEnd& end) {
    postTo(&window_.mainWindow(), [&w = window_, end] { w.mailEnded(end); });
}

void QueuedObserver::mailStarting(const std::string& server) {
    postTo(&window_.mainWindow(), [&w = window_, server] { w.mailStarting(server); });
}

void QueuedObserver::mailSent() {
    postTo(&window_.mainWindow(), [&w = window_] { w.mailSent(); });
}

void QueuedObserver::closeWindow(MainWindowState& window) {
    // The flag is copied before crossing to the windows' thread.
    const bool canClose = window.canClose;
    bool shrunk = false;
    runOnGuiThread([&] {
        // Finishing the animations first makes the closing effect follow any animation still
        // playing.
        window_.finishAnimations();
        shrunk = window_.mainWindow().shrinkForRun(canClose);
    });
    // When the window may not close it is not shrunk, and neither the end line nor the close
    // follows.
    if (!shrunk) return;
    MainForm& main = window_.mainWindow();
    // The guard posts the close even when requestClose throws, so the window closes before the
    // failure reaches the caller.
    const auto closeView = onScopeExit([&main] { postTo(&main, [&main] { main.closeShrunk(); }); });
    requestClose(window);
}

}  // namespace corwin::exporter::windows
