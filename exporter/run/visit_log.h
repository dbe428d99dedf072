#pragma once
// The run log's lines of a terminal's visit, made from its values (the fetch,
// the decision, the writer's block, the clear) at the place the system's log
// has always put them; each failure at its stage's place, written or held by
// the outlet. Every text of a visit's log is here.

#include <cstdint>
#include <optional>
#include <string>

#include "exporter/base/failure.h"
#include "exporter/report/run_report.h"
#include "exporter/run/record_writer.h"
#include "exporter/run/run_log_outlet.h"
#include "exporter/run/visit_decision.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

class VisitLog {
  public:
    // The health warnings say the run's `limits`; the lines name the
    // terminal as `terminal`, its entry of the report, names it at the time
    // of each line (terminalLabel: its number once it told it).
    VisitLog(RunLogOutlet& outlet, const HealthLimits& limits, const TerminalReport& terminal)
        : outlet_(outlet), limits_(limits), terminal_(terminal) {}

    // The attempt and its outcome, and the reason of a link that did not
    // open; the first of those lines the log could not take, if any.
    [[nodiscard]] std::optional<Failure> connection(const FetchedTerminal& fetch);
    // The decision's failures of `stage`, each at its place.
    void failuresAt(const VisitDecision& decision, VisitStage stage);
    // From the identification up to the register's lookup: the identity's
    // failure and a number another terminal of the run has reported too.
    void identified(const VisitDecision& decision);
    // From the register's answer to the load: the number, the type (or the
    // terminal passed over), the count, the health and the load's failure.
    void typed(const FetchedTerminal& fetch, const VisitDecision& decision);
    // After the register's message on a terminal it does not know: the
    // message says the system stops, and the run goes on with the others.
    void passedOver();
    // What became of the records written: written before, left, set aside.
    void tally(const WriterBlock& block, const std::string& rejectedFile);
    // "Reloj 2 (127.0.0.5, número 12) NO se borra: <reason>".
    void kept(const std::string& reason);
    // The count before the clear: unknown, or more than were read.
    void countUnknown();
    void moreOnTerminal(std::int32_t told, std::int32_t read);
    // "Clear registros del Reloj 12: OK" (or MAL).
    void cleared(std::int32_t number, bool ok);
    // AjustarHora=.
    void clockLeftUnsynchronised();
    // A clock AjustarHora= would set and the decision leaves (ClockSetChoice):
    // the host cannot say whether it is synchronised, the offset looks like a
    // zone mismatch, or the terminal's zone is unknown.
    void clockLeft(ClockSetChoice choice, const ClockSetting& setting, std::int64_t offset,
                   const std::string& zone);
    void clockNotSet(const Failure& failure, std::int64_t offset);
    void clockRefused(std::int64_t offset);
    void clockSet(std::int64_t before, const std::string& after);
    void disconnected();

  private:
    std::string name() const { return terminalLabel(terminal_); }

    RunLogOutlet& outlet_;
    const HealthLimits& limits_;
    const TerminalReport& terminal_;
};

// The run log's lines of a connection: the attempt, then its outcome, and
// the reason of a link that did not open, the terminal named as `name`; the
// first of them the log could not take, if any.
[[nodiscard]] std::optional<Failure> logConnection(const FetchedTerminal& fetch,
                                                   const std::string& name);

// The fetch's failures, worded by the link with the terminal's address
// ("Reloj 127.0.0.5: sin respuesta ..."), reworded to name the terminal as
// every other line of the run names it (`name`, terminalLabel).
void nameFailures(FetchedTerminal& fetch, const std::string& name);

// The line of a link closed after its visit.
inline constexpr const char* kDisconnectedLine = "DesConectando el Reloj ...";

// Why a terminal keeps its records, in the words of the log and the report.
std::string keepText(KeepReason reason, const std::optional<Failure>& failure, std::int16_t type,
                     int signal);

}  // namespace corwin::exporter
