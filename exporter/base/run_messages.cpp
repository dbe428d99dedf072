#include "exporter/base/run_messages.h"

#include <string>

#include "exporter/base/run_log.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

ui::Answer showRunMessage(std::string_view text, ui::Buttons buttons, ui::Icon icon,
                          std::string_view title, std::optional<ui::Answer> unattended) {
    // Line breaks, however many in a row, become one blank.
    std::string line = Trim(title) + " - ";
    bool inBreak = false;
    for (const char c : text) {
        const bool isBreak = c == '\r' || c == '\n';
        if (isBreak && !inBreak) line += ' ';
        if (!isBreak) line += c;
        inBreak = isBreak;
    }
    logEntry(line);
    if (unattended) return ui::messageBox(text, buttons, icon, title, *unattended);
    return ui::messageBox(text, buttons, icon, title);
}

}  // namespace corwin::exporter
