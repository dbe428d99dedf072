/*
 * Fetches terminals ahead of the run on a pool of worker threads, handing back each result in list
 * order. A worker claims the next slot only while it lies within `width` slots of the first one
 * not yet released. It resolves the slot's name if it has one, then waits until no earlier
 * unreleased slot could reach the same address and port before it talks to the terminal. All slot
 * state, the claim index, the release mark and the change counter are shared under `mutex_`, and
 * every change is signalled on `changed_`. The run waits for a slot with take(), reads what it
 * needs, then calls release().
 */
#include "exporter/terminal/parallel_visits.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "exporter/base/exit_status.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

// Each address becomes a target named by itself and reached as given, so it is known without any
// resolution.
std::vector<TerminalTarget> literalTargets(std::vector<std::string> addresses,
                                           std::int32_t port) {
    std::vector<TerminalTarget> targets;
    for (std::string& address : addresses) {
        targets.push_back({address, address, port, false});
    }
    return targets;
}

// The key that marks two slots as reaching the same terminal, e.g. host "h" and port 4370 give
// "h|4370".
std::string reachKey(const std::string& address, std::int32_t port) {
    return address + "|" + std::to_string(port);
}

// A name already resolved, handed to the fetch as its resolver's answer.
class KnownResolution final : public NameResolver {
  public:
    explicit KnownResolution(NameResolution resolution) : resolution_(std::move(resolution)) {}
    NameResolution resolve(const std::string&, std::chrono::milliseconds,
                           const CancelToken&) const override {
        return resolution_;
    }

  private:
    NameResolution resolution_;
};

}  // namespace

FetchAhead::FetchAhead(std::vector<std::string> addresses, std::int32_t port, LinkLimits limits,
                       int width, LinkMaker makeLink,
                       std::optional<std::vector<RegisterEntry>> entries,
                       const HostClock& hostClock)
    : FetchAhead(literalTargets(std::move(addresses), port), limits, width, std::move(makeLink),
                 std::move(entries), hostClock, systemNameResolver()) {}

FetchAhead::FetchAhead(std::vector<TerminalTarget> targets, LinkLimits limits, int width,
                       LinkMaker makeLink, std::optional<std::vector<RegisterEntry>> entries,
                       const HostClock& hostClock, const NameResolver& resolver,
                       std::function<FetchWatch(std::size_t)> watchOf)
    : slots_(targets.size()),
      limits_(limits),
      width_(static_cast<std::size_t>(width < 1 ? 1 : width)),
      makeLink_(std::move(makeLink)),
      watchOf_(std::move(watchOf)),
      entries_(std::move(entries)),
      hostClock_(hostClock),
      resolver_(resolver) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Slot& slot = slots_[i];
        slot.target = std::move(targets[i]);
        // Named slots stay unknown until their worker resolves them, and clearToFetch() makes
        // every later slot wait for that.
        if (slot.target.byName) continue;
        slot.known = true;
        if (!slot.target.name.empty()) {
            slot.reaches.push_back(reachKey(slot.target.host, slot.target.port));
        }
    }
    // No more threads than slots, so an empty list starts none.
    const std::size_t threads = std::min(width_, slots_.size());
    workers_.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

FetchAhead::~FetchAhead() {
    {
        // The fetches under way are given up.
        std::lock_guard lock(mutex_);
        ending_.request();
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void FetchAhead::work() {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock lock(mutex_);
            // Slots are claimed strictly in order. With width 2 and nothing released, slots 0 and
            // 1 may start and slot 2 waits for release(0).
            changed_.wait(lock, [this] {
                return ending_.cancelled() ||
                       (next_ < slots_.size() && next_ < released_ + width_);
            });
            if (ending_.cancelled()) return;
            i = next_++;
            slots_[i].started = true;
            // Every change bumps `changes_`, which wakes take() so that its callback sees claims,
            // resolutions and results.
            ++changes_;
        }
        changed_.notify_all();
        Slot& slot = slots_[i];
        if (slot.target.byName) {
            // The resolution is this slot's alone until it is known.
            const auto limit = std::max(limits_.connect, kShortestResolveLimit);
            NameResolution resolution = resolver_.resolve(slot.target.host, limit, ending_);
            std::vector<std::string> reaches;
            if (const auto* found = std::get_if<ResolvedAddresses>(&resolution)) {
                for (const std::string& address : found->addresses) {
                    reaches.push_back(reachKey(address, slot.target.port));
                }
            }
            {
                std::lock_guard lock(mutex_);
                slot.resolution = std::move(resolution);
                slot.reaches = std::move(reaches);
                slot.known = true;
                ++changes_;
            }
            changed_.notify_all();
        }
        {
            std::unique_lock lock(mutex_);
            // Resolving happens before this wait, so the slot's reaches are in place when
            // clearToFetch() compares them.
            changed_.wait(lock, [&] { return ending_.cancelled() || clearToFetch(i); });
            if (ending_.cancelled()) return;
        }
        Fetch fetch = fetchSlot(i);
        {
            std::lock_guard lock(mutex_);
            slots_[i].fetch = std::move(fetch);
            slots_[i].ready = true;
            ++changes_;
        }
        changed_.notify_all();
    }
}

