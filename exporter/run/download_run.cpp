#include "exporter/run/download_run.h"

#include <algorithm>

#include "exporter/base/run_log.h"
#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/config/list_directives.h"
#include "exporter/config/terminal_list.h"
#include "exporter/config/terminal_register.h"
#include "exporter/records/backup_retention.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/run/visit_log.h"
#include "runtime/quoted_text.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

namespace {

// The register's entries for a fetch: none when it could not be read.
std::optional<std::vector<RegisterEntry>> entriesOf(const RegisterView& view) {
    if (const auto* entries = std::get_if<std::vector<RegisterEntry>>(&view)) return *entries;
    return std::nullopt;
}

}  // namespace

DownloadRun::DownloadRun(RunServices services, MainWindowState& window, Settings settings,
                         RunFiles files, RunReport& report)
    : services_(std::move(services)),
      window_(window),
      settings_(std::move(settings)),
      files_(std::move(files)),
      report_(report),
      outlet_(services_.diagnostics, report_),
      progress_(services_.observer),
      writer_(files_, outlet_),
      mail_(services_.mailer, settings_, files_, report_, outlet_, [this] { reportChanged(); }) {
    mail_.onSending([this] { services_.observer.mailStarting(services_.mailer.ServerName()); });
}

ExitStatus DownloadRun::ProcessTerminals() {
    total_ = 0;
    outlet_.writeFailures();
    list_ = window_.terminalList;
    entries_ = terminalEntries(list_);
    applyScopes(entries_, window_.terminalScopes, settings_.timeZone);
    const int n = static_cast<int>(entries_.size());
    if (n < 1) {
        showRunMessage(
            "NO se puede continuar, ya que no hay Relojes Declarados, favor de checar su "
            "información, Gracias ...",
            ui::Buttons::OK, ui::Icon::Critical, "ERROR, NO HAY RELOJES DECLARADOS");
        outlet_.noteProblem("NO hay relojes declarados en " + terminalListPath().string());
        return ExitStatus::NoTerminals;
    }
    progress_.countTerminals(n);
    listTerminals();
    writer_.undoInterruptedWrites();
    services_.linkLimits.visit = settings_.visitLimit;
    // The register as it is now, for every terminal of the run.
    register_ = readRegisterView();
    startFetchingAhead();
    // A stop request ends the run between terminals.
    for (int i = 1; i <= n && stopRequested() == 0; ++i) visitTerminal(i, n);
    return endRun();
}

void DownloadRun::listTerminals() {
    report_.declared = static_cast<int>(entries_.size());
    report_.terminals.clear();
    for (const TerminalEntry& entry : entries_) {
        TerminalReport terminal;
        terminal.position = entry.position;
        // The list is a file anyone may have filled with anything: what the
        // summary, the history and the mails repeat of a line is quoted short.
        terminal.line = quotedText(entry.line);
        terminal.name = quotedText(lineName(entry.line));
        terminal.description = quotedText(lineDescription(entry.line));
        // A line the run reaches with a readable address is known by it from
        // the start: a terminal the run never reaches keeps its identity.
        terminal.address = entry.address;
        if (!entry.address.empty()) terminal.name = entry.address;
        terminal.site = quotedText(entry.site);
        terminal.zone = entry.zone;
        report_.terminals.push_back(std::move(terminal));
    }
    reportChanged();
    // A site or a zone given in the list is said up front, and so is a zone
    // that names none: those terminals are read, their clocks never set.
    for (const TerminalEntry& entry : entries_) {
        if (const auto scope = scopeText(entry)) {
            outlet_.logLine(terminalLabel(report_.terminals.at(static_cast<std::size_t>(
                                entry.position - 1))) +
                            ": " + *scope);
        }
        if (entry.zoneProblem) {
            const std::string text = zoneProblemText(entry);
            outlet_.logLine(text);
            outlet_.tellOperator(LogPriority::Error, text);
        }
    }
    // A terminal listed twice is read twice, one visit after the other (also
    // when terminals are visited at the same time): said once, up front.
    for (const RepeatedTerminal& repeated : repeatedTerminals(entries_)) {
        const std::string text = repeatedTerminalText(repeated, list_);
        outlet_.logLine(text);
        outlet_.tellOperator(LogPriority::Warning, text);
    }
}

