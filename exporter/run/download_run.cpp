#include "exporter/run/download_run.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "exporter/base/run_log.h"
#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/config/terminal_list.h"
#include "exporter/config/terminal_register.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/records/record_step.h"
#include "exporter/terminal/terminal_connection.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/journal_stream.h"
#include "runtime/quoted_text.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/text_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// How a terminal whose link did not open ended, from the cause its device
// found; the outcome words of the history and the metrics stay as they are.
TerminalOutcome linkOutcome(LinkCause cause) {
    switch (cause) {
        case LinkCause::Refused:
            return TerminalOutcome::Refused;
        case LinkCause::NoAnswer:
            return TerminalOutcome::NoAnswer;
        case LinkCause::None:
        case LinkCause::HungUp:
        case LinkCause::PasswordWanted:
        case LinkCause::BadReply:
        case LinkCause::Unreachable:
        case LinkCause::Broken:
            break;
    }
    return TerminalOutcome::LinkFailed;
}

}  // namespace

RunHooks defaultRunHooks() {
    return RunHooks{[] { ui::processEvents(); }};
}

DownloadRun::DownloadRun(RunServices services, MainWindowState& window, Settings settings,
                         RunFiles files, RunReport& report)
    : services_(std::move(services)),
      window_(window),
      settings_(std::move(settings)),
      files_(std::move(files)),
      report_(report) {}

template <class F>
bool DownloadRun::step(F&& action, Guard guard) {
    try {
        action();
        return true;
    } catch (const VbError& e) {
        trapped(e.number(), e.description(), guard);
    } catch (const std::bad_alloc&) {
        trapped(err::OutOfMemory, errorDescription(err::OutOfMemory), guard);
    } catch (const std::exception& e) {
        trapped(err::InvalidProcedureCall, e.what(), guard);
    }
    return false;
}

void DownloadRun::trapped(int number, std::string description, Guard guard) {
    if (guard == Guard::Records && visit_ && !visit_->failure) {
        visit_->failure = Failure{number, description};
    }
    if (silent_) {
        pending_ = Failure{number, std::move(description)};
        return;
    }
    // Failures that keep records on a terminal also reach standard error, for
    // the person who starts a run by hand.
    if (guard == Guard::Records) {
        services_.diagnostics << logPriority(LogPriority::Error)
                              << "Pakto_eMail: " << failureLogText(number, description) << "\n";
    }
    if (const auto logFailure =
            failureOf([&] { writeLog(LogMode::Entry, failureLogText(number, description)); })) {
        rememberLogFailure(*logFailure);
        if (!logFailureReported_) {
            services_.diagnostics << logPriority(LogPriority::Error)
                                  << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                                  << "; ERROR: " << number << " - " << description << "\n";
            logFailureReported_ = true;
        }
    }
}

void DownloadRun::setLogging() {
    silent_ = false;
    pending_.reset();
}

void DownloadRun::setSilent() {
    silent_ = true;
    pending_.reset();
}

void DownloadRun::logLine(const std::string& text) {
    step(
        [&] {
            if (const auto failure = failureOf([&] { writeLog(LogMode::Entry, text); })) {
                rememberLogFailure(*failure);
                throw *failure;
            }
        },
        Guard::Harmless);
}

void DownloadRun::rememberLogFailure(const VbError& failure) {
    if (logFailure_) return;
    logFailure_ = Failure{failure.number(), failure.description()};
    noteProblem("No se puede escribir el LOG " + logFilePath().string() + "; ERROR: " +
                decimal(failure.number()) + " - " + failure.description());
}

void DownloadRun::yield() {
    if (services_.hooks.yield) services_.hooks.yield();
}

void DownloadRun::setBar(std::int32_t value) {
    window_.bar.setValue(value);
    services_.observer.barChanged(window_.bar);
}

void DownloadRun::setGauge(float value) {
    window_.gauge.setValue(value);
    services_.observer.gaugeChanged(window_.gauge);
}

void DownloadRun::drainBar() {
    services_.observer.drainBar(window_.bar, [this] { yield(); });
}

