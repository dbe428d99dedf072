// Terminals reached by host name, by port and by IPv6 address, against
// emulated terminals on loopback (127.0.0.0/8 and ::1). Names other than
// "localhost" go through a resolver of the test's own: nothing here asks a
// name server.

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "exporter/config/terminal_list.h"
#include "exporter/program/installation_check.h"
#include "exporter/report/run_history.h"
#include "exporter/terminal/name_resolver.h"
#include "exporter/terminal/network_terminal.h"
#include "exporter/terminal/terminal_fetch.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::testing {
namespace {

using namespace std::chrono_literals;

// Names of the test's own; "localhost" goes to the system's resolver, which
// answers it from the hosts file.
class TableResolver final : public NameResolver {
  public:
    TableResolver() = default;
    TableResolver(const std::string& name, std::vector<std::string> addresses) {
        table_[name] = std::move(addresses);
    }
    NameResolution resolve(const std::string& name, std::chrono::milliseconds limit,
                           const CancelToken& ending) const override {
        if (name == "localhost") return systemNameResolver().resolve(name, limit, ending);
        const auto found = table_.find(name);
        if (found == table_.end()) return UnresolvedName{"el nombre no existe (EAI_NONAME)"};
        return ResolvedAddresses{found->second};
    }

  private:
    std::map<std::string, std::vector<std::string>> table_;
};

// A question that stays unanswered until the test lets it go.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

terminal::TerminalConfig terminalAt(const std::string& address, std::uint16_t port, int number,
                                    const std::string& records) {
    return terminal::parseTerminalConfig("address=" + address + "\nport=" + std::to_string(port) +
                                         "\nnumber=" + std::to_string(number) +
                                         "\nmodel=SHORTMODEL\n" + records);
}

TEST(NameResolver, LocalhostResolvesToALoopbackAddress) {
    const CancelToken never;
    const NameResolution resolution = systemNameResolver().resolve("localhost", 5s, never);
    ASSERT_TRUE(std::holds_alternative<ResolvedAddresses>(resolution));
    const auto& addresses = std::get<ResolvedAddresses>(resolution).addresses;
    ASSERT_FALSE(addresses.empty());
    for (const std::string& address : addresses) {
        EXPECT_TRUE(address == "::1" || address.rfind("127.", 0) == 0) << address;
    }
}

// A resolver that does not answer holds a visit no longer than its limit,
// nor past the end of the run; its answer, when it comes, goes nowhere.
TEST(NameResolver, AResolverThatDoesNotAnswerIsGivenUpAtItsLimitOrAtTheRunsEnd) {
    auto gate = std::make_shared<Gate>();
    const auto released = onScopeExit([&] { gate->open(); });
    const ThreadedNameResolver silent([gate](const std::string&) -> NameResolution {
        gate->wait();
        return ResolvedAddresses{{"127.0.0.1"}};
    });
    const CancelToken never;
    const NameResolution late = silent.resolve("norte.prueba", 200ms, never);
    ASSERT_TRUE(std::holds_alternative<UnresolvedName>(late));
    EXPECT_EQ(std::get<UnresolvedName>(late).reason, "el resolvedor no contestó en 200 ms");

    const CancelToken ending;
    ending.request();
    const NameResolution stopped = silent.resolve("norte.prueba", 60s, ending);
    ASSERT_TRUE(std::holds_alternative<UnresolvedName>(stopped));
    EXPECT_EQ(std::get<UnresolvedName>(stopped).reason, "la corrida terminó antes de resolverlo");

    // An answer in time is the answer.
    const ThreadedNameResolver quick([](const std::string& name) -> NameResolution {
        if (name == "sur.prueba") return ResolvedAddresses{{"127.0.0.9"}};
        return UnresolvedName{"el nombre no existe (EAI_NONAME)"};
    });
    const NameResolution found = quick.resolve("sur.prueba", 60s, never);
    ASSERT_TRUE(std::holds_alternative<ResolvedAddresses>(found));
    EXPECT_EQ(std::get<ResolvedAddresses>(found).addresses, std::vector<std::string>{"127.0.0.9"});
}

// A name's addresses are tried in turn until one answers; a name without
// any is its own cause, with the resolver's reason.
TEST(NameResolver, AFetchByNameConnectsToTheFirstAddressThatAnswers) {
    terminal::Emulator emulator(
        {terminalAt("127.0.8.2", 0, 82, "record=1;2014-03-21 08:00:00;0\n")}, 0);
    const std::uint16_t port = emulator.port(0);
    const TableResolver resolver("norte.prueba", {"127.0.8.1", "127.0.8.2"});
    const std::optional<std::vector<RegisterEntry>> entries =
        std::vector<RegisterEntry>{{1, "SHORTMODEL"}};
    LinkLimits limits;
    limits.connect = 500ms;
    limits.reply = 2000ms;
    const CancelToken never;
    const struct {
        const char* host;
        bool connects;
        LinkCause cause;
        const char* resolvedTo;
        const char* reason;
    } cases[] = {
        {"norte.prueba", true, LinkCause::None, "127.0.8.2", ""},
        {"sur.prueba", false, LinkCause::NameNotResolved, "",
         "el nombre sur.prueba no se pudo resolver: el nombre no existe (EAI_NONAME)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        NetworkTerminal device;
        const std::string name = std::string(c.host) + ":" + std::to_string(port);
        Fetch fetch = fetchTerminal(LinkHandle(device), TerminalTarget{name, c.host, port, true},
                                    limits, entries, FetchDepth::Counters, never,
                                    systemHostClock(), resolver);
        EXPECT_EQ(fetch.value.address, name);
        EXPECT_EQ(fetch.value.connected, c.connects);
        EXPECT_EQ(fetch.value.linkFailure.cause, c.cause);
        EXPECT_EQ(fetch.value.linkFailure.reason, c.reason);
        EXPECT_EQ(fetch.value.hostName, c.host);
        EXPECT_EQ(fetch.value.resolvedTo, c.resolvedTo);
        if (c.connects) {
            EXPECT_EQ(fetch.value.identity.number, 82);
            EXPECT_EQ(fetch.value.count, 1);
        }
        EXPECT_TRUE(fetch.link.close().ok());
    }
}

class TerminalNamesRunTest : public ExporterTest {
  protected:
    ExitStatus run(const NameResolver& resolver, int width) {
        writeExporterSetting("Simultaneos", std::to_string(width));
        NetworkTerminal device;
        RecordingMailer mailer;
        RunServices services{device, mailer, observer_, diagnostics_, makeNetworkTerminal};
        services.linkLimits.connect = 500ms;
        services.linkLimits.reply = 2000ms;
        services.resolver = &resolver;
        const ExitStatus status = Main(services);
        return status;
    }
    std::size_t logCount(const std::string& text) const {
        const auto log = logLines();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), S(text)));
    }
};

