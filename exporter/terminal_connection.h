#pragma once
// Opening and closing the link to one terminal, with their run-log lines.

#include <string>

#include "exporter/terminal_device.h"

namespace corwin::exporter {

// Logs the attempt, opens the link on port 4370 and logs its outcome; true
// when the link is open. A failure of the device or of the log is raised.
bool ConnectTerminal(TerminalDevice& device, const std::string& address);
// Closes the link and logs it.
void DisconnectTerminal(TerminalDevice& device);

}  // namespace corwin::exporter
