#pragma once
// What the alert of Aviso= last told the administrator, so that a run alerts
// once per change: Diario/Aviso.json below the install root holds the state
// of the last run an alert went out for (its status and the terminals it did
// not read, each with its outcome), when that alert went out and when it was
// last repeated. The file is there only while an alert is outstanding: the
// recovery mail of the first run that ends 0 removes it. An alert that no
// channel took (Aviso= and AvisoComando=) is kept as not told, with the
// moment its first attempt failed, and the next run that can tell anything
// tells it; a channel that missed an alert another one took gets it when it
// works again. A file without "told" was written when every alert was told.
//
//   {"status":6,"alerted":"2026-12-13T08:30:00-06:00","reminded":"...",
//    "told":false,"missed":"2026-12-13T08:30:00-06:00","missed_by":["mail"],
//    "terminals":[{"position":2,"address":"127.0.0.6","outcome":"refused"},
//                 {"position":3,"address":"127.0.0.7","outcome":"read",
//                  "clock_warning":true,"storage_warning":false}]}

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/report/run_report.h"

namespace corwin::exporter {

inline constexpr std::string_view kAlertStateName = "Aviso.json";

// A terminal the alerted run did not read, or read with a warning on its
// health, known by its list line's position and its address (empty for a
// line without one). The warnings are kept as flags, not figures: a clock
// that drifts a few seconds more is the same state.
struct AlertedTerminal {
    int position = 0;
    std::string address;
    TerminalOutcome outcome = TerminalOutcome::NotVisited;
    bool clockWarning = false;
    bool storageWarning = false;
    bool operator==(const AlertedTerminal&) const = default;
};

// The channels an alert is told through: the mail of Aviso= and the command
// of AvisoComando=.
enum class AlertChannel { Mail, Command };

struct AlertState {
    int status = 0;
    std::vector<AlertedTerminal> terminals;  // in list order
    // The record file collected longer than Envio= allows, unsent.
    bool mailOverdue = false;
    WallClock::time_point alerted{};   // when the alert of this state went out
    WallClock::time_point reminded{};  // when it last went out, alert or reminder
    // False while no channel took the alert of this state (or of a state
    // before it that was never told either).
    bool told = true;
    // The channels that did not take it (all that were tried while it is not
    // told), and when the first of their alerts could not be told.
    std::vector<AlertChannel> missedBy;
    WallClock::time_point missed{};

    // The same run state: status and terminals alike, whenever they were sent.
    bool sameAs(const AlertState& other) const {
        return status == other.status && terminals == other.terminals &&
               mailOverdue == other.mailOverdue;
    }
};

// The run's state as an alert sent at `sent` would leave it: every terminal
// not read (not cleared, not answering, not visited ...) with its outcome,
// and every terminal whose health gave a warning.
AlertState alertStateOf(const RunReport& report, WallClock::time_point sent);

// Whether a run that ended needs the administrator: a status but 0, a
// terminal whose health gave a warning, a record file overdue, or a journal
// entry nobody claimed.
bool needsAttention(const RunReport& report);

// What the run's end asks of the alert, given the outstanding one.
enum class AlertStep {
    Nothing,   // a finished, healthy run with none outstanding, or a run that changes nothing
    Alert,     // none outstanding, or the run ended otherwise than the alerted one
    Same,      // as the alerted run, and no reminder due
    Reminder,  // as the alerted run, and `repeat` has passed since it last went out
    Recovery,  // a finished run without warnings after an alerted one
    // The outstanding alert was not told:
    Missed,          // as that run: its alert now, marked as missed
    MissedRecovery,  // a finished run without warnings: that alert, then the recovery
};
// `repeat` of zero never reminds. A run that did not end, ended 7 (another
// run was under way) or 8 (stopped by a signal) changes nothing. A run that
// ends otherwise than an untold alert is a new Alert, which names the
// missed one.
AlertStep nextAlertStep(const RunReport& report, const std::optional<AlertState>& outstanding,
                        std::chrono::hours repeat);

// <root>/Diario/Aviso.json
std::filesystem::path alertStateFilePath();

// The outstanding alert; none when the file is missing. A file that cannot be
// read, or holds no state, is none as well, with `problem` saying why.
struct AlertStateReading {
    std::optional<AlertState> state;
    std::string problem;
};
[[nodiscard]] AlertStateReading readAlertState(const std::filesystem::path& file);
// Replaces the file atomically (a new file is 0640; a link in its place is
// refused). Raises VbError.
void writeAlertState(const std::filesystem::path& file, const AlertState& state);
// Removes the file; a missing one is fine. Raises VbError.
void removeAlertState(const std::filesystem::path& file);

}  // namespace corwin::exporter
