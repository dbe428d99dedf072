/*
 * Gathers the run's calls to terminal links in one place. fetchOnRunThread fetches a terminal's
 * records with a token that is never cancelled. KeptLink keeps the link pointer from a fetch and
 * forwards each later call to it, so the link must outlive the KeptLink.
 */
#include "exporter/run/terminal_calls.h"

#include "exporter/base/cancel_token.h"
#include "exporter/terminal/terminal_connection.h"

namespace corwin::exporter {

TerminalFetch fetchOnRunThread(TerminalLink& link, const std::string& address, std::int32_t port,
                               const LinkLimits& limits,
                               const std::optional<std::vector<RegisterEntry>>& entries,
                               const HostClock& hostClock) {
    // Nothing in this function cancels the token.
    const CancelToken never;
    return fetchTerminal(link, address, port, limits, entries, FetchDepth::Records, never,
                         hostClock);
}

LinkResult<std::optional<std::int32_t>> KeptLink::recordCount() {
    return link_->recordCount();
}

LinkResult<bool> KeptLink::clear() {
    return link_->clear();
}

LinkResult<bool> KeptLink::setClock(const TerminalTime& time) {
    return link_->setClock(time);
}

LinkResult<std::optional<TerminalTime>> KeptLink::readClock() {
    return link_->readClock();
}

std::optional<Failure> KeptLink::disconnect() {
    // The close goes through DisconnectTerminal rather than a member of the link.
    return DisconnectTerminal(*link_);
}

}  // namespace corwin::exporter
