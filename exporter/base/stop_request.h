#pragma once
// A request to stop the run, made by SIGTERM, SIGINT or SIGHUP (a service
// stop, Ctrl-C, a closed terminal session). The handler only notes the
// signal; the run looks at the note where stopping loses nothing (between
// terminals, before a record becomes a line, before a clear, before the mail)
// and the waits on the network end early when they see it. The handlers are
// installed without SA_RESTART, so a blocking call returns with EINTR and its
// caller looks at the note at once.

#include <string>

namespace corwin::exporter {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP. Once, early in main.
// A signal that is ignored when it is called (the process was started so,
// as nohup does) keeps being ignored.
void installStopHandlers();

// The number of the signal that asked for the stop, or 0. Async-signal-safe.
int stopRequested() noexcept;

// Notes a stop request as the handler does; for tests, which stop a run
// without sending a signal. withdrawStopRequest forgets it again.
void requestStop(int signal) noexcept;
void withdrawStopRequest() noexcept;

// "SIGTERM", "SIGINT", "SIGHUP"; "señal 10" for any other number.
std::string signalName(int signal);

// "Corrida detenida por la señal SIGTERM": the text of the failure of a step
// that a stop request broke off.
std::string stopFailureText(int signal);

}  // namespace corwin::exporter
