#pragma once
// The run's failure trap and its outlets. Every step of the run that may
// fail goes through step(): in logging mode its failure is written to the
// run log and the run goes on with the next step; in silent mode (from the
// start of a full-form record loop until the next terminal opens its files)
// the last failure stays pending and ends up in the closing line. A failure
// that may leave a record unsafe (Guard::Records) is also the failure of the
// terminal being visited, which is then not cleared, and reaches standard
// error for the person who starts a run by hand.
//
// The trap also owns the run's other outlets: the report's list of problems
// and the lines for standard error.

#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/run_log.h"
#include "exporter/report/run_report.h"
#include "exporter/terminal/terminal_fetch.h"
#include "runtime/journal_stream.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

enum class Guard {
    Records,   // a failure here may leave a record unsafe: the terminal is not cleared
    Harmless,  // a failure here loses no record (progress, log lines, rejected conversions)
};

class StepTrap {
  public:
    StepTrap(std::ostream& diagnostics, RunReport& report)
        : diagnostics_(diagnostics), report_(report) {}
    StepTrap(const StepTrap&) = delete;
    StepTrap& operator=(const StepTrap&) = delete;

    // Runs `action`; false when it failed and its failure was trapped.
    template <class F>
    bool step(F&& action, Guard guard = Guard::Records) {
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
    void trapped(int number, std::string description, Guard guard);
    // Traps a fetched call's failure as the run traps its own; false when
    // there was one.
    bool replay(const std::optional<Failure>& failure, Guard guard = Guard::Records);

    void setLogging();
    void setSilent();
    // The pending failure goes; the mode stays.
    void dropPending() { pending_.reset(); }
    // The failure the closing line names: the pending one, else the first
    // failed log write, else none (number 0).
    Failure closingFailure() const;

    // The first Guard::Records failure goes into `slot` (when empty) until
    // the returned guard goes.
    [[nodiscard]] auto collectingInto(std::optional<Failure>& slot) {
        return temporarily(collecting_, &slot);
    }

    // A line to the run log, through the trap: its failure is harmless.
    void logLine(std::string_view text);
    // Lines to the run log: together, under one stamp, while the log is held
    // (one failure for them all, as a held log fails), else line by line.
    void logLines(const std::vector<std::string_view>& lines);
    // Writes the lines the held log gathered, through the trap as logLine.
    void flushLog(HeldRunLog& log);
    // A reason the run stopped or kept from its work, for the report.
    void noteProblem(const std::string& text);
    // "Pakto_eMail: <text>" to standard error, with its priority.
    void tellOperator(LogPriority priority, const std::string& text);
    // The log could not be written at the window's final close: said once.
    void logUnwritableAtClose();

  private:
    // Keeps the first failed log write for the closing line.
    void rememberLogFailure(const Failure& failure);

    std::ostream& diagnostics_;
    RunReport& report_;
    bool silent_ = false;
    std::optional<Failure> pending_;
    std::optional<Failure>* collecting_ = nullptr;
    bool logFailureReported_ = false;
    std::optional<Failure> logFailure_;  // the first log write that failed
};

}  // namespace corwin::exporter
