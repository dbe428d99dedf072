#pragma once
// Runs part of a test as an ordinary user, so that file permissions bind even
// when the tests run as the superuser (as they do in CI).
//
// Not the superuser: the body simply runs here. The superuser: the folders in
// `handOver` (with everything in them) are given to the user nobody, and the
// body runs in a forked child that drops its groups, group and user to nobody.
// The child's GoogleTest failures and skips travel back through a pipe and are
// reported by this process at their own file and line; a child that dies or
// throws is a failure. The test is skipped, saying why, only when the child
// cannot become nobody or cannot reach the folders as nobody.
//
// Call it as the last statement of a test: a skip returns from this function
// only, and a fatal failure inside the body ends the body, not the test. What
// the body changes in memory stays in the child: check it inside the body.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/vb_error.h"

namespace corwin::test_support {

namespace unprivileged_detail {

inline constexpr uid_t kNobody = 65534;

// What the child reports: a failure or a skip, at a file and line.
struct Report {
    char kind = 'F';  // 'F' failure, 'S' skip
    std::int32_t line = -1;
    std::string file;
    std::string message;
};

inline void writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the parent is gone; nobody is left to tell
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

inline bool readAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One report on the pipe: kind, line, the lengths of file and message, then both.
inline void send(int fd, const Report& r) {
    const std::uint32_t fileSize = static_cast<std::uint32_t>(r.file.size());
    const std::uint32_t messageSize = static_cast<std::uint32_t>(r.message.size());
    writeAll(fd, &r.kind, sizeof r.kind);
    writeAll(fd, &r.line, sizeof r.line);
    writeAll(fd, &fileSize, sizeof fileSize);
    writeAll(fd, &messageSize, sizeof messageSize);
    writeAll(fd, r.file.data(), r.file.size());
    writeAll(fd, r.message.data(), r.message.size());
}

inline bool receive(int fd, Report& r) {
    std::uint32_t fileSize = 0, messageSize = 0;
    if (!readAll(fd, &r.kind, sizeof r.kind) || !readAll(fd, &r.line, sizeof r.line) ||
        !readAll(fd, &fileSize, sizeof fileSize) || !readAll(fd, &messageSize, sizeof messageSize))
        return false;
    r.file.resize(fileSize);
    r.message.resize(messageSize);
    return readAll(fd, r.file.data(), fileSize) && readAll(fd, r.message.data(), messageSize);
}

// Sends every failure and skip of the child's test to the parent.
class PipeReporter : public ::testing::EmptyTestEventListener {
  public:
    explicit PipeReporter(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.type() == ::testing::TestPartResult::kSuccess) return;
        Report r;
        r.kind = result.skipped() ? 'S' : 'F';
        r.line = result.line_number();
        r.file = result.file_name() ? result.file_name() : "";
        r.message = result.message();
        send(fd_, r);
    }

  private:
    int fd_;
};

// Gives `folder` and everything in it to nobody; false with the reason when it cannot.
inline bool handOver(const std::filesystem::path& folder, std::string& why) {
    const auto give = [&](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), kNobody, kNobody) == 0) return true;
        why = "cannot give " + p.string() + " to nobody: " + std::strerror(errno);
        return false;
    };
    if (!give(folder)) return false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!give(it->path())) return false;
    if (ec) why = "cannot list " + folder.string() + ": " + ec.message();
    return !ec;
}

// In the child: becomes nobody for good; false with the reason when it cannot.
inline bool becomeNobody(const std::vector<std::filesystem::path>& folders, std::string& why) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        why = std::string("cannot become the user nobody: ") + std::strerror(errno);
        return false;
    }
    if (::geteuid() != kNobody || ::setuid(0) == 0) {
        why = "the user nobody could become the superuser again";
        return false;
    }
    for (const auto& folder : folders)
        if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
            why = "nobody cannot reach " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
    return true;
}

// The child's side; never returns.
[[noreturn]] inline void runChild(int fd, const std::vector<std::filesystem::path>& folders,
                                  const std::function<void()>& body) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());  // the parent prints
    listeners.Append(new PipeReporter(fd));
    std::string why;
    if (!becomeNobody(folders, why)) {
        send(fd, Report{'S', -1, "", why});
        ::_exit(0);
    }
    try {
        body();
    } catch (const VbError& e) {
        ADD_FAILURE() << "error " << e.number() << " escaped the body: " << e.description();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "an exception escaped the body: " << e.what();
    }
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace unprivileged_detail

inline void runUnprivileged(const std::vector<std::filesystem::path>& handOver,
                            const std::function<void()>& body) {
    namespace d = unprivileged_detail;
    if (::geteuid() != 0) {
        body();
        return;
    }
    std::string why;
    for (const auto& folder : handOver)
        if (!d::handOver(folder, why)) GTEST_SKIP() << why;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0) << std::strerror(errno);
    std::cout.flush();
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        d::runChild(fds[1], handOver, body);
    }
    ::close(fds[1]);
    ASSERT_GE(pid, 0) << std::strerror(errno);

    std::vector<d::Report> reports;
    for (d::Report r; d::receive(fds[0], r);) reports.push_back(r);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    const std::string* skip = nullptr;
    for (const auto& r : reports) {
        if (r.kind == 'S') {
            if (!skip) skip = &r.message;
        } else if (r.file.empty()) {
            ADD_FAILURE() << "as nobody: " << r.message;
        } else {
            ADD_FAILURE_AT(r.file.c_str(), r.line) << "as nobody: " << r.message;
        }
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child running as nobody died of signal " << WTERMSIG(status);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child running as nobody ended with status " << WEXITSTATUS(status);
    }
    if (skip) GTEST_SKIP() << *skip;
}

}  // namespace corwin::test_support