void DownloadRun::startFetchingAhead() {
    // One at a time, a window still wants the talk off its own thread: the
    // same worker then talks with each terminal only once the run is done
    // with the one before, which is exactly one after another.
    const bool ahead = settings_.simultaneous > 1 || services_.talkOffThread;
    if (!services_.newDevice || !ahead || list_.empty()) return;
    // A line without a well-formed address is visited by the run alone,
    // which connects to nothing for it.
    std::vector<TerminalTarget> targets;
    for (const TerminalEntry& entry : entries_) targets.push_back(targetOf(entry));
    // Every connection has the limits of the run.
    const int n = static_cast<int>(entries_.size());
    fetchAhead_ = std::make_unique<FetchAhead>(
        std::move(targets), services_.linkLimits, settings_.simultaneous, services_.newDevice,
        entriesOf(register_), hostClock(), resolver(),
        [this, n](std::size_t index) { return watchOf(index, n); });
}

void DownloadRun::visitTerminal(int i, int n) {
    // With terminals fetched ahead, this one's fetch is done (or under way);
    // the run waits for it, and lets it go at the end.
    Fetch* ahead = nullptr;
    const auto index = static_cast<std::size_t>(i - 1);
    services_.observer.terminalAwaited(i, n, terminalReport(i));
    if (fetchAhead_) {
        ahead = &fetchAhead_->take(index, [&] { showUnderWay(n); });
        showUnderWay(n);
    }
    const auto released = onScopeExit([&] {
        if (fetchAhead_) fetchAhead_->release(index);
    });

    // The gauge shows the terminal the run takes, whether or not the
    // terminals after it are being talked to already.
    progress_.setGauge(static_cast<float>(i));
    const TerminalEntry& entry = entries_[index];
    const std::string& line = entry.line;
    TerminalReport& report = terminalReport(i);
    if (const auto& problem = entry.problem) {
        // Only a well-formed address is connected to: anything else (a name,
        // an IPv6 address, a port, three parts ...) is a terminal that was not
        // read, named in the summary by its line's first word.
        const std::string text = invalidAddressText(entry);
        outlet_.logLine(text);
        outlet_.tellOperator(LogPriority::Error, text);
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = *problem;
        finishTerminal(i, n);
        return;
    }
    if (const auto& unreadable = entry.unreadable) {
        // A line whose address cannot be read (a part such as 9e999 overflows)
        // is a terminal that was not read; the rest of the list is still
        // visited. The summary names it by its line's first word.
        outlet_.failure(*unreadable, Guard::Records);
        report.name = quotedText(addressToken(line));
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = "la dirección no se puede leer";
        finishTerminal(i, n);
        return;
    }
    const std::string& address = entry.address;
    report.name = address;
    services_.observer.terminalStarted(i, n, terminalLabel(report, n));

    // One at a time the run fetches the terminal itself, through its device.
    Fetch here;
    if (!ahead) {
        const CancelToken never;
        here = fetchTerminal(LinkHandle(services_.device), targetOf(entry), services_.linkLimits,
                             entriesOf(register_), FetchDepth::Records, never, hostClock(),
                             resolver(), watchOf(index, n));
    }
    Fetch& fetch = ahead ? *ahead : here;
    nameFailures(fetch.value, terminalLabel(report));
    VisitLog log(outlet_, settings_.health, report);
    // The connection's lines. A log that cannot take them is no failure of
    // the link: a terminal that answered is kept as it is, and said so.
    const auto unlogged = log.connection(fetch.value);
    if (unlogged) outlet_.failure(*unlogged, Guard::Records);
    readHostTimeIn(fetch.value, entry.timeZone.get());
    const VisitDecision decision = decideVisit(fetch.value, register_, settings_.health,
                                               {numbers_, total_}, clockSettingFor(entry));
    log.failuresAt(decision, VisitStage::Connection);
    const FetchedTerminal& fetched = fetch.value;
    if (!fetched.connected) {
        const LinkFailure& why = fetched.linkFailure;
        if (!why.reason.empty()) {
            outlet_.tellOperator(LogPriority::Error,
                                 terminalLabel(report) + ": Conexión FALLIDA, causa: " + why.reason);
        }
        report.outcome = decision.outcome;
        report.reason = why.reason.empty() ? "no se pudo conectar" : why.reason;
    } else if (unlogged) {
        keepUnlogged(report, fetched, *unlogged);
    } else {
        numbers_.note(decision.number, address, terminalLabel(report));
        total_ = decision.total;
        // The clock is set to the time of the terminal's zone.
        const ZonedHostClock zoned(hostClock(), entry.timeZone);
        VisitParts parts{outlet_, writer_, progress_, [this] { prepareRecordFile(); },
                         settings_.health, zoned};
        carryOutVisit(fetch, decision, parts, report);
    }
    if (progress_.barValue() > 0) progress_.drainBar();
    if (fetched.connected) {
        if (const auto unclosed = fetch.link.close().failure()) {
            outlet_.failure(*unclosed, Guard::Records);
        } else {
            log.disconnected();
        }
    }
    finishTerminal(i, n);
}

