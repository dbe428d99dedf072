// A terminal as its file describes it, generated records and numbered
// terminals for the demo and the tests, and the loopback addresses they use.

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

#include "tools/terminal_emulator/emulator_internal.h"

namespace corwin::terminal {

namespace {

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

}  // namespace

namespace detail {

std::optional<in_addr> loopbackAddress(const std::string& text) {
    in_addr addr{};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
    if ((ntohl(addr.s_addr) >> 24) != 127) return std::nullopt;
    return addr;
}

}  // namespace detail

using detail::loopbackAddress;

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
            if (!isLoopbackAddress(value)) {
                failAt("address " + value + " is not in 127.0.0.0/8 nor ::1");
            }
            config.address = value;
        } else if (key == "port") {
            const auto port = parseNumber<std::uint16_t>(value);
            if (!port) failAt("bad port " + value);
            config.port = *port;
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
           "  address=127.0.0.11    loopback address to listen on, 127.0.0.0/8 or ::1\n"
           "                        (default 127.0.0.1)\n"
           "  port=4371             port to listen on instead of --port (0: a free one)\n"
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
    in6_addr v6{};
    return loopbackAddress(address).has_value() ||
           (::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

}  // namespace corwin::terminal