ExitStatus DownloadRun::ProcessTerminals() {
    total_ = 0;
    setLogging();
    const int n = static_cast<int>(window_.terminalList.size());
    if (n < 1) {
        showRunMessage(
            "NO se puede continuar, ya que no hay Relojes Declarados, favor de checar su "
            "información, Gracias ...",
            ui::Buttons::OK, ui::Icon::Critical, "ERROR, NO HAY RELOJES DECLARADOS");
        noteProblem("NO hay relojes declarados en " + terminalListPath().string());
        return ExitStatus::NoTerminals;
    }
    Gauge& gauge = window_.gauge;
    gauge.setMin(0);
    gauge.setMax(static_cast<float>(n));
    setGauge(0);
    yield();

    report_.declared = n;
    report_.terminals.clear();
    for (int i = 1; i <= n; ++i) {
        const std::string& line = window_.terminalList[static_cast<std::size_t>(i - 1)];
        TerminalReport terminal;
        terminal.position = i;
        // The list is a file anyone may have filled with anything: what the
        // summary, the history and the mails repeat of a line is quoted short.
        terminal.line = quotedText(line);
        terminal.name = quotedText(lineName(line));
        report_.terminals.push_back(std::move(terminal));
    }
    reportChanged();
    // A terminal listed twice is read twice, one visit after the other (also
    // when terminals are visited at the same time): said once, up front.
    for (const RepeatedTerminal& repeated : repeatedTerminals(window_.terminalList)) {
        const std::string text = repeatedTerminalText(repeated, window_.terminalList);
        logLine(text);
        services_.diagnostics << logPriority(LogPriority::Warning) << "Pakto_eMail: " << text
                              << "\n";
    }
    undoInterruptedWrites();
    services_.linkLimits.visit = settings_.visitLimit;
    startFetchingAhead();
    try {
        // A stop request ends the run between terminals.
        for (int i = 1; i <= n && stopRequested() == 0; ++i) visitTerminal(i, n);
    } catch (const RunStopped&) {
        // Only an unregistered terminal stops the run here.
        TerminalReport& stopped = terminalReport(visitedLast_);
        stopped.outcome = TerminalOutcome::Unregistered;
        stopped.reason = "no está registrado en [Relojes]";
        noteProblem("Reloj " + stopped.name + " NO registrado: la corrida se detuvo");
        writeSummary();
        throw;
    }
    return endRun();
}

