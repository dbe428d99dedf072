#pragma once
// A text file kept open for appending, one whole write per call: the activity
// log and the stamp files. Several handles, in this process or others, may
// append to the same file at once: every write goes down in a single write on
// a descriptor opened with O_APPEND, so lines never interleave.
//
// These files live in folders that other accounts may write (the install
// root belongs to the service account), and the programs that write them may
// run as the superuser. So the file is only ever one of its own: its name
// must not be a symbolic link (dangling or not: nothing is created at a
// link's end), the file must have no second name (a hard link to a file kept
// elsewhere), and it must be a regular file (a FIFO or a device put in its
// place is refused at once, never waited on). Links among the folders above
// the file still count.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/posix_file.h"

namespace corwin {

class AppendFile {
  public:
    // Opens `path` for appending, creating it when missing (mode 0666 less
    // the umask). Raises 76 when the folder is missing; 75 naming the file
    // when it cannot be opened for writing, and when it is a symbolic link,
    // has another name or is not a regular file.
    explicit AppendFile(const std::filesystem::path& path);
    AppendFile(AppendFile&&) noexcept = default;
    AppendFile& operator=(AppendFile&&) noexcept = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Writes the line in Windows-1252 followed by CR LF. A CR or LF inside
    // the line is written as a blank, so no text a caller passes in can
    // start a line of its own. Raises 61 when the disk is full (what part of
    // the line got in stays), 75 when it cannot be written for another
    // reason.
    void writeLine(std::string_view line);
    // The same for several lines, in one write.
    void writeLines(const std::vector<std::string>& lines);

  private:
    void append(const std::string& bytes);

    std::filesystem::path path_;
    posix::FileDescriptor fd_;
};

// The text as one line: every CR and LF in it a blank.
std::string lineBreaksAsBlanks(std::string_view text);

}  // namespace corwin
