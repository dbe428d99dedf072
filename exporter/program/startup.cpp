#include "exporter/program/startup.h"

#include <exception>

#include "exporter/base/failure.h"
#include "exporter/base/input_file.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/config/exporter_settings.h"
#include "exporter/config/folders.h"
#include "exporter/config/list_directives.h"
#include "exporter/config/terminal_list.h"
#include "exporter/report/run_records.h"
#include "runtime/clock.h"
#include "runtime/journal_stream.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/config_access.h"
#include "ui/message_box.h"

namespace corwin::exporter {

namespace {

constexpr const char* kSettingsSection = "SetUp.System";

// The main window's load sequence: it runs the whole download run.
ExitStatus loadMainWindow(const RunServices& services, const Settings& settings,
                          RunReport& report) {
    MainWindowState window;
    window.canClose = false;
    if (const LogWrite failure =
            writeLog(LogMode::Start, "Entrando al Programa de emisión de Correos ...")) {
        raise(failure->number, failure->description);
    }
    // The day's file names are fixed here, so a run that passes midnight
    // keeps writing into the file of the day it started.
    RunFiles files = runFilesFor(Now());
    std::string listProblem;
    ScopedList list = readScopedTerminalList(listProblem);
    window.terminalList = std::move(list.lines);
    window.terminalScopes = std::move(list.scopes);
    if (!listProblem.empty()) {
        logEntry(listProblem);
        services.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << listProblem
                             << "\n";
        // --status and the alert say why no terminal was declared.
        report.problems.push_back(listProblem);
    }
    services.observer.terminalsListed(window.terminalList);
    DownloadRun run(services, window, settings, std::move(files), report);
    return run.ProcessTerminals();
}

// The values of [Exportador] not taken, each logged where the run has
// always logged it: at its start, in this order; AvisoRepetir= at the alert.
void logSettingProblems(const ExporterSettings& read) {
    for (const char* key : {"Simultaneos", "LimiteReloj", "ConservarDias", "Envio",
                            "DiferenciaMaxima", "LlenadoMaximo", "AjustarHora", "ZonaHoraria"}) {
        if (const SettingProblem* problem = read.problemOf(key)) logEntry(problem->text + " ...");
    }
}

// A stop request before the run visits terminals ends it where it is: after
// the step under way, with a line that names the signal.
void endIfStopRequested(const RunServices& services, RunReport& report) {
    const int signal = stopRequested();
    if (signal == 0) return;
    const std::string text = "Corrida detenida por la señal " + signalName(signal) + " (" +
                             std::to_string(signal) +
                             ") antes de visitar los relojes: no se lee ni se borra ningún reloj "
                             "y no se envía correo ...";
    logEntry(text);
    services.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << text << "\n";
    report.problems.push_back(text);
    throw RunStopped{ExitStatus::Interrupted};
}

void reportStop(std::ostream& out, RunReport& report, const Failure& failure) {
    out << logPriority(LogPriority::Error) << "Pakto_eMail: la corrida se detuvo; "
        << failureText(failure) << "\n";
    report.problems.push_back("La corrida se detuvo; " + failureText(failure));
}

// The run itself, from its first log line; what it learns goes into
// `report`, and the settings of [Exportador] into `exporterSettings` once
// they are read.
ExitStatus runFromStart(const RunServices& services, RunReport& report,
                        std::optional<ExporterSettings>& exporterSettings) {
    try {
        // The log's failures from here on are this run's.
        forgetLogFailures();
        if (const LogWrite failure = writeLog(
                LogMode::Start, "Entrando al Programa de emisión de Correos (Sub Main) ...")) {
            services.diagnostics << logPriority(LogPriority::Error)
                                 << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                                 << "; " << failureText(*failure) << "\n";
            report.problems.push_back("No se puede escribir el LOG " + logFilePath().string() +
                                      "; " + failureText(*failure));
            return ExitStatus::Stopped;
        }
        beginRunRecords(report, services.diagnostics);
        endIfStopRequested(services, report);
        PrepareFolders(BaseFolder(), versionText());
        endIfStopRequested(services, report);
        if (const auto problem = configFileProblem(configFilePath())) {
            logEntry(*problem);
            services.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << *problem
                                 << "\n";
            report.problems.push_back(*problem);
            return ExitStatus::ConfigurationRefused;
        }
        const Settings settings = LoadSettings(exporterSettings);
        endIfStopRequested(services, report);
        // From here the run itself looks at stop requests.
        return loadMainWindow(services, settings, report);
    } catch (const RunStopped& stop) {
        if (stop.status == ExitStatus::ConfigurationRefused) {
            // The question above is the desktop's; unattended, nobody answers
            // it, and this line says what became of the run.
            const std::string text =
                "Sin el archivo de configuración " + configFilePath().string() +
                " la corrida termina aquí: no se lee ni se borra ningún reloj y no se envía "
                "correo; créelo (hay un ejemplo CorSetUp.Ini con la documentación) ...";
            logEntry(text);
            services.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << text
                                 << "\n";
            report.problems.push_back("NO existe el archivo de configuración " +
                                      configFilePath().string());
        }
        return stop.status;
    } catch (const VbError& e) {
        reportStop(services.diagnostics, report, failureFrom(e));
    } catch (const std::exception& e) {
        reportStop(services.diagnostics, report, {err::InvalidProcedureCall, e.what()});
    }
    return ExitStatus::Stopped;
}

}  // namespace

Settings LoadSettings() {
    std::optional<ExporterSettings> exporterSettings;
    return LoadSettings(exporterSettings);
}

Settings LoadSettings(std::optional<ExporterSettings>& exporterSettings) {
    Settings settings;
    const std::filesystem::path config = configFilePath();
    if (lookupFinds(config, kConfigFileName)) {
        settings.MailTo = toolbox::readIniStr(config, kSettingsSection, "Opción 0  ", "");
        settings.ClientName = toolbox::readIniStr(config, kSettingsSection, "Opción 1  ", "");
        settings.SenderName = toolbox::readIniStr(config, kSettingsSection, "Opción 2  ", "");
        const ExporterSettings& read = exporterSettings.emplace(readExporterSettings(config));
        logSettingProblems(read);
        settings.simultaneous = read.simultaneous;
        settings.visitLimit = read.visitLimit;
        settings.keepBackupDays = read.keepBackupDays;
        settings.mailTimes = read.mailTimes;
        settings.health = read.health;
        settings.timeZone = read.timeZone;
        settings.contact = read.contact;
        return settings;
    }
    // Unattended, nobody can create the file: the run stops before any terminal.
    const ui::Answer answer = showRunMessage(
        "NO existe AscFile de Control: [" + config.string() + "].\r\n\r\nDesea Generarlo ahorita ?",
        ui::Buttons::YesNo, ui::Icon::Critical, "ERROR 38. [AscFile]", ui::Answer::No);
    if (answer != ui::Answer::Yes) throw RunStopped{ExitStatus::ConfigurationRefused};
    return settings;
}

ExitStatus Main(RunServices services) {
    RunReport report;
    report.start = WallClock::now();
    // A run killed part way leaves an entry that tells how far it went.
    services.reportChanged = [](const RunReport& now) { noteRunProgress(now); };
    std::optional<ExporterSettings> exporterSettings;
    const ExitStatus status = runFromStart(services, report, exporterSettings);
    report.end = WallClock::now();
    report.status = static_cast<int>(status);
    // The history, the metrics and the alert come after the run's closing
    // lines; none of them changes its status.
    // A run that stopped before it read its settings reads them for these.
    if (!exporterSettings) exporterSettings = readExporterSettingsOrDefaults(configFilePath());
    keepRunRecords(report, *exporterSettings, services.mailer, services.diagnostics);
    return status;
}

}  // namespace corwin::exporter
