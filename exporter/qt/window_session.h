#pragma once
// The exporter with its windows (--gui): message boxes through Qt, MainForm
// showing the run, the same Main as the headless program. The run works on a
// thread of its own while this thread runs the windows' events the whole
// time: the run reaches the windows only through queued calls (the
// QueuedObserver, and the Qt platform's message boxes), so no wait of the
// run, on a terminal or on the mail server, holds the windows still.

#include <cstdint>
#include <ostream>

#include "exporter/base/exit_status.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/qt/frm_main.h"
#include "exporter/qt/window_observer.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter::windows {

// Needs a QApplication. Installs the Qt platform for the session's lifetime
// (the headless one again afterwards).
class WindowSession {
  public:
    WindowSession();
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    MainForm& mainWindow() { return main_; }
    WindowObserver& observer() { return observer_; }

    // One complete run, watched by the windows: on a thread of its own,
    // while this thread runs the windows' events until the run has ended.
    // What the run raises is raised here. newDevice: one link per
    // connection, for terminals visited at the same time; without it they
    // are visited one after another. `port`: the one the terminals listen on.
    ExitStatus run(TerminalLink& device, RecordMailer& mailer, std::ostream& diagnostics,
                   LinkMaker newDevice = {}, std::int32_t port = terminal::kDefaultPort);
    // Keeps the windows alive while the notice stands (of a sent mail, or of
    // a failed run): returns when it closes, by its timer, by a person or on
    // a stop request; at once without a notice.
    void waitForNotice();

  private:
    MainForm main_;
    WindowObserver observer_{main_};
};

// Pakto_eMail --gui: creates the QApplication from the program's arguments,
// runs one session and waits for the notice of a sent mail. Without a display to show the windows
// on, says so on `diagnostics` and returns Stopped.
ExitStatus runWithWindows(int& argc, char** argv, TerminalLink& device, RecordMailer& mailer,
                          std::ostream& diagnostics, LinkMaker newDevice = {});

}  // namespace corwin::exporter::windows