// One run through names, ports and IPv6: each terminal is read and cleared
// at its own port, the address a name gave is logged beside it, and a name
// that does not resolve is a terminal of its own outcome while the others go on.
TEST_F(TerminalNamesRunTest, TerminalsByNamePortAndIPv6AreReadAndAnUnresolvedNameIsItsOwnOutcome) {
    for (const int width : {1, 3}) {
        SCOPED_TRACE("Simultaneos=" + std::to_string(width));
        terminal::Emulator emulator(
            {terminalAt("127.0.0.1", 0, 1, "record=11;2014-03-21 07:00:00;0\n"),
             terminalAt("::1", 0, 2, "record=22;2014-03-21 07:30:00;0\n")},
            0);
        const std::string norte = "localhost:" + std::to_string(emulator.port(0));
        const std::string sur = "[::1]:" + std::to_string(emulator.port(1));
        writeConfig();
        writeList({norte + " Norte", "nohay.prueba Bodega", sur + " Sur"});
        const TableResolver resolver;
        EXPECT_EQ(run(resolver, width), ExitStatus::Incomplete);

        EXPECT_TRUE(emulator.records(0).empty());
        EXPECT_TRUE(emulator.records(1).empty());
        const std::vector<std::string> backup = lines("Respaldos/Rendal_20140321.Txt");
        EXPECT_EQ(backup.size(), 2u);
        EXPECT_EQ(logCount("Va a conectar el Reloj a la dirección URL: " + norte + " ..."), 1u);
        EXPECT_EQ(logCount("Reloj 1 (" + norte + " «Norte»): localhost es 127.0.0.1 ..."), 1u);
        EXPECT_EQ(logCount("Conecta con el Reloj en URL: " + sur + " Conexión: SATISFACTORIA"),
                  1u);
        EXPECT_EQ(logCount("Conexión FALLIDA con el Reloj en URL: nohay.prueba, causa: el nombre "
                           "nohay.prueba no se pudo resolver: el nombre no existe (EAI_NONAME) "
                           "..."),
                  1u);

        const auto history = readHistory(at("Diario/Historial.jsonl"));
        ASSERT_FALSE(history.empty());
        const auto& terminals = history.back().terminals;
        ASSERT_EQ(terminals.size(), 3u);
        EXPECT_EQ(terminals[0].address, norte);
        EXPECT_EQ(terminals[0].outcome, TerminalOutcome::Read);
        EXPECT_EQ(terminals[1].outcome, TerminalOutcome::NameNotResolved);
        EXPECT_EQ(outcomeCode(terminals[1].outcome), "name_not_resolved");
        EXPECT_EQ(terminals[2].address, sur);
        EXPECT_EQ(terminals[2].outcome, TerminalOutcome::Read);
        fs::remove_all(at("Respaldos"));
        fs::remove_all(at("ZKM"));
        fs::remove_all(at("Log"));
    }
}

