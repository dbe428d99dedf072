#include "tools/terminal_emulator/emulator.h"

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

namespace corwin::terminal {

namespace detail {

struct TerminalState {
    TerminalConfig config;  // records and clock guarded by mutex
    posix::FileDescriptor listener;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::uint16_t> commands;
    std::uint16_t connections = 0;
    std::uint32_t clearsRefused = 0;
    bool transferred = false;  // a record transfer has been completed
    bool punched = false;      // the late punches have joined the records
};

}  // namespace detail

namespace {

using detail::TerminalState;

std::string trim(std::string_view text) {
    return std::string(trimAny(text, " \t\r"));
}

template <class Int>
std::optional<Int> parseNumber(std::string_view text) {
    Int value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Timestamp> parseTimestamp(const std::string& text) {
    // yyyy-mm-dd hh:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto part = [&](std::size_t at, std::size_t length) {
        return parseNumber<int>(std::string_view(text).substr(at, length));
    };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2),
               s = part(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    Timestamp t{*y, *mo, *d, *h, *mi, *s};
    try {
        encodeTime(t);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return t;
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(';', start);
        fields.push_back(trim(std::string_view(text).substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

std::optional<in_addr> loopbackAddress(const std::string& text) {
    in_addr addr{};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
    if ((ntohl(addr.s_addr) >> 24) != 127) return std::nullopt;
    return addr;
}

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

// Serves the links of one terminal, each on a thread of its own, until the
// emulator stops; the terminal's state is shared under its mutex.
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

}  // namespace

std::vector<AttendanceRecord> generateRecords(std::size_t count, std::uint16_t firstSerial) {
    std::vector<AttendanceRecord> records;
    records.reserve(count);
    const std::uint32_t base = encodeTime(Timestamp{2024, 1, 1, 6, 0, 0});
    for (std::size_t i = 0; i < count; ++i) {
        AttendanceRecord r;
        r.serial = static_cast<std::uint16_t>(firstSerial + i);
        r.enrolment = std::to_string(1 + i % 500);
        r.verify = 1;
        // Minutes on the terminal's own calendar, which gives every month 31 days.
        r.time = decodeTime(base + static_cast<std::uint32_t>(i % 10'000'000) * 60);
        r.state = static_cast<std::uint8_t>(i % 2);
        records.push_back(std::move(r));
    }
    return records;
}

TerminalConfig parseTerminalConfig(std::string_view text, const std::string& origin) {
    TerminalConfig config;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNumber = 0;
    const auto failAt = [&](const std::string& why) {
        throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": " + why);
    };
    const auto nextSerial = [&] { return static_cast<std::uint16_t>(config.records.size() + 1); };
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) failAt("expected key=value");
        const std::string key = trim(std::string_view(line).substr(0, equals));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        if (key == "address") {
            if (!isLoopbackAddress(value)) failAt("address " + value + " is not in 127.0.0.0/8");
            config.address = value;
        } else if (key == "number") {
            const auto number = parseNumber<std::int32_t>(value);
            if (!number || *number < 0) failAt("bad terminal number");
            config.number = *number;
        } else if (key == "model") {
            config.model = value;
        } else if (key == "record" || key == "punch") {
            const auto fields = splitFields(value);
            if (fields.size() < 2 || fields.size() > 4)
                failAt("record needs enrolment;date time[;state[;verify]]");
            AttendanceRecord r;
            r.serial = nextSerial();
            r.enrolment = fields[0];
            if (r.enrolment.size() > kEnrolmentSize) failAt("enrolment longer than 24 characters");
            const auto time = parseTimestamp(fields[1]);
            if (!time) failAt("bad date and time (yyyy-mm-dd hh:mm:ss, years 2000-2099)");
            r.time = *time;
            const auto state =
                fields.size() > 2 ? parseNumber<std::uint8_t>(fields[2]) : std::uint8_t{0};
            const auto verify =
                fields.size() > 3 ? parseNumber<std::uint8_t>(fields[3]) : std::uint8_t{1};
            if (!state || !verify) failAt("bad state or verification code (0-255)");
            r.state = *state;
            r.verify = *verify;
            (key == "record" ? config.records : config.punches).push_back(std::move(r));
        } else if (key == "generate") {
            const auto count = parseNumber<std::uint32_t>(value);
            if (!count || *count > 10'000'000) failAt("bad record count to generate");
            auto more = generateRecords(*count, nextSerial());
            config.records.insert(config.records.end(), more.begin(), more.end());
        } else if (key == "count") {
            const auto count = parseNumber<std::uint32_t>(value);
            if (!count) failAt("bad count");
            config.count = *count;
        } else if (key == "transfer") {
            if (value == "auto")
                config.transfer = Transfer::Auto;
            else if (value == "small")
                config.transfer = Transfer::Small;
            else if (value == "chunked")
                config.transfer = Transfer::Chunked;
            else if (value == "direct")
                config.transfer = Transfer::Direct;
            else
                failAt("transfer must be auto, small, chunked or direct");
        } else if (key == "recordsize") {
            const auto size = parseNumber<std::size_t>(value);
            if (!size || *size == 0 || *size > 1000) failAt("bad record size");
            config.recordSize = *size;
        } else if (key == "announce") {
            const auto size = parseNumber<std::uint32_t>(value);
            if (!size) failAt("bad announced size");
            config.announcedSize = *size;
        } else if (key == "fault") {
            if (value == "none")
                config.fault = Fault::None;
            else if (value == "refuse")
                config.fault = Fault::Refuse;
            else if (value == "unauth")
                config.fault = Fault::Unauthorized;
            else if (value == "slow")
                config.fault = Fault::Slow;
            else if (value == "drop")
                config.fault = Fault::Drop;
            else if (value == "badchecksum")
                config.fault = Fault::BadChecksum;
            else
                failAt("fault must be none, refuse, unauth, slow, drop or badchecksum");
        } else if (key == "delay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("bad delay");
            config.delay = std::chrono::milliseconds(*ms);
        } else if (key == "pace") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("bad pace");
            config.pace = std::chrono::milliseconds(*ms);
        } else if (key == "answerdelay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("bad answer delay");
            config.answerDelay = std::chrono::milliseconds(*ms);
        } else if (key == "clearfails") {
            const auto n = parseNumber<std::uint32_t>(value);
            if (!n) failAt("bad number of refused clears");
            config.clearFailures = *n;
        } else if (key == "punchat") {
            if (value == "enabled")
                config.punchAt = PunchMoment::Enabled;
            else if (value == "read")
                config.punchAt = PunchMoment::Read;
            else
                failAt("punchat must be enabled or read");
        } else if (key == "capacity") {
            const auto capacity = parseNumber<std::uint32_t>(value);
            if (!capacity) failAt("bad record capacity");
            config.capacity = *capacity;
        } else if (key == "clock") {
            config.clockSilent = value == "silent";
            if (value == "none" || value == "silent") {
                config.clock.reset();
            } else {
                // A sign of either kind; a century either way at most.
                const bool ahead = !value.empty() && value[0] == '+';
                const auto seconds =
                    parseNumber<std::int64_t>(std::string_view(value).substr(ahead ? 1 : 0));
                constexpr std::int64_t kCentury = 100LL * 366 * 86400;
                if (!seconds || (ahead && value.size() > 1 && value[1] == '-') ||
                    *seconds < -kCentury || *seconds > kCentury)
                    failAt(
                        "clock must be none, silent or the seconds ahead of the host (+300, "
                        "-300)");
                config.clock = std::chrono::seconds(*seconds);
            }
        } else if (key == "clockset") {
            if (value == "take")
                config.refuseClockSet = false;
            else if (value == "refuse")
                config.refuseClockSet = true;
            else
                failAt("clockset must be take or refuse");
        } else if (key == "clocksize") {
            const auto size = parseNumber<std::size_t>(value);
            if (!size || *size > 64) failAt("bad clock answer size");
            config.clockSize = *size;
        } else if (key == "cleardelay") {
            const auto ms = parseNumber<std::uint32_t>(value);
            if (!ms) failAt("bad clear delay");
            config.clearDelay = std::chrono::milliseconds(*ms);
        } else {
            failAt("unknown key " + key);
        }
    }
    return config;
}

TerminalConfig loadTerminalConfig(const std::filesystem::path& file) {
    // Opened without waiting for a FIFO's writer; only a regular file of a
    // sane size is read, so /dev/zero or a FIFO ends in an error, not a hang.
    const posix::FileDescriptor fd = posix::FileDescriptor::open(file, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::runtime_error("cannot read " + file.string() + ": not a regular file");
    }
    const std::string tooLarge = "cannot read " + file.string() + ": larger than " +
                                 std::to_string(kLargestTerminalFile >> 20) + " MiB";
    if (static_cast<std::uint64_t>(info.st_size) > kLargestTerminalFile) {
        throw std::runtime_error(tooLarge);
    }
    std::string text;
    if (const int error = posix::readAll(fd.get(), text); error != 0) {
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(error));
    }
    // A file that grew past the bound after fstat is refused all the same.
    if (text.size() > kLargestTerminalFile) throw std::runtime_error(tooLarge);
    return parseTerminalConfig(text, file.string());
}

