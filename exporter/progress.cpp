/*
 * Keeps the run's two progress values and writes the run to a console. Gauge holds a float that
 * returns to its minimum whenever either bound is set, and shows it with one decimal and " %". Bar
 * holds an integer kept between its bounds and reports it as a whole percentage of its maximum.
 * ConsoleObserver writes the list of terminals and then either one line per terminal or, when
 * interactive, a single line rewritten in place as the bar's percentage changes; terminalsDone and
 * mailSent end that open line first.
 */
#include "exporter/progress.h"

#include "controls/core/single_text.h"
#include "exporter/main_window.h"
#include "runtime/format.h"

namespace corwin::exporter {

void Gauge::setMin(float v) {
    min_ = v;
    value_ = min_;
}

// Like setMin, this returns the value to the minimum, not to the new maximum.
void Gauge::setMax(float v) {
    max_ = v;
    value_ = min_;
}

std::string Gauge::reading() const {
    // Read as the control reads its single-precision value, so both show the same.
    return formatNumber(controls::singleValue(value_), "##0.0") + " %";
}

void Bar::setValue(std::int32_t v) {
    if (v > max_) v = max_;
    if (v < min_) v = min_;
    value_ = v;
}

void Bar::setMax(std::int32_t v) {
    // The maximum stays at least 1 and above the minimum: with min 5, setMax(3) gives 6.
    if (v < 1) v = 1;
    max_ = v > min_ ? v : min_ + 1;
    if (value_ > max_) setValue(max_);
}

void Bar::setMin(std::int32_t v) {
    // The minimum stays below the maximum and not negative: with max 10, setMin(12) gives 9 and
    // setMin(-4) gives 0.
    if (v >= max_) v = max_ - 1;
    if (v < 0) v = 0;
    min_ = v;
    if (value_ < min_) setValue(min_);
}

int Bar::percent() const {
    // This is a share of the maximum, not of the range, and the minimum plays no part; the cast
    // truncates, so 199 of 200 gives 99.
    return static_cast<int>(100.0 * static_cast<double>(value_) / static_cast<double>(max_));
}

void RunObserver::closeWindow(MainWindowState& window) {
    requestClose(window);
}

void ConsoleObserver::terminalsListed(const std::vector<std::string>& lines) {
    out_ << "Relojes declarados: " << lines.size() << "\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out_ << "  " << i + 1 << ". " << lines[i] << "\n";
    out_.flush();
}

void ConsoleObserver::terminalStarted(int i, int n, const std::string& address) {
    terminal_ = i;
    terminals_ = n;
    address_ = address;
    percent_ = 0;
    if (interactive_) {
        redraw();
    } else {
        out_ << "Reloj " << i << " de " << n << ": " << address << "\n";
        out_.flush();
    }
}

void ConsoleObserver::barChanged(const Bar& bar) {
    const int percent = bar.percent();
    // Only a change of the whole percentage redraws, so the line is rewritten at most about a
    // hundred times per terminal.
    if (percent == percent_) return;
    percent_ = percent;
    // terminal_ is above 0 only between terminalStarted and terminalsDone.
    if (interactive_ && terminal_ > 0) redraw();
}

void ConsoleObserver::redraw() {
    // Trailing blanks wipe what a longer earlier line left behind.
    out_ << "\rReloj " << terminal_ << " de " << terminals_ << " (" << address_ << ")  " << percent_
         << " %    ";
    out_.flush();
    lineOpen_ = true;
}

void ConsoleObserver::terminalsDone() {
    if (lineOpen_) out_ << "\n";
    lineOpen_ = false;
    terminal_ = 0;
    out_.flush();
}

void ConsoleObserver::mailSent() {
    if (lineOpen_) {
        out_ << "\n";
        lineOpen_ = false;
    }
    out_.flush();
    notices_ << "Envío de eMail Correcto !\n";
    notices_.flush();
}

}  // namespace corwin::exporter
