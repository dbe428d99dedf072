/*
 * Reads the host's wall time and works out whether its clock is held synchronised, asking a flag
 * file, then the time service on the bus, then the kernel. The first source that answers decides;
 * each one that cannot adds its reason, and if none answers the state is Unknown with those
 * reasons joined.
 */
#include "exporter/terminal/host_clock.h"

#include <systemd/sd-bus.h>
#include <sys/timex.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "exporter/base/system_error_text.h"
#include "runtime/clock.h"
#include "runtime/scope_guard.h"

namespace corwin::exporter {

// Fills a std::tm from localNow's fields (years since 1900, months from 0) so that mktime reads it
// in the host's zone.
std::int64_t HostClock::unixNow() const {
    const TerminalTime now = localNow();
    std::tm local{};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    local.tm_isdst = -1;  // the zone's rules say whether daylight time is on
    return static_cast<std::int64_t>(std::mktime(&local));
}

TerminalTime ZonedHostClock::localNow() const {
    // With no zone this is the host's own wall time; with one, it is the host's moment shown in
    // that zone.
    return zone_ ? zone_->civilTime(host_.unixNow()) : host_.localNow();
}

namespace {

class SystemHostClock : public HostClock {
  public:
    TerminalTime localNow() const override {
        const DateParts now = splitDate(Now());
        return {now.year, now.month, now.day, now.hour, now.minute, now.second};
    }
    HostSync synchronisation() const override { return synchronisationOf(kSystemSyncSources); }
};

// The time service's NTPSynchronized property, or why it was not had.
struct BusAnswer {
    std::optional<bool> synchronised;
    std::string problem;
};

BusAnswer askTimeService(const std::string& address) {
    sd_bus* bus = nullptr;
    // Releases the bus on every return, including the failed opens.
    const auto unref = onScopeExit([&] { sd_bus_flush_close_unref(bus); });
    int r = 0;
    // An empty address opens the system bus. Any other address is connected to as a bus client,
    // and each step stops at the first negative result.
    if (address.empty()) {
        r = sd_bus_open_system(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0 && (r = sd_bus_set_address(bus, address.c_str())) >= 0 &&
               (r = sd_bus_set_bus_client(bus, 1)) >= 0) {
        r = sd_bus_start(bus);
    }
    // sd-bus returns negative errno values, so -r gives the error's number.
    if (r < 0) return {std::nullopt, "el bus del sistema no está disponible (" +
                                         systemErrorText(-r) + ")"};
    // The service is started on demand; a bus that does not answer in a few
    // seconds does not hold the run.
    sd_bus_set_method_call_timeout(bus, 5'000'000);
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without a compound literal
    const auto freeError = onScopeExit([&] { sd_bus_error_free(&error); });
    int value = 0;
    r = sd_bus_get_property_trivial(bus, "org.freedesktop.timedate1", "/org/freedesktop/timedate1",
                                    "org.freedesktop.timedate1", "NTPSynchronized", &error, 'b',
                                    &value);
    if (r < 0) {
        std::string why = error.message ? error.message : systemErrorText(-r);
        return {std::nullopt, "el servicio de la hora no contestó por el bus del sistema (" + why +
                                  ")"};
    }
    return {value != 0, {}};
}

}  // namespace

HostSync synchronisationOf(const SyncSources& sources) {
    std::error_code error;
    // An existing flag file settles the question. A failed check leaves `error` set and counts as
    // no file.
    if (!sources.flagFile.empty() && std::filesystem::exists(sources.flagFile, error)) {
        return {HostSync::State::Synchronised, {}};
    }
    std::string reasons =
        sources.flagFile.empty() ? std::string() : "no existe " + sources.flagFile.string();
    const auto also = [&](const std::string& reason) {
        reasons += (reasons.empty() ? "" : "; ") + reason;
    };
    const BusAnswer bus = askTimeService(sources.busAddress);
    // A bus answer decides whichever way it goes, and the kernel is then not asked.
    if (bus.synchronised) {
        return {*bus.synchronised ? HostSync::State::Synchronised : HostSync::State::Unsynchronised,
                {}};
    }
    also(bus.problem);
    if (sources.askKernel) {
        // Modes 0: the kernel's state is only read, never changed. A sandbox
        // that protects the clock refuses even that: the call then says
        // nothing of the clock.
        timex state{};
        state.modes = 0;
        const int answer = ::ntp_adjtime(&state);
        // errno is taken at once, before any other call can change it.
        const int refused = errno;
        if (answer != -1) {
            // Only TIME_ERROR counts as unsynchronised; any other clock state counts as
            // synchronised.
            return {answer == TIME_ERROR ? HostSync::State::Unsynchronised
                                         : HostSync::State::Synchronised,
                    {}};
        }
        also("ntp_adjtime: " + systemErrorText(refused));
    }
    // Example: no flag file, no bus and a refused kernel read give Unknown with all three reasons,
    // separated by semicolons.
    return {HostSync::State::Unknown, reasons};
}

const HostClock& systemHostClock() {
    // Built once on the first call and shared by every caller.
    static const SystemHostClock clock;
    return clock;
}

}  // namespace corwin::exporter
