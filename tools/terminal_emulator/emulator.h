#pragma once
// Emulated attendance terminals for the tests, the benchmarks and the demo.
// Each terminal listens on its own loopback address (127.0.0.0/8 or ::1) and
// speaks the terminal protocol of exporter/terminal/protocol.h, to any number
// of clients at once, each link on a thread of its own.
//
// A terminal is described by a small text file, one `key=value` a line;
// blank lines and lines starting with '#' are ignored:
//
//   address=127.0.0.11    loopback address to listen on: 127.0.0.0/8 or ::1
//                         (default 127.0.0.1)
//   port=4371             port to listen on instead of the emulator's (0:
//                         a free one)
//   number=1              terminal number (option DeviceID; default 1)
//   model=ABC123          identification text (option ~DeviceName); absent
//                         or empty: the terminal has none and declines it
//   record=123;2014-03-21 08:05:33;0;1
//                         one attendance record: enrolment text;
//                         yyyy-mm-dd hh:mm:ss (years 2000-2099);
//                         state code (default 0); verification kind
//                         (default 1); repeatable, kept in file order
//   generate=100000       that many generated records more (enrolments 1 to
//                         500 in turn, one minute apart from 2024-01-01 06:00)
//   count=0               record counter to report instead of the number of
//                         records actually served
//   transfer=auto         how the records travel: small (one CMD_DATA),
//                         chunked (announced size, then chunk requests each
//                         answered CMD_PREPARE_DATA, CMD_DATA, CMD_ACK_OK),
//                         direct (chunk requests answered by CMD_DATA alone),
//                         auto (small up to 1,024 bytes, chunked above)
//   recordsize=40         bytes served per record (other sizes cut or pad
//                         each record: a malformed dataset)
//   announce=67108864     the dataset size a chunked transfer announces
//                         instead of the true one (chunks past the true
//                         dataset are refused)
//   fault=none            refuse: hang up every connection at once;
//                         unauth: answer CMD_CONNECT with CMD_ACK_UNAUTH;
//                         slow: answer the record transfer request only
//                         after `delay`; drop: hang up halfway through the
//                         first data block of the transfer; badchecksum:
//                         every data block of the transfer has a wrong
//                         checksum
//   delay=2000            milliseconds of the slow fault
//   pace=0                milliseconds before each reply of the record
//                         transfer (the answer to CMD_DATA_WRRQ and to each
//                         chunk request): slow, yet within each reply's limit
//   answerdelay=0         milliseconds before the answer to every request,
//                         the record transfer's included
//   cleardelay=0          milliseconds between receiving CMD_CLEAR_ATTLOG and
//                         clearing; a client that hangs up (or an emulator
//                         that stops) meanwhile loses the command: nothing is
//                         cleared and nothing answered
//   clearfails=0          that many first CMD_CLEAR_ATTLOG are refused
//                         (CMD_ACK_ERROR) and clear nothing
//   punch=123;2014-03-21 08:06:00;0;1
//                         a punch made after the first complete record
//                         transfer (same fields as record=), repeatable; it
//                         joins the records once, at the moment punchat says
//   punchat=enabled       enabled: as soon as the terminal takes punches
//                         again (CMD_ENABLEDEVICE after the transfer, or the
//                         link's end); read: right after the transfer, even
//                         while the terminal is disabled
//   capacity=100000       attendance record capacity reported with the
//                         counters (byte offset 64); 0: the terminal does
//                         not say
//   clock=+300            seconds the terminal's clock runs ahead of the
//                         host's local time (-300: behind; default 0, in
//                         time); none: the terminal has no clock and answers
//                         CMD_GET_TIME and CMD_SET_TIME with CMD_ACK_ERROR;
//                         silent: as none, but CMD_GET_TIME is never
//                         answered (the link stays and takes the next
//                         request)
//   clockset=take         refuse: every CMD_SET_TIME is answered
//                         CMD_ACK_ERROR and the clock stays
//   clocksize=4           bytes of the answer to CMD_GET_TIME (other sizes
//                         cut or pad the time stamp: an answer that gives no
//                         time)
//
// CMD_CLEAR_ATTLOG empties the terminal's records in memory only: the file is
// never written, so every start of the emulator serves the same records.
// CMD_SET_TIME likewise sets the clock of the running terminal only: from
// then on the clock reads the time set plus the seconds since, for as long
// as the emulator runs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/terminal/protocol.h"
#include "runtime/posix_file.h"

