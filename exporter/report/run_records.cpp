#include "exporter/report/run_records.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "exporter/base/exit_status.h"
#include "exporter/base/failure.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/base/settings.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/health_json.h"
#include "exporter/report/run_history.h"
#include "exporter/report/run_metrics.h"
#include "exporter/report/status_page.h"
#include "runtime/file_system.h"
#include "runtime/journal_stream.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// The alert carries this many of the run log's last lines ...
constexpr std::size_t kAlertLogLines = 25;
// ... read from at most this much of the log's end.
constexpr std::streamoff kAlertLogBytes = 16 * 1024;

// A line for the log and the diagnostics stream; neither failing stops anything.
// None of these lines stops the run: a warning, unless a mail failed.
void tell(std::ostream& diagnostics, const std::string& text,
          LogPriority priority = LogPriority::Warning) {
    logEntry(text);
    diagnostics << logPriority(priority) << "Pakto_eMail: " << text << "\n";
}

// The last lines of the run log, decoded; none when it cannot be read.
std::vector<std::string> logTail() {
    std::ifstream in(logFilePath(), std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - kAlertLogBytes);
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> lines = splitLines(cp1252ToUtf8(bytes));
    // A read that starts inside the file may start inside a line.
    if (from > 0 && !lines.empty()) lines.erase(lines.begin());
    // The alert carries no punch: every line that carries a record's fields
    // stays out, by its kind (run_log.h says why not by its words).
    std::erase_if(lines, [](const std::string& line) { return carriesRecord(line); });
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() > kAlertLogLines) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kAlertLogLines));
    }
    return lines;
}

std::string crlfJoined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// The history the metrics are rendered from: the file, with this run as its
// latest entry. A file that cannot be read leaves only this run: the metrics
// then say what the run knows, and its terminals' earlier reads are missing.
std::vector<RunReport> historyForMetrics(const RunReport& report, std::ostream& diagnostics,
                                         const std::string& written = "las métricas se escriben") {
    std::vector<RunReport> history;
    if (const auto failure = failureOf([&] { history = readHistory(historyFilePath()); })) {
        tell(diagnostics, "El historial de corridas " + historyFilePath().string() +
                              " NO se pudo leer; " + written + " con lo que sabe esta corrida; " +
                              failureText(failureFrom(*failure)));
        history.clear();
    }
    // This run's entry is missing when it could not be appended.
    const bool present = !history.empty() && history.back().kind == report.kind &&
                         isoMoment(history.back().start) == isoMoment(report.start);
    if (!present) history.push_back(report);
    return history;
}

void writeMetrics(const RunReport& report, const fs::path& file, std::ostream& diagnostics) {
    // The terminals' last reads come from the history this run just joined.
    const std::vector<RunReport> history = historyForMetrics(report, diagnostics);
    const auto failure = failureOf(
        [&] { writeMetricsFile(file, metricsText(report, terminalStates(history))); });
    if (failure) {
        tell(diagnostics, "El archivo de métricas " + file.string() +
                              " (Metricas= de [Exportador]) NO se pudo escribir; " +
                              failureText(failureFrom(*failure)));
    }
}

// Pagina= of [Exportador]: the page of the history this run just joined and
// of the alert as the run left it.
void writePage(const RunReport& report, const fs::path& file, const ExporterSettings& settings,
               std::ostream& diagnostics) {
    const std::vector<RunReport> history =
        historyForMetrics(report, diagnostics, "la página de estado se escribe");
    const AlertStateReading alert = readAlertState(alertStateFilePath());
    const auto failure = failureOf([&] {
        writeStatusPageFile(file, statusPageHtml(history, alert, settings, WallClock::now(),
                                                 hostName()));
    });
    if (failure) {
        tell(diagnostics, "La página de estado " + file.string() +
                              " (Pagina= de [Exportador]) NO se pudo escribir; " +
                              failureText(failureFrom(*failure)));
    }
}

// "AvisoRepetir" of [Exportador]: a value that is not taken is logged here.
std::chrono::hours alertRepeat(const ExporterSettings& settings, std::ostream& diagnostics) {
    if (const SettingProblem* problem = settings.problemOf("AvisoRepetir"))
        tell(diagnostics, problem->text + " ...");
    return settings.alertRepeat;
}

