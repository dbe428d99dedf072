#pragma once
// A loopback listener whose connection queue is full, for tests of a
// connection that gets no answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace corwin::test_support {

// A loopback listener whose queue of connections is full: the SYN of a further
// connection is dropped, so its connect gets no answer.
class FullListener {
  public:
    explicit FullListener(std::uint32_t host) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(host);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::listen(listener_, 0) != 0) {
            return;
        }
        socklen_t length = sizeof local;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        // Connections that are never accepted fill the queue; the first is
        // waited for, so the queue is full before the device connects.
        for (int i = 0; i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(filler);
            ::connect(filler, reinterpret_cast<const sockaddr*>(&local), sizeof local);
            if (i == 0) {
                pollfd p{filler, POLLOUT, 0};
                ::poll(&p, 1, 5000);
            }
        }
    }
    ~FullListener() {
        for (const int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::int32_t port() const { return port_; }

  private:
    int listener_ = -1;
    std::int32_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace corwin::test_support
