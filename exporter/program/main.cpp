// Pakto_eMail: the unattended exporter. One process performs one run.
//
//   Pakto_eMail [--root DIR] [--gui | --check]
//   Pakto_eMail [--root DIR] --status [--json] [--runs N]
//   Pakto_eMail [--root DIR] --prueba-correo ADDRESS | --prueba-aviso
//
// --root DIR (or the environment variable CORWIN_ROOT) is the install root.
// The exit status tells how the run ended (see exporter/base/exit_status.h); a
// mistake on the command line ends with status 2, the status of a missing
// configuration file too: both mean nothing was done. --status only reads
// the run history and says by its status whether the last run ended 0.

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exporter/base/account_names.h"
#include "exporter/base/failure.h"
#include "exporter/base/input_file.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/base/stop_request.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/mail/record_mail.h"
#include "exporter/mail/smtp_record_mailer.h"
#include "exporter/program/install_owner.h"
#include "exporter/program/installation_check.h"
#include "exporter/program/run_lock.h"
#include "exporter/program/startup.h"
#include "exporter/program/windows_plugin_loader.h"
#include "exporter/report/alert_channels.h"
#include "exporter/report/run_history.h"
#include "exporter/report/run_records.h"
#include "exporter/report/run_status.h"
#include "exporter/run/download_run.h"
#include "exporter/run/progress.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/command_line.h"
#include "runtime/file_system.h"
#include "runtime/journal_stream.h"
#include "runtime/vb_error.h"

namespace {

// --runs: a whole number from 1 on, digits only.
std::optional<std::size_t> runsOf(const std::string& text) {
    std::size_t runs = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, runs);
    if (text.empty() || ec != std::errc() || stop != end || runs == 0) return std::nullopt;
    return runs;
}

// The program's options, in the order --help shows them.
const std::vector<corwin::cli::Option>& options() {
    static const std::vector<corwin::cli::Option> table{
        {"--root", "DIR", "la raíz de instalación (si no, CORWIN_ROOT o /var/lib/corwin)",
         "falta el valor de --root"},
        {"--gui", "",
         "hace la corrida en la ventana principal (necesita una pantalla)\n"
         "con las ventanas del paquete corvana-desktop; sin ellas termina\n"
         "con 2 sin hacer nada"},
        {"--check", "",
         "revisa la instalación: la configuración, cada reloj (número,\n"
         "modelo, registro y cantidad de registros, sin leerlos ni\n"
         "borrarlos) y el acceso al correo, sin enviar nada"},
        {"--status", "",
         "muestra el historial de corridas (Diario/Historial.jsonl): las\n"
         "últimas corridas y revisiones y, de cada reloj de la última\n"
         "corrida, su resultado y cuándo se leyó por última vez; no se\n"
         "conecta a nada ni escribe nada"},
        {"--prueba-correo", "DIRECCIÓN",
         "envía un correo corto de prueba a DIRECCIÓN con la cuenta de la\n"
         "configuración y muestra la respuesta; no lee ningún reloj",
         "falta la dirección de --prueba-correo",
         [](const std::string& address) -> std::optional<std::string> {
             if (corwin::exporter::mail::isPlainMailAddress(address)) return std::nullopt;
             return "--prueba-correo pide una dirección de correo local@dominio, no «" + address +
                    "»";
         }},
        {"--prueba-aviso", "",
         "envía un aviso de prueba por cada medio de aviso de [Exportador]\n"
         "(Aviso= y AvisoComando=) y muestra qué respondió cada uno; no lee\n"
         "ningún reloj"},
        {"--json", "", "con --status, lo mismo como un documento JSON"},
        {"--runs", "N", "con --status, cuántas entradas mostrar (N >= 1; 10 si no)",
         "falta el valor de --runs",
         [](const std::string& text) -> std::optional<std::string> {
             if (runsOf(text)) return std::nullopt;
             return "--runs pide un número entero de 1 en adelante, no «" + text + "»";
         }},
    };
    return table;
}

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "Pakto_eMail",
        "Uso: Pakto_eMail [--root DIR] [--gui | --check]\n"
        "     Pakto_eMail [--root DIR] --status [--json] [--runs N]\n"
        "     Pakto_eMail [--root DIR] --prueba-correo DIRECCIÓN\n"
        "     Pakto_eMail [--root DIR] --prueba-aviso\n"
        "     Pakto_eMail --help | --version\n",
        "Lee los registros de asistencia de cada reloj de IPs.txt, los guarda en\n"
        "Respaldos/Rendal_aaaammdd.Txt y sellados en ZKM/DIVerivi.Zkm, borra cada reloj\n"
        "cuando sus registros están a salvo y envía el archivo de registros por correo.\n"
        "Una ejecución hace una corrida; todo queda en Log/e-Mail_LOG.Log.\n"
        "\n" +
            corwin::cli::optionsHelp(options()) +
            "\n"
            "Estado de salida: 0 terminada, 1 otra detención (el candado de la corrida no\n"
            "se puede tomar, el LOG no se puede escribir ...), 2 falta la configuración\n"
            "(o no se puede leer) o error en la línea de órdenes, 3 sin relojes, 4 reloj no\n"
            "registrado, 5 falló el correo, 6 incompleta, 7 ya hay otra corrida, 8 detenida\n"
            "por SIGTERM, SIGINT o SIGHUP (el reloj en curso no se borra, no se envía correo).\n"
            "Con --status: 0 si la última corrida (sin contar las revisiones) terminó con\n"
            "0, 1 si terminó con otro estado, no terminó o no hay ninguna; 2 error en la\n"
            "línea de órdenes.\n"
            "Con --gui, sin las ventanas instaladas o si no se cargan: 2, nada hecho.\n"
            "Con --prueba-correo: 0 si el servidor aceptó el correo, 5 si no.\n"
            "Con --prueba-aviso: 0 si cada medio de aviso tomó el aviso, 5 si alguno no,\n"
            "2 si no hay ninguno en [Exportador].\n"
            "Con --check: 9 si un valor de [Exportador] no se toma como está escrito o el\n"
            "archivo de Metricas= no se puede escribir.\n",
        "Parte de la suite Corvana."};
    return p;
}

