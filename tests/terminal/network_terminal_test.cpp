// The network terminal against emulated terminals on loopback addresses.

#include "exporter/terminal/network_terminal.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exporter/base/stop_request.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/parallel_visits.h"
#include "runtime/scope_guard.h"
#include "runtime/vb_error.h"
#include "tests/support/full_listener.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter {
namespace {

using namespace std::chrono_literals;
using terminal::AttendanceRecord;
using terminal::Emulator;
using terminal::Fault;
using terminal::TerminalConfig;
using terminal::Transfer;
using test_support::FullListener;

// Short limits keep the failure cases quick; loopback answers well within them.
LinkLimits limits(std::chrono::milliseconds connect = 300ms, std::chrono::milliseconds reply = 300ms,
                  TransferDeadline transfer = {}) {
    // limits() sets only the connect limit, the reply limit and the transfer deadline. Every other
    // field of LinkLimits keeps its own default. Tests that need a visit limit set it on the
    // returned value, as the fetch-ahead and visit tests do.
    LinkLimits out;
    out.connect = connect;
    out.reply = reply;
    out.transfer = transfer;
    return out;
}

// Opens a link within `within`; true when it opened.
bool opens(NetworkTerminal& device, const std::string& address, std::int32_t port,
           const LinkLimits& within = limits()) {
    // open() returns an empty optional when the link opened, and a refusal with a cause and a
    // reason otherwise. The reason is recorded as a non-fatal failure, so a caller's ASSERT_TRUE
    // stops the test with the reason already in the log.
    const auto refused = device.open(address, port, within);
    if (refused) ADD_FAILURE() << refused->reason;
    return !refused;
}

std::optional<std::int32_t> countOf(NetworkTerminal& device) {
    // recordCount() gives a result whose value is itself optional. A failed count is recorded and
    // becomes an empty optional, so a comparison with a number fails again instead of reading an
    // absent value. A successful count passes through unchanged.
    auto count = device.recordCount();
    EXPECT_TRUE(count.ok()) << count.failure()->description;
    return count.ok() ? count.value() : std::nullopt;
}

// Each terminal built here reports number 7 and model ABC123 unless a test overrides them. The
// address decides which emulated terminal answers, since one Emulator serves several loopback
// addresses on a single port.
TerminalConfig terminalAt(const std::string& address, std::vector<AttendanceRecord> records = {}) {
    TerminalConfig config;
    config.address = address;
    config.number = 7;
    config.model = "ABC123";
    config.records = std::move(records);
    return config;
}

// These three records cover the edges the short form has to handle. Enrolment "ABC" has no digits,
// and "000045" has leading zeros. The first date is 21/03/2014, and the other two reach the years
// 2099 and 2000. The states 0, 5 and 1 differ so a mix-up shows.
std::vector<AttendanceRecord> threeRecords() {
    return {
        {1, "123", 1, {2014, 3, 21, 8, 5, 33}, 0},
        {2, "ABC", 15, {2099, 12, 31, 23, 59, 59}, 5},
        {3, "000045", 2, {2000, 1, 1, 0, 0, 0}, 1},
    };
}


// Whether the terminal was enabled again after it was last disabled.
bool endsEnabled(const std::vector<std::uint16_t>& commands) {
    namespace cmd = terminal::cmd;
    // This finds the last DisableDevice by searching backwards. It then looks for an EnableDevice
    // only among the commands after it. For [Disable, DataWriteRead, Enable, Exit] the answer is
    // true. For [Disable, Enable, Disable, Exit] it is false, and a log with no disable at all
    // also gives false.
    const auto disabled = std::find(commands.rbegin(), commands.rend(), cmd::DisableDevice);
    return disabled != commands.rend() &&
           std::find(commands.rbegin(), disabled, cmd::EnableDevice) != disabled;
}

// The records as the terminal holds them, numbered from 1 (the serial is no
// part of either form).
std::vector<AttendanceRecord> numbered(std::vector<AttendanceRecord> records) {
    // The serials are overwritten with positions 1, 2, 3 and so on. Expected records then compare
    // equal to loaded ones, which take their serial from their place in the load and not from the
    // terminal.
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].serial = static_cast<std::uint16_t>(i + 1);
    }
    return records;
}

// The records of a good load in the full form, back as the terminal holds them.
std::vector<AttendanceRecord> loadFull(NetworkTerminal& device) {
    // Form 2 is the full form, so only fullForm may be filled. A failed result and a declined load
    // (an empty optional) each record a failure and give an empty vector. The comparison that
    // follows then fails rather than crashes.
    auto loaded = device.load(2);
    if (!loaded.ok()) {
        ADD_FAILURE() << loaded.failure()->description;
        return {};
    }
    // The result is moved from, so it is not read again after this line.
    std::optional<LoadedRecords> records = std::move(loaded).value();
    if (!records) {
        ADD_FAILURE() << "the load was declined";
        return {};
    }
    EXPECT_TRUE(records->shortForm.empty());
    EXPECT_FALSE(records->cutShort);
    std::vector<AttendanceRecord> out;
    // Each full-form record is rebuilt as an AttendanceRecord. The serial is out.size() + 1, taken
    // before the push, so the first record gets 1. firstCode and state are narrowed to eight bits,
    // and lastCode must be 0 for every record.
    for (const FullFormRecord& r : records->fullForm) {
        EXPECT_EQ(r.lastCode, 0);
        out.push_back({static_cast<std::uint16_t>(out.size() + 1),
                       r.enrolment,
                       static_cast<std::uint8_t>(r.firstCode),
                       {r.year, r.month, r.day, r.hour, r.minute, r.second},
                       static_cast<std::uint8_t>(r.state)});
    }
    return out;
}