void DownloadRun::startFetchingAhead() {
    const std::size_t n = window_.terminalList.size();
    // One at a time, a window still wants the talk off its own thread: the
    // same worker then talks with each terminal only once the run is done
    // with the one before, which is exactly one after another.
    const bool ahead = settings_.simultaneous > 1 || services_.talkOffThread;
    if (!services_.newDevice || !ahead || n < 1) return;
    std::vector<std::string> addresses;
    for (const std::string& line : window_.terminalList) {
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
    // terminal up itself (and stops at an unregistered one).
    fetchAhead_ = std::make_unique<FetchAhead>(std::move(addresses), services_.port,
                                               services_.linkLimits, settings_.simultaneous,
                                               services_.newDevice, registerAsItIs());
}

std::optional<std::vector<RegisterEntry>> DownloadRun::registerAsItIs() {
    std::optional<std::vector<RegisterEntry>> entries;
    [[maybe_unused]] const auto unreadable = failureOf([&] { entries = readTerminalRegister(); });
    return entries;
}

bool DownloadRun::replay(const std::optional<CallFailure>& failure, Guard guard) {
    if (!failure) return true;
    trapped(failure->number, failure->description, guard);
    return false;
}

void DownloadRun::visitTerminal(int i, int n) {
    // With terminals fetched ahead, this one's fetch is done (or under way);
    // the run waits for it, and lets it go at the end.
    TerminalFetch* ahead = nullptr;
    const auto index = static_cast<std::size_t>(i - 1);
    if (fetchAhead_) {
        ahead = &fetchAhead_->take(index, [&] {
            showUnderWay(n);
            yield();
        });
        showUnderWay(n);
    }
    const auto released = onScopeExit([&] {
        if (fetchAhead_) fetchAhead_->release(index);
    });

    // The gauge shows the terminal the run takes, whether or not the
    // terminals after it are being talked to already.
    setGauge(static_cast<float>(i));
    yield();
    const std::string& line = window_.terminalList[index];
    if (const auto problem = addressProblem(line)) {
        // Only a well-formed address is connected to: anything else (a name,
        // an IPv6 address, a port, three parts ...) is a terminal that was not
        // read, named in the summary by its line's first word.
        const std::string text = "Reloj " + decimal(i) + ": la línea «" + quotedText(line) +
                                 "» no tiene una dirección IPv4 válida (" + *problem +
                                 "); no se conecta ...";
        logLine(text);
        services_.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << text << "\n";
        TerminalReport& report = terminalReport(i);
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = *problem;
        finishTerminal(i, n, report.name, "dirección no válida (" + *problem + ")");
        return;
    }
    std::string address;
    if (!step([&] { address = terminalAddress(line); })) {
        // A line whose address cannot be read (a part such as 9e999 overflows)
        // is a terminal that was not read; the rest of the list is still
        // visited. The summary names it by its line's first word.
        TerminalReport& report = terminalReport(i);
        report.name = quotedText(addressToken(line));
        report.outcome = TerminalOutcome::InvalidAddress;
        report.reason = "la dirección no se puede leer";
        finishTerminal(i, n, report.name, "la dirección no se puede leer");
        return;
    }
    visitedLast_ = i;
    TerminalReport& report = terminalReport(i);
    report.address = address;
    report.name = address;
    services_.observer.terminalStarted(i, n, address);

    // One at a time the run fetches the terminal itself, through its device.
    TerminalFetch here;
    if (!ahead) {
        static const std::atomic<bool> never{false};
        here = fetchTerminal(services_.device, address, services_.port, services_.linkLimits,
                             registerAsItIs(), FetchDepth::Records, never);
    }
    TerminalFetch& fetch = ahead ? *ahead : here;
    const auto current = temporarily(device_, fetch.link);
    // The connection's lines, and the failure of a link that broke while it
    // was being opened.
    bool connected = step([&] {
        logConnection(fetch);
        if (const auto& failure = fetch.connection.failure) {
            raise(failure->number, failure->description);
        }
    });
    connected = connected && fetch.connected();
    const LinkFailure& why = fetch.linkFailure;
    bool read = false;
    std::string outcome = "NO contesta";
    if (!connected && !why.reason.empty()) {
        outcome += " (" + why.reason + ")";
        services_.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: Reloj " << i
                              << " (" << address << "): Conexión FALLIDA, causa: " << why.reason
                              << "\n";
    }
    if (connected) {
        Visit visit;
        visit.address = address;
        // Whatever ends the visit, the pointer to it goes with it.
        const auto collecting = temporarily(visit_, &visit);
        readConnected(visit, fetch);
        read = visit.cleared && !visit.stopped;
        report.number = visit.number;
        report.records = visit.linesNow;
        report.setAside = visit.writtenNow - visit.linesNow;
        report.left = visit.left;
        outcome = visitOutcome(visit);
        report.outcome = read ? TerminalOutcome::Read : TerminalOutcome::NotCleared;
        if (!read) report.reason = visit.keptBecause;
    } else {
        report.outcome = linkOutcome(why.cause);
        report.reason = why.reason.empty() ? "no se pudo conectar" : why.reason;
    }
    if (window_.bar.Value() > 0) drainBar();
    if (connected) step([&] { replay(DisconnectTerminal(*fetch.link)); });
    finishTerminal(i, n, address, outcome);
}

void DownloadRun::showUnderWay(int n) {
    std::vector<std::string> lines;
    for (const std::size_t j : fetchAhead_->underWay()) {
        std::string address;
        [[maybe_unused]] const auto unreadable =
            failureOf([&] { address = terminalAddress(window_.terminalList[j]); });
        lines.push_back("Reloj " + decimal(static_cast<std::int64_t>(j + 1)) + " de " + decimal(n) +
                        " (" + address + ")");
    }
    services_.observer.terminalsUnderWay(lines);
}

void DownloadRun::finishTerminal(int i, int n, const std::string& name,
                                 const std::string& outcome) {
    services_.observer.terminalFinished(i, n, name, outcome);
    reportChanged();
}

void DownloadRun::reportChanged() {
    if (services_.reportChanged) services_.reportChanged(report_);
}

std::string DownloadRun::visitOutcome(const Visit& visit) const {
    std::string text;
    if (visit.cleared && !visit.stopped) {
        text = "leído y borrado";
    } else if (visit.failure) {
        text = "NO se borra: ERROR: " + decimal(visit.failure->number) + " - " +
               visit.failure->description;
    } else {
        text = "NO se borra";
    }
    text += ", " + decimal(visit.linesNow) + " registros";
    if (visit.writtenNow > visit.linesNow)
        text += ", " + decimal(visit.writtenNow - visit.linesNow) + " apartados";
    if (visit.left > 0) text += ", " + decimal(visit.left) + " quedan en el reloj";
    return text;
}

void DownloadRun::readConnected(Visit& visit, const TerminalFetch& fetch) {
    // The fetch's answers, in the order the calls were made: each failure is
    // trapped at its place, as if the run had made the call itself.
    yield();
    replay(fetch.identity.failure);
    visit.number = fetch.identity.value.number;
    noteNumber(visit);
    yield();
    visit.identification = fetch.identity.value.model;
    // A register that cannot be read leaves the type at 0: no record is read
    // and the terminal is not cleared.
    step([&] { visit.type = TerminalTypeOf(visit.identification); });
    logLine("Número de Reloj: " + decimal(visit.number));
    logLine("Reloj tipo: " + decimal(visit.type) + " - " +
            (Trim(visit.identification).empty() ? std::string("Firmware Sin Modelo de Reloj ...")
                                                : visit.identification));
    visit.twoDigit = toolbox::StrZero(decimal(visit.number), 2);
    yield();
    replay(fetch.count.failure);
    visit.count = fetch.count.value;
    logLine("Cantidad de Registros a leer: " + decimal(visit.count));
    step(
        [&] {
            const std::int64_t sum = static_cast<std::int64_t>(total_) + visit.count;
            if (sum > std::numeric_limits<std::int32_t>::max() ||
                sum < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            total_ = static_cast<std::int32_t>(sum);
        },
        Guard::Harmless);

    replay(fetch.load.failure);
    // Records read for another form than the run's (the register changed
    // between the fetch and now) are none: nothing is written from them.
    visit.loaded = fetch.load.value && fetch.type == visit.type;
    if (visit.loaded) {
        visit.counter = 0;
        if (!recordFileReset_) {
            resetRecordFile();
            recordFileReset_ = true;
        }
        setLogging();
        openFiles(visit);
        if (visit.type == 1) {
            shortFormLoop(visit, fetch);
        } else if (visit.type == 2) {
            fullFormLoop(visit, fetch);
        }
        closeFiles(visit);
        if (visit.writtenBefore > 0) {
            logLine("Reloj " + decimal(visit.number) + ": " + decimal(visit.writtenBefore) +
                    " registro(s) ya se habían escrito en una lectura anterior; no se escriben "
                    "de nuevo ...");
        }
        if (visit.left > 0) {
            logLine("Reloj " + decimal(visit.number) + ": " + decimal(visit.left) +
                    " registro(s) se quedan en el reloj para la siguiente lectura ...");
        }
        if (const std::int32_t setAside = visit.writtenNow - visit.linesNow; setAside > 0) {
            logLine("Reloj " + decimal(visit.number) + ": " + decimal(setAside) +
                    " registro(s) apartado(s) en " + files_.rejectedFilePath.string() + " ...");
        }
    }
    clearOrKeep(visit);
    drainBar();
}

void DownloadRun::undoInterruptedWrites() {
    std::vector<JournalRecovery> done;
    if (const auto failure = failureOf([&] { done = recoverInterruptedWrites(journalFolder()); })) {
        journalUnreadable_ = true;
        holdMail_ = true;
        const std::string text =
            "El Diario de registros NO se puede leer; ningún registro se escribe ni se "
            "borra en esta corrida; ERROR: " +
            decimal(failure->number()) + " - " + failure->description();
        logLine(text);
        noteProblem(text);
        return;
    }
    for (const JournalRecovery& r : done) {
        if (r.failure) {
            unrecovered_.insert(r.entry);
            holdMail_ = true;
            const std::string text =
                "Reloj " + decimal(r.terminal) +
                ": NO se pudo deshacer la escritura interrumpida de una corrida anterior; "
                "ERROR: " +
                decimal(r.failure->number()) + " - " + r.failure->description();
            logLine(text);
            noteProblem(text);
        } else {
            logLine("Reloj " + decimal(r.terminal) +
                    ": se deshizo la escritura interrumpida de una corrida anterior; sus "
                    "registros se leen de nuevo ...");
        }
    }
}

void DownloadRun::resetRecordFile() {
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
                    resendUnchanged();
                    break;
                }
                writeLog(LogMode::Entry,
                         "El Archivo " + std::string(kRecordFileName) +
                             " anterior NO se envió: se conserva y se le agregan los "
                             "registros de esta lectura ...");
                break;
            case RecordFileState::Empty:
                break;
        }
    });
    if (failure) recordFileBlocked_ = *failure;
}