// For a history this user may not read: who may (the install root's owner
// and its group), and how a monitoring check gets there. Empty when the
// root's owner is not known or this user is its owner.
std::string whoMayReadHistory() {
    using corwin::exporter::groupName;
    using corwin::exporter::userName;
    struct stat st {};
    if (::stat(corwin::installRoot().c_str(), &st) != 0 || st.st_uid == ::geteuid()) return {};
    const std::string owner = userName(st.st_uid);
    const std::string group = groupName(st.st_gid);
    return "--status corre como el usuario " + userName(::geteuid()) + " y la raíz " +
           corwin::installRoot().string() + " es de " + owner + ":" + group +
           ": corra la revisión como " + owner + " (sudo -u " + owner +
           ") o con un usuario del grupo " + group + " (sudo adduser USUARIO " + group + ")";
}

// --status reads the run history and nothing else: no terminal, no mail
// settings, no lock (it answers while a run holds it) and no write below the
// root, not even a log line.
int showStatus(bool json, std::size_t runs) {
    using namespace corwin::exporter;
    const std::filesystem::path file = historyFilePath();
    std::vector<RunReport> history;
    if (const auto failure = failureIn([&] { history = readHistory(file); })) {
        std::cerr << "Pakto_eMail: no se puede leer el historial de corridas " << file.string()
                  << "; " << failureText(*failure) << "\n";
        if (const std::string hint = whoMayReadHistory(); !hint.empty()) {
            std::cerr << "Pakto_eMail: " << hint << "\n";
        }
        return 1;
    }
    // A run under way (or one whose process is gone) is told from its note.
    const auto underWay = runUnderWay(journalFolder());
    const auto now = WallClock::now();
    std::cout << (json ? statusJson(history, file, runs, now, underWay)
                       : statusText(history, file, runs, now, underWay));
    return statusExitCode(history);
}

