#pragma once
// Shows the run in the exporter's windows, as the console observer shows it
// on a terminal: the list in MainForm, the gauge and the bar as the run sets
// them, the notice window after a sent mail, and the main window's closing
// effect around the run's final close request.

#include <memory>

#include "exporter/qt/frm_main.h"
#include "exporter/qt/frm_mensaje.h"
#include "exporter/run/download_run.h"
#include "exporter/run/progress.h"

namespace corwin::exporter::windows {

// The mark before the line of a terminal that was not read.
inline constexpr const char* kUnreadMark = "✗ ";

// How many terminals were not read, as the window says it: "1 reloj no se
// leyó: vea el LOG", "2 relojes no se leyeron: vea el LOG".
std::string unreadText(int count);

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
    // Shows the notice window without waiting.
    void mailSent() override;
    void closeWindow(MainWindowState& window) override;
    // A short sleep per animation step.
    void animationPause() override;

    // The notice window once a mail was sent, else null.
    MessageForm* notice() const { return notice_.get(); }

  private:
    MainForm& main_;
    std::unique_ptr<MessageForm> notice_;
    int unread_ = 0;
};

// Pending window events at every yield.
RunHooks windowRunHooks();

}  // namespace corwin::exporter::windows
