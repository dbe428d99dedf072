#include "exporter/qt/frm_main.h"

#include <QCloseEvent>

#include "exporter/qt/terminal_lines.h"
#include "runtime/convert.h"
#include "runtime/scope_guard.h"
#include "toolbox/core/window_utils.h"
#include "ui/message_box.h"

namespace corwin::exporter::windows {

namespace {

// The layout in twips: the dial on the left with the bar under it, the list
// beside them, as high as the dial and the bar together, so that every line
// can be scrolled into view; the caption under them across the window.
constexpr int kWidth = 7500;
constexpr int kMargin = 120;
constexpr int kGaugeSide = 1600;
constexpr int kBarHeight = 225;
constexpr int kListLeft = kMargin + kGaugeSide + kMargin;
constexpr int kBarTop = kMargin + kGaugeSide + kMargin;
constexpr int kListHeight = kBarTop + kBarHeight - kMargin;
constexpr int kCaptionTop = kBarTop + kBarHeight + kMargin / 2;
constexpr int kCaptionHeight = kMainHeight - kCaptionTop - kMargin / 2;
static_assert(kCaptionHeight >= 300, "the caption shows in the open window");

void place(QWidget* w, int left, int top, int width, int height) {
    const double tx = ui::qt::twipsPerPixelX(w);
    const double ty = ui::qt::twipsPerPixelY(w);
    w->setGeometry(static_cast<int>(left / tx + 0.5), static_cast<int>(top / ty + 0.5),
                   static_cast<int>(width / tx + 0.5), static_cast<int>(height / ty + 0.5));
}

}  // namespace

MainForm::MainForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FrmMain");
    setWindowTitle(QString::fromUtf8(kMainCaption));

    terminalList = new QListWidget(this);
    terminalList->setObjectName("List1");
    gauge = new controls::QNSGauge(this);
    gauge->setObjectName("QNSGauge1");
    bar = new controls::BarraVista(this);
    bar->setObjectName("BarraVista1");
    caption = new ui::qt::FittedLabel(QString(), this);
    caption->setObjectName("Leyenda");
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    showTerminalLines(*terminalList);

    // No layout: a layout would hold the window at its minimum height, and the
    // opening and closing effects run the height down to 0.
    place(gauge, kMargin, kMargin, kGaugeSide, kGaugeSide);
    place(terminalList, kListLeft, kMargin, kWidth - kListLeft - kMargin, kListHeight);
    place(bar, kMargin, kBarTop, kGaugeSide, kBarHeight);
    place(caption, kMargin, kCaptionTop, kWidth - 2 * kMargin, kCaptionHeight);

    window_.setProperty("Width", Variant(static_cast<double>(kWidth)));
    window_.setProperty("Height", Variant(0.0));
    bar->setValue(0);
}

void MainForm::setCaption(const std::string& text) {
    caption->setText(QString::fromStdString(text));
    caption->refit();
}

void MainForm::open() {
    const ui::ScreenMetrics screen = ui::screen();
    const double width = CDbl(window_.property("Width"));
    window_.setProperty("Left", Variant((screen.widthTwips() - width) / 2));
    window_.setProperty("Top", Variant((screen.heightTwips() - kMainHeight) / 2));
    window_.setProperty("Height", Variant(0.0));
    show();
    const std::int16_t low = 0;
    const std::int16_t high = kMainHeight;
    toolbox::Efx(low, high, true, window_, toolbox::briefAnimationPause);
}

bool MainForm::closeForRun(MainWindowState& state) {
    if (!shrinkForRun(state.canClose)) return false;
    // The window closes also when the end line cannot be written; the
    // failure follows.
    auto closeView = onScopeExit([this] { closeShrunk(); });
    requestClose(state);
    closeView.dismiss();
    return closeShrunk();
}

bool MainForm::shrinkForRun(bool canClose) {
    if (!canClose) return false;
    const std::int16_t low = 0;
    const std::int16_t high = kMainHeight;
    toolbox::Efx(low, high, false, window_, toolbox::briefAnimationPause);
    return true;
}

bool MainForm::closeShrunk() {
    const auto closingRun = temporarily(closing_, true);
    return close();
}

void MainForm::closeEvent(QCloseEvent* event) {
    // Only the run's final close gets through: the close box and the system
    // are refused while the run goes on, and while the window shrinks (a
    // close then would come before the end line).
    if (!closing_) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace corwin::exporter::windows
