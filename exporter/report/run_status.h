#pragma once
// --status: the administrator's view of the run history. The last runs as a
// table, then each terminal of the latest run with its last outcome and when
// it was last read (site by site when the terminal list names sites), or the
// same as one JSON document for scripts. Each
// rendering is a function of the history, the number of runs to show and the
// moment taken as now, so a test can fix the clock.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "exporter/report/run_history.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

inline constexpr std::size_t kStatusRunsByDefault = 10;
// A terminal not read for longer than this (or never) is marked.
inline constexpr std::chrono::hours kStatusUnreadLimit{24};

// The exit status of --status: 0 when the latest entry of kind run ended
// with status 0; 1 when it ended otherwise, did not end, or there is none.
// --check entries do not count.
int statusExitCode(const std::vector<RunReport>& history);

// Local time to the minute, as the tables show moments: "2026-12-13 08:30".
std::string localMinute(WallClock::time_point moment);
// The time from `then` to `now`; a clock set back shows nothing negative.
std::chrono::seconds sinceThen(WallClock::time_point then, WallClock::time_point now);

// The text for the console, in Spanish; `file` is only named. `underWay`,
// the note of a run (runUnderWay), comes first: "Corrida en curso ..." with
// its start and process while that process is there, else a run that did
// not end.
std::string statusText(const std::vector<RunReport>& history, const std::filesystem::path& file,
                       std::size_t runs, WallClock::time_point now,
                       const std::optional<RunUnderWay>& underWay = std::nullopt);

// The same as one JSON document, ending in a line end:
//   {"history":"<file>","now":"<iso>","exit_status":1,
//    "last_run":{...}|null,  (the latest entry of kind run, as in "runs")
//    "under_way":{"start":"<iso>","pid":1234,"running":true,"declared":3,
//                 "visited":1}|null,  (the note of a run; "running" false: its
//                                      process is gone, the run did not end)
//    "runs":[{"kind":"run","start":"<iso>","end":"<iso>"|null,"ended":true,
//             "status":6|null,"meaning":"incompleta","duration_seconds":42|null,
//             "declared":3,"read":2,"failed":1,"records":9,"set_aside":2,
//             "mail":"sent","mail_error":"","mail_overdue":false,
//             "problems":[...]}, ...],  (newest first)
//    "terminals":[{"position":1,"line":"...","name":"...","address":"...",
//                  "site":"Norte"|"","description":"Entrada"|"","number":1|null,
//                  "outcome":"read","outcome_text":"leído y borrado",
//                  "reason":"","records":5,"set_aside":0,"left":0|null,
//                  "last_read":"<iso>"|null,"seconds_since_read":300|null,
//                  "unread_over_a_day":false}, ...]}
std::string statusJson(const std::vector<RunReport>& history, const std::filesystem::path& file,
                       std::size_t runs, WallClock::time_point now,
                       const std::optional<RunUnderWay>& underWay = std::nullopt);

// The terminals grouped by site, each group in list order and the groups in
// the order their first terminal comes in the list; terminals under no site
// make a group of their own.
std::vector<std::vector<const TerminalState*>> bySite(const std::vector<TerminalState>& states);
// A group's heading: "Sitio Norte (2 relojes), zona America/Tijuana:", "Sin
// sitio (1 reloj), zona del equipo:".
std::string siteHeading(const std::vector<const TerminalState*>& group);

// How long ago, in the administrator's words: "hace 42 s", "hace 5 min",
// "hace 2 h 5 min", "hace 1 día", "hace 3 días".
std::string agoText(std::chrono::seconds elapsed);
// A run's length: "42 s", "3 min 5 s", "1 h 2 min".
std::string durationText(std::chrono::seconds length);

}  // namespace corwin::exporter
