/*
 * Supplies the run observer's default animations and close, and a console observer that prints
 * each terminal's progress. In interactive mode the console keeps one progress line, rewritten
 * after a carriage return while lineOpen_ is set, and a block of lines for the terminals under
 * way, which it erases with cursor codes and draws again below the finished ones. terminalStarted,
 * barChanged and terminalFinished share terminal_, name_ and percent_ to decide when that line is
 * redrawn. Otherwise each terminal gets plain lines only.
 */
#include "exporter/run/progress.h"

#include <iostream>

#include "exporter/run/main_window.h"
#include "runtime/format.h"
#include "runtime/journal_stream.h"
#include "runtime/quoted_text.h"

namespace corwin::exporter {

namespace {

// A terminal read and cleared is progress; one that kept records aside is a
// warning; one that was not read or not cleared is an error.
LogPriority visitPriority(const TerminalReport& terminal) {
    if (terminal.outcome != TerminalOutcome::Read) return LogPriority::Error;
    return terminal.setAside > 0 ? LogPriority::Warning : LogPriority::Info;
}

}  // namespace

// The cast truncates, so a Value of 3 against a Max of 8 gives 37, not 38.
int Bar::percent() const {
    return static_cast<int>(100.0 * static_cast<double>(Value()) / static_cast<double>(Max()));
}

void RunObserver::drainBar(Bar& bar) {
    // 0 is included, so a bar at 5 shows six steps, 5 down to 0, each followed by a pause.
    for (std::int32_t v = bar.Value(); v >= 0; --v) {
        bar.setValue(v);
        barChanged(bar);
        animationPause();
    }
}

void RunObserver::closingAnimation(Gauge& gauge) {
    const auto show = [&](float value) {
        gauge.setValue(value);
        gaugeChanged(gauge);
    };
    // The range is set before anything is shown; the gauge then flashes empty and full before
    // counting down.
    gauge.setMin(0);
    gauge.setMax(100);
    show(0);
    show(100);
    for (int v = 100; v >= 0; --v) {
        show(static_cast<float>(v));
        animationPause();
    }
    gauge.setMin(0);
    gauge.setMax(0);
    show(0);
}

void RunObserver::closeWindow(MainWindowState& window) {
    requestClose(window);
}

void ConsoleObserver::terminalsListed(const std::vector<std::string>& lines) {
    out_ << "Relojes declarados: " << lines.size() << "\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out_ << "  " << i + 1 << ". " << quotedText(lines[i]) << "\n";
    out_.flush();
}

void ConsoleObserver::terminalStarted(int i, int /*n*/, const std::string& name) {
    // The under-way block is erased here and stays hidden while the progress line is open, because
    // drawUnderWay refuses to draw then.
    if (interactive_) clearUnderWay();
    terminal_ = i;
    name_ = name;
    percent_ = 0;
    if (interactive_) {
        redraw();
    } else {
        out_ << name << "\n";
        out_.flush();
    }
}

void ConsoleObserver::terminalFinished(int /*i*/, int n, const TerminalReport& terminal) {
    clearUnderWay();
    // Returns to the start of the open progress line and erases it, so the finished terminal's
    // line takes its place.
    if (lineOpen_) out_ << "\r\x1b[K";
    lineOpen_ = false;
    terminal_ = 0;
    out_ << logPriority(visitPriority(terminal)) << terminalLabel(terminal, n) << ": "
         << visitText(terminal) << "\n";
    if (interactive_) drawUnderWay();
    out_.flush();
}

void ConsoleObserver::terminalsUnderWay(const std::vector<std::string>& terminals) {
    // The list is stored even when not interactive; an identical list draws nothing.
    if (terminals == underWay_) return;
    underWay_ = terminals;
    if (!interactive_) return;
    clearUnderWay();
    drawUnderWay();
    out_.flush();
}

void ConsoleObserver::clearUnderWay() {
    if (underWayDrawn_ == 0) return;
    // Up to the block's first line, then everything below it goes.
    out_ << "\x1b[" << underWayDrawn_ << "F\x1b[J";
    underWayDrawn_ = 0;
}

void ConsoleObserver::drawUnderWay() {
    if (lineOpen_) return;
    for (const std::string& line : underWay_) out_ << line << " ...\n";
    underWayDrawn_ = static_cast<int>(underWay_.size());
}

void ConsoleObserver::barChanged(const Bar& bar) {
    const int percent = bar.percent();
    // A redraw happens only when the whole percent changes and a terminal is current, so bar
    // changes after terminalFinished or terminalsDone print nothing.
    if (percent == percent_) return;
    percent_ = percent;
    if (interactive_ && terminal_ > 0) redraw();
}

void ConsoleObserver::redraw() {
    // Trailing blanks wipe what a longer earlier line left behind.
    out_ << "\r" << name_ << "  " << percent_ << " %    ";
    out_.flush();
    lineOpen_ = true;
}

void ConsoleObserver::terminalsDone() {
    if (lineOpen_) out_ << "\n";
    lineOpen_ = false;
    terminal_ = 0;
    out_.flush();
}

void RunObserver::runSummary(const RunSummary& summary) {
    const LogPriority priority = summary.terminalsFailed ? LogPriority::Warning : LogPriority::Info;
    std::cout << logPriority(priority) << summary.text << std::endl;
}

void ConsoleObserver::mailSent() {
    // Closes any open progress line before the notice, which goes to a separate stream.
    if (lineOpen_) {
        out_ << "\n";
        lineOpen_ = false;
    }
    out_.flush();
    notices_ << "Envío de eMail Correcto !\n";
    notices_.flush();
}

}  // namespace corwin::exporter
