#include "exporter/terminal/network_terminal.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

using terminal::Bytes;
using terminal::Packet;
using terminal::ProtocolError;
namespace cmd = terminal::cmd;

// A dataset larger than this is not believed: it would be more records than
// a terminal stores.
constexpr std::uint32_t kMaxDatasetSize = 64u << 20;

// The enrolment text as a 32-bit number; 0 when it is not one.
std::int32_t enrolmentNumber(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || text[0] == '-') return 0;
    return value;
}

// A record in the short form: the enrolment as a number, the time as
// "dd/mm/yyyy hh:mm:ss".
ShortFormRecord shortForm(const terminal::AttendanceRecord& record) {
    const auto& t = record.time;
    return {enrolmentNumber(record.enrolment), record.verify, record.state,
            dayMonthYearTime(t.day, t.month, t.year, t.hour, t.minute, t.second)};
}

// A record in the full form, its time in parts.
FullFormRecord fullForm(terminal::AttendanceRecord&& record) {
    const auto& t = record.time;
    return {std::move(record.enrolment), record.verify, record.state, t.year, t.month, t.day,
            t.hour, t.minute, t.second, 0};
}

// A record count as the link hands it out; one past that range is a
// malformed reply.
std::int32_t countInRange(std::uint32_t count) {
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw ProtocolError("cantidad de registros " + std::to_string(count) + " fuera de rango");
    }
    return static_cast<std::int32_t>(count);
}

}  // namespace

NetworkTerminal::~NetworkTerminal() {
    closeLink();
}

std::optional<LinkFailure> NetworkTerminal::open(const std::string& address, std::int32_t port,
                                                 const LinkLimits& limits) {
    transport_.setLimits(limits);
    bool opened = false;
    if (const auto failure = failureOf([&] { opened = openLink(address, port); })) {
        return brokenLink({failure->number(), failure->description()});
    }
    if (opened) return std::nullopt;
    return linkFailure_;
}

LinkResult<TerminalIdentity> NetworkTerminal::identify() {
    return linkResultOf<TerminalIdentity>([&] {
        TerminalIdentity identity;
        identity.number = askNumber();
        identity.model = askModel();
        return identity;
    });
}

LinkResult<std::optional<std::int32_t>> NetworkTerminal::recordCount() {
    return linkResultOf<std::optional<std::int32_t>>([&] { return askCount(); });
}

LinkResult<RecordStorage> NetworkTerminal::storage() {
    return linkResultOf<RecordStorage>([&] { return askStorage(); });
}

LinkResult<std::optional<TerminalTime>> NetworkTerminal::readClock() {
    return linkResultOf<std::optional<TerminalTime>>([&] { return askClock(); });
}

LinkResult<bool> NetworkTerminal::setClock(const TerminalTime& time) {
    return linkResultOf<bool>([&] { return setTerminalClock(time); });
}

LinkResult<std::optional<LoadedRecords>> NetworkTerminal::load(RecordForm form) {
    return linkResultOf<std::optional<LoadedRecords>>([&] { return loadRecords(form); });
}

LinkResult<bool> NetworkTerminal::clear() {
    return linkResultOf<bool>([&] { return clearRecords(); });
}

LinkResult<Done> NetworkTerminal::close() {
    return linkResultOf<Done>([&] {
        closeLink();
        return Done{};
    });
}

template <class Step>
auto NetworkTerminal::guarded(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const ProtocolError& e) {
        fail(e.what());
    }
}

void NetworkTerminal::fail(const std::string& what) {
    dropLink();
    raise(kLinkFailureError, "Reloj " + address_ + ": " + what);
}

void NetworkTerminal::dropLink() noexcept {
    // The holder closes the socket; a link given up has nothing to report.
    // The terminal takes punches again once its link is gone.
    held_ = false;
    readNothing_ = false;
    emptyWhileHeld_ = false;
    transport_.drop();
}

void NetworkTerminal::requireLink() const {
    if (!transport_.connected()) {
        raise(kLinkFailureError, address_.empty()
                                     ? "Reloj: el enlace no está abierto"
                                     : "Reloj " + address_ + ": el enlace no está abierto");
    }
}

