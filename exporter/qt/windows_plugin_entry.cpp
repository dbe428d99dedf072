// The plug-in's entry points (exporter/program/windows_plugin.h): the only symbols it
// exports.

#include <exception>
#include <utility>

#include "exporter/base/exit_status.h"
#include "exporter/program/windows_plugin.h"
#include "exporter/qt/window_session.h"

#define CORVANA_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {

CORVANA_PLUGIN_EXPORT int corvana_exporter_windows_version(void) {
    return corwin::exporter::kWindowsPluginVersion;
}

// No exception leaves through the C boundary: one that reaches it ends the
// run as any other stop, said on the diagnostics stream.
CORVANA_PLUGIN_EXPORT int corvana_exporter_windows_run(struct CorvanaWindowRun* run) {
    using corwin::exporter::ExitStatus;
    try {
        return static_cast<int>(corwin::exporter::windows::runWithWindows(
            *run->argc, run->argv, *run->device, *run->mailer, *run->diagnostics,
            std::move(run->newDevice)));
    } catch (const corwin::exporter::RunStopped& stopped) {
        return static_cast<int>(stopped.status);
    } catch (const std::exception& e) {
        *run->diagnostics << "Pakto_eMail: las ventanas terminaron la corrida con un error: "
                          << e.what() << "\n";
        return static_cast<int>(ExitStatus::Stopped);
    }
}
}
