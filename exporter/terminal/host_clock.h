#pragma once
// The host's own clock, as a terminal's clock is compared with it and set
// from it: the local wall time now (civil time, the way a terminal keeps
// its own) and whether the kernel holds the clock synchronised. The run and
// --check get it as a service, so that a test puts a clock of its own in its
// place.

#include <cstdint>
#include <string>

#include "exporter/terminal/terminal_link.h"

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

// `terminal` less `host` in whole seconds, both read as civil times of the
// same calendar: no time zone is applied to either.
std::int64_t clockOffset(const TerminalTime& terminal, const TerminalTime& host);

// A time a terminal can hold: a day of the calendar and a time of day.
bool isPossibleTime(const TerminalTime& time);

// "13/12/2026 08:05:12".
std::string terminalTimeText(const TerminalTime& time);

// An offset with its sign, in seconds: "+312 s", "-45 s", "+0 s".
inline std::string offsetText(std::int64_t seconds) {
    return (seconds < 0 ? "" : "+") + std::to_string(seconds) + " s";
}

}  // namespace corwin::exporter