std::optional<std::string> NetworkTerminal::readOption(const std::string& name) {
    const Packet reply = transport_.call(cmd::OptionsRead, terminal::optionText(name));
    if (reply.code != cmd::AckOk) return std::nullopt;
    return terminal::optionValue(reply.data, name);
}

bool NetworkTerminal::openLink(const std::string& address, std::int32_t port) {
    closeLink();
    address_ = address;
    linkFailure_ = {};
    reportedCount_.reset();
    if (auto refused = guarded([&] { return transport_.connect(address, port); })) {
        linkFailure_ = std::move(*refused);
        return false;
    }
    const auto refuse = [this](LinkCause cause, std::string why) {
        dropLink();
        linkFailure_ = {cause, std::move(why), {}};
        return false;
    };
    return guarded([&] {
        Packet reply;
        try {
            reply = transport_.call(cmd::Connect);
        } catch (const LinkClosed&) {
            // A terminal that hangs up at once refuses the link.
            return refuse(LinkCause::HungUp, "el reloj cerró el enlace durante el saludo");
        }
        if (reply.code == cmd::AckUnauth) {
            return refuse(LinkCause::PasswordWanted,
                          "el reloj pide una contraseña de comunicación, que no se admite");
        }
        if (reply.code != cmd::AckOk) {
            return refuse(LinkCause::BadReply, "el reloj rechazó el saludo (respuesta " +
                                                   std::to_string(reply.code) + ")");
        }
        transport_.setSession(reply.session);
        // Older terminals do not know the option; their refusal is harmless.
        transport_.call(cmd::OptionsWrite, terminal::optionText("SDKBuild=1"));
        return true;
    });
}

void NetworkTerminal::cancelWith(CancelToken token) {
    transport_.cancelWith(std::move(token));
}

void NetworkTerminal::reportTransferTo(TransferProgress report) {
    transferProgress_ = std::move(report);
}

void NetworkTerminal::closeLink() {
    if (!transport_.connected()) return;
    // Closing goes ahead whatever the terminal makes of its exit request. The
    // requests are made also when the run is being stopped: one reply each,
    // within the reply limit.
    const auto finishing = transport_.finishing();
    // A conversation given up sends them without waiting for the answers.
    const auto request = [this](std::uint16_t code) {
        if (!transport_.cancelled()) {
            transport_.call(code);
            return;
        }
        transport_.nextReply();
        transport_.send(code, {});
    };
    // A terminal still held since its read (not cleared) takes punches again.
    if (held_) ignoreFailure([&] { request(cmd::EnableDevice); });
    held_ = false;
    ignoreFailure([&] { request(cmd::Exit); });
    dropLink();
}

std::int32_t NetworkTerminal::askNumber() {
    requireLink();
    return guarded([&] {
        // A number the terminal does not give, or not as a number, is 0.
        const auto text = readOption("DeviceID");
        if (!text) return 0;
        std::int32_t number = 0;
        const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
        if (ec != std::errc() || ptr != text->data() + text->size()) return 0;
        return number;
    });
}

std::string NetworkTerminal::askModel() {
    requireLink();
    return guarded([&] { return readOption("~DeviceName").value_or(""); });
}

std::optional<std::int32_t> NetworkTerminal::askCount() {
    requireLink();
    return guarded([&]() -> std::optional<std::int32_t> {
        if (!askCounters()) return std::nullopt;
        return countInRange(*reportedCount_);
    });
}

RecordStorage NetworkTerminal::askStorage() {
    requireLink();
    return guarded([&]() -> RecordStorage {
        const auto counters = askCounters();
        if (!counters) return {};
        RecordStorage storage{countInRange(*reportedCount_), std::nullopt};
        // Zeros are what a terminal that does not keep the figure answers.
        const auto capacity = terminal::recordCapacityOf(*counters);
        if (capacity && *capacity > 0 &&
            *capacity <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            storage.capacity = static_cast<std::int32_t>(*capacity);
        }
        return storage;
    });
}

