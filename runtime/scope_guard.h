#pragma once
// Runs a cleanup when a scope is left, however it is left: calls that come in
// pairs (disable / enable) and state that is set for a while and must be reset.
//
//     auto enable = onScopeExit([&] { device.enable(); });
//     ... work that may throw ...
//     enable.runNow();  // the normal path: a failing cleanup is reported
//
// The guard holds the callable itself (no allocation). Its destructor never
// throws. A cleanup that fails there is dropped: the destructor only runs it
// when the scope is left early, by an exception (whose error is the one that
// counts) or by a return that already reports the outcome. A failure that
// must be reported on the normal path is reported by runNow(), which runs the
// cleanup at once, lets its failure through and disarms the guard. Only the
// suite's errors and standard exceptions are dropped; anything else thrown by
// a cleanup ends the process, as it would at any other noexcept boundary (the
// suite throws nothing else).

#include <type_traits>
#include <utility>

#include "runtime/vb_error.h"

namespace corwin {

template <class Cleanup>
class [[nodiscard]] ScopeGuard {
  public:
    explicit ScopeGuard(Cleanup cleanup) noexcept(std::is_nothrow_move_constructible_v<Cleanup>)
        : cleanup_(std::move(cleanup)) {}
    ~ScopeGuard() noexcept {
        if (armed_) ignoreFailure(cleanup_);
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ScopeGuard(ScopeGuard&&) = delete;
    ScopeGuard& operator=(ScopeGuard&&) = delete;

    // The cleanup will not run.
    void dismiss() noexcept { armed_ = false; }
    // Runs the cleanup now, once; its failure reaches the caller.
    void runNow() {
        if (!armed_) return;
        armed_ = false;
        cleanup_();
    }

  private:
    Cleanup cleanup_;
    bool armed_ = true;
};

// Guaranteed copy elision makes the non-movable guard returnable.
template <class Cleanup>
ScopeGuard<std::decay_t<Cleanup>> onScopeExit(Cleanup&& cleanup) {
    return ScopeGuard<std::decay_t<Cleanup>>(std::forward<Cleanup>(cleanup));
}

// Sets `variable` to `value` for the rest of the scope; the earlier value
// comes back however the scope is left.
template <class T, class U>
auto temporarily(T& variable, U&& value) {
    T earlier = std::exchange(variable, std::forward<U>(value));
    return onScopeExit([&variable, earlier = std::move(earlier)]() mutable {
        variable = std::move(earlier);
    });
}

}  // namespace corwin
