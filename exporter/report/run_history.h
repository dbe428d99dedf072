#pragma once
// The run history: Diario/Historial.jsonl below the install root, one JSON
// object per line and per run (or --check), oldest first. An entry goes in
// whole or not at all, and the history keeps the last kHistoryRuns runs and,
// apart from them, the last kHistoryChecks checks and test mails: once it holds more of
// either, it is rewritten atomically without the oldest of that kind, so no
// number of checks pushes a run out.
//
// An entry:
//   {"kind":"run","start":"2026-12-13T08:30:00-06:00","end":"...","ended":true,
//    "status":6,"declared":3,"read":2,"failed":1,"records":9,"set_aside":2,
//    "mail":"sent","mail_error":"","problems":["..."],
//    "unclaimed_journal":["Reloj_01_127.0.0.9.Txt"],
//    "terminals":[{"position":1,"line":"127.0.0.5 Entrada","name":"127.0.0.5",
//                  "address":"127.0.0.5","site":"Norte","description":"Entrada",
//                  "number":1,"outcome":"read","reason":"",
//                  "records":5,"set_aside":0,"left":0}, ...]}
// "kind" is "run", "check", "test_mail" or "test_alert" (a test mail's entry has its
// "mail" and "mail_error" and no terminal; a test alert's, its channels'
// answers as "problems" when one did not take it). A check's entry also carries its findings:
//   "answering":11,"registered":10,"mail_login":"ok" ("failed", "not_tried"),
// its terminals' outcomes ("answered" for one that answered and is
// registered) with the number and, as "left", the record count each told,
// and its error and warning lines as "problems". "number" is null when the terminal told none in
// that run; "left" is null when none of its records were read. Every line
// with a readable address carries it, also when the run did not reach it.
// "site" and "description" are "" for a line under no site or with no text
// after its address (and missing from entries written before they were kept).
// A run that did not end (it was killed) has "ended":false, "end":null and
// "status":null: the note it left when it started (kRunUnderWayName) becomes
// its entry when the next run starts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/report/run_report.h"

namespace corwin::exporter {

inline constexpr std::string_view kHistoryFileName = "Historial.jsonl";
inline constexpr std::string_view kRunUnderWayName = "CorridaEnCurso.json";
inline constexpr std::size_t kHistoryRuns = 1000;
inline constexpr std::size_t kHistoryChecks = 100;

// <root>/Diario/Historial.jsonl
std::filesystem::path historyFilePath();

// The report's entry as one line of JSON, without a line end.
std::string historyLine(const RunReport& report);
// An entry back as a report; nullopt for a line that is not one (torn, edited).
std::optional<RunReport> reportFromHistoryLine(std::string_view line);

// Appends the report's entry to `file`, whole or not at all, and drops the
// oldest runs beyond `keepRuns` and the oldest checks beyond `keepChecks`.
// Raises VbError (a link in the file's place is refused, 75).
void appendHistory(const std::filesystem::path& file, const RunReport& report,
                   std::size_t keepRuns = kHistoryRuns, std::size_t keepChecks = kHistoryChecks);
// Every entry that can be read, oldest first; lines that cannot be read are
// passed over, and a missing file is an empty history. Raises VbError when
// the file exists but cannot be read.
std::vector<RunReport> readHistory(const std::filesystem::path& file);

// What the history says of each terminal of the latest run: its last outcome
// and records, when it was last read (the end of the latest entry in which it
// was read, matched by address, or by list line when it has none), and since
// when it is listed (the end of the oldest entry the history still holds that
// lists it, matched the same way).
struct TerminalState {
    TerminalReport last;  // as in the latest run
    std::optional<WallClock::time_point> lastRead;
    WallClock::time_point listedSince;
    // The number it told in the latest entry that has one (a terminal that
    // did not answer this time tells none, yet it is still the same terminal).
    std::optional<std::int32_t> number;
};
std::vector<TerminalState> terminalStates(const std::vector<RunReport>& history);

// The note of a run under way in `folder`: written when a run starts (and as
// it goes), with the id of the process that runs it, and removed once its
// entry is in the history.
void noteRunStarted(const std::filesystem::path& folder, const RunReport& report);
void noteRunEnded(const std::filesystem::path& folder);
// The run whose note is still there (it was killed), as an entry that did
// not end; nullopt when there is none. Call only while holding the run lock.
std::optional<RunReport> unfinishedRun(const std::filesystem::path& folder);

// The note in `folder` as --status tells it: the run, the process that wrote
// it, and whether that process is still there (a note whose process is gone
// is a run that did not end). Nothing when there is no note, or it cannot be
// read. Reads only; takes no lock.
struct RunUnderWay {
    RunReport report;
    long pid = 0;  // 0: the note does not say
    bool alive = false;
};
std::optional<RunUnderWay> runUnderWay(const std::filesystem::path& folder);

}  // namespace corwin::exporter
