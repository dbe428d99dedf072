#pragma once
// A request to give up work under way, shared by whoever holds a copy: the
// owner of a fetch asks for it from its thread, the link's waits on another
// thread see it. Every token also reads as requested once the process has a
// stop request (stop_request.h), so whatever waits on a token ends on a
// SIGTERM, SIGINT or SIGHUP as well; stopSignal() and cancelled() tell the
// two apart.
//
// A copy costs a shared pointer's copy. A wait on a descriptor notices the
// token's own request at once by polling wakeDescriptor() beside it; a stop
// request interrupts the poll of the thread that takes the signal, and the
// others notice it the next time they look.

#include <memory>

namespace corwin::exporter {

class CancelToken {
  public:
    // A token of its own, not requested.
    CancelToken();

    // Requests the cancellation, for every copy; the second and later
    // requests change nothing. Safe from any thread.
    void request() const noexcept;
    // Whether request() was made on this token or a copy of it.
    bool cancelled() const noexcept;
    // The number of the signal that asked the process to stop, or 0.
    int stopSignal() const noexcept;
    // Either of the two: the work under the token should end.
    bool requested() const noexcept { return cancelled() || stopSignal() != 0; }
    // A descriptor that becomes readable (and stays so) once request() is
    // made; -1 when the system gave none, and a wait must then look at
    // cancelled() every so often instead.
    int wakeDescriptor() const noexcept;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace corwin::exporter
