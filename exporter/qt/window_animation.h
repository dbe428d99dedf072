#pragma once
// An animation the window plays by itself: its steps are shown one per tick
// of a timer on the window's thread, so neither the run nor the window's
// events wait for it. The run only says where the animation starts.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace corwin::exporter::windows {

// The pace of one step: a millisecond, as the window utilities' effects go.
inline constexpr std::chrono::milliseconds kAnimationStep{1};

class WindowAnimation : public QObject {
    Q_OBJECT

  public:
    explicit WindowAnimation(QObject* parent = nullptr);

    // Shows step(0) at once and step(1) to step(steps - 1) one per tick. An
    // animation still running is stopped first; steps below 1: nothing.
    void start(int steps, std::function<void(int)> step);
    // The steps not yet shown are dropped.
    void stop();
    bool running() const { return timer_.isActive(); }
    // Runs the window's events until the last step has been shown (or the
    // animation was stopped); at once when it is not running.
    void finish();

  signals:
    // The animation ended: shown to its last step, or stopped.
    void ended();

  private:
    void tick();

    QTimer timer_;
    std::function<void(int)> step_;
    int steps_ = 0;
    int next_ = 0;
};

}  // namespace corwin::exporter::windows
