// corwin-unseal: prints every line of a sealed record file unsealed, one per
// line, as the receiving side reads it.
//
//   corwin-unseal [--] FILE

#include <iostream>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

namespace {

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-unseal",
        "usage: corwin-unseal [--] FILE\n"
        "       corwin-unseal --help | --version\n",
        "Prints every line of a sealed record file (ZKM/DIVerivi.Zkm) unsealed, one\n"
        "per line, as the receiving side reads it.\n"
        "\n"
        "Exit status: 0 printed, 1 the file cannot be read (Error N: description on\n"
        "standard error), 2 a mistake on the command line.\n"};
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& arg : corwin::cli::argumentsOf(argc, argv)) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.starts_with("-")) {
            if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
                return *answered;
            }
            return corwin::cli::usageError(program(), "unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return corwin::cli::usageError(program(), "missing FILE");
    if (files.size() > 1) return corwin::cli::usageError(program(), "one FILE at a time");
    try {
        // Sealed lines are single bytes per character, whatever they look like.
        for (const std::string& line :
             corwin::readTextLines(files.front(), corwin::FileEncoding::Windows1252))
            std::cout << corwin::toolbox::DesEncripta(line) << "\n";
    } catch (const corwin::VbError& e) {
        std::cerr << "Error " << e.number() << ": " << e.description() << "\n";
        return 1;
    }
    return 0;
}
