/*
 * Runs a command through the shell, captures its output, and returns its exit status and both
 * streams. runCaptured adds redirections that send standard output and error to two files in a
 * temporary folder named after the scratch name and this process's id. It reads both files back
 * whole and then removes the folder. runProgram sets CORWIN_ROOT to another per-process temporary
 * folder, quotes the program and each argument, reads input from /dev/null, and removes that root
 * afterwards. The status is the exit code, or -1 when the shell did not exit normally, for example
 * when it was killed by a signal.
 */
#include "tests/tools/program_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corwin::test {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string shellQuote(const std::string& arg) {
    std::string q = "'";
    // Each quote closes the quoted string, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome runCaptured(std::string command, const std::string& scratch) {
    const auto dir =
        std::filesystem::temp_directory_path() / (scratch + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    command +=
        " >" + shellQuote((dir / "out").string()) + " 2>" + shellQuote((dir / "err").string());
    const int raw = std::system(command.c_str());
    Outcome o;
    // A run ended by a signal has no exit code, so it is reported as -1, the same as a default
    // Outcome.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir / "out");
    o.err = slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return o;
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& args) {
    const auto root =
        std::filesystem::temp_directory_path() / ("corwin_cli_root_" + std::to_string(::getpid()));
    std::string command = "CORWIN_ROOT=" + shellQuote(root.string()) + " " + shellQuote(program);
    for (const auto& a : args) command += " " + shellQuote(a);
    Outcome o = runCaptured(command + " </dev/null", "corwin_cli");
    std::filesystem::remove_all(root);
    return o;
}

}  // namespace corwin::test
