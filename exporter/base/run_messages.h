#pragma once
// The run's message boxes. Each one is also written to the run log as one
// line (its title and text), so that the reason a scheduled run stopped is
// where the person reading the log looks, whatever the window mode.

#include <optional>
#include <string_view>

#include "ui/message_box.h"

namespace corwin::exporter {

// Logs "title - text" (each run of line breaks as one blank), then shows the message. A log
// that cannot be written does not keep the message from being shown.
ui::Answer showRunMessage(std::string_view text, ui::Buttons buttons, ui::Icon icon,
                          std::string_view title,
                          std::optional<ui::Answer> unattended = std::nullopt);
// The same with `advice` (ui::Message::advice) below the text in a window,
// kept out of the log.
ui::Answer showRunMessage(std::string_view text, std::string_view advice, ui::Buttons buttons,
                          ui::Icon icon, std::string_view title);

}  // namespace corwin::exporter
