#pragma once
// What the exporter asks of an attendance terminal: a link opened to its
// address and port, the terminal's number and model, its record count, its
// records, their clear, and the close. A refusal is an answer (a link that
// did not open, a count or a load the terminal declines, a clear it does not
// confirm); a failure (a broken link, a malformed reply) comes back as the
// value CallFailure with the number and text the run log shows. Nothing here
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

#include "runtime/vb_error.h"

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
};

// A call that failed: the number and description the run log and the
// closing line show ("ERROR: 1000 - Reloj 127.0.0.5: enlace roto").
struct CallFailure {
    int number = 0;
    std::string description;
};

struct LinkFailure {
    LinkCause cause = LinkCause::None;
    std::string reason;  // a few Spanish words for the run log
    // With Broken: the failure itself, which the run traps like any other.
    std::optional<CallFailure> failure;
};

// A link that broke while it was being opened: its failure, and the same as
// the reason the run log gives ("ERROR: 1000 - Reloj 127.0.0.5: enlace roto").
inline LinkFailure brokenLink(CallFailure failure) {
    std::string reason =
        "ERROR: " + std::to_string(failure.number) + " - " + failure.description;
    return {LinkCause::Broken, std::move(reason), std::move(failure)};
}

// A call's answer or its failure.
template <class T>
class [[nodiscard]] LinkResult {
  public:
    LinkResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    LinkResult(CallFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    // The answer; asking a failure for it is a programming error.
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    std::optional<CallFailure> failure() const {
        if (ok()) return std::nullopt;
        return std::get<1>(state_);
    }

  private:
    std::variant<T, CallFailure> state_;
};

// The answer of a call that returns nothing but may fail (the close).
struct Done {};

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

// The form records are loaded in: the record type of the terminal register
// (1 short, 2 full); other types load nothing.
using RecordForm = std::int16_t;

// The records of a load, in the asked form (the other stays empty).
struct LoadedRecords {
    std::vector<ShortFormRecord> shortForm;
    std::vector<FullFormRecord> fullForm;
    // A link that hands records out one by one may break part way: the
    // records before, and the failure that cut them short.
    std::optional<CallFailure> cutShort;
};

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

// The terminal's record storage: the attendance records it holds and how
// many it can hold; none where it does not say.
struct RecordStorage {
    std::optional<std::int32_t> records;
    std::optional<std::int32_t> capacity;
};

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
    // Gives up, from another thread, the conversation under way (a run that
    // ends while terminals ahead of it are still being read); its waits end
    // at once as a broken link. The clean-up of a link still goes out.
    virtual void cancel() {}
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
        return CallFailure{failure->number(), failure->description()};
    }
    return std::move(*value);
}

}  // namespace corwin::exporter
