#pragma once
// One run of a program as the tool tests make it: its status and output.
// Compiled once, in the corwin_test_support library.

#include <filesystem>
#include <string>
#include <vector>

namespace corwin::test {

// Whether a test may hold a program to a small address space (ulimit -v):
// not under the address sanitizer, whose shadow memory alone takes terabytes
// of it. Such a test then shows the same bounded reading without the cap.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCanBeCapped = false;
#else
inline constexpr bool kAddressSpaceCanBeCapped = true;
#endif

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& p);
std::string shellQuote(const std::string& arg);

// Runs `command` through the shell with its standard output and error
// captured; `scratch` names the folder they are kept in for the moment.
Outcome runCaptured(std::string command, const std::string& scratch);

// Runs a program with no input. Its install root, unless an argument names
// another, is an empty folder, so nothing can touch a real installation.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace corwin::test
