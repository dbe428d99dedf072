#pragma once
// How a run of the exporter ends, as the process's exit status, and the
// signal that ends a run at once ("end the process"): it unwinds to Main,
// which returns the status, so nothing in the library calls exit. A run that
// goes to its end returns Interrupted if a stop signal came, else MailFailed,
// else UnregisteredTerminal, else Incomplete, else Finished.

namespace corwin::exporter {

enum class ExitStatus : int {
    Finished = 0,              // the run finished (mail sent, or nothing to send)
    Stopped = 1,               // any other stop (the run lock cannot be taken, the run log
                               // cannot be written ...)
    ConfigurationRefused = 2,  // configuration file missing and the question answered No,
                               // saved as UTF-16 or UTF-32, or not one that can be read
                               // (not a regular file, too large)
    NoTerminals = 3,           // the terminal list declares no terminal
    UnregisteredTerminal = 4,  // a terminal is not in the register (it was neither read nor
                               // cleared); the others were read, written and mailed
    MailFailed = 5,            // the record file could not be mailed
    Incomplete = 6,            // the run finished, but a terminal was not read or not cleared,
                               // a record was set aside, or two terminals share a number
    AlreadyRunning = 7,        // another run holds the install root
    Interrupted = 8,           // stopped by SIGTERM, SIGINT or SIGHUP
    SettingNotTaken = 9,       // --check only: a value of [Exportador] is not taken as written
                               // (a run would use its default), or Metricas= cannot be written
};

// Thrown where the process would end at once. It is not a std::exception, so
// nothing that turns a step's failure into a value (failureIn, failureOf)
// swallows it.
struct RunStopped {
    ExitStatus status;
};

}  // namespace corwin::exporter
