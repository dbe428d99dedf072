// One whole run through the network terminal against emulated terminals on
// loopback addresses.

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include "exporter/base/stop_request.h"
#include "exporter/config/terminal_list.h"
#include "exporter/records/record_files.h"
#include "exporter/report/run_history.h"
#include "exporter/terminal/host_clock.h"
#include "exporter/terminal/network_terminal.h"
#include "exporter/terminal/terminal_fetch.h"
#include "exporter_test_support.h"
#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/scope_guard.h"
#include "tests/support/full_listener.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::testing {
namespace {

// The services of a run against the emulator listening on `port`, its links
// held to short limits.
RunServices atPort(RunServices services, std::int32_t port, std::chrono::milliseconds connect,
                   std::chrono::milliseconds reply) {
    services.port = port;
    services.linkLimits.connect = connect;
    services.linkLimits.reply = reply;
    return services;
}

// Runs against emulated terminals, each run through a link of its own, and
// keeps every mail's attachment.
class NetworkRunTest : public ExporterTest {
  protected:
    ExitStatus runAgainst(terminal::Emulator& emulator) {
        using namespace std::chrono_literals;
        // A fresh device and mailer on each call, so every run opens its own link and its send
        // count starts at zero while the emulator keeps its state between calls.
        NetworkTerminal device;
        RecordingMailer mailer;
        const ExitStatus status = Main(atPort(RunServices{device, mailer, observer_, diagnostics_},
                                              emulator.port(), 500ms, 2000ms));
        // Only a run that mailed adds its attachment, so mailed_ ends up with one entry per
        // mailing run and can be set against backupLines.
        if (mailer.sends > 0) mailed_.push_back(mailer.attachedBytes);
        return status;
    }
    // Every line of every mail, unsealed.
    std::vector<std::string> mailedLines() const {
        // Each attachment is split into lines and empty lines are skipped; each remaining line is
        // turned from cp1252 into UTF-8 before DesEncripta unseals it.
        std::vector<std::string> out;
        for (const std::string& bytes : mailed_) {
            for (const std::string& line : splitLines(bytes)) {
                if (!line.empty()) out.push_back(toolbox::DesEncripta(cp1252ToUtf8(line)));
            }
        }
        // Sorted so that the comparison does not depend on which run or terminal wrote a line
        // first; backupLines is sorted the same way.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> backupLines() const {
        // The backup file that every run of these tests writes to, read back and sorted like
        // mailedLines.
        auto out = lines("Respaldos/Rendal_20140321.Txt");
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts whole-line matches only. The text goes through S, as every expected log line in these
    // tests does, so it compares in the log's own form.
    std::size_t logCount(const std::string& text) const {
        const auto log = logLines();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), S(text)));
    }

    // The attachments of every run that mailed since the test began or since a case cleared it;
    // tests that loop over cases clear it at the start of each case.
    std::vector<std::string> mailed_;
};

// Takes its argument by value and sorts that copy, so a braced list of expected lines can be built
// and sorted in one expression.
std::vector<std::string> sortedLines(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(NetworkRunTest, RecordsOfEmulatedTerminalsReachBothFilesAndTheTerminalsAreCleared) {
    std::vector<terminal::TerminalConfig> configs{
        terminal::parseTerminalConfig("address=127.0.0.61\nnumber=1\nmodel=ShortModel\n"
                                      "record=123;2014-03-21 08:05:33;0\n"
                                      "record=77;2014-03-21 15:40:00;1\n"),
        terminal::parseTerminalConfig("address=127.0.0.62\nnumber=2\nmodel=FULLMODEL\n"
                                      "record=234567;2014-03-22 06:00:59;4\n")};
    terminal::Emulator emulator(configs, 0);
    writeConfig();
    // The second address is written with zero-padded octets. The expected lines still include
    // terminal 2's record, so the padded form reaches 127.0.0.62.
    writeList({"127.0.0.61 Entrada", "127.000.000.062 Salida", "127.0.0.63 Apagado"});

    NetworkTerminal device;
    RecordingMailer mailer;
    // The third terminal does not answer: the run is incomplete.
    EXPECT_EQ(Main(atPort(RunServices{device, mailer, observer_, diagnostics_}, emulator.port(),
                          std::chrono::milliseconds(500), std::chrono::milliseconds(2000))),
              ExitStatus::Incomplete);

    // Traced from the records: the kinds 0, 1 and 4 come out as the letters B, E and Z; the time
    // keeps hours and minutes (08:05:33 gives 0805); the date becomes day-month-two-digit year.
    const std::vector<std::string> expected{
        "01000012300000"
        "21-03-14"
        "001"
        "0805"
        "B",
        "01000007700000"
        "21-03-14"
        "001"
        "1540"
        "E",
        "02023456700000"
        "22-03-14"
        "001"
        "0600"
        "Z"};
    // Compared unsorted: the backup holds the lines in the order the terminals and their records
    // were read.
    EXPECT_EQ(lines("Respaldos/Rendal_20140321.Txt"), expected);
    std::vector<std::string> unsealed;
    // The sealed file holds the same lines one by one: each unsealed line equals the backup line
    // at the same place.
    for (const auto& l : lines("ZKM/DIVerivi.Zkm")) unsealed.push_back(toolbox::DesEncripta(l));
    EXPECT_EQ(unsealed, expected);
    // Both terminals that were read are cleared, even though the run as a whole is Incomplete.
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_TRUE(emulator.records(1).empty());
    // One mail for the whole run, with the records of both answering terminals, whatever the third
    // did.
    EXPECT_EQ(mailer.sends, 1);

    const auto log = logLines();
    // Each of these lines appears exactly once: one clear per answering terminal, one failed
    // connection and one closing line.
    for (const std::string& line :
         {S("Clear registros del Reloj 1: OK"), S("Clear registros del Reloj 2: OK"),
          S("Conecta con el Reloj en URL: 127.0.0.63 Conexión: FALLIDA ..."),
          S("Finaliza Lectura de Relojes ...  ERROR: 0 - ")}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
    // Its reason follows (the port is the emulator's).
    const std::string refused =
        S("Conexión FALLIDA con el Reloj en URL: 127.0.0.63, causa: el reloj rechazó la conexión "
          "en el puerto " +
          std::to_string(emulator.port()) + " (nadie escucha en él) ...");
    EXPECT_EQ(std::count(log.begin(), log.end(), refused), 1) << refused;
}

// Every file below the root with its bytes (the run lock, empty, aside).
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    // Keyed by the path relative to the root. Two runs in a root that was removed and created
    // again can then be compared file by file by name and bytes.
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // Directories are skipped, so only file contents take part in the comparison.
        if (!item.is_regular_file()) continue;
        out[fs::relative(item.path(), root).string()] = readFileBytes(item.path());
    }
    return out;
}

