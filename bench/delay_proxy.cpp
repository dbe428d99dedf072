/*
 * Relays loopback TCP connections to a loopback target and holds each chunk read from either side
 * for a fixed delay before forwarding it. The constructor binds the listener, makes a wake pipe
 * and starts an acceptor thread. The acceptor polls the listener and the pipe, and gives each
 * accepted client its own thread running relay. relay connects to the target and moves bytes
 * through two Direction queues of time-stamped Pieces. The destructor writes one byte to the pipe,
 * which every polling thread takes as the signal to return. The exchange counter is shared by all
 * link threads.
 */
#include "bench/delay_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <stdexcept>

namespace corwin::bench {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(const std::string& address, std::uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
        (ntohl(where.sin_addr.s_addr) >> 24) != 127) {
        throw std::runtime_error("the relay takes loopback addresses only: " + address);
    }
    return where;
}

// Turns off Nagle's algorithm so each small delayed piece leaves as soon as it is sent instead of
// waiting to be coalesced. A failure here is ignored.
void noDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes read from one side, due at the other at a moment.
struct Piece {
    // Time of reading plus the delay. Pieces of one direction are queued as they are read, and the
    // clock is steady, so due times along a queue never decrease.
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

// One direction of a link: what is on its way, and whether its source has
// finished speaking.
struct Direction {
    // Borrowed from relay's FileDescriptors, which own and close them.
    int from;
    int to;
    std::deque<Piece> queue;
    // Set once recv on `from` returns 0 or fails. From then on `from` is no longer polled, and
    // `to` is shut for writing once the queue drains.
    bool ended = false;
};

// Loops because send may take only part of the buffer. EINTR retries; any other failure or a zero
// return yields false. MSG_NOSIGNAL makes a closed peer return an error instead of raising
// SIGPIPE.
bool sendWhole(int socket, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DelayProxy::DelayProxy(const std::string& address, std::uint16_t port, const std::string& target,
                       std::uint16_t targetPort, std::chrono::milliseconds delay)
    : target_(target), targetPort_(targetPort), delay_(delay) {
    // Checks the target here so a bad one throws from the constructor rather than inside every
    // link thread; the parsed address is discarded.
    static_cast<void>(loopback(target, targetPort));
    const sockaddr_in where = loopback(address, port);
    listener_ = posix::FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // SO_REUSEADDR lets a new relay bind a port whose old connections are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_.get(), 64) != 0) {
        throw std::runtime_error("the relay cannot listen on " + address + ":" +
                                 std::to_string(port));
    }
    // Nothing ever reads this pipe, so after the destructor's single byte its read end stays
    // readable for every poll in every thread.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("the relay has no wake pipe");
    wakeRead_ = posix::FileDescriptor(pipe[0]);
    wakeWrite_ = posix::FileDescriptor(pipe[1]);
    // Started last, once every member the thread uses is set.
    acceptor_ = std::thread([this] { accept(); });
}

DelayProxy::~DelayProxy() {
    const char byte = 0;
    // One byte wakes the acceptor and every link's poll at once.
    static_cast<void>(::write(wakeWrite_.get(), &byte, 1));
    acceptor_.join();
    // Link threads are joined only after the acceptor, so links_ no longer grows while it is
    // walked.
    for (std::thread& link : links_) link.join();
}

void DelayProxy::accept() {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{listener_.get(), POLLIN, 0},
                                  pollfd{wakeRead_.get(), POLLIN, 0}};
        const int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        // A wake-pipe event or a poll error ends accepting. The listener is only accepted from
        // otherwise.
        if (n < 0 || fds[1].revents != 0) return;
        posix::FileDescriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept is skipped and polling resumes.
        if (!client.valid()) continue;
        // The lambda owns the moved client descriptor and is mutable so it can move it again into
        // relay.
        links_.emplace_back([this, link = std::move(client)]() mutable { relay(std::move(link)); });
    }
}

void DelayProxy::relay(posix::FileDescriptor client) {
    posix::FileDescriptor server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in where = loopback(target_, targetPort_);
    // If the target cannot be reached, returning closes both descriptors and drops the client.
    if (::connect(server.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        return;
    }
    noDelay(client.get());
    noDelay(server.get());
    // [0]: client to terminal, [1]: terminal to client.
    std::array<Direction, 2> ways{Direction{client.get(), server.get(), {}, false},
                                  Direction{server.get(), client.get(), {}, false}};
    // True when the terminal spoke last or nothing has been said yet. The next client bytes then
    // open a new exchange.
    bool answered = true;
    // Reused for every recv; each piece copies only the bytes actually received.
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        const auto now = Clock::now();
        // Whatever is due goes on; a side that cannot take it ends the link.
        for (Direction& way : ways) {
            // Pieces are sent strictly in order, so a head that is not yet due holds back the
            // pieces behind it.
            while (!way.queue.empty() && way.queue.front().due <= now) {
                if (!sendWhole(way.to, way.queue.front().bytes)) return;
                way.queue.pop_front();
            }
            // Half-closes toward the receiver once its source has ended and nothing is left to
            // deliver. This runs again on every later pass.
            if (way.ended && way.queue.empty()) {
                ::shutdown(way.to, SHUT_WR);
            }
        }
        // Both sources have finished and nothing is in flight, so the link ends.
        if (ways[0].ended && ways[1].ended && ways[0].queue.empty() && ways[1].queue.empty()) {
            return;
        }
        // -1 makes poll wait indefinitely. Otherwise the wait is the shortest time until a queue
        // head is due, rounded up so poll does not wake early. A head due in 2.3 ms gives 3; an
        // overdue one gives 0.
        int wait = -1;
        for (const Direction& way : ways) {
            if (way.queue.empty()) continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(way.queue.front().due -
                                                                           now);
            const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        // poll ignores an entry with a negative fd, so a side that has ended is never read again.
        std::array<pollfd, 3> fds{pollfd{ways[0].ended ? -1 : client.get(), POLLIN, 0},
                                  pollfd{ways[1].ended ? -1 : server.get(), POLLIN, 0},
                                  pollfd{wakeRead_.get(), POLLIN, 0}};
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno == EINTR) continue;
        // A wake-pipe event or a poll error ends this link.
        if (n < 0 || fds[2].revents != 0) return;
        for (std::size_t i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            // An interrupted recv skips this side for this pass; poll reports it again on the next
            // pass.
            if (got < 0 && errno == EINTR) continue;
            // A peer close and a read error are handled alike: each ends only that direction.
            if (got <= 0) {
                ways[i].ended = true;
                continue;
            }
            // Counts one exchange for each run of client pieces that follows a terminal reply.
            // Client, client, terminal, client counts two.
            if (i == 0 && answered) {
                ++exchanges_;
                answered = false;
            }
            if (i == 1) answered = true;
            // The due time is taken after the recv, so each piece is forwarded no sooner than
            // `delay_` after it was read.
            ways[i].queue.push_back(
                {Clock::now() + delay_,
                 std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got)});
        }
    }
}

}  // namespace corwin::bench
