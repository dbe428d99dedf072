#pragma once
// Pakto_eMail --check: tries an installation without touching a record. It
// reads the configuration file and the terminal list, connects to every
// terminal and asks its number, model text and record count (it neither
// reads records nor clears them nor writes the record and backup files),
// and logs in to the mail server with the configured account, sending
// nothing. Each terminal's clock and record storage are read and held to
// the run's limits, as a run would (its clock is never set). It warns about files with attendance records, the run log and a
// configuration file holding the mail password that every user may read, and
// about a payroll or alert address that is not a plain local@domain one.
// Every finding goes to `out` and, as one line each, to the run log.

#include <ostream>

#include "exporter/base/exit_status.h"
#include "exporter/mail/smtp_transport.h"
#include "exporter/report/run_report.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// Finished when every terminal answered and is registered and the mail
// login worked; Incomplete otherwise; ConfigurationRefused without a
// configuration file or with one saved as UTF-16, NoTerminals without a
// terminal, Stopped when the run log cannot be written. With `findings`,
// what the check found goes there too, for the run history: the list's
// terminals with their outcomes, the check's figures (check) and its error
// and warning lines (problems). The terminals' clocks are compared with
// `hostClock`; they are reached at `port`, as a run reaches them.
ExitStatus CheckInstallation(TerminalLink& device, mail::MailTransport& transport,
                             std::ostream& out, RunReport* findings = nullptr,
                             const HostClock& hostClock = systemHostClock(),
                             std::int32_t port = terminal::kDefaultPort);

}  // namespace corwin::exporter