TEST_F(NetworkRunTest, TerminalsVisitedAtTheSameTimeGiveTheFilesAndTheLogOfOneAfterAnother) {
    using namespace std::chrono_literals;
    // A lambda rather than a vector because each width builds a new Emulator from fresh configs.
    // The first and last configs both report number 1, and the OTHERMODEL terminal is expected to
    // keep its records.
    const auto terminals = [] {
        std::vector<terminal::TerminalConfig> t{
            terminal::parseTerminalConfig("address=127.0.0.81\nnumber=1\nmodel=SHORTMODEL\n"
                                          "generate=700\n"),
            terminal::parseTerminalConfig("address=127.0.0.82\nnumber=2\nmodel=FULLMODEL\n"
                                          "generate=300\nrecord=1234567;2024-02-01 07:00:00;0\n"
                                          "record=0;2024-02-01 07:01:00;0\n"),
            // Hangs up halfway through its records while the others read.
            terminal::parseTerminalConfig("address=127.0.0.83\nnumber=3\nmodel=SHORTMODEL\n"
                                          "generate=2000\nfault=drop\n"),
            terminal::parseTerminalConfig("address=127.0.0.84\nnumber=4\nmodel=SHORTMODEL\n"
                                          "fault=refuse\n"),
            // Answers the record transfer too late.
            terminal::parseTerminalConfig("address=127.0.0.85\nnumber=5\nmodel=FULLMODEL\n"
                                          "generate=50\nfault=slow\ndelay=1500\n"),
            terminal::parseTerminalConfig("address=127.0.0.86\nnumber=6\nmodel=OTHERMODEL\n"
                                          "generate=5\n"),
            terminal::parseTerminalConfig("address=127.0.0.87\nnumber=1\nmodel=SHORTMODEL\n"
                                          "record=42;2024-03-01 08:00:00;1\n"),
        };
        return t;
    };
    std::map<int, std::map<std::string, std::string>> files;
    std::map<int, std::vector<std::string>> mails;
    // The same list runs one terminal at a time and then four at a time, through the Simultaneos
    // setting. Each pass wipes the root and mailed_ and writes the config again, so the two passes
    // start from the same files.
    for (const int width : {1, 4}) {
        SCOPED_TRACE(std::to_string(width) + " at a time");
        fs::remove_all(root());
        fs::create_directories(root());
        mailed_.clear();
        writeConfig();
        writeExporterSetting("Simultaneos", std::to_string(width));
        writeList({"127.0.0.81 Entrada", "127.0.0.82", "127.0.0.83", "127.0.0.84 Apagado",
                   "9e999 Roto", "127.0.0.85", "127.0.0.86", "127.0.0.87"});
        terminal::Emulator emulator(terminals(), 0);
        int connections = 0;
        // Counts each link the run asks for. At width 1 the run uses `single` only, so the count
        // stays at zero there.
        const LinkMaker connection = [&]() -> std::unique_ptr<TerminalLink> {
            ++connections;
            return std::make_unique<NetworkTerminal>();
        };
        NetworkTerminal single;
        RecordingMailer mailer;
        const ExitStatus status =
            Main(atPort(RunServices{single, mailer, observer_, diagnostics_, connection},
                        emulator.port(), 500ms, 1000ms));
        // Several terminals fail here (dropped, refused, slow, the bad line), so the run can only
        // end as Incomplete.
        EXPECT_EQ(status, ExitStatus::Incomplete);
        // One device per connection when terminals are visited at the same
        // time; the line without an address gets none.
        EXPECT_EQ(connections, width == 1 ? 0 : 7);
        if (mailer.sends > 0) mails[width].push_back(mailer.attachedBytes);
        files[width] = filesBelow(root());
        // Dropped because its Simultaneos value differs between the two passes by design.
        files[width].erase("CorSetUp.Ini");  // the setting itself
        // The terminal that failed mid-transfer keeps every record; the others
        // that were read are empty.
        EXPECT_EQ(emulator.records(2).size(), 2000u);
        EXPECT_TRUE(emulator.records(0).empty());
        EXPECT_TRUE(emulator.records(1).empty());
        EXPECT_EQ(emulator.records(4).size(), 50u);
        EXPECT_EQ(emulator.records(5).size(), 5u) << "a type that is not read is not cleared";
        EXPECT_TRUE(emulator.records(6).empty());
        // The driver's reasons reach the log also when the terminal was
        // fetched ahead of the run.
        EXPECT_EQ(
            logCount("Conexión FALLIDA con el Reloj en URL: 127.0.0.84, causa: el reloj cerró "
                     "el enlace durante el saludo ..."),
            1u);
        // The bad address stands on the fifth list line, hence «Reloj 5» in the message.
        EXPECT_EQ(logCount("Reloj 5: la línea «9e999 Roto» no tiene una dirección IPv4 válida "
                           "(letras en la parte «9e999»); no se conecta ..."),
                  1u);
    }
    // Sizes are compared before the history is erased from files[1] only. The loop below walks
    // files[1], so files[4]'s history never takes part in the comparison.
    ASSERT_EQ(files[4].size(), files[1].size());
    // The history tells when each run went, and they went at different times.
    files[1].erase("Diario/Historial.jsonl");
    for (const auto& [name, bytes] : files[1]) {
        EXPECT_EQ(files[4][name], bytes) << name << " differs";
    }
    // Both widths mail the same bytes, and width 1 mails exactly once; since the vectors are
    // equal, width 4 also mails once.
    EXPECT_EQ(mails[4], mails[1]);
    EXPECT_EQ(mails[1].size(), 1u);
}

