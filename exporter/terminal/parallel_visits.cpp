#include "exporter/terminal/parallel_visits.h"

#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <utility>

#include "exporter/terminal/protocol.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

using Kind = RecordedCall::Kind;

// Calls the live device and keeps each answer, failures included, in the
// order the run will ask for them.
class Recorder {
  public:
    Recorder(std::vector<RecordedCall>& script, const std::atomic<bool>& ending)
        : script_(script), ending_(ending) {}

    // Runs one call and then `keep`, which copies its out arguments, whether
    // the call raised or not; false when it raised (the failure is kept) or
    // the run is ending (nothing more is asked).
    template <class Call, class Keep>
    bool record(Kind kind, Call&& call, Keep&& keep) {
        if (ending_) return false;
        RecordedCall& entry = script_.emplace_back();
        entry.kind = kind;
        bool answered = false;
        try {
            call(entry);
            answered = true;
        } catch (const VbError&) {
            entry.failure = std::current_exception();
        } catch (const std::exception&) {
            entry.failure = std::current_exception();
        }
        keep(entry);
        return answered;
    }
    template <class Call>
    bool record(Kind kind, Call&& call) {
        return record(kind, std::forward<Call>(call), [](RecordedCall&) {});
    }

  private:
    std::vector<RecordedCall>& script_;
    const std::atomic<bool>& ending_;
};

// Runs `talk` on a worker thread, where nothing may escape: what it raises
// (anything, not only the suite's errors) comes back as a few words.
template <class Talk>
std::optional<std::string> escapedFailure(Talk&& talk) {
    try {
        talk();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("error desconocido");
    }
}

// The device calls of one terminal's visit, in the order the run makes them,
// up to its last record. Each call's failure is kept and the conversation
// goes on, as the run goes on after a trapped failure.
void recordVisit(TerminalDevice& device, const std::string& address, const TypeLookup& typeOf,
                 std::vector<RecordedCall>& script, const std::atomic<bool>& ending) {
    Recorder r(script, ending);
    r.record(Kind::LinkSetting, [&](RecordedCall&) { device.LinkSetting(1); });
    bool connected = false;
    // A refusal keeps its reason, which the run asks for after the call.
    r.record(Kind::OpenLink, [&](RecordedCall& e) {
        e.result = connected = device.OpenLink(address, terminal::kDefaultPort);
        if (!connected) e.text = device.lastLinkFailure();
    });
    if (!connected) return;

    std::int32_t number = 0;
    r.record(
        Kind::QueryInfo, [&](RecordedCall& e) { e.result = device.QueryInfo(1, 2, number); },
        [&](RecordedCall& e) { e.keep({number}); });
    std::string identification;
    r.record(
        Kind::QueryIdentity,
        [&](RecordedCall& e) { e.result = device.QueryIdentity(number, identification); },
        [&](RecordedCall& e) { e.text = identification; });
    // An unregistered terminal stops the run before anything else is asked;
    // where the register cannot be read the run asks the rest itself.
    const std::int16_t type = typeOf(identification);
    if (type == 0) return;

    r.record(Kind::PreReadSetting, [&](RecordedCall&) { device.PreReadSetting(100); });
    r.record(Kind::PreReadSwitch, [&](RecordedCall&) { device.PreReadSwitch(1, true); });
    std::int32_t count = 0;
    const auto keepCount = [&](RecordedCall& e) { e.keep({count}); };
    r.record(
        Kind::QueryInfo, [&](RecordedCall& e) { e.result = device.QueryInfo(1, 1, count); },
        keepCount);
    r.record(
        Kind::QueryStatus, [&](RecordedCall& e) { e.result = device.QueryStatus(1, 6, count); },
        keepCount);
    bool loaded = false;
    const auto keepNumber = [&](RecordedCall& e) { e.keep({number}); };
    r.record(
        Kind::LoadRecords, [&](RecordedCall& e) { e.result = loaded = device.LoadRecords(number); },
        keepNumber);
    if (!loaded) return;
    r.record(
        Kind::AfterLoadCall, [&](RecordedCall&) { device.AfterLoadCall(number); }, keepNumber);
    if (type == 1) {
        std::int32_t enrolment = 0, firstCode = 0, state = 0;
        std::string dateTime;
        while (r.record(
                   Kind::NextRecordShort,
                   [&](RecordedCall& e) {
                       e.result =
                           device.NextRecordShort(number, enrolment, firstCode, state, dateTime);
                   },
                   [&](RecordedCall& e) {
                       e.keep({enrolment, firstCode, state});
                       e.text = dateTime;
                   }) &&
               script.back().result) {
        }
    } else if (type == 2) {
        std::string enrolment;
        std::int32_t v[9] = {};
        while (r.record(
                   Kind::NextRecordFull,
                   [&](RecordedCall& e) {
                       e.result = device.NextRecordFull(number, enrolment, v[0], v[1], v[2], v[3],
                                                        v[4], v[5], v[6], v[7], v[8]);
                   },
                   [&](RecordedCall& e) {
                       e.keep({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]});
                       e.text = enrolment;
                   }) &&
               script.back().result) {
        }
    }
}

