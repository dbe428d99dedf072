#pragma once
// What the exporter makes of a fetched terminal, decided once by a pure
// function that the run and --check both call: no link, file, log, window or
// clock is touched. From the fetched value, the register read once per run,
// the health limits and what the run has seen so far it gives the outcome,
// each record's line or rejection, whether the terminal may be cleared once
// its records are safe (or why not), its health and the warnings, and what
// AjustarHora= may do to its clock. The visit (terminal_visit.h) carries the
// decision out; the run log's lines of both come from visit_log.h.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exporter/base/failure.h"
#include "exporter/base/settings.h"
#include "exporter/config/terminal_register.h"
#include "exporter/records/record_step.h"
#include "exporter/report/run_report.h"
#include "exporter/run/terminal_health.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// The register of terminal models as the run read it, once: its entries, or
// why it could not be read.
using RegisterView = std::variant<std::vector<RegisterEntry>, Failure>;
RegisterView readRegisterView();

// The numbers the terminals of a run reported, with the address of the first
// terminal that reported each. Two terminals with the same number cannot be
// told apart in the record file.
class TerminalNumbers {
  public:
    // The name of an earlier terminal that reported `number` from another
    // address (its address when it was noted without a name).
    std::optional<std::string> sharedWith(std::int32_t number, const std::string& address) const;
    void note(std::int32_t number, const std::string& address, const std::string& name = {});
    // Two terminals at different addresses reported the same number.
    bool shared() const { return shared_; }

  private:
    struct Noted {
        std::string address;
        std::string name;
    };
    std::map<std::int32_t, Noted> first_;
    bool shared_ = false;
};

// Why a terminal keeps its records.
enum class KeepReason {
    None,              // it is cleared once every record it returned is safe
    Failure,           // a failure that may leave a record unsafe (the decision's `failure`)
    NotLoaded,         // its records were not loaded
    TypeNotRead,       // its register type has no record form
    Stopped,           // a stop request came before the clear
    CountUnknown,      // it does not say how many records it holds now
    MoreOnTerminal,    // it holds more records than were read from it
    ClearUnconfirmed,  // the clear was not confirmed
    NotAllWritten,     // cleared, but not every record was written
    LogUnwritable,     // it answered, but the run log could not take its lines
};

struct VisitDecision {
    // Read when the visit goes as decided; the visit may still keep the
    // records on the terminal (a failed write, a stop, the count before the clear).
    TerminalOutcome outcome = TerminalOutcome::NotVisited;
    std::int32_t number = 0;
    std::string model;
    std::int16_t type = 0;  // the register's type; 0 for an unregistered terminal
    // The register does not know the model (or gives it type 0).
    bool unregistered = false;
    std::size_t registerSize = 0;  // the register's entries in force
    // The address of an earlier terminal of the run with the same number.
    std::optional<std::string> sameNumberAs;
    // The failures the run log shows at their place, in the visit's order:
    // the fetch's (but the health reads') and the register's.
    std::vector<StageFailure> failures;
    std::int32_t count = 0;  // the records to read
    // The run's sum of the records reported, with this terminal's.
    std::int32_t total = 0;
    // The records' lines or rejections, in the terminal's order.
    std::vector<RecordStep> steps;
    std::vector<std::string> returnedKeys;  // the keys of every record returned
    // The terminal's records are written (its files opened), then it may be cleared.
    bool writes = false;
    KeepReason keep = KeepReason::None;
    // With KeepReason::Failure: the first failure that keeps its records.
    std::optional<StageFailure> failure;
    // Its clock and storage, with the warnings the limits give.
    TerminalHealth health;
    // What AjustarHora= does once the terminal is read and cleared, and
    // what it weighed.
    ClockSetChoice clock = ClockSetChoice::Leave;
    ClockSetting clockSetting;

    // The first of `failures` at `stage`, if any.
    const Failure* failureAt(VisitStage stage) const;
};

// What the run has seen before this terminal.
struct RunSoFar {
    const TerminalNumbers& numbers;
    std::int32_t total = 0;
};

// The decision for `fetch`. `clockSetting`: the host's clock and the
// terminal's zone, as AjustarHora= weighs them.
VisitDecision decideVisit(const FetchedTerminal& fetch, const RegisterView& registerView,
                          const HealthLimits& limits, const RunSoFar& soFar,
                          const ClockSetting& clockSetting);

}  // namespace corwin::exporter