void DownloadRun::keepUnlogged(TerminalReport& report, const FetchedTerminal& fetched,
                               const Failure& failure) {
    if (!fetched.failureAt(VisitStage::Identity)) report.number = fetched.identity.number;
    report.outcome = TerminalOutcome::NotCleared;
    report.reason = keepText(KeepReason::LogUnwritable, failure, 0, 0);
    outlet_.tellOperator(LogPriority::Error, terminalLabel(report) +
                                                 ": contestó, pero NO se lee ni se borra: " +
                                                 report.reason);
}

FetchWatch DownloadRun::watchOf(std::size_t index, int n) {
    const int i = static_cast<int>(index + 1);
    RunObserver& observer = services_.observer;
    return {[&observer, i, n] { observer.terminalConnecting(i, n); },
            [&observer, i, n](std::int32_t received, std::int32_t announced) {
                observer.terminalTransfer(i, n, received, announced);
            }};
}

void DownloadRun::showUnderWay(int n) {
    std::vector<std::string> lines;
    for (const std::size_t j : fetchAhead_->underWay()) {
        lines.push_back(terminalLabel(report_.terminals.at(j), n));
    }
    services_.observer.terminalsUnderWay(lines);
}

void DownloadRun::finishTerminal(int i, int n) {
    services_.observer.terminalFinished(i, n, terminalReport(i));
    reportChanged();
}

void DownloadRun::reportChanged() {
    if (services_.reportChanged) services_.reportChanged(report_);
}

void DownloadRun::prepareRecordFile() {
    if (recordFileReset_) return;
    recordFileReset_ = true;
    // A mailed record file goes; an unsent one is kept and this run's lines
    // join it. A mailed file that cannot be removed must not take new lines:
    // they would go out with its old ones a second time.
    const auto failure = failureOf([&] {
        switch (recordFileState(files_, journalFolder())) {
            case RecordFileState::Mailed:
                discardMailedRecordFile(files_, journalFolder());
                break;
            case RecordFileState::Unsent:
                if (sendMayHaveReachedServer(files_, journalFolder())) {
                    mail_.resendUnchanged();
                    break;
                }
                if (const LogWrite logged =
                        writeLog(LogMode::Entry,
                                 "El Archivo " + std::string(kRecordFileName) +
                                     " anterior NO se envió: se conserva y se le agregan los "
                                     "registros de esta lectura ...")) {
                    raise(logged->number, logged->description);
                }
                break;
            case RecordFileState::Empty:
                break;
        }
    });
    if (failure) writer_.blockRecordFile(*failure);
}

void DownloadRun::noteUnclaimedEntries() {
    // A terminal of the list the run did not ask who it is may be the one an
    // entry at its address belongs to (any of them, for an entry of an
    // earlier version, kept by number alone): the entry waits for it.
    const auto mayBeItsOwn = [&](const JournalEntry& entry) {
        return std::any_of(report_.terminals.begin(), report_.terminals.end(),
                           [&](const TerminalReport& t) {
                               if (t.number)
                                   return journalEntryName(t.address, *t.number) == entry.name;
                               return entry.address.empty() || t.address == entry.address;
                           });
    };
    for (const JournalEntry& entry : writer_.entriesLeft()) {
        if (entry.writing || mayBeItsOwn(entry)) continue;
        report_.unclaimed.push_back(entry.name);
        const std::string text =
            "AVISO: " + (journalFolder() / entry.name).string() + " guarda " +
            std::to_string(static_cast<std::int64_t>(entry.keys.size())) +
            " registro(s) ya escritos del reloj número " +
            std::to_string(entry.terminal.value_or(0)) +
            (entry.address.empty() ? "" : " en " + entry.address) +
            ", que no se borraron de él, y ningún reloj de esta corrida los trajo de nuevo; un "
            "reloj los reconoce mientras conserve su número o su dirección (si ese reloj ya se "
            "borró o ya no existe, el archivo puede borrarse) ...";
        outlet_.logLine(text);
        outlet_.noteProblem(text);
        outlet_.tellOperator(LogPriority::Warning, text);
    }
}

