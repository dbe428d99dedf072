#pragma once
// The download run: every terminal of the list in order - connect, identify,
// count, load, read each record in the form its type calls for, write every
// record that makes a line to the backup and record files, clear the terminal
// when every record it returned is safe, disconnect - then the closing
// animation, the mail when records were reported, and the closing line.
//
// Failures of single steps are trapped: in logging mode each one is written
// to the run log and the run goes on with the next step; in silent mode (from
// the start of a full-form record loop until the next terminal opens its
// files) the last one stays pending and ends up in the closing line.
//
// Every record reaches the files exactly once (see delivery_journal.h): the
// run first undoes the writes an interrupted run left, passes over records an
// earlier run already wrote, and after the first failed write of a terminal
// turns none of its further records into lines. A run in which a record
// could not be written mails nothing; the record file waits for the next run.
//
// A stop request (SIGTERM, SIGINT, SIGHUP; stop_request.h) is looked at
// between terminals, before each record becomes a line, before a clear and
// before the mail: the line under way is whole, no further record becomes a
// line, the terminal is not cleared, nothing is mailed, and the run ends with
// the line naming the signal, the closing line and the summary.
//
// The run reads as a pipeline: a terminal is fetched first (terminal_fetch.h:
// its answers and records as one value, by the run itself one terminal after
// another or by workers ahead of it), a pure step (record_step.h) makes each
// record a line or a rejection with its log lines, and the run does the
// effects (journal, files, log, bar), then clears the terminal through the
// link the fetch kept. The observer shows the progress and owns the
// animations and their pace (progress.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "exporter/base/exit_status.h"
#include "exporter/base/paths.h"
#include "exporter/base/settings.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/records/delivery_journal.h"
#include "exporter/records/record_files.h"
#include "exporter/records/record_step.h"
#include "exporter/report/run_report.h"
#include "exporter/run/main_window.h"
#include "exporter/run/progress.h"
#include "exporter/terminal/parallel_visits.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// The pace of the animations belongs to the observer (RunObserver).
struct RunHooks {
    // Lets the window system process pending events.
    std::function<void()> yield;
};
RunHooks defaultRunHooks();

struct RunServices {
    // The link of a run that visits one terminal after another.
    TerminalLink& device;
    RecordMailer& mailer;
    RunObserver& observer;
    RunHooks hooks;
    // Where problems the run log cannot take are reported.
    std::ostream& diagnostics;
    // Makes one link per connection, for terminals visited at the same
    // time (Simultaneos= of [Exportador]); without it the run visits them
    // one after another through `device`.
    LinkMaker newDevice = {};
    // Told whenever the report has taken a step that must survive a kill: a
    // terminal done, the mail accepted.
    std::function<void(const RunReport&)> reportChanged = {};
    // Talk with the terminals on worker threads (through `newDevice`) also
    // when they are visited one after another, so that the run's own thread
    // stays free between network waits (a window keeps repainting).
    bool talkOffThread = false;
    // The port the terminals listen on, and the limits of each link (its
    // visit limit is the run's LimiteReloj= of [Exportador]).
    std::int32_t port = terminal::kDefaultPort;
    LinkLimits linkLimits = {};
};

class DownloadRun {
  public:
    // What the run learns goes into `report`, which the caller keeps: it is
    // whole also when the run stops by raising RunStopped.
    DownloadRun(RunServices services, MainWindowState& window, Settings settings, RunFiles files,
                RunReport& report);

    // Visits every terminal of window.terminalList and ends the run. Returns
    // NoTerminals for an empty list, Interrupted after a stop request (see
    // stop_request.h), MailFailed when the mail could not be sent, Incomplete
    // when a terminal was not read or not cleared or a record was set aside,
    // Finished otherwise; an unregistered terminal throws RunStopped, after
    // the summary line.
    ExitStatus ProcessTerminals();

    std::int32_t total() const { return total_; }

  private:
    enum class Guard {
        Records,   // a failure here may leave a record unsafe: the terminal is not cleared
        Harmless,  // a failure here loses no record (progress, log lines, rejected conversions)
    };
    struct Failure {
        int number = 0;
        std::string description;
    };
    struct Visit {
        std::string address;
        std::int32_t number = 0;
        std::string twoDigit;
        std::string identification;
        std::int16_t type = 0;
        std::int32_t count = 0;
        std::int32_t counter = 0;
        std::int32_t fetched = 0;  // records the terminal returned in this visit
        bool loaded = false;
        std::optional<Failure> failure;
        std::optional<TerminalJournal> journal;
        // Set by the first failed write: no further record becomes a line.
        bool stopped = false;
        std::int32_t writtenNow = 0;     // records written in this visit
        std::int32_t left = 0;           // records left on the terminal for the next run
        std::int32_t writtenBefore = 0;  // records an earlier run wrote
        std::int32_t linesNow = 0;       // of writtenNow: lines; the rest were set aside
        bool cleared = false;
        std::string keptBecause;  // why it was not cleared, for the report
    };

    template <class F>
    bool step(F&& action, Guard guard = Guard::Records);
    void trapped(int number, std::string description, Guard guard);
    void setLogging();
    void setSilent();
    void logLine(const std::string& text);
    // Keeps the first failed log write for the closing line.
    void rememberLogFailure(const VbError& failure);
    void yield();