std::optional<terminal::Bytes> NetworkTerminal::askCounters() {
    // Only a count that says none keeps the terminal known to be empty.
    emptyWhileHeld_ = false;
    Packet reply = transport_.call(cmd::GetFreeSizes);
    if (reply.code != cmd::AckOk) return std::nullopt;
    reportedCount_ = terminal::recordCountOf(reply.data);
    emptyWhileHeld_ = held_ && readNothing_ && reportedCount_ == 0u;
    return std::move(reply.data);
}

std::optional<TerminalTime> NetworkTerminal::askClock() {
    requireLink();
    return guarded([&]() -> std::optional<TerminalTime> {
        const Packet reply = transport_.call(cmd::GetTime);
        if (reply.code != cmd::AckOk || reply.data.size() != terminal::kClockSize)
            return std::nullopt;
        return terminal::clockTimeOf(terminal::getU32(reply.data, 0));
    });
}

bool NetworkTerminal::setTerminalClock(const TerminalTime& time) {
    requireLink();
    // A time the clock cannot hold is the caller's mistake, not the link's:
    // it fails before anything is sent and the link stays.
    Bytes stamp;
    terminal::putU32(stamp, terminal::clockStampOf(time));
    return guarded([&] { return transport_.call(cmd::SetTime, stamp).code == cmd::AckOk; });
}

bool NetworkTerminal::readAttendanceDataset(Bytes& dataset) {
    Packet reply = transport_.call(cmd::DataWriteRead, terminal::attendanceReadRequest());
    // The records a dataset of `bytes` holds, for the progress.
    const auto recordsIn = [](std::size_t bytes) {
        if (bytes <= terminal::kDatasetSizeField) return std::int32_t{0};
        return static_cast<std::int32_t>((bytes - terminal::kDatasetSizeField) /
                                         terminal::kRecordSize);
    };
    if (reply.code == cmd::Data) {  // small enough to come in one piece
        dataset = std::move(reply.data);
        const std::int32_t records = recordsIn(dataset.size());
        if (transferProgress_) transferProgress_(records, records);
        return true;
    }
    if (reply.code != cmd::AckOk) return false;
    if (reply.data.size() < 5) throw ProtocolError("respuesta de lectura por bloques sin tamaño");
    const std::uint32_t total = terminal::getU32(reply.data, 1);
    if (total > kMaxDatasetSize)
        throw ProtocolError("tamaño de datos " + std::to_string(total) + " fuera de rango");
    // Only the records the terminal says it holds are fetched: a larger size
    // would keep the link for as long as the largest believable dataset takes.
    if (!reportedCount_) {
        throw ProtocolError("el reloj anunció " + std::to_string(total) +
                            " bytes de datos sin informar cuántos registros tiene");
    }
    const std::uint64_t expected =
        terminal::kDatasetSizeField + std::uint64_t{*reportedCount_} * terminal::kRecordSize;
    if (total != expected) {
        throw ProtocolError("el reloj anunció " + std::to_string(total) +
                            " bytes de datos, pero informó " + std::to_string(*reportedCount_) +
                            " registros (" + std::to_string(expected) + " bytes)");
    }
    transport_.announceTransfer(total);
    const auto announced = static_cast<std::int32_t>(*reportedCount_);
    if (transferProgress_) transferProgress_(0, announced);

    dataset.clear();
    dataset.reserve(total);
    while (dataset.size() < total) {
        const auto want = std::min<std::uint32_t>(
            terminal::kMaxChunkSize, total - static_cast<std::uint32_t>(dataset.size()));
        Bytes ask;
        terminal::putU32(ask, static_cast<std::uint32_t>(dataset.size()));
        terminal::putU32(ask, want);
        transport_.send(cmd::DataReady, ask);
        Packet chunk = transport_.receive();
        if (chunk.code == cmd::PrepareData) {
            chunk = transport_.receive();
            if (chunk.code != cmd::Data)
                throw ProtocolError("se esperaba el bloque de datos tras su anuncio");
            const Packet done = transport_.receive();
            if (done.code != cmd::AckOk) throw ProtocolError("bloque de datos no confirmado");
        } else if (chunk.code != cmd::Data) {
            transport_.nextReply();
            return false;
        }
        transport_.nextReply();
        if (chunk.data.size() != want) {
            throw ProtocolError("transferencia incompleta: bloque de " +
                                std::to_string(chunk.data.size()) + " bytes donde se pidieron " +
                                std::to_string(want));
        }
        dataset.insert(dataset.end(), chunk.data.begin(), chunk.data.end());
        if (transferProgress_) transferProgress_(recordsIn(dataset.size()), announced);
    }
    transport_.call(cmd::FreeData);
    return true;
}

