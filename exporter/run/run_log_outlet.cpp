/*
 * Routes the run's failures and log lines to the run log, the report's problems and standard
 * error. Between holdFailures and writeFailures, failure() only keeps the latest failure for
 * closingFailure and shows nothing. Otherwise a Guard::Records failure also goes to standard
 * error, and every failure is written to the log. A failed log write becomes a Harmless failure
 * through logFailed. It is noted once in the report and said once on standard error, and that flag
 * is shared with logUnwritableAtClose.
 */
#include "exporter/run/run_log_outlet.h"

namespace corwin::exporter {

void RunLogOutlet::failure(const Failure& failure, Guard guard) {
    // While holding, each failure replaces the one before and the guard plays no part, so a
    // Records failure held here never reaches standard error.
    if (holding_) {
        held_ = failure;
        return;
    }
    // Failures that keep records on a terminal also reach standard error, for
    // the person who starts a run by hand.
    if (guard == Guard::Records)
        tellOperator(LogPriority::Error, failureLogText(failure.number, failure.description));
    // A failed write of the failure line is handled here directly, not through logFailed, so
    // failure() never calls itself again.
    if (const LogWrite logFailure =
            writeLog(LogMode::Entry, failureLogText(failure.number, failure.description))) {
        rememberLogFailure(*logFailure);
        if (!logFailureReported_) {
            diagnostics_ << logPriority(LogPriority::Error)
                         << "Pakto_eMail: no se puede escribir el LOG " << logFilePath() << "; "
                         << failureText(failure) << "\n";
            logFailureReported_ = true;
        }
    }
}

void RunLogOutlet::holdFailures() {
    holding_ = true;
    // Clearing here keeps a failure from before the hold out of the closing line.
    held_.reset();
}

void RunLogOutlet::writeFailures() {
    holding_ = false;
    held_.reset();
}

Failure RunLogOutlet::closingFailure() const {
    // Nothing held and no failed log write gives a default Failure, which the closing line takes
    // as no failure.
    return held_ ? *held_ : firstLogFailure().value_or(Failure{});
}

void RunLogOutlet::logLine(std::string_view text) {
    if (const LogWrite failed = writeLog(LogMode::Entry, text)) logFailed(*failed);
}

void RunLogOutlet::logLines(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return;
    const HeldLogWrite held = writeHeldLogLines(lines);
    if (held.failure) {
        // The lines went into the held log; its write failed.
        logFailed(*held.failure);
        return;
    }
    // When the log is not held, the lines go one at a time through logLine, each with its own
    // stamp and its own failure.
    if (held.held) return;
    for (const std::string_view text : lines) logLine(text);
}

void RunLogOutlet::flushLog(HeldRunLog& log) {
    if (const LogWrite failed = log.flush()) logFailed(*failed);
}

void RunLogOutlet::noteProblem(const std::string& text) {
    report_.problems.push_back(text);
}

void RunLogOutlet::tellOperator(LogPriority priority, const std::string& text) {
    diagnostics_ << logPriority(priority) << "Pakto_eMail: " << text << "\n";
}

void RunLogOutlet::warn(const std::string& text) {
    logLine(text);
    tellOperator(LogPriority::Warning, text);
}

void RunLogOutlet::problem(const std::string& text, LogPriority priority) {
    logLine(text);
    noteProblem(text);
    tellOperator(priority, text);
}

void RunLogOutlet::logUnwritableAtClose() {
    if (logFailureReported_) return;
    diagnostics_ << logPriority(LogPriority::Error) << "Pakto_eMail: no se puede escribir el LOG "
                 << logFilePath() << "\n";
    logFailureReported_ = true;
}

void RunLogOutlet::logFailed(const Failure& failure) {
    rememberLogFailure(failure);
    // Once the report has the problem, the failure is handled like any harmless one: kept as held_
    // while holding, else written and shown.
    this->failure(failure, Guard::Harmless);
}

void RunLogOutlet::rememberLogFailure(const Failure& failure) {
    // The log keeps its first failure itself (firstLogFailure); the report
    // hears of the outlet's first.
    if (logFailureNoted_) return;
    logFailureNoted_ = true;
    noteProblem("No se puede escribir el LOG " + logFilePath().string() + "; " +
                failureText(failure));
}

}  // namespace corwin::exporter