void DownloadRun::logMaybeSent() {
    logLine("El Archivo " + std::string(kRecordFileName) +
            " anterior pudo haberse enviado: su envío anterior se interrumpió o no tuvo "
            "respuesta; se envía de nuevo sin cambios (el mismo Message-ID lo identifica como "
            "copia) ...");
}

void DownloadRun::resendUnchanged() {
    // New lines would make it another message: it goes out as it is first.
    logMaybeSent();
    // The run has read nothing yet: the copy carries no summary of its own.
    const MailOutcome mail = sendRecordFile("", SendKind::Copy);
    if (!mail.sent) {
        resendFailed_ = true;
        raise(mail.number, mail.description);
    }
    discardMailedRecordFile(files_, journalFolder());
}

MailOutcome DownloadRun::sendRecordFile(const std::string& summary, SendKind kind) {
    // Without the note, a send whose outcome stays unknown could not be told
    // from one that never went out, and the next run would add lines to a
    // file the server may hold: the file is then not sent in this run.
    if (const auto unnoted = failureOf([&] { noteSendStarting(files_, journalFolder()); })) {
        const MailOutcome mail = MailOutcome::failure(unnoted->number(), unnoted->description());
        report_.mail = kind == SendKind::Copy ? MailResult::Unknown : MailResult::NotSent;
        report_.mailFailure = "ERROR: " + decimal(mail.number) + " - " + mail.description;
        const std::string text = "El Archivo " + std::string(kRecordFileName) +
                                 " no se envía: no se pudo anotar su envío en " +
                                 journalFolder().string() + "; " + report_.mailFailure;
        logLine(text);
        noteProblem(text);
        return mail;
    }
    // The file counts as mailed the moment the server accepts it, before the
    // mailer takes its leave: a run stopped after that never sends the same
    // lines again.
    const MailOutcome mail = dispatchRecordMail(services_.mailer, settings_, files_.recordFilePath,
                                                summary, [this] { markMailed(); });
    if (mail.sent) {
        [[maybe_unused]] const auto ended = failureOf([&] { noteSendEnded(journalFolder()); });
        report_.mail = MailResult::Sent;
        return mail;
    }
    report_.mailFailure = "ERROR: " + decimal(mail.number) + " - " + mail.description;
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
        logLine(text);
        noteProblem(text);
        return mail;
    }
    // Refused before the end of the data, or by a reply to it: the server
    // holds nothing, and the file waits for the next run as unsent.
    [[maybe_unused]] const auto ended = failureOf([&] { noteSendEnded(journalFolder()); });
    report_.mail = MailResult::NotSent;
    noteProblem("El correo NO se envió; " + report_.mailFailure);
    return mail;
}

