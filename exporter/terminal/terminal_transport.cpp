/*
 * Carries the exporter's conversation with a terminal over TCP. `connect` opens a non-blocking
 * socket to a numeric IPv4 or IPv6 address; `call` sends one framed request and waits for the
 * reply carrying the same reply number. Every wait ends at the earliest of the reply timeout, the
 * records transfer's allowance and what is left of the visit, and the time spent sending,
 * receiving and connecting is summed in `talked_`. `setLimits` is meant to come before `connect`,
 * whose own wait uses the connect limit. Timeouts and broken links are thrown as ProtocolError or
 * LinkClosed, never returned.
 */
#include "exporter/terminal/terminal_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "exporter/base/stop_request.h"

namespace corwin::exporter {

namespace {

using Clock = std::chrono::steady_clock;
using terminal::Bytes;
using terminal::Packet;
using terminal::ProtocolError;

// Longer allowances are held to this, which keeps the arithmetic of
// deadlines far from overflow.
constexpr std::chrono::milliseconds kLongestAllowance = std::chrono::hours(24 * 366);

// Negative settings become zero and anything over a year is held to kLongestAllowance, so `now +
// allowance` cannot overflow.
std::chrono::milliseconds allowanceSetting(std::chrono::milliseconds value) {
    return std::clamp(value, std::chrono::milliseconds::zero(), kLongestAllowance);
}

// Seconds for a message: "61", "0.3".
std::string secondsText(std::chrono::milliseconds span) {
    // Whole seconds, then up to three decimals with trailing zeros stripped: 61000 ms gives "61",
    // 300 ms gives "0" then ".300", which becomes "0.3". Since `rest` is nonzero, the stripping
    // stops at a digit before it reaches the dot.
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
    // 600000 ms gives "10 minutos" and 60000 ms gives "1 minuto". 90000 ms is not a whole minute,
    // so it gives "90 s", and zero gives "0 s".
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

// While a wait heeds the token, a poll lasts at most this long before the
// stop request is looked at again: the handler interrupts a poll under way,
// but not one that had not begun, nor one on another thread.
constexpr int kStopCheckMilliseconds = 250;

// The system's error number for a message; its own text would be English.
std::string errnoText(int error) {
    return "error del sistema " + std::to_string(error);
}

}  // namespace

// The connect and reply limits are taken as given, while the transfer and visit allowances are
// clamped by allowanceSetting.
void TerminalTransport::setLimits(const LinkLimits& limits) {
    connectTimeout_ = limits.connect;
    readTimeout_ = limits.reply;
    transferDeadline_ = {allowanceSetting(limits.transfer.base),
                         allowanceSetting(limits.transfer.perThousandRecords)};
    visitLimit_ = allowanceSetting(limits.visit);
}

// Returns true when `fd` is ready, or when poll fails with something other than EINTR, so that the
// following read or write reports the error. Returns false once `deadline` passes. A wake on the
// token's descriptor alone leaves `watched[0].revents` at zero, so the loop comes round and the
// checks at its top throw. While closing, the token is ignored and slices last a minute, so close
// requests still go out.
bool TerminalTransport::waitFor(int fd, short events, Clock::time_point deadline) const {
    const bool heedToken = !closing_;
    for (;;) {
        if (heedToken) {
            if (const int signal = cancel_.stopSignal())
                throw ProtocolError(stopFailureText(signal));
            if (cancel_.cancelled()) throw ProtocolError(kCancelledText);
        }
        // Rounding up keeps a remainder of under a millisecond from counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const long long slice = heedToken ? kStopCheckMilliseconds : 60'000;
        // The token's descriptor wakes the wait at its request; it stays
        // readable, so it is watched only while the token is heeded.
        std::array<pollfd, 2> watched{pollfd{fd, events, 0},
                                      pollfd{cancel_.wakeDescriptor(), POLLIN, 0}};
        const nfds_t count = heedToken && watched[1].fd >= 0 ? 2 : 1;
        const int n = ::poll(watched.data(), count,
                             static_cast<int>(std::min<long long>(left.count(), slice)));
        if (n > 0 && watched[0].revents != 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the following read or write reports it
    }
}

// Picks the earliest end and records which limit set it. With reply 5000 ms, visit 600000 ms and
// 598000 ms already spent, the visit ends 2000 ms from now, so the bound becomes Visit. Once
// `talked_` passes the limit, the end lies in the past and the first wait times out as Visit.
Clock::time_point TerminalTransport::waitDeadline(Bound& bound) const {
    const auto now = Clock::now();
    auto end = now + readTimeout_;
    bound = Bound::Reply;
    if (transfer_ && transfer_->start + transfer_->allowance < end) {
        end = transfer_->start + transfer_->allowance;
        bound = Bound::Transfer;
    }
    // The requests that close a conversation are not held to the visit's
    // allowance: a terminal is enabled again also after its visit ran out.
    if (!closing_) {
        const auto visitEnd = now + (visitLimit_ - talked_);
        if (visitEnd < end) {
            end = visitEnd;
            bound = Bound::Visit;
        }
    }
    return end;
}

// Always throws. The message names the limit that ran out, and for a reply it reads, for example,
// "sin respuesta en 5000 ms".
void TerminalTransport::timedOut(Bound bound, const std::string& reply) const {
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

// Only time inside send, receive and connect counts towards the visit, not the time between calls.
void TerminalTransport::spend(Clock::time_point start) {
    talked_ += Clock::now() - start;
}

void TerminalTransport::startTransfer() {
    transfer_ = ActiveTransfer{Clock::now(), transferDeadline_.base};
}

// Called without startTransfer, it does nothing. Bytes are rounded up to whole records. With base
// 60000 ms, 1000 ms per thousand and 2500 records' worth of bytes, the extra is
// (1000·2500+999)/1000 = 2500 ms, so the allowance is 62500 ms.
void TerminalTransport::announceTransfer(std::uint32_t bytes) {
    if (!transfer_) return;
    const std::int64_t records = (std::int64_t{bytes} + terminal::kRecordSize - 1) /
                                 static_cast<std::int64_t>(terminal::kRecordSize);
    // Milliseconds per record, rounded up.
    const auto perRecords = std::chrono::milliseconds(
        (transferDeadline_.perThousandRecords.count() * records + 999) / 1000);
    transfer_->allowance = std::min(transferDeadline_.base + perRecords, kLongestAllowance);
}

// Also discards any partial frames buffered from the old socket, so they cannot be read as replies
// on a new one.
void TerminalTransport::drop() noexcept {
    socket_ = posix::FileDescriptor();
    reader_.clear();
}

// The frame carries the current session and reply number. The scope guard counts the time even
// when this throws.
void TerminalTransport::send(std::uint16_t code, const Bytes& data) {
    const Bytes frame = terminal::encodeFrame(Packet{code, session_, replyNumber_, data});
    const auto started = Clock::now();
    const auto counted = onScopeExit([&] { spend(started); });
    Bound bound = Bound::Reply;
    const auto deadline = waitDeadline(bound);
    const int error = posix::sendAll(socket_.get(), frame,
                                     [&] { return waitFor(socket_.get(), POLLOUT, deadline); });
    switch (error) {
        case 0:
            return;
        // sendAll reports EAGAIN when the wait gave up. timedOut throws, so control never falls
        // into the EPIPE case.
        case EAGAIN:
            timedOut(bound, "petición no aceptada");
        case EPIPE:
        case ECONNRESET:
            throw LinkClosed();
        default:
            throw ProtocolError("enlace roto (" + errnoText(error) + ")");
    }
}

// One deadline covers the whole receive, stale replies skipped included. Frames already buffered
// by `reader_` are taken before any wait.
Packet TerminalTransport::receive(bool skipStale) {
    const auto started = Clock::now();
    const auto counted = onScopeExit([&] { spend(started); });
    Bound bound = Bound::Reply;
    const auto deadline = waitDeadline(bound);
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        if (auto payload = reader_.next()) {
            Packet packet = terminal::decodePayload(*payload);
            // A reply with another number is dropped when stale replies are skipped, and is a
            // ProtocolError otherwise.
            if (packet.reply != replyNumber_ && skipStale) continue;
            if (packet.reply != replyNumber_) {
                throw ProtocolError("respuesta número " + std::to_string(packet.reply) +
                                    " donde se esperaba la " + std::to_string(replyNumber_));
            }
            return packet;
        }
        if (!waitFor(socket_.get(), POLLIN, deadline)) timedOut(bound, "sin respuesta");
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

// The reply number advances only after a matching reply. If send or receive throws, the number
// stays as it was.
Packet TerminalTransport::call(std::uint16_t code, const Bytes& data) {
    send(code, data);
    Packet reply = receive();
    ++replyNumber_;
    return reply;
}

// Drops any earlier socket and resets the visit clock, so the visit limit counts from this
// connection. Host names are refused here, and the lenient IPv4 parser is tried before inet_pton
// for IPv6. A cancelled token throws ProtocolError out of the connect wait rather than returning a
// refusal.
std::optional<LinkFailure> TerminalTransport::connect(const std::string& address,
                                                      std::int32_t port) {
    drop();
    talked_ = Clock::duration::zero();
    const auto refuse = [](LinkCause cause, std::string why) {
        return LinkFailure{cause, std::move(why), {}};
    };
    if (port < 1 || port > 65535)
        return refuse(LinkCause::Unreachable,
                      "el puerto " + std::to_string(port) + " no es válido");
    sockaddr_storage target{};
    socklen_t targetSize = 0;
    if (const auto addr = parseAddress(address)) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(target);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        v4.sin_addr = *addr;
        targetSize = sizeof v4;
    } else if (in6_addr v6addr{}; ::inet_pton(AF_INET6, address.c_str(), &v6addr) == 1) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(target);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        v6.sin6_addr = v6addr;
        targetSize = sizeof v6;
    } else {
        return refuse(LinkCause::Unreachable,
                      "la dirección «" + address + "» no es una dirección IPv4 ni IPv6");
    }

    posix::FileDescriptor link(
        ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!link.valid())
        return refuse(LinkCause::Unreachable,
                      "no se pudo abrir un socket (" + errnoText(errno) + ")");
    const int fd = link.get();
    const auto connecting = Clock::now();
    // A connect still in progress is awaited for writability within the connect limit. A wait that
    // runs out, or a getsockopt that fails, counts as ETIMEDOUT and so as NoAnswer. An SO_ERROR of
    // 0 means the connection opened.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), targetSize) != 0) {
        int error = errno;
        if (error == EINPROGRESS) {
            socklen_t length = sizeof error;
            const bool ready = waitFor(fd, POLLOUT, Clock::now() + connectTimeout_);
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
    // The connection time counts towards the visit.
    spend(connecting);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Session and reply number start again at zero for the new conversation.
    socket_ = std::move(link);
    session_ = 0;
    replyNumber_ = 0;
    reader_.clear();
    return std::nullopt;
}

}  // namespace corwin::exporter
