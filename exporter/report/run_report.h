#pragma once
// What a run learned, as one plain value built while it goes: how each
// terminal's visit ended, the counts, the mail and the reasons it stopped.
// The summary line, the history entry, the metrics file and the alert mail
// are each a rendering of this value; none of them counts anything again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/terminal_values.h"

namespace corwin::exporter {

using WallClock = std::chrono::system_clock;

enum class RunKind {
    Run,       // a download run
    Check,     // --check: nothing read, cleared or mailed
    TestMail,  // --prueba-correo: one short mail through the configured account
    TestAlert, // --prueba-aviso: one test alert through every channel of the alert
};
// "run", "check", "test_mail", "test_alert", and back (an unknown word is a run).
std::string_view kindCode(RunKind kind);
RunKind kindFromCode(std::string_view code);
// The kind in the administrator's words: "corrida", "revisión", "prueba de
// correo", "prueba de aviso".
std::string_view kindText(RunKind kind);

// How a terminal's visit ended.
enum class TerminalOutcome {
    Read,            // read and cleared
    NotCleared,      // connected, but its records (or some of them) stay on it
    Refused,         // the terminal refused the connection
    NoAnswer,        // no answer in time
    LinkFailed,      // any other connection failure
    InvalidAddress,  // its list line holds no well-formed address
    NameNotResolved, // its list line's host name gave no address
    Unregistered,    // its model is not in the register: passed over, neither read nor cleared
    NotVisited,      // the run stopped before it
    Answered,        // --check only: it answered and its model is registered
};

// The outcome's word in the history and the metrics ("read", "not_cleared",
// "refused", "no_answer", "link_failed", "invalid_address", "unregistered",
// "name_not_resolved", "not_visited"; a check's "answered"), and back; every outcome of a run in
// order, for renderings that list them all (a check's own outcome is not
// among them: checks have no metrics).
std::string_view outcomeCode(TerminalOutcome outcome);
std::optional<TerminalOutcome> outcomeFromCode(std::string_view code);
const std::vector<TerminalOutcome>& allOutcomes();
// The outcome in the administrator's words ("leído y borrado", "NO contesta" ...).
std::string_view outcomeText(TerminalOutcome outcome);

enum class MailResult {
    Nothing,  // nothing to mail
    Sent,
    NotSent,
    // The server may hold the message (no reply came to the end of its data,
    // or a copy of such a message could not be sent): the next run sends the
    // same file again unchanged, never with new lines.
    Unknown,
    // Envio= holds the file for its time of day: the run collected and the
    // lines wait in the record file (mailAt says until when).
    Waiting,
};
// "none", "sent", "not_sent", "unknown", "waiting", and back; every result in order.
std::string_view mailCode(MailResult mail);
std::optional<MailResult> mailFromCode(std::string_view code);
const std::vector<MailResult>& allMailResults();

// A terminal's clock beside the host's, read at its visit.
struct ClockReading {
    TerminalTime terminal;    // what the terminal's clock said
    std::int64_t offset = 0;  // the terminal's time less the host's local time, in whole seconds
};

// What a visit learned of the terminal's health: its clock and its record
// storage, and the warnings they gave against the run's limits
// (DiferenciaMaxima=, LlenadoMaximo= of [Exportador]).
struct TerminalHealth {
    std::optional<ClockReading> clock;     // none: no readable clock, or not read
    std::optional<std::int32_t> stored;    // records held when it was asked
    std::optional<std::int32_t> capacity;  // records it can hold
    bool clockWarning = false;             // the offset is beyond the limit
    bool storageWarning = false;           // the storage is at or above the limit
    // AjustarHora=: the clock was set at this visit, and the offset read back after it.
    bool clockSet = false;
    std::optional<std::int64_t> offsetAfter;
    // A read of the clock or of the storage that failed ("ERROR: 1000 -
    // Reloj 127.0.0.5: sin respuesta en 5000 ms"): a warning; the visit went on.
    std::optional<std::string> clockFailure;
    std::optional<std::string> storageFailure;

