#include "exporter/run/download_run.h"

#include <algorithm>

#include "exporter/base/run_log.h"
#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/config/terminal_list.h"
#include "exporter/config/terminal_register.h"
#include "exporter/records/backup_retention.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/run/terminal_calls.h"
#include "runtime/quoted_text.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"
#include "ui/message_box.h"

namespace corwin::exporter {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// The register's entries as they are now; none when it cannot be read.
std::optional<std::vector<RegisterEntry>> registerAsItIs() {
    std::optional<std::vector<RegisterEntry>> entries;
    [[maybe_unused]] const auto unreadable = failureOf([&] { entries = readTerminalRegister(); });
    return entries;
}

}  // namespace

DownloadRun::DownloadRun(RunServices services, MainWindowState& window, Settings settings,
                         RunFiles files, RunReport& report)
    : services_(std::move(services)),
      window_(window),
      settings_(std::move(settings)),
      files_(std::move(files)),
      report_(report),
      trap_(services_.diagnostics, report_),
      progress_(services_.observer, services_.hooks),
      writer_(files_, trap_),
      mail_(services_.mailer, settings_, files_, report_, trap_, [this] { reportChanged(); }) {}

ExitStatus DownloadRun::ProcessTerminals() {
    total_ = 0;
    trap_.setLogging();
    list_ = window_.terminalList;
    const int n = static_cast<int>(list_.size());
    if (n < 1) {
        showRunMessage(
            "NO se puede continuar, ya que no hay Relojes Declarados, favor de checar su "
            "información, Gracias ...",
            ui::Buttons::OK, ui::Icon::Critical, "ERROR, NO HAY RELOJES DECLARADOS");
        trap_.noteProblem("NO hay relojes declarados en " + terminalListPath().string());
        return ExitStatus::NoTerminals;
    }
    progress_.countTerminals(n);
    progress_.yield();
    listTerminals();
    writer_.undoInterruptedWrites();
    services_.linkLimits.visit = settings_.visitLimit;
    startFetchingAhead();
    // A stop request ends the run between terminals.
    for (int i = 1; i <= n && stopRequested() == 0; ++i) visitTerminal(i, n);
    return endRun();
}

void DownloadRun::listTerminals() {
    report_.declared = static_cast<int>(list_.size());
    report_.terminals.clear();
    int i = 0;
    for (const std::string& line : list_) {
        TerminalReport terminal;
        terminal.position = ++i;
        // The list is a file anyone may have filled with anything: what the
        // summary, the history and the mails repeat of a line is quoted short.
        terminal.line = quotedText(line);
        terminal.name = quotedText(lineName(line));
        // A line the run reaches with a readable address is known by it from
        // the start: a terminal the run never reaches keeps its identity.
        if (!addressProblem(line)) {
            [[maybe_unused]] const auto unreadable =
                failureOf([&] { terminal.address = terminalAddress(line); });
            if (!terminal.address.empty()) terminal.name = terminal.address;
        }
        report_.terminals.push_back(std::move(terminal));
    }
    reportChanged();
    // A terminal listed twice is read twice, one visit after the other (also
    // when terminals are visited at the same time): said once, up front.
    for (const RepeatedTerminal& repeated : repeatedTerminals(list_)) {
        const std::string text = repeatedTerminalText(repeated, list_);
        trap_.logLine(text);
        trap_.tellOperator(LogPriority::Warning, text);
    }
}

void DownloadRun::startFetchingAhead() {
    // One at a time, a window still wants the talk off its own thread: the
    // same worker then talks with each terminal only once the run is done
    // with the one before, which is exactly one after another.
    const bool ahead = settings_.simultaneous > 1 || services_.talkOffThread;
    if (!services_.newDevice || !ahead || list_.empty()) return;
    std::vector<std::string> addresses;
    for (const std::string& line : list_) {
        std::string address;
        // A line without a well-formed address is visited by the run alone,
        // which connects to nothing for it.
        if (!addressProblem(line)) {
            [[maybe_unused]] const auto unreadable =
                failureOf([&] { address = terminalAddress(line); });
        }
        addresses.push_back(std::move(address));
    }
    // The register as it is now, for the workers; the run still looks every
    // terminal up itself (and stops at an unregistered one). Every
    // connection has the port and the limits of the run.
    fetchAhead_ = std::make_unique<FetchAhead>(std::move(addresses), services_.port,
                                               services_.linkLimits, settings_.simultaneous,
                                               services_.newDevice, registerAsItIs(), hostClock());
}

