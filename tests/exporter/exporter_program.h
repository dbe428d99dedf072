#pragma once
// Starting the Pakto_eMail program itself from a test, its standard output
// and standard error going to one file.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace corwin::test_support {

// This process's environment with `settings` ("NAME=VALUE") put in place of
// the entries of the same names.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const auto& s) {
            return s.substr(0, s.find('=')) == name;
        });
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), settings.begin(), settings.end());
    return entries;
}

// Starts the program `args[0]` with `args`, with `environment` ("NAME=VALUE")
// set for it, its standard output and error going to `output`, and the
// signals `ignored` ignored from its start (as nohup starts a program);
// returns its process id.
inline pid_t startProgram(std::vector<std::string> args, const std::filesystem::path& output,
                          const std::vector<std::string>& environment = {},
                          const std::vector<int>& ignored = {}) {
    // Made before the fork: the child only opens, duplicates and executes.
    std::vector<std::string> entries = environmentWith(environment);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        dup2(file, STDERR_FILENO);
        for (const int signal : ignored) ::signal(signal, SIG_IGN);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Starts `Pakto_eMail --root ROOT [EXTRA...]`, with `environment` ("NAME=VALUE")
// set for it and the signals `ignored` ignored; returns its process id.
inline pid_t startExporter(const std::filesystem::path& root, const std::filesystem::path& output,
                           const std::vector<std::string>& extra = {},
                           const std::vector<std::string>& environment = {},
                           const std::vector<int>& ignored = {}) {
    std::vector<std::string> args{CORWIN_EXPORTER_PATH, "--root", root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return startProgram(std::move(args), output, environment, ignored);
}

// Starts `Pakto_eMail --root ROOT` once per output file. Each child waits at
// a gate until all are forked, so they start at the same moment; returns
// their process ids.
inline std::vector<pid_t> startExportersTogether(
    const std::filesystem::path& root, const std::vector<std::filesystem::path>& outputs) {
    int gate[2];
    if (::pipe(gate) != 0) return {};
    std::vector<pid_t> pids;
    for (const std::filesystem::path& output : outputs) {
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte = 0;
            // The end of the pipe opens the gate: the parent closed its end.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(gate[0]);
            const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, STDOUT_FILENO);
            dup2(file, STDERR_FILENO);
            std::vector<std::string> args{CORWIN_EXPORTER_PATH, "--root", root.string()};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    return pids;
}

}  // namespace corwin::test_support
