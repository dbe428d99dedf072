/*
 * Builds the subject and the CR LF body of each mail the alert channels send. These are a run's
 * alert, its reminder, the recovery that answers it, alerts that could not be told earlier, and
 * the two test messages. Most bodies are gathered as a vector of lines and joined by crlfJoined.
 * lateAlertMail and reminderMail start from alertMail's result and put their own line in front of
 * its body. A stored AlertState supplies the moments and status of an earlier alert, and a
 * RunReport supplies the current run. The per-terminal warning lines come from
 * warnedTerminalLines, which alertMail uses both to count warned terminals in the subject and to
 * list them in the body.
 */
#include "exporter/report/alert_mails.h"

#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/report/alert_channels.h"
#include "exporter/report/health_json.h"
#include "exporter/report/run_history.h"
#include "runtime/file_system.h"
#include "runtime/text.h"

namespace corwin::exporter {

// Separators go only between lines, so the text never ends with CR LF and an empty vector gives an
// empty string. A caller that wants a final CR LF passes a trailing empty line: {"A", ""} gives
// "A\r\n".
std::string crlfJoined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

namespace {

// A terminal as the alert names it: as every line of the run names it
// (terminalLabel), then its site when it has one: "Reloj 2 (127.0.0.6
// «Taller», número 7), sitio Norte".
std::string alertedTerminalText(const TerminalReport& t) {
    std::string text = terminalLabel(t);
    // Without a site the label stands alone, with no trailing comma.
    if (!t.site.empty()) text += ", sitio " + t.site;
    return text;
}

// The alert's lines on the terminals whose health gave a warning:
// "  - Reloj 2 (127.0.0.6), sitio Norte, número 7: su hora difiere +312 s; su
// memoria de registros está al 85 % (850 de 1000)".
std::vector<std::string> warnedTerminalLines(const RunReport& report) {
    std::vector<std::string> lines;
    for (const TerminalReport& t : report.terminals) {
        const TerminalHealth& h = t.health;
        // A terminal without a health warning gets no line at all, so the number of lines returned
        // equals the number of warned terminals.
        if (!h.warned()) continue;
        std::string line = "  - " + alertedTerminalText(t);
        std::vector<std::string> what;
        // The drift is told only when a clock reading exists; a clock warning without a reading
        // adds nothing here.
        if (h.clockWarning && h.clock) {
            std::string clock = "su hora difiere " + offsetText(h.clock->offset);
            // The offset measured after the clock was set is added in parentheses only when the
            // clock was set and that offset was recorded.
            if (h.clockSet && h.offsetAfter) {
                clock += " (ajustada: " + offsetText(*h.offsetAfter) + ")";
            }
            what.push_back(std::move(clock));
        }
        if (h.clockFailure) what.push_back("su hora no se pudo leer (" + *h.clockFailure + ")");
        if (h.storageFailure) {
            what.push_back("su memoria de registros no se pudo leer (" + *h.storageFailure + ")");
        }
        // Over capacity is checked first, so a terminal reporting more records than fit is told
        // that, not a fill percent. The percent part needs both the storage warning and a percent
        // that fillPercent could compute.
        if (h.storageWarning && h.overCapacity()) {
            what.push_back("informa " + std::to_string(*h.stored) + " registros, más de los " +
                           std::to_string(*h.capacity) + " que caben en su memoria");
        } else if (const auto fill = h.fillPercent(); h.storageWarning && fill) {
            what.push_back("su memoria de registros está al " + std::to_string(*fill) + " % (" +
                           std::to_string(*h.stored) + " de " + std::to_string(*h.capacity) + ")");
        }
        line += ": ";
        // Parts are joined with "; ", and none goes before the first.
        for (std::size_t i = 0; i < what.size(); ++i) line += (i ? "; " : "") + what[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

// "aviso del 2026-12-13T08:30:00-06:00 (estado 6)"
std::string alertedText(const AlertState& state) {
    return "aviso del " + isoMoment(state.alerted) + " (estado " + std::to_string(state.status) +
           ")";
}

// "la corrida que terminó el 2026-12-13T08:30:00-06:00 con el estado 6
// (incompleta)": the run of an alert no channel took.
std::string missedSummary(const AlertState& state) {
    // A RunReport carrying only the kept status lets statusMeaning describe a stored alert the
    // same way it describes a live run.
    RunReport alerted;
    alerted.status = state.status;
    return "la corrida que terminó el " + isoMoment(state.alerted) + " con el estado " +
           std::to_string(state.status) + " (" + statusMeaning(alerted) + ")";
}

// The first line of an alert for a state other than an untold one's.
std::string missedLine(const AlertState& state) {
    return "Un aviso anterior no se pudo enviar el " + isoMoment(state.missed) + ": " +
           missedSummary(state) + "; este aviso lo sustituye.";
}

// The alert of a run that ended as the untold one, marked as missed.
AlertMail lateAlertMail(const RunReport& report, const AlertState& untold,
                        const std::vector<std::string>& logTail) {
    // Starts from the current run's full alert. The notice list ends with an empty string, so the
    // join plus the added CR LF leaves one blank line before the original body.
    AlertMail mail = alertMail(report, logTail);
    mail.subject += " (no se pudo enviar el " + isoMoment(untold.missed) + ")";
    mail.body = crlfJoined({"Este aviso no se pudo enviar el " + isoMoment(untold.missed) +
                                " (el LOG " + logFilePath().string() +
                                " dice por qué): desde entonces las corridas terminan así.",
                            ""}) +
                "\r\n" + mail.body;
    return mail;
}

// The untold alert of a state that is over, told from what its state kept,
// before the recovery that answers it.
AlertMail missedAlertMail(const AlertState& untold) {
    // No report of the missed run is available, so the mail is built from the kept state alone:
    // status, moments, overdue flag and the flagged terminals.
    RunReport alerted;
    alerted.status = untold.status;
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + alertHostName() + ": corrida con estado " +
                   std::to_string(untold.status) + " (" + statusMeaning(alerted) +
                   ") (no se pudo enviar el " + isoMoment(untold.missed) + ")";
    std::vector<std::string> lines{
        "Este aviso no se pudo enviar el " + isoMoment(untold.missed) + " (el LOG " +
            logFilePath().string() + " dice por qué).",
        "",
        "En Pakto_eMail en " + alertHostName() + " (" + installRoot().string() + "), " +
            missedSummary(untold) + ".",
    };
    // The overdue record file is told only when the kept state recorded it.
    if (untold.mailOverdue) {
        lines.push_back("El archivo de registros juntaba registros sin enviarse más de lo que "
                        "permite Envio= de [Exportador].");
    }
    if (!untold.terminals.empty()) {
        lines.push_back("");
        lines.push_back("Relojes:");
        for (const AlertedTerminal& t : untold.terminals) {
            // Terminals are labelled from their kept position and address only, with the other
            // label parts passed empty. Their warnings are flags, so no figures can be given.
            std::string line = "  - " + terminalLabel(t.position, t.address, {}, std::nullopt) +
                               ": " + std::string(outcomeText(t.outcome));
            if (t.clockWarning) line += "; su hora difería de la del equipo";
            if (t.storageWarning) line += "; su memoria de registros estaba al límite";
            lines.push_back(std::move(line));
        }
    }
    lines.push_back("");
    // The body ends by pointing to the recovery mail that follows this one.
    lines.push_back("Las corridas ya terminan con normalidad: sigue el aviso de normalidad.");
    mail.body = crlfJoined(lines);
    return mail;
}
AlertMail alertMail(const RunReport& report, const std::vector<std::string>& logTail) {
    // A report without a status is told as status 1, in both the subject and the first line.
    const int status = report.status.value_or(1);
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + alertHostName() + ": corrida con estado " +
                   std::to_string(status) + " (" + statusMeaning(report) + ")";
    // The count comes from the same lines listed under the warned section below, so the two agree.
    // Two warned terminals add ", 2 relojes con aviso".
    if (const auto warned = warnedTerminalLines(report).size(); warned > 0) {
        mail.subject += ", " + std::to_string(static_cast<std::int64_t>(warned)) +
                        (warned == 1 ? " reloj con aviso" : " relojes con aviso");
    }
    std::vector<std::string> lines{
        "La corrida de Pakto_eMail en " + alertHostName() + " (" + installRoot().string() +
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
        // Read and not-visited terminals are left out of this list. A read terminal with warnings
        // appears only in the warned section.
        if (t.outcome == TerminalOutcome::Read || t.outcome == TerminalOutcome::NotVisited) {
            continue;
        }
        std::string line =
            "  - " + alertedTerminalText(t) + ": " + std::string(outcomeText(t.outcome));
        // The reason is appended only when one was recorded.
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
    // The log section appears only when tail lines were given, each indented two spaces under its
    // heading.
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
    // Reuses the whole alert and puts the reminder line in front of it. With repeat of 24 h the
    // line reads "se repite cada 24 h".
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

// Only report.start is read from the report, as the moment the test is said to be sent.
AlertMail testMail(const RunReport& report) {
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + alertHostName() + ": prueba de correo";
    mail.body = "Mensaje de prueba de Pakto_eMail en " + alertHostName() + " (" +
                installRoot().string() + "), enviado el " + isoMoment(report.start) +
                " con la cuenta de correo de su configuración.\r\n"
                "Si le llegó, el correo de la nómina y los avisos salen por el mismo camino. "
                "No requiere respuesta.";
    return mail;
}

// Like testMail, only report.start is used; the subject and body name the alert channels instead
// of the mail account.
AlertMail testAlertMail(const RunReport& report) {
    AlertMail mail;
    mail.subject = "Pakto_eMail en " + alertHostName() + ": prueba de aviso";
    mail.body = "Aviso de prueba de Pakto_eMail en " + alertHostName() + " (" +
                installRoot().string() + "), enviado el " + isoMoment(report.start) +
                " por cada medio de aviso de [Exportador] (Aviso= y AvisoComando=).\r\n"
                "Si le llegó, los avisos de las corridas llegan por el mismo camino. "
                "No requiere respuesta.";
    return mail;
}

AlertMail recoveryMail(const RunReport& report, const AlertState& outstanding) {
    RunReport alerted;
    alerted.status = outstanding.status;
    std::string answered = "Responde al " + alertedText(outstanding) + ", " +
                           statusMeaning(alerted);
    // alertStateOf sets reminded equal to alerted, so the two differ only after reminded was moved
    // on. Only then is the last reminder named.
    if (outstanding.reminded != outstanding.alerted) {
        answered += ", recordado por última vez el " + isoMoment(outstanding.reminded);
    }
    AlertMail mail;
    // The subject always says status 0, while the body's meaning comes from statusMeaning on the
    // report itself.
    mail.subject = "Pakto_eMail en " + alertHostName() + ": corrida con estado 0 (normal de nuevo)";
    mail.body = crlfJoined({
        "La corrida de Pakto_eMail en " + alertHostName() + " (" + installRoot().string() +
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
