#pragma once
// The download run: every terminal of the list in order - connect, identify,
// count, load, read each record in the form its type calls for, write every
// record that makes a line to the backup and record files, clear the terminal
// when every record it returned is safe, disconnect - then the closing
// animation, the mail when records were reported, and the closing line.
//
// A failure is written to the run log at its place and the run goes on with
// the next step; from the start of a full-form record loop until the next
// terminal opens its files, failures are held, and the last one ends up in
// the closing line (run_log_outlet.h).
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
// The run is a loop over a chain of plain values: a terminal is fetched
// (terminal_fetch.h: what it said as one value, its link beside it, by the
// run itself one terminal after another or by workers ahead of it), the
// fetch decided on (visit_decision.h, the same decision --check makes), the
// decision carried out (terminal_visit.h: the record writer, record_writer.h,
// then the clear through the link) and its lines logged (visit_log.h); then
// the mail stage (mail_stage.h) and the end of the run. The observer shows the progress and
// owns the animations and their pace (progress.h, run_progress.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "exporter/base/exit_status.h"
#include "exporter/base/paths.h"
#include "exporter/base/settings.h"
#include "exporter/config/terminal_list.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/report/run_report.h"
#include "exporter/run/mail_stage.h"
#include "exporter/run/main_window.h"
#include "exporter/run/progress.h"
#include "exporter/run/record_writer.h"
#include "exporter/run/run_progress.h"
#include "exporter/run/run_log_outlet.h"
#include "exporter/run/terminal_visit.h"
#include "exporter/run/visit_decision.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/name_resolver.h"
#include "exporter/terminal/parallel_visits.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

struct RunServices {
    // The link of a run that visits one terminal after another.
    TerminalLink& device;
    RecordMailer& mailer;
    RunObserver& observer;
    // Where problems the run log cannot take are reported.
    std::ostream& diagnostics;
    // Makes one link per connection, for terminals visited at the same
    // time (Simultaneos= of [Exportador]); without it the run visits them
    // one after another through `device`.
    LinkMaker newDevice = {};
    // Told whenever the report has taken a step that must survive a kill: a
    // terminal done, the mail accepted.
    std::function<void(const RunReport&)> reportChanged = {};
    // Talk with the terminals on a worker thread (through `newDevice`) also
    // when they are visited one after another: the same visits, in the same
    // order, with the run's thread free between network waits.
    bool talkOffThread = false;
    // The port of the terminals whose list line gives none, and the limits
    // of each link (its visit limit is the run's LimiteReloj= of [Exportador]).
    std::int32_t port = terminal::kDefaultPort;
    LinkLimits linkLimits = {};
    // The host's clock the terminals' clocks are compared with and set
    // from; none: the machine's own (systemHostClock).
    const HostClock* hostClock = nullptr;
    // Resolves the host names of the list; none: the system's resolver.
    const NameResolver* resolver = nullptr;
};

class DownloadRun {
  public:
    // What the run learns goes into `report`, which the caller keeps: it is
    // whole also when the run stops by raising RunStopped. The run takes the
    // window's terminal list once, when it starts, and closes the window at
    // its end.
    DownloadRun(RunServices services, MainWindowState& window, Settings settings, RunFiles files,
                RunReport& report);

    // Visits every terminal of window.terminalList and ends the run. Returns
    // NoTerminals for an empty list, Interrupted after a stop request (see
    // stop_request.h), MailFailed when the mail could not be sent,
    // UnregisteredTerminal when a terminal's model is not in the register
    // (it was passed over, the others were read), Incomplete when a terminal
    // was not read or not cleared or a record was set aside, Finished
    // otherwise, in that order.
    ExitStatus ProcessTerminals();

  private:
    // The list's lines in the report, and the terminals listed twice said
    // once, up front.
    void listTerminals();
    // Starts fetching the terminals ahead of the run when they are
    // visited at the same time.
    void startFetchingAhead();
    void visitTerminal(int i, int n);
    // Terminal i of n is done: the observer shows how it ended.
    void finishTerminal(int i, int n);
    void reportChanged();
    // What the fetch of terminal `index` (0-based) of n tells the observer.
    FetchWatch watchOf(std::size_t index, int n);
    // The terminals talked to ahead of the run, for the progress display.
    void showUnderWay(int n);
    // The terminal of `report` answered, but the run log cannot take its
    // lines (`failure`): it is neither read nor cleared, and the report and
    // the display say so (not as a link that failed).
    void keepUnlogged(TerminalReport& report, const FetchedTerminal& fetched,
                      const Failure& failure);
    // A terminal of this run was passed over as unregistered.
    bool unregistered() const;
    // Before the first line of this run: a mailed record file goes, an
    // unsent one is kept (one that may be on the server is mailed again
    // unchanged first).
    void prepareRecordFile();
    // The journal's entries no terminal of the run claimed, or may still
    // claim, are named: the log, standard error and the report.
    void noteUnclaimedEntries();
    ExitStatus endRun();
    // "ConservarDias": the backups older than the days kept go, each logged.
    void removeExpiredBackupFiles();
    // The line that names the signal of a stop request and what it left
    // undone, to the run log and standard error; mailTried: the stop came
    // while the mail was going out.
    void logStopRequest(int signal, bool mailTried);
    // The summary line (summaryLine of run_report.h) to the run log and the
    // observer.
    void writeSummary();
    // The terminal of list line i, in the report.
    TerminalReport& terminalReport(int i);
    const HostClock& hostClock() const;
    // What AjustarHora= weighs for `entry`: the host's clock asked once per
    // run, under AjustarHora=si only, and the entry's zone.
    ClockSetting clockSettingFor(const TerminalEntry& entry);
    const NameResolver& resolver() const;
    // Where the fetch finds the terminal of `entry` (an empty name: nowhere).
    TerminalTarget targetOf(const TerminalEntry& entry) const;

    RunServices services_;
    MainWindowState& window_;
    Settings settings_;
    RunFiles files_;
    RunReport& report_;
    // The terminal list's lines, as the run found them when it started.
    std::vector<std::string> list_;
    // The same lines, each parsed once.
    std::vector<TerminalEntry> entries_;

    RunLogOutlet outlet_;
    RunProgress progress_;
    RecordWriter writer_;
    MailStage mail_;
    // The register of terminal models, read once when the run starts.
    RegisterView register_;
    TerminalNumbers numbers_;
    std::unique_ptr<FetchAhead> fetchAhead_;
    std::optional<HostSync> hostSync_;
    std::string hostZone_;
    std::int32_t total_ = 0;
    // The record file has been made ready for this run's lines.
    bool recordFileReset_ = false;
};

}  // namespace corwin::exporter
