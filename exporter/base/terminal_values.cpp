/*
 * Does arithmetic on a terminal's plain values: the offset between two clock readings and whether
 * a reading is a real time. It also builds the texts that show a time and name a terminal in the
 * exporter's lines.
 */
#include "exporter/base/terminal_values.h"

#include "runtime/date.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace {

// Seconds since midnight, 0 to 86399 for a possible time.
std::int64_t secondOfDay(const TerminalTime& time) {
    return static_cast<std::int64_t>(time.hour) * 3600 + time.minute * 60 + time.second;
}

}  // namespace

std::int64_t clockOffset(const TerminalTime& terminal, const TerminalTime& host) {
    // Whole days between the dates first, then the seconds of each day: terminal 01/01/2026
    // 00:00:05 against host 31/12/2025 23:59:50 gives 86400 + 5 - 86390 = 15.
    const std::int64_t days = dayNumber(terminal.year, terminal.month, terminal.day) -
                              dayNumber(host.year, host.month, host.day);
    return days * 86400 + secondOfDay(terminal) - secondOfDay(host);
}

bool isPossibleTime(const TerminalTime& time) {
    return isValidDay(time.year, time.month, time.day) && time.hour >= 0 && time.hour <= 23 &&
           time.minute >= 0 && time.minute <= 59 && time.second >= 0 && time.second <= 59;
}

std::string terminalTimeText(const TerminalTime& time) {
    return dayMonthYearTime(time.day, time.month, time.year, time.hour, time.minute, time.second);
}

std::string terminalLabel(int position, std::string_view address, std::string_view description,
                          std::optional<std::int32_t> number, int of) {
    std::string text = "Reloj " + std::to_string(position);
    if (of > 0) text += " de " + std::to_string(of);
    std::string inner(address);
    if (!description.empty()) {
        if (!inner.empty()) inner += ' ';
        inner += "«";
        inner += description;
        inner += "»";
    }
    if (number) inner += (inner.empty() ? "número " : ", número ") + std::to_string(*number);
    // With no address, description or number the label is "Reloj 2" alone, never "Reloj 2 ()"; a
    // description alone gives "Reloj 2 («Entrada»)".
    return inner.empty() ? text : text + " (" + inner + ")";
}

}  // namespace corwin::exporter
