#pragma once
// The window front end of --gui lives in a plug-in, so the headless program
// links no window library: the program loads it only when --gui is asked.
// Program and plug-in both link the exporter's shared library, so the stop
// request, the run log's start notes and the install root exist once.
//
// The plug-in exports two C functions: one answers the interface version it
// was built for, the other performs the run. A plug-in of another version is
// refused before its run function is called.

#include <ostream>

#include "exporter/mail/mail_dispatch.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// Raised whenever the request below or the meaning of the entry points changes.
inline constexpr int kWindowsPluginVersion = 2;
inline constexpr const char* kWindowsPluginFile = "libcorvana_exporter_windows.so";
inline constexpr const char* kWindowsPluginVersionSymbol = "corvana_exporter_windows_version";
inline constexpr const char* kWindowsPluginRunSymbol = "corvana_exporter_windows_run";

}  // namespace corwin::exporter

// What the program hands the plug-in for one run: the program's arguments
// (the window toolkit reads its own options there), the terminal, the mail,
// where diagnostics go, and how to make one link per connection.
struct CorvanaWindowRun {
    int* argc;
    char** argv;
    corwin::exporter::TerminalLink* device;
    corwin::exporter::RecordMailer* mailer;
    std::ostream* diagnostics;
    corwin::exporter::LinkMaker newDevice;
};

extern "C" {
// The interface version the plug-in was built for (kWindowsPluginVersion).
using CorvanaWindowsVersionFunction = int (*)(void);
// One run with windows; returns the run's exit status.
using CorvanaWindowsRunFunction = int (*)(struct CorvanaWindowRun* run);
}
