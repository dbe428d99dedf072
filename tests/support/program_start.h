#pragma once
// Starting a program from a test, its standard output and standard error
// going to one file. Compiled once, in the corwin_test_support library.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corwin::test_support {

// This process's environment with `settings` ("NAME=VALUE") put in place of
// the entries of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings);

// Starts the program `args[0]` with `args`, with `environment` ("NAME=VALUE")
// set for it, its standard output and error going to `output`, and the
// signals `ignored` ignored from its start (as nohup starts a program);
// returns its process id.
pid_t startProgram(std::vector<std::string> args, const std::filesystem::path& output,
                   const std::vector<std::string>& environment = {},
                   const std::vector<int>& ignored = {});

// Starts the program `args[0]` with `args` once per output file. Each child
// waits at a gate until all are forked, so they start at the same moment;
// returns their process ids.
std::vector<pid_t> startProgramsTogether(const std::vector<std::string>& args,
                                         const std::vector<std::filesystem::path>& outputs);

}  // namespace corwin::test_support