void DownloadRun::visitTerminal(int i, int n) {
    // With terminals fetched ahead, this one's fetch is done (or under way);
    // the run waits for it, and lets it go at the end.
    TerminalFetch* ahead = nullptr;
    const auto index = static_cast<std::size_t>(i - 1);
    if (fetchAhead_) {
        ahead = &fetchAhead_->take(index, [&] {
            showUnderWay(n);
            progress_.yield();
        });
        showUnderWay(n);
    }
    const auto released = onScopeExit([&] {
        if (fetchAhead_) fetchAhead_->release(index);
    });

    // The gauge shows the terminal the run takes, whether or not the
    // terminals after it are being talked to already.
    progress_.setGauge(static_cast<float>(i));
    progress_.yield();
    const std::string& line = list_[index];
    if (const auto problem = addressProblem(line)) {
        // Only a well-formed address is connected to: anything else (a name,
        // an IPv6 address, a port, three parts ...) is a terminal that was not
        // read, named in the summary by its line's first word.
        const std::string text = "Reloj " + decimal(i) + ": la línea «" + quotedText(line) +
                                 "» no tiene una dirección IPv4 válida (" + *problem +
                                 "); no se conecta ...";
        trap_.logLine(text);
        trap_.tellOperator(LogPriority::Error, text);
        TerminalReport& report = terminalReport(i);
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = *problem;
        finishTerminal(i, n, report.name, {false, false, "dirección no válida (" + *problem + ")"});
        return;
    }
    std::string address;
    if (!trap_.step([&] { address = terminalAddress(line); })) {
        // A line whose address cannot be read (a part such as 9e999 overflows)
        // is a terminal that was not read; the rest of the list is still
        // visited. The summary names it by its line's first word.
        TerminalReport& report = terminalReport(i);
        report.name = quotedText(addressToken(line));
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = "la dirección no se puede leer";
        finishTerminal(i, n, report.name, {false, false, "la dirección no se puede leer"});
        return;
    }
    TerminalReport& report = terminalReport(i);
    report.address = address;
    report.name = address;
    services_.observer.terminalStarted(i, n, address);

    // One at a time the run fetches the terminal itself, through its device.
    TerminalFetch here;
    if (!ahead) {
        here = fetchOnRunThread(services_.device, address, services_.port, services_.linkLimits,
                                registerAsItIs(), hostClock());
    }
    TerminalFetch& fetch = ahead ? *ahead : here;
    // The connection's lines, and the failure of a link that broke while it
    // was being opened. A log that cannot take the lines is no failure of the
    // link: a terminal that answered is kept as it is, and said so.
    const auto unlogged = failureOf([&] { logConnection(fetch); });
    if (unlogged) trap_.trapped(unlogged->number(), unlogged->description(), Guard::Records);
    bool connected = trap_.step([&] {
        if (const auto& failure = fetch.connection.failure) {
            raise(failure->number, failure->description);
        }
    });
    connected = connected && fetch.connected();
    const LinkFailure& why = fetch.linkFailure;
    VisitEnd end{false, false, "NO contesta"};
    if (!connected && !why.reason.empty()) {
        end.text += " (" + why.reason + ")";
        trap_.tellOperator(LogPriority::Error, "Reloj " + decimal(i) + " (" + address +
                                                   "): Conexión FALLIDA, causa: " + why.reason);
    }
    if (connected && unlogged) {
        keepUnlogged(report, fetch, *unlogged, end);
    } else if (connected) {
        VisitParts parts{trap_,
                         writer_,
                         progress_,
                         numbers_,
                         total_,
                         [this] { prepareRecordFile(); },
                         settings_.health,
                         hostClock()};
        const VisitResult visit = exporter::visitTerminal(fetch, address, parts);
        report.number = visit.number;
        report.records = visit.lines;
        report.setAside = visit.setAside;
        report.left = visit.left;
        report.health = visit.health;
        end = {visit.read, visit.setAside > 0, visit.outcome, visit.health};
        if (visit.unregistered) {
            noteUnregistered(report, fetch.identity.value.model);
        } else {
            report.outcome = visit.read ? TerminalOutcome::Read : TerminalOutcome::NotCleared;
            if (!visit.read) report.reason = visit.keptBecause;
        }
    } else {
        report.outcome = linkOutcome(why.cause);
        report.reason = why.reason.empty() ? "no se pudo conectar" : why.reason;
    }
    if (progress_.barValue() > 0) progress_.drainBar();
    if (connected) trap_.step([&] { trap_.replay(KeptLink(fetch).disconnect()); });
    finishTerminal(i, n, address, end);
}