    // stored / capacity in whole percent (rounded down); none when either is
    // unknown or the capacity is 0.
    std::optional<int> fillPercent() const;
    // The terminal reports more records than it says it can hold.
    bool overCapacity() const { return stored && capacity && *capacity > 0 && *stored > *capacity; }
    bool warned() const { return clockWarning || storageWarning || clockFailure || storageFailure; }
};

struct TerminalReport {
    int position = 0;      // its line in the terminal list, from 1
    std::string line;      // the list line as written
    std::string name;      // what the summary calls it: the address, else the line's first word
    std::string address;   // empty when the line holds none that can be read
    // Its site and time zone as the list's directives and ZonaHoraria= give
    // them, quoted short; empty when none is given (the zone is then the host's own).
    std::string site;
    std::string zone;
    // The list line's text after its address, quoted short ("Entrada norte");
    // empty when the line has none.
    std::string description;
    std::optional<std::int32_t> number;  // the number the terminal reported
    TerminalOutcome outcome = TerminalOutcome::NotVisited;
    std::string reason;    // why it was not read; empty when it was
    std::int64_t records = 0;   // lines written from it in this run
    std::int64_t setAside = 0;  // its records set aside in this run
    // Records left on it for the next run: those it reported beyond the ones
    // read, and those read but not written; unknown when none were read.
    std::optional<std::int64_t> left;
    TerminalHealth health;  // unknown (all empty) for a terminal not reached
};

// The terminal as our own lines name it (terminalLabel): "Reloj 2 (127.0.41.1
// «Entrada», número 11)"; with `of`, "Reloj 2 de 9 (...)".
std::string terminalLabel(const TerminalReport& terminal, int of = 0);

// How a terminal's visit ended, as the progress shows it: the outcome's
// words, then why it was not read, then its records ("leído y borrado, 12
// registros, 1 apartados", "NO contesta (sin respuesta en 3000 ms)").
std::string visitText(const TerminalReport& terminal);

// How a terminal whose link did not open ended, from the cause its link
// found (refused, no answer; any other cause is a failed connection).
TerminalOutcome linkOutcome(LinkCause cause);

// What a check found beyond its terminals' outcomes.
struct CheckFindings {
    int answering = 0;   // terminals that answered (registered or not)
    int registered = 0;  // of those, terminals whose model is registered
    // The mail login: true when it worked, false when it failed, none when
    // it was not tried.
    std::optional<bool> mailLogin;
};

struct RunReport {
    RunKind kind = RunKind::Run;
    WallClock::time_point start{};
    WallClock::time_point end{};
    // The exit status; empty for a run that did not end (it was killed).
    std::optional<int> status;
    int declared = 0;  // terminals in the list
    MailResult mail = MailResult::Nothing;
    std::string mailFailure;  // "ERROR: n - text" of a mail that did not go out
    std::string mailAt;       // with Waiting: the time of day it goes ("07:00")
    // Envio=: the record file was left unsent after collecting for longer
    // than the schedule allows (a warning; problems says since when).
    bool mailOverdue = false;
    std::vector<TerminalReport> terminals;
    // What stopped the run or kept it from its work, as logged, in order.
    std::vector<std::string> problems;
    // The delivery journal's entries (file names) of terminals not cleared
    // that no terminal of the run claimed or may still claim.
    std::vector<std::string> unclaimed;
    // A check's figures; none for a run.
    std::optional<CheckFindings> check;

    int read() const;
    // The summary's names of the terminals that were not read, in list order.
    std::vector<std::string> failedNames() const;
    std::int64_t records() const;
    std::int64_t setAside() const;
};

// "Resumen: 4 relojes, 3 leídos, 1 con falla (127.0.0.73), 9 registros,
// 2 apartados, correo enviado", with `mail` as the mail's result, and
// ", 1 entrada del Diario sin reclamar (Reloj_01_127.0.0.5.Txt)" when the run
// left one.
std::string summaryLine(const RunReport& report, MailResult mail);
inline std::string summaryLine(const RunReport& report) {
    return summaryLine(report, report.mail);
}

// The report's exit status in a word or two, as the usage text says it
// ("incompleta", "no terminó" ...; a check's own words for 0, 5 and 6).
std::string statusMeaning(const RunReport& report);

// A moment as ISO 8601 in local time with its offset, to the second
// ("2026-12-13T08:30:00-06:00"), and back (any offset, or "Z").
std::string isoMoment(WallClock::time_point moment);
std::optional<WallClock::time_point> parseIsoMoment(std::string_view text);

}  // namespace corwin::exporter
