#pragma once
// Text files as the suite keeps them on disk: single-byte Windows-1252, lines
// ended by CR LF. Reading: a line ends at CR LF, at a lone CR or at a lone LF
// (files written with Linux editors read the same as the suite's own); a file that is valid UTF-8
// and not plain ASCII is read as UTF-8. Failures raise VbError (53 file not found, 61 disk full,
// 75 access error, 76 path not found).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/posix_file.h"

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

// Raises 75 for `path`, which is no regular file (a FIFO, a device or a
// socket): nothing is read from it or written to it by name.
[[noreturn]] void raiseNotRegularFile(const std::filesystem::path& path);

// The file's bytes as they are on disk (no decoding). Only a regular file is
// read: a FIFO, a device or a socket raises 75 at once (the open never waits
// for a writer at the other end). A `limit` other than 0 is the most bytes
// read: a longer file raises 75 naming the limit, without reading it.
std::string readFileBytes(const std::filesystem::path& path, Links links = Links::Follow,
                          std::uint64_t limit = 0);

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

// Where a write of `path` with Links::Follow goes: `path` itself, or, when it
// is a symbolic link, the file at the end of its chain of links. A link is
// followed only when it belongs to the writer (the process's effective user)
// or to the superuser; a link of any other user, in a folder others may write
// to or in that user's own folder alike, and dangling or not, raises 75
// naming it, and so does a chain of more than 40 links. Every link of the
// chain is checked (links among the folders above a name are the system's to
// follow). With Links::Refuse a link in the file's place raises 75.
std::filesystem::path writeTarget(const std::filesystem::path& path, Links links);

// Raises 75 for `link`, a symbolic link of another user in the way of a
// write of `path`.
[[noreturn]] void raiseLinkOfAnotherUser(const std::filesystem::path& path,
                                         const std::filesystem::path& link);

// How long a writer waits for another writer to finish before it gives up.
inline constexpr std::chrono::seconds kWriteLockWait{5};

// Takes the exclusive lock that writers of `guarded` share: an advisory lock
// (flock) on the file `lockFile`, opened for writing, so only those who may
// open it for writing can hold it. A new lock file is made without following
// a link, with the owner and group of `guarded` (when the process may give
// them) and read and write rights for exactly those who may write `guarded`
// (the owner alone for a new file). Waits at most `wait` for another holder;
// raises 75 naming `guarded` when the wait runs out, when the lock file is
// no regular file or cannot be opened or made (a folder the writer may not
// write to), 76 when its folder is missing. Closing the descriptor releases
// the lock; the lock file stays for the next writer.
posix::FileDescriptor lockForWriting(const std::filesystem::path& lockFile,
                                     const std::filesystem::path& guarded,
                                     std::chrono::milliseconds wait = kWriteLockWait);

// Writes bytes to a temporary file beside the target and renames it over the
// target, so a crash never leaves a half-written file. The data is flushed to
// disk before the rename; an existing target keeps its permission bits, its
// owner and its group (where the process may not keep them, 75 is raised and
// the target stays as it was). A target that is a symbolic link is replaced
// at the end of its links where writeTarget follows them, otherwise 75 is
// raised (the link and what it points to stay as they are). A target that is
// no regular file (a FIFO, a device) raises 75 and stays.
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
