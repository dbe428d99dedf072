/*
 * Reads the mail password from a configured file or a service credential, checking the opened
 * descriptor rather than the path, so the checks and the read concern the same file.
 * readPasswordFile opens without following a final link and without blocking, checks type, owner
 * and mode through fstat, reads at most one byte past kMaxFileBytes, and takes the first line
 * after an optional UTF-8 byte order mark. Every refusal goes through refused, which names the
 * file and its kind before the Spanish rule. OpenFile closes the descriptor on each return, and
 * the read buffer is wiped on each path after it exists.
 */
#include "exporter/mail/password_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/text.h"

namespace corwin::exporter::mail {

namespace {

// More than any password; a first line longer than this is refused rather
// than cut.
constexpr std::size_t kMaxFileBytes = 4096;

// Closes the descriptor when the read is done, whichever way it ends.
class OpenFile {
  public:
    // Takes ownership of the descriptor; a negative one from a failed open is kept but never
    // closed, and copying is deleted so the close happens once.
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Uses the reentrant lookup with a fixed 4096-byte buffer; when it fails or finds no entry, only
// the number is given, so uid 0 reads "root (0)" or just "0".
std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    }
    return std::to_string(uid);
}

std::string octal(mode_t mode) {
    char text[8];
    // Keeps only permission and special bits, so st_mode 0100640 prints "0640"; eight bytes hold
    // the four digits and the terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

PasswordFileRead refused(const std::filesystem::path& file, PasswordFileKind kind,
                         const std::string& rule) {
    const std::string what = kind == PasswordFileKind::Credential
                                 ? "La credencial " + std::string(kCredentialName) + " ("
                                 : "El archivo de la clave del correo (ClaveArchivo, ";
    // The opening text ends with "(" plus the path, and ") " closes it before the rule.
    return {false, {}, what + file.string() + ") " + rule};
}

std::string openProblem(int error) {
    switch (error) {
        case ENOENT:
            return "no existe";
        case ELOOP:
            // ELOOP comes from O_NOFOLLOW when the final name component is a symbolic link.
            return "es un enlace simbólico; debe ser el archivo mismo";
        case EACCES:
            return "no se puede leer: permiso denegado";
        default:
            return std::string("no se puede abrir: ") + std::strerror(error);
    }
}

}  // namespace

std::filesystem::path credentialsDirectoryFromEnvironment() {
    const char* folder = std::getenv(kCredentialsVariable);
    return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::path();
}

PasswordFileRead readPasswordFile(const std::filesystem::path& file, PasswordFileKind kind) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the run; it
    // is refused below as not a regular file.
    OpenFile opened(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // errno is read straight after open, before any other call can change it.
    if (opened.fd() < 0) return refused(file, kind, openProblem(errno));

    struct stat info {};
    if (::fstat(opened.fd(), &info) != 0) {
        return refused(file, kind, std::string("no se puede examinar: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return refused(file, kind, "no es un archivo común");

    const uid_t self = ::geteuid();
    const bool credential = kind == PasswordFileKind::Credential;
    // Only a credential may belong to root; a configured file must belong to the effective user.
    const bool ownerAccepted = info.st_uid == self || (credential && info.st_uid == 0);
    if (!ownerAccepted) {
        return refused(file, kind,
                       "pertenece al usuario " + userName(info.st_uid) +
                           "; debe pertenecer al usuario que envía el correo, " + userName(self));
    }
    // A credential may keep group bits, which can carry an access-list mask, while a configured
    // file may not: mode 0640 is refused for ClaveArchivo but accepted for a credential.
    const mode_t forbidden = credential ? S_IRWXO : (S_IRWXG | S_IRWXO);
    if ((info.st_mode & forbidden) != 0) {
        return refused(file, kind,
                       "tiene permisos " + octal(info.st_mode) +
                           (credential ? ": otros usuarios pueden usarla"
                                       : ": su grupo u otros usuarios pueden usarlo; déjelo "
                                         "solo para su dueño (chmod 600)"));
    }

    // One byte beyond the limit lets a file over 4096 bytes show as length 4097, telling "longer
    // than allowed" apart from "exactly the limit".
    std::string bytes(kMaxFileBytes + 1, '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t n = ::read(opened.fd(), bytes.data() + length, bytes.size() - length);
        // An interrupted read is retried without moving the offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved before wipe, which could change it.
            const int error = errno;
            wipe(bytes);
            return refused(file, kind, std::string("no se puede leer: ") + std::strerror(error));
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }

    std::size_t start = 0;
    // A byte order mark some editors put first is not part of the password.
    if (length >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    std::size_t end = start;
    while (end < length && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    // The password ends at the first CR or LF, so with CR LF the LF is simply left unread.
    const bool lineEnded = end < length;

    PasswordFileRead result;
    if (length == 0) {
        result = refused(file, kind, "está vacío");
    } else if (end == start) {
        result = refused(file, kind, "tiene vacía su primera línea");
    } else if (!lineEnded && length > kMaxFileBytes) {
        result = refused(file, kind,
                         "tiene una primera línea de más de " + std::to_string(kMaxFileBytes) +
                             " bytes");
    } else if (!isValidUtf8(std::string_view(bytes).substr(start, end - start))) {
        result = refused(file, kind, "no está escrito en UTF-8");
    } else {
        result.ok = true;
        result.password.assign(bytes, start, end - start);
    }
    // Runs after the password was copied into result, so the buffer is cleared whether the read
    // passed or failed.
    wipe(bytes);
    return result;
}

}  // namespace corwin::exporter::mail