// --prueba-correo: one short mail through the configured account, under the
// run lock like a run, with a line in the run log and an entry of its own in
// the run history; 0 when the server accepted it, 5 otherwise.
int sendTestMail(const std::string& address) {
    using namespace corwin::exporter;
    RunReport report;
    report.kind = RunKind::TestMail;
    report.start = WallClock::now();
    // The test's lines go to the log when it takes them; a log that does not
    // changes nothing about the mail.
    const auto logLine = [](LogMode mode, const std::string& text) {
        [[maybe_unused]] const LogWrite logged = writeLog(mode, text);
    };
    logLine(LogMode::Start, "Prueba de correo (--prueba-correo) a " + address + " ...");
    // The mail settings come from the configuration: one the run refuses is
    // not read here either.
    if (const auto problem = configFileProblem(configFilePath())) {
        std::cerr << corwin::logPriority(corwin::LogPriority::Error) << "Pakto_eMail: " << *problem
                  << "\n";
        logLine(LogMode::Entry, *problem);
        report.problems.push_back(*problem);
        report.status = static_cast<int>(ExitStatus::ConfigurationRefused);
        report.end = WallClock::now();
        UnconfiguredMailer noMail;
        // A test mail leaves no metrics and no alert: no setting is needed.
        keepRunRecords(report, ExporterSettings{}, noMail, std::cerr);
        return *report.status;
    }
    const AlertMail mail = testMail(report);
    SmtpRecordMailer mailer;
    const MailOutcome sent = mailer.SendNotice(address, mail.subject, mail.body);
    std::string text;
    if (sent.sent()) {
        report.mail = MailResult::Sent;
        report.status = static_cast<int>(ExitStatus::Finished);
        text = "Prueba de correo: el servidor aceptó el correo para " + address;
        std::cout << text << "\n";
        if (!sent.reply.empty()) std::cout << "Respuesta del servidor: " << sent.reply << "\n";
    } else {
        report.mail =
            sent.outcome == mail::SendOutcome::Unknown ? MailResult::Unknown : MailResult::NotSent;
        report.mailFailure = failureText(*sent.failure);
        report.problems.push_back(report.mailFailure);
        report.status = static_cast<int>(ExitStatus::MailFailed);
        text = "Prueba de correo a " + address + " NO enviada; " + report.mailFailure;
        std::cerr << corwin::logPriority(corwin::LogPriority::Error) << "Pakto_eMail: " << text
                  << "\n";
    }
    logLine(LogMode::Entry, text);
    report.end = WallClock::now();
    UnconfiguredMailer noMail;
    keepRunRecords(report, ExporterSettings{}, noMail, std::cerr);
    return *report.status;
}

// --prueba-aviso: one test alert through every channel of the alert
// (Aviso=, AvisoComando=), under the run lock like a run, with what each
// channel answered on standard output (standard error for one that did not
// take it) and in the run log, and an entry of its own in the run history;
// 0 when every channel took it, 5 when one did not, 2 when there is none.
int sendTestAlert() {
    using namespace corwin::exporter;
    RunReport report;
    report.kind = RunKind::TestAlert;
    report.start = WallClock::now();
    const auto logLine = [](LogMode mode, const std::string& text) {
        [[maybe_unused]] const LogWrite logged = writeLog(mode, text);
    };
    const auto failed = [&](const std::string& text) {
        std::cerr << corwin::logPriority(corwin::LogPriority::Error) << "Pakto_eMail: " << text
                  << "\n";
        logLine(LogMode::Entry, text);
        report.problems.push_back(text);
    };
    const auto end = [&](ExitStatus status) {
        report.status = static_cast<int>(status);
        report.end = WallClock::now();
        UnconfiguredMailer noMail;
        // A test alert leaves no metrics and no alert of its own.
        keepRunRecords(report, ExporterSettings{}, noMail, std::cerr);
        return *report.status;
    };
    logLine(LogMode::Start, "Prueba de aviso (--prueba-aviso) ...");
    if (const auto problem = configFileProblem(configFilePath())) {
        failed(*problem);
        return end(ExitStatus::ConfigurationRefused);
    }
    ExporterSettings settings;
    if (const auto failure = failureIn([&] { settings = readExporterSettings(configFilePath()); })) {
        failed("Prueba de aviso: la configuración " + configFilePath().string() +
               " NO se pudo leer; " + failureText(*failure));
        return end(ExitStatus::ConfigurationRefused);
    }
    const SettingProblem* commandProblem = settings.problemOf("AvisoComando");
    if (!settings.alerts() && !commandProblem) {
        failed("Prueba de aviso: no hay ningún medio de aviso; ponga Aviso= (una dirección de "
               "correo) o AvisoComando= (una orden) en la sección [Exportador] de " +
               configFilePath().string());
        return end(ExitStatus::ConfigurationRefused);
    }
    const AlertMail mail = testAlertMail(report);
    SmtpRecordMailer mailer;
    const AlertTelling telling =
        tellAlert(AlertNotice{"prueba", 0, "", mail.subject, mail.body}, settings, mailer);
    for (const ChannelAnswer& answer : telling.answers) {
        const std::string text = "Prueba de aviso: " + answer.text();
        if (!answer.took) {
            failed(text);
            continue;
        }
        std::cout << text << "\n";
        logLine(LogMode::Entry, text);
    }
    if (commandProblem) failed("Prueba de aviso: " + commandProblem->text);
    const bool allTook = telling.allTook() && !commandProblem;
    return end(allTook ? ExitStatus::Finished : ExitStatus::MailFailed);
}

