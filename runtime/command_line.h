#pragma once
// The command-line conventions every program of the suite shares: --help or
// -h prints the usage and a short description on standard output, --version
// the program's name and the suite's version, both ending with status 0; a
// mistake on the command line prints its reason and the usage on standard
// error and ends with status 2.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corwin::cli {

inline constexpr int kUsageStatus = 2;

struct Program {
    std::string name;         // as it is typed, "corwin-call"
    std::string usage;        // whole lines, each ending in a newline
    std::string description;  // what the program does, for --help
    std::string suite = "Part of the Corvana suite.";
};

void printHelp(const Program& program, std::ostream& out);
void printVersion(const Program& program, std::ostream& out);

// Prints "NAME: REASON" and the usage on standard error.
[[nodiscard]] int usageError(const Program& program, const std::string& reason);

// When `arg` is --help, -h or --version, answers it and gives the status to
// end with.
[[nodiscard]] std::optional<int> answerStandardOption(const Program& program,
                                                      const std::string& arg);

// The words after the program's name.
[[nodiscard]] std::vector<std::string> argumentsOf(int argc, char** argv);

// An option that takes a value, as "OPTION VALUE" or, for a long option, as
// "OPTION=VALUE". On Found, `at` is left on the last word used.
enum class OptionValue { NotThisOption, Found, Missing };
[[nodiscard]] OptionValue takeValue(const std::vector<std::string>& args, std::size_t& at,
                                    const std::string& option, std::string& value);

}  // namespace corwin::cli
