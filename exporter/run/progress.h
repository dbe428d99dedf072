#pragma once
// The run's two progress displays as values: the gauge counts terminals and
// plays the closing animation, the bar shows the share of the current
// terminal's records. An observer shows them; the console observer is the
// headless program's face.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "controls/core/bar_model.h"
#include "controls/core/gauge_model.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

struct MainWindowState;

// The gauge and the bar as the run drives them: the very models the two
// controls paint, so a console and a window show the same figures.
class Gauge : public controls::GaugeModel {};

class Bar : public controls::BarModel {
  public:
    // 100 x Value / Max, in whole percent.
    int percent() const;
};

// The run's one-line summary and whether a terminal failed in the run.
struct RunSummary {
    std::string text;
    bool terminalsFailed = false;
};

// How the run's mail ended, as the end of a windowed run tells a person:
// the records the server accepted in this run, to whom when the record file
// went out (else empty), whether a mail that was due failed, and whether a
// stop request ended the run.
struct MailEnd {
    std::int64_t recordsSent = 0;
    std::string sentTo;
    bool failed = false;
    bool stopped = false;
};

// What the run shows while it goes; every call has an empty default.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void terminalsListed(const std::vector<std::string>& /*lines*/) {}
    // The run begins to wait for terminal i of n, the one whose records go to
    // the files next; its conversation may be under way or over already.
    virtual void terminalAwaited(int /*i*/, int /*n*/, const TerminalReport& /*terminal*/) {}
    // Terminal i of n: the conversation with it begins; its records come in,
    // `received` of `announced`. Both may come from the threads that talk
    // with terminals ahead of the run, at any time before the terminal's
    // terminalFinished: an observer that shows them minds its own thread.
    virtual void terminalConnecting(int /*i*/, int /*n*/) {}
    virtual void terminalTransfer(int /*i*/, int /*n*/, std::int32_t /*received*/,
                                  std::int32_t /*announced*/) {}
    // Terminal i of n, about to be contacted; `name` is how the run names it
    // ("Reloj 2 de 9 (127.0.0.12 «Entrada»)", terminalLabel).
    virtual void terminalStarted(int /*i*/, int /*n*/, const std::string& /*name*/) {}
    // Terminal i of n is done: how its visit ended (visitText of run_report.h).
    virtual void terminalFinished(int /*i*/, int /*n*/, const TerminalReport& /*terminal*/) {}
    // The terminals being talked to ahead of the run, when they are visited at
    // the same time ("Reloj 3 de 9 (127.0.0.13)"); empty when none is.
    virtual void terminalsUnderWay(const std::vector<std::string>& /*terminals*/) {}
    virtual void gaugeChanged(const Gauge&) {}
    virtual void barChanged(const Bar&) {}
    // The terminals have all been visited; the closing animation follows.
    virtual void terminalsDone() {}
    // The two animations, each shown value by value (barChanged,
    // gaugeChanged) with animationPause after every step: the bar drains
    // from its value down to 0; the gauge, set to 0 to 100 and full, counts
    // down to 0 and is left at range 0 to 0. Either way the value ends as
    // the animation leaves it; an observer that plays the animation by
    // itself (a window, on its own timer) may return before it has shown.
    virtual void drainBar(Bar& bar);
    virtual void closingAnimation(Gauge& gauge);
    // The pace of one animation step of the default animations: none.
    virtual void animationPause() {}
    // How the mail ended, once it has; before mailSent and the final close.
    virtual void mailEnded(const MailEnd& /*end*/) {}
    // The record file goes out to the mail server `server` (empty: unknown).
    virtual void mailStarting(const std::string& /*server*/) {}
    // The notice of a sent mail.
    virtual void mailSent() {}
    // The run's final close of the main window, canClose already set: the
    // close request, which writes the run log's end line. A window closes
    // its view around the request (the closing effect first); the default
    // makes the request alone.
    virtual void closeWindow(MainWindowState& window);
    // The run's one-line summary, after its last log line. The default
    // writes it to standard output, whatever the window mode.
    virtual void runSummary(const RunSummary& summary);
};

// Shows the terminal list and the progress on a console stream. Interactive:
// one progress line ("Reloj 2 de 5 ... 40 %") redrawn in place with CR.
// Otherwise: one plain line per terminal.
class ConsoleObserver : public RunObserver {
  public:
    // Progress goes to `out`; the notice of a sent mail, the run's one piece of
    // good news for a scheduler's mail, goes to `notices`.
    ConsoleObserver(std::ostream& out, bool interactive, std::ostream& notices)
        : out_(out), notices_(notices), interactive_(interactive) {}

    void terminalsListed(const std::vector<std::string>& lines) override;
    void terminalStarted(int i, int n, const std::string& name) override;
    void terminalFinished(int i, int n, const TerminalReport& terminal) override;
    void terminalsUnderWay(const std::vector<std::string>& terminals) override;
    void barChanged(const Bar& bar) override;
    void terminalsDone() override;
    void mailSent() override;

  private:
    void redraw();
    // Interactive: the lines of the terminals under way, drawn again in place
    // below the finished ones.
    void clearUnderWay();
    void drawUnderWay();

    std::ostream& out_;
    std::ostream& notices_;
    bool interactive_;
    bool lineOpen_ = false;
    int terminal_ = 0;
    std::string name_;
    int percent_ = 0;
    std::vector<std::string> underWay_;
    int underWayDrawn_ = 0;  // lines of the block on screen
};

}  // namespace corwin::exporter