// In the last case the terminal reports a counter of 0 but still serves three records. The test
// expects a count of 0 and all three records in the load, so the load does not trust the counter.
TEST(NetworkTerminal, LoadsEveryRecordWhateverTheTransfer) {
    struct Case {
        const char* name;
        std::vector<AttendanceRecord> records;
        Transfer transfer;
        std::optional<std::uint32_t> count;
    };
    const std::vector<Case> cases = {
        {"three records in one block", threeRecords(), Transfer::Auto, {}},
        {"no records", {}, Transfer::Auto, {}},
        {"three records in chunks", threeRecords(), Transfer::Chunked, {}},
        {"100,000 records in chunks", terminal::generateRecords(100000), Transfer::Auto, {}},
        {"chunks answered by data blocks alone",
         terminal::generateRecords(3000),
         Transfer::Direct,
         {}},
        {"counter of 0 with records served", threeRecords(), Transfer::Auto, 0},
    };
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.40." + std::to_string(host++), c.records);
        config.transfer = c.transfer;
        config.count = c.count;
        // The emulator's port is read back with emulator.port() and is not fixed by the test.
        Emulator emulator({config}, 0);
        NetworkTerminal device;

        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        // The expected count is the configured counter when a case sets one, and the number of
        // served records otherwise. For "counter of 0" that is 0, and for "100,000 records in
        // chunks" it is 100000.
        EXPECT_EQ(countOf(device), static_cast<std::int32_t>(c.count.value_or(
                                       static_cast<std::uint32_t>(c.records.size()))));
        EXPECT_EQ(loadFull(device), numbered(c.records));
        EXPECT_TRUE(device.close().ok());
        // Index 0 is the first and only terminal of this emulator.
        EXPECT_EQ(emulator.records(0), c.records) << "reading leaves the records on the terminal";
    }
}

// A load tells how its records come in: once the size is announced, after
// every chunk, and once for a dataset that comes in one piece.
TEST(NetworkTerminal, TellsHowTheRecordsOfALoadComeIn) {
    using Told = std::pair<std::int32_t, std::int32_t>;
    // calls counts how often the reporter is called. 5,000 records give 5 calls: one announcement
    // and four chunks. Three records come in one piece and give a single call.
    struct Case {
        const char* name;
        std::size_t records;
        std::size_t calls;  // the announcement and each chunk, or the one piece
    };
    int host = 1;
    for (const Case& c : std::vector<Case>{{"5,000 records in four chunks", 5000, 5},
                                           {"three records in one piece", 3, 1}}) {
        SCOPED_TRACE(c.name);
        const TerminalConfig config = terminalAt("127.0.40." + std::to_string(100 + host++),
                                                 terminal::generateRecords(c.records));
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        std::vector<Told> told;
        // The reporter receives the records received so far and the number announced for the whole
        // load.
        device.reportTransferTo([&](std::int32_t received, std::int32_t announced) {
            told.emplace_back(received, announced);
        });
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        EXPECT_EQ(loadFull(device).size(), c.records);
        const auto n = static_cast<std::int32_t>(c.records);
        // The calls must match the case exactly. Only a chunked load starts with (0, n). Every
        // load ends with (n, n), received counts strictly rise, and the announced count never
        // changes.
        ASSERT_EQ(told.size(), c.calls);
        if (c.calls > 1) {
            EXPECT_EQ(told.front(), Told(0, n));
        }
        EXPECT_EQ(told.back(), Told(n, n));
        for (std::size_t i = 1; i < told.size(); ++i) {
            EXPECT_LT(told[i - 1].first, told[i].first);
            EXPECT_EQ(told[i].second, n);
        }
        // Nobody is told any more once the report goes.
        device.reportTransferTo({});
        told.clear();
        EXPECT_EQ(loadFull(device).size(), c.records);
        EXPECT_TRUE(told.empty());
        EXPECT_TRUE(device.close().ok());
    }
}

TEST(NetworkTerminal, AReadTerminalStaysDisabledUntilItsClearOrTheEndOfTheLink) {
    namespace cmd = terminal::cmd;
    // A read starts with DisableDevice followed by DataWriteRead. Commands are counted only from
    // the first such pair on.
    const std::vector<std::uint16_t> read = {cmd::DisableDevice, cmd::DataWriteRead};
    for (const bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "cleared" : "not cleared");
        TerminalConfig config = terminalAt(clears ? "127.0.47.1" : "127.0.47.2", threeRecords());
        // A punch waits for the terminal to take punches again.
        config.punches = {{0, "55", 1, {2014, 3, 21, 8, 6, 0}, 0}};
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        EXPECT_EQ(loadFull(device).size(), 3u);
        // The count stays at 3 because the emulator holds the punch while the terminal is
        // disabled. The count is asked within the disabled stretch.
        EXPECT_EQ(countOf(device), 3) << "no punch while the terminal is held";
        if (clears) {
            const auto cleared = device.clear();
            EXPECT_TRUE(cleared.ok() && cleared.value());
        }
        EXPECT_TRUE(device.close().ok());

        // The copy is taken after close(), so it includes the enable and Exit sent while the link
        // was ending.
        auto commands = emulator.commands(0);
        const auto start = std::search(commands.begin(), commands.end(), read.begin(), read.end());
        ASSERT_NE(start, commands.end());
        const std::vector<std::uint16_t> after(start, commands.end());
        // One disable for the read and the clear, one enable at their end.
        EXPECT_EQ(std::count(after.begin(), after.end(), cmd::DisableDevice), 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), cmd::EnableDevice), 1);
        EXPECT_EQ(after.back(), cmd::Exit);
        EXPECT_TRUE(endsEnabled(commands));
        // Made once the terminal was enabled, the punch is still on it.
        ASSERT_EQ(emulator.records(0).size(), clears ? 1u : 4u);
        EXPECT_EQ(emulator.records(0).back().enrolment, "55");
    }
}

