#pragma once
// Shows the run in the exporter's windows, as the console observer shows it
// on a terminal: the list in MainForm, the gauge and the bar as the run sets
// them, the notice window after a sent mail, and the main window's closing
// effect around the run's final close request. It lives on the windows'
// thread; a run on a thread of its own reaches it through QueuedObserver.
//
// The bar's drain and the gauge's closing animation play on the window's
// own timer: each returns at once, the run's values already at the end the
// animation reaches. A new bar or gauge value stops the animation under way.

#include <memory>

#include "exporter/qt/frm_main.h"
#include "exporter/qt/frm_mensaje.h"
#include "exporter/qt/window_animation.h"
#include "exporter/run/download_run.h"
#include "exporter/run/progress.h"

namespace corwin::exporter::windows {

// The mark before the line of a terminal that was not read.
inline constexpr const char* kUnreadMark = "✗ ";

// How many terminals were not read, as the window says it: "1 reloj no se
// leyó: vea el LOG", "2 relojes no se leyeron: vea el LOG".
std::string unreadText(int count);
// A terminal not read, as the end names it (terminalLabel), and how its
// visit ended: "Reloj 2 (10.0.0.2 «Salida»): NO contesta ...".
std::string unreadTerminalText(const TerminalReport& terminal);
// The advice of a mail that did not go out.
std::string mailKeptText();

class WindowObserver : public RunObserver {
  public:
    explicit WindowObserver(MainForm& main) : main_(main) {}

    // Fills terminalList and opens the main window.
    void terminalsListed(const std::vector<std::string>& lines) override;
    // Selects the terminal's line.
    void terminalStarted(int i, int n, const std::string& address) override;
    // A terminal that was not read gets its mark until the window closes:
    // "✗ " before its line, red, the visit's outcome as the line's tip.
    void terminalFinished(int i, int n, const TerminalReport& terminal) override;
    // With terminals not read, a last line in the list says how many.
    void terminalsDone() override;
    void gaugeChanged(const Gauge& gauge) override;
    void barChanged(const Bar& bar) override;
    void drainBar(Bar& bar) override;
    void closingAnimation(Gauge& gauge) override;
    // Keeps what the end tells: the records sent and to whom. A run that
    // failed (a terminal not read, the mail not sent) and sent nothing ends
    // with the notice window in its failure form, naming what failed; a
    // stopped run with none.
    void mailEnded(const MailEnd& end) override;
    // Shows the notice window without waiting, with the records sent and
    // each terminal not read and why.
    void mailSent() override;
    // The animations end first; then the final close of MainForm.
    void closeWindow(MainWindowState& window) override;

    // Returns once the bar's drain and the gauge's closing animation have
    // shown their last step; the window's events go on meanwhile.
    void finishAnimations();
    MainForm& mainWindow() { return main_; }

    // The notice window once a mail was sent or a run failed without one, else null.
    MessageForm* notice() const { return notice_.get(); }

  private:
    void showGauge(const Gauge& gauge);
    void showBar(const Bar& bar);

    MainForm& main_;
    std::unique_ptr<MessageForm> notice_;
    int unread_ = 0;
    // Each terminal not read, with why ("Reloj 2 (10.0.0.2 Salida): NO contesta ...").
    std::vector<std::string> unreadTerminals_;
    MailEnd mailEnd_;
    WindowAnimation drain_;
    WindowAnimation closing_;
};

// The gauge as the closing animation leaves it: range 0 to 0, at 0.
void setClosedGauge(Gauge& gauge);

}  // namespace corwin::exporter::windows
