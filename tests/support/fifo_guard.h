#pragma once
// A FIFO for tests of code that must refuse one without waiting on it.
//
// Should the code open it after all, the guard keeps the test from hanging:
// it holds a reading end, so a writer's open returns at once and its writes
// go into the pipe; and it opens and closes a writing end again and again,
// so a reader that waits for a writer, or for data, soon meets the end of
// the file. The code then returns whatever it makes of that, and the test
// fails on the result instead of blocking the suite.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/posix_file.h"

namespace corwin::test_support {

class FifoGuard {
  public:
    explicit FifoGuard(const std::filesystem::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST)
            throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
        reader_ = posix::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK);
        releaser_ = std::thread([this] {
            while (!stop_) {
                // Opened and closed at once: a waiting reader goes on, and
                // reads the end of the file.
                posix::FileDescriptor writer =
                    posix::FileDescriptor::open(path_, O_WRONLY | O_NONBLOCK);
                (void)writer.close();
                drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoGuard() {
        stop_ = true;
        releaser_.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    // What a writer put into the pipe goes, so it never fills up.
    void drain() {
        char buffer[4096];
        while (reader_.valid() && ::read(reader_.get(), buffer, sizeof buffer) > 0) {
        }
    }

    std::filesystem::path path_;
    posix::FileDescriptor reader_;
    std::atomic<bool> stop_{false};
    std::thread releaser_;
};

}  // namespace corwin::test_support
