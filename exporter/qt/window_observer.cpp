/*
 * Turns the run's notifications into what the windows show. Each terminal line's stage is kept in
 * lines_ and redrawn through setLineState. unread_ and unreadTerminals_ collect the terminals not
 * read for the list's last line and for the notice window. awaited_ decides which transfer drives
 * the bar. terminalsListed resets this state before the run's other calls use it. mailSent builds
 * its details from the MailEnd that mailEnded stored. Two WindowAnimation objects play the bar's
 * drain and the gauge's closing on the window's timer.
 */
#include "exporter/qt/window_observer.h"

#include <QColor>
#include <QListWidgetItem>
#include <algorithm>
#include <string>

#include "exporter/base/paths.h"
#include "ui/qt/qt_platform.h"

namespace corwin::exporter::windows {

namespace {

// The colour of what went wrong.
const QColor kUnreadColour(Qt::red);

}  // namespace

// Only a count of exactly 1 takes the singular; every other count, 0 included, uses the plural
// form.
std::string unreadText(int count) {
    if (count == 1) return "1 reloj no se leyó: vea el LOG";
    return std::to_string(count) + " relojes no se leyeron: vea el LOG";
}

std::string unreadTerminalText(const TerminalReport& terminal) {
    return terminalLabel(terminal) + ": " + visitText(terminal);
}

std::string mailKeptText() {
    return "El correo NO se envió: el Archivo " + std::string(kRecordFileName) +
           " se conserva y se envía en la siguiente corrida";
}

// The description wins over the name; when both are empty the caption stops at "Reloj i de n".
std::string terminalCaption(int i, int n, const TerminalReport& terminal) {
    const std::string& what = terminal.description.empty() ? terminal.name : terminal.description;
    std::string text = "Reloj " + std::to_string(i) + " de " + std::to_string(n);
    return what.empty() ? text : text + ": " + what;
}

std::string mailCaption(const std::string& server) {
    if (server.empty()) return "Enviando correo…";
    return "Enviando correo a " + server + "…";
}

// The counters and lines_ are cleared so a new list starts with no failures from before, and every
// line starts as Waiting.
void WindowObserver::terminalsListed(const std::vector<std::string>& lines) {
    unread_ = 0;
    unreadTerminals_.clear();
    awaited_ = 0;
    main_.terminalList->clear();
    lines_.assign(lines.size(), TerminalLineState{});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        main_.terminalList->addItem(QString::fromStdString(lines[i]));
        showLineState(static_cast<int>(i));
    }
    main_.setCaption("");
    main_.open();
}

void WindowObserver::showLineState(int i) {
    if (i < 0 || i >= static_cast<int>(lines_.size())) return;
    setLineState(*main_.terminalList, i, terminalStateText(lines_[static_cast<std::size_t>(i)]));
}

// i counts from 1 while the list counts from 0, so i = 0 passes -1 to markLine and leaves no line
// marked.
void WindowObserver::terminalAwaited(int i, int n, const TerminalReport& terminal) {
    awaited_ = i;
    markLine(*main_.terminalList, i - 1);
    main_.setCaption(terminalCaption(i, n, terminal));
    // A transfer that began while the run was busy with the terminal before
    // shows at once.
    if (i >= 1 && i <= static_cast<int>(lines_.size())) {
        const TerminalLineState& line = lines_[static_cast<std::size_t>(i - 1)];
        if (line.stage == TerminalLineState::Stage::Reading) {
            terminalTransfer(i, n, line.received, line.announced);
        }
    }
}

void WindowObserver::terminalConnecting(int i, int /*n*/) {
    if (i < 1 || i > static_cast<int>(lines_.size())) return;
    TerminalLineState& line = lines_[static_cast<std::size_t>(i - 1)];
    // Only a Waiting line moves to Connecting, so a late notice cannot pull a Reading or Done line
    // back.
    if (line.stage != TerminalLineState::Stage::Waiting) return;
    line.stage = TerminalLineState::Stage::Connecting;
    showLineState(i - 1);
}

