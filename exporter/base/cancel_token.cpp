/*
 * Keeps the shared flag and an eventfd in one State that every copy points to; the descriptor is
 * closed when the last copy goes.
 */
#include "exporter/base/cancel_token.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "exporter/base/stop_request.h"

namespace corwin::exporter {

struct CancelToken::State {
    State() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (wake >= 0) ::close(wake);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::atomic<bool> cancelled{false};
    const int wake;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::request() const noexcept {
    // exchange lets only the first request write to the eventfd; without a descriptor the flag
    // alone carries the request.
    if (state_->cancelled.exchange(true) || state_->wake < 0) return;
    // The counter is never read back: it stays readable for every waiter.
    const std::uint64_t one = 1;
    ssize_t written = 0;
    // The descriptor is non-blocking, so a write that a signal interrupts is simply retried.
    do {
        written = ::write(state_->wake, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

bool CancelToken::cancelled() const noexcept {
    return state_->cancelled.load();
}

int CancelToken::stopSignal() const noexcept {
    return stopRequested();
}

int CancelToken::wakeDescriptor() const noexcept {
    return state_->wake;
}

}  // namespace corwin::exporter
