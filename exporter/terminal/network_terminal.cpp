#include "exporter/terminal/network_terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "exporter/base/stop_request.h"
#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace {

using Clock = std::chrono::steady_clock;
using terminal::Bytes;
using terminal::Packet;
using terminal::ProtocolError;
namespace cmd = terminal::cmd;

// The end of the stream has a type of its own: before the answer to
// CMD_CONNECT it is a refusal, later a broken link.
class LinkClosed : public ProtocolError {
  public:
    LinkClosed() : ProtocolError("el reloj cerró el enlace") {}
};

// A dataset larger than this is not believed: it would be more records than
// a terminal stores.
constexpr std::uint32_t kMaxDatasetSize = 64u << 20;

// Longer transfer allowances are held to this, which keeps the arithmetic of
// deadlines far from overflow.
constexpr std::chrono::milliseconds kLongestAllowance = std::chrono::hours(24 * 366);

std::chrono::milliseconds allowanceSetting(std::chrono::milliseconds value) {
    return std::clamp(value, std::chrono::milliseconds::zero(), kLongestAllowance);
}

// Seconds for a message: "61", "0.3".
std::string secondsText(std::chrono::milliseconds span) {
    std::string text = std::to_string(span.count() / 1000);
    if (const auto rest = span.count() % 1000; rest != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(rest));
        text += fraction;
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

// The visit limit for a message: "10 minutos", "1 minuto", or seconds ("0.5 s").
std::string visitLimitText(std::chrono::milliseconds limit) {
    using std::chrono::minutes;
    if (limit > minutes::zero() && limit % minutes(1) == std::chrono::milliseconds::zero()) {
        const auto count = limit / minutes(1);
        return std::to_string(count) + (count == 1 ? " minuto" : " minutos");
    }
    return secondsText(limit) + " s";
}

// Dotted decimal with exactly four parts; leading zeros are decimal, as the
// terminal list writes them ("192.168.001.010").
std::optional<in_addr> parseAddress(const std::string& text) {
    std::uint32_t host = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        if (pos == start || value > 255) return std::nullopt;
        host = (host << 8) | value;
    }
    if (pos != text.size()) return std::nullopt;
    in_addr addr{};
    addr.s_addr = htonl(host);
    return addr;
}

constexpr const char* kCancelledText = "conversación abandonada: la corrida terminó";

// While a stop request waits, a wait of at most this long passes before poll
// looks at it: the handler interrupts poll, but not a poll that had not begun.
constexpr int kStopCheckMilliseconds = 250;

// Waits until fd is ready for `events` or the deadline passes (false). With
// heedStop a stop request breaks the wait off like a broken link: the caller
// drops the link and its step fails with the request's text.
// A conversation given up by its owner (cancel()) breaks off the same way.
bool waitFor(int fd, short events, Clock::time_point deadline, bool heedStop,
             const std::atomic<bool>& cancelled) {
    for (;;) {
        if (const int signal = heedStop ? stopRequested() : 0) {
            throw ProtocolError(stopFailureText(signal));
        }
        if (heedStop && cancelled) throw ProtocolError(kCancelledText);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const long long slice = heedStop ? kStopCheckMilliseconds : 60'000;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), slice)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the following read or write reports it
    }
}

// The system's error number for a message; its own text would be English.
std::string errnoText(int error) {
    return "error del sistema " + std::to_string(error);
}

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
    connectTimeout_ = limits.connect;
    readTimeout_ = limits.reply;
    transferDeadline_ = {allowanceSetting(limits.transfer.base),
                         allowanceSetting(limits.transfer.perThousandRecords)};
    visitLimit_ = allowanceSetting(limits.visit);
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
    socket_ = posix::FileDescriptor();
    reader_.clear();
}

void NetworkTerminal::requireLink() const {
    if (!socket_.valid()) {
        raise(kLinkFailureError, address_.empty()
                                     ? "Reloj: el enlace no está abierto"
                                     : "Reloj " + address_ + ": el enlace no está abierto");
    }
}