// A terminal as the alert names it: "Reloj 2 (127.0.0.6)", then its site and
// what its list line says of it when it has them (", sitio Norte, «Taller»"),
// then the number it told (", número 7").
std::string alertedTerminalText(const TerminalReport& t) {
    std::string text = "Reloj " + std::to_string(t.position) + " (" + t.name + ")";
    if (!t.site.empty()) text += ", sitio " + t.site;
    if (!t.description.empty()) text += ", «" + t.description + "»";
    if (t.number) text += ", número " + std::to_string(*t.number);
    return text;
}

// The alert's lines on the terminals whose health gave a warning:
// "  - Reloj 2 (127.0.0.6), sitio Norte, número 7: su hora difiere +312 s; su
// memoria de registros está al 85 % (850 de 1000)".
std::vector<std::string> warnedTerminalLines(const RunReport& report) {
    std::vector<std::string> lines;
    for (const TerminalReport& t : report.terminals) {
        const TerminalHealth& h = t.health;
        if (!h.warned()) continue;
        std::string line = "  - " + alertedTerminalText(t);
        std::vector<std::string> what;
        if (h.clockWarning && h.clock) {
            std::string clock = "su hora difiere " + offsetText(h.clock->offset);
            if (h.clockSet && h.offsetAfter) {
                clock += " (ajustada: " + offsetText(*h.offsetAfter) + ")";
            }
            what.push_back(std::move(clock));
        }
        if (h.clockFailure) what.push_back("su hora no se pudo leer (" + *h.clockFailure + ")");
        if (h.storageFailure) {
            what.push_back("su memoria de registros no se pudo leer (" + *h.storageFailure + ")");
        }
        if (h.storageWarning && h.overCapacity()) {
            what.push_back("informa " + std::to_string(*h.stored) + " registros, más de los " +
                           std::to_string(*h.capacity) + " que caben en su memoria");
        } else if (const auto fill = h.fillPercent(); h.storageWarning && fill) {
            what.push_back("su memoria de registros está al " + std::to_string(*fill) + " % (" +
                           std::to_string(*h.stored) + " de " + std::to_string(*h.capacity) + ")");
        }
        line += ": ";
        for (std::size_t i = 0; i < what.size(); ++i) line += (i ? "; " : "") + what[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

// "aviso del 2026-12-13T08:30:00-06:00 (estado 6)"
std::string alertedText(const AlertState& state) {
    return "aviso del " + isoMoment(state.alerted) + " (estado " + std::to_string(state.status) +
           ")";
}

// Whether the mail went out; a failure is logged as `what` not sent.
bool sendNotice(const std::string& what, const std::string& address, const AlertMail& mail,
                RecordMailer& mailer, std::ostream& diagnostics, const std::string& after = "") {
    const MailOutcome sent = mailer.SendNotice(address, mail.subject, mail.body);
    if (sent.sent()) return true;
    tell(diagnostics,
         what + " a " + address + " (Aviso= de [Exportador]) NO se envió" + after + "; " +
             failureText(*sent.failure),
         LogPriority::Error);
    return false;
}

// The outstanding alert moves on only once its mail went out; a state that
// cannot be written is told, and the next run alerts again.
void keepAlertState(const std::function<void()>& change, std::ostream& diagnostics) {
    if (const auto failure = failureOf(change)) {
        tell(diagnostics, "El estado de los avisos " + alertStateFilePath().string() +
                              " NO se pudo escribir; " + failureText(failureFrom(*failure)));
    }
}

// The alert of a run that ended: once per change of its state, a reminder
// when the state lasts, and a recovery mail when it ends.
void keepAlert(const RunReport& report, const std::string& address,
               const ExporterSettings& settings, RecordMailer& mailer, std::ostream& diagnostics) {
    const int status = report.status.value_or(1);
    if (status == static_cast<int>(ExitStatus::Interrupted)) {
        // The stop request breaks off every mail the process starts.
        tell(diagnostics, "El aviso a " + address +
                              " (Aviso= de [Exportador]) no se envía: la corrida se detuvo por una "
                              "señal ...");
        return;
    }
    if (!report.status || status == static_cast<int>(ExitStatus::AlreadyRunning)) return;

    const fs::path file = alertStateFilePath();
    const AlertStateReading reading = readAlertState(file);
    if (!reading.problem.empty()) {
        tell(diagnostics, "El estado de los avisos " + file.string() + " NO se pudo leer (" +
                              reading.problem + "); se toma como sin aviso pendiente ...");
    }
    const std::optional<AlertState>& outstanding = reading.state;
    const std::chrono::hours repeat = alertRepeat(settings, diagnostics);
    switch (nextAlertStep(report, outstanding, repeat)) {
        case AlertStep::Nothing:
            // A finished run clears a state that could not be read.
            if (!reading.problem.empty()) {
                keepAlertState([&] { removeAlertState(file); }, diagnostics);
            }
            return;
        case AlertStep::Alert: {
            if (outstanding) {
                logEntry("La corrida (estado " + std::to_string(status) +
                         ") no terminó como la del " + alertedText(*outstanding) +
                         ": se avisa de nuevo ...");
            }
            if (!sendNotice("El aviso", address, alertMail(report, logTail()), mailer,
                            diagnostics)) {
                return;
            }
            logEntry("Aviso de la corrida (estado " + std::to_string(status) + ") enviado a " +
                     address + " ...");
            keepAlertState([&] { writeAlertState(file, alertStateOf(report, report.end)); },
                           diagnostics);
            return;
        }
        case AlertStep::Same:
            logEntry("Aviso no enviado: igual que el " + alertedText(*outstanding) +
                     (repeat.count() > 0
                          ? " (se repite a las " + std::to_string(repeat.count()) + " h)"
                          : " (no se repite: AvisoRepetir=0)") +
                     " ...");
            return;
        case AlertStep::Reminder: {
            const AlertMail mail = reminderMail(report, *outstanding, repeat, logTail());
            if (!sendNotice("El recordatorio", address, mail, mailer, diagnostics)) return;
            logEntry("Recordatorio del " + alertedText(*outstanding) + " enviado a " + address +
                     ": la corrida sigue terminando igual ...");
            AlertState reminded = *outstanding;
            reminded.reminded = report.end;
            keepAlertState([&] { writeAlertState(file, reminded); }, diagnostics);
            return;
        }
        case AlertStep::Recovery: {
            if (!sendNotice("El aviso de normalidad", address, recoveryMail(report, *outstanding),
                            mailer, diagnostics,
                            "; se envía en la próxima corrida con estado 0")) {
                return;
            }
            logEntry("Aviso de normalidad (estado 0) enviado a " + address + ": responde al " +
                     alertedText(*outstanding) + " ...");
            keepAlertState([&] { removeAlertState(file); }, diagnostics);
            return;
        }
    }
}

}  // namespace

void beginRunRecords(const RunReport& report, std::ostream& diagnostics) {
    const fs::path folder = journalFolder();
    const auto failure = failureOf([&] {
        if (!folderExists(folder)) makeFolder(folder);
        if (const auto killed = unfinishedRun(folder)) {
            appendHistory(historyFilePath(), *killed);
            tell(diagnostics, "La corrida que empezó el " + isoMoment(killed->start) +
                                  " no terminó (se detuvo sin cerrar); queda así en el historial " +
                                  historyFilePath().string() + " ...");
        }
        noteRunStarted(folder, report);
    });
    if (failure) {
        tell(diagnostics, "El historial de corridas " + historyFilePath().string() +
                              " NO se pudo poner al día; " + failureText(failureFrom(*failure)));
    }
}

void noteRunProgress(const RunReport& report) {
    // The run goes on without it: the note only makes a killed run's entry
    // fuller, and its start was noted (or its failure told) already.
    ignoreFailure([&] {
        const fs::path folder = journalFolder();
        if (folderExists(folder)) noteRunStarted(folder, report);
    });
}

void keepRunRecords(const RunReport& report, const ExporterSettings& settings, RecordMailer& mailer,
                    std::ostream& diagnostics, RunNote note) {
    const auto failure = failureOf([&] {
        const fs::path folder = journalFolder();
        if (!folderExists(folder)) {
            // Runs that did not get the lock may make it at the same moment:
            // a folder that is there now will do.
            if (const auto unmade = failureOf([&] { makeFolder(folder); });
                unmade && !folderExists(folder)) {
                throw *unmade;
            }
        }
        appendHistory(historyFilePath(), report);
        if (note == RunNote::Owned) noteRunEnded(folder);
    });
    if (failure) {
        tell(diagnostics, "El historial de corridas " + historyFilePath().string() +
                              " NO se pudo escribir; " + failureText(failureFrom(*failure)));
    }
    if (report.kind == RunKind::Run) {
        if (const auto& file = settings.metricsFile) writeMetrics(report, *file, diagnostics);
        if (const auto& address = settings.alertAddress)
            keepAlert(report, *address, settings, mailer, diagnostics);
    }
    // Last, so that it shows the alert as this run left it.
    if (const auto& page = settings.statusPage) writePage(report, *page, settings, diagnostics);
}

AlertMail alertMail(const RunReport& report, const std::vector<std::string>& logTail) {
    const int status = report.status.value_or(1);
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + hostName() + ": corrida con estado " +
                   std::to_string(status) + " (" + statusMeaning(report) + ")";
    if (const auto warned = warnedTerminalLines(report).size(); warned > 0) {
        mail.subject += ", " + std::to_string(static_cast<std::int64_t>(warned)) +
                        (warned == 1 ? " reloj con aviso" : " relojes con aviso");
    }
    std::vector<std::string> lines{
        "La corrida de Pakto_eMail en " + hostName() + " (" + installRoot().string() +
            ") que empezó el " + isoMoment(report.start) + " terminó el " + isoMoment(report.end) +
            " con el estado " + std::to_string(status) + " (" + statusMeaning(report) + ").",
        "",
        summaryLine(report),
    };
    if (!report.problems.empty()) {
        lines.push_back("");
        lines.push_back("Motivos:");
        for (const std::string& problem : report.problems) lines.push_back("  - " + problem);
    }
    std::vector<std::string> notRead;
    for (const TerminalReport& t : report.terminals) {
        if (t.outcome == TerminalOutcome::Read || t.outcome == TerminalOutcome::NotVisited) {
            continue;
        }
        std::string line =
            "  - " + alertedTerminalText(t) + ": " + std::string(outcomeText(t.outcome));
        if (!t.reason.empty()) line += ": " + t.reason;
        notRead.push_back(std::move(line));
    }
    if (!notRead.empty()) {
        lines.push_back("");
        lines.push_back("Relojes no leídos:");
        lines.insert(lines.end(), notRead.begin(), notRead.end());
    }
    const std::vector<std::string> warned = warnedTerminalLines(report);
    if (!warned.empty()) {
        lines.push_back("");
        lines.push_back("Relojes con aviso (DiferenciaMaxima= y LlenadoMaximo= de [Exportador]):");
        lines.insert(lines.end(), warned.begin(), warned.end());
    }
    if (!logTail.empty()) {
        lines.push_back("");
        lines.push_back("Últimas líneas del LOG " + logFilePath().string() + ":");
        for (const std::string& line : logTail) lines.push_back("  " + line);
    }
    mail.body = crlfJoined(lines);
    return mail;
}

AlertMail reminderMail(const RunReport& report, const AlertState& outstanding,
                       std::chrono::hours repeat, const std::vector<std::string>& logTail) {
    AlertMail mail = alertMail(report, logTail);
    mail.subject += ", recordatorio";
    mail.body =
        crlfJoined({"Recordatorio: las corridas siguen terminando como la del " +
                        alertedText(outstanding) + "; este aviso se repite cada " +
                        std::to_string(repeat.count()) + " h (AvisoRepetir= de [Exportador]).",
                    ""}) +
        "\r\n" + mail.body;
    return mail;
}

AlertMail testMail(const RunReport& report) {
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + hostName() + ": prueba de correo";
    mail.body = "Mensaje de prueba de Pakto_eMail en " + hostName() + " (" +
                installRoot().string() + "), enviado el " + isoMoment(report.start) +
                " con la cuenta de correo de su configuración.\r\n"
                "Si le llegó, el correo de la nómina y los avisos salen por el mismo camino. "
                "No requiere respuesta.";
    return mail;
}

AlertMail recoveryMail(const RunReport& report, const AlertState& outstanding) {
    RunReport alerted;
    alerted.status = outstanding.status;
    std::string answered = "Responde al " + alertedText(outstanding) + ", " +
                           statusMeaning(alerted);
    if (outstanding.reminded != outstanding.alerted) {
        answered += ", recordado por última vez el " + isoMoment(outstanding.reminded);
    }
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + hostName() + ": corrida con estado 0 (normal de nuevo)";
    mail.body = crlfJoined({
        "La corrida de Pakto_eMail en " + hostName() + " (" + installRoot().string() +
            ") que empezó el " + isoMoment(report.start) + " terminó el " +
            isoMoment(report.end) + " con el estado 0 (" + statusMeaning(report) +
            "): todo es normal de nuevo.",
        "",
        answered + ".",
        "",
        summaryLine(report),
    });
    return mail;
}

}  // namespace corwin::exporter