// A run, check or test mail that cannot take the run lock does nothing and
// ends 1, saying why on standard error, in the run log and in the run
// history, where --status and the metrics find it (a lock that can never be
// had would otherwise leave the last good run standing there); the alert
// goes out as for any run that ends 1. The note of a run under way is not
// this process's and stays.
int refuseWithoutLock(const std::string& text, corwin::exporter::RunKind kind) {
    using namespace corwin::exporter;
    std::cerr << corwin::logPriority(corwin::LogPriority::Error) << "Pakto_eMail: " << text << "\n";
    [[maybe_unused]] const LogWrite logged = writeLog(LogMode::Start, text);
    RunReport report;
    report.kind = kind;
    report.start = WallClock::now();
    report.end = report.start;
    report.status = static_cast<int>(ExitStatus::Stopped);
    report.problems.push_back(text);
    SmtpRecordMailer mailer;
    keepRunRecords(report, readExporterSettingsOrDefaults(configFilePath()), mailer, std::cerr,
                   RunNote::NotOwned);
    return *report.status;
}

// Options that do not go together, and options that go only with another:
// the first mistake of the combination given, in the order they are looked at.
std::optional<std::string> combinationMistake(const corwin::cli::GivenOptions& given) {
    static const struct {
        const char* option;
        std::vector<const char*> others;
        const char* text;
    } apart[] = {
        {"--gui", {"--check"}, "--gui y --check no van juntos"},
        {"--prueba-correo", {"--gui", "--check", "--status"},
         "--prueba-correo no va con --gui, --check ni --status"},
        {"--prueba-aviso", {"--gui", "--check", "--status", "--prueba-correo"},
         "--prueba-aviso no va con --gui, --check, --status ni --prueba-correo"},
        {"--status", {"--gui"}, "--status y --gui no van juntos"},
        {"--status", {"--check"}, "--status y --check no van juntos"},
    };
    for (const auto& rule : apart) {
        if (!given.has(rule.option)) continue;
        for (const char* other : rule.others) {
            if (given.has(other)) return rule.text;
        }
    }
    static const struct {
        const char* option;
        const char* with;
        const char* text;
    } onlyWith[] = {
        {"--json", "--status", "--json va solo con --status"},
        {"--runs", "--status", "--runs va solo con --status"},
    };
    for (const auto& rule : onlyWith) {
        if (given.has(rule.option) && !given.has(rule.with)) return rule.text;
    }
    return std::nullopt;
}

// --check: the check's findings on standard output, its entry in the run
// history; it mails nothing.
int runCheck(corwin::exporter::TerminalLink& device) {
    using namespace corwin::exporter;
    mail::CurlMailTransport transport;
    RunReport report;
    report.kind = RunKind::Check;
    report.start = WallClock::now();
    ExitStatus checked = CheckInstallation(device, transport, std::cout, &report);
    if (const int signal = stopRequested()) {
        std::cerr << corwin::logPriority(corwin::LogPriority::Error)
                  << "Pakto_eMail: revisión detenida por la señal " << signalName(signal) << " ("
                  << signal << ")\n";
        checked = ExitStatus::Interrupted;
    }
    report.end = WallClock::now();
    report.status = static_cast<int>(checked);
    UnconfiguredMailer noMail;
    keepRunRecords(report, ExporterSettings{}, noMail, std::cerr);
    return static_cast<int>(checked);
}

}  // namespace

