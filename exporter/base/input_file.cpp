/*
 * Reads an input file only when it is a regular file within a byte bound, and otherwise says why
 * in Spanish. readInputFile checks kind and size with fstat on the open descriptor, then reads one
 * byte past the bound to catch growth; configFileProblem adds a wide-encoding check and lets
 * missing files pass.
 */
#include "exporter/base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exporter/base/system_error_text.h"
#include "runtime/posix_file.h"
#include "runtime/text_file.h"

namespace corwin::exporter {

namespace {

std::string kindText(mode_t mode) {
    if (S_ISDIR(mode)) return "es una carpeta";
    if (S_ISFIFO(mode)) return "es una FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "es un dispositivo";
    if (S_ISSOCK(mode)) return "es un socket";
    return "es de otra clase";
}

// "500 MB", "3 KB": a size for people, rounded down.
std::string roundSize(std::uint64_t bytes) {
    // Example: 524288000 bytes passes the 1 MiB test and shifts right by 20 to 500, giving "500
    // MB"; 1500 bytes gives "1 KB".
    if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1u << 10)) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

std::string tooBig(std::uint64_t size, std::uint64_t most) {
    return "mide " + std::to_string(size) + " bytes (" + roundSize(size) + "), más de los " +
           roundSize(most) + " que se aceptan";
}

}  // namespace

InputFileRead readInputFile(const std::filesystem::path& file, std::uint64_t most) {
    InputFileRead read;
    // O_NONBLOCK: opening a FIFO does not wait for a writer; it is refused
    // below as not a regular file.
    const posix::FileDescriptor fd =
        posix::FileDescriptor::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // openError is set only here, so configFileProblem can tell a missing file from one that
    // exists but cannot be examined or read.
    if (!fd.valid()) {
        read.openError = errno;
        read.problem = "no se puede abrir: " + systemErrorText(read.openError);
        return read;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        read.problem = "no se puede examinar: " + systemErrorText(errno);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.problem = "no es un archivo común (" + kindText(st.st_mode) + ")";
        return read;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > most) {
        read.problem = tooBig(size, most);
        return read;
    }
    // The file may grow while it is read: no more than the bound, and one
    // byte to tell.
    const std::size_t limit = static_cast<std::size_t>(most) + 1;
    // Starts at the reported size plus 4096 spare bytes, never above the limit: a 10-byte file
    // gets 4106 bytes and the loop ends at the first zero read.
    std::string bytes(std::min<std::uint64_t>(size + 4096, limit), '\0');
    std::size_t length = 0;
    while (length < limit) {
        // A file that has grown to fill the first buffer gets room up to the limit, never more.
        if (length == bytes.size()) bytes.resize(limit);
        const ssize_t n = ::read(fd.get(), bytes.data() + length, bytes.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.problem = "no se puede leer: " + systemErrorText(errno);
            return read;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    // Only a file that grew after fstat can get here, since its size was at most the bound.
    if (length > most) {
        read.problem =
            "creció mientras se leía a más de los " + roundSize(most) + " que se aceptan";
        return read;
    }
    bytes.resize(length);
    read.bytes = std::move(bytes);
    return read;
}

std::optional<std::string> configFileProblem(const std::filesystem::path& config) {
    const InputFileRead read = readInputFile(config);
    // A missing file, or a path part that is not a folder, is left to the caller's question rather
    // than refused.
    if (read.openError == ENOENT || read.openError == ENOTDIR) return std::nullopt;
    if (!read.bytes) {
        return "El archivo de configuración " + config.string() + " " + read.problem +
               "; la corrida no lo lee. ERROR: 75";
    }
    if (const auto encoding = wideTextEncoding(*read.bytes)) {
        return "El archivo de configuración " + config.string() + " está en " + *encoding +
               "; guárdelo como ANSI (Windows-1252) o UTF-8 para que se pueda leer ...";
    }
    return std::nullopt;
}

}  // namespace corwin::exporter
