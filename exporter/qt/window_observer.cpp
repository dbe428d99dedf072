#include "exporter/qt/window_observer.h"

#include "toolbox/core/window_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter::windows {

void WindowObserver::terminalsListed(const std::vector<std::string>& lines) {
    main_.terminalList->clear();
    for (const std::string& line : lines) main_.terminalList->addItem(QString::fromStdString(line));
    main_.open();
}

void WindowObserver::terminalStarted(int i, int /*n*/, const std::string& /*address*/) {
    if (i >= 1 && i <= main_.terminalList->count()) main_.terminalList->setCurrentRow(i - 1);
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
