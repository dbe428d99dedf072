#pragma once
// The texts of the alerts: the alert of a run, its reminder, the recovery
// that answers it, the alert no channel took told late, and the test mail
// and test alert. The run's records (run_records.h) decide when each goes.

#include <chrono>
#include <string>
#include <vector>

#include "exporter/report/alert_state.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

struct AlertMail {
    std::string subject;
    std::string body;  // lines separated by CR LF
};
// The alert for `report`: the status and what it means, the summary line,
// the reasons the run logged, the terminals not read with their reasons, and
// `logTail`, the last lines of the run log. Never the record file or the
// password (the log holds neither).
AlertMail alertMail(const RunReport& report, const std::vector<std::string>& logTail);
// The alert again, its subject marked as a reminder and its first line naming
// the outstanding alert and how often it is repeated.
AlertMail reminderMail(const RunReport& report, const AlertState& outstanding,
                       std::chrono::hours repeat, const std::vector<std::string>& logTail);
// The mail of the first run that ends 0 after `outstanding`: its subject
// names status 0, its body the alert it answers and the run's summary line.
AlertMail recoveryMail(const RunReport& report, const AlertState& outstanding);
// The test mail of --prueba-correo, sent at `report.start`: it names the
// host and the install root, and asks for nothing.
AlertMail testMail(const RunReport& report);
// The test alert of --prueba-aviso, the same for every channel.
AlertMail testAlertMail(const RunReport& report);

// Lines joined with CR LF, as a mail's body carries them.
std::string crlfJoined(const std::vector<std::string>& lines);
// "aviso del 2026-12-13T08:30:00-06:00 (estado 6)": the alert of `state`.
std::string alertedText(const AlertState& state);
// "la corrida que terminó el ... con el estado 6 (incompleta)": the run of
// an alert no channel took.
std::string missedSummary(const AlertState& state);
// The first line of an alert for a state other than an untold one's.
std::string missedLine(const AlertState& state);
// The alert of a run that ended as the untold one, marked as missed.
AlertMail lateAlertMail(const RunReport& report, const AlertState& untold,
                        const std::vector<std::string>& logTail);
// The untold alert of a state that is over, told from what its state kept,
// before the recovery that answers it.
AlertMail missedAlertMail(const AlertState& untold);

}  // namespace corwin::exporter