// Terminals visited at the same time leave what one after another leaves, also
// for a terminal listed on two and three lines (however its address is
// written), an unregistered terminal, a terminal that hangs up mid-transfer
// and a stop request: the same files, the same log, the same mail.
TEST_F(NetworkRunTest, ATerminalListedTwiceIsReadOnceAtAnyWidth) {
    using namespace std::chrono_literals;
    // Index 2 drops mid-transfer and index 3 has a model missing from the register, so it must
    // keep its five records.
    const auto terminals = [] {
        return std::vector<terminal::TerminalConfig>{
            terminal::parseTerminalConfig("address=127.0.6.1\nnumber=1\nmodel=SHORTMODEL\n"
                                          "generate=300\n"),
            terminal::parseTerminalConfig("address=127.0.6.2\nnumber=2\nmodel=FULLMODEL\n"
                                          "generate=100\n"),
            // Hangs up halfway through its records.
            terminal::parseTerminalConfig("address=127.0.6.3\nnumber=3\nmodel=SHORTMODEL\n"
                                          "generate=2000\nfault=drop\n"),
            terminal::parseTerminalConfig("address=127.0.6.4\nnumber=4\nmodel=NOREGISTRADO\n"
                                          "generate=5\n"),
        };
    };
    // Asks the run to stop once it is done with terminal `stopAfter`.
    class StoppingObserver : public RecordingObserver {
      public:
        int stopAfter = 0;
        // Records the terminal first, as the base observer does, and only then raises the stop
        // request when `i` reaches `stopAfter`.
        void terminalFinished(int i, int n, const TerminalReport& terminal) override {
            RecordingObserver::terminalFinished(i, n, terminal);
            if (i == stopAfter) requestStop(SIGTERM);
        }
    };
    // `repeated` is the number of log lines that contain «es el mismo reloj» for the case's list;
    // `stopAfter` stays 0 except in the stop case.
    struct Case {
        const char* name;
        std::vector<std::string> list;
        ExitStatus status;
        std::size_t repeated;  // lines that repeat an earlier line's terminal
        int stopAfter = 0;
    };
    const std::vector<Case> cases = {
        {"one terminal on three lines, another on two",
         {"127.0.6.1 Entrada", "127.000.006.001 Otra vez", "127.0.6.2", "127.0.6.3", "127.0.6.1",
          "127.0.6.2 Salida"},
         ExitStatus::Incomplete,
         3},
        {"an unregistered terminal between repeated lines",
         {"127.0.6.1", "127.0.6.2", "127.0.6.4", "127.0.6.1"},
         ExitStatus::UnregisteredTerminal,
         1},
        {"a stop request after the second line",
         {"127.0.6.1", "127.0.6.2", "127.0.006.001", "127.0.6.2"},
         ExitStatus::Interrupted,
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::map<std::string, std::string>> files;
        std::map<int, std::vector<std::string>> mails;
        // Width 1 against width 8, which is more than any list has lines, so every line can be
        // visited at once.
        for (const int width : {1, 8}) {
            SCOPED_TRACE(std::to_string(width) + " at a time");
            fs::remove_all(root());
            fs::create_directories(root());
            writeConfig();
            writeExporterSetting("Simultaneos", std::to_string(width));
            writeList(c.list);
            terminal::Emulator emulator(terminals(), 0);
            const LinkMaker connection = [] { return std::make_unique<NetworkTerminal>(); };
            NetworkTerminal single;
            RecordingMailer mailer;
            StoppingObserver observer;
            observer.stopAfter = c.stopAfter;
            // Registered before Main, so the SIGTERM raised in the stop case is withdrawn when the
            // iteration ends and does not carry into the next width, case or test.
            const auto withdraw = onScopeExit([] { withdrawStopRequest(); });
            EXPECT_EQ(Main(atPort(RunServices{single, mailer, observer, diagnostics_, connection},
                                  emulator.port(), 500ms, 1000ms)),
                      c.status);
            if (mailer.sends > 0) mails[width].push_back(mailer.attachedBytes);
            files[width] = filesBelow(root());
            files[width].erase("CorSetUp.Ini");            // the setting itself
            // The history holds when each run went, so it differs between widths by nature.
            files[width].erase("Diario/Historial.jsonl");  // when each run went
            // Every record once: the repeated lines find their terminal cleared.
            const std::vector<std::string> backup = lines("Respaldos/Rendal_20140321.Txt");
            EXPECT_EQ(std::set<std::string>(backup.begin(), backup.end()).size(), backup.size());
            EXPECT_EQ(backup.size(), 400u);
            EXPECT_TRUE(emulator.records(0).empty());
            EXPECT_TRUE(emulator.records(1).empty());
            // The dropping terminal keeps every record in each case, and the unregistered one
            // keeps its five; neither is cleared.
            EXPECT_EQ(emulator.records(2).size(), 2000u);
            EXPECT_EQ(emulator.records(3).size(), 5u);
            const auto log = logLines();
            // count_if returns a signed difference type, hence the cast of the expected count to
            // long.
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [](const std::string& line) {
                                        return line.find("es el mismo reloj") != std::string::npos;
                                    }),
                      static_cast<long>(c.repeated));
        }
        // Sizes are checked first, so that a file present only at width 8 also fails the case.
        ASSERT_EQ(files[8].size(), files[1].size());
        for (const auto& [name, bytes] : files[1]) {
            EXPECT_TRUE(files[8][name] == bytes) << name << " differs";
        }
        EXPECT_EQ(mails[8], mails[1]);
    }
}

