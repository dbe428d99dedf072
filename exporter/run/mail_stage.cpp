#include "exporter/run/mail_stage.h"

#include <algorithm>
#include <ctime>

#include "exporter/base/stop_request.h"
#include "exporter/records/mail_schedule.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/records/record_file_span.h"
#include "exporter/records/record_files.h"
#include "exporter/report/run_history.h"
#include "exporter/run/mail_summary.h"
#include "runtime/text_file.h"

namespace corwin::exporter {

MailStage::MailStage(RecordMailer& mailer, const Settings& settings, const RunFiles& files,
                     RunReport& report, RunLogOutlet& outlet, std::function<void()> reportChanged)
    : mailer_(mailer),
      settings_(settings),
      files_(files),
      report_(report),
      outlet_(outlet),
      reportChanged_(std::move(reportChanged)) {}

void MailStage::logMaybeSent() {
    outlet_.logLine("El Archivo " + std::string(kRecordFileName) +
                  " anterior pudo haberse enviado: su envío anterior se interrumpió o no tuvo "
                  "respuesta; se envía de nuevo sin cambios (el mismo Message-ID lo identifica "
                  "como copia) ...");
}

bool MailStage::goingInParts() {
    bool parts = false;
    // A note that cannot be read is said by send(), which refuses the file.
    [[maybe_unused]] const auto unread =
        failureOf([&] { parts = readSendInParts(files_, journalFolder()).has_value(); });
    return parts;
}

void MailStage::resendUnchanged() {
    // New lines would make it another message: it goes out as it is first.
    if (!goingInParts()) logMaybeSent();
    // The run has read nothing yet: the copy goes as it was kept, and one
    // composed again (none was kept) carries no line of this run.
    const MailOutcome mail = send("", SendKind::Copy);
    if (!mail.sent()) {
        resendFailed_ = true;
        raise(mail.failure->number, mail.failure->description);
    }
    discardMailedRecordFile(files_, journalFolder());
}

RecordMailNotes MailStage::notesFor(const std::string& runLine, SendKind kind) {
    RecordMailNotes notes;
    notes.keptMessage = keptMessagePath(journalFolder());
    notes.copy = kind == SendKind::Copy;
    notes.summary = runLine;
    fileRecords_ = 0;
    // A file that cannot be read fails the send itself, which says why.
    RecordFileSpan span;
    if (failureOf(
            [&] { span = recordFileSpan(readFileBytes(files_.recordFilePath, Links::Refuse)); })) {
        return notes;
    }
    fileRecords_ = span.records;
    std::vector<RunReport> runs;
    std::string historyProblem;
    if (const auto unread = failureOf([&] {
            std::optional<std::time_t> since;
            ignoreFailure([&] { since = readCollectingSince(journalFolder()); });
            runs = runsSinceLastMail(readHistory(historyFilePath()), since);
        })) {
        historyProblem = unread->description();
    }
    if (kind == SendKind::Fresh) runs.push_back(report_);
    const RecordFileDescription described =
        describeRecordFile(span, runs, historyProblem, runLine, report_.start);
    notes.summary = described.summary;
    notes.period = described.period;
    return notes;
}

MailOutcome MailStage::send(const std::string& runLine, SendKind kind) {
    const RecordMailNotes notes = notesFor(runLine, kind);
    // A file on its way in parts goes on in parts, exactly as noted.
    std::optional<std::vector<NotedPart>> parts;
    if (const auto unread = failureOf([&] { parts = readSendInParts(files_, journalFolder()); })) {
        return refuseUnreadableParts(*unread);
    }
    if (parts) return sendParts(std::move(*parts), notes, false);
    // Without the note, a send whose outcome stays unknown could not be told
    // from one that never went out, and the next run would add lines to a
    // file the server may hold: the file is then not sent in this run.
    if (const auto unnoted = failureOf([&] { noteSendStarting(files_, journalFolder()); })) {
        return failMail(kind == SendKind::Copy ? MailResult::Unknown : MailResult::NotSent,
                        MailOutcome::failed(unnoted->number(), unnoted->description()),
                        "El Archivo " + std::string(kRecordFileName) +
                            " no se envía: no se pudo anotar su envío en " +
                            journalFolder().string() + "; ");
    }
    // The file counts as mailed the moment the server accepts it, before the
    // mailer takes its leave: a run stopped after that never sends the same
    // lines again.
    const MailOutcome mail = dispatchRecordMail(mailer_, settings_, files_.recordFilePath, notes,
                                                [this] { markMailed(); });
    if (mail.sent()) {
        ignoreFailure([&] { noteSendEnded(journalFolder()); });
        report_.mail = MailResult::Sent;
        return mail;
    }
    if (kind == SendKind::Fresh && mail.tooLarge && mail.sizeLimit > 0) {
        // Refused for its size by a server that says how much it takes: the
        // file goes in parts that each fit.
        ignoreFailure([&] { noteSendEnded(journalFolder()); });
        return sendInParts(notes, mail);
    }
    report_.mailFailure = failureText(*mail.failure);
    const bool unanswered = mail.outcome == mail::SendOutcome::Unknown;
    if (unanswered || kind == SendKind::Copy) {
        // The server may hold the message (this one, or the earlier one this
        // was a copy of): the note stays, and the next run sends the same
        // bytes again before any line joins them.
        report_.mail = MailResult::Unknown;
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) + " pudo haberse enviado (" +
            (unanswered ? std::string("el servidor de correo no contestó al fin del mensaje")
                        : std::string("la copia de un envío anterior sin respuesta no se pudo "
                                      "enviar")) +
            "): se envía de nuevo sin cambios, con el mismo Message-ID, en la siguiente "
            "corrida, antes de agregarle registros; " +
            report_.mailFailure;
        outlet_.logLine(text);
        outlet_.noteProblem(text);
        return mail;
    }
    // Refused before the end of the data, or by a reply to it: the server
    // holds nothing, and the file waits for the next run as unsent.
    ignoreFailure([&] { noteSendEnded(journalFolder()); });
    report_.mail = MailResult::NotSent;
    outlet_.noteProblem("El correo NO se envió; " + report_.mailFailure);
    return mail;
}

