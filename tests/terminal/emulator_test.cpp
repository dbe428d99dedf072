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
using corwin::VbError;

TEST(TerminalFile, ReadsEveryKey) {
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
        "punchat=read\n");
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
}

TEST(TerminalFile, NamesTheBadLine) {
    const std::vector<std::string> bad = {
        "address=10.0.0.1",
        "address=localhost",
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
        "colour=blue",
        "no equals sign",
    };
    for (const auto& line : bad) {
        try {
            parseTerminalConfig("# first\n" + line + "\n", "t.txt");
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("t.txt:2: ", 0), 0u) << e.what();
        }
    }
}

TEST(TerminalFile, LoadsFromDisk) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("terminal_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << "address=127.0.0.12\ngenerate=3\n";
    const TerminalConfig config = loadTerminalConfig(path);
    EXPECT_EQ(config.address, "127.0.0.12");
    EXPECT_EQ(config.records, generateRecords(3));
    std::filesystem::remove(path);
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
}

TEST(TerminalEmulator, ServesManyTerminalsOnOneSharedPort) {
    Emulator emulator(numberedTerminals(12, 4, "ABC123", "127.0.47.250"), 0);
    ASSERT_EQ(emulator.size(), 12u);
    EXPECT_EQ(emulator.address(0), "127.0.47.250");
    EXPECT_EQ(emulator.address(11), "127.0.48.5");

    for (std::size_t i = 0; i < emulator.size(); ++i) {
        SCOPED_TRACE(emulator.address(i));
        exporter::NetworkTerminal device(300ms, 300ms);
        ASSERT_TRUE(device.OpenLink(emulator.address(i), emulator.port()));
        std::int32_t number = 0;
        EXPECT_TRUE(device.QueryInfo(1, 2, number));
        EXPECT_EQ(number, static_cast<std::int32_t>(i + 1));
        ASSERT_TRUE(device.LoadRecords(number));
        EXPECT_EQ(device.loadedRecords(), generateRecords(4));
    }
    emulator.stop();
    emulator.stop();

    exporter::NetworkTerminal device(300ms, 300ms);
    EXPECT_FALSE(device.OpenLink(emulator.address(0), emulator.port()))
        << "stopped terminals no longer answer";
}

TEST(TerminalEmulator, ServesSeveralLinksToOneTerminalAtOnce) {
    TerminalConfig config;
    config.address = "127.0.49.9";
    config.records = generateRecords(5);
    Emulator emulator({config}, 0);
    exporter::NetworkTerminal first(300ms, 300ms);
    exporter::NetworkTerminal second(300ms, 300ms);
    // The first link stays open while the second is served.
    ASSERT_TRUE(first.OpenLink(config.address, emulator.port()));
    ASSERT_TRUE(second.OpenLink(config.address, emulator.port()));
    std::int32_t number = 1;
    ASSERT_TRUE(second.LoadRecords(number));
    EXPECT_EQ(second.loadedRecords(), generateRecords(5));
    ASSERT_TRUE(first.LoadRecords(number));
    EXPECT_EQ(first.loadedRecords(), generateRecords(5));
}

TEST(TerminalEmulator, AFixedPortCannotBeTakenTwice) {
    TerminalConfig config;
    config.address = "127.0.49.1";
    Emulator first({config}, 0);
    EXPECT_THROW(Emulator({config}, first.port()), std::runtime_error);
}

TEST(TerminalEmulator, StopsWithALinkStillOpen) {
    TerminalConfig config;
    config.address = "127.0.49.2";
    exporter::NetworkTerminal device(300ms, 300ms);
    {
        Emulator emulator({config}, 0);
        ASSERT_TRUE(device.OpenLink(config.address, emulator.port()));
    }
    EXPECT_NO_THROW(device.CloseLink());
}

TEST(TerminalEmulator, AClearLostWithItsLinkLeavesTheRecords) {
    TerminalConfig config;
    config.address = "127.0.49.3";
    config.records = generateRecords(3);
    config.clearDelay = 30s;  // stopping the emulator cuts it short
    Emulator emulator({config}, 0);
    const auto clearReceived = [&] {
        const auto commands = emulator.commands(0);
        return std::find(commands.begin(), commands.end(), cmd::ClearAttLog) != commands.end();
    };

    // A client that gives up waiting for the answer hangs up during the delay.
    exporter::NetworkTerminal impatient(300ms, 300ms);
    ASSERT_TRUE(impatient.OpenLink(config.address, emulator.port()));
    EXPECT_THROW(impatient.ClearRecords(1), VbError);
    EXPECT_FALSE(impatient.linkOpen());
    EXPECT_TRUE(clearReceived());

    // The terminal serves one link at a time, so the next one is answered
    // only once the lost one has ended: long before the delay would have.
    exporter::NetworkTerminal next(300ms, 5s);
    ASSERT_TRUE(next.OpenLink(config.address, emulator.port()));
    std::int32_t count = -1;
    EXPECT_TRUE(next.QueryStatus(1, 6, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(emulator.records(0), generateRecords(3));

    // A clear in progress is listed at once, and lost when the emulator stops.
    std::optional<bool> cleared;
    std::thread client([&] {
        try {
            cleared = next.ClearRecords(1);
        } catch (const VbError&) {
            // The expected outcome: `cleared` stays empty.
        }
    });
    for (int i = 0; i < 1000 && emulator.commands(0).back() != cmd::ClearAttLog; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(emulator.commands(0).back(), cmd::ClearAttLog);
    EXPECT_EQ(emulator.records(0).size(), 3u);
    emulator.stop();
    client.join();
    EXPECT_FALSE(cleared.has_value()) << "the client sees its link fail";
    EXPECT_EQ(emulator.records(0), generateRecords(3));
}

TEST(TerminalEmulator, AClearAnsweredAfterItsDelayClears) {
    TerminalConfig config;
    config.address = "127.0.49.4";
    config.records = generateRecords(3);
    config.clearDelay = 200ms;
    Emulator emulator({config}, 0);
    exporter::NetworkTerminal device(300ms, 5s);
    ASSERT_TRUE(device.OpenLink(config.address, emulator.port()));
    EXPECT_TRUE(device.ClearRecords(1));
    EXPECT_TRUE(emulator.records(0).empty());
}

}  // namespace
}  // namespace corwin::terminal