// A terminal whose model is not in the register is passed over wherever it
// stands in the list and however many are visited at a time: its records
// stay on it, every other terminal is read, cleared and mailed, and the run
// ends with status 4 naming it.
TEST_F(NetworkRunTest, AnUnregisteredTerminalIsPassedOverWhereverItStands) {
    using namespace std::chrono_literals;
    // Terminal i stands on list line i, at 127.0.73.i, with number i; the cases name their
    // unregistered terminals by that same i.
    constexpr int kTerminals = 5;
    const auto address = [](int i) { return "127.0.73." + std::to_string(i); };
    const struct {
        const char* name;
        std::set<int> unregistered;  // 1-based list lines
    } cases[] = {
        {"first", {1}},
        {"in the middle", {3}},
        {"last", {kTerminals}},
        {"first, middle and last", {1, 3, kTerminals}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int width : {1, 8}) {
            SCOPED_TRACE(std::to_string(width) + " at a time");
            fs::remove_all(root());
            fs::create_directories(root());
            writeConfig();
            writeExporterSetting("Simultaneos", std::to_string(width));
            std::vector<terminal::TerminalConfig> configs;
            std::vector<std::string> list;
            for (int i = 1; i <= kTerminals; ++i) {
                // Each terminal generates three records; only the model decides whether a terminal
                // is passed over.
                const char* model = c.unregistered.count(i) ? "NOREGISTRADO" : "SHORTMODEL";
                configs.push_back(terminal::parseTerminalConfig(
                    "address=" + address(i) + "\nnumber=" + std::to_string(i) +
                    "\nmodel=" + model + "\ngenerate=3\n"));
                list.push_back(address(i));
            }
            writeList(list);
            terminal::Emulator emulator(configs, 0);
            const LinkMaker connection = [] { return std::make_unique<NetworkTerminal>(); };
            NetworkTerminal single;
            RecordingMailer mailer;
            EXPECT_EQ(Main(atPort(RunServices{single, mailer, observer_, diagnostics_, connection},
                                  emulator.port(), 500ms, 2000ms)),
                      ExitStatus::UnregisteredTerminal);

            std::string failed;
            for (int i = 1; i <= kTerminals; ++i) {
                const bool passedOver = c.unregistered.count(i) > 0;
                // A terminal passed over keeps its three records; every other terminal ends empty.
                EXPECT_EQ(emulator.records(static_cast<std::size_t>(i - 1)).size(),
                          passedOver ? 3u : 0u)
                    << address(i);
                if (passedOver) failed += (failed.empty() ? "" : ", ") + address(i);
            }
            // The terminals actually read. For the {1, 3, 5} case: 5 - 3 = 2, so the mail holds 2
            // * 3 = 6 lines and the summary says 2 read and 3 failed.
            const auto read = kTerminals - static_cast<int>(c.unregistered.size());
            EXPECT_EQ(mailer.sends, 1);
            const auto mailed = splitLines(mailer.attachedBytes);
            EXPECT_EQ(std::count_if(mailed.begin(), mailed.end(),
                                    [](const std::string& line) { return !line.empty(); }),
                      read * 3);
            // The summary must be the very last log line, with 0 set aside and the mail sent.
            EXPECT_EQ(logLines().back(),
                      S("Resumen: " + std::to_string(kTerminals) + " relojes, " +
                        std::to_string(read) + " leídos, " +
                        std::to_string(c.unregistered.size()) + " con falla (" + failed + "), " +
                        std::to_string(read * 3) + " registros, 0 apartados, correo enviado"));
            // Only the first unregistered terminal's message is checked, by its line number,
            // address and number.
            const int first = *c.unregistered.begin();
            EXPECT_EQ(logCount("Reloj " + std::to_string(first) + " (" + address(first) +
                               ", número " + std::to_string(first) +
                               ") NO se lee ni se borra: su modelo no está registrado en "
                               "[Relojes]; la corrida sigue con los demás relojes ..."),
                      1u);
            // The history names each of them with its address and outcome.
            const auto history = readHistory(at("Diario/Historial.jsonl"));
            ASSERT_EQ(history.size(), 1u);
            for (const int i : c.unregistered) {
                const TerminalReport& t = history[0].terminals.at(static_cast<std::size_t>(i - 1));
                EXPECT_EQ(t.address, address(i));
                EXPECT_EQ(t.number, i);
                EXPECT_EQ(t.outcome, TerminalOutcome::Unregistered);
            }
        }
    }
}

