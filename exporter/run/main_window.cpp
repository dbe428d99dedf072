/*
 * Carries out the close request: it is refused until canClose is set, then writes the log's end
 * line and raises any failure of that write.
 */
#include "exporter/run/main_window.h"

#include "exporter/base/run_log.h"

namespace corwin::exporter {

bool requestClose(MainWindowState& window) {
    if (!window.canClose) return false;
    if (const LogWrite failure = writeLog(LogMode::End, "Finalizando el LOG del e-Mail ...")) {
        raise(failure->number, failure->description);
    }
    return true;
}

}  // namespace corwin::exporter