// Plays one recorded answer back: its out values, then its failure or result.
bool replay(const RecordedCall& call) {
    if (call.failure) std::rethrow_exception(call.failure);
    return call.result;
}

}  // namespace

ScriptedDevice::ScriptedDevice(std::vector<RecordedCall> script,
                               std::unique_ptr<TerminalDevice> live)
    : script_(std::move(script)), live_(std::move(live)) {}

TerminalDevice& ScriptedDevice::live() {
    if (!live_) raise(err::CantCreateObject, "no se pudo crear el dispositivo del reloj");
    return *live_;
}

const RecordedCall* ScriptedDevice::next(Kind kind) {
    if (ended_) return nullptr;
    if (cursor_ >= script_.size() || script_[cursor_].kind != kind) {
        // The rest of the recording is never asked for: its memory goes.
        ended_ = true;
        std::vector<RecordedCall>().swap(script_);
        return nullptr;
    }
    return &script_[cursor_++];
}

void ScriptedDevice::LinkSetting(std::int32_t value) {
    if (const RecordedCall* call = next(Kind::LinkSetting)) {
        replay(*call);
        return;
    }
    live().LinkSetting(value);
}

bool ScriptedDevice::OpenLink(const std::string& address, std::int32_t port) {
    if (const RecordedCall* call = next(Kind::OpenLink)) {
        linkFailure_ = call->text;
        return replay(*call);
    }
    linkFailure_.reset();
    return live().OpenLink(address, port);
}

std::string ScriptedDevice::lastLinkFailure() const {
    if (linkFailure_) return *linkFailure_;
    return live_ ? live_->lastLinkFailure() : std::string();
}

void ScriptedDevice::CloseLink() {
    ended_ = true;
    live().CloseLink();
}

bool ScriptedDevice::QueryInfo(std::int32_t machine, std::int32_t item, std::int32_t& value) {
    if (const RecordedCall* call = next(Kind::QueryInfo)) {
        if (call->valueCount > 0) value = call->values[0];
        return replay(*call);
    }
    return live().QueryInfo(machine, item, value);
}

bool ScriptedDevice::QueryIdentity(std::int32_t terminal, std::string& text) {
    if (const RecordedCall* call = next(Kind::QueryIdentity)) {
        text = call->text;
        return replay(*call);
    }
    return live().QueryIdentity(terminal, text);
}

void ScriptedDevice::PreReadSetting(std::int32_t value) {
    if (const RecordedCall* call = next(Kind::PreReadSetting)) {
        replay(*call);
        return;
    }
    live().PreReadSetting(value);
}

void ScriptedDevice::PreReadSwitch(std::int32_t machine, bool on) {
    if (const RecordedCall* call = next(Kind::PreReadSwitch)) {
        replay(*call);
        return;
    }
    live().PreReadSwitch(machine, on);
}

bool ScriptedDevice::QueryStatus(std::int32_t machine, std::int32_t item, std::int32_t& value) {
    if (const RecordedCall* call = next(Kind::QueryStatus)) {
        if (call->valueCount > 0) value = call->values[0];
        return replay(*call);
    }
    return live().QueryStatus(machine, item, value);
}

bool ScriptedDevice::LoadRecords(std::int32_t& terminal) {
    if (const RecordedCall* call = next(Kind::LoadRecords)) {
        if (call->valueCount > 0) terminal = call->values[0];
        return replay(*call);
    }
    return live().LoadRecords(terminal);
}

void ScriptedDevice::AfterLoadCall(std::int32_t& terminal) {
    if (const RecordedCall* call = next(Kind::AfterLoadCall)) {
        if (call->valueCount > 0) terminal = call->values[0];
        replay(*call);
        return;
    }
    live().AfterLoadCall(terminal);
}

bool ScriptedDevice::NextRecordShort(std::int32_t terminal, std::int32_t& enrolment,
                                     std::int32_t& firstCode, std::int32_t& state,
                                     std::string& dateTime) {
    if (const RecordedCall* call = next(Kind::NextRecordShort)) {
        if (call->valueCount == 3) {
            enrolment = call->values[0];
            firstCode = call->values[1];
            state = call->values[2];
            dateTime = call->text;
        }
        return replay(*call);
    }
    return live().NextRecordShort(terminal, enrolment, firstCode, state, dateTime);
}

