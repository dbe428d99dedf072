#pragma once
// Closing the link to one terminal, with its run-log line. The link is opened
// by the terminal's fetch (terminal_fetch.h), which logs the connection.

#include "exporter/terminal/terminal_device.h"

namespace corwin::exporter {

// Closes the link and logs it.
void DisconnectTerminal(TerminalDevice& device);

}  // namespace corwin::exporter
