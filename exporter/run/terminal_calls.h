#pragma once
// Every call the run makes to a terminal device, in one place: the visit
// limit, the fetch of a terminal visited one after another, and, through the
// link a fetch kept open, the count before the clear, the clear and the
// close. The run itself only sees fetched values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exporter/config/terminal_register.h"
#include "exporter/terminal/parallel_visits.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// Every visit through `device` ends after `limit`.
void limitVisits(TerminalDevice& device, std::chrono::milliseconds limit);
// A maker of devices whose visits end after `limit`.
DeviceMaker limitedDevices(DeviceMaker make, std::chrono::milliseconds limit);

// Fetches the terminal at `address` through `device`, on the run's thread.
TerminalFetch fetchOnRunThread(TerminalDevice& device, const std::string& address,
                               const std::optional<std::vector<RegisterEntry>>& entries);

// The link a fetch kept open, for what follows the records. Each call raises
// what the device raises.
class KeptLink {
  public:
    explicit KeptLink(const TerminalFetch& fetch) : device_(fetch.link) {}

    // How many records the terminal holds now; nothing when it does not say.
    std::optional<std::int32_t> recordCount();
    // Clears the records of terminal `number`; false when not confirmed.
    bool clear(std::int32_t number);
    // Closes the link and logs it.
    void disconnect();

  private:
    TerminalDevice* device_;
};

}  // namespace corwin::exporter
