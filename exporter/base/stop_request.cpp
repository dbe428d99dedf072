#include "exporter/base/stop_request.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace corwin::exporter {

namespace {

// Written by the handler, read by the run and by the threads that talk with
// terminals ahead of it and send the mail: a lock-free atomic is both safe in
// a handler and seen by every thread.
std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

extern "C" void noteStopSignal(int signal) {
    requestedBy.store(signal);
}

}  // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress is interrupted and notices the request.
    action.sa_flags = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal the process was started with ignored (nohup, a shell's
        // background job) stays ignored: whoever started the run asked for it
        // to outlive the terminal or the interrupt key.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int stopRequested() noexcept {
    return requestedBy.load();
}

void requestStop(int signal) noexcept {
    requestedBy.store(signal);
}

void withdrawStopRequest() noexcept {
    requestedBy.store(0);
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "señal " + std::to_string(signal);
    }
}

std::string stopFailureText(int signal) {
    return "Corrida detenida por la señal " + signalName(signal);
}

}  // namespace corwin::exporter
