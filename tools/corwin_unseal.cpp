// corwin-unseal: prints every line of a sealed record file unsealed, one per
// line, as the receiving side reads it.
//
//   corwin-unseal [--] ARCHIVO

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command_line.h"
#include "runtime/posix_file.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

namespace {

namespace fs = std::filesystem;

// A record file holds one day's punches, a few tens of megabytes at the very
// most: a larger file is no record file and is refused before it is read.
constexpr std::uint64_t kLargestRecordFile = 256u << 20;
constexpr const char* kLargestRecordFileText = "256 MiB";

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-unseal",
        "Uso: corwin-unseal [--] ARCHIVO\n"
        "     corwin-unseal --help | --version\n",
        "Muestra cada línea de un archivo de registros sellado (ZKM/DIVerivi.Zkm) sin\n"
        "sellar, una por línea, como la lee quien lo recibe. ARCHIVO debe ser un\n"
        "archivo común de 256 MiB a lo más.\n"
        "\n"
        "Estado de salida: 0 mostrado, 1 el archivo no se puede leer (Error N:\n"
        "descripción en la salida de errores), 2 error en la línea de órdenes.\n"};
    return p;
}

[[noreturn]] void refuse(int number, const std::string& name, const std::string& why = {}) {
    corwin::raise(number, corwin::errorDescription(number) + ": " + name +
                              (why.empty() ? "" : " (" + why + ")"));
}

// The file's bytes. Only a regular file is read (a FIFO is opened without
// waiting for a writer, then refused), and no more of it than a record file
// can hold, even when it grows while it is read.
std::string readRecordFile(const std::string& name) {
    namespace posix = corwin::posix;
    const posix::FileDescriptor fd = posix::FileDescriptor::open(name, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) {
        const int e = errno;
        std::error_code ec;
        const fs::path folder = fs::path(name).parent_path();
        if (e == ENOENT && fs::is_directory(folder.empty() ? fs::path(".") : folder, ec)) {
            refuse(corwin::err::FileNotFound, name);
        }
        refuse(e == ENOENT || e == ENOTDIR ? corwin::err::PathNotFound
                                           : corwin::err::PathFileAccessError,
               name);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) refuse(corwin::err::PathFileAccessError, name);
    if (S_ISDIR(info.st_mode)) refuse(corwin::err::PathFileAccessError, name, "es una carpeta");
    if (!S_ISREG(info.st_mode)) {
        refuse(corwin::err::PathFileAccessError, name, "no es un archivo común");
    }
    const std::string tooLarge = std::string("pasa de ") + kLargestRecordFileText +
                                 ", más de lo que cabe en un archivo de registros";
    if (static_cast<std::uint64_t>(info.st_size) > kLargestRecordFile) {
        refuse(corwin::err::PathFileAccessError, name, tooLarge);
    }
    // One byte beyond the bound tells a file that grew past it.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > kLargestRecordFile) {
                refuse(corwin::err::PathFileAccessError, name, tooLarge);
            }
            bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, kLargestRecordFile + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(corwin::err::PathFileAccessError, name);
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

// Calls `line` with each line of `text`, cut as the suite reads text files
// (at CR LF, a lone CR or a lone LF; a last line without an ending counts),
// without keeping them all at once.
template <class Line>
void forEachLine(std::string_view text, Line&& line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        line(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) line(text.substr(start));
}

}  // namespace

int main(int argc, char** argv) {
    // Its errors reach a person, never a component's client: in Spanish, like
    // every other text of the tool.
    corwin::useSpanishErrorDescriptions();
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& arg : corwin::cli::argumentsOf(argc, argv)) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg.starts_with("-")) {
            if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
                return *answered;
            }
            return corwin::cli::usageError(program(), "opción desconocida: " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return corwin::cli::usageError(program(), "falta el ARCHIVO");
    if (files.size() > 1) return corwin::cli::usageError(program(), "un solo ARCHIVO a la vez");
    try {
        // Sealed lines are single bytes per character, whatever they look like.
        const std::string& name = files.front();
        std::size_t number = 0;
        forEachLine(readRecordFile(name), [&](std::string_view line) {
            ++number;
            std::string text;
            try {
                text = corwin::toolbox::DesEncripta(corwin::cp1252ToUtf8(line));
            } catch (const corwin::VbError& e) {
                // The lines before it are printed: say which one is not sealed.
                corwin::raise(e.number(), e.description() + ": la línea " + std::to_string(number) +
                                              " de " + name + " no está sellada");
            }
            std::cout << text << "\n";
        });
    } catch (const corwin::VbError& e) {
        std::cerr << "Error " << e.number() << ": " << e.description() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "Error " << corwin::err::OutOfMemory << ": "
                  << corwin::errorDescription(corwin::err::OutOfMemory) << "\n";
        return 1;
    }
    return 0;
}
