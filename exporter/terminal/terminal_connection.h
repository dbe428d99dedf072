#pragma once
// Opening and closing the link to one terminal, with their run-log lines.

#include <string>

#include "exporter/terminal/terminal_device.h"

namespace corwin::exporter {

// Logs the attempt, opens the link on port 4370 and logs its outcome; true
// when the link is open. A link that does not open gets one more line with
// the reason (the device's lastLinkFailure(), or the error the device raised
// while opening it, with its number), which `why` receives when given. A
// failure the device raised is raised again after those lines; a failure of
// the log is raised.
bool ConnectTerminal(TerminalDevice& device, const std::string& address,
                     std::string* why = nullptr);
// Closes the link and logs it.
void DisconnectTerminal(TerminalDevice& device);

}  // namespace corwin::exporter
