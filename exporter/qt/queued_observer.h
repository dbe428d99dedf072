#pragma once
// The run's observer when the run works on a thread of its own: every call
// goes to the WindowObserver on the windows' thread as a queued call that
// carries copies of the run's values, in the order the run made them. The
// run does not wait for the window, except at its final close: the closing
// effect follows the animations, and the end line follows the effect.

#include "exporter/qt/window_observer.h"

namespace corwin::exporter::windows {

class QueuedObserver : public RunObserver {
  public:
    explicit QueuedObserver(WindowObserver& window) : window_(window) {}

    void terminalsListed(const std::vector<std::string>& lines) override;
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
    void mailSent() override;
    // On the windows' thread, once the animations have ended: the closing
    // effect. Then, on the run's thread, the close request that writes the
    // end line; then the window closes, also when the line failed.
    void closeWindow(MainWindowState& window) override;
    // The summary is no window's: RunObserver's, on the run's thread.

  private:
    WindowObserver& window_;
};

}  // namespace corwin::exporter::windows
