#pragma once
// Text files as the suite keeps them on disk: single-byte Windows-1252, lines
// ended by CR LF. Reading: a line ends at CR LF, at a lone CR or at a lone LF
// (files written with Linux editors read the same as the suite's own); a file that is valid UTF-8
// and not plain ASCII is read as UTF-8. Failures raise VbError (53 file not found, 61 disk full,
// 75 access error, 76 path not found).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corwin {

// Decodes file bytes to UTF-8 text by the rule above. A UTF-8 file's leading
// byte order mark (EF BB BF) is dropped.
std::string decodeFileText(std::string_view bytes);

// The encoding of bytes saved as UTF-16 or UTF-32, which the rule above cannot
// read (it would take them for Windows-1252 junk): "UTF-16 LE", "UTF-16 BE",
// "UTF-32 LE" or "UTF-32 BE" from the byte order mark, or without one, told
// by where the NUL bytes stand, the same followed by " sin BOM" (the words
// the exporter's messages show). Nothing for 8-bit or UTF-8 text, a stray
// NUL byte included.
std::optional<std::string> wideTextEncoding(std::string_view bytes);

// How a file's bytes are read: by the rule above, or always as Windows-1252
// (files the suite writes itself, such as sealed record files, whose bytes may
// happen to form valid UTF-8).
enum class FileEncoding { Detect, Windows1252 };
// Splits decoded text into lines by the rule above. A last line without an
// ending is a line; an ending at the very end adds no empty line.
std::vector<std::string> splitLines(std::string_view text);

// Whether a file whose own name is a symbolic link is read or written
// through it. Refuse: the link is never followed (the file is opened with
// O_NOFOLLOW) and the call raises 75 naming the file; links among the folders
// above it still count. A file with a second name (a hard link, which may
// stand anywhere on the same disk) is refused the same way, checked on the
// opened file itself. Files a program keeps below its install root are
// opened that way, so a link put in a file's place cannot send its writes, or
// the text it mails, anywhere else.
enum class Links { Follow, Refuse };

// Raises 75 for `path`, a symbolic link where a file of its own was expected.
[[noreturn]] void raiseLinkRefused(const std::filesystem::path& path);
// Raises 75 for `path`, a file that has another name besides its own.
[[noreturn]] void raiseHardLinkRefused(const std::filesystem::path& path);

// Raises 75 naming `path` when the file open on `fd` has more names than
// `path`. `secondName`, when given, is the one other name the file may have:
// a file with exactly two names passes when that second entry (not a
// symbolic link) is the same file.
void refuseOtherNames(int fd, const std::filesystem::path& path,
                      const std::filesystem::path& secondName = {});

// The file's bytes as they are on disk (no decoding).
std::string readFileBytes(const std::filesystem::path& path, Links links = Links::Follow);

std::string readTextFile(const std::filesystem::path& path,
                         FileEncoding encoding = FileEncoding::Detect);
std::vector<std::string> readTextLines(const std::filesystem::path& path,
                                       FileEncoding encoding = FileEncoding::Detect);

// Replaces the file with these lines, each ended by CR LF.
void writeTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines);
// Appends lines, each ended by CR LF; creates the file when missing. The
// lines go in whole or not at all: when the write fails part way (a full
// disk), the file is cut back to its length before the call, then 61 (disk
// full) or 75 is raised.
void appendTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     Links links = Links::Follow);
void appendTextLine(const std::filesystem::path& path, std::string_view line,
                    Links links = Links::Follow);
// Appends bytes that end in a line ending to the open file `fd`, which was
// `length` bytes long, with as few writes as the system allows (one, unless a
// write comes back short). When a write fails part way, the file is cut back
// to the last whole line that reached it. Returns 0 or the errno of the
// failed write; `kept` is the bytes that stay (all of them on success).
[[nodiscard]] int appendWholeLines(int fd, std::uint64_t length, std::string_view bytes,
                                   std::size_t& kept);

// Appends the bytes as they are, whole or not at all, as appendTextLines does.
void appendFileBytes(const std::filesystem::path& path, std::string_view bytes,
                     Links links = Links::Follow);

// Writes bytes to a temporary file beside the target and renames it over the
// target, so a crash never leaves a half-written file. The data is flushed to
// disk before the rename; an existing target keeps its permission bits, its
// owner and its group (where the process may not keep them, 75 is raised and
// the target stays as it was). A
// target that is a symbolic link is replaced through the link, or with
// Links::Refuse raises 75 (the link and what it points to stay as they are).
// The temporary file is always made afresh, never through a link in its way;
// its name begins with a dot and ends in digits (".name.tmp<pid>_..."), so no
// reader that picks files by their ending ever takes it for the target.
// A read-only target raises 75, a missing folder 76.
// A new file gets `newFileMode` when it is given (set after creation, so the
// process's umask does not narrow it), else the mode the umask leaves.
void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           Links links = Links::Follow,
                           std::filesystem::perms newFileMode = std::filesystem::perms::unknown);

}  // namespace corwin
