/*
 * Runs fallible steps and handles what they throw: each exception becomes a failure with a number
 * and a description, and trapped() decides where it goes. In logging mode a failure is written to
 * the run log, and a Records one also goes to standard error. In silent mode only the latest
 * failure stays pending for the closing line. Log writes go through step() with Guard::Harmless,
 * and the first failed log write is kept for the closing line and the report.
 */
#include "exporter/run/step_trap.h"

#include "exporter/base/run_log.h"

namespace corwin::exporter {

void StepTrap::trapped(int number, std::string description, Guard guard) {
    // The slot from collectingInto is filled before the silent check, so the terminal's first
    // Records failure is kept even while failures are only pending.
    if (guard == Guard::Records && collecting_ && !*collecting_) {
        *collecting_ = Failure{number, description};
    }
    // In silent mode each failure replaces the pending one, so closingFailure names the last.
    if (silent_) {
        pending_ = Failure{number, std::move(description)};
        return;
    }
    // Failures that keep records on a terminal also reach standard error, for
    // the person who starts a run by hand.
    if (guard == Guard::Records)
        tellOperator(LogPriority::Error, failureLogText(number, description));
    // A failed write of the failure line is remembered here directly, so trapped never calls
    // itself.
    if (const LogWrite logFailure = writeLog(LogMode::Entry, failureLogText(number, description))) {
        rememberLogFailure(*logFailure);
        if (!logFailureReported_) {
            diagnostics_ << logPriority(LogPriority::Error)
                         << "Pakto_eMail: no se puede escribir el LOG " << logFilePath()
                         << "; ERROR: " << number << " - " << description << "\n";
            logFailureReported_ = true;
        }
    }
}

bool StepTrap::replay(const std::optional<Failure>& failure, Guard guard) {
    // No failure counts as success, and nothing is logged.
    if (!failure) return true;
    trapped(failure->number, failure->description, guard);
    return false;
}

void StepTrap::setLogging() {
    silent_ = false;
    // Switching mode in either direction drops any pending failure, so a failure from an earlier
    // terminal never reaches a later closing line.
    pending_.reset();
}

void StepTrap::setSilent() {
    silent_ = true;
    pending_.reset();
}

Failure StepTrap::closingFailure() const {
    return pending_ ? *pending_ : logFailure_.value_or(Failure{});
}

void StepTrap::logLine(std::string_view text) {
    step(
        [&] {
            if (const LogWrite failure = writeLog(LogMode::Entry, text)) {
                // The failure is remembered before raise, so the closing line and the report keep
                // the first failed write.
                rememberLogFailure(*failure);
                raise(failure->number, failure->description);
            }
        },
        Guard::Harmless);
}

void StepTrap::logLines(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return;
    bool held = false;
    step(
        [&] {
            const HeldLogWrite write = writeHeldLogLines(lines);
            // `held` is set before any failure is raised; if writeHeldLogLines itself throws,
            // `held` stays false and the lines fall back to one by one.
            held = write.held;
            if (const LogWrite& failure = write.failure) {
                // The lines went into the held log; its write failed.
                rememberLogFailure(*failure);
                raise(failure->number, failure->description);
            }
        },
        Guard::Harmless);
    if (held) return;
    for (const std::string_view text : lines) logLine(text);
}

void StepTrap::flushLog(HeldRunLog& log) {
    step(
        [&] {
            if (const LogWrite failure = log.flush()) {
                rememberLogFailure(*failure);
                raise(failure->number, failure->description);
            }
        },
        Guard::Harmless);
}

void StepTrap::noteProblem(const std::string& text) {
    report_.problems.push_back(text);
}

void StepTrap::tellOperator(LogPriority priority, const std::string& text) {
    diagnostics_ << logPriority(priority) << "Pakto_eMail: " << text << "\n";
}

void StepTrap::logUnwritableAtClose() {
    if (logFailureReported_) return;
    diagnostics_ << logPriority(LogPriority::Error) << "Pakto_eMail: no se puede escribir el LOG "
                 << logFilePath() << "\n";
    logFailureReported_ = true;
}

void StepTrap::rememberLogFailure(const Failure& failure) {
    // Only the first failed log write is kept and reported; later ones change neither the closing
    // line nor the report.
    if (logFailure_) return;
    logFailure_ = failure;
    noteProblem("No se puede escribir el LOG " + logFilePath().string() +
                "; ERROR: " + std::to_string(failure.number) + " - " + failure.description);
}

}  // namespace corwin::exporter
