#include "exporter/report/alert_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "exporter/base/stop_request.h"
#include "exporter/base/system_error_text.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"

extern char** environ;

namespace corwin::exporter {

namespace {

// Of each of its output streams only this much is kept; the rest is read
// and dropped, so a talkative command never blocks on a full pipe.
constexpr std::size_t kKeptBytes = 4096;
// How long one wait for the command's pipes lasts before its state and the
// stop request are looked at again.
constexpr int kPollMilliseconds = 50;
// A line of the command's output as the log takes it.
constexpr long kMostLineCharacters = 200;

class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { close(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    OwnedFd read, write;
};

bool makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read = OwnedFd(fds[0]);
    pipe.write = OwnedFd(fds[1]);
    return true;
}

// The inherited environment with `added` in place of any entry of its names.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(added.begin(), added.end(), [&](const auto& a) { return a.first == name; });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The first line of `bytes` with any text on it, as UTF-8 (a command that
// writes Windows-1252 is read as such), held to a log line's length.
std::string firstLine(const std::string& bytes) {
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", from);
        if (end == std::string::npos) end = bytes.size();
        std::string line = Trim(bytes.substr(from, end - from));
        if (!line.empty()) {
            if (!isValidUtf8(line)) line = cp1252ToUtf8(line);
            // Control characters would break the log's line.
            for (char& c : line) {
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            }
            if (Len(line) > kMostLineCharacters) line = Left(line, kMostLineCharacters) + " …";
            return line;
        }
        from = end + 1;
    }
    return {};
}

std::string notStartedText(int error) {
    switch (error) {
        case ENOENT:
            return "no existe";
        case EACCES:
            return "no se puede ejecutar (sin permiso de ejecución)";
        case ENOEXEC:
            return "no se puede ejecutar (no es un programa ni un guion con #!)";
        default:
            return "no se puede ejecutar (" + systemErrorText(error) + ")";
    }
}

// Keeps the first kKeptBytes of what arrives on `fd`; closes it at its end.
void readSome(OwnedFd& fd, std::string& kept) {
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        const std::size_t room = kKeptBytes - std::min(kKeptBytes, kept.size());
        kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.close();
    }
}

// What is in the pipe now, without waiting for more; then it is closed.
void drain(OwnedFd& fd, std::string& kept) {
    char buffer[4096];
    while (fd.open()) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t room = kKeptBytes - std::min(kKeptBytes, kept.size());
        kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    fd.close();
}

// "SIGKILL"; a number without a name is the number.
std::string signalText(int signal) {
    if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
    return std::to_string(signal);
}

}  // namespace

std::string AlertCommandResult::text(std::chrono::milliseconds limit) const {
    std::string result;
    switch (ending) {
        case Ending::Exited:
            result = "terminó con " + std::to_string(code);
            break;
        case Ending::Signalled:
            result = "terminó por la señal " + signalText(code) + " (" + std::to_string(code) + ")";
            break;
        case Ending::TimedOut: {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
            result = "no terminó en " +
                     (seconds > 0 ? std::to_string(seconds) + " s"
                                  : std::to_string(limit.count()) + " ms") +
                     " y se detuvo con SIGKILL";
            break;
        }
        case Ending::Stopped:
            result = "se detuvo con SIGKILL porque la corrida se detiene por una señal";
            break;
        case Ending::NotStarted:
            return problem;
    }
    if (!firstError.empty()) result += ": " + firstError;
    return result;
}

AlertCommandResult runAlertCommand(const AlertCommand& command) {
    AlertCommandResult result;
    if (command.words.empty()) {
        result.problem = "no nombra ningún programa";
        return result;
    }
    Pipe input, output, errors;
    if (!makePipe(input) || !makePipe(output) || !makePipe(errors)) {
        result.problem = "no se puede ejecutar (" + systemErrorText(errno) + ")";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0 ||
        ::posix_spawnattr_init(&attributes) != 0) {
        result.problem = "no se puede ejecutar (sin memoria)";
        return result;
    }
    auto freeActions = onScopeExit([&] {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    });
    ::posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, errors.write.get(), STDERR_FILENO);
    // Nothing else of the run reaches the command: not its lock, its log
    // nor a connection.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A group of its own, killed whole; the signals the run handles or
    // ignores are the defaults again, none blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal :
         {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> words = command.words;
    std::vector<char*> argv = pointersTo(words);
    std::vector<std::string> environment = environmentWith(command.environment);
    std::vector<char*> envp = pointersTo(environment);
    pid_t pid = 0;
    // A name without a slash is looked for along PATH, as a shell does.
    if (const int error =
            ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        error != 0) {
        result.problem = notStartedText(error);
        return result;
    }
    input.read.close();
    output.write.close();
    errors.write.close();
    for (OwnedFd* fd : {&input.write, &output.read, &errors.read}) {
        ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }

    // A command that stops reading makes a write fail with EPIPE; the signal
    // that comes with it is this thread's, held back here and dropped.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    auto restoreMask = onScopeExit([&] {
        if (!sigismember(&before, SIGPIPE)) {
            const timespec now{0, 0};
            while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    });

    std::size_t written = 0;
    if (command.text.empty()) input.write.close();
    std::string out, err;
    const auto deadline = std::chrono::steady_clock::now() + command.limit;
    int status = 0;
    bool ended = false;
    while (true) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            ended = true;
            break;
        }
        const bool stop = stopRequested() != 0;
        const auto now = std::chrono::steady_clock::now();
        if (stop || now >= deadline) {
            ::killpg(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.ending =
                stop ? AlertCommandResult::Ending::Stopped : AlertCommandResult::Ending::TimedOut;
            break;
        }
        pollfd fds[3] = {{input.write.get(), POLLOUT, 0},
                         {output.read.get(), POLLIN, 0},
                         {errors.read.get(), POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // A closed descriptor (-1) is passed over by poll.
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left, kPollMilliseconds))) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(input.write.get(), command.text.data() + written,
                                      command.text.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // The command closed its input: what it did not read it did not want.
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == command.text.size()) {
                input.write.close();
            }
        }
        if (fds[1].revents != 0) readSome(output.read, out);
        if (fds[2].revents != 0) readSome(errors.read, err);
    }
    // What it wrote before it ended; a process it left behind may hold the
    // pipes open, so nothing more is waited for.
    drain(output.read, out);
    drain(errors.read, err);
    if (ended) {
        if (WIFEXITED(status)) {
            result.ending = AlertCommandResult::Ending::Exited;
            result.code = WEXITSTATUS(status);
        } else {
            result.ending = AlertCommandResult::Ending::Signalled;
            result.code = WTERMSIG(status);
        }
    }
    result.firstError = firstLine(err);
    result.firstOutput = firstLine(out);
    return result;
}

std::string commandText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return std::string_view("'\"\\$`|&;<>() \t\r\n").find(c) == std::string_view::npos;
        });
        if (plain) {
            text += word;
            continue;
        }
        text += '\'';
        for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}

}  // namespace corwin::exporter
