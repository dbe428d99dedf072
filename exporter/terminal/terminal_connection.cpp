#include "exporter/terminal/terminal_connection.h"

#include "exporter/base/run_log.h"
#include "exporter/terminal/protocol.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

bool ConnectTerminal(TerminalDevice& device, const std::string& address, std::string* why) {
    writeLog(LogMode::Entry, "Va a conectar el Reloj a la dirección URL: " + address + " ...");
    const auto failed = [&](const std::string& reason) {
        if (why) *why = reason;
        writeLog(LogMode::Entry,
                 "Conecta con el Reloj en URL: " + address + " Conexión: FALLIDA ...");
        writeLog(LogMode::Entry, "Conexión FALLIDA con el Reloj en URL: " + address +
                                     ", causa: " + reason + " ...");
    };
    bool open = false;
    try {
        open = device.OpenLink(address, terminal::kDefaultPort);
    } catch (const VbError& e) {
        // A link that broke while it was being opened did not open either;
        // its error is the reason, and goes on to the caller as before.
        failed("ERROR: " + std::to_string(e.number()) + " - " + e.description());
        throw;
    }
    if (!open) {
        const std::string reason = device.lastLinkFailure();
        failed(reason.empty() ? "el dispositivo del reloj no indica la causa" : reason);
        return false;
    }
    writeLog(LogMode::Entry,
             "Conecta con el Reloj en URL: " + address + " Conexión: SATISFACTORIA");
    return true;
}

void DisconnectTerminal(TerminalDevice& device) {
    device.CloseLink();
    writeLog(LogMode::Entry, "DesConectando el Reloj ...");
}

}  // namespace corwin::exporter
