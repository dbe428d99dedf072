#include "exporter/terminal/terminal_fetch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "exporter/base/exit_status.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

const Failure* FetchedTerminal::failureAt(VisitStage stage) const {
    for (const StageFailure& f : failures) {
        if (f.stage == stage) return &f.failure;
    }
    return nullptr;
}

std::int32_t FetchedTerminal::returned() const {
    if (!records) return 0;
    return std::visit([](const auto& list) { return static_cast<std::int32_t>(list.size()); },
                      *records);
}

LinkHandle::LinkHandle(LinkHandle&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)),
      owned_(std::move(other.owned_)),
      open_(std::exchange(other.open_, false)) {}

LinkHandle& LinkHandle::operator=(LinkHandle&& other) noexcept {
    if (this != &other) {
        LinkHandle gone(std::move(*this));
        link_ = std::exchange(other.link_, nullptr);
        owned_ = std::move(other.owned_);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

LinkHandle::~LinkHandle() {
    // A link left open is given up whatever its close answers.
    if (*this) ignoreFailure([&] { [[maybe_unused]] const auto closed = close(); });
}

LinkResult<Done> LinkHandle::close() {
    if (!*this) return Done{};
    open_ = false;
    return link_->close();
}

namespace {

class Conversation {
  public:
    Conversation(Fetch& fetch, const TerminalTarget& target, const LinkLimits& limits,
                 const CancelToken& ending)
        : value_(fetch.value), link_(fetch.link), host_(target.host), port_(target.port),
          limits_(limits), ending_(ending) {}

    void run(const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
             const HostClock& hostClock);
    // Resolves the host name and opens the link to the first of its
    // addresses that answers; false, with the reason in the value, when
    // none does.
    bool openByName(const NameResolver& resolver);

  private:
    // Opens the link to host_; false, with the reason in the value, when it does not open.
    bool openLink();
    // Keeps a call's answer in `into`, or its failure at `stage`; false when it failed.
    template <class T, class U>
    bool keep(VisitStage stage, LinkResult<U>&& result, T& into) {
        if (auto failure = result.failure()) {
            fail(stage, std::move(*failure));
            return false;
        }
        into = std::move(result).value();
        return true;
    }
    void fail(VisitStage stage, Failure failure) {
        value_.failures.push_back({stage, std::move(failure)});
    }
    // A failure of the fetch itself, worded as the link words its own.
    Failure fetchFailure(const std::string& what) const {
        return {kLinkFailureError, "Reloj " + value_.address + ": " + what};
    }
    // The link opened again after a health read failed, to the terminal it
    // reached before, within what is left of the visit's limit; false, with
    // the count's failure saying why, when it does not open or another
    // terminal answers.
    bool openAgain();
    // The storage, or after a failed read the count on its own through a
    // link opened again; false when the link did not open again.
    bool readStorage();

    FetchedTerminal& value_;
    LinkHandle& link_;
    std::string host_;
    std::int32_t port_;
    const LinkLimits& limits_;
    const CancelToken& ending_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void Conversation::run(const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
                       const HostClock& hostClock) {
    if (ending_.cancelled()) return;
    if (!value_.connected && !openLink()) return;
    if (ending_.cancelled()) return;

    keep(VisitStage::Identity, link_->identify(), value_.identity);
    // Nothing else is asked of an unregistered terminal: the run passes it
    // over. Without the register's entries the counters are still asked and
    // the records loaded, none kept, as the run has always done.
    std::int16_t form = 0;
    if (entries) {
        const auto type = registeredType(entries, value_.identity.model);
        if (!type || *type == 0) {
            value_.unregistered = true;
            return;
        }
        form = *type;
    }
    if (ending_.cancelled()) return;
    // The host's time is taken as the reply is in: the offset is the
    // terminal's clock against the moment it answered.
    const bool clockRead = keep(VisitStage::Clock, link_->readClock(), value_.clock);
    value_.hostTime = hostClock.localNow();
    value_.hostInstant = hostClock.unixNow();
    if (value_.clock && !isPossibleTime(*value_.clock)) value_.clock.reset();
    if (ending_.cancelled()) return;
    if (!clockRead && !openAgain()) return;
    if (ending_.cancelled()) return;
    if (!readStorage() || depth == FetchDepth::Counters || ending_.cancelled()) return;

    std::optional<LoadedRecords> loaded;
    if (!keep(VisitStage::Load, link_->load(form), loaded) || !loaded || ending_.cancelled()) return;
    value_.loaded = true;
    if (loaded->cutShort) fail(VisitStage::Records, std::move(*loaded->cutShort));
    // The records of the register's form; a load in no form keeps none.
    if (form == 1) value_.records = std::move(loaded->shortForm);
    if (form == 2) value_.records = std::move(loaded->fullForm);
}

bool Conversation::openLink() {
    if (auto refused = link_->open(host_, port_, limits_)) {
        value_.linkFailure = std::move(*refused);
        if (value_.linkFailure.failure) fail(VisitStage::Connection, *value_.linkFailure.failure);
        if (value_.linkFailure.reason.empty()) {
            value_.linkFailure.reason = "el dispositivo del reloj no indica la causa";
        }
        return false;
    }
    link_.opened();
    value_.connected = true;
    return true;
}

bool Conversation::openByName(const NameResolver& resolver) {
    value_.hostName = host_;
    const auto limit = std::max(limits_.connect, kShortestResolveLimit);
    NameResolution resolution = resolver.resolve(host_, limit, ending_);
    const auto* resolved = std::get_if<ResolvedAddresses>(&resolution);
    if (!resolved || resolved->addresses.empty()) {
        const auto* unresolved = std::get_if<UnresolvedName>(&resolution);
        value_.linkFailure = {LinkCause::NameNotResolved,
                              "el nombre " + value_.hostName + " no se pudo resolver: " +
                                  (unresolved ? unresolved->reason
                                              : std::string("el nombre no tiene dirección")),
                              {}};
        return false;
    }
    const std::vector<std::string>& addresses = resolved->addresses;
    for (const std::string& address : addresses) {
        if (ending_.cancelled()) return false;
        host_ = address;
        value_.resolvedTo = address;
        if (openLink()) return true;
        // The next address is tried afresh: what the last one said stays
        // only when it is the last.
        if (&address != &addresses.back()) {
            value_.failures.clear();
            value_.linkFailure = {};
        }
    }
    return false;
}

bool Conversation::readStorage() {
    RecordStorage storage;
    if (!keep(VisitStage::Storage, link_->storage(), storage)) {
        if (!openAgain() || ending_.cancelled()) return false;
        std::optional<std::int32_t> count;
        keep(VisitStage::Count, link_->recordCount(), count);
        storage = RecordStorage{count, std::nullopt};
    }
    value_.storage = storage;
    value_.count = storage.records.value_or(0);
    return true;
}

bool Conversation::openAgain() {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    if (spent >= limits_.visit) {
        fail(VisitStage::Count,
             fetchFailure("la visita pasó de su límite antes de abrir de nuevo el enlace "
                          "(LimiteReloj= de [Exportador])"));
        return false;
    }
    LinkLimits left = limits_;
    left.visit = limits_.visit - spent;
    if (auto refused = link_->open(host_, port_, left)) {
        fail(VisitStage::Count, refused->failure.value_or(fetchFailure(
                                    "el enlace no se pudo abrir de nuevo (" + refused->reason + ")")));
        return false;
    }
    TerminalIdentity again;
    if (auto answer = link_->identify(); !answer.ok()) {
        fail(VisitStage::Count, *answer.failure());
        return false;
    } else {
        again = std::move(answer).value();
    }
    const TerminalIdentity& before = value_.identity;
    if (again.number != before.number || again.model != before.model) {
        fail(VisitStage::Count,
             fetchFailure("al abrir de nuevo el enlace contestó otro reloj (número " +
                          std::to_string(again.number) + ", modelo «" + again.model +
                          "»; antes número " + std::to_string(before.number) + ", modelo «" +
                          before.model + "»)"));
        return false;
    }
    value_.reopened = true;
    return true;
}

// What escaped a conversation ends it as a link that failed: what was
// fetched goes, the link is closed, and the reason says what escaped.
void breakOff(Fetch& fetch, const std::string& what) {
    ignoreFailure([&] { [[maybe_unused]] const auto closed = fetch.link.close(); });
    FetchedTerminal broken;
    broken.address = fetch.value.address;
    broken.hostName = fetch.value.hostName;
    broken.resolvedTo = fetch.value.resolvedTo;
    broken.linkFailure = {LinkCause::Broken, "la conversación con el reloj falló (" + what + ")",
                          {}};
    fetch.value = std::move(broken);
}

}  // namespace

void readHostTimeIn(FetchedTerminal& fetch, const TimeZone* zone) {
    if (zone) fetch.hostTime = zone->civilTime(fetch.hostInstant);
}

Fetch fetchTerminal(LinkHandle link, const std::string& address, std::int32_t port,
                    const LinkLimits& limits,
                    const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
                    const CancelToken& ending, const HostClock& hostClock) {
    return fetchTerminal(std::move(link), TerminalTarget{address, address, port, false}, limits,
                         entries, depth, ending, hostClock, systemNameResolver());
}

Fetch fetchTerminal(LinkHandle link, const TerminalTarget& target, const LinkLimits& limits,
                    const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
                    const CancelToken& ending, const HostClock& hostClock,
                    const NameResolver& resolver, const FetchWatch& watch) {
    Fetch fetch{{}, std::move(link)};
    fetch.value.address = target.name;
    if (watch.connecting) watch.connecting();
    // A borrowed link outlives the fetch: it reports to nobody afterwards.
    TerminalLink* const talking = fetch.link.get();
    if (talking && watch.transfer) talking->reportTransferTo(watch.transfer);
    const auto reported = onScopeExit([&] {
        if (talking && watch.transfer) talking->reportTransferTo({});
    });
    // A boundary: the value says what went wrong, nothing is raised past it.
    try {
        Conversation conversation(fetch, target, limits, ending);
        if (target.byName && !ending.cancelled() && !conversation.openByName(resolver)) {
            return fetch;
        }
        conversation.run(entries, depth, hostClock);
    } catch (const RunStopped&) {
        // The end of the process is no terminal's failure: it goes on up.
        throw;
    } catch (const std::exception& e) {
        breakOff(fetch, e.what());
    } catch (...) {
        breakOff(fetch, "error desconocido");
    }
    return fetch;
}

}  // namespace corwin::exporter
