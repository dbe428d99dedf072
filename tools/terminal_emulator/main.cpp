// corwin-terminal-emulator: serves emulated attendance terminals on loopback
// addresses until SIGTERM or SIGINT, for the demo and for scripts.

#include <signal.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "tools/terminal_emulator/emulator.h"

namespace {

// Built once, on the first call, as a function-local static, so each usage error and standard
// option reuses the same description; the help text ends with the terminal file format from
// terminalFileHelp().
const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-terminal-emulator",
        "Uso: corwin-terminal-emulator [--port N] ARCHIVO...\n"
        "     corwin-terminal-emulator --help | --version\n",
        "Atiende un reloj de asistencia emulado por cada ARCHIVO en su dirección de\n"
        "bucle local (127.0.0.0/8 o ::1) y el puerto N (4370 si no; 0 elige un puerto\n"
        "libre común a todos; el port= de un ARCHIVO es solo suyo), muestra\n"
        "«escuchando en DIRECCIÓN:PUERTO» por cada uno ([::1]:PUERTO en IPv6) y\n"
        "sigue hasta SIGTERM o SIGINT.\n\n" +
            corwin::terminal::terminalFileHelp()};
    return p;
}

}  // namespace

// Reads the whole command line before doing anything else, then blocks the signals, loads every
// file, starts the emulator, prints one address per terminal and waits; any error thrown while
// loading or binding ends with exit status 1.
int main(int argc, char** argv) {
    std::uint16_t port = corwin::terminal::kDefaultPort;
    std::vector<std::string> files;
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A standard option such as --help or --version gets its exit code from
        // answerStandardOption, and main returns it before any file is read.
        if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
            return *answered;
        }
        std::string value;
        switch (corwin::cli::takeValue(args, i, "--port", value)) {
            case corwin::cli::OptionValue::Missing:
                return corwin::cli::usageError(program(), "falta el número de --port");
            case corwin::cli::OptionValue::Found:
                try {
                    std::size_t used = 0;
                    const unsigned long n = std::stoul(value, &used);
                    // stoul alone accepts "4370x" (used is 4 of 5) and wraps "-1" to a huge value,
                    // so both checks are needed: "4370x" fails on used, and "-1" or "70000" fail
                    // on the bound.
                    if (used != value.size() || n > 65535) throw std::out_of_range(value);
                    port = static_cast<std::uint16_t>(n);
                } catch (const std::exception&) {
                    return corwin::cli::usageError(
                        program(), "--port pide un número de 0 a 65535, no «" + value + "»");
                }
                // A consumed --port value must not fall through to the file checks below.
                continue;
            case corwin::cli::OptionValue::NotThisOption:
                break;
        }
        // A lone "-" is one character long, so it passes here and is kept as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            return corwin::cli::usageError(program(), "opción desconocida: " + arg);
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        return corwin::cli::usageError(program(), "falta el ARCHIVO");
    }

    // The serving threads inherit the blocked signals, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // This must come before the Emulator is built at the next step: a thread started with the
    // signals unblocked could take SIGTERM itself, and its default action would end the process
    // without stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        std::vector<corwin::terminal::TerminalConfig> terminals;
        for (const auto& file : files)
            terminals.push_back(corwin::terminal::loadTerminalConfig(file));
        corwin::terminal::Emulator emulator(std::move(terminals), port);
        for (std::size_t i = 0; i < emulator.size(); ++i) {
            const std::string& address = emulator.address(i);
            const bool v6 = address.find(':') != std::string::npos;
            std::cout << "escuchando en " << (v6 ? "[" + address + "]" : address) << ":"
                      << emulator.port(i) << std::endl;
        }
        int received = 0;
        // Returns on whichever of the two blocked signals arrives first; which one it was does not
        // matter.
        sigwait(&signals, &received);
        emulator.stop();
    } catch (const std::exception& e) {
        std::cerr << "corwin-terminal-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