    // Starts fetching the terminals ahead of the run when they are
    // visited at the same time.
    void startFetchingAhead();
    void visitTerminal(int i, int n);
    // Terminal i of n is done: the observer shows how it ended.
    void finishTerminal(int i, int n, const std::string& name, const std::string& outcome);
    void reportChanged();
    // How a visit ended, for the progress display.
    std::string visitOutcome(const Visit& visit) const;
    // The terminals talked to ahead of the run, for the progress display.
    void showUnderWay(int n);
    void readConnected(Visit& visit, const TerminalFetch& fetch);
    // The register's entries as they are now; none when it cannot be read.
    static std::optional<std::vector<RegisterEntry>> registerAsItIs();
    // Traps a fetched call's failure as the run traps its own; false when
    // there was one.
    bool replay(const std::optional<CallFailure>& failure, Guard guard = Guard::Records);
    void undoInterruptedWrites();
    void resetRecordFile();
    // A record file that may have reached the server in a stopped run is
    // mailed again unchanged before any line joins it; raises the mail's
    // failure.
    void resendUnchanged();
    void logMaybeSent();
    enum class SendKind {
        Fresh,  // the file's lines have not gone to the server before
        Copy,   // the file may be on the server already: an earlier send got no answer
    };
    // Mails the record file, marked as mailed the moment the server accepts
    // it. The note of a send under way is written before the send and
    // removed once the outcome is definite: sent, or a fresh send refused.
    // `summary` follows the mail's text (none when empty).
    MailOutcome sendRecordFile(const std::string& summary, SendKind kind);
    // The note of a send whose outcome is unknown matches the record file.
    bool maybeSent();
    void openFiles(Visit& visit);
    void beginJournal(Visit& visit);
    void closeFiles(Visit& visit);
    void undoVisit(Visit& visit);
    void stopWriting(Visit& visit, const VbError& failure);
    // False when the record needs no line: this visit's writing has stopped
    // (the record is counted as left) or an earlier run already wrote it.
    bool needsWriting(Visit& visit, const std::string& key);
    // The fetched records of each form; what a record becomes is the pure
    // step of record_step.h, its effects takeRecord's.
    void shortFormLoop(Visit& visit, const TerminalFetch& fetch);
    void fullFormLoop(Visit& visit, const TerminalFetch& fetch);
    void takeRecord(Visit& visit, const RecordStep& record);
    void writeLine(Visit& visit, const std::string& key, const std::string& line);
    // Keeps the record in the rejected-records file and logs why.
    void rejectRecord(Visit& visit, const std::string& key, const std::string& line,
                      const std::string& reason);
    void advanceBar(Visit& visit);
    void clearOrKeep(Visit& visit);
    // False, with a log line, when the terminal holds more records than were
    // read from it: the clear would wipe those unread.
    bool holdsOnlyWhatWasRead(const Visit& visit);
    // Notes the terminal's number; a number an earlier terminal of the list
    // reported too is named in the log and makes the run incomplete.
    void noteNumber(const Visit& visit);
    void setBar(std::int32_t value);
    void setGauge(float value);
    void drainBar();
    void markMailed();
    // The summary line (summaryLine of run_report.h) to the run log and the
    // observer.
    void writeSummary();
    // A reason the run stopped or kept from its work, for the report.
    void noteProblem(const std::string& text);
    // The terminal of list line i, in the report.
    TerminalReport& terminalReport(int i);
    ExitStatus endRun();
    // The line that names the signal of a stop request and what it left
    // undone, to the run log and standard error; mailTried: the stop came
    // while the mail was going out.
    void logStopRequest(int signal, bool mailTried);

    RunServices services_;
    // The link of the terminal being visited.
    TerminalLink* device_ = nullptr;
    std::unique_ptr<FetchAhead> fetchAhead_;
    MainWindowState& window_;
    Settings settings_;
    RunFiles files_;

    std::int32_t total_ = 0;
    bool recordFileReset_ = false;
    // Why this run's lines cannot go into the record file (a mailed file that
    // could not be removed), if so.
    std::optional<VbError> recordFileBlocked_;
    // Journal entries whose interrupted write could not be undone: the
    // records of their terminals stay on them until it can.
    std::set<std::string> unrecovered_;
    // The address of the first terminal that reported each number.
    std::map<std::int32_t, std::string> numbers_;
    bool sharedNumbers_ = false;
    bool journalUnreadable_ = false;
    // Set when a record could not be written or the journal kept: the record
    // file is not mailed in this run.
    bool holdMail_ = false;
    // A record file that may have been mailed could not be mailed again.
    bool resendFailed_ = false;
    RunReport& report_;
    int visitedLast_ = 0;  // the list line of the terminal visited last
    bool silent_ = false;
    std::optional<Failure> pending_;
    Visit* visit_ = nullptr;  // the terminal whose failures are being collected
    bool logFailureReported_ = false;
    std::optional<Failure> logFailure_;  // the first log write that failed
    OutputFile backup_;
    OutputFile record_;
    OutputFile rejected_;
};

}  // namespace corwin::exporter