void WindowObserver::terminalTransfer(int i, int /*n*/, std::int32_t received,
                                      std::int32_t announced) {
    if (i < 1 || i > static_cast<int>(lines_.size())) return;
    TerminalLineState& line = lines_[static_cast<std::size_t>(i - 1)];
    // Done is final: a transfer report that arrives after the terminal finished changes nothing.
    if (line.stage == TerminalLineState::Stage::Done) return;
    line.stage = TerminalLineState::Stage::Reading;
    line.received = received;
    line.announced = announced;
    showLineState(i - 1);
    // Every transfer updates its line, but only the awaited terminal moves the bar.
    if (i != awaited_) return;
    Bar bar;
    // For example, 120 received of 500 announced gives 12000 / 500 = 24. With nothing announced,
    // the bar shows 100 if anything arrived and 0 if nothing did. The clamp keeps counts above the
    // announced number at 100.
    const std::int64_t share =
        announced > 0 ? std::int64_t{received} * 100 / announced : (received > 0 ? 100 : 0);
    bar.setValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(share, 0, 100)));
    barChanged(bar);
}

void WindowObserver::terminalStarted(int i, int /*n*/, const std::string& /*address*/) {
    if (i >= 1 && i <= main_.terminalList->count()) markLine(*main_.terminalList, i - 1);
}

// lines_ and the list are bounds-checked separately, because the list can hold the extra line that
// terminalsDone adds.
void WindowObserver::terminalFinished(int i, int /*n*/, const TerminalReport& terminal) {
    if (i >= 1 && i <= static_cast<int>(lines_.size())) {
        TerminalLineState& line = lines_[static_cast<std::size_t>(i - 1)];
        line.stage = TerminalLineState::Stage::Done;
        line.outcome = terminal.outcome;
        line.records = terminal.records;
    }
    if (terminal.outcome != TerminalOutcome::Read) {
        ++unread_;
        unreadTerminals_.push_back(unreadTerminalText(terminal));
    }
    if (i < 1 || i > main_.terminalList->count()) return;
    QListWidgetItem* item = main_.terminalList->item(i - 1);
    if (terminal.outcome != TerminalOutcome::Read) {
        // The mark is prepended before showLineState, and the tip is built after it, so
        // lineWholeText includes both the mark and the final state.
        item->setText(QString::fromUtf8(kUnreadMark) + item->text());
        item->setForeground(kUnreadColour);
    }
    showLineState(i - 1);
    if (terminal.outcome != TerminalOutcome::Read) {
        item->setToolTip(QString::fromStdString(visitText(terminal)) + "\n" +
                         lineWholeText(*main_.terminalList, i - 1));
    }
}

void WindowObserver::mailStarting(const std::string& server) {
    main_.setCaption(mailCaption(server));
}

// Clearing awaited_ stops any further transfer from driving the bar.
void WindowObserver::terminalsDone() {
    awaited_ = 0;
    markLine(*main_.terminalList, -1);
    main_.setCaption("");
    // The terminals a stopped run did not reach.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].stage == TerminalLineState::Stage::Done) continue;
        // A line the run never reached is reset to defaults, so its outcome is NotVisited with 0
        // records, and it is then shown as Done.
        lines_[i] = TerminalLineState{};
        lines_[i].stage = TerminalLineState::Stage::Done;
        showLineState(static_cast<int>(i));
    }
    if (unread_ == 0) return;
    auto* line = new QListWidgetItem(QString::fromStdString(unreadText(unread_)));
    line->setForeground(kUnreadColour);
    main_.terminalList->addItem(line);
    main_.terminalList->scrollToItem(line);
}

void WindowObserver::gaugeChanged(const Gauge& gauge) {
    // A gauge value from the run stops the closing animation, so later steps cannot overwrite it.
    closing_.stop();
    showGauge(gauge);
}

void WindowObserver::showGauge(const Gauge& gauge) {
    controls::QNSGauge& view = *main_.gauge;
    // Writing Min or Max sets the value back to Min and redraws the scale:
    // only a changed range is written.
    if (view.Min() != gauge.Min()) view.setMin(gauge.Min());
    if (view.Max() != gauge.Max()) view.setMax(gauge.Max());
    view.setValue(gauge.Value());
}

