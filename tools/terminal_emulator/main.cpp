// corwin-terminal-emulator: serves emulated attendance terminals on loopback
// addresses until SIGTERM or SIGINT, for the demo and for scripts.

#include <signal.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/terminal_emulator/emulator.h"

namespace {

void usage(std::ostream& out) {
    out << "Usage: corwin-terminal-emulator [--port N] FILE...\n"
           "Serves one emulated attendance terminal per FILE on its loopback address\n"
           "(127.0.0.0/8 only) and port N (default 4370; 0 picks a free port shared by\n"
           "all), printing \"listening on ADDRESS:PORT\" for each, until SIGTERM or SIGINT.\n\n"
        << corwin::terminal::terminalFileHelp();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = corwin::terminal::kDefaultPort;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            std::string value;
            if (arg == "--port") {
                if (++i >= argc) {
                    std::cerr << "corwin-terminal-emulator: --port needs a number\n";
                    return 2;
                }
                value = argv[i];
            } else {
                value = arg.substr(7);
            }
            try {
                std::size_t used = 0;
                const unsigned long n = std::stoul(value, &used);
                if (used != value.size() || n > 65535) throw std::out_of_range(value);
                port = static_cast<std::uint16_t>(n);
            } catch (const std::exception&) {
                std::cerr << "corwin-terminal-emulator: bad port " << value << "\n";
                return 2;
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "corwin-terminal-emulator: unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        usage(std::cerr);
        return 2;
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
            std::cout << "listening on " << emulator.address(i) << ":" << emulator.port()
                      << std::endl;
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
