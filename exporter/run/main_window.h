#pragma once
// What the main window holds for the run: the terminal list and the close
// flag. The window refuses to close until the run sets canClose; its final
// close writes the run log's end line. The progress displays are the run's
// (run_progress.h), shown through the observer.

#include <string>
#include <vector>

#include "exporter/config/list_directives.h"

namespace corwin::exporter {

struct MainWindowState {
    std::vector<std::string> terminalList;  // the terminal list's lines
    // What the list's directives say of each line, in step with terminalList
    // (a line beyond them has no site and no zone of its own).
    std::vector<ListScope> terminalScopes;
    bool canClose = false;
};

// A close request: refused (false) while canClose is false; otherwise writes
// "Finalizando el LOG del e-Mail ..." in end mode and closes (true). A log
// failure is raised after the window counts as closed.
bool requestClose(MainWindowState& window);

}  // namespace corwin::exporter