void DownloadRun::keepUnlogged(TerminalReport& report, const TerminalFetch& fetch,
                               const VbError& failure, VisitEnd& end) {
    if (!fetch.identity.failure) report.number = fetch.identity.value.number;
    report.outcome = TerminalOutcome::NotCleared;
    report.reason = "el LOG no se pudo escribir (ERROR: " + decimal(failure.number()) + " - " +
                    failure.description() + "); sus registros se quedan en el reloj";
    end = {false, false, "NO se borra: " + report.reason};
    trap_.tellOperator(LogPriority::Error, "Reloj " + decimal(report.position) + " (" +
                                               report.name + "): contestó, pero NO se lee ni se " +
                                               "borra: " + report.reason);
}

void DownloadRun::noteUnregistered(TerminalReport& report, const std::string& model) {
    report.outcome = TerminalOutcome::Unregistered;
    report.reason = "su modelo «" + quotedText(model) + "» no está registrado en [Relojes]";
    trap_.noteProblem("Reloj " + report.name + " NO registrado: " + report.reason +
                      "; no se leyó ni se borró");
}

void DownloadRun::showUnderWay(int n) {
    std::vector<std::string> lines;
    for (const std::size_t j : fetchAhead_->underWay()) {
        std::string address;
        [[maybe_unused]] const auto unreadable =
            failureOf([&] { address = terminalAddress(list_[j]); });
        lines.push_back("Reloj " + decimal(static_cast<std::int64_t>(j + 1)) + " de " + decimal(n) +
                        " (" + address + ")");
    }
    services_.observer.terminalsUnderWay(lines);
}

void DownloadRun::finishTerminal(int i, int n, const std::string& name, const VisitEnd& end) {
    services_.observer.terminalFinished(i, n, name, end);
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
            decimal(static_cast<std::int64_t>(entry.keys.size())) +
            " registro(s) ya escritos del Reloj " + decimal(entry.terminal.value_or(0)) +
            (entry.address.empty() ? "" : " en " + entry.address) +
            ", que no se borraron de él, y ningún reloj de esta corrida los trajo de nuevo; un "
            "reloj los reconoce mientras conserve su número o su dirección (si ese reloj ya se "
            "borró o ya no existe, el archivo puede borrarse) ...";
        trap_.logLine(text);
        trap_.noteProblem(text);
        trap_.tellOperator(LogPriority::Warning, text);
    }
}

ExitStatus DownloadRun::endRun() {
    noteUnclaimedEntries();
    if (fetchAhead_) services_.observer.terminalsUnderWay({});
    services_.observer.terminalsDone();
    progress_.closingAnimation();
    progress_.yield();

    ExitStatus status = ExitStatus::Finished;
    const MailStageOutcome mail = mail_.finish(recordFileReset_, writer_.holdMail());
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
    const Failure closing = trap_.closingFailure();
    trap_.setLogging();
    trap_.logLine(failureLogText(closing.number, closing.description));
    window_.canClose = true;
    if (failureOf([&] { services_.observer.closeWindow(window_); })) trap_.logUnwritableAtClose();
    writeSummary();
    return status;
}

void DownloadRun::removeExpiredBackupFiles() {
    if (!settings_.keepBackupDays) return;
    // The run's own day, from the name of its backup file: a run that went
    // past midnight never removes the files it wrote.
    const auto today = backupNameDay(files_.datedFileName);
    if (!today) return;
    trap_.step([&] {
        removeExpiredBackups(backupFolder(), *today, *settings_.keepBackupDays,
                             [this](const std::string& line) { trap_.logLine(line); });
    });
}

void DownloadRun::logStopRequest(int signal, bool mailTried) {
    std::string text =
        "Corrida detenida por la señal " + signalName(signal) + " (" + decimal(signal) + "): ";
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
    trap_.logLine(text);
    trap_.noteProblem(text);
    trap_.tellOperator(LogPriority::Error, text);
}

void DownloadRun::writeSummary() {
    const std::string text = summaryLine(report_);
    trap_.logLine(text);
    services_.observer.runSummary({text, !report_.failedNames().empty()});
}

bool DownloadRun::unregistered() const {
    return std::any_of(report_.terminals.begin(), report_.terminals.end(),
                       [](const TerminalReport& t) {
                           return t.outcome == TerminalOutcome::Unregistered;
                       });
}

const HostClock& DownloadRun::hostClock() const {
    return services_.hostClock ? *services_.hostClock : systemHostClock();
}

TerminalReport& DownloadRun::terminalReport(int i) {
    return report_.terminals.at(static_cast<std::size_t>(i - 1));
}

}  // namespace corwin::exporter
