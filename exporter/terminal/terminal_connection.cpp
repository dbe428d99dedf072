#include "exporter/terminal/terminal_connection.h"

#include "exporter/base/run_log.h"

namespace corwin::exporter {

void DisconnectTerminal(TerminalDevice& device) {
    device.CloseLink();
    writeLog(LogMode::Entry, "DesConectando el Reloj ...");
}

}  // namespace corwin::exporter
