/*
 * Runs loopback-only listeners that stand in for clock terminals, one thread per terminal. The
 * constructor checks every address, opens one listening socket per terminal (on the terminal's own
 * port when it has one, otherwise on a port the terminals share), then creates a wake pipe and
 * starts `serve` on each terminal's state with the pipe's read end. `stop` writes to that pipe,
 * joins the threads and closes every descriptor; the destructor calls it. `records` and `commands`
 * copy one terminal's data while holding that terminal's mutex.
 */
#include "tools/terminal_emulator/emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"

#include "tools/terminal_emulator/emulator_internal.h"

namespace corwin::terminal {

using detail::loopbackAddress;
using detail::TerminalState;

namespace {

// A listening socket on `address` (127.0.0.0/8 or ::1) and `port`; an
// invalid descriptor and the error when it cannot listen.
posix::FileDescriptor listenOn(const std::string& address, std::uint16_t port, int& error) {
    sockaddr_storage local{};
    socklen_t size = 0;
    if (const auto v4 = loopbackAddress(address)) {
        auto& in = reinterpret_cast<sockaddr_in&>(local);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr = *v4;
        // bind is given the size of the family's own structure, not the size of the storage.
        size = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(local);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = in6addr_loopback;
        size = sizeof in6;
    }
    // SOCK_CLOEXEC keeps the listener out of any program the process executes.
    posix::FileDescriptor fd(::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        throw std::runtime_error(std::string("no se puede abrir un socket: ") +
                                 std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (local.ss_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // Bind or listen failures leave errno in `error` and return an invalid descriptor instead of
    // throwing, so the constructor can retry on EADDRINUSE; only socket creation throws.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), size) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

// The port a listening socket was given.
std::uint16_t boundPort(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // Reads back the port the kernel actually gave, which is needed when 0 was asked for.
    return local.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
}

}  // namespace

Emulator::Emulator(std::vector<TerminalConfig> terminals, std::uint16_t port) {
    // Every address is checked before any socket opens, so a bad address throws with nothing to
    // close.
    for (const auto& t : terminals) {
        if (!isLoopbackAddress(t.address))
            throw std::invalid_argument("la dirección de reloj " + t.address +
                                        " no está en 127.0.0.0/8 ni es ::1");
    }
    // Used before each throw, so no listening socket is left open when construction fails.
    const auto closeListeners = [&] {
        for (auto& t : terminals_) t->listener = posix::FileDescriptor();
    };
    for (auto& t : terminals) {
        // Each state sits behind a unique_ptr, so its address stays fixed while its thread holds a
        // pointer to it.
        terminals_.push_back(std::make_unique<detail::TerminalState>());
        terminals_.back()->config = std::move(t);
    }
    const auto cannotListen = [&](std::size_t i, std::uint16_t on, int error) {
        closeListeners();
        throw std::runtime_error("no se puede escuchar en " + terminals_[i]->config.address + ":" +
                                 std::to_string(on) + ": " + std::strerror(error));
    };
    // A terminal with a port of its own listens on it (0: a free one).
    for (std::size_t i = 0; i < terminals_.size(); ++i) {
        detail::TerminalState& t = *terminals_[i];
        // Terminals with their own port are bound first and are not touched by the shared-port
        // rounds below.
        if (!t.config.port) continue;
        int error = 0;
        t.listener = listenOn(t.config.address, *t.config.port, error);
        if (!t.listener.valid()) cannotListen(i, *t.config.port, error);
        t.port = boundPort(t.listener.get());
    }
    // The others share `port`. With port 0 the first terminal's free port is
    // tried on the others; a port taken on one of their addresses starts the
    // round again.
    for (int attempt = 0;; ++attempt) {
        // With port 0, the first sharing terminal binds 0 and gets, say, 40123, and the rest then
        // try 40123. If 40123 is taken on one of their addresses, every shared listener is closed
        // and a new round starts from 0. Rounds 0 to 19 may retry, and a failure in round 20
        // throws.
        std::uint16_t chosen = port;
        bool retry = false;
        for (std::size_t i = 0; i < terminals_.size() && !retry; ++i) {
            detail::TerminalState& t = *terminals_[i];
            if (t.config.port) continue;
            int error = 0;
            posix::FileDescriptor fd = listenOn(t.config.address, chosen, error);
            if (!fd.valid()) {
                for (auto& other : terminals_) {
                    if (!other->config.port) other->listener = posix::FileDescriptor();
                }
                // A fixed nonzero port, or any error other than EADDRINUSE, fails at once.
                if (port == 0 && error == EADDRINUSE && attempt < 20) {
                    retry = true;
                    break;
                }
                cannotListen(i, chosen, error);
            }
            // Only the first successful shared bind turns 0 into a real port.
            if (chosen == 0) chosen = boundPort(fd.get());
            t.listener = std::move(fd);
            t.port = chosen;
        }
        if (!retry) {
            // If no terminal shares the port, this stays equal to the `port` argument, which may
            // be 0.
            port_ = chosen;
            break;
        }
    }
    int wake[2];
    // The pipe is created after the listeners, so its failure closes them before throwing.
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        closeListeners();
        throw std::runtime_error(std::string("no se puede crear una tubería: ") +
                                 std::strerror(error));
    }
    wakeRead_ = posix::FileDescriptor(wake[0]);
    wakeWrite_ = posix::FileDescriptor(wake[1]);
    for (auto& t : terminals_) {
        // Threads start last, each given its own state pointer and the shared read end of the
        // pipe.
        t->thread = std::thread([state = t.get(), wake = wakeRead_.get()] { serve(*state, wake); });
    }
}

Emulator::~Emulator() {
    stop();
}

void Emulator::stop() {
    // exchange makes stop run once: a later call, including the destructor's after an explicit
    // stop, returns at once.
    if (stopped_.exchange(true)) return;
    if (wakeWrite_.valid()) {
        // Should the byte not go, the threads are not told; nothing else can tell them.
        [[maybe_unused]] const int written =
            posix::writeAll(wakeWrite_.get(), std::string_view("\1", 1));
    }
    for (auto& t : terminals_) {
        // A terminal's listener is closed only after its thread has been joined.
        if (t->thread.joinable()) t->thread.join();
        t->listener = posix::FileDescriptor();
    }
    // The pipe is closed only after every thread has been joined.
    wakeRead_ = posix::FileDescriptor();
    wakeWrite_ = posix::FileDescriptor();
}

const std::string& Emulator::address(std::size_t terminal) const {
    // at() throws std::out_of_range for an index past the last terminal.
    return terminals_.at(terminal)->config.address;
}

std::uint16_t Emulator::port(std::size_t terminal) const {
    return terminals_.at(terminal)->port;
}

std::vector<AttendanceRecord> Emulator::records(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    // The copy is made under the mutex and returned after the lock is released.
    std::lock_guard lock(t.mutex);
    return t.config.records;
}

std::vector<std::uint16_t> Emulator::commands(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    std::lock_guard lock(t.mutex);
    return t.commands;
}

}  // namespace corwin::terminal
