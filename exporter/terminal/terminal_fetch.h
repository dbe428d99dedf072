#pragma once
// Fetching a terminal: the one conversation the exporter has with a terminal
// up to its last record - the link opened, the terminal's number and model,
// its clock and its counters, its records loaded and read - returned as a plain value, the
// link left open for the clear. The run (on its own thread, one terminal
// after another, or on workers ahead of it), and --check go through it; the
// run writes the terminal's lines from the value, and only then clears the
// terminal through the link the value keeps.
//
// Every answer keeps what the link gave or its failure, in the order of the
// calls, so the run logs each failure at its place, exactly as if it had
// made the call itself. A failure of one call does not end the conversation
// (the run goes on after a trapped failure too).
//
// The clock and the storage are the terminal's health, not its records: a
// read of either that fails (no answer in time, a malformed reply) costs the
// visit nothing. Such a failure may have dropped the link, so the link is
// opened again, within what is left of the visit's limit, and the terminal
// asked who it is: the same number and model, and the fetch goes on through
// the new link (after a storage read, with the count asked on its own); a
// link that does not open again, or another terminal, is the count's failure
// and the terminal keeps its records.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/cancel_token.h"
#include "exporter/config/terminal_register.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// A call's answer: the value it gave back, or its failure.
template <class T>
struct Answer {
    T value{};
    std::optional<Failure> failure;
};

// How far a fetch goes.
enum class FetchDepth {
    Counters,  // up to the clock and the record count (--check): nothing is loaded
    Records,   // up to the last record (a run)
};

struct TerminalFetch {
    std::string address;
    // The link: open after a good connection, for the count before the
    // clear, the clear and the close. Owned when the fetch made it.
    TerminalLink* link = nullptr;
    std::unique_ptr<TerminalLink> ownedLink;

    Answer<bool> connection;  // value: the link opened
    LinkFailure linkFailure;  // why it did not open
    Answer<TerminalIdentity> identity;
    // Where the fetch stopped after the identification: the terminal is not
    // in the register (the run passes it over: nothing is counted, loaded or
    // cleared).
    bool unregistered = false;
    // The record form the register gives (1 short, 2 full; 0 none or the
    // register could not be read): which records the fetch read.
    std::int16_t type = 0;
    // The terminal's clock: none when it has none that can be read (a time
    // no calendar holds is none too). A read that failed is kept, and fails
    // nothing: the question after it meets the same link.
    Answer<std::optional<TerminalTime>> clock;
    // The host's local time when the clock's reply came.
    TerminalTime hostTime;
    // The record storage as the terminal told it; its count is also `count`.
    // After a storage read that failed: the count asked on its own, no capacity.
    RecordStorage storage;
    std::optional<Failure> storageFailure;
    // The link was opened again after a failed health read, to the same terminal.
    bool reopened = false;
    Answer<std::int32_t> count;  // the records to read
    Answer<bool> load;           // value: the records were loaded
    // The records, each held once, in the form of `type`.
    std::vector<ShortFormRecord> shortRecords;
    std::vector<FullFormRecord> fullRecords;
    // What cut the records short, after the records before it.
    std::optional<Failure> recordFailure;

    bool connected() const { return connection.value; }
};

// Fetches the terminal at `address` and `port` through `link`, held to
// `limits`, the register's entries `entries` deciding the record form (no
// entries: the register could not be read, and no record is read), the
// terminal's clock read beside `hostClock`. Stops asking, as a broken link
// does, once `ending` is cancelled. Raises nothing but RunStopped (the end of the
// process): every failure is in the value, also what no link should raise.
TerminalFetch fetchTerminal(TerminalLink& link, const std::string& address, std::int32_t port,
                            const LinkLimits& limits,
                            const std::optional<std::vector<RegisterEntry>>& entries,
                            FetchDepth depth, const CancelToken& ending,
                            const HostClock& hostClock = systemHostClock());

// The run-log lines of the connection a fetch made: the attempt, then its
// outcome, and the reason of a link that did not open; a failure of the log
// is raised.
void logConnection(const TerminalFetch& fetch);

}  // namespace corwin::exporter
