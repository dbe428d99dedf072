/*
 * Turns a fetched terminal's clock and storage readings into a TerminalHealth, then into a summary
 * line, warning lines and a choice about setting its clock. healthOf keeps a clock reading only
 * when the clock stage did not fail, with its offset from the host's time. It flags the offset and
 * the fill level against the limits. healthLine and healthWarnings only read that result.
 * clockSetChoice weighs the clock warning against the adjustment setting, what is known of the
 * time zone and the host's sync state.
 */
#include "exporter/run/terminal_health.h"

#include <cstdlib>

namespace corwin::exporter {

namespace {

std::string storageText(const TerminalHealth& health) {
    const auto& stored = health.stored;
    const auto& capacity = health.capacity;
    // Over capacity is reported instead of the fill share, and a missing share leaves just the
    // counts.
    if (stored && capacity) {
        std::string text =
            "registros " + std::to_string(*stored) + " de " + std::to_string(*capacity);
        if (health.overCapacity()) {
            text += " (más de los que caben)";
        } else if (const auto fill = health.fillPercent()) {
            text += " (" + std::to_string(*fill) + " %)";
        }
        return text;
    }
    if (stored) return "registros " + std::to_string(*stored) + ", capacidad desconocida";
    if (capacity) return "registros desconocidos de " + std::to_string(*capacity);
    return "registros y capacidad desconocidos";
}

}  // namespace

TerminalHealth healthOf(const FetchedTerminal& fetch, const HealthLimits& limits) {
    TerminalHealth health;
    const Failure* clockFailure = fetch.failureAt(VisitStage::Clock);
    // A failed clock stage keeps its text apart, so healthLine can tell an unreadable clock from
    // one that was never given.
    if (!clockFailure && fetch.clock) {
        health.clock = ClockReading{*fetch.clock, clockOffset(*fetch.clock, fetch.hostTime)};
        // The check is strict: an offset exactly at the tolerance gives no warning.
        health.clockWarning = std::llabs(health.clock->offset) > limits.clockTolerance;
    }
    if (clockFailure) health.clockFailure = failureText(*clockFailure);
    if (const Failure* storage = fetch.failureAt(VisitStage::Storage))
        health.storageFailure = failureText(*storage);
    // The counts are copied even when the storage stage failed; healthLine then puts the failure
    // note before them.
    health.stored = fetch.storage.records;
    health.capacity = fetch.storage.capacity;
    // Unlike the clock, a fill exactly at the limit already warns.
    if (const auto fill = health.fillPercent()) health.storageWarning = *fill >= limits.fillLimit;
    return health;
}

std::optional<std::string> healthLine(const std::string& name, const TerminalHealth& health) {
    // A stored count without a capacity, with no clock and no failure, gives no line at all.
    if (!health.clock && !health.capacity && !health.clockFailure && !health.storageFailure)
        return std::nullopt;
    std::string clock;
    if (health.clock) {
        clock = "hora " + terminalTimeText(health.clock->terminal) + ", diferencia " +
                offsetText(health.clock->offset);
    } else if (health.clockFailure) {
        clock = "su hora no se pudo leer";
    } else {
        clock = "sin reloj legible";
    }
    std::string storage = storageText(health);
    // A storage failure does not replace the counts text; it is put in front of it.
    if (health.storageFailure) storage = "su memoria no se pudo leer; " + storage;
    return name + ": " + clock + "; " + storage;
}

std::vector<std::string> healthWarnings(const std::string& name, const TerminalHealth& health,
                                        const HealthLimits& limits) {
    std::vector<std::string> lines;
    const auto unread = [&](const std::string& what, const std::string& failure) {
        lines.push_back("AVISO: " + name + ": " + what + " no se pudo leer (" + failure + ")");
    };
    if (health.clockFailure) unread("su hora", *health.clockFailure);
    if (health.storageFailure) unread("su memoria de registros", *health.storageFailure);
    if (health.clockWarning && health.clock) {
        lines.push_back("AVISO: " + name + ": su hora difiere " + offsetText(health.clock->offset) +
                        " de la del equipo (más de " + std::to_string(limits.clockTolerance) +
                        " s)");
    }
    // When the terminal reports more records than fit, that line replaces the fill-share warning,
    // so at most one storage warning is added.
    if (health.storageWarning && health.overCapacity()) {
        lines.push_back("AVISO: " + name + ": informa " + std::to_string(*health.stored) +
                        " registros, más de los " + std::to_string(*health.capacity) +
                        " que caben en su memoria");
    } else if (const auto fill = health.fillPercent(); health.storageWarning && fill) {
        lines.push_back("AVISO: " + name + ": su memoria de registros está al " +
                        std::to_string(*fill) + " % (" + std::to_string(*health.stored) + " de " +
                        std::to_string(*health.capacity) + "; límite " +
                        std::to_string(limits.fillLimit) + " %)");
    }
    return lines;
}

bool looksLikeZoneMismatch(std::int64_t offset) {
    const std::int64_t size = std::llabs(offset);
    // Rounds to the nearest whole hour: offset 3605 gives (3605+1800)/3600 = 1 hour and a gap of 5
    // s, so it matches; 3700 leaves 100 s and does not; 1790 rounds to 0 hours and never matches.
    const std::int64_t hours = (size + 1800) / 3600;
    return hours >= 1 && std::llabs(size - hours * 3600) <= 60;
}

ClockSetChoice clockSetChoice(const TerminalHealth& health, ClockAdjustment adjustment,
                              const ClockSetting& setting) {
    // The clock is left alone unless it was read, its offset is over the tolerance and adjustment
    // is not Never.
    if (!health.clock || !health.clockWarning || adjustment == ClockAdjustment::Never)
        return ClockSetChoice::Leave;
    // Whatever AjustarHora= says, a clock is never moved by a zone mistake.
    if (setting.zoneUnknown) return ClockSetChoice::ZoneUnknown;
    // The whole-hour test applies only when no zone was given, since a given zone rules out a zone
    // mistake.
    if (!setting.zoneGiven && looksLikeZoneMismatch(health.clock->offset))
        return ClockSetChoice::ZoneMismatchSuspected;
    // Always skips the host-sync check, but only after both zone checks have passed.
    if (adjustment == ClockAdjustment::Always) return ClockSetChoice::Set;
    switch (setting.hostSync.state) {
        case HostSync::State::Synchronised:
            return ClockSetChoice::Set;
        case HostSync::State::Unsynchronised:
            return ClockSetChoice::HostUnsynchronised;
        case HostSync::State::Unknown:
            return ClockSetChoice::HostSyncUnknown;
    }
    // Reached only for a sync state outside the three handled above.
    return ClockSetChoice::Leave;
}

}  // namespace corwin::exporter
