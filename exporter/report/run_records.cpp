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
#include "exporter/report/alert_channels.h"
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
                                                 alertHostName()));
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


// "sistemas@example.com (Aviso= de [Exportador]) y AvisoComando= de
// [Exportador]": where the alerts of `settings` go, for the log.
std::string channelsText(const ExporterSettings& settings) {
    std::string text;
    if (settings.alertAddress) text = *settings.alertAddress + " (Aviso= de [Exportador])";
    if (!settings.alertCommand.empty()) {
        text += (text.empty() ? "" : " y ") + std::string("AvisoComando= de [Exportador]");
    }
    return text;
}

// Tells `notice` through every channel (or those of `only`) and logs what
// each made of it: a channel that took it as "<head> enviado a ...<tail>",
// one that did not as "<what> a ... NO se envió<after>; ..." at priority err.
AlertTelling tellNotice(const std::string& what, const std::string& head, const std::string& tail,
                        const AlertNotice& notice, const ExporterSettings& settings,
                        RecordMailer& mailer, std::ostream& diagnostics,
                        const std::string& after = "",
                        const std::vector<AlertChannel>* only = nullptr) {
    AlertTelling telling = tellAlert(notice, settings, mailer, only);
    for (const ChannelAnswer& answer : telling.answers) {
        const bool mail = answer.kind == AlertChannel::Mail;
        if (answer.took) {
            logEntry(head +
                     (mail ? " enviado a " + answer.target
                           : " entregado a AvisoComando= (" + answer.target + "; " +
                                 answer.detail + ")") +
                     tail);
        } else if (mail) {
            tell(diagnostics,
                 what + " a " + answer.target + " (Aviso= de [Exportador]) NO se envió" + after +
                     "; " + answer.detail,
                 LogPriority::Error);
        } else {
            tell(diagnostics,
                 what + " por AvisoComando= de [Exportador] (" + answer.target +
                     ") NO se entregó" + after + ": " + answer.detail,
                 LogPriority::Error);
        }
    }
    return telling;
}

AlertNotice noticeOf(const char* kind, int status, const std::string& summary,
                     const AlertMail& mail) {
    return AlertNotice{kind, status, summary, mail.subject, mail.body};
}

// The outstanding alert moves on only once a channel took it; a state that
// cannot be written is told, and the next run alerts again.
void keepAlertState(const std::function<void()>& change, std::ostream& diagnostics) {
    if (const auto failure = failureOf(change)) {
        tell(diagnostics, "El estado de los avisos " + alertStateFilePath().string() +
                              " NO se pudo escribir; " + failureText(failureFrom(*failure)));
    }
}

// The channels that missed `outstanding`'s alert and are still configured.
std::vector<AlertChannel> stillMissing(const AlertState& outstanding,
                                       const ExporterSettings& settings) {
    std::vector<AlertChannel> channels;
    for (const AlertChannel channel : outstanding.missedBy) {
        const bool configured = channel == AlertChannel::Mail ? settings.alertAddress.has_value()
                                                              : !settings.alertCommand.empty();
        if (configured) channels.push_back(channel);
    }
    return channels;
}

// `state` as `telling` leaves it: a channel that did not take the alert
// missed it from the first moment one missed (`before`'s, while it has
// one), and with no channel that took it, the alert is not told. The log
// says what stays pending.
AlertState afterTelling(AlertState state, const AlertTelling& telling,
                        const std::optional<AlertState>& before, WallClock::time_point now,
                        std::ostream& diagnostics) {
    state.told = telling.anyTook();
    state.missedBy = telling.missedBy();
    if (state.missedBy.empty()) return state;
    const bool earlier = before && (!before->told || !before->missedBy.empty());
    state.missed = earlier ? before->missed : now;
    if (!state.told) {
        tell(diagnostics,
             "Ningún medio tomó el aviso de la corrida (estado " + std::to_string(state.status) +
                 "): queda pendiente desde el " + isoMoment(state.missed) +
                 " y se envía en la próxima corrida que pueda avisar ...",
             LogPriority::Error);
    }
    return state;
}