void WindowObserver::barChanged(const Bar& bar) {
    drain_.stop();
    showBar(bar);
}

void WindowObserver::showBar(const Bar& bar) {
    controls::BarraVista& view = *main_.bar;
    if (view.Max() != bar.Max()) view.setMax(bar.Max());
    if (view.Min() != bar.Min()) view.setMin(bar.Min());
    view.setValue(bar.Value());
}

// With a value of 5, six steps are started: step 0 shows 5 and step 5 shows 0. A negative value
// drains nothing and leaves the bar as it is.
void WindowObserver::drainBar(Bar& bar) {
    // From the bar's value down to 0, one value a step.
    const std::int32_t from = bar.Value();
    if (from < 0) return;
    drain_.start(static_cast<int>(from) + 1, [this, shown = bar, from](int step) mutable {
        shown.setValue(from - step);
        showBar(shown);
    });
    // The caller's bar is at 0 at once, while the copy captured in the lambda carries the
    // animation.
    bar.setValue(0);
}

void WindowObserver::closingAnimation(Gauge& gauge) {
    // Full at once, then from 100 down to 0 a value a step, then the empty
    // range 0 to 0.
    constexpr int kCountdown = 101;
    // That makes 103 steps. Step 0 draws 0 and then 100, steps 1 to 101 show 100 down to 0, and
    // step 102 shows the closed range.
    closing_.start(kCountdown + 2, [this](int step) {
        Gauge shown;
        shown.setMin(0);
        shown.setMax(100);
        if (step == 0) {
            shown.setValue(0);
            showGauge(shown);
            shown.setValue(100);
        } else if (step <= kCountdown) {
            shown.setValue(static_cast<float>(kCountdown - step));
        } else {
            setClosedGauge(shown);
        }
        showGauge(shown);
    });
    // The run's gauge reaches the closed state now, before any animation step is drawn.
    setClosedGauge(gauge);
}

void WindowObserver::finishAnimations() {
    // Each finish returns at once when its animation is not running, so calling this twice costs
    // nothing.
    drain_.finish();
    closing_.finish();
}

void WindowObserver::mailEnded(const MailEnd& end) {
    mailEnd_ = end;
    // A stopped run, or one whose mail reached someone, gets no failure notice. A run with nothing
    // unread and no mail failure gets none either.
    if (end.stopped || !end.sentTo.empty()) return;
    if (unread_ == 0 && !end.failed) return;
    // Nothing went out and something failed: the window stays to say what.
    if (!notice_) notice_ = std::make_unique<MessageForm>();
    notice_->setUnreadLine(unread_ > 0 ? unreadText(unread_) : std::string());
    std::vector<std::string> lines = unreadTerminals_;
    if (end.failed) lines.push_back(mailKeptText());
    notice_->setDetails(lines);
    // The notice stays for whichever is shorter, kNoticeMilliseconds or the platform's dialog
    // timeout.
    notice_->showAsFailure(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(kNoticeMilliseconds), ui::qt::dialogTimeout()));
}

void WindowObserver::mailSent() {
    // A notice created by mailEnded is reused here rather than replaced.
    if (!notice_) notice_ = std::make_unique<MessageForm>();
    notice_->setUnreadLine(unread_ > 0 ? unreadText(unread_) : std::string());
    std::vector<std::string> lines;
    // The records-sent line appears only when mailEnd_ names recipients, and it comes before the
    // unread terminals.
    if (!mailEnd_.sentTo.empty())
        lines.push_back(recordsSentText(mailEnd_.recordsSent, mailEnd_.sentTo));
    lines.insert(lines.end(), unreadTerminals_.begin(), unreadTerminals_.end());
    notice_->setDetails(lines);
    notice_->show();
    notice_->raise();
}

void WindowObserver::closeWindow(MainWindowState& window) {
    // Both animations show their last step before MainForm's final close.
    finishAnimations();
    main_.closeForRun(window);
}

// Matches the final step of closingAnimation, so the run's values and the drawn gauge end alike.
void setClosedGauge(Gauge& gauge) {
    gauge.setMin(0);
    gauge.setMax(0);
    gauge.setValue(0);
}

}  // namespace corwin::exporter::windows
