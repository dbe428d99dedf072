#pragma once
// Terminals fetched ahead of the run, with the files and the log of a run that
// visits them one after another.
//
// The run itself stays sequential: it takes the terminals in list order on
// its own thread, writes every line, log line and journal entry, and clears
// each terminal through the link its fetch kept open (terminal_fetch.h). What
// goes on at the same time is the slow part, the talk with the terminals: up
// to `width` worker threads each fetch a terminal of the list through a
// link of their own. So a terminal is still cleared only after its lines
// are safe, by the run's own thread.
//
// At most `width` terminals are under way or waiting with their records at
// any time: a worker starts terminal j only once the run has finished every
// terminal before j - width + 1. That bounds the links, the threads and the
// records held in memory. With a width of 1 the one worker fetches each
// terminal once the run is done with the one before: one after another, off
// the run's thread.
//
// A terminal the list names twice (the same address and port, however they
// are written, or a host name and one of its addresses) is never talked to
// twice at once: the later line's fetch starts only once the run is done
// with the earlier line, so it reads what the earlier visit left on the
// terminal, as one after another would. A name is resolved by the worker
// that takes its line, before the fetch; a line waits until every earlier
// line's addresses are known before it compares them with its own.
//
// Nothing a fetch raises leaves its worker: it becomes that terminal's
// failure (terminal_fetch.h).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exporter/base/cancel_token.h"
#include "exporter/terminal/terminal_fetch.h"

namespace corwin::exporter {

class FetchAhead {
  public:
    // `addresses` in list order (empty: the line gives none, and is not
    // fetched), each at `port` within `limits`; `entries`: the register as
    // the run found it (none: it could not be read); the terminals' clocks
    // are read beside `hostClock`.
    FetchAhead(std::vector<std::string> addresses, std::int32_t port, LinkLimits limits,
               int width, LinkMaker makeLink, std::optional<std::vector<RegisterEntry>> entries,
               const HostClock& hostClock = systemHostClock());
    // The same for terminals each at a target of its own (an empty name: the
    // line gives none), names resolved through `resolver`; the fetch of
    // terminal i (0-based) is watched by watchOf(i), on its worker's thread.
    FetchAhead(std::vector<TerminalTarget> targets, LinkLimits limits, int width,
               LinkMaker makeLink, std::optional<std::vector<RegisterEntry>> entries,
               const HostClock& hostClock, const NameResolver& resolver,
               std::function<FetchWatch(std::size_t)> watchOf = {});
    // Gives up the fetches under way (cancels the token their links and
    // fetches were given) and joins the workers; links still open are closed.
    ~FetchAhead();
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // The fetch of terminal i (0-based, list order) once it is done. While
    // the caller waits, `changed` runs on its thread (outside the lock) each
    // time another fetch starts or ends, so a display of the terminals under
    // way can follow them.
    Fetch& take(std::size_t i, const std::function<void()>& changed);
    // The run is done with terminal i: its fetch goes (closing its link) and
    // a further terminal may start.
    void release(std::size_t i);
    // The terminals (0-based) whose fetch is under way now.
    std::vector<std::size_t> underWay();

  private:
    struct Slot {
        TerminalTarget target;
        // The addresses and ports the line reaches ("127.0.0.1|4370"), once
        // known: at once for an address, after the resolution for a name.
        std::vector<std::string> reaches;
        bool known = false;
        std::optional<NameResolution> resolution;
        std::optional<Fetch> fetch;
        bool started = false;
        bool ready = false;
    };
    void work();
    // Whether slot i may be fetched now: every earlier line's addresses are
    // known, and the run is done with each one that reaches the same terminal.
    bool clearToFetch(std::size_t i) const;
    Fetch fetchSlot(std::size_t i);

    std::vector<Slot> slots_;
    LinkLimits limits_;
    std::size_t width_;
    LinkMaker makeLink_;
    std::function<FetchWatch(std::size_t)> watchOf_;
    std::optional<std::vector<RegisterEntry>> entries_;
    const HostClock& hostClock_;
    const NameResolver& resolver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next terminal a worker takes
    std::size_t released_ = 0;  // terminals the run is done with
    std::size_t changes_ = 0;   // fetches started or ended so far
    // Every fetch and its link follow it; the destructor requests it.
    CancelToken ending_;
    std::vector<std::thread> workers_;
};

}  // namespace corwin::exporter