bool ScriptedDevice::NextRecordFull(std::int32_t terminal, std::string& enrolment,
                                    std::int32_t& firstCode, std::int32_t& state,
                                    std::int32_t& year, std::int32_t& month, std::int32_t& day,
                                    std::int32_t& hour, std::int32_t& minute, std::int32_t& second,
                                    std::int32_t& lastCode) {
    if (const RecordedCall* call = next(Kind::NextRecordFull)) {
        if (call->valueCount == 9) {
            enrolment = call->text;
            std::int32_t* out[9] = {&firstCode, &state,  &year,   &month,   &day,
                                    &hour,      &minute, &second, &lastCode};
            for (std::size_t k = 0; k < 9; ++k) *out[k] = call->values[k];
        }
        return replay(*call);
    }
    return live().NextRecordFull(terminal, enrolment, firstCode, state, year, month, day, hour,
                                 minute, second, lastCode);
}

bool ScriptedDevice::ClearRecords(std::int32_t terminal) {
    ended_ = true;
    return live().ClearRecords(terminal);
}

TerminalPrefetcher::TerminalPrefetcher(std::vector<std::string> addresses, int width,
                                       DeviceMaker makeDevice, TypeLookup typeOf)
    : slots_(addresses.size()),
      width_(static_cast<std::size_t>(width < 1 ? 1 : width)),
      makeDevice_(std::move(makeDevice)),
      typeOf_(std::move(typeOf)) {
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

TerminalPrefetcher::~TerminalPrefetcher() {
    {
        // The conversations under way are given up.
        std::lock_guard lock(mutex_);
        ending_ = true;
        for (Slot& slot : slots_) {
            if (slot.talking) slot.talking->cancel();
        }
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void TerminalPrefetcher::work() {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] {
                return ending_ || (next_ < slots_.size() && next_ < released_ + width_ &&
                                   released_ >= slots_[next_].after);
            });
            if (ending_) return;
            i = next_++;
            slots_[i].started = true;
        }
        converse(slots_[i]);
        {
            std::lock_guard lock(mutex_);
            slots_[i].ready = true;
        }
        changed_.notify_all();
    }
}

void TerminalPrefetcher::converse(Slot& slot) {
    std::unique_ptr<TerminalDevice> live;
    std::vector<RecordedCall> script;
    // A device that cannot be made is a link that never opens: the run meets
    // the failure at the first call, live.
    if (const auto failure = failureOf([&] { live = makeDevice_(); }); !failure && live) {
        std::optional<std::string> broken;
        {
            {
                std::lock_guard lock(mutex_);
                slot.talking = live.get();
                if (ending_) live->cancel();
            }
            const auto notTalking = onScopeExit([&] {
                std::lock_guard lock(mutex_);
                slot.talking = nullptr;
            });
            if (!slot.address.empty()) {
                broken = escapedFailure(
                    [&] { recordVisit(*live, slot.address, typeOf_, script, ending_); });
            }
        }
        if (broken) {
            // Whatever escaped the talk ends it: the run meets a link that
            // did not open, with the reason, and the terminal is not cleared.
            live.reset();
            script.clear();
            script.emplace_back().kind = Kind::LinkSetting;
            RecordedCall& open = script.emplace_back();
            open.kind = Kind::OpenLink;
            open.text = "la conversación con el reloj falló (" + *broken + ")";
        }
    }
    auto device = std::make_unique<ScriptedDevice>(std::move(script), std::move(live));
    std::lock_guard lock(mutex_);
    slot.device = std::move(device);
}

TerminalDevice& TerminalPrefetcher::take(std::size_t i, const std::function<void()>& idle) {
    std::unique_lock lock(mutex_);
    while (!slots_.at(i).ready) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        if (slots_[i].ready) break;
        lock.unlock();
        if (idle) idle();
        lock.lock();
    }
    return *slots_[i].device;
}

std::vector<std::size_t> TerminalPrefetcher::underWay() {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
    for (std::size_t i = released_; i < slots_.size(); ++i) {
        if (slots_[i].started && !slots_[i].ready) out.push_back(i);
    }
    return out;
}

void TerminalPrefetcher::release(std::size_t i) {
    std::unique_ptr<ScriptedDevice> done;
    {
        std::lock_guard lock(mutex_);
        done = std::move(slots_.at(i).device);
        released_ = std::max(released_, i + 1);
    }
    changed_.notify_all();
    // Closes the link, if the run left it open, outside the lock.
    done.reset();
}

}  // namespace corwin::exporter
