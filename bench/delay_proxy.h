#pragma once
// A TCP relay on loopback that holds every piece of a conversation for a
// fixed delay in each direction, as a link to a distant branch does, and
// counts the request/reply exchanges it relays: an exchange begins each time
// the client speaks after the terminal has answered (or first).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/posix_file.h"

namespace corwin::bench {

class DelayProxy {
  public:
    // Listens on `address`:`port` (127.0.0.0/8) and relays each connection to
    // `target`:`targetPort`, each direction `delay` late. Throws
    // std::runtime_error when the address cannot be bound.
    DelayProxy(const std::string& address, std::uint16_t port, const std::string& target,
               std::uint16_t targetPort, std::chrono::milliseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // The exchanges relayed so far, over every connection.
    std::uint64_t exchanges() const { return exchanges_; }

  private:
    void accept();
    void relay(posix::FileDescriptor client);

    std::string target_;
    std::uint16_t targetPort_;
    std::chrono::milliseconds delay_;
    posix::FileDescriptor listener_;
    posix::FileDescriptor wakeRead_;
    posix::FileDescriptor wakeWrite_;
    std::atomic<std::uint64_t> exchanges_{0};
    std::vector<std::thread> links_;
    std::thread acceptor_;
};

}  // namespace corwin::bench
