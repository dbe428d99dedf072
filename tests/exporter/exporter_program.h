#pragma once
// Starting the Pakto_eMail program itself from a test, its standard output
// and standard error going to one file. The program's path is the including
// test program's CORWIN_EXPORTER_PATH.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_start.h"

namespace corwin::test_support {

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

// Starts `Pakto_eMail --root ROOT` once per output file, all at the same
// moment; returns their process ids.
inline std::vector<pid_t> startExportersTogether(
    const std::filesystem::path& root, const std::vector<std::filesystem::path>& outputs) {
    return startProgramsTogether({CORWIN_EXPORTER_PATH, "--root", root.string()}, outputs);
}

}  // namespace corwin::test_support
