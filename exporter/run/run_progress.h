#pragma once
// The run's two progress displays, shown through the observer: the gauge
// counts terminals and plays the closing animation, the bar shows the share
// of the current terminal's records. The run owns both values; the observer
// is told of every change and paces the animations.

#include <cstdint>

#include "exporter/run/progress.h"

namespace corwin::exporter {

class RunProgress {
  public:
    // The bar starts empty (a bar placed new shows 50), as the main window
    // loads it; the observer sees it at its first change.
    explicit RunProgress(RunObserver& observer) : observer_(observer) { bar_.setValue(0); }

    // The gauge counts `terminals`, from 0.
    void countTerminals(int terminals);
    void setGauge(float value);
    void setBar(std::int32_t value);
    std::int32_t barValue() const { return bar_.Value(); }
    // The bar drains to 0, step by step.
    void drainBar();
    // The gauge's closing animation.
    void closingAnimation();

  private:
    RunObserver& observer_;
    Gauge gauge_;
    Bar bar_;
};

}  // namespace corwin::exporter
