/*
 * Builds frmSplashSys at its closed height, and start() unrolls it to the open height before the
 * refresh timer begins. closeEvent rolls it back up before accepting any close. unrolling_ and
 * rolling_ mark the animation in progress, so closeEvent can put off or drop requests that arrive
 * during it. closeRequested_ carries a request made while unrolling to the end of start().
 */
#include "toolbox/qt/frm_splash_sys.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "toolbox/core/window_utils.h"

namespace corwin::toolbox::qt {

SystemSplashForm::SystemSplashForm()
    : DesignedWindow("frmSplashSys", splash::layout(), splash::kWidthTwips, splash::kClosedHeight) {
    setWindowTitle(QString::fromUtf8("Información del Sistema"));
    splash_ = splash::readSplashSys();
    splash::show(splash_, view(), true);
    if (auto* button = findChild<QPushButton*>("Cmd01"))
        QObject::connect(button, &QPushButton::clicked, this, [this] { close(); });
    if (auto* timer = findChild<QTimer*>("Timer1"))
        QObject::connect(timer, &QTimer::timeout, this, [this] { refresh(); });
}

void SystemSplashForm::start() {
    show();
    unrolling_ = true;
    Efx(splash::kClosedHeight, splash::kOpenHeight, true, view(), briefAnimationPause);
    unrolling_ = false;
    // A close asked for during the unrolling is carried out only here, and the refresh timer is
    // then never started.
    if (closeRequested_) {
        close();
        return;
    }
    if (auto* timer = findChild<QTimer*>("Timer1")) timer->start(splash::kRefreshInterval);
}

void SystemSplashForm::refresh() {
    splash::refreshSplashSys(splash_);
    splash::show(splash_, view(), false);
}

void SystemSplashForm::rollUp() {
    rolling_ = true;
    const auto height = static_cast<std::int16_t>(std::clamp(heightTwips(), 0, 32767));
    Efx(splash::kClosedHeight, height, false, view(), briefAnimationPause);
    if (const auto timer = view().control("Timer1")) timer->setProperty("Interval", Variant(0));
    rolling_ = false;
    rolledUp_ = true;
}

void SystemSplashForm::closeEvent(QCloseEvent* event) {
    if (unrolling_ || rolling_) {
        // Closed as soon as the unrolling is over; a second request while
        // rolling up changes nothing.
        closeRequested_ = unrolling_;
        event->ignore();
        return;
    }
    // rolledUp_ keeps a later close from running the roll-up animation again.
    if (!rolledUp_) rollUp();
    event->accept();
}

}  // namespace corwin::toolbox::qt
