#pragma once
// Every call the run makes to a terminal link, in one place: the fetch of a
// terminal visited one after another, and, through the link a fetch kept
// open, the count before the clear, the clear, the clock's set and the close. The run itself
// only sees fetched values and the links' answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exporter/config/terminal_register.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// Fetches the terminal at `address` and `port` through `link`, within
// `limits`, on the run's thread, its clock read beside `hostClock`.
TerminalFetch fetchOnRunThread(TerminalLink& link, const std::string& address, std::int32_t port,
                               const LinkLimits& limits,
                               const std::optional<std::vector<RegisterEntry>>& entries,
                               const HostClock& hostClock = systemHostClock());

// The link a fetch kept open, for what follows the records.
class KeptLink {
  public:
    explicit KeptLink(const TerminalFetch& fetch) : link_(fetch.link) {}

    // How many records the terminal holds now; nothing when it does not say.
    LinkResult<std::optional<std::int32_t>> recordCount();
    // Clears the terminal's records; false when not confirmed.
    LinkResult<bool> clear();
    // Sets the terminal's clock (false: it refused), and reads it back.
    LinkResult<bool> setClock(const TerminalTime& time);
    LinkResult<std::optional<TerminalTime>> readClock();
    // Closes the link and logs it; the close's failure is returned, a
    // failure of the log raised.
    [[nodiscard]] std::optional<Failure> disconnect();

  private:
    TerminalLink* link_;
};

}  // namespace corwin::exporter
