#pragma once
// The alert's second channel, AvisoComando= of [Exportador]: a program
// started for every alert, reminder and recovery, run as the run's user
// without a shell. It gets the alert's text on its standard input (UTF-8,
// LF line ends) and the alert's facts in its environment beside the one the
// run inherited; its standard output and error are caught (a bounded part of
// each) and never mixed into the run's own. It runs in a process group of its
// own, which is killed whole when it outlasts its limit or the run is asked
// to stop, so a command that hangs never holds the run.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "exporter/base/settings.h"

namespace corwin::exporter {

struct AlertCommand {
    std::vector<std::string> words;  // the program, then its arguments
    std::string text;                // its standard input
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment;
    std::chrono::milliseconds limit = kAlertCommandLimit;
};

struct AlertCommandResult {
    enum class Ending {
        Exited,      // `code` is its exit status
        Signalled,   // `code` is the signal that ended it
        TimedOut,    // killed at its limit
        Stopped,     // killed because the run was asked to stop
        NotStarted,  // `problem` says why
    };
    Ending ending = Ending::NotStarted;
    int code = 0;
    std::string problem;      // "no existe", "no se puede ejecutar (...)" ...
    std::string firstError;   // the first non-empty line it wrote on standard error
    std::string firstOutput;  // the same of its standard output

    // It took the alert: it ended by itself with status 0.
    bool tookIt() const { return ending == Ending::Exited && code == 0; }
    // "terminó con 0", "terminó con 3: <first line of its errors>", "terminó
    // por la señal SIGSEGV (11)", "no terminó en 30 s y se detuvo con
    // SIGKILL", "no existe" ...
    std::string text(std::chrono::milliseconds limit) const;
};

// Starts the command, feeds it, waits for it within its limit (or a stop
// request) and says how it ended. Never throws for anything the command does.
AlertCommandResult runAlertCommand(const AlertCommand& command);

// The words of a command as a log line shows them: each word that is not
// plain is quoted the way the configuration file takes it back.
std::string commandText(const std::vector<std::string>& words);

}  // namespace corwin::exporter
