/*
 * Turns a run's report into the alert state that is compared, saved and restored between runs, and
 * picks the alert step a finished run takes. alertStateOf reduces a report to its status, flagged
 * terminals and overdue flag. nextAlertStep compares that reduction with the outstanding state
 * through sameAs and applies the reminder interval. writeAlertState keeps the state as JSON, and
 * readAlertState reads it back through stateFrom. Optional keys are written only when they differ
 * from their defaults, and the reader restores those defaults when a key is absent.
 */
#include "exporter/report/alert_state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "exporter/base/exit_status.h"
#include "exporter/base/failure.h"
#include "exporter/base/paths.h"
#include "exporter/base/settings.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A missing, non-string or unparsable moment throws invalid_argument naming the key, which
// readAlertState turns into its problem text.
WallClock::time_point momentOf(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string()) throw std::invalid_argument(name);
    const auto moment = parseIsoMoment(it->get<std::string>());
    if (!moment) throw std::invalid_argument(name);
    return *moment;
}

AlertState stateFrom(const Json& json) {
    AlertState state;
    // at() and get<int>() throw when status is missing or not a number; readAlertState catches
    // that as well.
    state.status = json.at("status").get<int>();
    state.alerted = momentOf(json, "alerted");
    state.reminded = momentOf(json, "reminded");
    // The key is written only when true, so an absent or non-boolean value leaves the default
    // false.
    if (const auto it = json.find("mail_overdue"); it != json.end() && it->is_boolean()) {
        state.mailOverdue = it->get<bool>();
    }
    // Written before an alert could go untold: it was told.
    if (const auto it = json.find("told"); it != json.end() && it->is_boolean()) {
        state.told = it->get<bool>();
    }
    if (const auto it = json.find("missed_by"); it != json.end() && it->is_array()) {
        for (const Json& channel : *it) {
            // Channel names other than these two are skipped, not rejected.
            if (channel == "mail") state.missedBy.push_back(AlertChannel::Mail);
            if (channel == "command") state.missedBy.push_back(AlertChannel::Command);
        }
    }
    // "missed" is required exactly when writeAlertState writes it: the alert is untold, or some
    // channel missed it.
    if (!state.told || !state.missedBy.empty()) state.missed = momentOf(json, "missed");
    for (const Json& t : json.at("terminals")) {
        const auto outcome = outcomeFromCode(t.at("outcome").get<std::string>());
        // One unknown outcome code makes the whole state unreadable.
        if (!outcome) throw std::invalid_argument("outcome");
        // The warnings came later: a state written without them has none.
        const auto flag = [&](const char* name) {
            const auto it = t.find(name);
            return it != t.end() && it->is_boolean() && it->get<bool>();
        };
        state.terminals.push_back(AlertedTerminal{t.at("position").get<int>(),
                                                  t.at("address").get<std::string>(), *outcome,
                                                  flag("clock_warning"), flag("storage_warning")});
    }
    return state;
}

}  // namespace

AlertState alertStateOf(const RunReport& report, WallClock::time_point sent) {
    AlertState state;
    // A report without a status counts as Stopped, so the state always has a status to compare.
    state.status = report.status.value_or(static_cast<int>(ExitStatus::Stopped));
    for (const TerminalReport& t : report.terminals) {
        // A read terminal is kept only when warned; every other outcome is kept, in report order,
        // so sameAs compares the terminals entry by entry.
        if (t.outcome == TerminalOutcome::Read && !t.health.warned()) continue;
        state.terminals.push_back(AlertedTerminal{t.position, t.address, t.outcome,
                                                  t.health.clockWarning, t.health.storageWarning});
    }
    state.mailOverdue = report.mailOverdue;
    // Both moments start at `sent`. told stays true and missedBy empty from the defaults.
    state.alerted = sent;
    state.reminded = sent;
    return state;
}

bool needsAttention(const RunReport& report) {
    // An absent status also differs from Finished, so it needs attention.
    if (report.status != static_cast<int>(ExitStatus::Finished) || report.mailOverdue) return true;
    if (!report.unclaimed.empty()) return true;
    return std::any_of(report.terminals.begin(), report.terminals.end(),
                       [](const TerminalReport& t) { return t.health.warned(); });
}