bool FetchAhead::clearToFetch(std::size_t i) const {
    for (std::size_t j = 0; j < i; ++j) {
        const Slot& earlier = slots_[j];
        // An earlier name not yet resolved might turn out to be this terminal's address, so it
        // blocks the slot.
        if (!earlier.known) return false;
        // Released slots are done with their link and no longer compete for it.
        if (released_ > j) continue;
        for (const std::string& reach : slots_[i].reaches) {
            if (std::find(earlier.reaches.begin(), earlier.reaches.end(), reach) !=
                earlier.reaches.end()) {
                return false;
            }
        }
    }
    return true;
}

Fetch FetchAhead::fetchSlot(std::size_t i) {
    Slot& slot = slots_[i];
    // A target with no name yields an empty fetch and opens nothing.
    if (slot.target.name.empty()) return {};
    std::unique_ptr<TerminalLink> device;
    if (const auto failure = failureIn([&] { device = makeLink_(); }); failure || !device) {
        // A link that cannot be made is a link that never opens.
        const Failure why = failure.value_or(
            Failure{err::CantCreateObject, "no se pudo crear el dispositivo del reloj"});
        Fetch fetch;
        fetch.value.address = slot.target.name;
        fetch.value.failures.push_back({VisitStage::Connection, why});
        fetch.value.linkFailure = brokenLink(why);
        return fetch;
    }
    // Lets the destructor abandon a conversation under way through the same token.
    device->cancelWith(ending_);
    try {
        // A literal slot has no resolution and is handed an empty address list.
        const KnownResolution known(slot.resolution.value_or(ResolvedAddresses{}));
        const FetchWatch watch = watchOf_ ? watchOf_(i) : FetchWatch{};
        Fetch fetch = fetchTerminal(LinkHandle(*device), slot.target, limits_, entries_,
                                    FetchDepth::Records, ending_, hostClock_, known, watch);
        // The fetch's handle keeps the link from here on.
        fetch.link.own(std::move(device));
        return fetch;
    } catch (const RunStopped&) {
        // Nothing leaves a worker: on the run's thread this would have ended
        // the process; here it ends this terminal's fetch.
        Fetch fetch;
        fetch.value.address = slot.target.name;
        fetch.value.linkFailure = {LinkCause::Broken, "la conversación con el reloj se detuvo", {}};
        return fetch;
    }
}

Fetch& FetchAhead::take(std::size_t i, const std::function<void()>& changed) {
    std::unique_lock lock(mutex_);
    // Loops until the slot is ready, running `changed` once for each other change seen. The
    // callback runs with the lock released, so it may call underWay() without deadlock. `at`
    // throws on an index past the list.
    while (!slots_.at(i).ready) {
        const std::size_t seen = changes_;
        changed_.wait(lock, [&] { return slots_[i].ready || changes_ != seen; });
        if (slots_[i].ready) break;
        lock.unlock();
        if (changed) changed();
        lock.lock();
    }
    // The reference stays valid until release(i) moves the fetch out.
    return *slots_[i].fetch;
}

std::vector<std::size_t> FetchAhead::underWay() {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
    // Only slots from the release mark onward are considered, and only those claimed but without a
    // result yet.
    for (std::size_t i = released_; i < slots_.size(); ++i) {
        if (slots_[i].started && !slots_[i].ready) out.push_back(i);
    }
    return out;
}

void FetchAhead::release(std::size_t i) {
    std::optional<Fetch> done;
    {
        std::lock_guard lock(mutex_);
        done = std::move(slots_.at(i).fetch);
        slots_[i].fetch.reset();
        // Taking the maximum keeps an out-of-order release from moving the window back.
        released_ = std::max(released_, i + 1);
    }
    changed_.notify_all();
    // Closes the link, if the run left it open, outside the lock.
    done.reset();
}

}  // namespace corwin::exporter
