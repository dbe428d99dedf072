#include "exporter/terminal/parallel_visits.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "exporter/base/exit_status.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

FetchAhead::FetchAhead(std::vector<std::string> addresses, std::int32_t port, LinkLimits limits,
                       int width, LinkMaker makeLink,
                       std::optional<std::vector<RegisterEntry>> entries,
                       const HostClock& hostClock)
    : slots_(addresses.size()),
      port_(port),
      limits_(limits),
      width_(static_cast<std::size_t>(width < 1 ? 1 : width)),
      makeLink_(std::move(makeLink)),
      entries_(std::move(entries)),
      hostClock_(hostClock) {
    std::map<std::string, std::size_t> lastLine;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Slot& slot = slots_[i];
        slot.address = std::move(addresses[i]);
        if (slot.address.empty()) continue;
        if (const auto [it, fresh] = lastLine.try_emplace(slot.address, i); !fresh) {
            slot.after = it->second + 1;
            it->second = i;
        }
    }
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
            changed_.wait(lock, [this] {
                return ending_.cancelled() ||
                       (next_ < slots_.size() && next_ < released_ + width_ &&
                        released_ >= slots_[next_].after);
            });
            if (ending_.cancelled()) return;
            i = next_++;
            slots_[i].started = true;
            ++changes_;
        }
        changed_.notify_all();
        Fetch fetch = fetchSlot(slots_[i]);
        {
            std::lock_guard lock(mutex_);
            slots_[i].fetch = std::move(fetch);
            slots_[i].ready = true;
            ++changes_;
        }
        changed_.notify_all();
    }
}

Fetch FetchAhead::fetchSlot(Slot& slot) {
    if (slot.address.empty()) return {};
    std::unique_ptr<TerminalLink> device;
    if (const auto failure = failureIn([&] { device = makeLink_(); }); failure || !device) {
        // A link that cannot be made is a link that never opens.
        const Failure why = failure.value_or(
            Failure{err::CantCreateObject, "no se pudo crear el dispositivo del reloj"});
        Fetch fetch;
        fetch.value.address = slot.address;
        fetch.value.failures.push_back({VisitStage::Connection, why});
        fetch.value.linkFailure = brokenLink(why);
        return fetch;
    }
    device->cancelWith(ending_);
    try {
        Fetch fetch = fetchTerminal(LinkHandle(*device), slot.address, port_, limits_, entries_,
                                    FetchDepth::Records, ending_, hostClock_);
        // The fetch's handle keeps the link from here on.
        fetch.link.own(std::move(device));
        return fetch;
    } catch (const RunStopped&) {
        // Nothing leaves a worker: on the run's thread this would have ended
        // the process; here it ends this terminal's fetch.
        Fetch fetch;
        fetch.value.address = slot.address;
        fetch.value.linkFailure = {LinkCause::Broken, "la conversación con el reloj se detuvo", {}};
        return fetch;
    }
}

Fetch& FetchAhead::take(std::size_t i, const std::function<void()>& changed) {
    std::unique_lock lock(mutex_);
    while (!slots_.at(i).ready) {
        const std::size_t seen = changes_;
        changed_.wait(lock, [&] { return slots_[i].ready || changes_ != seen; });
        if (slots_[i].ready) break;
        lock.unlock();
        if (changed) changed();
        lock.lock();
    }
    return *slots_[i].fetch;
}

std::vector<std::size_t> FetchAhead::underWay() {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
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
        released_ = std::max(released_, i + 1);
    }
    changed_.notify_all();
    // Closes the link, if the run left it open, outside the lock.
    done.reset();
}

}  // namespace corwin::exporter
