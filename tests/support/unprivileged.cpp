/*
 * Runs a test body as the user nobody when the test runs as the superuser, in a forked child.
 * runUnprivileged hands the folders to nobody, forks, and reads the child's pipe to its end. In
 * the child, runChild swaps the result printer for a PipeReporter, drops its rights through
 * becomeNobody and runs the body, so each non-success GoogleTest result goes out as one framed
 * Report. The parent parses the frames, waits for the child and replays each failure at its own
 * file and line. It adds failures for a bad read, a cut-off frame or an abnormal exit, and skips
 * last when the child sent a skip.
 */
#include "tests/support/unprivileged.h"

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
#include <iostream>
#include <string>
#include <string_view>

#include "runtime/posix_file.h"
#include "runtime/vb_error.h"

namespace corwin::test_support {

namespace {

constexpr uid_t kNobody = 65534;

// What the child reports: a failure or a skip, at a file and line.
struct Report {
    char kind = 'F';  // 'F' failure, 'S' skip
    std::int32_t line = -1;
    std::string file;
    std::string message;
};

// One report on the pipe: kind, line, the sizes of file and message, then both.
void send(int fd, const Report& r) {
    // A frame is one kind byte, the line as 4 bytes, two 4-byte sizes, then the file and message
    // bytes. All of it is in this machine's byte order, which both ends share. E.g. file "a.cc"
    // and message "boom" make 1 + 4 + 8 + 4 + 4 = 21 bytes.
    const std::uint32_t sizes[2] = {static_cast<std::uint32_t>(r.file.size()),
                                    static_cast<std::uint32_t>(r.message.size())};
    std::string bytes(1, r.kind);
    bytes.append(reinterpret_cast<const char*>(&r.line), sizeof r.line);
    bytes.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
    bytes += r.file;
    bytes += r.message;
    (void)posix::writeAll(fd, bytes);  // if the parent is gone, nobody is left to tell
}

// The reports in what the child wrote; false when it ends inside a report.
bool parse(std::string_view bytes, std::vector<Report>& reports) {
    // The fixed head is 1 + 4 + 2 × 4 = 13 bytes.
    constexpr std::size_t kHead = 1 + sizeof(std::int32_t) + 2 * sizeof(std::uint32_t);
    while (!bytes.empty()) {
        if (bytes.size() < kHead) return false;
        Report r;
        std::uint32_t sizes[2];
        r.kind = bytes[0];
        std::memcpy(&r.line, bytes.data() + 1, sizeof r.line);
        std::memcpy(sizes, bytes.data() + 1 + sizeof r.line, sizeof sizes);
        bytes.remove_prefix(kHead);
        // A frame whose texts run past the bytes read gives false, and the reports parsed before
        // it are kept.
        if (bytes.size() < std::size_t{sizes[0]} + sizes[1]) return false;
        r.file = bytes.substr(0, sizes[0]);
        r.message = bytes.substr(sizes[0], sizes[1]);
        bytes.remove_prefix(std::size_t{sizes[0]} + sizes[1]);
        reports.push_back(std::move(r));
    }
    return true;
}

// Sends every failure and skip of the child's test to the parent.
class PipeReporter : public ::testing::EmptyTestEventListener {
  public:
    explicit PipeReporter(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        // Successes are not sent, so only failures and skips reach the parent.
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

// In the child: becomes nobody for good; false with the reason when it cannot.
bool becomeNobody(const std::vector<std::filesystem::path>& folders, std::string& why) {
    // The order matters: setgroups and setgid need the superuser's rights, which setuid gives up,
    // so both come first.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        why = std::string("cannot become the user nobody: ") + std::strerror(errno);
        return false;
    }
    // Checks that the drop cannot be undone. A setuid(0) that succeeds would mean the superuser
    // could come back, so the body is not run.
    if (::geteuid() != kNobody || ::setuid(0) == 0) {
        why = "the user nobody could become the superuser again";
        return false;
    }
    // access checks with the real ids, now nobody's, so this tests the same reach the body will
    // have.
    for (const auto& folder : folders)
        if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
            why = "nobody cannot reach " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
    return true;
}

// The child's side; never returns.
[[noreturn]] void runChild(int fd, const std::vector<std::filesystem::path>& folders,
                           const std::function<void()>& body) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // Release hands back ownership of the default printer. Deleting it keeps the child from
    // printing results that the parent prints again.
    delete listeners.Release(listeners.default_result_printer());  // the parent prints
    listeners.Append(new PipeReporter(fd));
    std::string why;
    if (!becomeNobody(folders, why)) {
        // A failed drop is sent as a skip, not a failure, and the child ends at once with status
        // 0.
        send(fd, Report{'S', -1, "", why});
        ::_exit(0);
    }
    // Catching what escapes lets the child still report the failure and exit with 0. A throw of
    // any other type ends the child by a signal, which the parent reports.
    try {
        body();
    } catch (const VbError& e) {
        ADD_FAILURE() << "error " << e.number() << " escaped the body: " << e.description();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "an exception escaped the body: " << e.what();
    }
    // _exit does not flush stdio, so buffered output is written here or is lost.
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

namespace unprivileged_detail {

// lchown changes a symbolic link itself, not what it points to, and the iterator does not descend
// into linked folders. The first path that cannot be given ends the walk with its reason.
bool handOver(const std::filesystem::path& folder, std::string& why) {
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

}  // namespace unprivileged_detail

void runUnprivileged(const std::vector<std::filesystem::path>& handOver,
                     const std::function<void()>& body) {
    // Without the superuser there are no rights to give up, so the body runs in this process.
    if (::geteuid() != 0) {
        body();
        return;
    }
    std::string why;
    // A failed hand-over skips the test; GTEST_SKIP returns from this function only.
    for (const auto& folder : handOver)
        if (!unprivileged_detail::handOver(folder, why)) GTEST_SKIP() << why;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0) << std::strerror(errno);
    posix::FileDescriptor readEnd(fds[0]);
    posix::FileDescriptor writeEnd(fds[1]);
    std::cout.flush();
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        (void)readEnd.close();
        // runChild never returns, so the child never reaches the parent's code below.
        runChild(writeEnd.get(), handOver, body);
    }
    (void)writeEnd.close();  // the reports end when the child's end closes
    // A failed fork leaves no child, and ASSERT returns from this function with the failure.
    ASSERT_GE(pid, 0) << std::strerror(errno);

    std::string written;
    // readAll stops at end of file. That comes only when the child's end closes at its exit, since
    // the parent has already closed its own copy.
    const int readError = posix::readAll(readEnd.get(), written);
    std::vector<Report> reports;
    const bool whole = parse(written, reports);
    int status = 0;
    // Waiting only after the read matters: a child blocked writing to a full pipe would never exit
    // while the parent waited for it. The loop retries a wait cut short by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Only the first skip's message is kept, and failures are still reported when a skip came too.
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
    if (readError != 0)
        ADD_FAILURE() << "reading the child's reports: " << std::strerror(readError);
    if (!whole) ADD_FAILURE() << "the child's reports end inside a report";
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child running as nobody died of signal " << WTERMSIG(status);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child running as nobody ended with status " << WEXITSTATUS(status);
    }
    // Skipping last lets every failure above be recorded first; the skip does not undo them.
    if (skip) GTEST_SKIP() << *skip;
}

}  // namespace corwin::test_support
