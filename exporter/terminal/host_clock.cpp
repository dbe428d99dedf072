#include "exporter/terminal/host_clock.h"

#include <sys/timex.h>

#include "runtime/clock.h"

namespace corwin::exporter {

namespace {

class SystemHostClock : public HostClock {
  public:
    TerminalTime localNow() const override {
        const DateParts now = splitDate(Now());
        return {now.year, now.month, now.day, now.hour, now.minute, now.second};
    }
    bool synchronised() const override {
        // Modes 0: the kernel's state is only read, never changed. A call
        // that fails says nothing of the clock: it is taken as unsynchronised.
        timex state{};
        state.modes = 0;
        const int answer = ::ntp_adjtime(&state);
        return answer != -1 && answer != TIME_ERROR;
    }
};

}  // namespace

const HostClock& systemHostClock() {
    static const SystemHostClock clock;
    return clock;
}

}  // namespace corwin::exporter
