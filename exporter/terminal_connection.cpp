#include "exporter/terminal_connection.h"

#include "exporter/run_log.h"
#include "exporter/terminal/protocol.h"

namespace corwin::exporter {

bool ConnectTerminal(TerminalDevice& device, const std::string& address) {
    writeLog(LogMode::Entry, "Va a conectar el Reloj a la dirección URL: " + address + " ...");
    const bool open = device.OpenLink(address, terminal::kDefaultPort);
    writeLog(LogMode::Entry, "Conecta con el Reloj en URL: " + address +
                                 " Conexión: " + (open ? "SATISFACTORIA" : "FALLIDA ..."));
    return open;
}

void DisconnectTerminal(TerminalDevice& device) {
    device.CloseLink();
    writeLog(LogMode::Entry, "DesConectando el Reloj ...");
}

}  // namespace corwin::exporter
