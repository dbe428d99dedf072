#pragma once
// Closing the link to one terminal, with its run-log line. The link is opened
// by the terminal's fetch (terminal_fetch.h), which logs the connection.

#include <optional>

#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// Closes the link and logs it; a close that failed is logged by the caller,
// from the failure returned. A failure of the log is raised.
[[nodiscard]] std::optional<Failure> DisconnectTerminal(TerminalLink& link);

}  // namespace corwin::exporter