void DownloadRun::openFiles(Visit& visit) {
    const bool reads = visit.type == 1 || visit.type == 2;
    if (!step([&] { backup_.open(files_.backupFilePath); })) visit.stopped = true;
    if (!step([&] {
            if (recordFileBlocked_) throw *recordFileBlocked_;
            record_.open(files_.recordFilePath);
        })) {
        visit.stopped = true;
        holdMail_ = true;
    }
    if (reads && !visit.stopped) beginJournal(visit);
}

void DownloadRun::beginJournal(Visit& visit) {
    const bool begun = step([&] {
        if (journalUnreadable_ ||
            unrecovered_.count(journalEntryName(visit.address, visit.number)) ||
            unrecovered_.count(legacyJournalEntryName(visit.number))) {
            raise(err::PathFileAccessError,
                  "el Diario de registros del reloj no está al día: " +
                      (journalFolder() / journalEntryName(visit.address, visit.number)).string());
        }
        visit.journal.emplace(journalFolder(), visit.address, visit.number);
        const std::uint64_t rejected = fileLength(files_.rejectedFilePath).value_or(0);
        visit.journal->beginWrite({{files_.backupFilePath, backup_.length()},
                                   {files_.recordFilePath, record_.length()},
                                   {files_.rejectedFilePath, rejected}});
    });
    if (!begun) {
        visit.stopped = true;
        holdMail_ = true;
    }
}