Clock::time_point NetworkTerminal::waitDeadline(Bound& bound) const {
    const auto now = Clock::now();
    auto end = now + readTimeout_;
    bound = Bound::Reply;
    if (transfer_ && transfer_->start + transfer_->allowance < end) {
        end = transfer_->start + transfer_->allowance;
        bound = Bound::Transfer;
    }
    // The requests that close a conversation are not held to the visit's
    // allowance: a terminal is enabled again also after its visit ran out.
    if (heedStop_) {
        const auto visitEnd = now + (visitLimit_ - talked_);
        if (visitEnd < end) {
            end = visitEnd;
            bound = Bound::Visit;
        }
    }
    return end;
}

void NetworkTerminal::timedOut(Bound bound, const std::string& reply) const {
    switch (bound) {
        case Bound::Transfer:
            throw ProtocolError("transferencia de registros no terminada en " +
                                secondsText(transfer_->allowance) + " s");
        case Bound::Visit:
            throw ProtocolError("la visita pasó del límite de " + visitLimitText(visitLimit_) +
                                " (LimiteReloj= de [Exportador])");
        case Bound::Reply:
            break;
    }
    throw ProtocolError(reply + " en " + std::to_string(readTimeout_.count()) + " ms");
}

void NetworkTerminal::spend(Clock::time_point start) {
    talked_ += Clock::now() - start;
}

std::chrono::milliseconds NetworkTerminal::transferAllowance(std::uint32_t bytes) const {
    const std::int64_t records = (std::int64_t{bytes} + terminal::kRecordSize - 1) /
                                 static_cast<std::int64_t>(terminal::kRecordSize);
    // Milliseconds per record, rounded up.
    const auto perRecords = std::chrono::milliseconds(
        (transferDeadline_.perThousandRecords.count() * records + 999) / 1000);
    return std::min(transferDeadline_.base + perRecords, kLongestAllowance);
}

void NetworkTerminal::sendPacket(std::uint16_t code, const Bytes& data) {
    const Bytes frame = terminal::encodeFrame(Packet{code, session_, replyNumber_, data});
    const auto started = Clock::now();
    const auto counted = onScopeExit([&] { spend(started); });
    Bound bound = Bound::Reply;
    const auto deadline = waitDeadline(bound);
    const int error = posix::sendAll(socket_.get(), frame, [&] {
        return waitFor(socket_.get(), POLLOUT, deadline, heedStop_, cancelled_);
    });
    switch (error) {
        case 0:
            return;
        case EAGAIN:
            timedOut(bound, "petición no aceptada");
        case EPIPE:
        case ECONNRESET:
            throw LinkClosed();
        default:
            throw ProtocolError("enlace roto (" + errnoText(error) + ")");
    }
}

Packet NetworkTerminal::receivePacket(bool skipStale) {
    const auto started = Clock::now();
    const auto counted = onScopeExit([&] { spend(started); });
    Bound bound = Bound::Reply;
    const auto deadline = waitDeadline(bound);
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        if (auto payload = reader_.next()) {
            Packet packet = terminal::decodePayload(*payload);
            if (packet.reply != replyNumber_ && skipStale) continue;
            if (packet.reply != replyNumber_) {
                throw ProtocolError("respuesta número " + std::to_string(packet.reply) +
                                    " donde se esperaba la " + std::to_string(replyNumber_));
            }
            return packet;
        }
        if (!waitFor(socket_.get(), POLLIN, deadline, heedStop_, cancelled_))
            timedOut(bound, "sin respuesta");
        const ssize_t n = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
        if (n > 0) {
            reader_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        } else if (n == 0 || errno == ECONNRESET) {
            throw LinkClosed();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw ProtocolError("enlace roto (" + errnoText(errno) + ")");
        }
    }
}

Packet NetworkTerminal::call(std::uint16_t code, const Bytes& data) {
    sendPacket(code, data);
    Packet reply = receivePacket();
    ++replyNumber_;
    return reply;
}

std::optional<std::string> NetworkTerminal::readOption(const std::string& name) {
    const Packet reply = call(cmd::OptionsRead, terminal::optionText(name));
    if (reply.code != cmd::AckOk) return std::nullopt;
    return terminal::optionValue(reply.data, name);
}

