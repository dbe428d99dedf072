// corwin-seal: seals the mail password into Clave= of [SetUp.Mail] of the
// configuration file, on the machine that runs the exporter.
//
//   corwin-seal [--root DIR]
//
// The password is read from the terminal without echo, or from standard
// input when that is not a terminal; never from the command line, where other
// users and the shell history would see it.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/mail/password_sealing.h"
#include "exporter/mail/secret_memory.h"
#include "runtime/command_line.h"
#include "runtime/file_system.h"
#include "runtime/scope_guard.h"

namespace {

namespace mail = corwin::exporter::mail;

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-seal",
        "usage: corwin-seal [--root DIR]\n"
        "       corwin-seal --help | --version\n",
        "Seals the mail password and writes it as Clave= into [SetUp.Mail] of\n"
        "CorSetUp.Ini in the install root. The password is read from the terminal\n"
        "without echo (twice), or as the first line of standard input when that is\n"
        "not a terminal. The file is replaced in one step; every other line, its\n"
        "owner, its mode and its encoding stay. Then run Pakto_eMail --check.\n"
        "\n"
        "  --root DIR  the install root (else CORWIN_ROOT, else /var/lib/corwin)\n"
        "\n"
        "Exit status: 0 written, 1 nothing written (the reason on standard error),\n"
        "2 a mistake on the command line.\n"};
    return p;
}

// One line from standard input, without its line end; nothing at end of input.
std::optional<std::string> readLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asks on the terminal with echo off; the terminal's settings come back
// however the reading ends.
std::optional<std::string> askWithoutEcho(const char* prompt) {
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto restore = corwin::onScopeExit([&] {
        if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    });
    std::cerr << prompt << std::flush;
    return readLine();
}

// The password, or nothing with the reason already on standard error.
std::optional<std::string> readPassword() {
    if (!::isatty(STDIN_FILENO)) {
        auto line = readLine();
        if (!line) std::cerr << "corwin-seal: no password on standard input\n";
        return line;
    }
    auto first = askWithoutEcho("Mail password: ");
    if (!first) return std::nullopt;
    auto again = askWithoutEcho("The same password again: ");
    const bool same = again && *again == *first;
    if (again) mail::wipe(*again);
    if (!same) {
        mail::wipe(*first);
        std::cerr << "corwin-seal: the two passwords differ; nothing was written\n";
        return std::nullopt;
    }
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = corwin::cli::argumentsOf(argc, argv);
    std::string root;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string value;
        if (const auto found = corwin::cli::takeValue(words, i, "--root", value);
            found != corwin::cli::OptionValue::NotThisOption) {
            if (found == corwin::cli::OptionValue::Missing)
                return corwin::cli::usageError(program(), "missing value after --root");
            root = value;
            continue;
        }
        if (const auto answered = corwin::cli::answerStandardOption(program(), words[i]))
            return *answered;
        // A password typed as an argument is refused before anything is read.
        return corwin::cli::usageError(
            program(), words[i].starts_with("-")
                           ? "unknown option " + words[i]
                           : "unexpected argument (the password is never taken from the "
                             "command line)");
    }
    if (!root.empty()) corwin::setInstallRoot(root);

    mail::keepProcessNotDumpable();
    const std::filesystem::path folder = corwin::installRoot();
    const std::string fileName(corwin::exporter::kConfigFileName);
    const std::filesystem::path configFile =
        corwin::findNoCase(folder, fileName).value_or(folder / fileName);
    if (!std::filesystem::is_regular_file(configFile)) {
        std::cerr << "corwin-seal: there is no configuration file " << configFile.string()
                  << "; nothing was written\n";
        return 1;
    }

    std::optional<std::string> password = readPassword();
    if (!password) return 1;
    const mail::Secret held(std::move(*password));
    const mail::SealOutcome outcome = mail::sealPasswordInto(configFile, held.text());
    if (!outcome) {
        std::cerr << "corwin-seal: " << outcome.refusal << "\n";
        return 1;
    }
    std::cout << "The sealed password is written as Clave= in [SetUp.Mail] of "
              << configFile.string() << ".\n";
    if (!outcome.overriddenBy.empty()) {
        std::cout << "Note: " << outcome.overriddenBy
                  << " is set and wins over Clave; remove it to use the sealed password.\n";
    }
    std::cout << "Check the mail login now: Pakto_eMail"
              << (root.empty() ? std::string() : " --root " + root) << " --check\n";
    return 0;
}