void DownloadRun::closeFiles(Visit& visit) {
    bool flushed = step([&] { backup_.close(); });
    if (!step([&] { record_.close(); })) {
        flushed = false;
        holdMail_ = true;
    }
    if (rejected_.isOpen() && !step([&] { rejected_.close(); })) flushed = false;
    if (!visit.journal || !visit.journal->writing()) return;
    // Lines that may not have reached the disk are taken back: their records
    // stay on the terminal.
    if (!flushed) undoVisit(visit);
    if (!step([&] { visit.journal->commit(); })) {
        holdMail_ = true;
        undoVisit(visit);
    }
}

void DownloadRun::undoVisit(Visit& visit) {
    // Should a file not go back, the journal still holds the lengths, and the
    // next run cuts it back before anything else.
    for (const FileMark& mark : visit.journal->marks()) {
        step([&] { cutFileBack(mark.path, mark.length); });
    }
    visit.journal->dropNoted();
    visit.left += visit.writtenNow;
    visit.writtenNow = 0;
    visit.linesNow = 0;
    visit.stopped = true;
}

void DownloadRun::stopWriting(Visit& visit, const VbError& failure) {
    trapped(failure.number(), failure.description(), Guard::Records);
    visit.stopped = true;
    ++visit.left;
    holdMail_ = true;
}

bool DownloadRun::needsWriting(Visit& visit, const std::string& key) {
    if (visit.journal && visit.journal->takeWritten(key)) {
        ++visit.writtenBefore;
        return false;
    }
    // A stop request ends the writing as a failed write does: the lines
    // written stay and go into the journal, the rest stay on the terminal.
    if (!visit.stopped && stopRequested() != 0) visit.stopped = true;
    if (visit.stopped) ++visit.left;
    return !visit.stopped;
}

void DownloadRun::shortFormLoop(Visit& visit, const TerminalFetch& fetch) {
    for (const ShortFormRecord& record : fetch.shortRecords) {
        ++visit.fetched;
        takeRecord(visit, shortFormStep(record, {visit.twoDigit, visit.type}));
    }
    replay(fetch.recordFailure);
}

void DownloadRun::fullFormLoop(Visit& visit, const TerminalFetch& fetch) {
    setSilent();
    for (const FullFormRecord& record : fetch.fullRecords) {
        ++visit.fetched;
        yield();
        takeRecord(visit, fullFormStep(record, {visit.twoDigit, visit.type}));
    }
    replay(fetch.recordFailure);
}

void DownloadRun::takeRecord(Visit& visit, const RecordStep& record) {
    if (!needsWriting(visit, record.key)) {
        if (record.counted) advanceBar(visit);
        return;
    }
    if (!record.counted) {
        // Not counted; kept in the rejected-records file, with its reason.
        rejectRecord(visit, record.key, record.rejection, record.setAsideReason);
        return;
    }
    if (const auto& failure = record.conversionFailure) {
        trapped(failure->number(), failure->description(), Guard::Harmless);
    }
    for (const std::string& text : record.logLines) logLine(text);
    if (record.line) {
        writeLine(visit, record.key, *record.line);
    } else {
        rejectRecord(visit, record.key, record.rejection, record.setAsideReason);
    }
    advanceBar(visit);
}

void DownloadRun::writeLine(Visit& visit, const std::string& key, const std::string& line) {
    // Both files take the line or neither does.
    const std::uint64_t backupBefore = backup_.length();
    if (const auto failure = failureOf([&] { backup_.writeLine(line); })) {
        stopWriting(visit, *failure);
        return;
    }
    if (const auto failure = failureOf([&] { record_.writeLine(sealedRecordLine(line)); })) {
        if (failureOf([&] { backup_.cutBack(backupBefore); })) undoVisit(visit);
        stopWriting(visit, *failure);
        return;
    }
    visit.journal->noteWritten(key);
    ++visit.writtenNow;
    ++visit.linesNow;
    logLine("Registro: " + line);
}

void DownloadRun::advanceBar(Visit& visit) {
    ++visit.counter;
    yield();
    step(
        [&] {
            if (visit.count == 0) raise(err::DivisionByZero);
            const double share = std::floor(static_cast<double>(visit.counter) /
                                            static_cast<double>(visit.count) * 100.0);
            if (share > std::numeric_limits<std::int32_t>::max() ||
                share < std::numeric_limits<std::int32_t>::min()) {
                raise(err::Overflow);
            }
            setBar(static_cast<std::int32_t>(share));
        },
        Guard::Harmless);
    yield();
}

