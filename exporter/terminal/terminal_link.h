#pragma once
// What the exporter asks of an attendance terminal: a link opened to its
// address and port, the terminal's number and model, its record count, its
// records, their clear, and the close. A refusal is an answer (a link that
// did not open, a count or a load the terminal declines, a clear it does not
// confirm); a failure (a broken link, a malformed reply) comes back as the
// value Failure with the number and text the run log shows. Nothing here
// raises: a link implementation turns what goes wrong inside it into these
// values (linkResultOf below).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "exporter/base/cancel_token.h"
#include "exporter/base/failure.h"
#include "exporter/base/terminal_values.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

struct LinkFailure {
    LinkCause cause = LinkCause::None;
    std::string reason;  // a few Spanish words for the run log
    // With Broken: the failure itself, which the run traps like any other.
    std::optional<Failure> failure;
};

// A link that broke while it was being opened: its failure, and the same as
// the reason the run log gives ("ERROR: 1000 - Reloj 127.0.0.5: enlace roto").
inline LinkFailure brokenLink(Failure failure) {
    std::string reason = failureText(failure);
    return {LinkCause::Broken, std::move(reason), std::move(failure)};
}

// A call's answer or its failure.
template <class T>
class [[nodiscard]] LinkResult {
  public:
    LinkResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    LinkResult(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    // The answer; asking a failure for it is a programming error.
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    std::optional<Failure> failure() const {
        if (ok()) return std::nullopt;
        return std::get<1>(state_);
    }

  private:
    std::variant<T, Failure> state_;
};

// The answer of a call that returns nothing but may fail (the close).
struct Done {};

// The form records are loaded in: the record type of the terminal register
// (1 short, 2 full); other types load nothing.
using RecordForm = std::int16_t;

// The records of a load, in the asked form (the other stays empty).
struct LoadedRecords {
    std::vector<ShortFormRecord> shortForm;
    std::vector<FullFormRecord> fullForm;
    // A link that hands records out one by one may break part way: the
    // records before, and the failure that cut them short.
    std::optional<Failure> cutShort;
};

// Records received of those announced, told while a load goes.
using TransferProgress = std::function<void(std::int32_t received, std::int32_t announced)>;

// How long a link may take. The visit is the time one link spends talking
// with its terminal, from the connection to the close (LimiteReloj= of
// [Exportador]); a link that passes it fails like a broken one. The others
// belong to the network link (network_terminal.h).
struct TransferDeadline {
    std::chrono::milliseconds base{60000};
    std::chrono::milliseconds perThousandRecords{1000};
};
struct LinkLimits {
    std::chrono::milliseconds visit = std::chrono::minutes(10);
    std::chrono::milliseconds connect{3000};  // the TCP connection
    std::chrono::milliseconds reply{5000};    // each reply frame
    TransferDeadline transfer{};              // the whole of a load
};

class TerminalLink {
  public:
    virtual ~TerminalLink() = default;

    // Opens a link to the terminal at `address` (dotted IPv4) and `port`,
    // closing any link before; nothing when it opened, otherwise why not.
    [[nodiscard]] virtual std::optional<LinkFailure> open(const std::string& address,
                                                          std::int32_t port,
                                                          const LinkLimits& limits) = 0;
    virtual LinkResult<TerminalIdentity> identify() = 0;
    // How many records the terminal holds; none when it does not say.
    virtual LinkResult<std::optional<std::int32_t>> recordCount() = 0;
    // The record count and the capacity, in one question. A link that
    // knows no capacity gives the count alone.
    virtual LinkResult<RecordStorage> storage() {
        auto count = recordCount();
        if (!count.ok()) return *count.failure();
        return RecordStorage{std::move(count).value(), std::nullopt};
    }
    // The terminal's clock; none when it has no clock that can be read (it
    // answers the question with anything but a time): that is no failure.
    virtual LinkResult<std::optional<TerminalTime>> readClock() {
        return std::optional<TerminalTime>{};
    }
    // Sets the terminal's clock to `time`; false when it refuses.
    virtual LinkResult<bool> setClock(const TerminalTime& time) {
        static_cast<void>(time);
        return false;
    }
    // Every record the terminal holds, handed over: the link keeps none. None
    // when the terminal declines the transfer. A good load may leave the
    // terminal held (no punch taken) until its clear or the close.
    virtual LinkResult<std::optional<LoadedRecords>> load(RecordForm form) = 0;
    // Clears the terminal's records; false when it does not confirm.
    virtual LinkResult<bool> clear() = 0;
    // Closes the link, if one is open.
    virtual LinkResult<Done> close() = 0;
    // The token whose request gives up the conversation under way, from
    // another thread (a run that ends while terminals ahead of it are still
    // being read): its waits end at once as a broken link. The clean-up of a
    // link still goes out. Given on the thread that talks through the link,
    // before the conversation; a link that waits on nothing may ignore it.
    virtual void cancelWith(CancelToken token) { static_cast<void>(token); }
    // Where a load tells how its records come in (received of announced),
    // on the thread that talks through the link; none: nowhere. A link that
    // hands its records over at once may ignore it.
    virtual void reportTransferTo(TransferProgress report) { static_cast<void>(report); }
};

// Makes one link per connection, for terminals talked to at the same time.
using LinkMaker = std::function<std::unique_ptr<TerminalLink>()>;

// Runs a link's step; what it raised becomes its failure (the suite's errors
// with their number and text, a standard exception as error 5 with its text,
// an allocation failure as error 7).
template <class T, class Step>
LinkResult<T> linkResultOf(Step&& step) {
    std::optional<T> value;
    if (const auto failure = failureOf([&] { value.emplace(std::forward<Step>(step)()); })) {
        return Failure{failure->number(), failure->description()};
    }
    return std::move(*value);
}

}  // namespace corwin::exporter
