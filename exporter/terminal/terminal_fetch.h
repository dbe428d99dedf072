#pragma once
// Fetching a terminal: the one conversation the exporter has with a terminal
// up to its last record - the link opened, the terminal's number and model,
// its clock and its counters, its records loaded - returned as a plain value
// with no device inside, and the link, still open for the clear, beside it as
// a move-only handle. The run (one terminal after another, or on workers
// ahead of it) and --check go through it.
//
// A call that fails does not end the conversation: its failure goes into
// the value, tagged with the stage it came from, in the order it happened,
// and the next question is asked as the run has always asked it.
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/failure.h"
#include "exporter/base/terminal_values.h"
#include "exporter/base/cancel_token.h"
#include "exporter/config/terminal_register.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/name_resolver.h"
#include "exporter/terminal/terminal_link.h"

namespace corwin::exporter {

// The stage of a visit a failure came from, in the order of the visit.
enum class VisitStage {
    Connection,  // the link broke while it was being opened
    Identity,    // the terminal's number and model
    Register,    // the register of terminal models could not be read
    Clock,       // the terminal's clock (health: costs the visit nothing)
    Storage,     // its record storage (health: costs the visit nothing)
    Count,       // the records to read
    Total,       // the run's sum of the records reported (harmless)
    Load,        // the load of its records
    Records,     // the records cut short part way
};

struct StageFailure {
    VisitStage stage = VisitStage::Connection;
    Failure failure;
};

// How far a fetch goes.
enum class FetchDepth {
    Counters,  // up to the clock and the record count (--check): nothing is loaded
    Records,   // up to the last record (a run)
};

// Where a fetch finds its terminal.
struct TerminalTarget {
    std::string name;  // how the run names the terminal (TerminalEntry::address)
    std::string host;  // an IPv4 or IPv6 address, or the host name to resolve
    std::int32_t port = 4370;
    bool byName = false;  // host is a name, resolved in the fetch
};

// What a fetch learned of its terminal.
struct FetchedTerminal {
    std::string address;  // the terminal's name in the run
    // A terminal reached by host name: the name, and the address it was
    // connected to (the last one tried when none answered); empty otherwise.
    std::string hostName;
    std::string resolvedTo;
    bool connected = false;
    LinkFailure linkFailure;  // why the link did not open
    TerminalIdentity identity;
    // The fetch stopped after the identification: the register (when it
    // was given one) does not know the terminal's model.
    bool unregistered = false;
    // The terminal's clock: none when it has none that can be read (a time
    // no calendar holds is none too), and the host's local time when its
    // reply came.
    std::optional<TerminalTime> clock;
    TerminalTime hostTime;
    std::int64_t hostInstant = 0;  // the same moment, in seconds since 1970 UTC
    // The record storage as the terminal told it; after a storage read that
    // failed, the count asked on its own and no capacity.
    RecordStorage storage;
    std::int32_t count = 0;  // the records to read, 0 when the terminal did not say
    // The link was opened again after a failed health read, to the same terminal.
    bool reopened = false;
    // The terminal handed its records over (in whatever form was asked).
    bool loaded = false;
    // The records, each held once, in the register's form (1 short, 2 full);
    // none when they were not loaded or no such form was asked.
    std::optional<TerminalRecords> records;
    // What went wrong, in the order it happened.
    std::vector<StageFailure> failures;

    // The first failure of `stage`, if any.
    const Failure* failureAt(VisitStage stage) const;
    // The records it returned (0 when none were loaded).
    std::int32_t returned() const;
};

// The link a fetch leaves open, owned or borrowed; move-only. A handle that
// goes while its link is open closes the link without a word (a run that
// ends early); the visit closes it itself, and logs it.
class LinkHandle {
  public:
    LinkHandle() = default;
    LinkHandle(TerminalLink& borrowed) : link_(&borrowed) {}
    LinkHandle(std::unique_ptr<TerminalLink> owned) : link_(owned.get()), owned_(std::move(owned)) {}
    LinkHandle(LinkHandle&& other) noexcept;
    LinkHandle& operator=(LinkHandle&& other) noexcept;
    ~LinkHandle();

    // The link is open: talk to it.
    explicit operator bool() const { return link_ && open_; }
    TerminalLink* operator->() const { return link_; }
    // The link, open or not; null for a handle without one.
    TerminalLink* get() const { return link_; }
    // The link was opened (the fetch connected).
    void opened() { open_ = true; }
    // The handle owns `link`, the one it borrowed so far.
    void own(std::unique_ptr<TerminalLink> link) { owned_ = std::move(link); }
    // Closes the link once; later calls, or a handle without a link, give Done.
    LinkResult<Done> close();

  private:
    TerminalLink* link_ = nullptr;
    std::unique_ptr<TerminalLink> owned_;
    bool open_ = false;
};

struct Fetch {
    FetchedTerminal value;
    LinkHandle link;
};

// What a fetch tells while it goes, on the thread that talks with the
// terminal: the conversation begins, and how a load's records come in.
// Either may be empty.
struct FetchWatch {
    std::function<void()> connecting = {};
    TransferProgress transfer = {};
};

// The host's time of `fetch` read in `zone` (left as the host's own wall
// time when there is none): a terminal's clock is compared with the time of
// the place it is in.
void readHostTimeIn(FetchedTerminal& fetch, const TimeZone* zone);

// Fetches the terminal at `address` and `port` through `link`, held to
// `limits`, the register's entries `entries` deciding the record form (no
// entries: the register could not be read or is not asked, and no record is
// kept), the terminal's clock read beside `hostClock`. Stops asking, as a
// broken link does, once `ending` is cancelled. Raises nothing but RunStopped (the
// end of the process): every failure is in the value, also what no link
// should raise.
Fetch fetchTerminal(LinkHandle link, const std::string& address, std::int32_t port,
                    const LinkLimits& limits,
                    const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
                    const CancelToken& ending,
                    const HostClock& hostClock = systemHostClock());
// The same for a terminal that may be reached by host name: the name is
// resolved first, through `resolver` within the link's connect limit (at
// least kShortestResolveLimit), and each of its addresses tried in the
// resolver's order until one opens. A name that gives no address is a link
// that did not open, LinkCause::NameNotResolved, with the resolver's reason.
// `watch` is told as the fetch goes; the link reports its transfer to it only
// for the time of the fetch.
inline constexpr std::chrono::milliseconds kShortestResolveLimit{2000};
Fetch fetchTerminal(LinkHandle link, const TerminalTarget& target, const LinkLimits& limits,
                    const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
                    const CancelToken& ending, const HostClock& hostClock,
                    const NameResolver& resolver, const FetchWatch& watch = {});

}  // namespace corwin::exporter