ExitStatus DownloadRun::endRun() {
    noteUnclaimedEntries();
    if (fetchAhead_) services_.observer.terminalsUnderWay({});
    services_.observer.terminalsDone();
    progress_.closingAnimation();

    ExitStatus status = ExitStatus::Finished;
    const MailStageOutcome mail = mail_.finish(recordFileReset_, writer_.holdMail());
    MailEnd mailEnd;
    mailEnd.recordsSent = mail_.recordsMailed();
    if (report_.mail == MailResult::Sent) mailEnd.sentTo = settings_.MailTo;
    mailEnd.failed = mailFailed(mail);
    mailEnd.stopped = stopRequested() != 0;
    services_.observer.mailEnded(mailEnd);
    if (mail == MailStageOutcome::Sent) services_.observer.mailSent();
    if (mailFailed(mail)) status = ExitStatus::MailFailed;
    if (const int signal = stopRequested()) {
        logStopRequest(signal, mailTried(mail));
        status = ExitStatus::Interrupted;
    } else if (status == ExitStatus::Finished && unregistered()) {
        status = ExitStatus::UnregisteredTerminal;
    } else if (status == ExitStatus::Finished &&
               (writer_.holdMail() || !report_.failedNames().empty() || report_.setAside() > 0 ||
                numbers_.shared())) {
        status = ExitStatus::Incomplete;
    }

    removeExpiredBackupFiles();

    // A log that lost lines says why in its closing line.
    const Failure closing = outlet_.closingFailure();
    outlet_.writeFailures();
    outlet_.logLine(failureLogText(closing.number, closing.description));
    window_.canClose = true;
    if (failureOf([&] { services_.observer.closeWindow(window_); })) outlet_.logUnwritableAtClose();
    writeSummary();
    return status;
}

void DownloadRun::removeExpiredBackupFiles() {
    if (!settings_.keepBackupDays) return;
    // The run's own day, from the name of its backup file: a run that went
    // past midnight never removes the files it wrote.
    const auto today = backupNameDay(files_.datedFileName);
    if (!today) return;
    if (const auto failure = failureIn([&] {
            removeExpiredBackups(backupFolder(), *today, *settings_.keepBackupDays,
                                 [this](const std::string& line) { outlet_.logLine(line); });
        })) {
        outlet_.failure(*failure, Guard::Records);
    }
}

void DownloadRun::logStopRequest(int signal, bool mailTried) {
    std::string text =
        "Corrida detenida por la señal " + signalName(signal) + " (" + std::to_string(signal) + "): ";
    if (report_.mail == MailResult::Sent) {
        text += "el correo ya se había enviado ...";
    } else if (report_.mail == MailResult::Unknown) {
        text += "el correo pudo haberse enviado; el Archivo " + std::string(kRecordFileName) +
                " se envía de nuevo sin cambios en la siguiente corrida ...";
    } else if (mailTried) {
        text += "el envío del correo se interrumpió; el Archivo " + std::string(kRecordFileName) +
                " se envía en la siguiente corrida ...";
    } else {
        text +=
            "el reloj en curso no se borra, los relojes que faltan no se visitan y no se envía "
            "correo; los registros que quedan se leen en la siguiente corrida ...";
    }
    outlet_.logLine(text);
    outlet_.noteProblem(text);
    outlet_.tellOperator(LogPriority::Error, text);
}

void DownloadRun::writeSummary() {
    const std::string text = summaryLine(report_);
    outlet_.logLine(text);
    services_.observer.runSummary({text, !report_.failedNames().empty()});
}

bool DownloadRun::unregistered() const {
    return std::any_of(report_.terminals.begin(), report_.terminals.end(),
                       [](const TerminalReport& t) {
                           return t.outcome == TerminalOutcome::Unregistered;
                       });
}

ClockSetting DownloadRun::clockSettingFor(const TerminalEntry& entry) {
    ClockSetting setting;
    if (settings_.health.adjustment == ClockAdjustment::WhenSynchronised) {
        if (!hostSync_) hostSync_ = hostClock().synchronisation();
        setting.hostSync = *hostSync_;
    }
    setting.zoneGiven = !entry.zone.empty();
    setting.zoneUnknown = entry.zoneProblem.has_value();
    if (!setting.zoneGiven) {
        if (hostZone_.empty()) hostZone_ = hostTimeZoneName();
        setting.hostZone = hostZone_;
    }
    return setting;
}

TerminalTarget DownloadRun::targetOf(const TerminalEntry& entry) const {
    if (entry.address.empty()) return {};
    return {entry.address, entry.host, entry.port.value_or(services_.port),
            entry.kind == AddressKind::Name};
}

const NameResolver& DownloadRun::resolver() const {
    return services_.resolver ? *services_.resolver : systemNameResolver();
}

const HostClock& DownloadRun::hostClock() const {
    return services_.hostClock ? *services_.hostClock : systemHostClock();
}

TerminalReport& DownloadRun::terminalReport(int i) {
    return report_.terminals.at(static_cast<std::size_t>(i - 1));
}

}  // namespace corwin::exporter
