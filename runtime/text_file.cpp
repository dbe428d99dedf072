#include "runtime/text_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "runtime/file_system.h"
#include "runtime/posix_file.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace fs = std::filesystem;

using posix::FileDescriptor;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p.empty() ? fs::path(".") : p, ec);
}

// The flags that keep an open from following a link in the file's own name.
int linkFlags(Links links) {
    return links == Links::Refuse ? O_NOFOLLOW : 0;
}

// An open refused with O_NOFOLLOW fails with ELOOP: the file is a link.
void refuseLink(const fs::path& path, Links links, int e) {
    if (links == Links::Refuse && e == ELOOP) raiseLinkRefused(path);
}

// The error of a failed write to `path`: 61 for a full disk, 75 for anything else.
[[noreturn]] void raiseWriteError(const fs::path& path, int e) {
    if (e == ENOSPC || e == EDQUOT) raiseFileError(err::DiskFull, path);
    raiseFileError(err::PathFileAccessError, path);
}

// The error number for a failed open of `path` (errno in `e`). A missing entry
// is "file not found" when its folder exists and "path not found" otherwise.
int openErrorNumber(const fs::path& path, int e) {
    switch (e) {
        case ENOENT:
            return isFolder(path.parent_path()) ? err::FileNotFound : err::PathNotFound;
        case ENOTDIR:
            return err::PathNotFound;
        default:
            return err::PathFileAccessError;
    }
}

std::string encodeLines(const std::vector<std::string>& lines) {
    std::string out;
    size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    out.reserve(size);
    for (const auto& line : lines) {
        out += utf8ToCp1252(line);
        out += "\r\n";
    }
    return out;
}

// A name for a temporary file beside `target` that is unlikely to be taken.
fs::path temporaryBeside(const fs::path& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = "." + target.filename().string() + ".tmp" + std::to_string(::getpid()) +
                       "_" + std::to_string(counter++) + "_" + std::to_string(tick % 1000000) +
                       "_" + std::to_string(attempt);
    return target.parent_path() / name;
}

// Gives the open new file the owner and group of the target it replaces; a
// file the process made already has them when they are its own.
bool keepOwner(int fd, const struct stat& target) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if (made.st_uid == target.st_uid && made.st_gid == target.st_gid) return true;
    return ::fchown(fd, target.st_uid, target.st_gid) == 0;
}

}  // namespace

void raiseLinkRefused(const fs::path& path) {
    raise(err::PathFileAccessError, "El archivo " + path.string() +
                                        " es un enlace simbólico; no se lee ni se escribe a "
                                        "través de él");
}

void raiseNotRegularFile(const fs::path& path) {
    raise(err::PathFileAccessError, "El archivo " + path.string() +
                                        " no es un archivo común (es una FIFO, un dispositivo o "
                                        "un socket); no se lee ni se escribe");
}

void raiseLinkOfAnotherUser(const fs::path& path, const fs::path& link) {
    const std::string which = link == path ? "es un enlace simbólico de otro usuario"
                                           : "lleva por el enlace simbólico " + link.string() +
                                                 ", de otro usuario";
    raise(err::PathFileAccessError,
          "El archivo " + path.string() + " " + which + "; no se escribe a través de él");
}

void raiseHardLinkRefused(const fs::path& path) {
    raise(err::PathFileAccessError, "El archivo " + path.string() +
                                        " tiene otro nombre (un enlace duro); no se lee ni se "
                                        "escribe a través de él");
}

void refuseOtherNames(int fd, const fs::path& path, const fs::path& secondName) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) raiseFileError(err::PathFileAccessError, path);
    if (st.st_nlink <= 1) return;
    struct stat other {};
    if (st.st_nlink == 2 && !secondName.empty() && ::lstat(secondName.c_str(), &other) == 0 &&
        !S_ISLNK(other.st_mode) && other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
        return;
    }
    raiseHardLinkRefused(path);
}

std::string decodeFileText(std::string_view bytes) {
    if (!isAscii(bytes) && isValidUtf8(bytes)) {
        if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
        return std::string(bytes);
    }
    return cp1252ToUtf8(bytes);
}

namespace {

// How many NUL bytes stand at each position modulo `width` of `bytes`.
std::array<std::size_t, 4> nulsByPosition(std::string_view bytes, std::size_t width) {
    std::array<std::size_t, 4> nuls{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') ++nuls[i % width];
    }
    return nuls;
}

}  // namespace

