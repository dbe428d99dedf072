#pragma once
// Starting the Pakto_eMail program itself from a test, its standard output
// and standard error going to one file.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corwin::test_support {

// Starts `Pakto_eMail --root ROOT [EXTRA...]`; returns its process id.
inline pid_t startExporter(const std::filesystem::path& root, const std::filesystem::path& output,
                           const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{CORWIN_EXPORTER_PATH, "--root", root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        dup2(file, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace corwin::test_support