std::optional<LoadedRecords> NetworkTerminal::loadRecords(RecordForm form) {
    requireLink();
    readNothing_ = false;
    emptyWhileHeld_ = false;
    transport_.startTransfer();
    const auto endTransfer = onScopeExit([this] { transport_.endTransfer(); });
    std::vector<terminal::AttendanceRecord> records;
    const bool read = guarded([&] {
        // The size the terminal announces is held to its count (see above).
        if (!reportedCount_) askCounters();
        if (!held_ && transport_.call(cmd::DisableDevice).code != cmd::AckOk) return false;
        held_ = true;
        auto enable = onScopeExit([this] { enableAfterFailure(); });
        Bytes dataset;
        if (!readAttendanceDataset(dataset)) {  // declined: the terminal goes back to work
            enable.dismiss();
            held_ = false;
            transport_.call(cmd::EnableDevice);
            return false;
        }
        records = terminal::decodeDataset(dataset);
        readNothing_ = records.empty();
        // A good read keeps the terminal disabled until its clear or the end
        // of the link: a punch made in between would be wiped by the clear
        // without having been read.
        enable.dismiss();
        return true;
    });
    if (!read) return std::nullopt;
    // The records go to the caller in the asked form; the link keeps none.
    LoadedRecords loaded;
    if (form == 1) {
        loaded.shortForm.reserve(records.size());
        for (const auto& record : records) loaded.shortForm.push_back(shortForm(record));
    } else if (form == 2) {
        loaded.fullForm.reserve(records.size());
        for (auto& record : records) loaded.fullForm.push_back(fullForm(std::move(record)));
    }
    return loaded;
}

void NetworkTerminal::enableAfterFailure() {
    held_ = false;
    // A stop request does not leave the terminal disabled either.
    const auto finishing = transport_.finishing();
    // The transfer is over: its deadline no longer bounds the wait.
    transport_.endTransfer();
    // A reply number of its own tells this answer from late answers to the
    // requests before it, which are passed over.
    transport_.nextReply();
    transport_.send(cmd::EnableDevice, {});
    // A conversation given up does not wait for the answer.
    if (!transport_.cancelled()) transport_.receive(true);
}

bool NetworkTerminal::clearRecords() {
    requireLink();
    // Whatever the clear does, the count reported before it is stale.
    reportedCount_.reset();
    const bool nothingToClear = held_ && emptyWhileHeld_;
    readNothing_ = false;
    emptyWhileHeld_ = false;
    return guarded([&] {
        if (nothingToClear) {
            // Held since a read that found nothing and a count that says so
            // (see the header): the terminal only goes back to work.
            held_ = false;
            transport_.call(cmd::EnableDevice);
            return true;
        }
        // Held since its read, the terminal is disabled already.
        if (!held_ && transport_.call(cmd::DisableDevice).code != cmd::AckOk) return false;
        held_ = true;
        auto enable = onScopeExit([this] { enableAfterFailure(); });
        const bool cleared = transport_.call(cmd::ClearAttLog).code == cmd::AckOk;
        if (cleared) transport_.call(cmd::RefreshData);
        enable.dismiss();
        held_ = false;
        transport_.call(cmd::EnableDevice);
        return cleared;
    });
}

std::unique_ptr<TerminalLink> makeNetworkTerminal() {
    return std::make_unique<NetworkTerminal>();
}

}  // namespace corwin::exporter
