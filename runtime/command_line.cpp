#include "runtime/command_line.h"

#include <iostream>

#include "runtime/journal_stream.h"
#include "runtime/version.h"

namespace corwin::cli {

void printHelp(const Program& program, std::ostream& out) {
    out << program.usage;
    if (!program.description.empty()) out << "\n" << program.description;
}

void printVersion(const Program& program, std::ostream& out) {
    out << program.name << " " << kVersion << "\n" << program.suite << "\n";
}

int usageError(const Program& program, const std::string& reason) {
    std::cerr << logPriority(LogPriority::Error) << program.name << ": " << reason << "\n"
              << program.usage;
    return kUsageStatus;
}

std::optional<int> answerStandardOption(const Program& program, const std::string& arg) {
    if (arg == "--help" || arg == "-h") {
        printHelp(program, std::cout);
        return 0;
    }
    if (arg == "--version") {
        printVersion(program, std::cout);
        return 0;
    }
    return std::nullopt;
}

std::vector<std::string> argumentsOf(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

OptionValue takeValue(const std::vector<std::string>& args, std::size_t& at,
                      const std::string& option, std::string& value) {
    const std::string& arg = args[at];
    if (arg == option) {
        if (at + 1 >= args.size()) return OptionValue::Missing;
        value = args[++at];
        return OptionValue::Found;
    }
    if (option.starts_with("--") && arg.starts_with(option + "=")) {
        value = arg.substr(option.size() + 1);
        return OptionValue::Found;
    }
    return OptionValue::NotThisOption;
}

}  // namespace corwin::cli
