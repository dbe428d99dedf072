// corwin-seal: seals the mail password into Clave= of [SetUp.Mail] of the
// configuration file, on the machine that runs the exporter.
//
//   corwin-seal [--root DIR]
//
// The password is read from the terminal without echo, or from standard
// input when that is not a terminal; never from the command line, where other
// users and the shell history would see it. It runs as root on a root the
// service user owns, so it writes nothing a link or a second name put in the
// file's place could send elsewhere. Its messages are in Spanish, like the
// exporter's.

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
        "Uso: corwin-seal [--root DIR]\n"
        "     corwin-seal --help | --version\n",
        "Sella la clave del correo y la escribe como Clave= en [SetUp.Mail] de\n"
        "CorSetUp.Ini en la raíz de instalación. La clave se lee de la terminal sin\n"
        "eco (dos veces), o como la primera línea de la entrada estándar cuando esta\n"
        "no es una terminal. El archivo se reemplaza de una vez; las demás líneas, su\n"
        "dueño, su modo y su codificación se quedan. Un enlace simbólico, un archivo\n"
        "con otro nombre (enlace duro), algo que no sea un archivo común o un archivo\n"
        "en UTF-16 o UTF-32 en su lugar se rechaza sin escribir nada. Después, corra\n"
        "Pakto_eMail --check.\n"
        "\n"
        "  --root DIR  la raíz de instalación (si no, CORWIN_ROOT o /var/lib/corwin)\n"
        "\n"
        "Estado de salida: 0 escrita, 1 no se escribió nada (el motivo en la salida\n"
        "de errores), 2 error en la línea de órdenes.\n"};
    return p;
}

// Far longer than any mail password; a line longer than this (standard
// input joined to /dev/zero, a binary file) is no password, and is not held
// in memory whole.
constexpr std::size_t kLongestLine = 4096;

// One line from standard input, without its line end; nothing at end of input
// or past kLongestLine, which is said on standard error.
std::optional<std::string> readLine() {
    std::string line;
    bool ended = false;
    for (int c = std::cin.get(); c != std::char_traits<char>::eof(); c = std::cin.get()) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (line.size() == kLongestLine) {
            mail::wipe(line);
            std::cerr << "corwin-seal: la línea de la clave pasa de " << kLongestLine
                      << " bytes; no se escribió nada\n";
            return std::nullopt;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!ended && line.empty()) return std::nullopt;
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
        if (!line && std::cin.eof())
            std::cerr << "corwin-seal: no hay clave en la entrada estándar; no se escribió nada\n";
        return line;
    }
    auto first = askWithoutEcho("Clave del correo: ");
    if (!first) return std::nullopt;
    auto again = askWithoutEcho("La misma clave otra vez: ");
    const bool same = again && *again == *first;
    if (again) mail::wipe(*again);
    if (!same) {
        mail::wipe(*first);
        std::cerr << "corwin-seal: las dos claves no coinciden; no se escribió nada\n";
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
                return corwin::cli::usageError(program(), "falta el valor de --root");
            root = value;
            continue;
        }
        if (const auto answered = corwin::cli::answerStandardOption(program(), words[i]))
            return *answered;
        // A password typed as an argument is refused before anything is read.
        return corwin::cli::usageError(
            program(), words[i].starts_with("-")
                           ? "opción desconocida: " + words[i]
                           : "argumento de más: la clave nunca se toma de la línea de órdenes");
    }
    if (!root.empty()) corwin::setInstallRoot(root);

    mail::keepProcessNotDumpable();
    const std::filesystem::path folder = corwin::installRoot();
    const std::string fileName(corwin::exporter::kConfigFileName);
    const std::filesystem::path configFile =
        corwin::findNoCase(folder, fileName).value_or(folder / fileName);
    // Refused before the password is asked for.
    if (const auto refusal = mail::configFileRefusal(configFile)) {
        std::cerr << "corwin-seal: " << *refusal << "; no se escribió nada\n";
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
    std::cout << "La clave sellada quedó escrita como Clave= en [SetUp.Mail] de "
              << configFile.string() << ".\n";
    if (!outcome.overriddenBy.empty()) {
        std::cout << "Nota: " << outcome.overriddenBy
                  << " está configurada y gana sobre Clave; quítela para usar la clave "
                     "sellada.\n";
    }
    std::cout << "Revise ahora el acceso al correo: Pakto_eMail"
              << (root.empty() ? std::string() : " --root " + root) << " --check\n";
    return 0;
}