// A terminal's fetch as one value: what came back, or for each way a talk
// goes wrong, where it stopped and why, with the link's cause as a value.
TEST(TerminalFetchTest, EachWayATalkEndsIsInTheValue) {
    using namespace std::chrono_literals;
    // Bound but never listened on. Connecting to its port is then refused, while the open socket
    // keeps the port reserved until closeUnused runs.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000615);  // 127.0.6.21
    ASSERT_EQ(::bind(unused, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ::getsockname(unused, reinterpret_cast<sockaddr*>(&local), &length);
    const auto closeUnused = onScopeExit([&] { ::close(unused); });
    const int closedPort = ntohs(local.sin_port);
    // The case expects NoAnswer from this listener within the 300 ms connect limit set below.
    const test_support::FullListener silent(0x7F000616);  // 127.0.6.22
    ASSERT_NE(silent.port(), 0);

    const auto config = [](const std::string& text) { return terminal::parseTerminalConfig(text); };
    terminal::Emulator emulator(
        {config("address=127.0.6.23\nnumber=23\nmodel=SHORTMODEL\ngenerate=30\n"),
         config("address=127.0.6.24\nnumber=24\nmodel=SHORTMODEL\nfault=refuse\n"),
         config("address=127.0.6.25\nnumber=25\nmodel=SHORTMODEL\nfault=unauth\n"),
         config("address=127.0.6.26\nnumber=26\nmodel=SHORTMODEL\ngenerate=30\n"
                "recordsize=41\n"),
         config("address=127.0.6.27\nnumber=27\nmodel=SHORTMODEL\ngenerate=30\nfault=slow\n"
                "delay=1500\n"),
         config("address=127.0.6.28\nnumber=28\nmodel=SHORTMODEL\ngenerate=3000\n"
                "fault=drop\n")},
        0);
    // Where the fetch stopped: nowhere (a whole read), while opening the link, or while loading
    // the records.
    enum class Stop { None, Link, Load };
    const struct {
        const char* name;
        std::string address;
        int port;
        Stop stop;
        LinkCause cause;
        std::size_t records;
    } cases[] = {
        {"read whole", "127.0.6.23", emulator.port(), Stop::None, LinkCause::None, 30},
        {"refused", "127.0.6.21", closedPort, Stop::Link, LinkCause::Refused, 0},
        {"no answer", "127.0.6.22", silent.port(), Stop::Link, LinkCause::NoAnswer, 0},
        {"hung up", "127.0.6.24", emulator.port(), Stop::Link, LinkCause::HungUp, 0},
        {"password wanted", "127.0.6.25", emulator.port(), Stop::Link, LinkCause::PasswordWanted,
         0},
        {"bad data", "127.0.6.26", emulator.port(), Stop::Load, LinkCause::None, 0},
        {"too late", "127.0.6.27", emulator.port(), Stop::Load, LinkCause::None, 0},
        {"hung up mid-transfer", "127.0.6.28", emulator.port(), Stop::Load, LinkCause::None, 0},
    };
    // A register with the single entry 1 → SHORTMODEL, the model of every emulated terminal here,
    // so none of them fails for being unregistered.
    const std::optional<std::vector<RegisterEntry>> entries =
        std::vector<RegisterEntry>{{1, "SHORTMODEL"}};
    // Default-constructed and never cancelled by the test, so every fetch runs until it ends on
    // its own.
    const CancelToken never;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkTerminal device;
        LinkLimits limits;
        limits.connect = 300ms;
        limits.reply = 1000ms;
        // Each case gets a fresh device and the same short limits, and fetches down to the
        // records.
        Fetch fetched = fetchTerminal(LinkHandle(device), c.address, c.port, limits, entries,
                                      FetchDepth::Records, never);
        const FetchedTerminal& fetch = fetched.value;
        // `connected` and the returned link are both false exactly for the Link stops; the link's
        // failure reason is empty exactly when there is no Link stop.
        EXPECT_EQ(fetch.connected, c.stop != Stop::Link);
        EXPECT_EQ(static_cast<bool>(fetched.link), c.stop != Stop::Link);
        EXPECT_EQ(fetch.linkFailure.cause, c.cause) << fetch.linkFailure.reason;
        EXPECT_EQ(fetch.linkFailure.reason.empty(), c.stop != Stop::Link);
        // A Load failure appears only in the Load cases, and it always carries number 1000.
        const Failure* load = fetch.failureAt(VisitStage::Load);
        EXPECT_EQ(load != nullptr, c.stop == Stop::Load);
        if (load) {
            EXPECT_EQ(load->number, 1000) << load->description;
        }
        // Only the whole read returns records. A transfer that broke off returns none, even though
        // the dropping terminal had sent part of its 3000.
        EXPECT_EQ(static_cast<std::size_t>(fetch.returned()), c.records);
        if (c.stop == Stop::None) {
            // Identity, record form and count are checked only for the whole read, which yields
            // short-form records.
            EXPECT_EQ(fetch.identity.number, 23);
            EXPECT_EQ(fetch.identity.model, "SHORTMODEL");
            EXPECT_TRUE(fetch.records &&
                        std::holds_alternative<std::vector<ShortFormRecord>>(*fetch.records));
            EXPECT_EQ(fetch.count, 30);
            EXPECT_EQ(fetch.failureAt(VisitStage::Records), nullptr);
        }
        // Closing is expected to succeed in every case, including those where the fetch returned
        // no link.
        EXPECT_TRUE(fetched.link.close().ok());
    }
}

// The run opens its links with the limit of LimiteReloj=, in minutes; these
// keep a second instead, short enough for a test.
class KeepsItsVisitLimit : public ForwardingLink {
  public:
    // The base is initialised with a reference to the wrapped link before link_ takes ownership of
    // it. The move transfers the pointer only, so that reference stays valid for as long as this
    // object lives.
    explicit KeepsItsVisitLimit(std::unique_ptr<TerminalLink> link)
        : ForwardingLink(*link), link_(std::move(link)) {}
    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override {
        // Only the visit limit changes; the connect and reply limits the run passes in are kept.
        LinkLimits mine = limits;
        mine.visit = std::chrono::seconds(1);
        return ForwardingLink::open(address, port, mine);
    }

  private:
    // Owns the link that the ForwardingLink base forwards to.
    std::unique_ptr<TerminalLink> link_;
};

TEST_F(NetworkRunTest, ATerminalThatTalksTooLongOrAnnouncesTooMuchIsNotClearedAndTheRunGoesOn) {
    using namespace std::chrono_literals;
    // Terminal 2 answers each request 200 ms late: within the reply limit, but the visit as a
    // whole passes 1 s. Terminal 3 announces far more data than its 30 records fill.
    const auto terminals = [] {
        std::vector<terminal::TerminalConfig> t{
            terminal::parseTerminalConfig("address=127.0.0.91\nnumber=1\nmodel=SHORTMODEL\n"
                                          "generate=20\n"),
            // Every answer within the reply limit, the whole visit far beyond
            // the visit's.
            terminal::parseTerminalConfig("address=127.0.0.92\nnumber=2\nmodel=SHORTMODEL\n"
                                          "generate=5\nanswerdelay=200\n"),
            // 64 MiB announced for 30 records.
            terminal::parseTerminalConfig("address=127.0.0.93\nnumber=3\nmodel=FULLMODEL\n"
                                          "generate=30\nannounce=67108864\n"),
            terminal::parseTerminalConfig("address=127.0.0.94\nnumber=4\nmodel=FULLMODEL\n"
                                          "generate=40\n"),
        };
        return t;
    };
    // Used both for the single device and as the LinkMaker, so every link at either width keeps
    // the 1 s visit limit.
    const auto newDevice = []() -> std::unique_ptr<TerminalLink> {
        return std::make_unique<KeepsItsVisitLimit>(std::make_unique<NetworkTerminal>());
    };
    // The lines of the log that end with `text` (the terminal's number is not
    // known when the visit ran out before it was asked for).
    const auto logEnding = [this](const std::string& text) {
        const auto log = logLines();
        // The size check comes first so that compare is never asked for a suffix longer than the
        // line.
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.size() >= text.size() &&
                   line.compare(line.size() - text.size(), std::string::npos, text) == 0;
        });
    };
    for (const int width : {1, 3}) {
        SCOPED_TRACE(std::to_string(width) + " at a time");
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeExporterSetting("Simultaneos", std::to_string(width));
        writeList({"127.0.0.91", "127.0.0.92", "127.0.0.93", "127.0.0.94"});
        terminal::Emulator emulator(terminals(), 0);
        const std::unique_ptr<TerminalLink> single = newDevice();
        RecordingMailer mailer;
        EXPECT_EQ(Main(atPort(RunServices{*single, mailer, observer_, diagnostics_, newDevice},
                              emulator.port(), 500ms, 2000ms)),
                  ExitStatus::Incomplete);

        // The terminals before and after the two faulty ones are read and cleared; the faulty ones
        // keep all their records.
        EXPECT_TRUE(emulator.records(0).empty());
        EXPECT_EQ(emulator.records(1).size(), 5u);
        EXPECT_EQ(emulator.records(2).size(), 30u);
        EXPECT_TRUE(emulator.records(3).empty()) << "the terminals after them are read";
        EXPECT_EQ(lines("Respaldos/Rendal_20140321.Txt").size(), 60u);
        EXPECT_EQ(mailer.sends, 1);
        EXPECT_EQ(logEnding(" NO se borra: ERROR: 1000 - Reloj 2 (127.0.0.92): la visita pasó del "
                            "límite de 1 s (LimiteReloj= de [Exportador])"),
                  1);
        // 1204 bytes is what the run derives from 30 records, set against 67108864 announced; each
        // message appears exactly once at either width.
        EXPECT_EQ(logEnding(" NO se borra: ERROR: 1000 - Reloj 3 (127.0.0.93): el reloj "
                            "anunció 67108864 bytes de datos, pero informó 30 registros (1204 "
                            "bytes)"),
                  1);
    }
}

