#pragma once
// The run's observer when the run works on a thread of its own: every call
// goes to the WindowObserver on the windows' thread as a queued call that
// carries copies of the run's values, in the order the run made them. The
// run does not wait for the window, except at its final close: the closing
// effect follows the animations, and the end line follows the effect.
//
// A terminal's transfer progress may come from any thread, as often as its
// records come in: the window gets at most one call per terminal on its way
// at a time, which shows the latest figures when it arrives.

#include <map>
#include <mutex>

#include "exporter/qt/window_observer.h"

namespace corwin::exporter::windows {

class QueuedObserver : public RunObserver {
  public:
    explicit QueuedObserver(WindowObserver& window) : window_(window) {}

    void terminalsListed(const std::vector<std::string>& lines) override;
    void terminalAwaited(int i, int n, const TerminalReport& terminal) override;
    void terminalConnecting(int i, int n) override;
    void terminalTransfer(int i, int n, std::int32_t received, std::int32_t announced) override;
    void terminalStarted(int i, int n, const std::string& address) override;
    void terminalFinished(int i, int n, const TerminalReport& terminal) override;
    void terminalsUnderWay(const std::vector<std::string>& terminals) override;
    void gaugeChanged(const Gauge& gauge) override;
    void barChanged(const Bar& bar) override;
    void terminalsDone() override;
    // The window plays the animation; the run's value is at its end at once.
    void drainBar(Bar& bar) override;
    void closingAnimation(Gauge& gauge) override;
    void mailEnded(const MailEnd& end) override;
    void mailStarting(const std::string& server) override;
    void mailSent() override;
    // On the windows' thread, once the animations have ended: the closing
    // effect. Then, on the run's thread, the close request that writes the
    // end line; then the window closes, also when the line failed.
    void closeWindow(MainWindowState& window) override;
    // The summary is no window's: RunObserver's, on the run's thread.

  private:
    // The latest transfer figures of a terminal, and whether a call to show
    // them is on its way to the window.
    struct Transfer {
        int n = 0;
        std::int32_t received = 0;
        std::int32_t announced = 0;
        bool posted = false;
    };

    WindowObserver& window_;
    std::mutex transfersMutex_;
    std::map<int, Transfer> transfers_;
};

}  // namespace corwin::exporter::windows
