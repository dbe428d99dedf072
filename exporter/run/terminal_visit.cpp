#include "exporter/run/terminal_visit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/run/visit_log.h"
#include "runtime/quoted_text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

class Visit {
  public:
    Visit(Fetch& fetch, const VisitDecision& decision, VisitParts& parts, TerminalReport& report)
        : fetch_(fetch), d_(decision), parts_(parts), report_(report),
          log_(parts.outlet, parts.health, report) {}

    void run();

  private:
    void passOver();
    void writeRecords();
    void advanceBar();
    // The first failure that keeps the terminal's records, in the order the
    // log shows them: the fetch's before its records, the writer's, the
    // records cut short.
    std::optional<Failure> firstFailure() const;
    void clearOrKeep();
    // False, with a log line, when the terminal holds more records than were
    // read from it: the clear would wipe those unread.
    bool holdsOnlyWhatWasRead();
    void adjustClock();
    void keep(KeepReason reason, const std::optional<Failure>& failure);
    std::optional<std::int32_t> recordsLeft() const;

    Fetch& fetch_;
    const VisitDecision& d_;
    VisitParts& parts_;
    TerminalReport& report_;
    VisitLog log_;

    WriterBlock block_;
    bool wrote_ = false;
    std::optional<Failure> writerFailure_;
    std::optional<Failure> clearFailure_;
    std::int32_t counter_ = 0;
    // The count the terminal reported last (the one before the clear, if it
    // was asked), when it told one.
    std::optional<std::int32_t> told_;
    bool cleared_ = false;
};

void Visit::run() {
    report_.number = d_.number;
    log_.identified(d_);
    if (d_.unregistered) {
        passOver();
        parts_.progress.drainBar();
        return;
    }
    log_.typed(fetch_.value, d_);
    if (!fetch_.value.failureAt(VisitStage::Count)) told_ = d_.count;
    report_.health = d_.health;
    if (d_.writes) writeRecords();
    clearOrKeep();
    // Only a visit that kept every record safe touches the clock; a stop
    // request leaves it as it is.
    if (cleared_ && !block_.stopped && stopRequested() == 0) adjustClock();
    parts_.progress.drainBar();
    report_.records = block_.linesNow;
    report_.setAside = block_.writtenNow - block_.linesNow;
    report_.left = recordsLeft();
}

void Visit::passOver() {
    // The register's own message and what to add to it, then the
    // terminal's lines: the run goes on with the other terminals.
    showRunMessage("Reloj: {" + d_.model +
                       "}, NO Registrado en el Archivo: .Ini, favor de registrarlo, Gracias ...",
                   ui::Buttons::OK, ui::Icon::Critical,
                   "RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ...");
    log_.passedOver();
    parts_.outlet.logLine(registerEntryAdvice(d_.model, d_.registerSize));
    log_.typed(fetch_.value, d_);
    report_.outcome = TerminalOutcome::Unregistered;
    report_.reason = "su modelo «" + quotedText(d_.model) + "» no está registrado en [Relojes]";
    parts_.outlet.noteProblem(terminalLabel(report_) + " NO registrado: " + report_.reason +
                              "; no se leyó ni se borró");
}

void Visit::writeRecords() {
    wrote_ = true;
    if (parts_.beforeWriting) parts_.beforeWriting();
    parts_.outlet.writeFailures();
    // The journal entries the terminal left under another address or number
    // are recognised by the records it returned.
    const bool reads = d_.type == 1 || d_.type == 2;
    block_ = parts_.writer.open(fetch_.value.address, d_.number, reads, d_.returnedKeys,
                                terminalLabel(report_));
    // From a full-form record loop on, failures are held for the closing line.
    if (d_.type == 2) parts_.outlet.holdFailures();
    for (const RecordStep& step : d_.steps) {
        // The bar counts the records the terminal counts, written or not.
        const bool counted = step.counted;
        parts_.writer.take(block_, step);
        if (counted) advanceBar();
    }
    parts_.writer.writeTaken(block_);
    log_.failuresAt(d_, VisitStage::Records);
    writerFailure_ = parts_.writer.closed(block_);
    log_.tally(block_, parts_.writer.files().rejectedFilePath.string());
}

void Visit::advanceBar() {
    ++counter_;
    const auto failure = failureIn([&] {
        if (d_.count == 0) raise(err::DivisionByZero);
        const double share =
            std::floor(static_cast<double>(counter_) / static_cast<double>(d_.count) * 100.0);
        if (share > std::numeric_limits<std::int32_t>::max() ||
            share < std::numeric_limits<std::int32_t>::min()) {
            raise(err::Overflow);
        }
        parts_.progress.setBar(static_cast<std::int32_t>(share));
    });
    if (failure) parts_.outlet.failure(*failure, Guard::Harmless);
}