std::optional<std::string> wideTextEncoding(std::string_view bytes) {
    // The byte order marks; UTF-32 LE's begins with UTF-16 LE's.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return "UTF-32 LE";
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return "UTF-32 BE";
    if (bytes.starts_with("\xFF\xFE")) return "UTF-16 LE";
    if (bytes.starts_with("\xFE\xFF")) return "UTF-16 BE";
    // Without a mark: text of 8-bit or UTF-8 characters has no NUL byte,
    // while the Latin letters, digits and signs of a settings file leave
    // one, two or three NUL bytes in each character of UTF-16 or UTF-32, in
    // the same places of every character. A stray NUL is not wide text.
    const std::string_view sample = bytes.substr(0, 4096);
    if (sample.find('\0') == std::string_view::npos) return std::nullopt;
    const auto mostly = [&](std::size_t nuls, std::size_t width) {
        // Three in four characters at least, and a whole character at least.
        return nuls > 0 && nuls * 4 >= sample.size() / width * 3;
    };
    const auto rarely = [&](std::size_t nuls, std::size_t width) {
        return nuls * 8 <= sample.size() / width;  // one in eight at most
    };
    const auto quads = nulsByPosition(sample, 4);
    if (mostly(quads[2], 4) && mostly(quads[3], 4) && rarely(quads[0], 4)) {
        return "UTF-32 LE sin BOM";
    }
    if (mostly(quads[0], 4) && mostly(quads[1], 4) && rarely(quads[3], 4)) {
        return "UTF-32 BE sin BOM";
    }
    const auto pairs = nulsByPosition(sample, 2);
    if (mostly(pairs[1], 2) && rarely(pairs[0], 2)) return "UTF-16 LE sin BOM";
    if (mostly(pairs[0], 2) && rarely(pairs[1], 2)) return "UTF-16 BE sin BOM";
    return std::nullopt;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

namespace {

[[noreturn]] void raiseTooLarge(const fs::path& path, std::uint64_t limit) {
    raise(err::PathFileAccessError, "El archivo " + path.string() + " pasa de " +
                                        std::to_string(limit) +
                                        " bytes, lo más que se lee de él; no se lee");
}

}  // namespace

std::string readFileBytes(const fs::path& path, Links links, std::uint64_t limit) {
    if (path.empty()) raise(err::PathFileAccessError);
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const FileDescriptor fd = FileDescriptor::open(path, O_RDONLY | O_NONBLOCK | linkFlags(links));
    if (!fd.valid()) {
        const int e = errno;
        refuseLink(path, links, e);
        raiseFileError(openErrorNumber(path, e), path);
    }
    if (links == Links::Refuse) refuseOtherNames(fd.get(), path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        raiseFileError(err::PathFileAccessError, path);
    if (!S_ISREG(st.st_mode)) raiseNotRegularFile(path);
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (limit != 0 && size > limit) raiseTooLarge(path, limit);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    // A file that grows while it is read is cut off one byte past the limit.
    char buffer[65536];
    for (;;) {
        std::size_t want = sizeof buffer;
        if (limit != 0) want = static_cast<std::size_t>(std::min<std::uint64_t>(
                            want, limit + 1 - std::min<std::uint64_t>(bytes.size(), limit)));
        const ssize_t n = ::read(fd.get(), buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raiseFileError(err::PathFileAccessError, path);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (limit != 0 && bytes.size() > limit) raiseTooLarge(path, limit);
    }
    return bytes;
}

std::string readTextFile(const fs::path& path, FileEncoding encoding) {
    const std::string bytes = readFileBytes(path);
    return encoding == FileEncoding::Windows1252 ? cp1252ToUtf8(bytes) : decodeFileText(bytes);
}

std::vector<std::string> readTextLines(const fs::path& path, FileEncoding encoding) {
    return splitLines(readTextFile(path, encoding));
}

void writeTextLines(const fs::path& path, const std::vector<std::string>& lines) {
    replaceFileAtomically(path, encodeLines(lines));
}

int appendWholeLines(int fd, std::uint64_t length, std::string_view bytes, std::size_t& kept) {
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : EIO;
        break;
    }
    if (error == 0) {
        kept = bytes.size();
        return 0;
    }
    // The lines that reached the file whole stay; a torn one goes again, so
    // the next append never extends it.
    const std::size_t end = bytes.substr(0, written).rfind('\n');
    kept = end == std::string_view::npos ? 0 : end + 1;
    if (kept < written) {
        [[maybe_unused]] const bool cut =
            ::ftruncate(fd, static_cast<off_t>(length + kept)) == 0;
    }
    return error;
}

void appendFileBytes(const fs::path& path, std::string_view bytes, Links links) {
    if (path.empty()) raise(err::PathFileAccessError);
    FileDescriptor fd =
        FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT | linkFlags(links));
    if (!fd.valid()) {
        const int e = errno;
        refuseLink(path, links, e);
        // With O_CREAT a missing entry can only be a missing folder.
        raiseFileError(e == ENOENT || e == ENOTDIR ? err::PathNotFound : err::PathFileAccessError,
                       path);
    }
    if (links == Links::Refuse) refuseOtherNames(fd.get(), path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) raiseFileError(err::PathFileAccessError, path);
    if (const int e = posix::writeAll(fd.get(), bytes); e != 0) {
        // Whatever part of the bytes reached the file goes again, so the
        // file never ends in a torn line that the next append would extend.
        [[maybe_unused]] const bool cut = ::ftruncate(fd.get(), st.st_size) == 0;
        raiseWriteError(path, e);
    }
    if (fd.close() != 0) raiseFileError(err::PathFileAccessError, path);
}

void appendTextLines(const fs::path& path, const std::vector<std::string>& lines, Links links) {
    appendFileBytes(path, encodeLines(lines), links);
}

void appendTextLine(const fs::path& path, std::string_view line, Links links) {
    appendTextLines(path, {std::string(line)}, links);
}

fs::path writeTarget(const fs::path& path, Links links) {
    struct stat st {};
    if (links == Links::Refuse) {
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) raiseLinkRefused(path);
        return path;
    }
    // Each link is opened itself (O_PATH with O_NOFOLLOW): its owner and the
    // text read from it belong to the same link, even if another is put in
    // its place meanwhile.
    constexpr int kMostLinks = 40;  // as many as the system follows in one name
    fs::path current = path;
    for (int followed = 0;; ++followed) {
        const FileDescriptor link = FileDescriptor::open(current, O_PATH | O_NOFOLLOW);
        // Nothing there (or nothing reachable): the write makes it, or says why not.
        if (!link.valid()) return current;
        if (::fstat(link.get(), &st) != 0) raiseFileError(err::PathFileAccessError, path);
        if (!S_ISLNK(st.st_mode)) return current;
        if (followed == kMostLinks) {
            raise(err::PathFileAccessError, "El archivo " + path.string() + " lleva por más de " +
                                                std::to_string(kMostLinks) +
                                                " enlaces simbólicos; no se escribe");
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) raiseLinkOfAnotherUser(path, current);
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(link.get(), "", text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text)
            raiseFileError(err::PathFileAccessError, path);
        const fs::path next(std::string(text, static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

namespace {

// Read and write rights on a lock file for exactly those who may write a file
// of `mode` (the owner always).
mode_t writersOnly(mode_t mode) {
    mode_t rights = S_IRUSR | S_IWUSR;
    if (mode & S_IWGRP) rights |= S_IRGRP | S_IWGRP;
    if (mode & S_IWOTH) rights |= S_IROTH | S_IWOTH;
    return rights;
}

// Opens the lock file for writing, making it when missing; `made` tells
// which. Never follows a link, never waits on a FIFO.
FileDescriptor openLockFile(const fs::path& lockFile, bool& made) {
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        FileDescriptor fd = FileDescriptor::open(lockFile, kFlags | O_CREAT | O_EXCL, 0600);
        made = fd.valid();
        if (made || errno != EEXIST) return fd;
        fd = FileDescriptor::open(lockFile, kFlags);
        // Removed between the two opens: made again.
        if (fd.valid() || errno != ENOENT) return fd;
    }
    return {};
}

}  // namespace

FileDescriptor lockForWriting(const fs::path& lockFile, const fs::path& guarded,
                              std::chrono::milliseconds wait) {
    const auto cannot = [&](const std::string& why) {
        raise(err::PathFileAccessError, "El archivo " + guarded.string() +
                                            " no se escribe: su archivo de bloqueo " +
                                            lockFile.string() + " " + why);
    };
    bool made = false;
    FileDescriptor fd = openLockFile(lockFile, made);
    if (!fd.valid()) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) raiseFileError(err::PathNotFound, guarded);
        if (e == ELOOP) cannot("es un enlace simbólico");
        cannot(std::string("no se puede abrir ni crear para escribir (") + std::strerror(e) + ")");
    }
    struct stat lock {};
    if (::fstat(fd.get(), &lock) != 0) raiseFileError(err::PathFileAccessError, guarded);
    if (!S_ISREG(lock.st_mode)) cannot("no es un archivo común");

    // Only those who may write the guarded file may open the lock file: a
    // reader who could open it could hold the lock as well.
    struct stat file {};
    const bool exists = ::stat(guarded.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    const mode_t rights = exists ? writersOnly(file.st_mode) : S_IRUSR | S_IWUSR;
    if (made && exists && (file.st_uid != lock.st_uid || file.st_gid != lock.st_gid)) {
        // Where the process may not give it away, the lock file stays its own.
        [[maybe_unused]] const bool given = ::fchown(fd.get(), file.st_uid, file.st_gid) == 0;
    }
    if ((made || lock.st_uid == ::geteuid()) && (lock.st_mode & 07777) != rights) {
        // A lock file of one's own never stays open to more than the writers.
        [[maybe_unused]] const bool narrowed = ::fchmod(fd.get(), rights) == 0;
    }

    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EWOULDBLOCK) {
            cannot(std::string("no se puede bloquear (") + std::strerror(e) + ")");
        }
        if (std::chrono::steady_clock::now() >= until) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
            cannot("lo tiene otro proceso desde hace " + std::to_string(seconds) +
                   " segundos, lo más que se espera");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void replaceFileAtomically(const fs::path& path, std::string_view bytes, Links links,
                           fs::perms newFileMode) {
    if (path.empty() || !path.has_filename()) raise(err::PathFileAccessError);
    const fs::path target = writeTarget(path, links);
    if (!target.has_filename()) raiseFileError(err::PathFileAccessError, target);

    // The target's permission bits, kept for the new file. The target's own
    // entry is looked at, so a link put in its place since the look above
    // lends it no other file's owner or mode (the rename below replaces the
    // entry, never what a link points to).
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) raiseLinkRefused(path);
    if (exists) {
        if (S_ISDIR(st.st_mode)) raiseFileError(err::PathFileAccessError, target);
        if (!S_ISREG(st.st_mode)) raiseNotRegularFile(target);
        if (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
            raiseFileError(err::PathFileAccessError, target);
    }

    fs::path temp;
    FileDescriptor fd;
    for (unsigned attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temp = temporaryBeside(target, attempt);
        // O_EXCL already fails on any entry in the way, a link included;
        // O_NOFOLLOW says so once more.
        // Made private: no byte goes in before it has the mode it ends with.
        fd = FileDescriptor::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                  exists || newFileMode != fs::perms::unknown ? 0600 : 0666);
        // The new file goes beside the target: its folder is named with it.
        if (!fd.valid() && errno != EEXIST) {
            raiseFileError(
                errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError,
                target);
        }
    }
    if (!fd.valid()) raiseFileError(err::PathFileAccessError, target);

    // An existing target keeps its owner and group as well: an administrator's
    // edit must not hand a service's file to root. Where the process may not
    // give the file to them, the target stays as it was. Owner and mode come
    // before the bytes, so the file never holds them with wider access than
    // the one it replaces.
    bool ok = !exists || keepOwner(fd.get(), st);
    if (ok && exists) ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (ok && !exists && newFileMode != fs::perms::unknown) {
        ok = ::fchmod(fd.get(), static_cast<mode_t>(newFileMode & fs::perms::mask)) == 0;
    }
    if (ok) ok = posix::writeAll(fd.get(), bytes) == 0;
    if (ok) ok = ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        raiseFileError(err::PathFileAccessError, target);
    }

    // Make the rename itself durable; a failure here loses nothing already written.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const FileDescriptor dir = FileDescriptor::open(folder, O_RDONLY | O_DIRECTORY);
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace corwin
