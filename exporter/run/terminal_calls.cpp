#include "exporter/run/terminal_calls.h"

#include <atomic>

#include "exporter/terminal/terminal_connection.h"

namespace corwin::exporter {

void limitVisits(TerminalDevice& device, std::chrono::milliseconds limit) {
    device.setVisitLimit(limit);
}

DeviceMaker limitedDevices(DeviceMaker make, std::chrono::milliseconds limit) {
    return [make = std::move(make), limit] {
        std::unique_ptr<TerminalDevice> device = make();
        if (device) device->setVisitLimit(limit);
        return device;
    };
}

TerminalFetch fetchOnRunThread(TerminalDevice& device, const std::string& address,
                               const std::optional<std::vector<RegisterEntry>>& entries) {
    static const std::atomic<bool> never{false};
    return fetchTerminal(device, address, entries, FetchDepth::Records, never);
}

std::optional<std::int32_t> KeptLink::recordCount() {
    return recordCountNow(*device_);
}

bool KeptLink::clear(std::int32_t number) {
    return device_->ClearRecords(number);
}

void KeptLink::disconnect() {
    DisconnectTerminal(*device_);
}

}  // namespace corwin::exporter
