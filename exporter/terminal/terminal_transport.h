#pragma once
// The wire under a terminal's conversation: one TCP connection, the frames on
// it, the limit each wait is held to and the token that breaks waits off.
//
// Every wait ends at the earliest of the reply limit from its start, the
// deadline of a transfer under way, and the end of the visit's allowance (the
// talk of this connection since it was made). A wait that runs out raises a
// ProtocolError that names the limit. Until the token is requested (its own
// request, or the process's stop request) a wait breaks off with a
// ProtocolError giving the reason; while finishing() is in force waits go on
// regardless, each within the reply limit alone.
//
// The transport keeps the session and the reply number of the frames it
// sends, and raises LinkClosed when the other end closes the stream.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "exporter/base/cancel_token.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"
#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"

namespace corwin::exporter {

// The end of the stream, a ProtocolError of its own type so that a caller
// can tell a refusal (a hang-up before any answer) from a broken link.
class LinkClosed : public terminal::ProtocolError {
  public:
    LinkClosed() : ProtocolError("el reloj cerró el enlace") {}
};

class TerminalTransport {
  public:
    // The limits of the connections to come. Negative allowances count as
    // none; each is held to at most a year.
    void setLimits(const LinkLimits& limits);
    // The token whose request breaks off the waits; the transport's own,
    // which only the stop request sets, until one is given.
    void cancelWith(CancelToken token) { cancel_ = std::move(token); }
    bool cancelled() const { return cancel_.cancelled(); }

    // Connects to `address` (dotted IPv4, leading zeros decimal, or IPv6) and `port`
    // within the connect limit, dropping any connection before; none when
    // connected, otherwise why not. The visit's allowance starts counting
    // here. A stop or a cancellation during the wait raises a ProtocolError.
    std::optional<LinkFailure> connect(const std::string& address, std::int32_t port);
    bool connected() const { return socket_.valid(); }
    // Closes the connection at once; nothing goes out.
    void drop() noexcept;

    // The session the terminal gave, carried by every frame after.
    void setSession(std::uint16_t session) { session_ = session; }
    // Sends one frame under the current reply number.
    void send(std::uint16_t code, const terminal::Bytes& data);
    // The reply under the current reply number; with skipStale, replies under
    // earlier numbers are passed over instead of being a protocol error.
    terminal::Packet receive(bool skipStale = false);
    // Moves on to the next reply number.
    void nextReply() { ++replyNumber_; }
    // One request answered by one reply, then the next reply number.
    terminal::Packet call(std::uint16_t code, const terminal::Bytes& data = {});

    // A transfer's deadline: its base allowance from now, then the allowance
    // of a dataset of `bytes` announced bytes, until its end.
    void startTransfer();
    void announceTransfer(std::uint32_t bytes);
    void endTransfer() { transfer_.reset(); }

    // While the guard lives, the waits close a conversation: neither the
    // token nor the visit's allowance ends them.
    [[nodiscard]] auto finishing() { return temporarily(closing_, true); }

  private:
    struct ActiveTransfer {
        std::chrono::steady_clock::time_point start;
        std::chrono::milliseconds allowance;
    };
    // Which limit ends a wait.
    enum class Bound { Reply, Transfer, Visit };

    // Until fd is ready for `events` (true) or the deadline passes (false).
    bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) const;
    std::chrono::steady_clock::time_point waitDeadline(Bound& bound) const;
    // The ProtocolError of a wait that ran out; `reply` names the reply limit's case.
    [[noreturn]] void timedOut(Bound bound, const std::string& reply) const;
    // Counts the time from `start` to now as talk of this connection.
    void spend(std::chrono::steady_clock::time_point start);

    std::chrono::milliseconds connectTimeout_ = LinkLimits{}.connect;
    std::chrono::milliseconds readTimeout_ = LinkLimits{}.reply;
    TransferDeadline transferDeadline_;
    std::optional<ActiveTransfer> transfer_;
    std::chrono::milliseconds visitLimit_ = LinkLimits{}.visit;
    std::chrono::steady_clock::duration talked_{};
    bool closing_ = false;
    CancelToken cancel_;
    posix::FileDescriptor socket_;
    std::uint16_t session_ = 0;
    std::uint16_t replyNumber_ = 0;
    terminal::FrameReader reader_;
};

}  // namespace corwin::exporter
