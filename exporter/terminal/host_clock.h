#pragma once
// The host's own clock, as a terminal's clock is compared with it and set
// from it: the local wall time now (civil time, the way a terminal keeps
// its own) and whether the kernel holds the clock synchronised. The run and
// --check get it as a service, so that a test puts a clock of its own in its
// place.

#include <cstdint>
#include <string>

#include "exporter/base/terminal_values.h"

namespace corwin::exporter {

class HostClock {
  public:
    virtual ~HostClock() = default;
    // The host's local wall time now, to the second. Called from the threads
    // that talk with terminals at the same time.
    virtual TerminalTime localNow() const = 0;
    // The kernel does not report the clock unsynchronised (TIME_ERROR).
    virtual bool synchronised() const = 0;
};

// The machine's clock: the suite's own clock (runtime/clock.h) for the time,
// ntp_adjtime asked without changing anything for its state.
const HostClock& systemHostClock();

}  // namespace corwin::exporter