// A terminal listed by address and again by a name that resolves to it is
// one terminal: visited at the same time as the others, never at the same
// time as itself, so its records are read once.
TEST_F(TerminalNamesRunTest, TwoLinesForOneTerminalByNameAndByAddressAreReadOnce) {
    for (const bool nameFirst : {false, true}) {
        SCOPED_TRACE(nameFirst ? "name first" : "address first");
        terminal::Emulator emulator(
            {terminalAt("127.0.9.1", 0, 1, "generate=300\nanswerdelay=20\n")}, 0);
        const std::string port = std::to_string(emulator.port(0));
        std::vector<std::string> list{"127.0.9.1:" + port + " Norte", "norte.prueba:" + port};
        if (nameFirst) std::swap(list[0], list[1]);
        writeConfig();
        writeList(list);
        const TableResolver resolver("norte.prueba", {"127.0.9.1"});
        // Both lines give the same terminal number: the run says so, as for
        // two terminals of one number; what matters is that nothing is read twice.
        run(resolver, 2);
        EXPECT_TRUE(emulator.records(0).empty());
        std::vector<std::string> backup = lines("Respaldos/Rendal_20140321.Txt");
        EXPECT_EQ(backup.size(), 300u);
        std::sort(backup.begin(), backup.end());
        EXPECT_EQ(std::adjacent_find(backup.begin(), backup.end()), backup.end());
        fs::remove_all(at("Respaldos"));
        fs::remove_all(at("ZKM"));
    }
}

// --check reaches the terminals the way a run does: by name, by port and by
// IPv6 address, and says the address a name gave.
TEST_F(TerminalNamesRunTest, TheCheckReachesTheSameFormsAndNamesTheAddressANameGave) {
    terminal::Emulator emulator({terminalAt("127.0.0.1", 0, 1, ""), terminalAt("::1", 0, 2, "")},
                                0);
    const std::string norte = "localhost:" + std::to_string(emulator.port(0));
    const std::string sur = "[::1]:" + std::to_string(emulator.port(1));
    writeConfig();
    writeList({norte + " Norte", sur + " Sur", "norte:0 Bodega"});
    NetworkTerminal device;
    NoMailTransport transport(true);
    std::ostringstream out;
    RunReport checked;
    CheckInstallation(device, transport, out, &checked);
    const std::string said = out.str();
    EXPECT_NE(said.find("Reloj 1 (" + norte + " «Norte»): localhost es 127.0.0.1"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Reloj 3: la línea «norte:0 Bodega» no tiene una dirección válida (el "
                        "puerto «0» no está entre 1 y 65535); no se conecta ..."),
              std::string::npos)
        << said;
    ASSERT_EQ(checked.terminals.size(), 3u);
    EXPECT_EQ(checked.terminals[0].address, norte);
    EXPECT_EQ(checked.terminals[0].outcome, TerminalOutcome::Answered);
    EXPECT_EQ(checked.terminals[1].address, sur);
    EXPECT_EQ(checked.terminals[1].outcome, TerminalOutcome::Answered);
    EXPECT_EQ(checked.terminals[2].outcome, TerminalOutcome::InvalidAddress);
}

}  // namespace
}  // namespace corwin::exporter::testing