// The terminal is made slow and the reply limit is 30 s, so the load would otherwise wait. Only
// the request on the cancel token, made from another thread, can end it early.
TEST(NetworkTerminal, AConversationGivenUpFromAnotherThreadBreaksOffAndLeavesTheRecords) {
    TerminalConfig config = terminalAt("127.0.47.3", threeRecords());
    config.fault = Fault::Slow;
    config.delay = std::chrono::seconds(30);  // stopping the emulator cuts it short
    Emulator emulator({config}, 0);
    NetworkTerminal device;
    const CancelToken owners;
    // The device watches owners, so a request on that token from any thread breaks off the
    // conversation in progress.
    device.cancelWith(owners);
    ASSERT_TRUE(opens(device, config.address, emulator.port(), limits(300ms, 30s)));
    std::thread owner([&] {
        // Once the transfer waits for its answer.
        while (emulator.commands(0).back() != terminal::cmd::DataWriteRead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        owners.request();
    });
    // The load fails with a description that names the address and says the conversation was
    // abandoned. The link is closed, and the terminal's three records stay untouched.
    const auto failure = device.load(1).failure();
    owner.join();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->description,
              "Reloj 127.0.47.3: conversación abandonada: la corrida terminó");
    EXPECT_FALSE(device.linkOpen());
    EXPECT_EQ(emulator.records(0), threeRecords());
}

// Only the cancellation of the fetches' token can end this wait: every limit
// is an hour away, and so is the terminal's answer.
TEST(NetworkTerminal, FetchesAheadAreGivenUpWhenTheirOwnerGoes) {
    // Every limit and the terminal's delay are an hour long, so the test finishes only if the
    // fetches are given up. That happens when the FetchAhead leaves the inner scope.
    TerminalConfig config = terminalAt("127.0.47.4", threeRecords());
    config.fault = Fault::Slow;
    config.delay = std::chrono::hours(1);
    Emulator emulator({config}, 0);
    {
        // The transfer deadline's first part is an hour and its second part is
        // default-constructed. The visit limit is set to an hour separately, since limits() does
        // not set it.
        LinkLimits within = limits(300ms, std::chrono::hours(1), {std::chrono::hours(1), {}});
        within.visit = std::chrono::hours(1);
        FetchAhead ahead({config.address}, emulator.port(), within, 1, makeNetworkTerminal,
                         std::vector<RegisterEntry>{{1, "ABC123"}});
        // Once the transfer waits for its answer.
        while (emulator.commands(0).empty() ||
               emulator.commands(0).back() != terminal::cmd::DataWriteRead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(emulator.records(0), threeRecords());
}

TEST(NetworkTerminal, GivesRecordsInEitherForm) {
    auto records = threeRecords();
    records.push_back({4, "99999999999", 1, {2014, 3, 21, 8, 5, 33}, 0});  // beyond 32 bits
    Emulator emulator({terminalAt("127.0.41.1", records)}, 0);
    NetworkTerminal device;
    ASSERT_TRUE(opens(device, "127.0.41.1", emulator.port()));
    // Form 1 is the short form: only shortForm is filled and fullForm stays empty.
    auto loaded = device.load(1);
    ASSERT_TRUE(loaded.ok());
    const std::optional<LoadedRecords> shortForm = std::move(loaded).value();
    ASSERT_TRUE(shortForm);
    EXPECT_TRUE(shortForm->fullForm.empty());

    struct Short {
        std::int32_t enrolment, first, state;
        std::string dateTime;
    };
    // These show how short-form enrolments are converted. "123" becomes 123 and "000045" becomes
    // 45. "ABC" has no number and becomes 0. The eleven-digit enrolment does not fit 32 bits and
    // also becomes 0. Dates come out as dd/mm/yyyy hh:mm:ss.
    const std::vector<Short> expected = {
        {123, 1, 0, "21/03/2014 08:05:33"},
        {0, 15, 5, "31/12/2099 23:59:59"},
        {45, 2, 1, "01/01/2000 00:00:00"},
        {0, 1, 0, "21/03/2014 08:05:33"},
    };
    ASSERT_EQ(shortForm->shortForm.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ShortFormRecord& r = shortForm->shortForm[i];
        EXPECT_EQ(r.enrolment, expected[i].enrolment);
        EXPECT_EQ(r.firstCode, expected[i].first);
        EXPECT_EQ(r.state, expected[i].state);
        EXPECT_EQ(r.dateTime, expected[i].dateTime);
    }

    // A new load reads them again; the full form keeps the text as stored.
    EXPECT_EQ(loadFull(device), records);
    // A form that is not read gets none.
    auto other = device.load(3);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value());
    EXPECT_TRUE(other.value()->shortForm.empty());
    EXPECT_TRUE(other.value()->fullForm.empty());
}

TEST(NetworkTerminal, ReportsNumberAndIdentification) {
    struct Case {
        std::int32_t number;
        std::string model;
    };
    // The cases include number 254 and an empty model, so the identification keeps an empty text
    // rather than failing.
    const std::vector<Case> cases = {{1, "ABC123"}, {200, "XY 9000"}, {254, ""}};
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        TerminalConfig config = terminalAt("127.0.42." + std::to_string(host++));
        config.number = c.number;
        config.model = c.model;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));

        const auto identity = device.identify();
        ASSERT_TRUE(identity.ok()) << identity.failure()->description;
        EXPECT_EQ(identity.value().number, c.number);
        EXPECT_EQ(identity.value().model, c.model);
    }
}

