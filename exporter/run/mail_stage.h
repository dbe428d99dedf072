#pragma once
// The mail of the record file. The file counts as mailed the moment the
// server accepts it (it is marked then, before the mailer takes its leave).
// The note of a send under way is written before the send and removed once
// the outcome is definite: sent, or a fresh send refused. A file whose note
// still matches at the next run may be on the server already: it goes out
// again unchanged (the same Message-ID marks it as a copy) before any line
// joins it, and it is never called unsent.
//
// A file the server refuses for its size, when the server announced the
// size it takes, goes as several mails of whole lines that each fit, noted
// part by part (mailed_record_file.h): a part once accepted never goes
// again, the others go (again) unchanged, each under its own Message-ID, and
// the file takes no line until the last is accepted.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/base/settings.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/report/run_report.h"
#include "exporter/run/run_log_outlet.h"

namespace corwin::exporter {

// What the mail at the end of a run came to.
enum class MailStageOutcome {
    NothingToSend,  // the record file holds no line that was not mailed
    Sent,           // sent, and the server accepted it
    Failed,         // sent, and it did not go (or may have gone)
    CopyFailed,     // the file the server may hold could not go again at the run's start:
                    // it is not sent a second time
    Waiting,        // kept for its time of day (Envio=)
    Held,           // kept: the run could not write every record
    Stopped,        // kept: a stop request came before the send
};
// The send was made (a stop during it leaves the file unsent).
constexpr bool mailTried(MailStageOutcome outcome) {
    return outcome == MailStageOutcome::Sent || outcome == MailStageOutcome::Failed;
}
// The file was due to go and did not: the run's status says so.
constexpr bool mailFailed(MailStageOutcome outcome) {
    return outcome == MailStageOutcome::Failed || outcome == MailStageOutcome::CopyFailed;
}

class MailStage {
  public:
    enum class SendKind {
        Fresh,  // the file's lines have not gone to the server before
        Copy,   // the file may be on the server already: an earlier send got no answer
    };

    // `reportChanged`: the report took a step that must survive a kill (the
    // mail accepted).
    MailStage(RecordMailer& mailer, const Settings& settings, const RunFiles& files,
              RunReport& report, RunLogOutlet& outlet, std::function<void()> reportChanged);
    MailStage(const MailStage&) = delete;
    MailStage& operator=(const MailStage&) = delete;

    // The record file may have reached the server in a stopped run: it is
    // mailed again unchanged, then discarded; raises the mail's failure.
    void resendUnchanged();
    // Mails the record file, marked as mailed the moment the server accepts
    // it. The mail describes the whole file and the runs that collected it;
    // `runLine`, this run's summary line, follows (none when empty). The
    // report takes the outcome; failures are logged and noted as problems.
    MailOutcome send(const std::string& runLine, SendKind kind);
    // The end of the run: the record file goes out whenever it holds lines
    // that were not mailed, unless `holdMail` (this run could not write
    // every record) or a stop request keeps it. `linesAdded`: a terminal's
    // lines went into the file in this run.
    MailStageOutcome finish(bool linesAdded, bool holdMail);
    // The record lines of the files the server accepted in this run.
    std::int64_t recordsMailed() const { return recordsMailed_; }
    // Told when finish() sends the record file, just before the send.
    void onSending(std::function<void()> sending) { sending_ = std::move(sending); }

  private:
    // The mail's description of the record file and the runs that collected
    // it (this one too when it is `Fresh`), and where its message is kept.
    RecordMailNotes notesFor(const std::string& runLine, SendKind kind);
    void logMaybeSent();
    // The note of a send in parts matches the record file.
    bool goingInParts();
    // Refused whole for its size (`whole`): the file split into parts under
    // the server's limit, noted, and sent part by part.
    MailOutcome sendInParts(const RecordMailNotes& notes, const MailOutcome& whole);
    // Sends the parts the server has not accepted, in order, each noted the
    // moment it is accepted; stops at the first that does not go. `fresh`:
    // no part has been tried before.
    MailOutcome sendParts(std::vector<NotedPart> parts, const RecordMailNotes& notes, bool fresh);
    MailOutcome refuseUnreadableParts(const VbError& unread);
    // The file did not go (or may have): the report takes `result` and the
    // failure, and the log and the problems say `lead`, the failure, `tail`.
    MailOutcome failMail(MailResult result, MailOutcome mail, const std::string& lead,
                         const std::string& tail = {});
    // Envio=: true, with its log line and the report's Waiting, when the
    // file's time of day has not come since it began collecting.
    bool waitsForItsTime();
    // Envio=: a file left unsent that has collected for longer than the
    // schedule allows is a warning in the log, the report and the alert.
    void warnIfOverdue();
    // The note of a send whose outcome is unknown matches the record file.
    bool maybeSent();
    void markMailed();

    RecordMailer& mailer_;
    const Settings& settings_;
    const RunFiles& files_;
    RunReport& report_;
    RunLogOutlet& outlet_;
    std::function<void()> reportChanged_;
    std::function<void()> sending_;
    // A record file that may have been mailed could not be mailed again.
    bool resendFailed_ = false;
    // The record lines of the file being sent, and of those accepted.
    std::int64_t fileRecords_ = 0;
    std::int64_t recordsMailed_ = 0;
};

}  // namespace corwin::exporter
