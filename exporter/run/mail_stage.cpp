#include "exporter/run/mail_stage.h"

#include <ctime>

#include "exporter/base/stop_request.h"
#include "exporter/records/mail_schedule.h"
#include "exporter/records/mailed_record_file.h"

namespace corwin::exporter {

MailStage::MailStage(RecordMailer& mailer, const Settings& settings, const RunFiles& files,
                     RunReport& report, StepTrap& trap, std::function<void()> reportChanged)
    : mailer_(mailer),
      settings_(settings),
      files_(files),
      report_(report),
      trap_(trap),
      reportChanged_(std::move(reportChanged)) {}

void MailStage::logMaybeSent() {
    trap_.logLine("El Archivo " + std::string(kRecordFileName) +
                  " anterior pudo haberse enviado: su envío anterior se interrumpió o no tuvo "
                  "respuesta; se envía de nuevo sin cambios (el mismo Message-ID lo identifica "
                  "como copia) ...");
}

void MailStage::resendUnchanged() {
    // New lines would make it another message: it goes out as it is first.
    logMaybeSent();
    // The run has read nothing yet: the copy carries no summary of its own.
    const MailOutcome mail = send("", SendKind::Copy);
    if (!mail.sent) {
        resendFailed_ = true;
        raise(mail.number, mail.description);
    }
    discardMailedRecordFile(files_, journalFolder());
}

MailOutcome MailStage::send(const std::string& summary, SendKind kind) {
    // Without the note, a send whose outcome stays unknown could not be told
    // from one that never went out, and the next run would add lines to a
    // file the server may hold: the file is then not sent in this run.
    if (const auto unnoted = failureOf([&] { noteSendStarting(files_, journalFolder()); })) {
        const MailOutcome mail = MailOutcome::failure(unnoted->number(), unnoted->description());
        report_.mail = kind == SendKind::Copy ? MailResult::Unknown : MailResult::NotSent;
        report_.mailFailure = failureText({mail.number, mail.description});
        const std::string text = "El Archivo " + std::string(kRecordFileName) +
                                 " no se envía: no se pudo anotar su envío en " +
                                 journalFolder().string() + "; " + report_.mailFailure;
        trap_.logLine(text);
        trap_.noteProblem(text);
        return mail;
    }
    // The file counts as mailed the moment the server accepts it, before the
    // mailer takes its leave: a run stopped after that never sends the same
    // lines again.
    const MailOutcome mail = dispatchRecordMail(mailer_, settings_, files_.recordFilePath, summary,
                                                [this] { markMailed(); });
    if (mail.sent) {
        [[maybe_unused]] const auto ended = failureOf([&] { noteSendEnded(journalFolder()); });
        report_.mail = MailResult::Sent;
        return mail;
    }
    report_.mailFailure = failureText({mail.number, mail.description});
    if (mail.unknown || kind == SendKind::Copy) {
        // The server may hold the message (this one, or the earlier one this
        // was a copy of): the note stays, and the next run sends the same
        // bytes again before any line joins them.
        report_.mail = MailResult::Unknown;
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) + " pudo haberse enviado (" +
            (mail.unknown ? std::string("el servidor de correo no contestó al fin del mensaje")
                          : std::string("la copia de un envío anterior sin respuesta no se pudo "
                                        "enviar")) +
            "): se envía de nuevo sin cambios, con el mismo Message-ID, en la siguiente "
            "corrida, antes de agregarle registros; " +
            report_.mailFailure;
        trap_.logLine(text);
        trap_.noteProblem(text);
        return mail;
    }
    // Refused before the end of the data, or by a reply to it: the server
    // holds nothing, and the file waits for the next run as unsent.
    [[maybe_unused]] const auto ended = failureOf([&] { noteSendEnded(journalFolder()); });
    report_.mail = MailResult::NotSent;
    trap_.noteProblem("El correo NO se envió; " + report_.mailFailure);
    return mail;
}