TEST(NetworkTerminal, ClearsTheTerminalsRecords) {
    Emulator emulator({terminalAt("127.0.43.1", threeRecords())}, 0);
    NetworkTerminal device;
    ASSERT_TRUE(opens(device, "127.0.43.1", emulator.port()));
    const auto cleared = device.clear();
    EXPECT_TRUE(cleared.ok() && cleared.value());
    EXPECT_TRUE(emulator.records(0).empty());

    EXPECT_EQ(countOf(device), 0);
    EXPECT_TRUE(loadFull(device).empty());
    EXPECT_TRUE(device.close().ok());
    EXPECT_FALSE(device.linkOpen());

    namespace cmd = terminal::cmd;
    const auto commands = emulator.commands(0);
    // The clear must appear as this exact contiguous sequence in the log: disable, clear the log,
    // refresh, enable.
    const std::vector<std::uint16_t> clear = {cmd::DisableDevice, cmd::ClearAttLog,
                                              cmd::RefreshData, cmd::EnableDevice};
    EXPECT_NE(std::search(commands.begin(), commands.end(), clear.begin(), clear.end()),
              commands.end());
    EXPECT_EQ(commands.back(), cmd::Exit);
}

TEST(NetworkTerminal, RefusedLinksAreAnswersNotFailuresAndSayWhy) {
    // A port bound but never listened on refuses every connection.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F002C01);  // 127.0.44.1
    ASSERT_EQ(::bind(unused, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ::getsockname(unused, reinterpret_cast<sockaddr*>(&local), &length);
    // Binding to port 0 lets the system choose a free port. getsockname reads that port back into
    // local.sin_port in network byte order, which ntohs converts.
    const std::int32_t closedPort = ntohs(local.sin_port);
    // The case list below expects this listener to give no answer within the 300 ms connect limit.
    const FullListener silent(0x7F002C05);  // 127.0.44.5
    ASSERT_NE(silent.port(), 0);

    TerminalConfig refusing = terminalAt("127.0.44.2");
    refusing.fault = Fault::Refuse;
    TerminalConfig unauthorized = terminalAt("127.0.44.3");
    unauthorized.fault = Fault::Unauthorized;
    Emulator emulator({refusing, unauthorized}, 0);

    struct Case {
        const char* name;
        std::string address;
        std::int32_t port;
        LinkCause cause;
        std::string reason;
    };
    // Each of these cases is a refusal, not a failure, so refused->failure must stay empty. The
    // last three are refused before any connection is tried: an address that is neither IPv4 nor
    // IPv6, and port 0.
    const std::vector<Case> cases = {
        {"nothing listening", "127.0.44.1", closedPort, LinkCause::Refused,
         "el reloj rechazó la conexión en el puerto " + std::to_string(closedPort) +
             " (nadie escucha en él)"},
        {"no answer", "127.0.44.5", silent.port(), LinkCause::NoAnswer,
         "sin respuesta al conectar en 300 ms"},
        {"hangs up at once", "127.0.44.2", emulator.port(), LinkCause::HungUp,
         "el reloj cerró el enlace durante el saludo"},
        {"wants a password", "127.0.44.3", emulator.port(), LinkCause::PasswordWanted,
         "el reloj pide una contraseña de comunicación, que no se admite"},
        {"address 0", "0", emulator.port(), LinkCause::Unreachable,
         "la dirección «0» no es una dirección IPv4 ni IPv6"},
        {"address of three parts", "127.0.44", emulator.port(), LinkCause::Unreachable,
         "la dirección «127.0.44» no es una dirección IPv4 ni IPv6"},
        {"port 0", "127.0.44.2", 0, LinkCause::Unreachable, "el puerto 0 no es válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTerminal device;
        const auto refused = device.open(c.address, c.port, limits());
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->cause, c.cause);
        EXPECT_EQ(refused->reason, c.reason);
        EXPECT_FALSE(refused->failure);
        EXPECT_FALSE(device.linkOpen());
        // After a refusal, any call on the device fails with kLinkFailureError. close() still
        // succeeds on the link that never opened.
        const auto failure = device.identify().failure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number, kLinkFailureError);
        EXPECT_TRUE(device.close().ok());
        // A good link afterwards opens.
        TerminalConfig good = terminalAt("127.0.44.6");
        // The same device then opens a good link. A refusal therefore leaves no state that blocks
        // the next open.
        Emulator answering({good}, 0);
        EXPECT_TRUE(opens(device, good.address, answering.port()));
    }
    ::close(unused);
}

TEST(NetworkTerminal, MalformedOrLateTransfersFailTheLoadAndDropTheLink) {
    struct Case {
        const char* name;
        std::size_t records;
        Fault fault;
        Transfer transfer;
        std::size_t recordSize;
        std::string message;
        // The link still carries requests after the failure: the terminal
        // must be enabled again before it is dropped.
        bool linkUsable = false;
    };
    // linkUsable marks the faults after which the terminal still answers: bad checksums and wrong
    // record sizes. Those links must end with the terminal enabled again. The last case has 30,000
    // records of 40 bytes, which is 1,200,000 bytes and above 1 MiB (1,048,576).
    const std::vector<Case> cases = {
        {"slow answer", 3, Fault::Slow, Transfer::Auto, 40, "sin respuesta en 300 ms"},
        {"dropped in one block", 3, Fault::Drop, Transfer::Auto, 40, "el reloj cerró el enlace"},
        {"dropped in chunks", 5000, Fault::Drop, Transfer::Auto, 40, "el reloj cerró el enlace"},
        {"bad checksum in one block", 3, Fault::BadChecksum, Transfer::Auto, 40,
         "suma de control de la respuesta errónea", true},
        {"bad checksum in chunks", 5000, Fault::BadChecksum, Transfer::Chunked, 40,
         "suma de control de la respuesta errónea", true},
        {"records of 36 bytes", 3, Fault::None, Transfer::Auto, 36,
         "los registros no son de 40 bytes", true},
        // Their size cannot be that of the 2,999 records reported.
        {"records of 41 bytes in chunks", 2999, Fault::None, Transfer::Direct, 41,
         "pero informó 2999 registros", true},
        {"block above 1 MiB", 30000, Fault::None, Transfer::Small, 40, "fuera de rango"},
    };
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config =
            terminalAt("127.0.45." + std::to_string(host++), terminal::generateRecords(c.records));
        config.fault = c.fault;
        config.transfer = c.transfer;
        config.recordSize = c.recordSize;
        // A slow or dropped terminal would wait 30 s. The load's own reply limit of 300 ms ends
        // the wait first.
        config.delay = 30s;  // stopping the emulator cuts it short
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        EXPECT_TRUE(countOf(device).has_value());

        const auto failure = device.load(1).failure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number, kLinkFailureError);
        const std::string prefix = "Reloj " + config.address + ": ";
        // rfind(prefix, 0) == 0 is a starts-with test: the description must begin with "Reloj
        // <address>: ".
        EXPECT_EQ(failure->description.rfind(prefix, 0), 0u) << failure->description;
        EXPECT_NE(failure->description.find(c.message), std::string::npos)
            << failure->description;
        EXPECT_FALSE(device.linkOpen());
        if (c.linkUsable) {
            EXPECT_TRUE(endsEnabled(emulator.commands(0)));
        }

        // The failed load dropped the link, so a clear cannot be sent and no record is lost.
        EXPECT_FALSE(device.clear().ok());
        EXPECT_EQ(emulator.records(0).size(), c.records) << "a failed load never clears";
        EXPECT_TRUE(device.close().ok());
    }
}

