#pragma once
// The suite's programs as the tool tests run them: their paths in this build
// and one run's status and output.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corwin::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string shellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `command` through the shell with its standard output and error
// captured; `scratch` names the folder they are kept in for the moment.
inline Outcome runCaptured(std::string command, const std::string& scratch) {
    const auto dir =
        std::filesystem::temp_directory_path() / (scratch + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    command += " >" + shellQuote((dir / "out").string()) + " 2>" +
               shellQuote((dir / "err").string());
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir / "out");
    o.err = slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return o;
}

// Runs a program with no input. Its install root, unless an argument names
// another, is an empty folder, so nothing can touch a real installation.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("corwin_cli_root_" + std::to_string(::getpid()));
    std::string command = "CORWIN_ROOT=" + shellQuote(root.string()) + " " + shellQuote(program);
    for (const auto& a : args) command += " " + shellQuote(a);
    Outcome o = runCaptured(command + " </dev/null", "corwin_cli");
    std::filesystem::remove_all(root);
    return o;
}

struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> missingValue;  // a command line one value short
    std::string manualPage;                 // in the man folder
};

// The programs this build made.
inline std::vector<Program> builtPrograms() {
    std::vector<Program> list;
#ifdef CORWIN_EXPORTER_PATH
    list.push_back({"Pakto_eMail", CORWIN_EXPORTER_PATH, {"--check", "--root"}, "Pakto_eMail.1"});
#endif
    list.push_back({"corwin-call", CORWIN_CALL_PATH, {"--root"}, "corwin-call.1"});
    list.push_back({"corwin-regsvr", CORWIN_REGSVR_PATH, {"-u"}, "corwin-regsvr.1"});
    list.push_back({"corwin-unseal", CORWIN_UNSEAL_PATH, {}, "corwin-unseal.1"});
    list.push_back({"corwin-seal", CORWIN_SEAL_PATH, {"--root"}, "corwin-seal.1"});
#ifdef CORWIN_EMULATOR_PATH
    list.push_back({"corwin-terminal-emulator", CORWIN_EMULATOR_PATH, {"--port"},
                    "corwin-terminal-emulator.1"});
#endif
#ifdef CORWIN_QNS_JPEG_PATH
    list.push_back({"qns-jpeg", CORWIN_QNS_JPEG_PATH, {"-q"}, "qns-jpeg.1"});
#endif
    return list;
}

inline std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace corwin::test
