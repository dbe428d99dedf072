#include "exporter/qt/window_observer.h"

#include <QColor>
#include <QListWidgetItem>
#include <string>

#include "toolbox/core/window_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter::windows {

namespace {

// The colour of what went wrong.
const QColor kUnreadColour(Qt::red);


}  // namespace

std::string unreadText(int count) {
    if (count == 1) return "1 reloj no se leyó: vea el LOG";
    return std::to_string(count) + " relojes no se leyeron: vea el LOG";
}

void WindowObserver::terminalsListed(const std::vector<std::string>& lines) {
    unread_ = 0;
    main_.terminalList->clear();
    for (const std::string& line : lines) main_.terminalList->addItem(QString::fromStdString(line));
    main_.open();
}

void WindowObserver::terminalStarted(int i, int /*n*/, const std::string& /*address*/) {
    if (i >= 1 && i <= main_.terminalList->count()) main_.terminalList->setCurrentRow(i - 1);
}

void WindowObserver::terminalFinished(int i, int /*n*/, const TerminalReport& terminal) {
    if (terminal.outcome == TerminalOutcome::Read) return;
    ++unread_;
    if (i < 1 || i > main_.terminalList->count()) return;
    QListWidgetItem* item = main_.terminalList->item(i - 1);
    item->setText(QString::fromUtf8(kUnreadMark) + item->text());
    item->setForeground(kUnreadColour);
    item->setToolTip(QString::fromStdString(visitText(terminal)));
}

void WindowObserver::terminalsDone() {
    if (unread_ == 0) return;
    auto* line = new QListWidgetItem(QString::fromStdString(unreadText(unread_)));
    line->setForeground(kUnreadColour);
    main_.terminalList->addItem(line);
    main_.terminalList->scrollToItem(line);
}

void WindowObserver::gaugeChanged(const Gauge& gauge) {
    controls::QNSGauge& view = *main_.gauge;
    // Writing Min or Max sets the value back to Min and redraws the scale:
    // only a changed range is written.
    if (view.Min() != gauge.Min()) view.setMin(gauge.Min());
    if (view.Max() != gauge.Max()) view.setMax(gauge.Max());
    view.setValue(gauge.Value());
}

void WindowObserver::barChanged(const Bar& bar) {
    controls::BarraVista& view = *main_.bar;
    if (view.Max() != bar.Max()) view.setMax(bar.Max());
    if (view.Min() != bar.Min()) view.setMin(bar.Min());
    view.setValue(bar.Value());
}

void WindowObserver::mailSent() {
    if (!notice_) notice_ = std::make_unique<MessageForm>();
    notice_->setUnreadLine(unread_ > 0 ? unreadText(unread_) : std::string());
    notice_->show();
    notice_->raise();
}

void WindowObserver::closeWindow(MainWindowState& window) {
    main_.closeForRun(window);
}

void WindowObserver::animationPause() {
    toolbox::briefAnimationPause();
}

RunHooks windowRunHooks() {
    return RunHooks{[] { ui::processEvents(); }};
}

}  // namespace corwin::exporter::windows
