#pragma once
// Where the run's words go: the run log, the report's list of problems and
// standard error. A failure is written at its place as the run's closing
// line text ("Finaliza Lectura de Relojes ...  ERROR: 61 - Disk full"), and
// one that may leave a record unsafe (Guard::Records) also reaches standard
// error for the person who starts a run by hand. From the start of a
// full-form record loop until the next terminal opens its files, failures
// are held instead: the last one held ends up in the run's closing line.
// A log write that fails never stops the run: the first one is remembered
// for the closing line and the report, and said once on standard error.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/failure.h"
#include "exporter/base/run_log.h"
#include "exporter/report/run_report.h"
#include "runtime/journal_stream.h"

namespace corwin::exporter {

enum class Guard {
    Records,   // a failure here may leave a record unsafe: the terminal is not cleared
    Harmless,  // a failure here loses no record (progress, log lines, rejected conversions)
};

class RunLogOutlet {
  public:
    RunLogOutlet(std::ostream& diagnostics, RunReport& report)
        : diagnostics_(diagnostics), report_(report) {}
    RunLogOutlet(const RunLogOutlet&) = delete;
    RunLogOutlet& operator=(const RunLogOutlet&) = delete;

    // A failure at its place in the run; none: nothing happens.
    void failure(const Failure& failure, Guard guard);
    void failure(const std::optional<Failure>& failure, Guard guard) {
        if (failure) this->failure(*failure, guard);
    }
    // Failures are held from here (a full-form record loop starts) ...
    void holdFailures();
    // ... and written again from here (a terminal opens its files, the run ends).
    void writeFailures();
    // The failure held so far goes (the mail goes out: its outcome has its
    // own lines); failures stay held.
    void dropHeld() { held_.reset(); }
    // The failure the closing line names: the last one held, else the
    // run's first failed log write (firstLogFailure), else none (number 0).
    Failure closingFailure() const;

    // A line to the run log.
    void logLine(std::string_view text);
    // Lines to the run log: together, under one stamp, while the log is held
    // (one failure for them all, as a held log fails), else line by line.
    void logLines(const std::vector<std::string_view>& lines);
    // Writes the lines the held log gathered.
    void flushLog(HeldRunLog& log);
    // A reason the run stopped or kept from its work, for the report.
    void noteProblem(const std::string& text);
    // "Pakto_eMail: <text>" to standard error, with its priority.
    void tellOperator(LogPriority priority, const std::string& text);
    // A line to the run log and standard error as a warning.
    void warn(const std::string& text);
    // A line to the run log, the report's problems and standard error.
    void problem(const std::string& text, LogPriority priority = LogPriority::Warning);
    // The log could not be written at the window's final close: said once.
    void logUnwritableAtClose();

  private:
    // A log write that failed: remembered, and held or written as a failure.
    void logFailed(const Failure& failure);
    void rememberLogFailure(const Failure& failure);

    std::ostream& diagnostics_;
    RunReport& report_;
    bool holding_ = false;
    std::optional<Failure> held_;
    bool logFailureReported_ = false;
    bool logFailureNoted_ = false;  // a failed log write is among the report's problems
};

}  // namespace corwin::exporter