std::string terminalFileHelp() {
    return "Terminal file: one key=value a line; '#' starts a comment line.\n"
           "  address=127.0.0.11    loopback address to listen on (default 127.0.0.1)\n"
           "  number=1              terminal number (option DeviceID)\n"
           "  model=ABC123          identification text; absent: the terminal has none\n"
           "  record=ENROLMENT;yyyy-mm-dd hh:mm:ss[;STATE[;VERIFY]]\n"
           "                        one attendance record (years 2000-2099), repeatable\n"
           "  generate=N            N generated records more\n"
           "  count=N               record counter to report instead of the true number\n"
           "  transfer=auto|small|chunked|direct\n"
           "                        how the records travel (auto: one block up to 1,024 bytes)\n"
           "  recordsize=N          bytes served per record (40; others make a bad dataset)\n"
           "  announce=N            dataset size a chunked transfer announces instead of\n"
           "                        the true one\n"
           "  fault=none|refuse|unauth|slow|drop|badchecksum\n"
           "                        refuse: hang up at once; unauth: ask for a password;\n"
           "                        slow: answer the record transfer after the delay;\n"
           "                        drop: hang up halfway through the first data block;\n"
           "                        badchecksum: data blocks with a wrong checksum\n"
           "  delay=MS              delay of the slow fault (default 2000)\n"
           "  pace=MS               wait before each reply of the record transfer\n"
           "                        (default 0): slow, yet within each reply's limit\n"
           "  answerdelay=MS        wait before the answer to every request (default 0)\n"
           "  cleardelay=MS         wait between receiving the clear command and clearing\n"
           "                        (default 0); a client that hangs up meanwhile loses it:\n"
           "                        nothing is cleared\n"
           "  clearfails=N          refuse the first N clear commands (default 0)\n"
           "  punch=ENROLMENT;yyyy-mm-dd hh:mm:ss[;STATE[;VERIFY]]\n"
           "                        a punch made after the first record transfer,\n"
           "                        repeatable\n"
           "  punchat=enabled|read  when the punches join the records: once the terminal\n"
           "                        is enabled again (default), or right after the\n"
           "                        transfer even while it is disabled\n"
           "  capacity=N            attendance record capacity reported (default 100000;\n"
           "                        0: the terminal does not say)\n"
           "  clock=+S|-S|none|silent\n"
           "                        seconds the clock runs ahead of (+) or behind (-) the\n"
           "                        host's local time (default 0); none: no clock;\n"
           "                        silent: no clock, and its query is never answered\n"
           "  clockset=take|refuse  whether the clock can be set (default take)\n"
           "  clocksize=N           bytes of the time answer (4; others give no time)\n"
           "Clearing the records empties them in memory only, and a clock set holds\n"
           "while the emulator runs; the file is never written.\n";
}

