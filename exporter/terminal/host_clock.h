#pragma once
// The host's own clock, as a terminal's clock is compared with it and set
// from it: the local wall time now (civil time, the way a terminal keeps
// its own), the moment now, and whether the host's clock is held
// synchronised. The run and --check get it as a service, so that a test
// puts a clock of its own in its place.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "exporter/base/terminal_values.h"
#include "exporter/base/time_zone.h"

namespace corwin::exporter {

// Whether the host's clock is held synchronised, as far as the host could
// say; `reason` says why it could not when the state is Unknown.
struct HostSync {
    enum class State { Synchronised, Unsynchronised, Unknown };
    State state = State::Unknown;
    std::string reason;

    bool synchronised() const { return state == State::Synchronised; }
};

class HostClock {
  public:
    virtual ~HostClock() = default;
    // The host's local wall time now, to the second. Called from the threads
    // that talk with terminals at the same time.
    virtual TerminalTime localNow() const = 0;
    // The moment now, in seconds since 1970-01-01 UTC. By default the
    // local wall time now, read in the host's zone.
    virtual std::int64_t unixNow() const;
    // Whether the host's clock is held synchronised.
    virtual HostSync synchronisation() const = 0;
};

// The machine's clock: the suite's own clock (runtime/clock.h) for the time,
// synchronisationOf(kSystemSyncSources) for its state.
const HostClock& systemHostClock();

// `host` with its wall time read in `zone` (the host's own wall time when
// there is none): the clock a terminal of that zone is compared with and set from.
class ZonedHostClock : public HostClock {
  public:
    ZonedHostClock(const HostClock& host, std::shared_ptr<const TimeZone> zone)
        : host_(host), zone_(std::move(zone)) {}
    TerminalTime localNow() const override;
    std::int64_t unixNow() const override { return host_.unixNow(); }
    HostSync synchronisation() const override { return host_.synchronisation(); }

  private:
    const HostClock& host_;
    std::shared_ptr<const TimeZone> zone_;
};

// Where the host says whether its clock is synchronised, asked in this
// order, each without a call the service's sandbox denies but the last:
// the flag file the network time service creates once it has synchronised
// the clock, the time service of the system bus (its NTPSynchronized
// property), and the kernel's own state (ntp_adjtime, read only), which a
// sandbox that protects the clock refuses.
struct SyncSources {
    std::filesystem::path flagFile;
    std::string busAddress;  // empty: the system bus
    bool askKernel = true;
};
inline const SyncSources kSystemSyncSources{"/run/systemd/timesync/synchronized", "", true};
HostSync synchronisationOf(const SyncSources& sources);

}  // namespace corwin::exporter
