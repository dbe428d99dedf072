#include "exporter/base/run_messages.h"

#include <string>

#include "exporter/base/run_log.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

// Logs "title - text", each run of line breaks as one blank.
void logMessage(std::string_view text, std::string_view title) {
    std::string line = Trim(title) + " - ";
    bool inBreak = false;
    for (const char c : text) {
        const bool isBreak = c == '\r' || c == '\n';
        if (isBreak && !inBreak) line += ' ';
        if (!isBreak) line += c;
        inBreak = isBreak;
    }
    logEntry(line);
}

}  // namespace

ui::Answer showRunMessage(std::string_view text, ui::Buttons buttons, ui::Icon icon,
                          std::string_view title, std::optional<ui::Answer> unattended) {
    logMessage(text, title);
    if (unattended) return ui::messageBox(text, buttons, icon, title, *unattended);
    return ui::messageBox(text, buttons, icon, title);
}

ui::Answer showRunMessage(std::string_view text, std::string_view advice, ui::Buttons buttons,
                          ui::Icon icon, std::string_view title) {
    // The log takes the message as it always read; the advice is the window's.
    logMessage(text, title);
    return ui::platform().showMessage(ui::Message{std::string(text), std::string(title), buttons,
                                                  icon, std::nullopt, std::string(advice)});
}

}  // namespace corwin::exporter
