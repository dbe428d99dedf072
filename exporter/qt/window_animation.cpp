/*
 * Plays a numbered series of steps on the window's thread: start shows step 0 at once and arms the
 * timer, each tick shows the next step, and ended is emitted once the last step is shown or stop
 * drops the rest.
 */
#include "exporter/qt/window_animation.h"

#include <QEventLoop>
#include <utility>

namespace corwin::exporter::windows {

WindowAnimation::WindowAnimation(QObject* parent) : QObject(parent) {
    timer_.setInterval(kAnimationStep);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowAnimation::tick);
}

void WindowAnimation::start(int steps, std::function<void(int)> step) {
    stop();
    if (steps < 1) return;
    step_ = std::move(step);
    steps_ = steps;
    next_ = 1;
    step_(0);
    if (next_ < steps_) timer_.start();
}

void WindowAnimation::stop() {
    if (!running()) return;
    timer_.stop();
    emit ended();
}

void WindowAnimation::tick() {
    step_(next_++);
    if (next_ < steps_) return;
    timer_.stop();
    emit ended();
}

void WindowAnimation::finish() {
    if (!running()) return;
    // A local event loop keeps the window's events flowing until ended quits it.
    QEventLoop loop;
    connect(this, &WindowAnimation::ended, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace corwin::exporter::windows