void DownloadRun::rejectRecord(Visit& visit, const std::string& key, const std::string& line,
                               const std::string& reason) {
    const auto failure = failureOf([&] {
        if (!rejected_.isOpen()) rejected_.open(files_.rejectedFilePath);
        rejected_.writeLine(line);
    });
    if (failure) {
        stopWriting(visit, *failure);
        return;
    }
    visit.journal->noteWritten(key);
    ++visit.writtenNow;
    logLine("Registro apartado: " + reason + " ...");
}

void DownloadRun::clearOrKeep(Visit& visit) {
    std::string reason;
    if (visit.failure) {
        reason = "ERROR: " + decimal(visit.failure->number) + " - " + visit.failure->description;
    } else if (!visit.loaded) {
        reason = "sus registros no se cargaron";
    } else if (visit.type != 1 && visit.type != 2) {
        reason = "su tipo " + decimal(visit.type) + " no se lee";
    } else if (const int signal = stopRequested()) {
        reason = "la corrida se detiene por la señal " + signalName(signal);
    }
    if (!reason.empty()) {
        logLine("Reloj " + decimal(visit.number) + " NO se borra: " + reason);
        visit.keptBecause = reason;
        return;
    }
    if (!holdsOnlyWhatWasRead(visit)) {
        visit.keptBecause = "tiene más registros de los que se leyeron";
        return;
    }
    bool cleared = false;
    const auto clear = device_->clear();
    if (replay(clear.failure())) cleared = clear.value();
    logLine("Clear registros del Reloj " + decimal(visit.number) + ": " + (cleared ? "OK" : "MAL"));
    visit.cleared = cleared;
    if (!cleared) {
        visit.keptBecause = visit.failure ? "ERROR: " + decimal(visit.failure->number) + " - " +
                                                visit.failure->description
                                          : "el borrado no se confirmó";
    } else if (visit.stopped) {
        visit.keptBecause = visit.failure ? "ERROR: " + decimal(visit.failure->number) + " - " +
                                                visit.failure->description
                                          : "no se escribieron todos sus registros";
    }
    // A journal entry that outlives the clear only passes over records that
    // are no longer there; the next clear removes it.
    if (cleared && visit.journal) step([&] { visit.journal->forget(); }, Guard::Harmless);
}

bool DownloadRun::holdsOnlyWhatWasRead(const Visit& visit) {
    // The terminal has been disabled since its read, so it cannot have taken
    // a punch; one that did anyway (or a record the read did not return)
    // would be wiped unread by the clear. The next run reads it, and the
    // journal keeps the records already written from being written again.
    const auto now = device_->recordCount();
    if (!replay(now.failure())) return false;
    const std::optional<std::int32_t> told = now.value();
    if (!told) {
        logLine("Reloj " + decimal(visit.number) +
                " NO se borra: no informa cuántos registros tiene ahora, y los que no se "
                "leyeron se perderían ...");
        return false;
    }
    if (*told > visit.fetched) {
        logLine("Reloj " + decimal(visit.number) + " NO se borra: tiene " + decimal(*told) +
                " registro(s) y se leyeron " + decimal(visit.fetched) +
                "; los que llegaron después de la lectura se leen en la siguiente corrida ...");
        return false;
    }
    return true;
}

void DownloadRun::noteNumber(const Visit& visit) {
    const auto [first, fresh] = numbers_.emplace(visit.number, visit.address);
    if (fresh || first->second == visit.address) return;
    sharedNumbers_ = true;
    const std::string text =
        "Reloj " + decimal(visit.number) + " en " + visit.address + ": el reloj en " +
        first->second +
        " tiene el mismo número; en el archivo de registros no se distingue qué registro viene "
        "de cuál (asigne a cada reloj un número propio) ...";
    logLine(text);
    noteProblem(text);
    services_.diagnostics << logPriority(LogPriority::Warning) << "Pakto_eMail: " << text << "\n";
}

bool DownloadRun::maybeSent() {
    bool maybe = false;
    step([&] { maybe = sendMayHaveReachedServer(files_, journalFolder()); }, Guard::Harmless);
    return maybe;
}