TEST_F(NetworkRunTest, APunchMadeBetweenTheReadAndTheClearIsDeliveredOnceOverTwoRuns) {
    const struct {
        const char* name;
        const char* punchAt;
        ExitStatus firstRun;
    } cases[] = {
        // The terminal stays disabled from the read to the clear: the punch
        // can only be made after the clear, and the next run reads it.
        {"made once the terminal takes punches again", "enabled", ExitStatus::Finished},
        // A terminal that takes it while disabled holds one record more than
        // was read: it is not cleared, and the next run reads the punch.
        {"taken while the terminal is disabled", "read", ExitStatus::Incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        mailed_.clear();
        // Three stored records plus a punch the emulator adds at the moment `punchat` names: once
        // the terminal takes punches again, or at the read.
        terminal::Emulator emulator(
            {terminal::parseTerminalConfig(std::string("address=127.0.0.66\nnumber=1\n"
                                                       "model=ShortModel\n"
                                                       "record=11;2014-03-21 08:00:00;0\n"
                                                       "record=12;2014-03-21 08:01:00;0\n"
                                                       "record=13;2014-03-21 08:02:00;0\n"
                                                       "punch=14;2014-03-21 08:03:00;1\n"
                                                       "punchat=") +
                                           c.punchAt + "\n")},
            0);
        writeConfig();
        writeList({"127.0.0.66 Entrada"});

        // Three runs against the same emulator. Whatever the first run leaves must be finished by
        // the second, and the third must find nothing new.
        EXPECT_EQ(runAgainst(emulator), c.firstRun);
        EXPECT_EQ(runAgainst(emulator), ExitStatus::Finished);
        EXPECT_EQ(runAgainst(emulator), ExitStatus::Finished);

        // Builds the expected line for terminal "01" with the enrolment padded to six digits.
        const auto line = [](const char* enrolment, const char* time, const char* letter) {
            return recordLine("01", enrolmentSixDigits(enrolment), time, letter);
        };
        const std::vector<std::string> all = sortedLines(
            {line("11", "21/03/2014 08:00:00", "B"), line("12", "21/03/2014 08:01:00", "B"),
             line("13", "21/03/2014 08:02:00", "B"), line("14", "21/03/2014 08:03:00", "E")});
        // Across the three runs, the backup and the mails each hold all four records exactly once:
        // the punch is neither lost nor written twice.
        EXPECT_EQ(backupLines(), all);
        EXPECT_EQ(mailedLines(), all);
        EXPECT_TRUE(emulator.records(0).empty());
        // Only when the punch is taken while the terminal is disabled does the first run refuse to
        // clear, because it counts 4 records but read 3.
        if (c.firstRun == ExitStatus::Incomplete) {
            EXPECT_EQ(
                logCount("Reloj 1 (127.0.0.66 «Entrada», número 1) NO se borra: tiene 4 registro(s) y se leyeron 3; los que "
                         "llegaron después de la lectura se leen en la siguiente corrida ..."),
                1u);
        }
    }
}

TEST_F(NetworkRunTest, TerminalsThatShareANumberNeverTouchEachOthersJournal) {
    // Both report number 11; the first one's clear fails once.
    terminal::Emulator emulator(
        {terminal::parseTerminalConfig("address=127.0.0.67\nnumber=11\nmodel=ShortModel\n"
                                       "generate=100\nclearfails=1\n"),
         terminal::parseTerminalConfig("address=127.0.0.68\nnumber=11\nmodel=ShortModel\n"
                                       "record=900;2014-03-21 09:00:00;0\n"
                                       "record=901;2014-03-21 09:01:00;1\n")},
        0);
    writeConfig();
    writeList({"127.0.0.67 Entrada", "127.0.0.68 Salida"});

    // Each run reads both terminals under the same number and so ends Incomplete, even after the
    // records are gone.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        // Two terminals of one number make every run incomplete.
        EXPECT_EQ(runAgainst(emulator), ExitStatus::Incomplete);
    }
    const auto backup = backupLines();
    // 102 = 100 + 2. Sorted, any doubled line would sit next to its copy, which adjacent_find
    // would find.
    EXPECT_EQ(backup.size(), 102u);
    EXPECT_EQ(std::adjacent_find(backup.begin(), backup.end()), backup.end()) << "a line doubled";
    EXPECT_EQ(mailedLines(), backup);
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_TRUE(emulator.records(1).empty());
    // The shared number is reported in each of the three runs, hence 3.
    EXPECT_EQ(logCount("Reloj 2 (127.0.0.68 «Salida», número 11): el Reloj 1 (127.0.0.67 "
                       "«Entrada») tiene el mismo número; en "
                       "el archivo de registros no se distingue qué registro viene de cuál "
                       "(asigne a cada reloj un número propio) ..."),
              3u);
    // Once: the run after the failed clear reads the 100 records again and does not write them a
    // second time.
    EXPECT_EQ(logCount("Reloj 1 (127.0.0.67 «Entrada», número 11): 100 registro(s) ya se habían escrito en una lectura anterior; "
                       "no se escriben de nuevo ..."),
              1u);
}