namespace corwin::terminal {

enum class Fault { None, Refuse, Unauthorized, Slow, Drop, BadChecksum };
enum class PunchMoment { Enabled, Read };
enum class Transfer { Auto, Small, Chunked, Direct };

// Datasets up to this size travel in one CMD_DATA under Transfer::Auto.
inline constexpr std::size_t kSmallTransferLimit = 1024;
// The attendance record capacity a terminal reports unless told otherwise.
inline constexpr std::uint32_t kDefaultRecordCapacity = 100000;

struct TerminalConfig {
    std::string address = "127.0.0.1";
    // A port of its own instead of the emulator's (0: a free one).
    std::optional<std::uint16_t> port;
    std::int32_t number = 1;
    std::string model;
    std::vector<AttendanceRecord> records;
    std::optional<std::uint32_t> count;
    Transfer transfer = Transfer::Auto;
    std::size_t recordSize = kRecordSize;
    std::optional<std::uint32_t> announcedSize;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{2000};
    std::chrono::milliseconds pace{0};
    std::chrono::milliseconds answerDelay{0};
    std::chrono::milliseconds clearDelay{0};
    std::uint32_t clearFailures = 0;
    std::vector<AttendanceRecord> punches;
    PunchMoment punchAt = PunchMoment::Enabled;
    std::uint32_t capacity = kDefaultRecordCapacity;
    // How far the clock runs ahead of the host's local time; none: no clock.
    std::optional<std::chrono::seconds> clock = std::chrono::seconds(0);
    // With no clock: the clock query goes unanswered instead of declined.
    bool clockSilent = false;
    bool refuseClockSet = false;
    std::size_t clockSize = kClockSize;
};

// The records of `generate=`: serials from firstSerial on.
std::vector<AttendanceRecord> generateRecords(std::size_t count, std::uint16_t firstSerial = 1);

// The file format above; throws std::runtime_error naming origin and line.
TerminalConfig parseTerminalConfig(std::string_view text,
                                   const std::string& origin = "archivo de reloj");
// The largest terminal file read: far more than any test's records.
inline constexpr std::uint64_t kLargestTerminalFile = 64u << 20;
// A terminal file read whole; anything but a regular file of at most
// kLargestTerminalFile bytes is refused with std::runtime_error.
TerminalConfig loadTerminalConfig(const std::filesystem::path& file);
// The file format for a program's --help.
std::string terminalFileHelp();

// n terminals numbered 1 to n on consecutive addresses from `first`
// (127.0.0.11, 127.0.0.12 ...), each with its own generated records.
std::vector<TerminalConfig> numberedTerminals(std::size_t n, std::size_t recordsEach,
                                              const std::string& model = "ABC123",
                                              const std::string& first = "127.0.0.11");

// 127.0.0.0/8 or ::1.
bool isLoopbackAddress(const std::string& address);

namespace detail {
struct TerminalState;
}

class Emulator {
  public:
    // Listens for every terminal and serves them until stop(). The terminals
    // without a port of their own share `port`; port 0 picks one free port
    // that they all share. Throws std::invalid_argument for an address
    // outside 127.0.0.0/8 and ::1, and std::runtime_error when an address
    // cannot be bound.
    explicit Emulator(std::vector<TerminalConfig> terminals, std::uint16_t port = kDefaultPort);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // The port the terminals without a port of their own share.
    std::uint16_t port() const { return port_; }
    // The port a terminal listens on.
    std::uint16_t port(std::size_t terminal) const;
    std::size_t size() const { return terminals_.size(); }
    const std::string& address(std::size_t terminal) const;
    // The records the terminal holds now (after a clear: none).
    std::vector<AttendanceRecord> records(std::size_t terminal) const;
    // The command codes the terminal has received, in order.
    std::vector<std::uint16_t> commands(std::size_t terminal) const;

    // Closes every link and listener and waits for the threads; idempotent.
    void stop();

  private:
    std::vector<std::unique_ptr<detail::TerminalState>> terminals_;
    std::uint16_t port_ = 0;
    // A byte written to the pipe wakes every serving thread to stop.
    posix::FileDescriptor wakeRead_;
    posix::FileDescriptor wakeWrite_;
    std::atomic<bool> stopped_{false};
};

}  // namespace corwin::terminal
