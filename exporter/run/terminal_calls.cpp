#include "exporter/run/terminal_calls.h"

#include <atomic>

#include "exporter/terminal/terminal_connection.h"

namespace corwin::exporter {

TerminalFetch fetchOnRunThread(TerminalLink& link, const std::string& address, std::int32_t port,
                               const LinkLimits& limits,
                               const std::optional<std::vector<RegisterEntry>>& entries) {
    static const std::atomic<bool> never{false};
    return fetchTerminal(link, address, port, limits, entries, FetchDepth::Records, never);
}

LinkResult<std::optional<std::int32_t>> KeptLink::recordCount() {
    return link_->recordCount();
}

LinkResult<bool> KeptLink::clear() {
    return link_->clear();
}

std::optional<CallFailure> KeptLink::disconnect() {
    return DisconnectTerminal(*link_);
}

}  // namespace corwin::exporter