TEST_F(NetworkRunTest, ASevenDigitEnrolmentIsSetAsideWithItsFullNumber) {
    // One record's enrolment has seven digits and the other's has six; only the six-digit one
    // reaches the backup.
    terminal::Emulator emulator(
        {terminal::parseTerminalConfig("address=127.0.0.69\nnumber=2\nmodel=FULLMODEL\n"
                                       "record=1234567;2014-03-22 06:00:59;4\n"
                                       "record=234567;2014-03-22 06:01:00;4\n")},
        0);
    writeConfig();
    writeList({"127.0.0.69"});
    // Setting a record aside makes the run Incomplete.
    EXPECT_EQ(runAgainst(emulator), ExitStatus::Incomplete);
    EXPECT_EQ(lines("Respaldos/Rendal_20140321.Txt"), std::vector<std::string>{"02023456700000"
                                                                               "22-03-14001"
                                                                               "0601Z"});
    const auto rejected = lines("Respaldos/Rendal_20140321.Rechazados.Txt");
    ASSERT_EQ(rejected.size(), 1u);
    // The set-aside line keeps the full seven-digit enrolment rather than a cut-down one.
    EXPECT_NE(rejected[0].find("Enrrolado=1234567;"), std::string::npos);
    EXPECT_EQ(logCount("Registro apartado: el número de Enrrolado 1234567 no cabe en los seis "
                       "dígitos de la línea; recortado sería el de otro empleado ..."),
              1u);
    // The message names the full path of the rejects file, built with at().
    EXPECT_EQ(logCount("Reloj 1 (127.0.0.69, número 2): 1 registro(s) apartado(s) en " +
                       at("Respaldos/Rendal_20140321.Rechazados.Txt").string() + " ..."),
              1u);
    // Set aside is safe: the terminal is cleared.
    EXPECT_TRUE(emulator.records(0).empty());
}

