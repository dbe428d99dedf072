/*
 * Keeps the gauge and bar values and tells the observer of every change; countTerminals sets the
 * gauge's range to 0 through the count and shows it at 0.
 */
#include "exporter/run/run_progress.h"

namespace corwin::exporter {

void RunProgress::countTerminals(int terminals) {
    gauge_.setMin(0);
    gauge_.setMax(static_cast<float>(terminals));
    setGauge(0);
}

void RunProgress::setGauge(float value) {
    gauge_.setValue(value);
    observer_.gaugeChanged(gauge_);
}

void RunProgress::setBar(std::int32_t value) {
    bar_.setValue(value);
    observer_.barChanged(bar_);
}

void RunProgress::drainBar() {
    observer_.drainBar(bar_);
}

void RunProgress::closingAnimation() {
    observer_.closingAnimation(gauge_);
}

}  // namespace corwin::exporter
