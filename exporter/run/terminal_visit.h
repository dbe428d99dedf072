#pragma once
// One fetched terminal made into lines: its answers replayed through the
// run's trap in the order the calls were made, its records written through
// the record writer, then the terminal cleared through the link the fetch
// kept, or kept as it is. The clear comes only when every record it returned
// is safe on disk, the terminal holds no record that was not read, and no
// stop was requested. A terminal whose model is not in the register is
// passed over: nothing of it is counted, written or cleared. The terminal's
// clock and record storage, read by the fetch, are logged and held to the
// run's limits (warnings only: they stop nothing); a terminal read and
// cleared may have its clock set afterwards (AjustarHora=). What came of the
// visit is a plain value.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "exporter/run/record_writer.h"
#include "exporter/run/run_progress.h"
#include "exporter/base/settings.h"
#include "exporter/report/run_report.h"
#include "exporter/run/step_trap.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// The numbers the terminals of a run reported. Two terminals with the same
// number cannot be told apart in the record file.
class TerminalNumbers {
  public:
    // Notes that the terminal at `address` reported `number`; the address of
    // an earlier terminal that reported it too, if any.
    std::optional<std::string> note(std::int32_t number, const std::string& address);
    // Two terminals at different addresses reported the same number.
    bool shared() const { return shared_; }

  private:
    // The address of the first terminal that reported each number.
    std::map<std::int32_t, std::string> first_;
    bool shared_ = false;
};

// What came of one terminal's visit.
struct VisitResult {
    std::int32_t number = 0;
    std::int32_t lines = 0;     // records that became lines in this visit
    std::int32_t setAside = 0;  // records kept in the rejected-records file in this visit
    // Records left on the terminal for the next run: those it reported beyond
    // the ones read, and those read but not written; unknown when none were read.
    std::optional<std::int32_t> left;
    bool read = false;          // every record is safe and the terminal was cleared
    // Its model is not in the register: it was neither read nor cleared.
    bool unregistered = false;
    std::string keptBecause;    // when not read: why, for the report
    std::string outcome;        // how the visit ended, in the progress display's words
    // Its clock and storage, and whether its clock was set; unknown for an
    // unregistered terminal (nothing was asked of it).
    TerminalHealth health;
};

// What a visit works with, all of it the run's.
struct VisitParts {
    StepTrap& trap;
    RecordWriter& writer;
    RunProgress& progress;
    TerminalNumbers& numbers;
    // The records the run's terminals reported so far.
    std::int32_t& total;
    // Called before a terminal's records are first written (the record file
    // is made ready for this run's lines).
    std::function<void()> beforeWriting;
    // DiferenciaMaxima=, LlenadoMaximo= and AjustarHora=.
    const HealthLimits& health;
    // The host's clock, which a terminal's clock is set from.
    const HostClock& hostClock;
};

// Visits the terminal of `fetch`, connected at `address`.
VisitResult visitTerminal(const TerminalFetch& fetch, const std::string& address,
                          VisitParts& parts);

}  // namespace corwin::exporter
