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

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-terminal-emulator",
        "Usage: corwin-terminal-emulator [--port N] FILE...\n"
        "       corwin-terminal-emulator --help | --version\n",
        "Serves one emulated attendance terminal per FILE on its loopback address\n"
        "(127.0.0.0/8 or ::1) and port N (default 4370; 0 picks a free port shared by\n"
        "all; a FILE's port= is its own), printing \"listening on ADDRESS:PORT\" for\n"
        "each ([::1]:PORT for IPv6), until SIGTERM or SIGINT.\n\n" +
            corwin::terminal::terminalFileHelp()};
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = corwin::terminal::kDefaultPort;
    std::vector<std::string> files;
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
            return *answered;
        }
        std::string value;
        switch (corwin::cli::takeValue(args, i, "--port", value)) {
            case corwin::cli::OptionValue::Missing:
                return corwin::cli::usageError(program(), "--port needs a number");
            case corwin::cli::OptionValue::Found:
                try {
                    std::size_t used = 0;
                    const unsigned long n = std::stoul(value, &used);
                    if (used != value.size() || n > 65535) throw std::out_of_range(value);
                    port = static_cast<std::uint16_t>(n);
                } catch (const std::exception&) {
                    return corwin::cli::usageError(program(), "bad port " + value);
                }
                continue;
            case corwin::cli::OptionValue::NotThisOption:
                break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return corwin::cli::usageError(program(), "unknown option " + arg);
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        return corwin::cli::usageError(program(), "missing FILE");
    }

    // The serving threads inherit the blocked signals, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        std::vector<corwin::terminal::TerminalConfig> terminals;
        for (const auto& file : files)
            terminals.push_back(corwin::terminal::loadTerminalConfig(file));
        corwin::terminal::Emulator emulator(std::move(terminals), port);
        for (std::size_t i = 0; i < emulator.size(); ++i) {
            const std::string& address = emulator.address(i);
            const bool v6 = address.find(':') != std::string::npos;
            std::cout << "listening on " << (v6 ? "[" + address + "]" : address) << ":"
                      << emulator.port(i) << std::endl;
        }
        int received = 0;
        sigwait(&signals, &received);
        emulator.stop();
    } catch (const std::exception& e) {
        std::cerr << "corwin-terminal-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