MailStageOutcome MailStage::finish(bool linesAdded, bool holdMail) {
    MailStageOutcome outcome;
    // The record file goes out whenever it holds lines that were not mailed,
    // also those an interrupted or failed earlier run left.
    RecordFileState state = RecordFileState::Empty;
    trap_.step([&] { state = recordFileState(files_, journalFolder()); }, Guard::Harmless);
    // A file no terminal added to since an earlier send without answer is
    // that send's copy: it goes out unchanged whatever else kept this run's
    // lines back, and it is never called unsent.
    const bool copy = state == RecordFileState::Unsent && !linesAdded && maybeSent();
    if (state != RecordFileState::Unsent) return outcome;
    if (resendFailed_) {
        // The file the server may hold could not be sent again in this run
        // (send() logged why); it keeps its note and waits unchanged.
        report_.mail = MailResult::Unknown;
        outcome.failed = true;
    } else if (stopRequested() != 0) {
        // The next run mails it.
        report_.mail = copy ? MailResult::Unknown : MailResult::NotSent;
    } else if (!copy && waitsForItsTime()) {
        // Collected, and kept for its time of day (Envio=).
    } else if (holdMail && !copy) {
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) +
            " NO se envía: no se pudieron escribir todos los registros; se enviará en la "
            "siguiente corrida ...";
        trap_.logLine(text);
        trap_.noteProblem(text);
        report_.mail = MailResult::NotSent;
    } else {
        outcome.tried = true;
        trap_.dropPending();
        if (copy) logMaybeSent();
        // Payroll reads in the mail which terminals were not read; a mail
        // that reaches them was sent.
        const MailOutcome mail =
            send(summaryLine(report_, MailResult::Sent), copy ? SendKind::Copy : SendKind::Fresh);
        outcome.sent = mail.sent;
        outcome.failed = !mail.sent;
    }
    return outcome;
}

bool MailStage::waitsForItsTime() {
    if (settings_.mailTimes.empty()) return false;
    const std::time_t now = WallClock::to_time_t(WallClock::now());
    // The file began collecting at its first unmailed line; a file found with
    // lines and no note (an older install, a lost note) begins now.
    std::optional<std::time_t> since = readCollectingSince(journalFolder());
    if (!since) {
        since = WallClock::to_time_t(report_.start);
        trap_.step([&] { noteCollectingSince(journalFolder(), *since); }, Guard::Harmless);
    }
    if (mailTimeCame(settings_.mailTimes, *since, now)) return false;
    report_.mail = MailResult::Waiting;
    report_.mailAt = nextMailTime(settings_.mailTimes, now);
    trap_.logLine("El archivo " + std::string(kRecordFileName) + " se envía a las " +
                  report_.mailAt + " (Envio= de [Exportador]); sus registros esperan en él ...");
    return true;
}

bool MailStage::maybeSent() {
    bool maybe = false;
    trap_.step([&] { maybe = sendMayHaveReachedServer(files_, journalFolder()); }, Guard::Harmless);
    return maybe;
}

void MailStage::markMailed() {
    // From the server's acceptance on the mail counts as sent, also for a
    // run killed before the mailer returns.
    report_.mail = MailResult::Sent;
    if (reportChanged_) reportChanged_();
    // The next line begins the next file's wait for its time of day.
    trap_.step([&] { forgetCollectingSince(journalFolder()); }, Guard::Harmless);
    MailedMark mark = MailedMark::Linked;
    const auto failure = failureOf([&] { mark = markRecordFileMailed(files_, journalFolder()); });
    if (failure) {
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) +
            " enviado NO se pudo marcar como enviado; ERROR: " + std::to_string(failure->number()) +
            " - " + failure->description();
        trap_.logLine(text);
        trap_.tellOperator(LogPriority::Error, text);
    } else if (mark == MailedMark::Emptied) {
        trap_.logLine("El Archivo " + std::string(kRecordFileName) +
                      " enviado se vació: sus registros quedan en el respaldo del día ...");
    }
}

}  // namespace corwin::exporter
