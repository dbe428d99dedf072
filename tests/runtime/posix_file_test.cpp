/*
 * Tests the POSIX helpers. FileDescriptor owns one descriptor and closes it when destroyed,
 * reassigned or closed explicitly, and moving it hands ownership over. writeAll and readAll loop
 * until every byte has moved or end of file is reached, returning an errno value instead of -1.
 * open adds close-on-exec. sendAll calls a wait callback whenever a nonblocking socket is full and
 * stops when the callback returns false. lockExclusive takes a lock that a second open of the same
 * file refuses, even within one process.
 */
#include "runtime/posix_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace corwin::posix {
namespace {

using test_support::TempFolder;

TEST(PosixFile, TheHolderClosesItsDescriptorAndMovesIt) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    FileDescriptor reader(pipeFds[0]);
    // Keeps the descriptor's number after its holder is gone, so the test can check that it was
    // closed.
    int raw = -1;
    {
        FileDescriptor writer(pipeFds[1]);
        FileDescriptor moved(std::move(writer));
        EXPECT_FALSE(writer.valid());
        raw = moved.get();
    }
    // fcntl on a closed number fails with EBADF. This proves the moved-to holder closed it at the
    // end of the scope, and only once, since the moved-from holder is already empty.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.close(), 0);  // an empty holder closes quietly
}

TEST(PosixFile, WriteAllGoesOnAfterShortWritesAndReadAllReadsToTheEnd) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    FileDescriptor reader(pipeFds[0]);
    FileDescriptor writer(pipeFds[1]);
    // Far more than a pipe holds, so the writes come back short while the reader drains it.
    std::string bytes(1 << 20, '\0');
    // The bytes vary and include NUL, so a lost, doubled or changed chunk would show in the final
    // comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::string read;
    int readError = -1;
    // The reader needs its own thread, because the writer blocks as soon as the pipe is full.
    std::thread drain([&] { readError = readAll(reader.get(), read); });
    EXPECT_EQ(writeAll(writer.get(), bytes), 0);
    // Closing the write end gives the reader end of file, which is what lets readAll return.
    EXPECT_EQ(writer.close(), 0);
    drain.join();
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(read, bytes);
}

TEST(PosixFile, FailuresComeBackAsTheErrorNumber) {
    TempFolder folder("posix");
    const auto path = folder.path() / "file";
    FileDescriptor created = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_TRUE(created.valid());
    // The flags did not ask for close-on-exec, yet the descriptor has it.
    EXPECT_NE(::fcntl(created.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL).valid());
    // A failed open gives an empty holder and leaves open's errno in place.
    EXPECT_EQ(errno, EEXIST);
    FileDescriptor readOnly = FileDescriptor::open(path, O_RDONLY);
    // Both helpers return the errno value instead of a count: a read-only descriptor cannot be
    // written, and the write-only one cannot be read.
    EXPECT_EQ(writeAll(readOnly.get(), std::string_view("x")), EBADF);
    std::string out;
    EXPECT_EQ(readAll(created.get(), out), EBADF);
}

TEST(PosixFile, SendAllWaitsWhenTheSocketIsFullAndStopsWhenTheWaitSaysSo) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    FileDescriptor near(pair[0]);
    FileDescriptor far(pair[1]);
    const std::vector<std::uint8_t> bytes(4 << 20, 0x5A);

    int waits = 0;
    // 4 MiB exceeds the socket buffer, so sendAll has to wait. The callback's first answer is
    // false (++waits < 0), so it gives up with EAGAIN after exactly one wait.
    EXPECT_EQ(sendAll(near.get(), bytes, [&] { return ++waits < 0; }), EAGAIN);
    EXPECT_EQ(waits, 1);

    // A wait that drains the other end lets everything through.
    ASSERT_EQ(::shutdown(far.get(), SHUT_WR), 0);
    std::size_t drained = 0;
    // The far end is nonblocking, so recv returns -1 once it is empty, which ends the loop.
    // Returning true tells sendAll to try again.
    const auto drain = [&] {
        std::vector<std::uint8_t> buffer(1 << 16);
        ssize_t n;
        while ((n = ::recv(far.get(), buffer.data(), buffer.size(), 0)) > 0) drained += n;
        return true;
    };
    EXPECT_EQ(sendAll(near.get(), bytes, drain), 0);
    drain();
    // More than one copy of the bytes was read, because the first call had already queued part of
    // them before it gave up.
    EXPECT_GT(drained, bytes.size());

    // Assigning an empty holder closes the far end, so the next send gets EPIPE.
    far = FileDescriptor();
    EXPECT_EQ(sendAll(near.get(), bytes, drain), EPIPE);
}

TEST(PosixFile, AnExclusiveLockIsRefusedToASecondHolderUntilItIsClosed) {
    TempFolder folder("posix");
    const auto path = folder.path() / "lock";
    FileDescriptor first = FileDescriptor::open(path, O_RDWR | O_CREAT);
    FileDescriptor second = FileDescriptor::open(path, O_RDWR);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(lockExclusive(first.get(), false), 0);
    // The second descriptor comes from its own open, and the lock it asks for without waiting is
    // refused. Once the first holder is closed, the waiting request succeeds.
    EXPECT_EQ(lockExclusive(second.get(), false), EWOULDBLOCK);
    EXPECT_EQ(first.close(), 0);
    EXPECT_EQ(lockExclusive(second.get(), true), 0);
}

}  // namespace
}  // namespace corwin::posix