std::vector<TerminalConfig> numberedTerminals(std::size_t n, std::size_t recordsEach,
                                              const std::string& model, const std::string& first) {
    const auto base = loopbackAddress(first);
    if (!base) throw std::invalid_argument(first + " is not a loopback address");
    std::vector<TerminalConfig> terminals;
    for (std::size_t i = 0; i < n; ++i) {
        in_addr addr{};
        addr.s_addr = htonl(ntohl(base->s_addr) + static_cast<std::uint32_t>(i));
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &addr, text, sizeof text);
        TerminalConfig config;
        config.address = text;
        if (!isLoopbackAddress(config.address))
            throw std::invalid_argument("too many terminals after " + first);
        config.number = static_cast<std::int32_t>(i + 1);
        config.model = model;
        config.records = generateRecords(recordsEach);
        terminals.push_back(std::move(config));
    }
    return terminals;
}

bool isLoopbackAddress(const std::string& address) {
    return loopbackAddress(address).has_value();
}

Emulator::Emulator(std::vector<TerminalConfig> terminals, std::uint16_t port) {
    std::vector<in_addr> addresses;
    for (const auto& t : terminals) {
        const auto addr = loopbackAddress(t.address);
        if (!addr)
            throw std::invalid_argument("terminal address " + t.address + " is not in 127.0.0.0/8");
        addresses.push_back(*addr);
    }
    const auto closeListeners = [&] {
        for (auto& t : terminals_) t->listener = posix::FileDescriptor();
    };
    for (auto& t : terminals) {
        terminals_.push_back(std::make_unique<detail::TerminalState>());
        terminals_.back()->config = std::move(t);
    }
    // With port 0 the first terminal's free port is tried on the others; a
    // port taken on one of their addresses starts the round again.
    for (int attempt = 0;; ++attempt) {
        std::uint16_t chosen = port;
        bool retry = false;
        for (std::size_t i = 0; i < terminals_.size() && !retry; ++i) {
            posix::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!fd.valid())
                throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
            const int on = 1;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(chosen);
            local.sin_addr = addresses[i];
            if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
                ::listen(fd.get(), 16) != 0) {
                const int error = errno;
                fd = posix::FileDescriptor();
                closeListeners();
                if (port == 0 && error == EADDRINUSE && attempt < 20) {
                    retry = true;
                    break;
                }
                throw std::runtime_error("cannot listen on " + terminals_[i]->config.address + ":" +
                                         std::to_string(chosen) + ": " + std::strerror(error));
            }
            if (chosen == 0) {
                socklen_t length = sizeof local;
                ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
                chosen = ntohs(local.sin_port);
            }
            terminals_[i]->listener = std::move(fd);
        }
        if (!retry) {
            port_ = chosen;
            break;
        }
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        closeListeners();
        throw std::runtime_error(std::string("pipe: ") + std::strerror(error));
    }
    wakeRead_ = posix::FileDescriptor(wake[0]);
    wakeWrite_ = posix::FileDescriptor(wake[1]);
    for (auto& t : terminals_) {
        t->thread = std::thread([state = t.get(), wake = wakeRead_.get()] { serve(*state, wake); });
    }
}

Emulator::~Emulator() {
    stop();
}

void Emulator::stop() {
    if (stopped_.exchange(true)) return;
    if (wakeWrite_.valid()) {
        // Should the byte not go, the threads are not told; nothing else can tell them.
        [[maybe_unused]] const int written =
            posix::writeAll(wakeWrite_.get(), std::string_view("\1", 1));
    }
    for (auto& t : terminals_) {
        if (t->thread.joinable()) t->thread.join();
        t->listener = posix::FileDescriptor();
    }
    wakeRead_ = posix::FileDescriptor();
    wakeWrite_ = posix::FileDescriptor();
}

const std::string& Emulator::address(std::size_t terminal) const {
    return terminals_.at(terminal)->config.address;
}

std::vector<AttendanceRecord> Emulator::records(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    std::lock_guard lock(t.mutex);
    return t.config.records;
}

std::vector<std::uint16_t> Emulator::commands(std::size_t terminal) const {
    const auto& t = *terminals_.at(terminal);
    std::lock_guard lock(t.mutex);
    return t.commands;
}

}  // namespace corwin::terminal