MailOutcome MailStage::failMail(MailResult result, MailOutcome mail, const std::string& lead,
                                const std::string& tail) {
    report_.mail = result;
    report_.mailFailure = failureText(*mail.failure);
    const std::string text = lead + report_.mailFailure + tail;
    outlet_.logLine(text);
    outlet_.noteProblem(text);
    return mail;
}

MailOutcome MailStage::refuseUnreadableParts(const VbError& unread) {
    return failMail(
        MailResult::Unknown, MailOutcome::failed(unread.number(), unread.description()),
        "El Archivo " + std::string(kRecordFileName) + " no se envía ni recibe registros: ");
}

MailOutcome MailStage::sendInParts(const RecordMailNotes& notes, const MailOutcome& whole) {
    std::string problem;
    const std::vector<mail::RecordPart> plan =
        mailer_.PlanRecordParts(settings_, files_.recordFilePath, notes, whole.sizeLimit, problem);
    if (plan.size() < 2) {
        if (problem.empty()) problem = "el Archivo no se puede repartir en partes más pequeñas";
        return failMail(MailResult::NotSent, whole, "El correo NO se envió; ", "; " + problem);
    }
    std::vector<NotedPart> parts;
    for (const mail::RecordPart& part : plan) parts.push_back({part, false});
    // Noted before the first part goes: from then on the file takes no line
    // until every part is through.
    if (const auto unnoted = failureOf([&] { noteSendInParts(files_, journalFolder(), parts); })) {
        return failMail(MailResult::NotSent,
                        MailOutcome::failed(unnoted->number(), unnoted->description()),
                        "El Archivo " + std::string(kRecordFileName) +
                            " no se envía: no se pudo anotar su envío en partes en " +
                            journalFolder().string() + "; ");
    }
    const auto size = fileLength(files_.recordFilePath).value_or(0);
    outlet_.logLine("El Archivo " + std::string(kRecordFileName) + " (" + std::to_string(size) +
                  " bytes) no cabe en un correo: el servidor acepta hasta " +
                  std::to_string(whole.sizeLimit) + " bytes; se envía en " +
                  std::to_string(parts.size()) +
                  " partes, cada una con sus líneas completas y su propio Message-ID ...");
    return sendParts(std::move(parts), notes, true);
}

