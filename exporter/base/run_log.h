#pragma once
// The run log "e-Mail_LOG.Log" in the install root's "Log" folder: every line
// stamped with the regional short date and long time. Outside a HeldRunLog
// the file is opened, appended to and closed for every write, so a line is on
// disk as soon as writeLog returns; while a terminal's records are written
// the log is held open and its lines gather in memory (see HeldRunLog). The
// log holds whole lines only: the lines of a write that fails part way (a
// full disk) are cut off again, and a symbolic link in the log file's place
// is never written through.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/failure.h"

namespace corwin::exporter {

// The numbers are the log's published mode numbers.
enum class LogMode : std::int16_t {
    Start = 1,  // an empty line, the start banner line, an empty line, the stamped text
    Entry = 2,  // the stamped text
    End = 3,    // the stamped text and a line of 107 dashes
};

// What a write to the log came to: nothing when the lines were written;
// otherwise the failure: 61 for a full disk, 75 for a link in the log file's
// place or any other access error, 76 for a missing folder above. Nothing
// here raises: a caller that must stop on a failed line checks the result,
// one that need not writes with logEntry and leaves the failure to the log's
// own memory (firstLogFailure).
using LogWrite = std::optional<Failure>;

// Writes the lines of `mode`; any other mode writes nothing. Creates the log
// folder (one level) when missing. Before the lines of a start (only a
// process that holds the run lock writes one), a log that ends in part of a
// line, left by a process killed while it wrote, is cut back to its last
// whole line, and a line after the start's text says how many bytes went.
[[nodiscard]] LogWrite writeLog(LogMode mode, std::string_view text);
// An entry line whose failure the caller leaves to firstLogFailure.
void logEntry(std::string_view text);

// What writeHeldLogLines came to.
struct [[nodiscard]] HeldLogWrite {
    // False, with nothing written, when no HeldRunLog holds the log: the
    // caller writes the lines one by one then.
    bool held = false;
    // The held log's write failed (the lines were taken, and are lost as a
    // failed line is); only when held.
    LogWrite failure;
};
// Entry lines written together while a HeldRunLog holds the log: they gather
// under one stamp, as writeLog would have gathered them one by one.
HeldLogWrite writeHeldLogLines(const std::vector<std::string_view>& lines);

// The first write to the log that failed since the last forgetLogFailures()
// (from any thread, HeldRunLog's own writes included), for the run's closing
// line and its report.
std::optional<Failure> firstLogFailure();
// A run's start: the failures of the writes before it are not its own.
void forgetLogFailures();

// Holds the run log open while it lives: opened once (no link in its place,
// a regular file with no other name, created 0640 under the run's umask),
// and the lines of writeLog from any thread gather in memory and go to the
// file in one write each time 64 KiB have gathered, at flush() and when the
// holder goes. A write that fails part way keeps the whole lines that reached
// the file; the rest of the gathered lines are lost as a failed line is, and
// writeLog (or flush) returns the failure. Lines still gathered when the
// process is killed are lost (at most one block), and a kill in the middle
// of the write may leave part of a line, which the next run's start cuts
// off; a stop by a signal ends the run normally and loses nothing. Where the
// log cannot be opened, writeLog goes on line by line. One holder at a time:
// a second one while the first lives does nothing.
class HeldRunLog {
  public:
    HeldRunLog();
    HeldRunLog(const HeldRunLog&) = delete;
    HeldRunLog& operator=(const HeldRunLog&) = delete;
    // Writes what gathered and closes the file; a failure here reaches only
    // firstLogFailure, so callers that care flush first.
    ~HeldRunLog();
    // Writes what gathered; fails as writeLog does.
    [[nodiscard]] LogWrite flush();

  private:
    bool holds_ = false;
};

// A line for the run log about what the process did before the log could be
// written (as whom it runs): it follows the text of the next LogMode::Start
// write, once.
void logAfterNextStart(std::string text);

std::filesystem::path logFilePath();
// "dd/mm/yyyy @ hh:mm:ss a. m. " for the current moment (the calling thread's
// copy, good until its next call).
const std::string& logStamp();
// "DLL Version: 1.0.0."
std::string logVersionText();
// The framing line of a run's start: dashes, the version, the date and time.
std::string logBannerLine();

// The run log's line for a failure at its place, also the run's closing line.
std::string failureLogText(int number, std::string_view description);

// The kinds of log line that carry a record's fields: its line, its
// enrolment, its moment, or the text a terminal gave for one of them. The
// record step and the record writer build every such line with
// recordLogLine, and nothing else in the exporter writes a record's field to
// the log; so whatever must carry no punch (the alert) drops a line by its
// kind, through carriesRecord, rather than by guessing at the words or
// numbers inside it, which a new reason or a new date form would slip past.
enum class RecordLogLine {
    Record,     // "Registro: <the record's line>"
    Loading,    // "Bajando Registro Tipo: <type>, Enrrolado = <enrolment>"
    Length,     // "Registro con <date and time> = (<n> = 19) Caracteres."
    SetAside,   // "Registro apartado: <reason, which quotes the record> ..."
};
std::string recordLogLine(RecordLogLine kind, std::string_view rest);
// The same with the rest in pieces, joined.
std::string recordLogLine(RecordLogLine kind, std::initializer_list<std::string_view> rest);
// Whether a log line (stamped or not) is one of those kinds.
bool carriesRecord(std::string_view line);

}  // namespace corwin::exporter