// The alert of a run that ended: once per change of its state, a reminder
// when the state lasts, and a recovery when it ends. An alert no channel
// took is told by the next run that can, and a channel that missed one
// another channel took gets it once it works again.
void keepAlert(const RunReport& report, const ExporterSettings& settings, RecordMailer& mailer,
               std::ostream& diagnostics) {
    const int status = report.status.value_or(1);
    if (status == static_cast<int>(ExitStatus::Interrupted)) {
        // The stop request breaks off every mail the process starts.
        tell(diagnostics, "El aviso a " + channelsText(settings) +
                              " no se envía: la corrida se detuvo por una señal ...");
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
    const std::string summary = summaryLine(report);
    const std::string ran = "Aviso de la corrida (estado " + std::to_string(status) + ")";
    const auto missedMark = [&] {
        return " (no se pudo enviar el " + isoMoment(outstanding->missed) + ") ...";
    };
    // The alert of this run through every channel, and the state it leaves.
    const auto alertAll = [&](const AlertMail& mail, const std::string& tail,
                              const std::string& after) {
        const AlertTelling telling = tellNotice("El aviso", ran, tail,
                                                noticeOf("aviso", status, summary, mail),
                                                settings, mailer, diagnostics, after);
        if (!telling.anyTook() && outstanding && !outstanding->told &&
            alertStateOf(report, report.end).sameAs(*outstanding)) {
            return;  // still the same untold alert
        }
        const AlertState state = afterTelling(alertStateOf(report, report.end), telling,
                                              outstanding, report.end, diagnostics);
        keepAlertState([&] { writeAlertState(file, state); }, diagnostics);
    };
    switch (nextAlertStep(report, outstanding, repeat)) {
        case AlertStep::Nothing:
            // A finished run clears a state that could not be read.
            if (!reading.problem.empty()) {
                keepAlertState([&] { removeAlertState(file); }, diagnostics);
            }
            return;
        case AlertStep::Alert: {
            AlertMail mail = alertMail(report, logTail());
            if (outstanding && !outstanding->told) {
                logEntry("La corrida (estado " + std::to_string(status) +
                         ") no terminó como la del " + alertedText(*outstanding) +
                         ", que no se pudo enviar el " + isoMoment(outstanding->missed) +
                         ": se avisa de nuevo y se nombra aquel ...");
                mail.body = crlfJoined({missedLine(*outstanding), ""}) + "\r\n" + mail.body;
            } else if (outstanding) {
                logEntry("La corrida (estado " + std::to_string(status) +
                         ") no terminó como la del " + alertedText(*outstanding) +
                         ": se avisa de nuevo ...");
            }
            alertAll(mail, " ...", "");
            return;
        }
        case AlertStep::Missed:
            alertAll(lateAlertMail(report, *outstanding, logTail()), missedMark(),
                     "; sigue pendiente");
            return;
        case AlertStep::Same: {
            const std::vector<AlertChannel> missing = stillMissing(*outstanding, settings);
            if (missing.empty()) {
                logEntry("Aviso no enviado: igual que el " + alertedText(*outstanding) +
                         (repeat.count() > 0
                              ? " (se repite a las " + std::to_string(repeat.count()) + " h)"
                              : " (no se repite: AvisoRepetir=0)") +
                         " ...");
                if (!outstanding->missedBy.empty()) {
                    AlertState forgotten = *outstanding;
                    forgotten.missedBy.clear();
                    keepAlertState([&] { writeAlertState(file, forgotten); }, diagnostics);
                }
                return;
            }
            // The same alert to the channels that missed it, and to them only.
            const AlertTelling telling =
                tellNotice("El aviso", ran, missedMark(),
                           noticeOf("aviso", status, summary,
                                    lateAlertMail(report, *outstanding, logTail())),
                           settings, mailer, diagnostics, "; sigue pendiente", &missing);
            if (!telling.anyTook()) return;
            AlertState caughtUp = *outstanding;
            caughtUp.missedBy = telling.missedBy();
            keepAlertState([&] { writeAlertState(file, caughtUp); }, diagnostics);
            return;
        }
        case AlertStep::Reminder: {
            const AlertMail mail = reminderMail(report, *outstanding, repeat, logTail());
            const AlertTelling telling =
                tellNotice("El recordatorio", "Recordatorio del " + alertedText(*outstanding),
                           ": la corrida sigue terminando igual ...",
                           noticeOf("recordatorio", status, summary, mail), settings, mailer,
                           diagnostics);
            if (!telling.anyTook()) return;
            AlertState reminded = *outstanding;
            reminded.reminded = report.end;
            // A channel that took the reminder knows of the alert now.
            const std::vector<AlertChannel> failed = telling.missedBy();
            std::erase_if(reminded.missedBy, [&](AlertChannel c) {
                return std::find(failed.begin(), failed.end(), c) == failed.end();
            });
            keepAlertState([&] { writeAlertState(file, reminded); }, diagnostics);
            return;
        }
        case AlertStep::MissedRecovery:
        case AlertStep::Recovery: {
            // The missed alert first, to every channel while none took it,
            // else to those that missed it, so that the recovery answers an
            // alert each was told.
            const std::vector<AlertChannel> missing = stillMissing(*outstanding, settings);
            if (!outstanding->told || !missing.empty()) {
                const AlertTelling telling = tellNotice(
                    "El aviso", "Aviso pendiente: el " + alertedText(*outstanding), missedMark(),
                    noticeOf("aviso", outstanding->status, missedSummary(*outstanding),
                             missedAlertMail(*outstanding)),
                    settings, mailer, diagnostics, "; sigue pendiente",
                    outstanding->told ? &missing : nullptr);
                if (!outstanding->told) {
                    if (!telling.anyTook()) return;
                    const AlertState told = afterTelling(*outstanding, telling, outstanding,
                                                         report.end, diagnostics);
                    keepAlertState([&] { writeAlertState(file, told); }, diagnostics);
                }
            }
            const AlertTelling recovered = tellNotice(
                "El aviso de normalidad", "Aviso de normalidad (estado 0)",
                ": responde al " + alertedText(*outstanding) + " ...",
                noticeOf("normal", status, summary, recoveryMail(report, *outstanding)), settings,
                mailer, diagnostics, "; se envía en la próxima corrida con estado 0");
            if (!recovered.anyTook()) return;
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
        // A command that cannot be split tells nothing: said where its alert
        // would have gone.
        if (const SettingProblem* problem = settings.problemOf("AvisoComando")) {
            tell(diagnostics, problem->text + " ...", LogPriority::Error);
        }
        if (settings.alerts()) keepAlert(report, settings, mailer, diagnostics);
    }
    // Last, so that it shows the alert as this run left it.
    if (const auto& page = settings.statusPage) writePage(report, *page, settings, diagnostics);
}

}  // namespace corwin::exporter
