#pragma once
// A terminal's health as a visit and --check read it: its clock against the
// host's and its record storage, held to DiferenciaMaxima= and
// LlenadoMaximo= of [Exportador]; the lines that say it, the warnings, and
// whether AjustarHora= lets the visit set the terminal's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/settings.h"
#include "exporter/report/run_report.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

// What `fetch` read of the terminal's clock and storage, with the warnings
// `limits` give: an offset whose size is beyond the tolerance, a fill at or
// above the limit.
TerminalHealth healthOf(const FetchedTerminal& fetch, const HealthLimits& limits);

// "<name>: hora 13/12/2026 08:05:12, diferencia +312 s; registros 850 de 1000
// (85 %)", with "sin reloj legible" and "capacidad desconocida" where the
// terminal does not say, and "su hora no se pudo leer" where the read
// failed. None when it says nothing beyond its record count (no clock, no
// capacity, no failed read): the count has its own line.
std::optional<std::string> healthLine(const std::string& name, const TerminalHealth& health);

// The warning lines of `health` ("AVISO: <name>: ..."): failed reads first,
// then the clock, then the storage (a count beyond the capacity said as such,
// not as a percentage).
std::vector<std::string> healthWarnings(const std::string& name, const TerminalHealth& health,
                                        const HealthLimits& limits);

// What AjustarHora= makes of a terminal whose health was read at a visit
// that read and cleared it.
enum class ClockSetChoice {
    Leave,               // in time, unknown, or AjustarHora=no
    Set,                 // the visit sets the clock
    HostUnsynchronised,  // AjustarHora=si, and the host's own clock is not synchronised
    HostSyncUnknown,     // AjustarHora=si, and the host could not say whether it is
    // No zone is given for the terminal and its offset is within a minute
    // of a whole number of hours: the host and the terminal most likely keep
    // the time of different zones, and setting it would move it by hours.
    ZoneMismatchSuspected,
    ZoneUnknown,  // the zone given for the terminal names no zone
};

// What AjustarHora= weighs beside the terminal's health: the host's clock
// and the terminal's zone.
struct ClockSetting {
    // Asked only under AjustarHora=si.
    HostSync hostSync{HostSync::State::Unsynchronised, {}};
    // A zone was given for the terminal (a directive of the list or
    // ZonaHoraria=), and whether it names no zone.
    bool zoneGiven = false;
    bool zoneUnknown = false;
    std::string hostZone;  // the host's own zone, for the warning
};
ClockSetChoice clockSetChoice(const TerminalHealth& health, ClockAdjustment adjustment,
                              const ClockSetting& setting);

// `offset` (seconds) is within a minute of a whole number of hours, one or more.
bool looksLikeZoneMismatch(std::int64_t offset);

}  // namespace corwin::exporter
