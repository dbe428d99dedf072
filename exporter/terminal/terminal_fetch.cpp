#include "exporter/terminal/terminal_fetch.h"

#include <chrono>
#include <exception>
#include <utility>

#include "exporter/base/exit_status.h"
#include "exporter/base/run_log.h"
#include "exporter/terminal/network_terminal.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

// Keeps a call's answer or its failure; false when it failed.
template <class T, class U>
bool keep(Answer<T>& answer, LinkResult<U>&& result) {
    answer.failure = result.failure();
    if (answer.failure) return false;
    answer.value = std::move(result).value();
    return true;
}

// A failure of the fetch itself, worded as the link words its own.
Failure fetchFailure(const TerminalFetch& fetch, const std::string& what) {
    return {kLinkFailureError, "Reloj " + fetch.address + ": " + what};
}

// The link opened again after a health read failed, to the terminal it
// reached before, with what is left of the visit's limit since `started`;
// false, with the count's failure saying why, when it does not open or
// another terminal answers.
bool openAgain(TerminalFetch& fetch, TerminalLink& link, std::int32_t port,
               const LinkLimits& limits, std::chrono::steady_clock::time_point started) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (spent >= limits.visit) {
        fetch.count.failure =
            fetchFailure(fetch,
                         "la visita pasó de su límite antes de abrir de nuevo el enlace "
                         "(LimiteReloj= de [Exportador])");
        return false;
    }
    LinkLimits left = limits;
    left.visit = limits.visit - spent;
    if (auto refused = link.open(fetch.address, port, left)) {
        fetch.count.failure = refused->failure.value_or(
            fetchFailure(fetch, "el enlace no se pudo abrir de nuevo (" + refused->reason + ")"));
        return false;
    }
    Answer<TerminalIdentity> again;
    if (!keep(again, link.identify())) {
        fetch.count.failure = again.failure;
        return false;
    }
    const TerminalIdentity& before = fetch.identity.value;
    if (again.value.number != before.number || again.value.model != before.model) {
        fetch.count.failure = fetchFailure(
            fetch, "al abrir de nuevo el enlace contestó otro reloj (número " +
                       std::to_string(again.value.number) + ", modelo «" + again.value.model +
                       "»; antes número " + std::to_string(before.number) + ", modelo «" +
                       before.model + "»)");
        return false;
    }
    fetch.reopened = true;
    return true;
}

// The conversation itself; anything that escapes a call (not the suite's
// errors, not the standard exceptions) leaves through here.
void converse(TerminalFetch& fetch, TerminalLink& link, std::int32_t port, const LinkLimits& limits,
              const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
              const std::atomic<bool>& ending, const HostClock& hostClock) {
    const auto started = std::chrono::steady_clock::now();
    if (ending) return;
    if (auto refused = link.open(fetch.address, port, limits)) {
        fetch.linkFailure = std::move(*refused);
        fetch.connection.failure = fetch.linkFailure.failure;
        if (fetch.linkFailure.reason.empty()) {
            fetch.linkFailure.reason = "el dispositivo del reloj no indica la causa";
        }
        return;
    }
    fetch.connection.value = true;
    if (ending) return;

    keep(fetch.identity, link.identify());
    // Nothing else is asked of an unregistered terminal: the run passes it over.
    // A register that cannot be read leaves no record form: the count is
    // still asked and the records loaded, none kept, as the run does.
    if (entries) {
        const auto type = registeredType(entries, fetch.identity.value.model);
        if (!type) {
            fetch.unregistered = true;
            return;
        }
        fetch.type = *type;
    }
    if (ending) return;
    // The host's time is taken as the reply is in: the offset is the
    // terminal's clock against the moment it answered.
    keep(fetch.clock, link.readClock());
    fetch.hostTime = hostClock.localNow();
    if (fetch.clock.value && !isPossibleTime(*fetch.clock.value)) fetch.clock.value.reset();
    if (ending) return;
    if (fetch.clock.failure && !openAgain(fetch, link, port, limits, started)) return;
    if (ending) return;
    Answer<RecordStorage> storage;
    if (!keep(storage, link.storage())) {
        fetch.storageFailure = storage.failure;
        if (!openAgain(fetch, link, port, limits, started) || ending) return;
        Answer<std::optional<std::int32_t>> count;
        keep(count, link.recordCount());
        storage = {RecordStorage{count.value, std::nullopt}, count.failure};
    }
    fetch.storage = storage.value;
    fetch.count = {storage.value.records.value_or(0), storage.failure};
    if (depth == FetchDepth::Counters || ending) return;

    Answer<std::optional<LoadedRecords>> load;
    keep(load, link.load(fetch.type));
    fetch.load.failure = load.failure;
    if (!load.value || ending) return;
    fetch.load.value = true;
    fetch.shortRecords = std::move(load.value->shortForm);
    fetch.fullRecords = std::move(load.value->fullForm);
    fetch.recordFailure = std::move(load.value->cutShort);
}

// What escaped a conversation ends it as a link that failed: the records
// fetched so far go, the link is closed, and the reason says what escaped.
void breakOff(TerminalFetch& fetch, TerminalLink& link, const std::string& what) {
    // The link is given up whatever its close answers.
    ignoreFailure([&] { [[maybe_unused]] const auto closed = link.close(); });
    TerminalFetch broken;
    broken.address = fetch.address;
    broken.link = fetch.link;
    broken.linkFailure = {LinkCause::Broken, "la conversación con el reloj falló (" + what + ")", {}};
    fetch = std::move(broken);
}

}  // namespace

TerminalFetch fetchTerminal(TerminalLink& link, const std::string& address, std::int32_t port,
                            const LinkLimits& limits,
                            const std::optional<std::vector<RegisterEntry>>& entries,
                            FetchDepth depth, const std::atomic<bool>& ending,
                            const HostClock& hostClock) {
    TerminalFetch fetch;
    fetch.address = address;
    fetch.link = &link;
    // A boundary: the value says what went wrong, nothing is raised past it.
    try {
        converse(fetch, link, port, limits, entries, depth, ending, hostClock);
    } catch (const RunStopped&) {
        // The end of the process is no terminal's failure: it goes on up.
        throw;
    } catch (const std::exception& e) {
        breakOff(fetch, link, e.what());
    } catch (...) {
        breakOff(fetch, link, "error desconocido");
    }
    return fetch;
}

void logConnection(const TerminalFetch& fetch) {
    const auto logLine = [](const std::string& text) {
        if (const LogWrite failure = writeLog(LogMode::Entry, text))
            raise(failure->number, failure->description);
    };
    const std::string& address = fetch.address;
    logLine("Va a conectar el Reloj a la dirección URL: " + address + " ...");
    if (fetch.connected()) {
        logLine("Conecta con el Reloj en URL: " + address + " Conexión: SATISFACTORIA");
        return;
    }
    logLine("Conecta con el Reloj en URL: " + address + " Conexión: FALLIDA ...");
    logLine("Conexión FALLIDA con el Reloj en URL: " + address +
            ", causa: " + fetch.linkFailure.reason + " ...");
}

}  // namespace corwin::exporter
