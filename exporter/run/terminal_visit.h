#pragma once
// A fetched terminal's visit carried out on the run's thread: the decision's
// record steps written through the record writer, then the terminal cleared
// through the link handle the fetch left, or kept as it is, its clock set
// when AjustarHora= says so, and the link closed. The clear comes only when
// every record it returned is safe on disk, the terminal holds no record
// that was not read, and no stop was requested. A terminal whose model is
// not in the register is passed over: nothing of it is counted, written or
// cleared. What happened is the report's entry of the terminal.

#include <functional>

#include "exporter/report/run_report.h"
#include "exporter/run/record_writer.h"
#include "exporter/run/run_log_outlet.h"
#include "exporter/run/run_progress.h"
#include "exporter/run/visit_decision.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// What a visit works with, all of it the run's.
struct VisitParts {
    RunLogOutlet& outlet;
    RecordWriter& writer;
    RunProgress& progress;
    // Called before a terminal's records are first written (the record file
    // is made ready for this run's lines).
    std::function<void()> beforeWriting;
    // DiferenciaMaxima=, LlenadoMaximo= and AjustarHora=.
    const HealthLimits& health;
    // The host's clock, which a terminal's clock is set from.
    const HostClock& hostClock;
};

// Carries out `decision` for the terminal `fetch` reached, whose connection
// the run log has already taken; fills in `report`, the terminal's entry.
void carryOutVisit(Fetch& fetch, const VisitDecision& decision, VisitParts& parts,
                   TerminalReport& report);

}  // namespace corwin::exporter