TEST(NetworkTerminal, ADatasetSizeOtherThanThatOfTheReportedRecordsFailsBeforeAnyChunk) {
    struct Case {
        const char* name;
        std::size_t records;
        std::optional<std::uint32_t> count;      // reported instead of the records
        std::optional<std::uint32_t> announced;  // announced instead of the true size
        bool countAsked;  // the count before the load; else the load asks itself
        std::string message;
    };
    // The expected byte sizes are 40 bytes per record plus 4, for the size field the last case's
    // name refers to. 30 records give 1204, 50 give 2004 and 10 give 404. 64u << 20 is 67,108,864.
    // Any announcement that differs from the reported records fails.
    const std::vector<Case> cases = {
        {"the largest believable size for 30 records",
         30,
         {},
         64u << 20,
         true,
         "el reloj anunció 67108864 bytes de datos, pero informó 30 registros (1204 bytes)"},
        {"the same, the count asked by the load",
         30,
         {},
         64u << 20,
         false,
         "el reloj anunció 67108864 bytes de datos, pero informó 30 registros (1204 bytes)"},
        {"counter below the records served",
         50,
         10,
         {},
         true,
         "el reloj anunció 2004 bytes de datos, pero informó 10 registros (404 bytes)"},
        {"fewer bytes than the records reported",
         50,
         {},
         1004,
         true,
         "el reloj anunció 1004 bytes de datos, pero informó 50 registros (2004 bytes)"},
        {"the records without the size field",
         50,
         {},
         2000,
         false,
         "el reloj anunció 2000 bytes de datos, pero informó 50 registros (2004 bytes)"},
    };
    namespace cmd = terminal::cmd;
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = terminal::generateRecords(c.records);
        TerminalConfig config = terminalAt("127.0.53." + std::to_string(host++), records);
        config.transfer = Transfer::Chunked;
        config.count = c.count;
        config.announcedSize = c.announced;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        // When countAsked is false, the load asks for the count itself. GetFreeSizes must still
        // appear only once, so a count asked earlier is not asked again.
        if (c.countAsked) {
            EXPECT_TRUE(countOf(device).has_value());
        }

        const auto failure = device.load(1).failure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number, kLinkFailureError);
        EXPECT_EQ(failure->description, "Reloj " + config.address + ": " + c.message);
        EXPECT_FALSE(device.linkOpen());
        const auto commands = emulator.commands(0);
        // The dataset size is checked against the count before any chunk is requested. So no
        // DataReady appears, and the terminal is enabled again before the link drops.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), cmd::GetFreeSizes), 1);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), cmd::DataReady), 0)
            << "no chunk is asked for";
        EXPECT_TRUE(endsEnabled(commands));
        EXPECT_EQ(emulator.records(0), records);
    }
}

TEST(NetworkTerminal, AVisitThatTalksLongerThanItsLimitFailsAndLeavesTheRecords) {
    // Every answer comes well within the reply limit, but a whole visit takes
    // a dozen of them.
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> limit;  // none: the default
        std::string failure;                             // empty: the visit ends well
    };
    const std::vector<Case> cases = {
        {"limit of a quarter second", 250ms,
         "la visita pasó del límite de 0.25 s (LimiteReloj= de [Exportador])"},
        {"the default limit", {}, ""},
    };
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer comes 50 ms after its request. A dozen of them pass 250 ms while staying
        // well under the 2 s reply limit.
        TerminalConfig config = terminalAt("127.0.54." + std::to_string(host++), threeRecords());
        config.answerDelay = 50ms;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        LinkLimits within = limits(300ms, 2s);
        if (c.limit) within.visit = *c.limit;

        // The conversation of a run's visit, up to the clear; the first
        // failure ends it.
        const auto failure = [&]() -> std::optional<Failure> {
            if (const auto refused = device.open(config.address, emulator.port(), within)) {
                return refused->failure.value_or(Failure{0, refused->reason});
            }
            if (auto f = device.identify().failure()) return f;
            if (auto f = device.recordCount().failure()) return f;
            if (auto f = device.load(1).failure()) return f;
            if (auto f = device.recordCount().failure()) return f;
            if (auto f = device.clear().failure()) return f;
            return device.close().failure();
        }();
        // With the default visit limit, the whole visit succeeds and the clear empties the
        // terminal.
        if (c.failure.empty()) {
            EXPECT_FALSE(failure.has_value()) << failure->description;
            EXPECT_TRUE(emulator.records(0).empty());
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number, kLinkFailureError);
        EXPECT_EQ(failure->description, "Reloj " + config.address + ": " + c.failure);
        EXPECT_FALSE(device.linkOpen());
        EXPECT_EQ(emulator.records(0), threeRecords());
        const auto commands = emulator.commands(0);
        // The visit ends before the clear is sent, so no ClearAttLog reaches the terminal.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), terminal::cmd::ClearAttLog), 0);
    }
}