// The host's clock as the suite's clock gives it (fixed in these tests, the
// emulator keeping its offset to it), in the synchronisation state a case
// gives it.
class SuiteHostClock : public HostClock {
  public:
    explicit SuiteHostClock(bool synced) : synced_(synced) {}
    // Splits the suite's Now() into parts, in the order year, month, day, hour, minute, second.
    TerminalTime localNow() const override {
        const DateParts now = splitDate(Now());
        return {now.year, now.month, now.day, now.hour, now.minute, now.second};
    }
    HostSync synchronisation() const override {
        // Only the state depends on the case; the second member stays empty.
        return {synced_ ? HostSync::State::Synchronised : HostSync::State::Unsynchronised, {}};
    }

  private:
    bool synced_;
};

// Each emulated terminal's clock and storage reach the run's report (through
// the history), its log and its warnings; AjustarHora= sets a clock beyond
// DiferenciaMaxima= (120 s by default) as it allows, and the clock then reads
// the host's time. Warnings never change the status.
TEST_F(NetworkRunTest, TheTerminalsClockAndStorageAreReadWarnedOfAndTheClockSetAsAllowed) {
    // offset is the clock difference the history should hold, or none when the clock can't be
    // read; fill is the expected fillPercent(). The storage warning comes at 80 % and 100 % but
    // not at 79 %, and the ±300 s offsets exceed the 120 s default.
    const struct {
        const char* name;
        const char* terminal;  // the emulator's keys beyond address, number and model
        const char* adjust;    // AjustarHora=
        bool synchronised;     // the host's clock state
        std::optional<std::int64_t> offset;
        std::optional<int> fill;
        bool clockWarning, storageWarning, set;
        bool unread;  // the clock read failed: a warning, the link opened again
    } cases[] = {
        {"in time", "capacity=1000\ngenerate=10\n", "siempre", true, 0, 1, false, false, false,
         false},
        {"+300 s, never set", "clock=+300\n", "no", true, 300, 0, true, false, false, false},
        {"-300 s, set on a synchronised host", "clock=-300\n", "si", true, -300, 0, true, false,
         true, false},
        {"+300 s, not set on an unsynchronised host", "clock=+300\n", "si", false, 300, 0, true,
         false, false, false},
        {"+300 s, set whatever the host", "clock=+300\n", "siempre", false, 300, 0, true, false,
         true, false},
        {"no clock", "clock=none\n", "siempre", true, std::nullopt, 0, false, false, false, false},
        {"79 %", "capacity=100\ngenerate=79\n", "no", true, 0, 79, false, false, false, false},
        {"80 %", "capacity=100\ngenerate=80\n", "no", true, 0, 80, false, true, false, false},
        {"100 %", "capacity=5\ngenerate=5\n", "no", true, 0, 100, false, true, false, false},
        {"a clock that never answers", "clock=silent\ngenerate=10\n", "siempre", true, std::nullopt,
         0, false, false, false, true},
    };
    // The config and list are written once for all cases. Each case removes the history and
    // Log/e-Mail_LOG.Log so that it sees only its own run.
    writeConfig();
    writeList({"127.0.79.1 Entrada"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(at("Diario/Historial.jsonl"));
        fs::remove(at("Log/e-Mail_LOG.Log"));
        writeExporterSetting("AjustarHora", c.adjust);
        terminal::Emulator emulator(
            {terminal::parseTerminalConfig(std::string("address=127.0.79.1\nnumber=1\n"
                                                       "model=SHORTMODEL\n") +
                                           c.terminal)},
            0);
        const SuiteHostClock host(c.synchronised);
        NetworkTerminal device;
        RecordingMailer mailer;
        RunServices services =
            atPort(RunServices{device, mailer, observer_, diagnostics_}, emulator.port(),
                   std::chrono::milliseconds(500), std::chrono::milliseconds(2000));
        // Set after atPort and pointing at a local in the loop, so each case's run reads that
        // case's synchronisation state.
        services.hostClock = &host;
        // Every case, including the warnings and the unreadable clock, must end Finished.
        EXPECT_EQ(Main(services), ExitStatus::Finished);

        const auto history = readHistory(at("Diario/Historial.jsonl"));
        ASSERT_EQ(history.size(), 1u);
        ASSERT_EQ(history[0].terminals.size(), 1u);
        const TerminalHealth& health = history[0].terminals[0].health;
        ASSERT_EQ(health.clock.has_value(), c.offset.has_value());
        if (c.offset) {
            EXPECT_EQ(health.clock->offset, *c.offset);
        }
        EXPECT_EQ(health.fillPercent(), c.fill);
        EXPECT_EQ(health.clockWarning, c.clockWarning);
        EXPECT_EQ(health.storageWarning, c.storageWarning);
        EXPECT_EQ(health.clockSet, c.set);
        // A set clock reads the host's time again; an unset one keeps its offset.
        EXPECT_EQ(health.offsetAfter, c.set ? std::optional<std::int64_t>(0) : std::nullopt);
        EXPECT_EQ(health.clockFailure.has_value(), c.unread);
        EXPECT_TRUE(emulator.records(0).empty()) << "cleared in every case";

        // One «AVISO» line per warning: the clock, the storage and an unread clock, each counted
        // once when the case expects it.
        std::size_t warnings = 0;
        for (const std::string& line : logLines()) {
            if (line.find("AVISO: Reloj 1 (") != std::string::npos) ++warnings;
        }
        EXPECT_EQ(warnings,
                  (c.clockWarning ? 1u : 0u) + (c.storageWarning ? 1u : 0u) + (c.unread ? 1u : 0u));
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
