/*
 * Shows a run message box after writing its title and text to the run log as one line.
 */
#include "exporter/run_messages.h"

#include <string>

#include "exporter/run_log.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

ui::Answer showRunMessage(std::string_view text, ui::Buttons buttons, ui::Icon icon,
                          std::string_view title, std::optional<ui::Answer> unattended) {
    std::string line = Trim(title) + " - " + std::string(text);
    // Line breaks become spaces, so the message stays on a single log line.
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // A failure to log is caught and dropped, so the box is still shown.
    [[maybe_unused]] const auto logged = failureOf([&] { WriteLog(LogEntry, line); });
    if (unattended) return ui::messageBox(text, buttons, icon, title, *unattended);
    return ui::messageBox(text, buttons, icon, title);
}

}  // namespace corwin::exporter