TEST(NetworkTerminal, TheWholeTransferHasADeadlineProportionateToItsSize) {
    // Every reply comes well within the reply limit, but five of them (the
    // announcement and four chunks) take longer than the base allowance.
    struct Case {
        const char* name;
        TransferDeadline deadline;
        std::string failure;  // empty: every record is loaded
    };
    const std::vector<Case> cases = {
        {"base alone", {300ms, 0ms}, "transferencia de registros no terminada en 0.3 s"},
        {"base and the records announced", {300ms, 1000ms}, ""},
        {"the default", {}, ""},
    };
    // 5,000 records need an announcement and four chunks, five replies in all. At 150 ms each,
    // that is about 750 ms, more than the 300 ms base alone allows.
    const auto records = terminal::generateRecords(5000);
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.50." + std::to_string(host++), records);
        config.pace = 150ms;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        // Each case's deadline is passed as the transfer part of the limits. The reply limit is 2
        // s, so the transfer deadline is the only one that can end the load.
        ASSERT_TRUE(opens(device, config.address, emulator.port(), limits(300ms, 2s, c.deadline)));

        if (c.failure.empty()) {
            EXPECT_EQ(loadFull(device), numbered(records));
            EXPECT_TRUE(device.linkOpen());
            continue;
        }
        // Form 2 is loaded here so the failing case asks for the same full form as the passing
        // ones.
        const auto failure = device.load(2).failure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number, kLinkFailureError);
        EXPECT_EQ(failure->description, "Reloj " + config.address + ": " + c.failure);
        EXPECT_FALSE(device.linkOpen());
        EXPECT_EQ(emulator.records(0), records);
        // The late chunk is passed over; the terminal answers the enable.
        EXPECT_TRUE(endsEnabled(emulator.commands(0)));
    }
}

TEST(NetworkTerminal, AClearThatIsNotAnsweredInTimeStillEnablesTheTerminal) {
    // The terminal clears after the reply limit, then answers what waited.
    TerminalConfig config = terminalAt("127.0.51.1", threeRecords());
    // The 1500 ms clear delay is longer than the 1 s reply limit used below. The failure reports
    // 1000 ms.
    config.clearDelay = 1500ms;
    Emulator emulator({config}, 0);
    NetworkTerminal device;
    ASSERT_TRUE(opens(device, config.address, emulator.port(), limits(300ms, 1s)));

    const auto failure = device.clear().failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->description, "Reloj 127.0.51.1: sin respuesta en 1000 ms");
    EXPECT_FALSE(device.linkOpen());
    // Even though the clear's reply was late and the link was dropped, the log must end with the
    // terminal enabled.
    EXPECT_TRUE(endsEnabled(emulator.commands(0)));
}

TEST(NetworkTerminal, AStopRequestBreaksOffTheTransferAndEnablesTheTerminal) {
    // Each reply of the transfer comes slowly, so the request finds it under
    // way; without it the transfer would go on to its end.
    const auto records = terminal::generateRecords(5000);
    TerminalConfig config = terminalAt("127.0.52.1", records);
    config.pace = 150ms;
    Emulator emulator({config}, 0);
    NetworkTerminal device;
    ASSERT_TRUE(opens(device, config.address, emulator.port(), limits(300ms, 2s)));

    // The stop request stays in force until it is withdrawn. This guard withdraws it when the test
    // ends, even if an assertion returns early, so later tests are not affected.
    const auto withdraw = onScopeExit([] { withdrawStopRequest(); });
    std::atomic<bool> loadEnded{false};
    std::thread stopper([&] {
        // Once the first chunk has been asked for.
        while (!loadEnded) {
            const auto codes = emulator.commands(0);
            if (std::find(codes.begin(), codes.end(), terminal::cmd::DataReady) != codes.end()) {
                // The request is made once a DataReady appears in the log, which means the first
                // chunk has been asked for and the transfer is under way.
                requestStop(SIGTERM);
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto failure = device.load(1).failure();
    loadEnded = true;
    stopper.join();

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number, kLinkFailureError);
    // The failure names the signal given to requestStop.
    EXPECT_EQ(failure->description, "Reloj 127.0.52.1: Corrida detenida por la señal SIGTERM");
    EXPECT_FALSE(device.linkOpen());
    EXPECT_EQ(emulator.records(0), records);
    EXPECT_TRUE(endsEnabled(emulator.commands(0)));

    // While the request stands, a new link is broken off the same way.
    const auto again = device.open(config.address, emulator.port(), limits(300ms, 2s));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->cause, LinkCause::Broken);
    ASSERT_TRUE(again->failure.has_value());
    EXPECT_EQ(again->failure->description,
              "Reloj 127.0.52.1: Corrida detenida por la señal SIGTERM");
    EXPECT_EQ(again->reason,
              "ERROR: 1000 - Reloj 127.0.52.1: Corrida detenida por la señal SIGTERM");
    EXPECT_FALSE(device.linkOpen());
}

// The host's local time, as the run reads it beside a terminal's clock.
TerminalTime hostLocalTime() {
    // This is the same host clock the run reads, so the comparisons below use the time the run
    // would see.
    return systemHostClock().localNow();
}

// How far the terminal's clock runs ahead of the host's local time; none
// when it has none. A clock comparison: a few seconds either way are the
// same time.
std::optional<std::int64_t> clockAhead(NetworkTerminal& device) {
    // readClock() succeeds with an empty value when the terminal has no clock, or gives a clock
    // answer that holds no time. A failed call is recorded and treated as no clock.
    auto clock = device.readClock();
    if (!clock.ok()) {
        ADD_FAILURE() << clock.failure()->description;
        return std::nullopt;
    }
    if (!clock.value()) return std::nullopt;
    // clockOffset compares the terminal's time with the host's local time. A positive result means
    // the terminal's clock runs ahead.
    return clockOffset(*clock.value(), hostLocalTime());
}

void expectAhead(std::optional<std::int64_t> ahead, std::optional<std::chrono::seconds> expected) {
    // Having a clock and expecting one must agree. A clock expected 300 s ahead passes anywhere
    // from 295 to 305 s.
    ASSERT_EQ(ahead.has_value(), expected.has_value());
    if (expected) {
        EXPECT_NEAR(static_cast<double>(*ahead), static_cast<double>(expected->count()), 5);
    }
}

// This counts how many times a command code appears in an emulator's command log.
std::size_t timesAsked(const std::vector<std::uint16_t>& commands, std::uint16_t code) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), code));
}