int main(int argc, char** argv) {
    // Under the service manager each line carries its priority into the
    // journal; the streams are flushed and given back when main returns.
    const corwin::JournalStream errorJournal(std::cerr, STDERR_FILENO);
    const corwin::JournalStream outputJournal(std::cout, STDOUT_FILENO);
    // Every text of the exporter is Spanish, the runtime's error descriptions too.
    corwin::useSpanishErrorDescriptions();
    using namespace corwin::exporter;
    // Attendance records are private: whatever umask the run was started
    // with, the files it makes are 0640 and its folders 0750.
    ::umask(027);
    // From here on SIGTERM, SIGINT and SIGHUP stop the run where that loses
    // nothing, and the process ends with status 8.
    installStopHandlers();
    const auto parsed = corwin::cli::parseOptions(
        program(), options(), corwin::cli::argumentsOf(argc, argv), "argumento desconocido: ");
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const corwin::cli::GivenOptions& given = std::get<corwin::cli::GivenOptions>(parsed);
    if (const auto root = given.value("--root")) corwin::setInstallRoot(*root);
    const bool gui = given.has("--gui");
    const bool check = given.has("--check");
    const bool showHistory = given.has("--status");
    const std::optional<std::string> testAddress = given.value("--prueba-correo");
    const bool testAlert = given.has("--prueba-aviso");

    if (const auto mistake = combinationMistake(given)) {
        return corwin::cli::usageError(program(), *mistake);
    }
    // Paths in messages and the log are whole, also for a relative --root.
    corwin::setInstallRoot(std::filesystem::absolute(corwin::installRoot()));
    // Before the owner switch and the lock: it writes nothing, and it answers
    // while a run is going.
    if (showHistory) {
        const auto runs = given.value("--runs");
        return showStatus(given.has("--json"),
                          runs ? runsOf(*runs).value_or(kStatusRunsByDefault) : kStatusRunsByDefault);
    }
    // The windows of --gui are a plug-in of the desktop package; without it
    // (or with one that cannot be loaded) nothing is done, like a command-line
    // mistake: it is decided before the owner switch and the lock.
    CorvanaWindowsRunFunction runWithWindows = nullptr;
    if (gui) {
        const WindowsPluginLoad plugin = loadWindowsPlugin(corwin::modulePathOf(nullptr));
        if (!plugin.run) {
            std::cerr << corwin::logPriority(corwin::LogPriority::Error) << "Pakto_eMail: "
                      << plugin.failure << "\n";
            return corwin::cli::kUsageStatus;
        }
        runWithWindows = plugin.run;
    }
    // Run by hand as root on the service's install root, the run becomes the
    // service user before it touches any file, so nothing it leaves behind
    // is root's; a switch that fails part way ends the process here.
    const OwnerSwitch owner = becomeInstallOwner(corwin::installRoot());
    if (owner.outcome == OwnerSwitch::Outcome::Failed) {
        std::cerr << corwin::logPriority(corwin::LogPriority::Error)
                  << "Pakto_eMail: " << owner.text << "\n";
        return static_cast<int>(ExitStatus::Stopped);
    }
    if (owner.outcome == OwnerSwitch::Outcome::Switched) logAfterNextStart(owner.text);
    // The lock comes before anything is written below the root; a run that
    // does not get it writes nothing but its one log line (and, when the lock
    // cannot be had at all, its entry in the run history).
    std::optional<RunLock> lock;
    int lockError = 0;
    const RunLock::Outcome locked = RunLock::acquire(corwin::installRoot(), lock, &lockError);
    if (locked == RunLock::Outcome::Busy) {
        const std::string text = "Otra corrida de Pakto_eMail está en curso en " +
                                 corwin::installRoot().string() + "; esta corrida no hace nada.";
        std::cerr << corwin::logPriority(corwin::LogPriority::Warning) << "Pakto_eMail: " << text
                  << "\n";
        logEntry(text);
        return static_cast<int>(ExitStatus::AlreadyRunning);
    }
    if (locked != RunLock::Outcome::Held) {
        const RunKind kind = check         ? RunKind::Check
                             : testAddress ? RunKind::TestMail
                             : testAlert   ? RunKind::TestAlert
                                           : RunKind::Run;
        return refuseWithoutLock(RunLock::refusalText(corwin::installRoot(), locked, lockError),
                                 kind);
    }

    if (testAddress) return sendTestMail(*testAddress);
    if (testAlert) return sendTestAlert();
    const std::unique_ptr<TerminalLink> device = makeNetworkTerminal();
    if (check) return runCheck(*device);
    SmtpRecordMailer mailer;
    if (runWithWindows) {
        CorvanaWindowRun request{&argc, argv, device.get(), &mailer, &std::cerr,
                                 makeNetworkTerminal};
        return runWithWindows(&request);
    }
    ConsoleObserver observer(std::cerr, ::isatty(STDERR_FILENO) == 1, std::cout);
    // Terminals visited at the same time each get a device of their own.
    const ExitStatus status =
        Main(RunServices{*device, mailer, observer, std::cerr, makeNetworkTerminal});
    return static_cast<int>(status);
}
