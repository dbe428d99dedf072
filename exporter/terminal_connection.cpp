#include "exporter/terminal_connection.h"

#include "exporter/run_log.h"

namespace corwin::exporter {

bool ConnectTerminal(TerminalDevice& device, const std::string& address) {
    WriteLog(LogEntry, "Va a conectar el Reloj a la dirección URL: " + address + " ...");
    const bool open = device.OpenLink(address, kTerminalPort);
    WriteLog(LogEntry, "Conecta con el Reloj en URL: " + address +
                           " Conexión: " + (open ? "SATISFACTORIA" : "FALLIDA ..."));
    return open;
}

void DisconnectTerminal(TerminalDevice& device) {
    device.CloseLink();
    WriteLog(LogEntry, "DesConectando el Reloj ...");
}

}  // namespace corwin::exporter