// The requests of a whole visit, one reply each: an empty terminal costs no
// clear of its empty memory, and whatever may hold a record is cleared.
TEST(NetworkTerminal, AVisitAsksNoQuestionWhoseAnswerItHasAlready) {
    namespace cmd = terminal::cmd;
    using Codes = std::vector<std::uint16_t>;
    // The greeting is the log up to the read, and each command is answered once. The whole log is
    // compared exactly, so any extra or repeated question fails the case.
    const Codes greeting = {cmd::Connect, cmd::OptionsWrite, cmd::OptionsRead, cmd::OptionsRead,
                            cmd::GetTime, cmd::GetFreeSizes, cmd::DisableDevice,
                            cmd::DataWriteRead};
    const Codes wholeClear = {cmd::ClearAttLog, cmd::RefreshData, cmd::EnableDevice, cmd::Exit};
    const auto then = [&](Codes tail) {
        Codes all = greeting;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<AttendanceRecord> records;
        bool punchWhileHeld;  // a terminal that takes a punch while disabled
        bool countAfterRead;
        Codes expected;
        std::size_t left;  // records on the terminal after the visit
    };
    // A count of zero after the read means no clear is sent. A held punch makes the count 1, so
    // the clear is sent. With no count after the read, the terminal might hold a record, so the
    // clear is sent too.
    const std::vector<Case> cases = {
        {"empty, and still empty after the read", {}, false, true,
         then({cmd::GetFreeSizes, cmd::EnableDevice, cmd::Exit}), 0},
        {"empty, but a punch taken while held", {}, true, true,
         then({cmd::GetFreeSizes, cmd::ClearAttLog, cmd::RefreshData, cmd::EnableDevice,
               cmd::Exit}),
         0},
        {"empty, no count asked after the read", {}, false, false, then(wholeClear), 0},
        {"three records read", threeRecords(), false, true,
         then({cmd::GetFreeSizes, cmd::ClearAttLog, cmd::RefreshData, cmd::EnableDevice,
               cmd::Exit}),
         0},
    };
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.77." + std::to_string(host++), c.records);
        if (c.punchWhileHeld) {
            config.punches = {{0, "55", 1, {2014, 3, 21, 8, 6, 0}, 0}};
            // The punch arrives at the moment of the read, while the terminal is disabled. It is
            // not in the load but is counted afterwards.
            config.punchAt = terminal::PunchMoment::Read;
        }
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        ASSERT_TRUE(device.identify().ok());
        ASSERT_TRUE(device.readClock().ok());
        ASSERT_TRUE(device.storage().ok());
        EXPECT_EQ(loadFull(device).size(), c.records.size());
        if (c.countAfterRead) {
            // The count after the read includes the punch taken during it: 0 + 1 for the
            // held-punch case.
            EXPECT_EQ(countOf(device),
                      static_cast<std::int32_t>(c.records.size()) + (c.punchWhileHeld ? 1 : 0));
        }
        const auto cleared = device.clear();
        EXPECT_TRUE(cleared.ok() && cleared.value());
        EXPECT_TRUE(device.close().ok());

        EXPECT_EQ(emulator.commands(0), c.expected);
        EXPECT_EQ(emulator.records(0).size(), c.left);
    }
}

TEST(NetworkTerminal, ReadsTheClockAndTheStorageWithOneQuestionEach) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> clock;
        std::uint32_t capacity;
        std::optional<std::uint32_t> count;
        std::int32_t records;
        std::optional<std::int32_t> reportedCapacity;
    };
    // A capacity of 0 is reported as none. So is 0x80000000, which is one past the largest int32
    // and cannot be a count. kDefaultRecordCapacity is expected to read back as 100000. A counter
    // of 0 reports 0 records even though three are served.
    const std::vector<Case> cases = {
        {"clock 5 minutes ahead", 300s, terminal::kDefaultRecordCapacity, {}, 3, 100000},
        {"clock 5 minutes behind", -300s, 5000, {}, 3, 5000},
        {"clock in time, capacity 0 (not kept)", 0s, 0, {}, 3, {}},
        {"no clock, count 0", {}, 50000, 0, 0, 50000},
        {"capacity past the range of a count", 0s, 0x80000000u, {}, 3, {}},
    };
    int host = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.78." + std::to_string(host++), threeRecords());
        config.clock = c.clock;
        config.capacity = c.capacity;
        config.count = c.count;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));

        const auto storage = device.storage();
        ASSERT_TRUE(storage.ok()) << storage.failure()->description;
        EXPECT_EQ(storage.value().records, c.records);
        EXPECT_EQ(storage.value().capacity, c.reportedCapacity);
        expectAhead(clockAhead(device), c.clock);
        // A terminal without a clock is an answer: the link goes on.
        EXPECT_EQ(countOf(device), c.records);

        const auto commands = emulator.commands(0);
        // Storage and count each ask GetFreeSizes once, so the count is not taken from the storage
        // answer.
        EXPECT_EQ(timesAsked(commands, terminal::cmd::GetFreeSizes), 2u) << "storage, then count";
        EXPECT_EQ(timesAsked(commands, terminal::cmd::GetTime), 1u);
    }
}

