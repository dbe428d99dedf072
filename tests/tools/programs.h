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

#include "tests/tools/program_runs.h"

namespace corwin::test {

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
