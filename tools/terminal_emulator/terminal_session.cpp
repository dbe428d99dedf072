// One emulated terminal's side of the conversation: its links, the replies
// to each command, the record transfer, the clock and the clear.

#include "tools/terminal_emulator/emulator_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/posix_file.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"

namespace corwin::terminal::detail {

namespace {

// A time of the calendar as seconds of a count that runs without gaps or
// repeats (the calendar's own, whatever the host's time zone does).
std::chrono::seconds calendarSeconds(const Timestamp& t) {
    using namespace std::chrono;
    const sys_days date =
        year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)};
    return duration_cast<seconds>(date.time_since_epoch()) + hours{t.hour} + minutes{t.minute} +
           seconds{t.second};
}

Timestamp calendarTime(std::chrono::seconds count) {
    using namespace std::chrono;
    const auto date = floor<days>(count);
    const year_month_day ymd{sys_days{date}};
    const hh_mm_ss time{count - date};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

// The host's local time now, as calendarSeconds counts it: the suite's
// clock, so that an emulator inside a process whose clock is fixed (a test)
// keeps its offset to that clock, as a terminal keeps its offset to the
// host's.
std::chrono::seconds hostLocalSeconds() {
    const DateParts now = splitDate(Now());
    return calendarSeconds({now.year, now.month, now.day, now.hour, now.minute, now.second});
}

// The bytes served for the records: the true dataset, or one whose records
// were cut or padded to another size.
Bytes datasetOf(const std::vector<AttendanceRecord>& records, std::size_t recordSize) {
    if (recordSize == kRecordSize) return encodeDataset(records);
    Bytes out;
    putU32(out, static_cast<std::uint32_t>(records.size() * recordSize));
    for (const auto& r : records) {
        const auto bytes = encodeRecord(r);
        for (std::size_t i = 0; i < recordSize; ++i) out.push_back(i < bytes.size() ? bytes[i] : 0);
    }
    return out;
}

// One client link to one terminal.
class Session {
  public:
    Session(TerminalState& terminal, int socket, int wake)
        : terminal_(terminal), socket_(socket), wake_(wake) {
        std::lock_guard lock(terminal_.mutex);
        session_ = static_cast<std::uint16_t>(0x4D01 + terminal_.connections++);
    }

    void run() {
        // Whatever ends the link, the terminal takes punches again.
        const auto enabled = onScopeExit([this] {
            disabled_ = false;
            punchIfDue();
        });
        std::array<std::uint8_t, 64 * 1024> buffer;
        for (;;) {
            if (!waitFor(POLLIN, -1)) return;
            const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
            if (n == 0) return;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return;
            }
            try {
                reader_.feed(
                    std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
                while (auto payload = reader_.next()) {
                    if (!handle(decodePayload(*payload))) return;
                }
            } catch (const ProtocolError&) {
                return;  // a garbled request ends the link, as on a real terminal
            }
        }
    }

  private:
    const TerminalConfig& config() const { return terminal_.config; }

    // Ready for `events` (true), or the emulator is stopping or the wait timed out.
    bool waitFor(short events, int timeoutMs) {
        std::array<pollfd, 2> fds{pollfd{socket_, events, 0}, pollfd{wake_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds.data(), fds.size(), timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[1].revents != 0) return false;
            return true;
        }
    }

    // Sleeps unless the emulator stops first (false).
    bool pause(std::chrono::milliseconds delay) {
        pollfd wake{wake_, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
            if (n > 0) return false;
        }
    }

    // Sleeps unless the client hangs up or the emulator stops first (false).
    // Requests that arrive meanwhile wait in the socket.
    bool pauseWhileLinked(std::chrono::milliseconds delay) {
        std::array<pollfd, 2> fds{pollfd{socket_, POLLRDHUP, 0}, pollfd{wake_, POLLIN, 0}};
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
            if (n > 0) return false;
            if (n < 0 && errno != EINTR) return false;
        }
    }

    bool sendBytes(std::span<const std::uint8_t> bytes) {
        return posix::sendAll(socket_, bytes, [this] { return waitFor(POLLOUT, -1); }) == 0;
    }

    bool reply(std::uint16_t code, std::uint16_t number, Bytes data = {}) {
        return sendBytes(encodeFrame(Packet{code, session_, number, std::move(data)}));
    }

    // A data block of the record transfer, where the transfer faults strike.
    bool replyData(std::uint16_t number, Bytes data) {
        Bytes frame = encodeFrame(Packet{cmd::Data, session_, number, std::move(data)});
        if (config().fault == Fault::Drop) {
            sendBytes(std::span<const std::uint8_t>(frame).first(frame.size() / 2));
            return false;
        }
        if (config().fault == Fault::BadChecksum) {
            frame[kFrameHeaderSize + 2] ^= 0xFF;
            frame[kFrameHeaderSize + 3] ^= 0xFF;
        }
        return sendBytes(frame);
    }

    bool handle(const Packet& request) {
        {
            std::lock_guard lock(terminal_.mutex);
            terminal_.commands.push_back(request.code);
        }
        const std::uint16_t n = request.reply;
        if (!pauseWhileLinked(config().answerDelay)) return false;
        if (request.code == cmd::Connect) {
            if (config().fault == Fault::Unauthorized) return reply(cmd::AckUnauth, n);
            return reply(cmd::AckOk, n);
        }
        if (request.session != session_) return reply(cmd::AckUnauth, n);

        switch (request.code) {
            case cmd::Exit:
                reply(cmd::AckOk, n);
                return false;
            case cmd::EnableDevice:
                disabled_ = false;
                punchIfDue();
                return reply(cmd::AckOk, n);
            case cmd::DisableDevice:
                disabled_ = true;
                return reply(cmd::AckOk, n);
            case cmd::RefreshData:
            case cmd::OptionsWrite:
                return reply(cmd::AckOk, n);
            case cmd::OptionsRead:
                return readOption(request);
            case cmd::GetFreeSizes: {
                std::lock_guard lock(terminal_.mutex);
                const auto count =
                    config().count.value_or(static_cast<std::uint32_t>(config().records.size()));
                return reply(cmd::AckOk, n, encodeFreeSizes(count, config().capacity));
            }
            case cmd::GetTime:
                // A silent clock leaves the question unanswered; the link goes on.
                if (config().clockSilent) return true;
                return answerClock(n);
            case cmd::SetTime:
                return setClock(request);
            case cmd::ClearAttLog:
                // The command is already in the list; a link lost before the
                // clear takes it away undone.
                if (!pauseWhileLinked(config().clearDelay)) return false;
                if (refuseClear()) return reply(cmd::AckError, n);
                clearRecords();
                return reply(cmd::AckOk, n);
            case cmd::DataWriteRead:
                return startTransfer(request);
            case cmd::DataReady:
                return sendChunk(request);
            case cmd::FreeData:
                transfer_.clear();
                transferDone();
                return reply(cmd::AckOk, n);
            default:
                return reply(cmd::AckUnknown, n);
        }
    }

    // The clock's time stamp, cut or padded to the configured size; a
    // terminal without a clock, or one whose clock has run off the
    // calendar of its stamps, declines.
    bool answerClock(std::uint16_t n) {
        std::optional<std::chrono::seconds> ahead;
        {
            std::lock_guard lock(terminal_.mutex);
            ahead = config().clock;
        }
        if (!ahead) return reply(cmd::AckError, n);
        Bytes stamp;
        try {
            putU32(stamp, encodeTime(calendarTime(hostLocalSeconds() + *ahead)));
        } catch (const std::invalid_argument&) {
            return reply(cmd::AckError, n);
        }
        stamp.resize(config().clockSize, 0);
        return reply(cmd::AckOk, n, std::move(stamp));
    }

    // From now on the clock reads the time set plus the seconds since.
    bool setClock(const Packet& request) {
        const auto time =
            request.data.size() == kClockSize ? clockTimeOf(getU32(request.data, 0)) : std::nullopt;
        bool taken = false;
        {
            std::lock_guard lock(terminal_.mutex);
            if (time && terminal_.config.clock && !config().refuseClockSet) {
                terminal_.config.clock = calendarSeconds({time->year, time->month, time->day,
                                                          time->hour, time->minute, time->second}) -
                                         hostLocalSeconds();
                taken = true;
            }
        }
        return reply(taken ? cmd::AckOk : cmd::AckError, request.reply);
    }

    void clearRecords() {
        std::lock_guard lock(terminal_.mutex);
        terminal_.config.records.clear();
    }

    bool refuseClear() {
        std::lock_guard lock(terminal_.mutex);
        if (terminal_.clearsRefused >= config().clearFailures) return false;
        ++terminal_.clearsRefused;
        return true;
    }

    void transferDone() {
        {
            std::lock_guard lock(terminal_.mutex);
            terminal_.transferred = true;
        }
        punchIfDue();
    }

    // The late punches join the records once a transfer is over and the
    // terminal takes punches (or at once, for punches that ignore the
    // disabled state).
    void punchIfDue() {
        std::lock_guard lock(terminal_.mutex);
        if (terminal_.punched || !terminal_.transferred || config().punches.empty()) return;
        if (disabled_ && config().punchAt == PunchMoment::Enabled) return;
        terminal_.punched = true;
        for (AttendanceRecord punch : config().punches) {
            punch.serial = static_cast<std::uint16_t>(terminal_.config.records.size() + 1);
            terminal_.config.records.push_back(std::move(punch));
        }
    }

    bool readOption(const Packet& request) {
        const auto end = std::find(request.data.begin(), request.data.end(), std::uint8_t{0});
        const std::string name(request.data.begin(), end);
        if (name == "DeviceID") {
            return reply(cmd::AckOk, request.reply,
                         optionText("DeviceID=" + std::to_string(config().number)));
        }
        if (name == "~DeviceName" && !config().model.empty()) {
            return reply(cmd::AckOk, request.reply, optionText("~DeviceName=" + config().model));
        }
        return reply(cmd::AckError, request.reply);
    }

    bool startTransfer(const Packet& request) {
        if (request.data != attendanceReadRequest()) return reply(cmd::AckError, request.reply);
        if (config().fault == Fault::Slow && !pause(config().delay)) return false;
        if (!pause(config().pace)) return false;
        Bytes dataset;
        {
            std::lock_guard lock(terminal_.mutex);
            dataset = datasetOf(config().records, config().recordSize);
        }
        const bool small =
            config().transfer == Transfer::Small ||
            (config().transfer == Transfer::Auto && dataset.size() <= kSmallTransferLimit);
        if (small) {
            if (!replyData(request.reply, std::move(dataset))) return false;
            transferDone();
            return true;
        }
        Bytes announce{0};
        putU32(announce,
               config().announcedSize.value_or(static_cast<std::uint32_t>(dataset.size())));
        putU32(announce, 0);
        transfer_ = std::move(dataset);
        return reply(cmd::AckOk, request.reply, std::move(announce));
    }

    bool sendChunk(const Packet& request) {
        const std::uint16_t n = request.reply;
        if (request.data.size() < 8) return reply(cmd::AckError, n);
        const std::uint32_t start = getU32(request.data, 0);
        const std::uint32_t size = getU32(request.data, 4);
        if (size == 0 || size > kMaxChunkSize || start > transfer_.size() ||
            size > transfer_.size() - start) {
            return reply(cmd::AckError, n);
        }
        if (!pause(config().pace)) return false;
        Bytes chunk(transfer_.begin() + start, transfer_.begin() + start + size);
        if (config().transfer == Transfer::Direct) return replyData(n, std::move(chunk));
        Bytes prepare;
        putU32(prepare, size);
        putU32(prepare, 0);
        return reply(cmd::PrepareData, n, std::move(prepare)) && replyData(n, std::move(chunk)) &&
               reply(cmd::AckOk, n);
    }

    TerminalState& terminal_;
    int socket_;
    int wake_;
    std::uint16_t session_ = 0;
    FrameReader reader_;
    Bytes transfer_;
    bool disabled_ = false;
};

}  // namespace

void serve(TerminalState& terminal, int wake) {
    struct Link {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Link> links;
    const auto joinFinished = [&](bool all) {
        for (auto it = links.begin(); it != links.end();) {
            if (all || *it->done) {
                it->thread.join();
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{terminal.listener.get(), POLLIN, 0},
                                  pollfd{wake, POLLIN, 0}};
        const int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) break;
        joinFinished(false);
        posix::FileDescriptor client(
            ::accept4(terminal.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client.valid()) continue;
        if (terminal.config.fault == Fault::Refuse) continue;  // closed at once
        // A chunk goes out as three frames; without this each would wait for
        // the client's delayed acknowledgement.
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto done = std::make_shared<std::atomic<bool>>(false);
        links.push_back(Link{std::thread([&terminal, wake, done, link = std::move(client)] {
                                 Session(terminal, link.get(), wake).run();
                                 *done = true;
                             }),
                             done});
    }
    joinFinished(true);
}

}  // namespace corwin::terminal::detail