TEST(NetworkTerminal, SetsTheClockWhereTheTerminalTakesIt) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> clock;
        bool refuses;
        bool taken;
        std::optional<std::chrono::seconds> aheadAfter;
    };
    const std::vector<Case> cases = {
        {"taken", 300s, false, true, 0s},
        {"refused", 300s, true, false, 300s},
        {"no clock", {}, false, false, {}},
    };
    int host = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.78." + std::to_string(host++));
        config.clock = c.clock;
        config.refuseClockSet = c.refuses;
        Emulator emulator({config}, 0);
        {
            NetworkTerminal device;
            ASSERT_TRUE(opens(device, config.address, emulator.port()));
            // setClock returns whether the terminal took the time. A refusal or a missing clock is
            // a successful false, not a failure.
            const auto set = device.setClock(hostLocalTime());
            ASSERT_TRUE(set.ok()) << set.failure()->description;
            EXPECT_EQ(set.value(), c.taken);
            expectAhead(clockAhead(device), c.aheadAfter);
        }
        // The terminal keeps the time set for the next link.
        NetworkTerminal next;
        ASSERT_TRUE(opens(next, config.address, emulator.port()));
        expectAhead(clockAhead(next), c.aheadAfter);
    }
}

TEST(NetworkTerminal, AClockAnswerThatGivesNoTimeIsNoClock) {
    struct Case {
        const char* name;
        std::size_t clockSize;
        std::chrono::seconds clock;
    };
    // The first three answers are not 4 bytes long, the size of the last case's answer. The last
    // case is a clock 29,280 days ahead of the host's time, and it is declined. In each case the
    // link stays open.
    const std::vector<Case> cases = {
        {"3 bytes", 3, 0s},
        {"5 bytes", 5, 0s},
        {"no data", 0, 0s},
        {"a clock past 2099, declined", 4, std::chrono::hours(24 * 366 * 80)},
    };
    int host = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config = terminalAt("127.0.78." + std::to_string(host++), threeRecords());
        config.clockSize = c.clockSize;
        config.clock = c.clock;
        Emulator emulator({config}, 0);
        NetworkTerminal device;
        ASSERT_TRUE(opens(device, config.address, emulator.port()));
        expectAhead(clockAhead(device), std::nullopt);
        EXPECT_TRUE(device.linkOpen());
        EXPECT_EQ(countOf(device), 3);
    }
}

TEST(NetworkTerminal, ClockAndStorageCallsFailOnABrokenLinkLikeTheOthers) {
    Emulator emulator({terminalAt("127.0.78.30")}, 0);
    NetworkTerminal device;
    ASSERT_TRUE(opens(device, "127.0.78.30", emulator.port()));

    // A time the clock cannot hold is not sent; the link stays.
    const auto impossible = device.setClock({2024, 2, 30, 8, 0, 0});
    ASSERT_FALSE(impossible.ok());
    EXPECT_EQ(impossible.failure()->number, err::InvalidProcedureCall);
    EXPECT_TRUE(device.linkOpen());
    EXPECT_EQ(timesAsked(emulator.commands(0), terminal::cmd::SetTime), 0u);

    // The emulator is stopped under the open link. The next call finds the link closed by the
    // terminal, and the calls after that find it not open.
    emulator.stop();
    const auto clock = device.readClock();
    ASSERT_FALSE(clock.ok());
    EXPECT_EQ(clock.failure()->number, kLinkFailureError);
    EXPECT_EQ(clock.failure()->description, "Reloj 127.0.78.30: el reloj cerró el enlace");
    EXPECT_FALSE(device.linkOpen());
    const auto set = device.setClock(hostLocalTime());
    const auto storage = device.storage();
    for (const auto& failure : {set.failure(), storage.failure()}) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->number, kLinkFailureError);
        EXPECT_EQ(failure->description, "Reloj 127.0.78.30: el enlace no está abierto");
    }
}

TEST(NetworkTerminal, OpensAgainAfterClosing) {
    Emulator emulator({terminalAt("127.0.46.1", threeRecords()), terminalAt("127.0.46.2")}, 0);
    NetworkTerminal device;
    // One device opens both addresses twice in turn. A second close on a closed link must succeed
    // too.
    for (int round = 0; round < 2; ++round) {
        for (const char* address : {"127.0.46.1", "127.0.46.2"}) {
            ASSERT_TRUE(opens(device, address, emulator.port()));
            EXPECT_TRUE(device.identify().ok());
            EXPECT_TRUE(device.close().ok());
            EXPECT_TRUE(device.close().ok());
        }
    }
    // Only terminal 0's log is checked: its last command must be Exit.
    EXPECT_EQ(emulator.commands(0).back(), terminal::cmd::Exit);
}

TEST(NetworkTerminal, FactoryMakesANetworkLink) {
    // The factory returns an owning pointer to the base type. dynamic_cast checks that the object
    // is a NetworkTerminal, and close() works on a link that was never opened.
    const auto device = makeNetworkTerminal();
    ASSERT_NE(dynamic_cast<NetworkTerminal*>(device.get()), nullptr);
    EXPECT_TRUE(device->close().ok());
}

}  // namespace
}  // namespace corwin::exporter
