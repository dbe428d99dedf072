/*
 * Starts test programs by fork and exec, with standard output and standard error both sent to one
 * file. environmentWith merges settings into this process's environment. startProgram builds argv
 * and envp from it before forking, so the child only redirects, ignores signals and executes.
 * startProgramsTogether forks one child per output file and holds every child at a pipe gate: each
 * child blocks reading the pipe, and all the reads end together once the parent closes both of its
 * ends after the last fork.
 */
#include "tests/support/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corwin::test_support {

// An entry's name is its text before the first '=', or the whole entry when it has none. Every
// entry whose name a setting also has is dropped, and the settings are appended in their order.
// E.g. with LANG=es in the environment and settings {"LANG=C"}, the result ends with LANG=C and
// holds no other LANG.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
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

pid_t startProgram(std::vector<std::string> args, const std::filesystem::path& output,
                   const std::vector<std::string>& environment, const std::vector<int>& ignored) {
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
        // Signals set to SIG_IGN stay ignored across execve, so the program starts with them
        // ignored.
        for (const int signal : ignored) ::signal(signal, SIG_IGN);
        // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, and 127 marks the failure.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::vector<pid_t> startProgramsTogether(const std::vector<std::string>& args,
                                         const std::vector<std::filesystem::path>& outputs) {
    // Made before the fork: the children only wait, open, duplicate and execute.
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    int gate[2];
    // Without the pipe, no child is started and the list is empty.
    if (::pipe(gate) != 0) return {};
    std::vector<pid_t> pids;
    for (const std::filesystem::path& output : outputs) {
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(gate[1]);
            // The child has closed its copy of the write end, so the read sees end of file once
            // the parent closes its own. Were that copy still open, the read would never end.
            char byte = 0;
            // The end of the pipe opens the gate: the parent closed its end.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(gate[0]);
            const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, STDOUT_FILENO);
            dup2(file, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // The parent has closed both ends by this point, which is what releases every waiting child at
    // once.
    return pids;
}

}  // namespace corwin::test_support