MailOutcome MailStage::sendParts(std::vector<NotedPart> parts, const RecordMailNotes& notes,
                                 bool fresh) {
    const auto count = parts.size();
    const auto accepted = [&] {
        return static_cast<std::size_t>(std::count_if(
            parts.begin(), parts.end(), [](const NotedPart& p) { return p.accepted; }));
    };
    if (!fresh) {
        outlet_.logLine("El Archivo " + std::string(kRecordFileName) + " va en " +
                      std::to_string(count) + " partes y el servidor ha aceptado " +
                      std::to_string(accepted()) +
                      "; las demás se envían sin cambios, cada una con su mismo Message-ID ...");
    }
    bool marked = false;
    for (NotedPart& part : parts) {
        if (part.accepted) continue;
        // Noted the moment the server accepts the part, before the mailer
        // takes its leave: a part once accepted never goes again. The last
        // one marks the whole file as mailed.
        const MailOutcome mail =
            dispatchRecordPart(mailer_, settings_, files_.recordFilePath, part.part, notes, [&] {
                part.accepted = true;
                if (accepted() == count) {
                    markMailed();
                    marked = true;
                    return;
                }
                if (const auto unnoted =
                        failureOf([&] { noteSendInParts(files_, journalFolder(), parts); })) {
                    const std::string text =
                        "La parte " + std::to_string(part.part.index) + " de " +
                        std::to_string(count) + " del Archivo " + std::string(kRecordFileName) +
                        " enviada NO se pudo anotar como enviada: puede llegar de nuevo, con el "
                        "mismo Message-ID; " +
                        failureText(failureFrom(*unnoted));
                    outlet_.logLine(text);
                    outlet_.tellOperator(LogPriority::Error, text);
                }
            });
        if (mail.sent()) continue;
        report_.mailFailure = failureText(*mail.failure);
        const bool unanswered = mail.outcome == mail::SendOutcome::Unknown;
        const std::string which = "la parte " + std::to_string(part.part.index) + " de " +
                                  std::to_string(count) + " del Archivo " +
                                  std::string(kRecordFileName);
        if (!unanswered && fresh && accepted() == 0) {
            // Nothing of the file reached the server: it waits as unsent, and
            // may take lines again.
            ignoreFailure([&] { noteSendEnded(journalFolder()); });
            report_.mail = MailResult::NotSent;
            outlet_.noteProblem("El correo NO se envió (" + which + "); " + report_.mailFailure);
            return mail;
        }
        report_.mail = MailResult::Unknown;
        const std::string text =
            "El servidor aceptó " + std::to_string(accepted()) + " de " + std::to_string(count) +
            " partes del Archivo " + std::string(kRecordFileName) + "; " + which +
            (unanswered ? std::string(" pudo haberse enviado (el servidor de correo no contestó "
                                      "al fin del mensaje)")
                        : std::string(" no se envió")) +
            ": las que faltan se envían sin cambios, cada una con su mismo Message-ID, en la "
            "siguiente corrida, antes de agregarle registros; " +
            report_.mailFailure;
        outlet_.logLine(text);
        outlet_.noteProblem(text);
        return mail;
    }
    // Every part noted as accepted before this run (the mark of the file
    // was not made then): the file is marked now.
    if (!marked) markMailed();
    ignoreFailure([&] { noteSendEnded(journalFolder()); });
    outlet_.logLine("Las " + std::to_string(count) + " partes del Archivo " +
                  std::string(kRecordFileName) + " fueron aceptadas por el servidor ...");
    return MailOutcome::success();
}

MailStageOutcome MailStage::finish(bool linesAdded, bool holdMail) {
    MailStageOutcome outcome = MailStageOutcome::NothingToSend;
    // The record file goes out whenever it holds lines that were not mailed,
    // also those an interrupted or failed earlier run left.
    RecordFileState state = RecordFileState::Empty;
    outlet_.failure(failureIn([&] { state = recordFileState(files_, journalFolder()); }), Guard::Harmless);
    // A file no terminal added to since an earlier send without answer is
    // that send's copy: it goes out unchanged whatever else kept this run's
    // lines back, and it is never called unsent.
    const bool copy = state == RecordFileState::Unsent && !linesAdded && maybeSent();
    if (state != RecordFileState::Unsent) return outcome;
    if (resendFailed_) {
        // The file the server may hold could not be sent again in this run
        // (send() logged why); it keeps its note and waits unchanged.
        report_.mail = MailResult::Unknown;
        outcome = MailStageOutcome::CopyFailed;
    } else if (stopRequested() != 0) {
        // The next run mails it.
        report_.mail = copy ? MailResult::Unknown : MailResult::NotSent;
        outcome = MailStageOutcome::Stopped;
    } else if (!copy && waitsForItsTime()) {
        // Collected, and kept for its time of day (Envio=).
        outcome = MailStageOutcome::Waiting;
    } else if (holdMail && !copy) {
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) +
            " NO se envía: no se pudieron escribir todos los registros; se enviará en la "
            "siguiente corrida ...";
        outlet_.logLine(text);
        outlet_.noteProblem(text);
        report_.mail = MailResult::NotSent;
        outcome = MailStageOutcome::Held;
    } else {
        outlet_.dropHeld();
        if (copy && !goingInParts()) logMaybeSent();
        // Payroll reads in the mail which terminals were not read; a mail
        // that reaches them was sent.
        if (sending_) sending_();
        const MailOutcome mail =
            send(summaryLine(report_, MailResult::Sent), copy ? SendKind::Copy : SendKind::Fresh);
        outcome = mail.sent() ? MailStageOutcome::Sent : MailStageOutcome::Failed;
    }
    if (outcome != MailStageOutcome::Sent) warnIfOverdue();
    return outcome;
}

