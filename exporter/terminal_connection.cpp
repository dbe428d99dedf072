/*
 * Opens and closes a terminal's link through the device, writing a run-log line before and after
 * each step. ConnectTerminal turns a VbError raised while opening into a failed connection with a
 * reason instead of letting it out, and hands that reason to the caller when one is asked for.
 */
#include "exporter/terminal_connection.h"

#include "exporter/run_log.h"
#include "exporter/terminal/protocol.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

bool ConnectTerminal(TerminalDevice& device, const std::string& address, std::string* why) {
    writeLog(LogMode::Entry, "Va a conectar el Reloj a la dirección URL: " + address + " ...");
    bool open = false;
    std::string reason;
    try {
        open = device.OpenLink(address, terminal::kDefaultPort);
        if (!open) reason = device.lastLinkFailure();
        // A refusal without a cause still gets a reason, so the failure line and *why are never
        // left blank.
        if (!open && reason.empty()) reason = "el dispositivo del reloj no indica la causa";
    } catch (const VbError& e) {
        // A link that broke while it was being opened is a link that did not
        // open; its error says why.
        reason = "ERROR: " + std::to_string(e.number()) + " - " + e.description();
    }
    writeLog(LogMode::Entry, "Conecta con el Reloj en URL: " + address +
                                 " Conexión: " + (open ? "SATISFACTORIA" : "FALLIDA ..."));
    if (!open) {
        writeLog(LogMode::Entry,
                 "Conexión FALLIDA con el Reloj en URL: " + address + ", causa: " + reason + " ...");
    }
    // why may be null; on success it receives an empty reason.
    if (why) *why = reason;
    return open;
}

void DisconnectTerminal(TerminalDevice& device) {
    device.CloseLink();
    writeLog(LogMode::Entry, "DesConectando el Reloj ...");
}

}  // namespace corwin::exporter