AlertStep nextAlertStep(const RunReport& report, const std::optional<AlertState>& outstanding,
                        std::chrono::hours repeat) {
    // Only runs of kind Run that ended with a status can change the alert.
    if (report.kind != RunKind::Run || !report.status) return AlertStep::Nothing;
    const int status = *report.status;
    if (status == static_cast<int>(ExitStatus::AlreadyRunning) ||
        status == static_cast<int>(ExitStatus::Interrupted)) {
        return AlertStep::Nothing;
    }
    const bool untold = outstanding && !outstanding->told;
    if (!needsAttention(report)) {
        if (!outstanding) return AlertStep::Nothing;
        // A run needing no attention clears an outstanding alert. When that alert was never told,
        // the missed alert goes out before the recovery.
        return untold ? AlertStep::MissedRecovery : AlertStep::Recovery;
    }
    // sameAs ignores the moments, so only a change of status, flagged terminals or overdue flag
    // gives a new Alert, even over an untold one.
    if (!outstanding || !alertStateOf(report, report.end).sameAs(*outstanding)) {
        return AlertStep::Alert;
    }
    if (untold) return AlertStep::Missed;
    // Example: reminded at 08:00 with repeat 24 h. A matching run ending 24 h later or more gives
    // Reminder, while one ending 23 h later gives Same.
    const bool due = repeat.count() > 0 && report.end - outstanding->reminded >= repeat;
    return due ? AlertStep::Reminder : AlertStep::Same;
}

fs::path alertStateFilePath() {
    return journalFolder() / std::string(kAlertStateName);
}

AlertStateReading readAlertState(const fs::path& file) {
    AlertStateReading reading;
    std::error_code ec;
    // symlink_status makes a link, even a dangling one, count as present, so the reading goes on
    // and readFileBytes is asked to refuse it.
    if (!fs::exists(fs::symlink_status(file, ec))) return reading;
    std::string bytes;
    if (const auto failure = failureIn([&] { bytes = readFileBytes(file, Links::Refuse); })) {
        reading.problem = failureText(*failure);
        return reading;
    }
    // Parsed without exceptions: malformed text yields a discarded value, which the check below
    // rejects.
    const Json json = Json::parse(bytes, nullptr, false);
    try {
        if (json.is_discarded() || !json.is_object()) throw std::invalid_argument("not an object");
        reading.state = stateFrom(json);
    } catch (const std::exception&) {
        // A field missing or of the wrong type: no state, as a torn file.
        reading.problem = "no contiene un estado de aviso";
    }
    return reading;
}

void writeAlertState(const fs::path& file, const AlertState& state) {
    Json terminals = Json::array();
    for (const AlertedTerminal& t : state.terminals) {
        Json terminal{{"position", t.position},
                      {"address", t.address},
                      {"outcome", outcomeCode(t.outcome)}};
        // Warnings are written only when one is set, matching the reader, which takes absent flags
        // as false.
        if (t.clockWarning || t.storageWarning) {
            terminal["clock_warning"] = t.clockWarning;
            terminal["storage_warning"] = t.storageWarning;
        }
        terminals.push_back(std::move(terminal));
    }
    Json json{{"status", state.status},
              {"alerted", isoMoment(state.alerted)},
              {"reminded", isoMoment(state.reminded)},
              {"terminals", std::move(terminals)}};
    if (state.mailOverdue) json["mail_overdue"] = true;
    // "told" is written only when false; a missing key reads back as told.
    if (!state.told) json["told"] = false;
    // The missed moment and channels go together, under the same condition stateFrom uses to
    // require "missed".
    if (!state.told || !state.missedBy.empty()) {
        json["missed"] = isoMoment(state.missed);
        Json channels = Json::array();
        for (const AlertChannel channel : state.missedBy) {
            channels.push_back(channel == AlertChannel::Mail ? "mail" : "command");
        }
        json["missed_by"] = std::move(channels);
    }
    // Owner read and write plus group read, i.e. 0640.
    constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read;
    // The replace handler substitutes invalid UTF-8 in a string instead of letting dump throw. The
    // trailing newline ends the file.
    replaceFileAtomically(file, json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                          Links::Refuse, kPrivate);
}

void removeAlertState(const fs::path& file) {
    // A file that is already gone is not an error; any other unlink failure raises.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        raiseFileError(err::PathFileAccessError, file);
    }
}

}  // namespace corwin::exporter
