#pragma once
// A terminal's health as the history entry, the status and the alert state
// write it, and its short texts:
//
//   {"clock_time":"2026-12-13T08:05:12","clock_offset_seconds":312,
//    "records_stored":850,"records_capacity":1000,"fill_percent":85,
//    "clock_warning":true,"storage_warning":true,"clock_set":false,
//    "clock_offset_after_seconds":null,"clock_read_error":null,
//    "storage_read_error":null}
//
// A figure the visit did not learn is null; a terminal the run did not reach
// has no health object at all (null).

#include <nlohmann/json.hpp>

#include <string>

#include "exporter/report/run_report.h"
#include "exporter/base/terminal_values.h"

namespace corwin::exporter {

// Whether the visit learned anything of the terminal's health.
bool healthKnown(const TerminalHealth& health);

// The health as an object, or null when nothing is known.
nlohmann::ordered_json healthJson(const TerminalHealth& health);
// Back from healthJson(); fields missing or of another type stay unknown.
TerminalHealth healthFrom(const nlohmann::ordered_json& json);

// "2026-12-13T08:05:12": a terminal's wall time, without any zone.
std::string terminalTimeIso(const TerminalTime& time);
// "hora +312 s; memoria 85 % (850 de 1000)", "sin reloj; 850 registros" ...;
// empty when nothing is known.
std::string healthText(const TerminalHealth& health);

}  // namespace corwin::exporter
