#include "exporter/terminal/terminal_fetch.h"

#include <exception>
#include <new>

#include "exporter/base/exit_status.h"
#include "exporter/base/run_log.h"
#include "exporter/terminal/protocol.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

// Runs one call; what it raised, as the run's trap would take it.
template <class Call>
std::optional<CallFailure> failureOfCall(Call&& call) {
    try {
        call();
        return std::nullopt;
    } catch (const VbError& e) {
        return CallFailure{e.number(), e.description()};
    } catch (const std::bad_alloc&) {
        return CallFailure{err::OutOfMemory, errorDescription(err::OutOfMemory)};
    } catch (const std::exception& e) {
        return CallFailure{err::InvalidProcedureCall, e.what()};
    }
}

// One call's answer; false when it raised.
template <class T, class Call>
bool ask(Answer<T>& answer, Call&& call) {
    answer.failure = failureOfCall([&] { answer.result = call(answer.value); });
    return !answer.failure;
}

// The conversation itself; anything that escapes a call (not the suite's
// errors, not the standard exceptions) leaves through here.
void converse(TerminalFetch& fetch, TerminalDevice& link,
              const std::optional<std::vector<RegisterEntry>>& entries, FetchDepth depth,
              const std::atomic<bool>& ending) {
    const std::string& address = fetch.address;
    fetch.linkSetting = failureOfCall([&] { link.LinkSetting(1); });
    if (ending) return;
    ask(fetch.connection, [&](bool& open) {
        open = link.OpenLink(address, terminal::kDefaultPort);
        return open;
    });
    if (fetch.connection.failure) {
        fetch.linkFailure = {LinkCause::Broken,
                             "ERROR: " + std::to_string(fetch.connection.failure->number) + " - " +
                                 fetch.connection.failure->description};
    } else if (!fetch.connected()) {
        fetch.linkFailure = link.lastLinkFailure();
        if (fetch.linkFailure.reason.empty()) {
            fetch.linkFailure.reason = "el dispositivo del reloj no indica la causa";
        }
    }
    if (!fetch.connected() || ending) return;

    ask(fetch.number, [&](std::int32_t& n) { return link.QueryInfo(1, 2, n); });
    ask(fetch.identification,
        [&](std::string& text) { return link.QueryIdentity(fetch.number.value, text); });
    // An unregistered terminal stops the run before anything else is asked.
    // A register that cannot be read leaves no record form: the counters
    // are still asked and the records loaded, none read, as the run does.
    std::optional<std::int16_t> type;
    if (entries) {
        type = registeredType(entries, fetch.identification.value);
        if (!type) {
            fetch.unregistered = true;
            return;
        }
        fetch.type = *type;
    }
    if (ending) return;
    fetch.preReadSetting = failureOfCall([&] { link.PreReadSetting(100); });
    fetch.preReadSwitch = failureOfCall([&] { link.PreReadSwitch(1, true); });
    ask(fetch.counter, [&](std::int32_t& n) { return link.QueryInfo(1, 1, n); });
    fetch.count.value = fetch.counter.value;
    ask(fetch.count, [&](std::int32_t& n) { return link.QueryStatus(1, 6, n); });
    if (depth == FetchDepth::Counters || ending) return;

    fetch.load.value = fetch.number.value;
    ask(fetch.load, [&](std::int32_t& n) { return link.LoadRecords(n); });
    if (!fetch.load.result || fetch.load.failure || ending) return;
    fetch.afterLoadNumber = fetch.load.value;
    fetch.afterLoad = failureOfCall([&] { link.AfterLoadCall(fetch.afterLoadNumber); });
    const std::int32_t number = fetch.number.value;
    if (fetch.type == 1) {
        for (bool more = true; more && !ending;) {
            ShortFormRecord r;
            fetch.recordFailure = failureOfCall([&] {
                more = link.NextRecordShort(number, r.enrolment, r.firstCode, r.state, r.dateTime);
            });
            if (fetch.recordFailure) break;
            if (more) fetch.shortRecords.push_back(std::move(r));
        }
    } else if (fetch.type == 2) {
        for (bool more = true; more && !ending;) {
            FullFormRecord r;
            fetch.recordFailure = failureOfCall([&] {
                more = link.NextRecordFull(number, r.enrolment, r.firstCode, r.state, r.year,
                                           r.month, r.day, r.hour, r.minute, r.second, r.lastCode);
            });
            if (fetch.recordFailure) break;
            if (more) fetch.fullRecords.push_back(std::move(r));
        }
    }
}

// What escaped a conversation ends it as a link that failed: the records
// fetched so far go, the link is closed, and the reason says what escaped.
void breakOff(TerminalFetch& fetch, TerminalDevice& link, const std::string& what) {
    [[maybe_unused]] const auto closed = failureOfCall([&] { link.CloseLink(); });
    TerminalFetch broken;
    broken.address = fetch.address;
    broken.link = fetch.link;
    broken.linkFailure = {LinkCause::Broken, "la conversación con el reloj falló (" + what + ")"};
    fetch = std::move(broken);
}

}  // namespace

TerminalFetch fetchTerminal(TerminalDevice& link, const std::string& address,
                            const std::optional<std::vector<RegisterEntry>>& entries,
                            FetchDepth depth, const std::atomic<bool>& ending) {
    TerminalFetch fetch;
    fetch.address = address;
    fetch.link = &link;
    // A boundary: the value says what went wrong, nothing is raised past it.
    try {
        converse(fetch, link, entries, depth, ending);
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

std::optional<std::int32_t> recordCountNow(TerminalDevice& link) {
    std::int32_t holds = 0;
    if (!link.QueryStatus(1, 6, holds)) return std::nullopt;
    return holds;
}

void logConnection(const TerminalFetch& fetch) {
    const std::string& address = fetch.address;
    writeLog(LogMode::Entry, "Va a conectar el Reloj a la dirección URL: " + address + " ...");
    if (fetch.connected()) {
        writeLog(LogMode::Entry,
                 "Conecta con el Reloj en URL: " + address + " Conexión: SATISFACTORIA");
        return;
    }
    writeLog(LogMode::Entry, "Conecta con el Reloj en URL: " + address + " Conexión: FALLIDA ...");
    writeLog(LogMode::Entry, "Conexión FALLIDA con el Reloj en URL: " + address +
                                 ", causa: " + fetch.linkFailure.reason + " ...");
}

}  // namespace corwin::exporter
