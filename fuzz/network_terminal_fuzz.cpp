// The network terminal driver against a terminal on loopback that answers
// with fuzzed replies: raw bytes, or packets of any code and data for the
// request just received (so that the fuzzer gets past the checksum and the
// reply number), or blocks of exactly the size a buffered read asks for.
// The conversation asks the counters, the clock (and sets it back to what it
// read), then loads and clears.
// Whatever the replies, each call answers, or fails with the link failure
// and drops the link; no other failure may come back, and nothing may escape.

#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "exporter/terminal/network_terminal.h"
#include "exporter/terminal/protocol.h"
#include "runtime/vb_error.h"

namespace {

namespace terminal = corwin::terminal;
namespace cmd = terminal::cmd;
using corwin::exporter::NetworkTerminal;
using terminal::Bytes;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "network terminal: %s\n", what);
    std::abort();
}

// A listening socket on 127.0.0.1, made once.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;

    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            broken("cannot listen on loopback");
        port = ntohs(address.sin_port);
    }
};

const std::array<std::uint16_t, 8> kReplyCodes = {cmd::AckOk,      cmd::AckError, cmd::AckUnauth,
                                                  cmd::Data,       cmd::PrepareData,
                                                  cmd::AckUnknown, cmd::DataReady, 0};

void sendAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the driver has hung up
        sent += static_cast<std::size_t>(n);
    }
}

// The fuzzed terminal: after each request (or a pause of a millisecond without
// one, when the driver waits for the rest of a reply) it sends the next reply of the
// input; when the input runs out it hangs up.
class FakeTerminal {
  public:
    FakeTerminal(int connection, FuzzedDataProvider& input) : fd_(connection), input_(input) {}

    void serve() {
        std::optional<terminal::Packet> request;
        while (input_.remaining_bytes() > 0) {
            if (!readRequest(request)) break;
            sendAll(fd_, reply(request));
        }
        ::shutdown(fd_, SHUT_WR);
        // Let the driver read to the end before the link goes away.
        std::array<std::uint8_t, 4096> sink;
        while (waitReadable(2000) && ::recv(fd_, sink.data(), sink.size(), 0) > 0) {
        }
    }

  private:
    bool waitReadable(int milliseconds) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) > 0;
    }

    // The latest complete request, if one came in; false when the driver has
    // hung up.
    bool readRequest(std::optional<terminal::Packet>& request) {
        std::array<std::uint8_t, 4096> buffer;
        bool got = false;
        while (waitReadable(got ? 0 : 1)) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) return false;
            reader_.feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
            try {
                while (auto payload = reader_.next()) {
                    request = terminal::decodePayload(*payload);
                    got = true;
                }
            } catch (const terminal::ProtocolError&) {
                broken("the driver sent a malformed request");
            }
        }
        return true;
    }

    Bytes reply(const std::optional<terminal::Packet>& request) {
        const std::uint16_t replyNumber = request ? request->reply : 0;
        switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:  // anything at all
                return input_.ConsumeBytes<std::uint8_t>(input_.ConsumeIntegralInRange(1, 64));
            case 1: {  // a well-formed packet of any code
                terminal::Packet p;
                p.code = input_.ConsumeBool() ? kReplyCodes[input_.ConsumeIntegralInRange<std::size_t>(
                                                    0, kReplyCodes.size() - 1)]
                                              : input_.ConsumeIntegral<std::uint16_t>();
                p.session = input_.ConsumeIntegral<std::uint16_t>();
                p.reply = input_.ConsumeBool() ? replyNumber
                                               : input_.ConsumeIntegral<std::uint16_t>();
                p.data = input_.ConsumeBytes<std::uint8_t>(input_.ConsumeIntegralInRange(0, 120));
                return terminal::encodeFrame(p);
            }
            case 2: {  // the block a buffered read asked for, maybe announced first
                std::uint32_t want = 0;
                if (request && request->code == cmd::DataReady && request->data.size() >= 8)
                    want = std::min<std::uint32_t>(terminal::getU32(request->data, 4),
                                                   terminal::kMaxChunkSize);
                Bytes data = input_.ConsumeBytes<std::uint8_t>(want);
                data.resize(want);
                Bytes out;
                const bool announced = input_.ConsumeBool();
                if (announced) out = terminal::encodeFrame({cmd::PrepareData, 0, replyNumber, {}});
                const Bytes block = terminal::encodeFrame({cmd::Data, 0, replyNumber, data});
                out.insert(out.end(), block.begin(), block.end());
                if (announced) {
                    const Bytes done = terminal::encodeFrame({cmd::AckOk, 0, replyNumber, {}});
                    out.insert(out.end(), done.begin(), done.end());
                }
                return out;
            }
            default: {  // a dataset announcement or a dataset in one piece
                const auto records = input_.ConsumeIntegralInRange<std::uint32_t>(0, 40);
                const std::uint32_t size = records * terminal::kRecordSize +
                                           input_.ConsumeIntegralInRange<std::uint32_t>(0, 2);
                Bytes data;
                if (input_.ConsumeBool()) {
                    data.push_back(0);
                    terminal::putU32(data, size);
                    return terminal::encodeFrame({cmd::AckOk, 0, replyNumber, data});
                }
                terminal::putU32(data, size);
                const Bytes body = input_.ConsumeBytes<std::uint8_t>(size);
                data.insert(data.end(), body.begin(), body.end());
                return terminal::encodeFrame({cmd::Data, 0, replyNumber, data});
            }
        }
    }

    int fd_;
    FuzzedDataProvider& input_;
    terminal::FrameReader reader_;
};