std::optional<Failure> Visit::firstFailure() const {
    if (d_.failure && d_.failure->stage != VisitStage::Records) return d_.failure->failure;
    if (writerFailure_) return writerFailure_;
    if (d_.failure) return d_.failure->failure;
    return std::nullopt;
}

void Visit::clearOrKeep() {
    const std::optional<Failure> failure = firstFailure();
    KeepReason reason = d_.keep;
    if (failure) {
        reason = KeepReason::Failure;
    } else if (reason == KeepReason::None && stopRequested() != 0) {
        reason = KeepReason::Stopped;
    }
    if (reason != KeepReason::None) {
        const std::string text = keepText(reason, failure, d_.type, stopRequested());
        log_.kept(text);
        keep(reason, failure);
        return;
    }
    if (!holdsOnlyWhatWasRead()) {
        keep(KeepReason::MoreOnTerminal, clearFailure_);
        return;
    }
    bool cleared = false;
    auto clear = fetch_.link->clear();
    if (auto why = clear.failure()) {
        parts_.outlet.failure(*why, Guard::Records);
        clearFailure_ = std::move(why);
    } else {
        cleared = clear.value();
    }
    log_.cleared(d_.number, cleared);
    cleared_ = cleared;
    if (!cleared) {
        keep(KeepReason::ClearUnconfirmed, clearFailure_);
        return;
    }
    parts_.writer.forget(block_);
    if (block_.stopped) {
        keep(KeepReason::NotAllWritten, std::nullopt);
        return;
    }
    report_.outcome = TerminalOutcome::Read;
}

void Visit::keep(KeepReason reason, const std::optional<Failure>& failure) {
    report_.outcome = TerminalOutcome::NotCleared;
    report_.reason = keepText(reason, failure, d_.type, stopRequested());
}

bool Visit::holdsOnlyWhatWasRead() {
    // The terminal has been disabled since its read, so it cannot have taken
    // a punch; one that did anyway (or a record the read did not return)
    // would be wiped unread by the clear. The next run reads it, and the
    // journal keeps the records already written from being written again.
    auto now = fetch_.link->recordCount();
    if (auto why = now.failure()) {
        parts_.outlet.failure(*why, Guard::Records);
        clearFailure_ = std::move(why);
        return false;
    }
    const std::optional<std::int32_t> told = now.value();
    const auto read = static_cast<std::int32_t>(d_.steps.size());
    if (told) told_ = *told;
    if (!told) {
        log_.countUnknown();
        return false;
    }
    if (*told > read) {
        log_.moreOnTerminal(*told, read);
        return false;
    }
    return true;
}

void Visit::adjustClock() {
    const HealthLimits& limits = parts_.health;
    if (d_.clock == ClockSetChoice::HostUnsynchronised) {
        log_.clockLeftUnsynchronised();
        return;
    }
    if (d_.clock == ClockSetChoice::HostSyncUnknown ||
        d_.clock == ClockSetChoice::ZoneMismatchSuspected ||
        d_.clock == ClockSetChoice::ZoneUnknown) {
        log_.clockLeft(d_.clock, d_.clockSetting, d_.health.clock->offset,
                       report_.zone);
        return;
    }
    if (d_.clock != ClockSetChoice::Set || limits.adjustment == ClockAdjustment::Never) return;
    const std::int64_t before = d_.health.clock->offset;
    auto set = fetch_.link->setClock(parts_.hostClock.localNow());
    if (const auto failure = set.failure()) {
        log_.clockNotSet(*failure, before);
        return;
    }
    if (!set.value()) {
        log_.clockRefused(before);
        return;
    }
    report_.health.clockSet = true;
    auto back = fetch_.link->readClock();
    const TerminalTime host = parts_.hostClock.localNow();
    std::string after;
    if (const auto failure = back.failure()) {
        after = "no se pudo leer (" + failureText(*failure) + ")";
    } else if (!back.value() || !isPossibleTime(*back.value())) {
        after = "sin reloj legible";
    } else {
        report_.health.offsetAfter = clockOffset(*back.value(), host);
        after = offsetText(*report_.health.offsetAfter);
    }
    log_.clockSet(before, after);
}

std::optional<std::int32_t> Visit::recordsLeft() const {
    if (!wrote_) return std::nullopt;
    std::int64_t left = block_.left;
    // A terminal that was cleared holds nothing more; one that was not still
    // holds what it reported beyond the records read.
    const auto read = static_cast<std::int32_t>(d_.steps.size());
    if (!cleared_ && told_ && *told_ > read) left += *told_ - read;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void carryOutVisit(Fetch& fetch, const VisitDecision& decision, VisitParts& parts,
                   TerminalReport& report) {
    Visit(fetch, decision, parts, report).run();
}

}  // namespace corwin::exporter
