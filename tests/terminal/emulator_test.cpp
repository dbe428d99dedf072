// The terminal emulator's file format, its loopback-only rule and its
// in-process API for many terminals.

#include "tools/terminal_emulator/emulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exporter/terminal/network_terminal.h"
#include "runtime/vb_error.h"

namespace corwin::terminal {
namespace {

using namespace std::chrono_literals;

// Limits short enough for failures to come quickly.
exporter::LinkLimits limits(std::chrono::milliseconds reply = 300ms) {
    // Only the connect and reply limits are set; the other fields keep what a default LinkLimits
    // holds.
    exporter::LinkLimits out;
    out.connect = 300ms;
    out.reply = reply;
    return out;
}

bool opens(exporter::NetworkTerminal& device, const std::string& address, std::uint16_t port,
           std::chrono::milliseconds reply = 300ms) {
    // open yields a value that is false on success, so opens is true when the link came up within
    // the limits.
    return !device.open(address, port, limits(reply));
}

// Enrolments of the records a load returned, in the full form; none when it failed.
std::vector<std::string> loadedEnrolments(exporter::NetworkTerminal& device) {
    // A failed load, or one with no result, yields an empty list, which none of the checks here
    // expects.
    auto loaded = device.load(2);
    if (!loaded.ok() || !loaded.value()) return {};
    std::vector<std::string> out;
    for (const auto& record : loaded.value()->fullForm) out.push_back(record.enrolment);
    return out;
}

std::vector<std::string> enrolments(const std::vector<AttendanceRecord>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.enrolment);
    return out;
}

TEST(TerminalFile, ReadsEveryKey) {
    // The parser takes comment lines, blank lines and CR LF endings. The three record lines become
    // records 1 to 3, and generate=2 adds two more numbered on from there, so there are 5 and the
    // fourth has serial 4. A record line's third field lands in the last member and its fourth in
    // the third member; when left out they are 0 and 1, as the record for 7 shows.
    const TerminalConfig config = parseTerminalConfig(
        "# terminal.txt\n"
        "address = 127.0.0.11\r\n"
        "number=123\n"
        "model=ABC 123\n"
        "\n"
        "record=123;2014-03-21 08:05:33;0;1\n"
        "record=ABC;2099-12-31 23:59:59;5\n"
        "record=7;2000-01-01 00:00:00\n"
        "generate=2\n"
        "count=0\n"
        "transfer=direct\n"
        "recordsize=36\n"
        "fault=slow\n"
        "delay=750\n"
        "pace=150\n"
        "answerdelay=40\n"
        "announce=67108864\n"
        "cleardelay=500\n"
        "clearfails=2\n"
        "punch=55;2014-03-21 08:06:00;1\n"
        "punchat=read\n"
        "capacity=5000\n"
        "clock=+300\n"
        "clockset=refuse\n"
        "clocksize=3\n");
    EXPECT_EQ(config.address, "127.0.0.11");
    EXPECT_EQ(config.number, 123);
    EXPECT_EQ(config.model, "ABC 123");
    const std::vector<AttendanceRecord> written = {
        {1, "123", 1, {2014, 3, 21, 8, 5, 33}, 0},
        {2, "ABC", 1, {2099, 12, 31, 23, 59, 59}, 5},
        {3, "7", 1, {2000, 1, 1, 0, 0, 0}, 0},
    };
    ASSERT_EQ(config.records.size(), 5u);
    EXPECT_EQ(std::vector<AttendanceRecord>(config.records.begin(), config.records.begin() + 3),
              written);
    EXPECT_EQ(config.records[3].serial, 4);
    EXPECT_EQ(config.count, 0u);
    EXPECT_EQ(config.transfer, Transfer::Direct);
    EXPECT_EQ(config.recordSize, 36u);
    EXPECT_EQ(config.fault, Fault::Slow);
    EXPECT_EQ(config.delay, 750ms);
    EXPECT_EQ(config.pace, 150ms);
    EXPECT_EQ(config.answerDelay, 40ms);
    EXPECT_EQ(config.announcedSize, 67108864u);
    EXPECT_EQ(config.clearDelay, 500ms);
    EXPECT_EQ(config.clearFailures, 2u);
    ASSERT_EQ(config.punches.size(), 1u);
    EXPECT_EQ(config.punches[0].enrolment, "55");
    EXPECT_EQ(config.punchAt, PunchMoment::Read);
    EXPECT_EQ(config.capacity, 5000u);
    EXPECT_EQ(config.clock, 300s);
    EXPECT_TRUE(config.refuseClockSet);
    EXPECT_EQ(config.clockSize, 3u);
    // The clock offset takes a sign. Both none and silent leave no clock, but only silent sets
    // clockSilent.
    EXPECT_EQ(parseTerminalConfig("clock=-300").clock, -300s);
    EXPECT_EQ(parseTerminalConfig("clock=none").clock, std::nullopt);
    EXPECT_FALSE(parseTerminalConfig("clock=none").clockSilent);
    const TerminalConfig silent = parseTerminalConfig("clock=silent");
    EXPECT_EQ(silent.clock, std::nullopt);
    EXPECT_TRUE(silent.clockSilent);

    // Keys left out keep their defaults, and count and announcedSize stay unset rather than zero.
    const TerminalConfig plain = parseTerminalConfig("");
    EXPECT_EQ(plain.address, "127.0.0.1");
    EXPECT_TRUE(plain.model.empty());
    EXPECT_FALSE(plain.count.has_value());
    EXPECT_EQ(plain.fault, Fault::None);
    EXPECT_EQ(plain.pace, 0ms);
    EXPECT_EQ(plain.answerDelay, 0ms);
    EXPECT_FALSE(plain.announcedSize.has_value());
    EXPECT_EQ(plain.clearDelay, 0ms);
    EXPECT_EQ(plain.clearFailures, 0u);
    EXPECT_TRUE(plain.punches.empty());
    EXPECT_EQ(plain.punchAt, PunchMoment::Enabled);
    EXPECT_EQ(plain.capacity, 100000u);
    EXPECT_EQ(plain.clock, 0s);
    EXPECT_FALSE(plain.refuseClockSet);
    EXPECT_EQ(plain.clockSize, 4u);
}

TEST(TerminalFile, NamesTheBadLine) {
    // Each line breaks one rule: an address off loopback or not numeric; a port outside 0 to
    // 65535; a record with no time, dated before 2000 or on an impossible day, with a field over
    // 255 or a 25-character enrolment; a number that is negative, fractional or too big; an
    // unknown value or key; or a line with no '='.
    const std::vector<std::string> bad = {
        "address=10.0.0.1",
        "address=localhost",
        "address=::2",
        "port=65536",
        "port=-1",
        "port=",
        "number=-1",
        "number=x",
        "record=123",
        "record=123;2014-03-21",
        "record=123;1999-12-31 23:59:59;0;1",
        "record=123;2014-02-32 00:00:00;0;1",
        "record=123;2014-03-21 08:05:33;256;1",
        "record=1234567890123456789012345;2014-03-21 08:05:33",
        "generate=many",
        "fault=sometimes",
        "transfer=fast",
        "recordsize=0",
        "pace=-5",
        "pace=soon",
        "answerdelay=-1",
        "announce=4294967296",
        "cleardelay=",
        "cleardelay=1.5",
        "cleardelay=99999999999",
        "clearfails=once",
        "punch=55",
        "punchat=later",
        "capacity=-1",
        "clock=soon",
        "clock=+",
        "clock=+-300",
        "clock=300.5",
        "clock=9999999999",
        "clockset=maybe",
        "clocksize=65",
        "colour=blue",
        "no equals sign",
    };
    for (const auto& line : bad) {
        try {
            parseTerminalConfig("# first\n" + line + "\n", "t.txt");
            // Reached only when the bad line was accepted.
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            // rfind at position 0 tests whether the message starts with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("t.txt:2: ", 0), 0u) << e.what();
        }
    }
}

TEST(TerminalFile, LoadsFromDisk) {
    // The process id keeps test runs that happen at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("terminal_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << "address=127.0.0.12\ngenerate=3\n";
    const TerminalConfig config = loadTerminalConfig(path);
    EXPECT_EQ(config.address, "127.0.0.12");
    EXPECT_EQ(config.records, generateRecords(3));
    std::filesystem::remove(path);
    // Once the file is gone, loading it throws.
    EXPECT_THROW(loadTerminalConfig(path), std::runtime_error);
}

TEST(TerminalEmulator, ListensOnLoopbackOnly) {
    for (const char* address :
         {"0.0.0.0", "10.0.0.1", "192.168.1.20", "128.0.0.1", "localhost", ""}) {
        TerminalConfig config;
        config.address = address;
        EXPECT_THROW(Emulator({config}, 0), std::invalid_argument) << address;
    }
    EXPECT_TRUE(isLoopbackAddress("127.255.255.254"));
    EXPECT_TRUE(isLoopbackAddress("::1"));
    EXPECT_FALSE(isLoopbackAddress("::2"));
}

// A terminal with a port of its own listens there, on 127.0.0.0/8 or on ::1,
// beside the terminals that share the emulator's port.
TEST(TerminalEmulator, ATerminalListensOnAPortOfItsOwnAndOnIPv6Loopback) {
    const TerminalConfig shared = parseTerminalConfig("address=127.0.49.20\nnumber=20\n");
    const TerminalConfig own = parseTerminalConfig("address=127.0.49.20\nport=0\nnumber=21\n");
    // port=0 asks the system for a free port for this terminal alone. A terminal without a port
    // key has no port of its own and uses the emulator's.
    const TerminalConfig v6 = parseTerminalConfig("address=::1\nport=0\nnumber=22\n");
    EXPECT_EQ(own.port, std::optional<std::uint16_t>(0));
    EXPECT_EQ(shared.port, std::nullopt);
    Emulator emulator({shared, own, v6}, 0);
    // The terminal without a port of its own is served on the emulator's port, and the one with
    // port=0 on a different port.
    EXPECT_EQ(emulator.port(0), emulator.port());
    EXPECT_NE(emulator.port(1), emulator.port());
    EXPECT_NE(emulator.port(2), 0);
    for (std::size_t i = 0; i < emulator.size(); ++i) {
        SCOPED_TRACE(i);
        exporter::NetworkTerminal device;
        // Each terminal answers on its own address and port with its number, 20 + i, in the order
        // given.
        ASSERT_TRUE(opens(device, emulator.address(i), emulator.port(i)));
        const auto identity = device.identify();
        ASSERT_TRUE(identity.ok());
        EXPECT_EQ(identity.value().number, static_cast<std::int32_t>(20 + i));
    }
}

TEST(TerminalEmulator, ServesManyTerminalsOnOneSharedPort) {
    Emulator emulator(numberedTerminals(12, 4, "ABC123", "127.0.47.250"), 0);
    ASSERT_EQ(emulator.size(), 12u);
    EXPECT_EQ(emulator.address(0), "127.0.47.250");
    EXPECT_EQ(emulator.address(11), "127.0.48.5");

    for (std::size_t i = 0; i < emulator.size(); ++i) {
        SCOPED_TRACE(emulator.address(i));
        exporter::NetworkTerminal device;
        ASSERT_TRUE(opens(device, emulator.address(i), emulator.port()));
        const auto identity = device.identify();
        ASSERT_TRUE(identity.ok());
        // Terminals are numbered from 1, and each serves the records that generateRecords(4)
        // makes.
        EXPECT_EQ(identity.value().number, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(loadedEnrolments(device), enrolments(generateRecords(4)));
    }
    // A second stop does nothing more and must not fail.
    emulator.stop();
    emulator.stop();

    exporter::NetworkTerminal device;
    EXPECT_FALSE(opens(device, emulator.address(0), emulator.port()))
        << "stopped terminals no longer answer";
}

TEST(TerminalEmulator, ServesSeveralLinksToOneTerminalAtOnce) {
    TerminalConfig config;
    config.address = "127.0.49.9";
    config.records = generateRecords(5);
    Emulator emulator({config}, 0);
    exporter::NetworkTerminal first;
    exporter::NetworkTerminal second;
    // The first link stays open while the second is served.
    ASSERT_TRUE(opens(first, config.address, emulator.port()));
    // Both links are open before either loads, and each still gets all five records.
    ASSERT_TRUE(opens(second, config.address, emulator.port()));
    EXPECT_EQ(loadedEnrolments(second), enrolments(generateRecords(5)));
    EXPECT_EQ(loadedEnrolments(first), enrolments(generateRecords(5)));
}

TEST(TerminalEmulator, AFixedPortCannotBeTakenTwice) {
    TerminalConfig config;
    config.address = "127.0.49.1";
    Emulator first({config}, 0);
    // The port already held by the first emulator cannot be taken again, so the second constructor
    // throws.
    EXPECT_THROW(Emulator({config}, first.port()), std::runtime_error);
}

TEST(TerminalEmulator, StopsWithALinkStillOpen) {
    TerminalConfig config;
    config.address = "127.0.49.2";
    exporter::NetworkTerminal device;
    {
        Emulator emulator({config}, 0);
        // Leaving the block destroys the emulator while the link is still open.
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
    }
    // Closing a link whose far end is gone still succeeds.
    EXPECT_TRUE(device.close().ok());
}

TEST(TerminalEmulator, AClearLostWithItsLinkLeavesTheRecords) {
    TerminalConfig config;
    config.address = "127.0.49.3";
    config.records = generateRecords(3);
    config.clearDelay = 30s;  // stopping the emulator cuts it short
    Emulator emulator({config}, 0);
    // True once the terminal has logged a ClearAttLog command, whether or not it was answered.
    const auto clearReceived = [&] {
        const auto commands = emulator.commands(0);
        return std::find(commands.begin(), commands.end(), cmd::ClearAttLog) != commands.end();
    };

    // A client that gives up waiting for the answer hangs up during the delay.
    exporter::NetworkTerminal impatient;
    ASSERT_TRUE(opens(impatient, config.address, emulator.port()));
    // The 300 ms reply limit runs out long before the 30 s delay, so the clear fails and the
    // client drops its link.
    EXPECT_FALSE(impatient.clear().ok());
    EXPECT_FALSE(impatient.linkOpen());
    EXPECT_TRUE(clearReceived());

    // The terminal serves one link at a time, so the next one is answered
    // only once the lost one has ended: long before the delay would have.
    exporter::NetworkTerminal next;
    // The 5 s reply limit is far below the 30 s delay, so this link being served shows that the
    // lost clear was cut short.
    ASSERT_TRUE(opens(next, config.address, emulator.port(), 5s));
    const auto count = next.recordCount();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 3);
    // The lost clear removed nothing.
    EXPECT_EQ(emulator.records(0), generateRecords(3));

    // A clear in progress is listed at once, and lost when the emulator stops.
    std::optional<bool> cleared;
    std::thread client([&] {
        // A failure, the expected outcome, leaves `cleared` empty.
        const auto clear = next.clear();
        if (clear.ok()) cleared = clear.value();
    });
    // Polls every 5 ms, for at most about 5 s, until the terminal logs the clear as its latest
    // command.
    for (int i = 0; i < 1000 && emulator.commands(0).back() != cmd::ClearAttLog; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(emulator.commands(0).back(), cmd::ClearAttLog);
    // While the delay runs, every record is still there.
    EXPECT_EQ(emulator.records(0).size(), 3u);
    // Stopping ends the delay: the clear is dropped and the client's wait fails.
    emulator.stop();
    client.join();
    EXPECT_FALSE(cleared.has_value()) << "the client sees its link fail";
    EXPECT_EQ(emulator.records(0), generateRecords(3));
}

TEST(TerminalEmulator, AClearAnsweredAfterItsDelayClears) {
    TerminalConfig config;
    config.address = "127.0.49.4";
    config.records = generateRecords(3);
    // 200 ms is well inside the 5 s reply limit, so the clear is answered and empties the
    // terminal.
    config.clearDelay = 200ms;
    Emulator emulator({config}, 0);
    exporter::NetworkTerminal device;
    ASSERT_TRUE(opens(device, config.address, emulator.port(), 5s));
    const auto cleared = device.clear();
    EXPECT_TRUE(cleared.ok() && cleared.value());
    EXPECT_TRUE(emulator.records(0).empty());
}

}  // namespace
}  // namespace corwin::terminal
