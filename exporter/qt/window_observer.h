#pragma once
// Shows the run in the exporter's windows, as the console observer shows it
// on a terminal: the list in MainForm with each terminal's state beside its
// line and the line the run waits on marked, the caption that says what the
// run is doing, the gauge and the bar as the run sets them, the notice window after a sent mail, and the main window's closing
// effect around the run's final close request. It lives on the windows'
// thread; a run on a thread of its own reaches it through QueuedObserver.
//
// The bar's drain and the gauge's closing animation play on the window's
// own timer: each returns at once, the run's values already at the end the
// animation reaches. A new bar or gauge value stops the animation under way.

#include <memory>
#include <string>
#include <vector>

#include "exporter/qt/frm_main.h"
#include "exporter/qt/frm_mensaje.h"
#include "exporter/qt/terminal_lines.h"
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
    // Marks the terminal's line and says "Reloj i de n" with its description
    // in the caption; the bar shows its transfer once one is under way.
    void terminalAwaited(int i, int n, const TerminalReport& terminal) override;
    // The line's state: "conectando", "leyendo 120 de 500"; the transfer of
    // the terminal the run waits on also fills the bar (records received of
    // those announced), until the run's own bar values follow.
    void terminalConnecting(int i, int n) override;
    void terminalTransfer(int i, int n, std::int32_t received, std::int32_t announced) override;
    // Marks the terminal's line.
    void terminalStarted(int i, int n, const std::string& address) override;
    // The line's state says how the visit ended. A terminal that was not read
    // gets its mark until the window closes: "✗ " before its line, red, the
    // visit's outcome and the whole line as its tip.
    void terminalFinished(int i, int n, const TerminalReport& terminal) override;
    // No line is marked any more; the lines of terminals the run did not
    // reach (it was stopped) say "no se visitó". With terminals not read, a
    // last line in the list says how many, scrolled into view.
    void terminalsDone() override;
    // "Enviando correo a <server>…" in the caption.
    void mailStarting(const std::string& server) override;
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

    // The state of line i (from 0) shown again beside it.
    void showLineState(int i);

    MainForm& main_;
    std::unique_ptr<MessageForm> notice_;
    std::vector<TerminalLineState> lines_;
    int awaited_ = 0;  // the terminal (from 1) the run waits on; 0: none
    int unread_ = 0;
    // Each terminal not read, with why ("Reloj 2 (10.0.0.2 Salida): NO contesta ...").
    std::vector<std::string> unreadTerminals_;
    MailEnd mailEnd_;
    WindowAnimation drain_;
    WindowAnimation closing_;
};

// The caption while the run waits on terminal i of n: "Reloj 2 de 5: Salida"
// (its name when the line has no description); during the mail: "Enviando
// correo a smtp.example.com…" ("Enviando correo…" when the server is unknown).
std::string terminalCaption(int i, int n, const TerminalReport& terminal);
std::string mailCaption(const std::string& server);

// The gauge as the closing animation leaves it: range 0 to 0, at 0.
void setClosedGauge(Gauge& gauge);

}  // namespace corwin::exporter::windows
