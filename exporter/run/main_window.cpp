#include "exporter/run/main_window.h"

#include "exporter/base/run_log.h"

namespace corwin::exporter {

bool requestClose(MainWindowState& window) {
    if (!window.canClose) return false;
    writeLog(LogMode::End, "Finalizando el LOG del e-Mail ...");
    return true;
}

}  // namespace corwin::exporter
