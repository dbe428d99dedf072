#pragma once
// The plain values the exporter knows a terminal by, whoever reads them: its
// identity, its clock, its record storage, its records in their two forms,
// and why a link to it did not open. No device is behind them; the terminal
// layer fills them, the decision, the files and the report read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corwin::exporter {

// Why a link did not open, as the link found it: the run's outcomes (and
// so the published metric labels) come from this value, never from the
// wording of the reason.
enum class LinkCause {
    None,            // the link opened, or the link does not say
    Refused,         // nothing listens at the terminal's port
    NoAnswer,        // no answer to the connection in time
    HungUp,          // the terminal closed the link during the greeting
    PasswordWanted,  // the terminal asks for a communication password
    BadReply,        // the greeting was answered with something else
    Unreachable,     // no route, no socket, or an address or port that cannot be used
    Broken,          // the link failed while it was being opened
    NameNotResolved, // the terminal's host name gave no address (in time)
};

// A record of the short form (type 1): the enrolment as a number, the time as
// "dd/mm/yyyy hh:mm:ss".
struct ShortFormRecord {
    std::int32_t enrolment = 0;
    std::int32_t firstCode = 0;
    std::int32_t state = 0;
    std::string dateTime;
};

// A record of the full form (type 2): the enrolment as text, the time in
// parts (four-digit year, 24-hour clock).
struct FullFormRecord {
    std::string enrolment;
    std::int32_t firstCode = 0;
    std::int32_t state = 0;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t lastCode = 0;
};

// A terminal's records, in the one form its register entry gives.
using TerminalRecords = std::variant<std::vector<ShortFormRecord>, std::vector<FullFormRecord>>;

// The terminal's own number and its identification (model) text; 0 and empty
// where the terminal does not say.
struct TerminalIdentity {
    std::int32_t number = 0;
    std::string model;
};

// A wall-clock time as a terminal keeps it: its local time, no time zone
// (years 2000 to 2099, as its time stamps).
struct TerminalTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const TerminalTime&) const = default;
};

// `terminal` less `host` in whole seconds, both read as civil times of the
// same calendar: no time zone is applied to either.
std::int64_t clockOffset(const TerminalTime& terminal, const TerminalTime& host);

// A time a terminal can hold: a day of the calendar and a time of day.
bool isPossibleTime(const TerminalTime& time);

// "13/12/2026 08:05:12".
std::string terminalTimeText(const TerminalTime& time);

// An offset with its sign, in seconds: "+312 s", "-45 s", "+0 s".
inline std::string offsetText(std::int64_t seconds) {
    return (seconds < 0 ? "" : "+") + std::to_string(seconds) + " s";
}

// How our own lines name a terminal, the same in the log, the console, the
// alerts and --status: "Reloj" and its place in the list (with the list's
// length when `of` is given), then its address (or the line's first word),
// the list line's description and, once it told it, its own number:
// "Reloj 2 (127.0.41.1 «Entrada», número 11)", "Reloj 2 de 9 (127.0.41.1)".
// "Reloj N" alone is always a place in the list, never a terminal's number.
std::string terminalLabel(int position, std::string_view address, std::string_view description,
                          std::optional<std::int32_t> number, int of = 0);

// The terminal's record storage: the attendance records it holds and how
// many it can hold; none where it does not say.
struct RecordStorage {
    std::optional<std::int32_t> records;
    std::optional<std::int32_t> capacity;
};

}  // namespace corwin::exporter
