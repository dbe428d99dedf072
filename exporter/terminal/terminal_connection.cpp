/*
 * Closes one terminal's link and logs the disconnection, returning a failed close and raising a
 * failed log write.
 */
#include "exporter/terminal/terminal_connection.h"

#include "exporter/base/run_log.h"

namespace corwin::exporter {

std::optional<Failure> DisconnectTerminal(TerminalLink& link) {
    if (auto failure = link.close().failure()) return failure;
    if (const LogWrite logged = writeLog(LogMode::Entry, "DesConectando el Reloj ...")) {
        raise(logged->number, logged->description);
    }
    return std::nullopt;
}

}  // namespace corwin::exporter
