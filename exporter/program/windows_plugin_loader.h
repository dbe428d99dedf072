#pragma once
// Finds and loads the window plug-in of --gui (windows_plugin.h). It is
// looked for beside the program's libraries only: <program folder>/../lib/corwin
// (the installed tree), then the program's own folder (the build tree), never
// anywhere else on the system.

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/program/windows_plugin.h"

namespace corwin::exporter {

// The places looked at, in order, for the program at `program`.
std::vector<std::filesystem::path> windowsPluginCandidates(const std::filesystem::path& program);

// A loaded plug-in of the right version, or why there is none: `failure` is
// the whole message for standard error (without the program's name), naming
// the file and the loader's own text.
struct WindowsPluginLoad {
    CorvanaWindowsRunFunction run = nullptr;
    std::filesystem::path file;
    std::string failure;
};

// Loads the plug-in for the program at `program`. A loaded plug-in stays
// loaded until the process ends: the window toolkit it brings registers
// handlers that outlive the run.
[[nodiscard]] WindowsPluginLoad loadWindowsPlugin(const std::filesystem::path& program);

}  // namespace corwin::exporter