bool NetworkTerminal::openLink(const std::string& address, std::int32_t port) {
    closeLink();
    address_ = address;
    linkFailure_ = {};
    talked_ = Clock::duration::zero();
    reportedCount_.reset();
    const auto refuse = [this](LinkCause cause, std::string why) {
        linkFailure_ = {cause, std::move(why), {}};
        return false;
    };
    const auto addr = parseAddress(address);
    if (!addr)
        return refuse(LinkCause::Unreachable,
                      "la dirección «" + address + "» no es una dirección IPv4");
    if (port < 1 || port > 65535)
        return refuse(LinkCause::Unreachable,
                      "el puerto " + std::to_string(port) + " no es válido");

    posix::FileDescriptor link(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!link.valid())
        return refuse(LinkCause::Unreachable,
                      "no se pudo abrir un socket (" + errnoText(errno) + ")");
    const int fd = link.get();
    const auto connecting = Clock::now();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr = *addr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        int error = errno;
        if (error == EINPROGRESS) {
            socklen_t length = sizeof error;
            const auto deadline = Clock::now() + connectTimeout_;
            const bool ready =
                guarded([&] { return waitFor(fd, POLLOUT, deadline, heedStop_, cancelled_); });
            if (!ready || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = ETIMEDOUT;
            }
        }
        switch (error) {
            case 0:
                break;
            case ECONNREFUSED:
                return refuse(LinkCause::Refused, "el reloj rechazó la conexión en el puerto " +
                                                      std::to_string(port) +
                                                      " (nadie escucha en él)");
            case ETIMEDOUT:
                return refuse(LinkCause::NoAnswer, "sin respuesta al conectar en " +
                                                       std::to_string(connectTimeout_.count()) +
                                                       " ms");
            case ENETUNREACH:
            case EHOSTUNREACH:
                return refuse(LinkCause::Unreachable,
                              "no hay ruta hasta el reloj (" + errnoText(error) + ")");
            default:
                return refuse(LinkCause::Unreachable,
                              "la conexión falló (" + errnoText(error) + ")");
        }
    }
    spend(connecting);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket_ = std::move(link);
    session_ = 0;
    replyNumber_ = 0;
    reader_.clear();

    return guarded([&] {
        Packet reply;
        try {
            reply = call(cmd::Connect);
        } catch (const LinkClosed&) {
            // A terminal that hangs up at once refuses the link.
            dropLink();
            return refuse(LinkCause::HungUp, "el reloj cerró el enlace durante el saludo");
        }
        if (reply.code == cmd::AckUnauth) {
            dropLink();
            return refuse(LinkCause::PasswordWanted,
                          "el reloj pide una contraseña de comunicación, que no se admite");
        }
        if (reply.code != cmd::AckOk) {
            dropLink();
            return refuse(LinkCause::BadReply, "el reloj rechazó el saludo (respuesta " +
                                                   std::to_string(reply.code) + ")");
        }
        session_ = reply.session;
        // Older terminals do not know the option; their refusal is harmless.
        call(cmd::OptionsWrite, terminal::optionText("SDKBuild=1"));
        return true;
    });
}

void NetworkTerminal::cancel() {
    cancelled_ = true;
}

