// Pakto_eMail: the unattended exporter. One process performs one run.
//
//   Pakto_eMail [--root DIR] [--gui | --check]
//
// --root DIR (or the environment variable CORWIN_ROOT) is the install root.
// The exit status tells how the run ended (see exporter/exit_status.h).

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "exporter/download_run.h"
#include "exporter/installation_check.h"
#include "exporter/mail_dispatch.h"
#include "exporter/progress.h"
#include "exporter/run_lock.h"
#include "exporter/run_log.h"
#include "exporter/smtp_record_mailer.h"
#include "exporter/startup.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#ifdef CORWIN_WITH_WINDOWS
#include "exporter/qt/window_session.h"
#endif

namespace {

// Printed for --help, and after an unknown argument or a forbidden combination.
constexpr const char* kUsage =
    "Uso: Pakto_eMail [--root DIR] [--gui | --check]\n"
    "  --check  revisa la instalación: la configuración, cada reloj (número, modelo,\n"
    "           registro y cantidad de registros, sin leerlos ni borrarlos) y el\n"
    "           acceso al correo, sin enviar nada\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace corwin::exporter;
    // Only builds with CORWIN_WITH_WINDOWS ever set this; elsewhere --gui returns before reaching
    // it.
    [[maybe_unused]] bool gui = false;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing "--root" with no value after it falls through to the unknown-argument branch
        // and stops the run; when --root is given more than once, the last one wins.
        if (arg == "--root" && i + 1 < argc) {
            corwin::setInstallRoot(argv[++i]);
        } else if (arg.rfind("--root=", 0) == 0) {
            // substr(7) drops the seven characters of "--root=", so "--root=/srv/x" sets "/srv/x".
            corwin::setInstallRoot(arg.substr(7));
        } else if (arg == "--gui") {
#ifdef CORWIN_WITH_WINDOWS
            gui = true;
#else
            std::cerr << "Pakto_eMail: las ventanas todavía no están disponibles; "
                         "ejecútelo sin --gui.\n";
            return static_cast<int>(ExitStatus::Stopped);
#endif
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "Pakto_eMail: argumento desconocido: " << arg << "\n" << kUsage;
            return static_cast<int>(ExitStatus::Stopped);
        }
    }

    if (gui && check) {
        std::cerr << "Pakto_eMail: --gui y --check no van juntos\n" << kUsage;
        return static_cast<int>(ExitStatus::Stopped);
    }
    // Paths in messages and the log are whole, also for a relative --root.
    corwin::setInstallRoot(std::filesystem::absolute(corwin::installRoot()));
    std::optional<RunLock> lock;
    // `lock` keeps the run lock until main returns; a second process on the same root exits with
    // AlreadyRunning and does nothing else.
    if (RunLock::acquire(corwin::installRoot(), lock) == RunLock::Outcome::Busy) {
        const std::string text = "Otra corrida de Pakto_eMail está en curso en " +
                                 corwin::installRoot().string() + "; esta corrida no hace nada.";
        std::cerr << "Pakto_eMail: " << text << "\n";
        // Whatever failureOf returns is discarded: a log that cannot be written leaves the exit
        // status AlreadyRunning.
        [[maybe_unused]] const auto logged = corwin::failureOf([&] { WriteLog(LogEntry, text); });
        return static_cast<int>(ExitStatus::AlreadyRunning);
    }

    const std::unique_ptr<TerminalDevice> device = makeNetworkTerminal();
    // The check tests mail with a real CurlMailTransport and returns before any SmtpRecordMailer
    // is built, so it never sends the record mail.
    if (check) {
        mail::CurlMailTransport transport;
        return static_cast<int>(CheckInstallation(*device, transport, std::cout));
    }
    SmtpRecordMailer mailer;
#ifdef CORWIN_WITH_WINDOWS
    if (gui) {
        return static_cast<int>(
            corwin::exporter::windows::runWithWindows(argc, argv, *device, mailer, std::cerr));
    }
#endif
    // The second argument is true only when standard error is a terminal.
    ConsoleObserver observer(std::cerr, ::isatty(STDERR_FILENO) == 1, std::cout);
    const ExitStatus status =
        Main(RunServices{*device, mailer, observer, defaultRunHooks(), std::cerr});
    return static_cast<int>(status);
}