void DownloadRun::markMailed() {
    // From the server's acceptance on the mail counts as sent, also for a
    // run killed before the mailer returns.
    report_.mail = MailResult::Sent;
    reportChanged();
    MailedMark mark = MailedMark::Linked;
    const auto failure = failureOf([&] { mark = markRecordFileMailed(files_, journalFolder()); });
    if (failure) {
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) +
            " enviado NO se pudo marcar como enviado; ERROR: " + decimal(failure->number()) +
            " - " + failure->description();
        logLine(text);
        services_.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << text << "\n";
    } else if (mark == MailedMark::Emptied) {
        logLine("El Archivo " + std::string(kRecordFileName) +
                " enviado se vació: sus registros quedan en el respaldo del día ...");
    }
}

ExitStatus DownloadRun::endRun() {
    if (fetchAhead_) services_.observer.terminalsUnderWay({});
    services_.observer.terminalsDone();
    services_.observer.closingAnimation(window_.gauge, [this] { yield(); });
    yield();

    ExitStatus status = ExitStatus::Finished;
    // The record file goes out whenever it holds lines that were not mailed,
    // also those an interrupted or failed earlier run left.
    RecordFileState state = RecordFileState::Empty;
    step([&] { state = recordFileState(files_, journalFolder()); }, Guard::Harmless);
    bool mailTried = false;
    // A file no terminal added to since an earlier send without answer is
    // that send's copy: it goes out unchanged whatever else kept this run's
    // lines back, and it is never called unsent.
    const bool copy = state == RecordFileState::Unsent && !recordFileReset_ && maybeSent();
    if (state == RecordFileState::Unsent && resendFailed_) {
        // The file the server may hold could not be sent again in this run
        // (sendRecordFile logged why); it keeps its note and waits unchanged.
        report_.mail = MailResult::Unknown;
        status = ExitStatus::MailFailed;
    } else if (state == RecordFileState::Unsent && stopRequested() != 0) {
        // The next run mails it.
        report_.mail = copy ? MailResult::Unknown : MailResult::NotSent;
    } else if (state == RecordFileState::Unsent && holdMail_ && !copy) {
        const std::string text =
            "El Archivo " + std::string(kRecordFileName) +
            " NO se envía: no se pudieron escribir todos los registros; se enviará en la "
            "siguiente corrida ...";
        logLine(text);
        noteProblem(text);
        report_.mail = MailResult::NotSent;
    } else if (state == RecordFileState::Unsent) {
        mailTried = true;
        pending_.reset();
        if (copy) logMaybeSent();
        // Payroll reads in the mail which terminals were not read; a mail
        // that reaches them was sent.
        const MailOutcome mail = sendRecordFile(summaryLine(report_, MailResult::Sent),
                                                copy ? SendKind::Copy : SendKind::Fresh);
        if (mail.sent) {
            services_.observer.mailSent();
        } else {
            status = ExitStatus::MailFailed;
        }
    }
    if (const int signal = stopRequested()) {
        logStopRequest(signal, mailTried);
        status = ExitStatus::Interrupted;
    } else if (status == ExitStatus::Finished &&
               (holdMail_ || !report_.failedNames().empty() || report_.setAside() > 0 ||
                sharedNumbers_)) {
        status = ExitStatus::Incomplete;
    }

    // A log that lost lines says why in its closing line.
    const Failure closing = pending_ ? *pending_ : logFailure_.value_or(Failure{});
    setLogging();
    logLine(failureLogText(closing.number, closing.description));
    window_.canClose = true;
    if (failureOf([&] { services_.observer.closeWindow(window_); })) {
        if (!logFailureReported_) {
            services_.diagnostics << logPriority(LogPriority::Error)
                                  << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                                  << "\n";
            logFailureReported_ = true;
        }
    }
    writeSummary();
    return status;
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
    logLine(text);
    noteProblem(text);
    services_.diagnostics << logPriority(LogPriority::Error) << "Pakto_eMail: " << text << "\n";
}

void DownloadRun::writeSummary() {
    const std::string text = summaryLine(report_);
    logLine(text);
    services_.observer.runSummary(text);
}

void DownloadRun::noteProblem(const std::string& text) {
    report_.problems.push_back(text);
}

TerminalReport& DownloadRun::terminalReport(int i) {
    return report_.terminals.at(static_cast<std::size_t>(i - 1));
}

}  // namespace corwin::exporter
