#pragma once
// A text file kept open for appending, one whole line per write. Several
// handles, in this process or others, may append to the same file at once:
// every line goes down in a single write on a descriptor opened with
// O_APPEND, so lines never interleave.

#include <filesystem>
#include <string_view>

#include "runtime/posix_file.h"

namespace corwin::hours {

class AppendFile {
  public:
    // Opens `path` for appending, creating it when missing. Raises 76 when the
    // folder is missing, 75 when the file cannot be opened for writing.
    explicit AppendFile(const std::filesystem::path& path);
    AppendFile(AppendFile&&) noexcept = default;
    AppendFile& operator=(AppendFile&&) noexcept = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Writes the line in Windows-1252 followed by CR LF. Raises 75 when the
    // line cannot be written whole (a full disk, a lost device).
    void writeLine(std::string_view line);

  private:
    posix::FileDescriptor fd_;
};

}  // namespace corwin::hours
