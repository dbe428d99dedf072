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

}  // namespace

NetworkTerminal::NetworkTerminal(std::chrono::milliseconds connectTimeout,
                                 std::chrono::milliseconds readTimeout,
                                 TransferDeadline transferDeadline,
                                 std::chrono::milliseconds visitLimit)
    : connectTimeout_(connectTimeout),
      readTimeout_(readTimeout),
      transferDeadline_{allowanceSetting(transferDeadline.base),
                        allowanceSetting(transferDeadline.perThousandRecords)},
      visitLimit_(allowanceSetting(visitLimit)) {}

void NetworkTerminal::setVisitLimit(std::chrono::milliseconds limit) {
    visitLimit_ = allowanceSetting(limit);
}

NetworkTerminal::~NetworkTerminal() {
    CloseLink();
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

void NetworkTerminal::LinkSetting(std::int32_t) {}

bool NetworkTerminal::OpenLink(const std::string& address, std::int32_t port) {
    CloseLink();
    address_ = address;
    linkFailure_ = {};
    records_.clear();
    cursor_ = 0;
    talked_ = Clock::duration::zero();
    reportedCount_.reset();
    const auto refuse = [this](LinkCause cause, std::string why) {
        linkFailure_ = {cause, std::move(why)};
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

void NetworkTerminal::CloseLink() {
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

bool NetworkTerminal::QueryInfo(std::int32_t, std::int32_t item, std::int32_t& value) {
    requireLink();
    value = 0;
    if (item == 1) return true;
    if (item != 2) return false;
    return guarded([&] {
        const auto text = readOption("DeviceID");
        if (!text) return false;
        std::int32_t number = 0;
        const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
        if (ec != std::errc() || ptr != text->data() + text->size()) return false;
        value = number;
        return true;
    });
}

bool NetworkTerminal::QueryIdentity(std::int32_t, std::string& text) {
    requireLink();
    return guarded([&] {
        const auto model = readOption("~DeviceName");
        text = model.value_or("");
        return model.has_value();
    });
}

void NetworkTerminal::PreReadSetting(std::int32_t) {}

void NetworkTerminal::PreReadSwitch(std::int32_t, bool) {}

bool NetworkTerminal::QueryStatus(std::int32_t, std::int32_t item, std::int32_t& value) {
    requireLink();
    value = 0;
    if (item != 6) return false;
    return guarded([&] {
        const auto count = askRecordCount();
        if (!count) return false;
        if (*count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            throw ProtocolError("cantidad de registros " + std::to_string(*count) +
                                " fuera de rango");
        }
        value = static_cast<std::int32_t>(*count);
        return true;
    });
}

std::optional<std::uint32_t> NetworkTerminal::askRecordCount() {
    const Packet reply = call(cmd::GetFreeSizes);
    if (reply.code != cmd::AckOk) return std::nullopt;
    reportedCount_ = terminal::recordCountOf(reply.data);
    return reportedCount_;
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

bool NetworkTerminal::LoadRecords(std::int32_t&) {
    requireLink();
    records_.clear();
    cursor_ = 0;
    transfer_ = ActiveTransfer{Clock::now(), transferDeadline_.base};
    const auto endTransfer = onScopeExit([this] { transfer_.reset(); });
    return guarded([&] {
        // The size the terminal announces is held to its count (see above).
        if (!reportedCount_) askRecordCount();
        if (!held_ && call(cmd::DisableDevice).code != cmd::AckOk) return false;
        held_ = true;
        auto enable = onScopeExit([this] { enableAfterFailure(); });
        Bytes dataset;
        const bool read = readAttendanceDataset(dataset);
        if (!read) {  // declined: the terminal goes back to work
            enable.dismiss();
            held_ = false;
            call(cmd::EnableDevice);
            return false;
        }
        records_ = terminal::decodeDataset(dataset);
        // A good read keeps the terminal disabled until its clear or the end
        // of the link: a punch made in between would be wiped by the clear
        // without having been read.
        enable.dismiss();
        return true;
    });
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

void NetworkTerminal::AfterLoadCall(std::int32_t&) {}

const terminal::AttendanceRecord* NetworkTerminal::nextRecord() {
    if (cursor_ >= records_.size()) return nullptr;
    return &records_[cursor_++];
}

bool NetworkTerminal::NextRecordShort(std::int32_t, std::int32_t& enrolment,
                                      std::int32_t& firstCode, std::int32_t& state,
                                      std::string& dateTime) {
    const auto* record = nextRecord();
    if (record == nullptr) return false;
    const auto& t = record->time;
    enrolment = enrolmentNumber(record->enrolment);
    firstCode = record->verify;
    state = record->state;
    dateTime = dayMonthYearTime(t.day, t.month, t.year, t.hour, t.minute, t.second);
    return true;
}

bool NetworkTerminal::NextRecordFull(std::int32_t, std::string& enrolment, std::int32_t& firstCode,
                                     std::int32_t& state, std::int32_t& year, std::int32_t& month,
                                     std::int32_t& day, std::int32_t& hour, std::int32_t& minute,
                                     std::int32_t& second, std::int32_t& lastCode) {
    const auto* record = nextRecord();
    if (record == nullptr) return false;
    enrolment = record->enrolment;
    firstCode = record->verify;
    state = record->state;
    year = record->time.year;
    month = record->time.month;
    day = record->time.day;
    hour = record->time.hour;
    minute = record->time.minute;
    second = record->time.second;
    lastCode = 0;
    return true;
}

bool NetworkTerminal::ClearRecords(std::int32_t) {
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

std::unique_ptr<TerminalDevice> makeNetworkTerminal() {
    return std::make_unique<NetworkTerminal>();
}

}  // namespace corwin::exporter
