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

Emulator::Emulator(std::vector<TerminalConfig> terminals, std::uint16_t port) {
    std::vector<in_addr> addresses;
    for (const auto& t : terminals) {
        const auto addr = loopbackAddress(t.address);
        if (!addr)
            throw std::invalid_argument("terminal address " + t.address + " is not in 127.0.0.0/8");
        addresses.push_back(*addr);
    }
    const auto closeListeners = [&] {
        for (auto& t : terminals_) t->listener = posix::FileDescriptor();
    };
    for (auto& t : terminals) {
        terminals_.push_back(std::make_unique<detail::TerminalState>());
        terminals_.back()->config = std::move(t);
    }
    // With port 0 the first terminal's free port is tried on the others; a
    // port taken on one of their addresses starts the round again.
    for (int attempt = 0;; ++attempt) {
        std::uint16_t chosen = port;
        bool retry = false;
        for (std::size_t i = 0; i < terminals_.size() && !retry; ++i) {
            posix::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!fd.valid())
                throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
            const int on = 1;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(chosen);
            local.sin_addr = addresses[i];
            if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
                ::listen(fd.get(), 16) != 0) {
                const int error = errno;
                fd = posix::FileDescriptor();
                closeListeners();
                if (port == 0 && error == EADDRINUSE && attempt < 20) {
                    retry = true;
                    break;
                }
                throw std::runtime_error("cannot listen on " + terminals_[i]->config.address + ":" +
                                         std::to_string(chosen) + ": " + std::strerror(error));
            }
            if (chosen == 0) {
                socklen_t length = sizeof local;
                ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
                chosen = ntohs(local.sin_port);
            }
            terminals_[i]->listener = std::move(fd);
        }
        if (!retry) {
            port_ = chosen;
            break;
        }
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        closeListeners();
        throw std::runtime_error(std::string("pipe: ") + std::strerror(error));
    }
    wakeRead_ = posix::FileDescriptor(wake[0]);
    wakeWrite_ = posix::FileDescriptor(wake[1]);
    for (auto& t : terminals_) {
        t->thread = std::thread([state = t.get(), wake = wakeRead_.get()] { serve(*state, wake); });
    }
}

Emulator::~Emulator() {
    stop();
}

void Emulator::stop() {
    if (stopped_.exchange(true)) return;
    if (wakeWrite_.valid()) {
        // Should the byte not go, the threads are not told; nothing else can tell them.
        [[maybe_unused]] const int written =
            posix::writeAll(wakeWrite_.get(), std::string_view("\1", 1));
    }
    for (auto& t : terminals_) {
        if (t->thread.joinable()) t->thread.join();
        t->listener = posix::FileDescriptor();
    }
    wakeRead_ = posix::FileDescriptor();
    wakeWrite_ = posix::FileDescriptor();
}

const std::string& Emulator::address(std::size_t terminal) const {
    return terminals_.at(terminal)->config.address;
}

std::vector<AttendanceRecord> Emulator::records(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    std::lock_guard lock(t.mutex);
    return t.config.records;
}

std::vector<std::uint16_t> Emulator::commands(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    std::lock_guard lock(t.mutex);
    return t.commands;
}

}  // namespace corwin::terminal
