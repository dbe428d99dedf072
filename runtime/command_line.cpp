/*
 * Carries out the suite's shared command-line handling. parseOptions walks the words in order,
 * answers --help, -h and --version through answerStandardOption, matches every other word against
 * the option table, and keeps each option's last value in GivenOptions. An unknown word, a missing
 * value or a refused value stops parsing through usageError, which yields status 2. optionsHelp
 * lays out the same table for --help.
 */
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
    // argv[0], the program's name, is skipped; an argc of 0 or 1 gives an empty list.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

OptionValue takeValue(const std::vector<std::string>& args, std::size_t& at,
                      const std::string& option, std::string& value) {
    const std::string& arg = args[at];
    if (arg == option) {
        if (at + 1 >= args.size()) return OptionValue::Missing;
        // `at` moves onto the value, so the caller's loop skips past it.
        value = args[++at];
        return OptionValue::Found;
    }
    // Only long options take the OPTION=VALUE form: with "--root", the word "--root=/srv" gives
    // "/srv".
    if (option.starts_with("--") && arg.starts_with(option + "=")) {
        value = arg.substr(option.size() + 1);
        return OptionValue::Found;
    }
    return OptionValue::NotThisOption;
}

std::optional<std::string> GivenOptions::value(const std::string& name) const {
    const auto it = given_.find(name);
    if (it == given_.end()) return std::nullopt;
    return it->second;
}

std::variant<int, GivenOptions> parseOptions(const Program& program,
                                             const std::vector<Option>& options,
                                             const std::vector<std::string>& args,
                                             const std::string& unknown) {
    GivenOptions given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Checked before the table, so --help anywhere ends with status 0, unless an earlier bad
        // word has already ended parsing.
        if (const auto answered = answerStandardOption(program, args[i])) return *answered;
        const Option* matched = nullptr;
        std::string value;
        for (const Option& option : options) {
            if (option.value.empty()) {
                if (args[i] != option.name) continue;
            } else {
                const OptionValue found = takeValue(args, i, option.name, value);
                if (found == OptionValue::NotThisOption) continue;
                if (found == OptionValue::Missing) return usageError(program, option.missing);
                if (option.refuse) {
                    if (const auto reason = option.refuse(value)) {
                        return usageError(program, *reason);
                    }
                }
            }
            matched = &option;
            break;
        }
        if (!matched) return usageError(program, unknown + args[i]);
        // A repeated option overwrites its earlier value; an option without a value records an
        // empty one.
        given.give(matched->name, std::move(value));
    }
    return given;
}

std::string optionsHelp(const std::vector<Option>& options, std::size_t column) {
    const std::string indent(2 + column, ' ');
    std::string text;
    for (const Option& option : options) {
        const std::string label =
            option.value.empty() ? option.name : option.name + " " + option.value;
        text += "  " + label;
        // The help starts in its column, two blanks at least after the label.
        if (label.size() + 2 <= column) {
            text += std::string(column - label.size(), ' ');
        } else {
            text += "\n" + indent;
        }
        std::size_t from = 0;
        while (true) {
            const std::size_t end = option.help.find('\n', from);
            // When no newline remains, end is npos and substr takes the rest; each further help
            // line gets the indent first.
            text += option.help.substr(from, end - from) + "\n";
            if (end == std::string::npos) break;
            text += indent;
            from = end + 1;
        }
    }
    return text;
}

}  // namespace corwin::cli
