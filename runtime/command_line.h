#pragma once
// The command-line conventions every program of the suite shares: --help or
// -h prints the usage and a short description on standard output, --version
// the program's name and the suite's version, both ending with status 0; a
// mistake on the command line prints its reason and the usage on standard
// error and ends with status 2.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corwin::cli {

inline constexpr int kUsageStatus = 2;

struct Program {
    std::string name;         // as it is typed, "corwin-call"
    std::string usage;        // whole lines, each ending in a newline: "Uso: ..."
    std::string description;  // what the program does, for --help
    std::string suite = "Parte de la suite Corvana.";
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

// A program's options as a table, parsed in one place and shown by --help.
struct Option {
    std::string name;  // "--root"
    // The name of its value in the usage ("DIR"); empty for an option that
    // takes none, which is then given as its name alone.
    std::string value = {};
    // What it does, for --help: lines separated by "\n", without their indent.
    std::string help = {};
    // The reason told when its value is missing.
    std::string missing = {};
    // The reason its value is not taken, or nothing when it is.
    std::function<std::optional<std::string>(const std::string& value)> refuse = {};
};

// The options a command line gave: each one's last value (empty for an
// option without value).
class GivenOptions {
  public:
    bool has(const std::string& name) const { return given_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    void give(const std::string& name, std::string value) { given_[name] = std::move(value); }

  private:
    std::map<std::string, std::string> given_;
};

// Parses `args` in their order against `options`: --help, -h and --version
// are answered where they come (answerStandardOption); the first word that
// is no option ("<unknown><word>"), a missing value or a value refused ends
// with usageError. The status to end with, or the options given.
[[nodiscard]] std::variant<int, GivenOptions> parseOptions(const Program& program,
                                                           const std::vector<Option>& options,
                                                           const std::vector<std::string>& args,
                                                           const std::string& unknown);

// The options' lines for --help: each option and its value in a column of
// `column` characters after a two-space indent (on a line of its own when it
// does not fit), its help beside and below it.
[[nodiscard]] std::string optionsHelp(const std::vector<Option>& options, std::size_t column = 12);

}  // namespace corwin::cli
