#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Closes a file descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p.empty() ? fs::path(".") : p, ec);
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

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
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

}  // namespace

std::string decodeFileText(std::string_view bytes) {
    if (!isAscii(bytes) && isValidUtf8(bytes)) {
        if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
        return std::string(bytes);
    }
    return cp1252ToUtf8(bytes);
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

std::string readFileBytes(const fs::path& path) {
    if (path.empty()) raise(err::PathFileAccessError);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) raise(openErrorNumber(path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) raise(err::PathFileAccessError);
    std::string bytes;
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            raise(err::PathFileAccessError);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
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

void appendTextLines(const fs::path& path, const std::vector<std::string>& lines) {
    if (path.empty()) raise(err::PathFileAccessError);
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        // With O_CREAT a missing entry can only be a missing folder.
        raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError);
    }
    if (!writeAll(fd.get(), encodeLines(lines)) || !fd.close()) raise(err::PathFileAccessError);
}

void appendTextLine(const fs::path& path, std::string_view line) {
    appendTextLines(path, {std::string(line)});
}

void replaceFileAtomically(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename()) raise(err::PathFileAccessError);
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }

    // The target's permission bits, kept for the new file.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) raise(err::PathFileAccessError);
        if (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
            raise(err::PathFileAccessError);
    }

    fs::path temp;
    int raw = -1;
    for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = temporaryBeside(target, attempt);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound
                                                      : err::PathFileAccessError);
        }
    }
    if (raw < 0) raise(err::PathFileAccessError);
    Fd fd(raw);

    bool ok = writeAll(fd.get(), bytes);
    if (ok && exists) ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        raise(err::PathFileAccessError);
    }

    // Make the rename itself durable; a failure here loses nothing already written.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace corwin
