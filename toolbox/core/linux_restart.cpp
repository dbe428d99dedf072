// Restart of the computer through systemd-logind on the system bus. The
// request is made only when the login manager allows it without asking
// anybody: a program of the suite never waits on an authentication dialog.

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

#include "toolbox/core/linux_system_figures.h"

namespace corwin::toolbox {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
// The error record must be freed whether the call failed or not.
struct ErrorGuard {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorGuard() { sd_bus_error_free(&error); }
};

bool rebootAllowed(sd_bus* bus) {
    ErrorGuard e;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kService, kPath, kManager, "CanReboot", &e.error, &raw, "") < 0)
        return false;
    const std::unique_ptr<sd_bus_message, MessageUnref> reply(raw);
    const char* answer = nullptr;
    if (sd_bus_message_read(reply.get(), "s", &answer) < 0 || answer == nullptr) return false;
    // "challenge" would ask somebody; "no" and "na" refuse.
    return std::strcmp(answer, "yes") == 0;
}

}  // namespace

bool requestRestartFromLoginManager() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) return false;
    const std::unique_ptr<sd_bus, BusCloser> bus(raw);
    if (!rebootAllowed(bus.get())) return false;
    ErrorGuard e;
    // Reboot(interactive = false): no authentication prompt.
    return sd_bus_call_method(bus.get(), kService, kPath, kManager, "Reboot", &e.error, nullptr,
                              "b", 0) >= 0;
}

}  // namespace corwin::toolbox
