/*
 * Builds a VisitDecision from a fetch and the run's state without touching the terminal. A
 * terminal that never connected keeps only its connection failures. One whose model the register
 * does not know stops after its count and health. Any other terminal gets its run total, record
 * steps, keep reason and clock choice. Failures are copied stage by stage in the visit's order, so
 * the first one that keepsRecords accepts becomes the decision's `failure`. TerminalNumbers keeps
 * the first address noted for each number, and sharedWith reports only an earlier terminal at a
 * different address.
 */
#include "exporter/run/visit_decision.h"

#include <limits>

#include "runtime/vb_error.h"
#include "toolbox/core/text_utils.h"

namespace corwin::exporter {

namespace {

// The stages whose failure may leave a record unsafe: the terminal keeps its
// records. The health reads cost nothing; the run's sum is harmless.
bool keepsRecords(VisitStage stage) {
    // Clock, Storage and Total failures never keep records; every other stage's failure does,
    // Register and Load included.
    return stage != VisitStage::Clock && stage != VisitStage::Storage &&
           stage != VisitStage::Total;
}

// The records' steps and journal keys, in the terminal's order.
void takeRecords(const TerminalRecords& records, const RecordSource& source,
                 VisitDecision& decision) {
    // `records` holds either a short-form or a full-form list; each instantiation of the lambda
    // handles one of them and picks its step builder at compile time.
    std::visit(
        [&](const auto& list) {
            decision.steps.reserve(list.size());
            decision.returnedKeys.reserve(list.size());
            for (const auto& record : list) {
                // Every returned record's key is kept, whatever its form, so the writer can
                // recognise the journal entries this terminal left.
                decision.returnedKeys.push_back(recordKey(record));
                if constexpr (std::is_same_v<std::decay_t<decltype(record)>, ShortFormRecord>) {
                    decision.steps.push_back(shortFormStep(record, source));
                } else {
                    decision.steps.push_back(fullFormStep(record, source));
                }
            }
        },
        records);
}

}  // namespace

// The pointer points into `failures`, so it is valid only while the decision lives unchanged;
// nullptr when no failure is at the stage.
const Failure* VisitDecision::failureAt(VisitStage stage) const {
    for (const StageFailure& f : failures) {
        if (f.stage == stage) return &f.failure;
    }
    return nullptr;
}

RegisterView readRegisterView() {
    RegisterView view;
    // A failure while reading the register becomes the view's Failure alternative instead of
    // leaving this function.
    if (const auto failure = failureIn([&] { view = readTerminalRegister(); })) view = *failure;
    return view;
}

std::optional<std::string> TerminalNumbers::sharedWith(std::int32_t number,
                                                       const std::string& address) const {
    const auto first = first_.find(number);
    // No earlier entry, or one from the same address (the same terminal seen again), means the
    // number is not shared.
    if (first == first_.end() || first->second.address == address) return std::nullopt;
    return first->second.name.empty() ? first->second.address : first->second.name;
}

void TerminalNumbers::note(std::int32_t number, const std::string& address,
                           const std::string& name) {
    // emplace keeps the first entry: number 3 noted from A and then from B keeps A and sets
    // shared_; noting it again from A changes nothing.
    const auto [first, fresh] = first_.emplace(number, Noted{address, name});
    if (!fresh && first->second.address != address) shared_ = true;
}

VisitDecision decideVisit(const FetchedTerminal& fetch, const RegisterView& registerView,
                          const HealthLimits& limits, const RunSoFar& soFar,
                          const ClockSetting& clockSetting) {
    VisitDecision d;
    d.total = soFar.total;
    if (!fetch.connected) {
        d.outcome = linkOutcome(fetch.linkFailure.cause);
        for (const StageFailure& f : fetch.failures) {
            if (f.stage == VisitStage::Connection) d.failures.push_back(f);
        }
        return d;
    }
    d.number = fetch.identity.number;
    d.model = fetch.identity.model;
    d.sameNumberAs = soFar.numbers.sharedWith(d.number, fetch.address);
    const auto copyFailures = [&](VisitStage stage) {
        for (const StageFailure& f : fetch.failures) {
            if (f.stage == stage) d.failures.push_back(f);
        }
    };
    copyFailures(VisitStage::Connection);
    copyFailures(VisitStage::Identity);
    // A register that cannot be read leaves the type at 0: the terminal's
    // records are not read and it is not cleared.
    if (const auto* failure = std::get_if<Failure>(&registerView)) {
        d.failures.push_back({VisitStage::Register, *failure});
    } else {
        const auto& entries = std::get<std::vector<RegisterEntry>>(registerView);
        d.registerSize = entries.size();
        const auto type = registeredType(entries, d.model);
        d.type = type.value_or(0);
        // A model the register lacks and one registered with type 0 are both passed over.
        d.unregistered = d.type == 0;
    }
    // What it said of itself, also when it is passed over (--check shows it).
    d.count = fetch.count;
    d.health = healthOf(fetch, limits);
    if (d.unregistered) {
        // Its records stay on it, uncounted, until its model is registered.
        d.outcome = TerminalOutcome::Unregistered;
        return d;
    }

    copyFailures(VisitStage::Count);
    // Summed in 64 bits: a total of 2,147,483,000 plus a count of 1,000 exceeds the int32 maximum,
    // so a Total failure is recorded and `total` stays at the run's earlier sum.
    const std::int64_t sum = static_cast<std::int64_t>(soFar.total) + d.count;
    if (sum > std::numeric_limits<std::int32_t>::max() ||
        sum < std::numeric_limits<std::int32_t>::min()) {
        d.failures.push_back({VisitStage::Total, {err::Overflow, errorDescription(err::Overflow)}});
    } else {
        d.total = static_cast<std::int32_t>(sum);
    }
    copyFailures(VisitStage::Load);
    copyFailures(VisitStage::Records);

    d.writes = fetch.loaded;
    // Only records of the register's own form become lines.
    const bool ofItsForm =
        fetch.records &&
        ((d.type == 1 && std::holds_alternative<std::vector<ShortFormRecord>>(*fetch.records)) ||
         (d.type == 2 && std::holds_alternative<std::vector<FullFormRecord>>(*fetch.records)));
    if (ofItsForm) {
        takeRecords(*fetch.records, {toolbox::StrZero(std::to_string(d.number), 2), d.type}, d);
    }
    // Failures are ordered Connection, Identity, Register, Count, Total, Load, Records, so a Count
    // failure wins over a Records one.
    for (const StageFailure& f : d.failures) {
        if (keepsRecords(f.stage)) {
            d.keep = KeepReason::Failure;
            d.failure = f;
            break;
        }
    }
    // A failure outranks NotLoaded, which outranks TypeNotRead.
    if (d.keep == KeepReason::None && !fetch.loaded) d.keep = KeepReason::NotLoaded;
    if (d.keep == KeepReason::None && d.type != 1 && d.type != 2) d.keep = KeepReason::TypeNotRead;
    d.outcome = d.keep == KeepReason::None ? TerminalOutcome::Read : TerminalOutcome::NotCleared;
    d.clockSetting = clockSetting;
    // The choice is made even when the records are kept; the visit acts on it only after a
    // confirmed clear.
    d.clock = clockSetChoice(d.health, limits.adjustment, clockSetting);
    return d;
}

}  // namespace corwin::exporter