void MailStage::warnIfOverdue() {
    if (settings_.mailTimes.empty()) return;
    std::optional<std::time_t> since;
    outlet_.failure(failureIn([&] { since = readCollectingSince(journalFolder()); }), Guard::Harmless);
    const std::time_t now = WallClock::to_time_t(WallClock::now());
    if (!since || !mailOverdue(settings_.mailTimes, *since, now)) return;
    report_.mailOverdue = true;
    const auto hours =
        std::chrono::duration_cast<std::chrono::hours>(longestMailWait(settings_.mailTimes));
    const std::string text =
        "AVISO: el Archivo " + std::string(kRecordFileName) +
        " junta registros sin enviarse desde " + isoMoment(WallClock::from_time_t(*since)) +
        ", más de las " + std::to_string(hours.count()) + " h que permite Envio= de [Exportador]";
    outlet_.logLine(text);
    outlet_.noteProblem(text);
}

bool MailStage::waitsForItsTime() {
    if (settings_.mailTimes.empty()) return false;
    const std::time_t now = WallClock::to_time_t(WallClock::now());
    // The file began collecting at its first unmailed line; a file found with
    // lines and no note (an older install, a lost note) begins now.
    std::optional<std::time_t> since = readCollectingSince(journalFolder());
    if (!since) {
        since = WallClock::to_time_t(report_.start);
        outlet_.failure(failureIn([&] { noteCollectingSince(journalFolder(), *since); }), Guard::Harmless);
    }
    if (*since > now) {
        // Kept while the clock was ahead: no due time would come after it
        // until real time caught up, so it counts as due.
        outlet_.logLine("La hora en que el Archivo " + std::string(kRecordFileName) +
                      " empezó a juntar registros (" + isoMoment(WallClock::from_time_t(*since)) +
                      ", en " + std::string(kCollectingSinceName) +
                      ") es posterior a la hora actual (" + isoMoment(WallClock::from_time_t(now)) +
                      "): el reloj estuvo adelantado; el archivo se toma como vencido y se "
                      "envía ahora ...");
        return false;
    }
    if (mailTimeCame(settings_.mailTimes, *since, now)) return false;
    report_.mail = MailResult::Waiting;
    report_.mailAt = nextMailTime(settings_.mailTimes, now);
    outlet_.logLine("El archivo " + std::string(kRecordFileName) + " se envía a las " +
                  report_.mailAt + " (Envio= de [Exportador]); sus registros esperan en él ...");
    return true;
}

bool MailStage::maybeSent() {
    bool maybe = false;
    outlet_.failure(failureIn([&] { maybe = sendMayHaveReachedServer(files_, journalFolder()); }), Guard::Harmless);
    return maybe;
}

void MailStage::markMailed() {
    // From the server's acceptance on the mail counts as sent, also for a
    // run killed before the mailer returns.
    report_.mail = MailResult::Sent;
    recordsMailed_ += fileRecords_;
    if (reportChanged_) reportChanged_();
    // The next line begins the next file's wait for its time of day.
    outlet_.failure(failureIn([&] { forgetCollectingSince(journalFolder()); }), Guard::Harmless);
    MailedMark mark = MailedMark::Linked;
    const auto failure = failureOf([&] { mark = markRecordFileMailed(files_, journalFolder()); });
    if (failure) {
        const std::string text = "El Archivo " + std::string(kRecordFileName) +
                                 " enviado NO se pudo marcar como enviado; " +
                                 failureText(failureFrom(*failure));
        outlet_.logLine(text);
        outlet_.tellOperator(LogPriority::Error, text);
    } else if (mark == MailedMark::Emptied) {
        outlet_.logLine("El Archivo " + std::string(kRecordFileName) +
                      " enviado se vació: sus registros quedan en el respaldo del día ...");
    }
}

}  // namespace corwin::exporter
