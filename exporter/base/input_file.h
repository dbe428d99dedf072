#pragma once
// The files an administrator puts below the install root for the run to read
// (the configuration file and the terminal list) are read only when they are
// what they seem: a regular file, opened without waiting (a FIFO in a file's
// place must not hold the run, and the run lock with it, forever) and read up
// to a bound (a link to /dev/zero, or a file grown by mistake, must not eat
// the machine's memory).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corwin::exporter {

// Far more than any configuration or terminal list (a list line is some 30
// bytes: this is over 100,000 terminals).
inline constexpr std::uint64_t kMostInputFileBytes = 4u << 20;

struct InputFileRead {
    // The file's bytes, when it could be read.
    std::optional<std::string> bytes;
    // When it could not be opened, the errno of the open (ENOENT: missing);
    // 0 otherwise.
    int openError = 0;
    // Why it was not read, in Spanish, to follow the file's name ("no es un
    // archivo común (es una FIFO)", "mide 524288000 bytes (500 MB), más de
    // los 4 MB que se aceptan"); empty when it was read.
    std::string problem;
};

// Reads `file` (symbolic links followed: the file they name is held to the
// same rules) when it is a regular file of at most `most` bytes.
[[nodiscard]] InputFileRead readInputFile(const std::filesystem::path& file,
                                          std::uint64_t most = kMostInputFileBytes);

// Why the configuration file `config` cannot be read at all, as one Spanish
// line that names it: it is not a regular file, is larger than
// kMostInputFileBytes, cannot be opened, or is saved as UTF-16 or UTF-32
// (told by its byte order mark, or without one by the NUL bytes of its
// text), which its readers would take for junk. Nothing when it can be read,
// and nothing for a missing file (the run asks about that one). The run and
// --check stop with ConfigurationRefused on it, and nothing else reads it.
std::optional<std::string> configFileProblem(const std::filesystem::path& config);


}  // namespace corwin::exporter
