#include "exporter/program/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exporter/base/account_names.h"
#include "exporter/base/system_error_text.h"

namespace corwin::exporter {

namespace {

// The error of a lock file that opened but is not a file of its own (a FIFO,
// a device): no errno says that.
constexpr int kNotAFile = -1;

// "root (uid 0)".
std::string userText(uid_t uid) {
    return userName(uid) + " (uid " + std::to_string(uid) + ")";
}

// For a lock file the run's user may not open: whose it is and its mode, so
// the administrator sees the run as root that left it.
std::string ownerText(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "; es de " + userText(st.st_uid) + " con permisos " + mode +
           " y la corrida se ejecuta como " + userText(::geteuid());
}

}  // namespace

RunLock::Outcome RunLock::acquire(const std::filesystem::path& root, std::optional<RunLock>& lock,
                                  int* error) {
    const auto refused = [&](int e) {
        if (error) *error = e;
        return e == ELOOP ? Outcome::Link : Outcome::Refused;
    };
    posix::FileDescriptor fd = posix::FileDescriptor::open(
        root / kRunLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (!fd.valid()) return refused(errno);
    // Whatever the open found (a FIFO, a device), only a file of its own is a lock.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return refused(errno);
    if (!S_ISREG(st.st_mode)) return refused(kNotAFile);
    if (const int e = posix::lockExclusive(fd.get(), false); e != 0) {
        if (e == EWOULDBLOCK) return Outcome::Busy;
        return refused(e);
    }
    lock.emplace(RunLock(std::move(fd)));
    return Outcome::Held;
}

std::string RunLock::refusalText(const std::filesystem::path& root, Outcome outcome, int error) {
    const std::filesystem::path file = root / kRunLockName;
    if (outcome == Outcome::Link) {
        return "El candado " + file.string() +
               " es un enlace simbólico y no se sigue; esta corrida no hace nada. ERROR: 75";
    }
    std::string reason = error == kNotAFile ? std::string("no es un archivo común")
                         : error == ENOENT || error == ENOTDIR
                             ? "la carpeta " + root.string() + " no existe"
                             : systemErrorText(error);
    if (error == EACCES || error == EPERM) reason += ownerText(file);
    return "El candado " + file.string() + " no se puede tomar: " + reason +
           "; sin él otra corrida podría leer los mismos relojes, así que esta corrida no hace "
           "nada. ERROR: 75";
}

}  // namespace corwin::exporter