// One call of the driver: a refusal or the link failure are answers.
template <class T>
bool answered(const NetworkTerminal& device, const corwin::exporter::LinkResult<T>& result) {
    const auto failure = result.failure();
    if (!failure) return true;
    if (failure->number != corwin::exporter::kLinkFailureError) broken("unexpected error number");
    if (device.linkOpen()) broken("link kept after a link failure");
    return false;
}

void converse(NetworkTerminal& device, std::uint16_t port) {
    // Limits far above the fake terminal's pauses: reaching one would only
    // slow the run, never decide it.
    corwin::exporter::LinkLimits limits;
    limits.connect = std::chrono::seconds(5);
    limits.reply = std::chrono::seconds(5);
    limits.transfer = {std::chrono::seconds(30), std::chrono::seconds(1)};
    if (const auto refused = device.open("127.0.0.1", port, limits)) {
        if (refused->failure &&
            refused->failure->number != corwin::exporter::kLinkFailureError)
            broken("unexpected error number");
        if (device.linkOpen()) broken("link kept after a refusal");
        return;
    }
    if (!answered(device, device.identify())) return;
    if (!answered(device, device.recordCount())) return;
    const auto storage = device.storage();
    if (!answered(device, storage)) return;
    if (storage.value().records && *storage.value().records < 0) broken("negative record count");
    if (storage.value().capacity && *storage.value().capacity <= 0)
        broken("capacity of no records");
    const auto clock = device.readClock();
    if (!answered(device, clock)) return;
    if (const auto& time = clock.value()) {
        // Only a time the clock can be set to again comes back.
        if (!answered(device, device.setClock(*time))) return;
    }
    auto loaded = device.load(1);
    if (!answered(device, loaded)) return;
    if (const auto& records = loaded.value()) {
        // Every record in the asked form, none lost on the way.
        if (!records->fullForm.empty()) broken("records in the other form");
        if (records->cutShort) broken("a load cut short without a failure");
        for (const auto& record : records->shortForm) {
            if (record.dateTime.size() != 19) broken("date and time text of the wrong length");
        }
    }
    if (device.linkOpen()) answered(device, device.clear());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Listener listener;
    FuzzedDataProvider input(data, size);
    std::thread peer([&] {
        const int connection = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) broken("accept failed");
        const int on = 1;  // replies go out at once, as a terminal sends them
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        FakeTerminal(connection, input).serve();
        ::close(connection);
    });
    {
        NetworkTerminal device;
        converse(device, listener.port);
    }
    peer.join();
    return 0;
}