void NetworkTerminal::closeLink() {
    if (!socket_.valid()) return;
    // Closing goes ahead whatever the terminal makes of its exit request. The
    // requests are made also when the run is being stopped: one reply each,
    // within the reply limit.
    const auto finishing = temporarily(heedStop_, false);
    // A conversation given up sends them without waiting for the answers.
    const auto request = [this](std::uint16_t code) {
        if (!cancelled_) {
            call(code);
            return;
        }
        ++replyNumber_;
        sendPacket(code, {});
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
    Packet reply = call(cmd::GetFreeSizes);
    if (reply.code != cmd::AckOk) return std::nullopt;
    reportedCount_ = terminal::recordCountOf(reply.data);
    return std::move(reply.data);
}

std::optional<TerminalTime> NetworkTerminal::askClock() {
    requireLink();
    return guarded([&]() -> std::optional<TerminalTime> {
        const Packet reply = call(cmd::GetTime);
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
    return guarded([&] { return call(cmd::SetTime, stamp).code == cmd::AckOk; });
}

bool NetworkTerminal::readAttendanceDataset(Bytes& dataset) {
    sendPacket(cmd::DataWriteRead, terminal::attendanceReadRequest());
    Packet reply = receivePacket();
    ++replyNumber_;
    if (reply.code == cmd::Data) {  // small enough to come in one piece
        dataset = std::move(reply.data);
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
    if (transfer_) transfer_->allowance = transferAllowance(total);

    dataset.clear();
    dataset.reserve(total);
    while (dataset.size() < total) {
        const auto want = std::min<std::uint32_t>(
            terminal::kMaxChunkSize, total - static_cast<std::uint32_t>(dataset.size()));
        Bytes ask;
        terminal::putU32(ask, static_cast<std::uint32_t>(dataset.size()));
        terminal::putU32(ask, want);
        sendPacket(cmd::DataReady, ask);
        Packet chunk = receivePacket();
        if (chunk.code == cmd::PrepareData) {
            chunk = receivePacket();
            if (chunk.code != cmd::Data)
                throw ProtocolError("se esperaba el bloque de datos tras su anuncio");
            const Packet done = receivePacket();
            if (done.code != cmd::AckOk) throw ProtocolError("bloque de datos no confirmado");
        } else if (chunk.code != cmd::Data) {
            ++replyNumber_;
            return false;
        }
        ++replyNumber_;
        if (chunk.data.size() != want) {
            throw ProtocolError("transferencia incompleta: bloque de " +
                                std::to_string(chunk.data.size()) + " bytes donde se pidieron " +
                                std::to_string(want));
        }
        dataset.insert(dataset.end(), chunk.data.begin(), chunk.data.end());
    }
    call(cmd::FreeData);
    return true;
}

std::optional<LoadedRecords> NetworkTerminal::loadRecords(RecordForm form) {
    requireLink();
    transfer_ = ActiveTransfer{Clock::now(), transferDeadline_.base};
    const auto endTransfer = onScopeExit([this] { transfer_.reset(); });
    std::vector<terminal::AttendanceRecord> records;
    const bool read = guarded([&] {
        // The size the terminal announces is held to its count (see above).
        if (!reportedCount_) askCounters();
        if (!held_ && call(cmd::DisableDevice).code != cmd::AckOk) return false;
        held_ = true;
        auto enable = onScopeExit([this] { enableAfterFailure(); });
        Bytes dataset;
        if (!readAttendanceDataset(dataset)) {  // declined: the terminal goes back to work
            enable.dismiss();
            held_ = false;
            call(cmd::EnableDevice);
            return false;
        }
        records = terminal::decodeDataset(dataset);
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
    const auto finishing = temporarily(heedStop_, false);
    // The transfer is over: its deadline no longer bounds the wait.
    transfer_.reset();
    // A reply number of its own tells this answer from late answers to the
    // requests before it, which are passed over.
    ++replyNumber_;
    sendPacket(cmd::EnableDevice, {});
    // A conversation given up does not wait for the answer.
    if (!cancelled_) receivePacket(true);
}

bool NetworkTerminal::clearRecords() {
    requireLink();
    // Whatever the clear does, the count reported before it is stale.
    reportedCount_.reset();
    return guarded([&] {
        // Held since its read, the terminal is disabled already.
        if (!held_ && call(cmd::DisableDevice).code != cmd::AckOk) return false;
        held_ = true;
        auto enable = onScopeExit([this] { enableAfterFailure(); });
        const bool cleared = call(cmd::ClearAttLog).code == cmd::AckOk;
        if (cleared) call(cmd::RefreshData);
        enable.dismiss();
        held_ = false;
        call(cmd::EnableDevice);
        return cleared;
    });
}

std::unique_ptr<TerminalLink> makeNetworkTerminal() {
    return std::make_unique<NetworkTerminal>();
}

}  // namespace corwin::exporter
