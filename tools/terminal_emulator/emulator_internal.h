#pragma once
// What the emulator's files share inside the emulator: one terminal's state,
// the loop that serves its links, and the reading of a loopback address.

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/posix_file.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::terminal::detail {

struct TerminalState {
    TerminalConfig config;  // records and clock guarded by mutex
    posix::FileDescriptor listener;
    std::uint16_t port = 0;  // the port it listens on
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::uint16_t> commands;
    std::uint16_t connections = 0;
    std::uint32_t clearsRefused = 0;
    bool transferred = false;  // a record transfer has been completed
    bool punched = false;      // the late punches have joined the records
};

// Serves the links of one terminal, each on a thread of its own, until the
// emulator stops (`wake` becomes readable); the terminal's state is shared
// under its mutex.
void serve(TerminalState& terminal, int wake);

// The address when it is an IPv4 address of 127.0.0.0/8.
std::optional<in_addr> loopbackAddress(const std::string& text);

}  // namespace corwin::terminal::detail
