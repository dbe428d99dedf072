// The decision on a fetched terminal, a pure function: fetched values in,
// decisions out, with no link, file or clock. The run and --check both make
// it, so the second test holds them to the same outcomes on real runs.

#include "exporter/run/visit_decision.h"

#include <gtest/gtest.h>

#include "exporter/program/installation_check.h"
#include "exporter/report/run_history.h"
#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

// Types 1 and 2 are read; type 3 is registered, yet the decision gives its terminal TypeNotRead.
const std::vector<RegisterEntry> kRegister{{1, "SHORTMODEL"}, {2, "FULLMODEL"}, {3, "OTHERMODEL"}};

// A terminal that connected and identified itself but loaded nothing; the "nothing handed over"
// case shows this alone yields NotLoaded.
FetchedTerminal answered(const std::string& model, std::int32_t number = 7) {
    FetchedTerminal f;
    f.address = "127.0.0.9";
    f.connected = true;
    f.identity = {number, model};
    return f;
}

// Sets count, storage.records, loaded and records together so they agree on n. Keys start at 100,
// and the minute stays one digit for n up to 10.
FetchedTerminal withShortRecords(FetchedTerminal f, int n) {
    std::vector<ShortFormRecord> records;
    for (int i = 0; i < n; ++i) records.push_back({100 + i, 0, 0, "21/03/2014 08:0" + std::to_string(i) + ":00"});
    f.count = n;
    f.storage.records = n;
    f.loaded = true;
    f.records = std::move(records);
    return f;
}

// steps is the expected number of decision steps and of returned keys, and failures lists the
// expected stages in order.
struct DecisionCase {
    const char* name;
    FetchedTerminal fetched;
    RegisterView registerView;
    TerminalOutcome outcome;
    KeepReason keep;
    std::size_t steps;
    std::vector<VisitStage> failures;
};

TEST(VisitDecision, FetchedValuesInDecisionsOut) {
    FetchedTerminal refused;
    refused.address = "127.0.0.9";
    refused.linkFailure = {LinkCause::Refused, "rechazó la conexión", {}};
    FetchedTerminal broken = refused;
    // Unlike the plain refusal, a link that broke while opening also carries a Connection failure,
    // which turns Refused into LinkFailed.
    broken.linkFailure = brokenLink({1000, "Reloj 127.0.0.9: enlace roto"});
    broken.failures = {{VisitStage::Connection, {1000, "Reloj 127.0.0.9: enlace roto"}}};

    FetchedTerminal loadFailed = answered("SHORTMODEL");
    // The count says 3, but the Load failure leaves zero steps: nothing is handed on when loading
    // failed.
    loadFailed.count = 3;
    loadFailed.failures = {{VisitStage::Load, {1000, "load falló"}}};
    FetchedTerminal declined = answered("SHORTMODEL");  // answered, but handed nothing over
    FetchedTerminal otherType = answered("OTHERMODEL");
    otherType.loaded = true;
    FetchedTerminal cutShort = withShortRecords(answered("SHORTMODEL"), 2);
    // Two records came before the break, so they still produce two steps even though the terminal
    // is kept with KeepReason::Failure.
    cutShort.failures = {{VisitStage::Records, {1000, "enlace roto"}}};
    FetchedTerminal healthOnly = withShortRecords(answered("SHORTMODEL"), 1);
    // The Clock and Storage failures leave the outcome as Read, and the case expects them to be
    // absent from the decision's failures.
    healthOnly.failures = {{VisitStage::Clock, {1000, "sin respuesta"}},
                           {VisitStage::Storage, {1000, "sin respuesta"}}};

    // The register view is either the register itself or a Failure; an unreadable register keeps
    // the terminal at the Register stage with no steps.
    const std::vector<DecisionCase> cases{
        {"refused", refused, kRegister, TerminalOutcome::Refused, KeepReason::None, 0, {}},
        {"broken while opening", broken, kRegister, TerminalOutcome::LinkFailed, KeepReason::None, 0,
         {VisitStage::Connection}},
        {"read", withShortRecords(answered("SHORTMODEL"), 3), kRegister, TerminalOutcome::Read,
         KeepReason::None, 3, {}},
        {"blank model is type 2", answered("  "), kRegister, TerminalOutcome::NotCleared,
         KeepReason::NotLoaded, 0, {}},
        {"unregistered", answered("NEWMODEL"), kRegister, TerminalOutcome::Unregistered,
         KeepReason::None, 0, {}},
        {"register unreadable", withShortRecords(answered("SHORTMODEL"), 1),
         Failure{13, "Reloj_01=XX: la entrada no empieza con su tipo"}, TerminalOutcome::NotCleared,
         KeepReason::Failure, 0, {VisitStage::Register}},
        {"load failed", loadFailed, kRegister, TerminalOutcome::NotCleared, KeepReason::Failure, 0,
         {VisitStage::Load}},
        {"nothing handed over", declined, kRegister, TerminalOutcome::NotCleared,
         KeepReason::NotLoaded, 0, {}},
        {"a type with no record form", otherType, kRegister, TerminalOutcome::NotCleared,
         KeepReason::TypeNotRead, 0, {}},
        {"records cut short", cutShort, kRegister, TerminalOutcome::NotCleared, KeepReason::Failure,
         2, {VisitStage::Records}},
        {"health reads cost nothing", healthOnly, kRegister, TerminalOutcome::Read,
         KeepReason::None, 1, {}},
    };
    const TerminalNumbers none;
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are no health limits, no numbers seen so far, a running total of 0, and no
        // clock setting, so only the fetched values and the register change between cases.
        const VisitDecision d = decideVisit(c.fetched, c.registerView, {}, {none, 0}, {});
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.keep, c.keep);
        EXPECT_EQ(d.steps.size(), c.steps);
        // Each step has its returned key, so both counts are checked against the same expected
        // number.
        EXPECT_EQ(d.returnedKeys.size(), c.steps);
        std::vector<VisitStage> stages;
        for (const StageFailure& f : d.failures) stages.push_back(f.stage);
        EXPECT_EQ(stages, c.failures);
        // When the keep reason is a failure, d.failure carries the first listed stage.
        if (c.keep == KeepReason::Failure) {
            ASSERT_TRUE(d.failure.has_value());
            EXPECT_EQ(d.failure->stage, c.failures.front());
        }
    }
}

TEST(VisitDecision, TheRunsNumbersTotalsAndClockPolicyComeIn) {
    TerminalNumbers numbers;
    numbers.note(7, "127.0.0.8");
    const FetchedTerminal fetched = withShortRecords(answered("SHORTMODEL", 7), 2);
    const VisitDecision shared = decideVisit(fetched, kRegister, {}, {numbers, 10}, {});
    EXPECT_EQ(shared.sameNumberAs, "127.0.0.8");
    // The prior total of 10 plus this terminal's 2 records gives 12.
    EXPECT_EQ(shared.total, 12);
    // The step line starts with the terminal number padded to two digits: 7 becomes "07".
    EXPECT_EQ(shared.steps.front().line.value_or("").substr(0, 2), "07");

    // A sum past the largest count is the run's harmless failure: the terminal is still read.
    const VisitDecision overflow = decideVisit(fetched, kRegister, {},
                                               {numbers, std::numeric_limits<std::int32_t>::max()},
                                               {});
    // Adding 2 to the largest int32 total overflows. This gives exactly one Total failure with
    // err::Overflow, while keep stays None.
    ASSERT_EQ(overflow.failures.size(), 1u);
    EXPECT_EQ(overflow.failures[0].stage, VisitStage::Total);
    EXPECT_EQ(overflow.failures[0].failure.number, err::Overflow);
    EXPECT_EQ(overflow.keep, KeepReason::None);

    // A clock 10 minutes ahead: AjustarHora= decides what the visit may do.
    FetchedTerminal ahead = fetched;
    // 08:15:33 against a host time of 08:05:33 is 600 seconds ahead, well past the 60-second
    // tolerance, so every case warns.
    ahead.clock = TerminalTime{2014, 3, 21, 8, 15, 33};
    ahead.hostTime = TerminalTime{2014, 3, 21, 8, 5, 33};
    HealthLimits limits;
    limits.clockTolerance = 60;
    const TerminalNumbers none;
    // Never leaves the clock even on a synchronised host. WhenSynchronised sets it only on a
    // synchronised host. Always sets it even on an unsynchronised one.
    const struct {
        ClockAdjustment adjustment;
        bool synchronised;
        ClockSetChoice choice;
    } clockCases[] = {
        {ClockAdjustment::Never, true, ClockSetChoice::Leave},
        {ClockAdjustment::WhenSynchronised, false, ClockSetChoice::HostUnsynchronised},
        {ClockAdjustment::WhenSynchronised, true, ClockSetChoice::Set},
        {ClockAdjustment::Always, false, ClockSetChoice::Set},
    };
    for (const auto& c : clockCases) {
        limits.adjustment = c.adjustment;
        ClockSetting setting;
        setting.hostSync.state =
            c.synchronised ? HostSync::State::Synchronised : HostSync::State::Unsynchronised;
        const VisitDecision d = decideVisit(ahead, kRegister, limits, {none, 0}, setting);
        EXPECT_TRUE(d.health.clockWarning);
        EXPECT_EQ(d.health.clock->offset, 600);
        EXPECT_EQ(d.clock, c.choice);
    }
}

// The run and --check over the same terminals: each terminal's outcome is the
// decision's, in the run's words or the check's (a terminal the run reads
// is one the check finds answering and registered).
using CheckAndRunAgree = ExporterTest;

TEST_F(CheckAndRunAgree, OnATableOfTerminals) {
    writeConfig();
    FakeLink device;
    // Terminal 1 has one record and is read, and terminal 2's model isn't in the register.
    // Terminals 3 and 4 refuse the link, with the default cause and with NoAnswer. Terminal 5
    // fails at identify. The last list line expects InvalidAddress.
    device.terminals = {
        fakeTerminal("127.0.0.1", 1, "ShortModel", {shortRecord(5, "21/03/2014 07:00:00")}),
        fakeTerminal("127.0.0.2", 2, "NewModel"),
        fakeTerminal("127.0.0.3", 3, "ShortModel"),
        fakeTerminal("127.0.0.4", 4, "ShortModel"),
        fakeTerminal("127.0.0.5", 5, "ShortModel"),
    };
    device.at("127.0.0.3").accepts = false;
    device.at("127.0.0.3").refusal = "nadie escucha";
    device.at("127.0.0.4").accepts = false;
    device.at("127.0.0.4").refusal = "sin respuesta";
    device.at("127.0.0.4").refusalCause = LinkCause::NoAnswer;
    device.at("127.0.0.5").failing = {"identify"};
    writeList({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "no_es.una"});

    NoMailTransport transport(true);
    std::ostringstream out;
    RunReport checked;
    // The check runs first, on the terminals as they were set up, before the run reads them.
    CheckInstallation(device, transport, out, &checked);

    RecordingMailer mailer;
    runMain(device, mailer);
    const std::vector<RunReport> history =
        readHistory(at("Diario") / std::string(kHistoryFileName));
    ASSERT_FALSE(history.empty());
    // The last history entry is the run just made.
    const RunReport& run = history.back();

    // The check names a terminal that the run would read as Answered; every other outcome reads
    // the same in both.
    const auto asCheckSays = [](TerminalOutcome outcome) {
        return outcome == TerminalOutcome::Read ? TerminalOutcome::Answered : outcome;
    };
    // Both reports list the terminals in list order, so they are compared index by index.
    ASSERT_EQ(run.terminals.size(), checked.terminals.size());
    const std::vector<TerminalOutcome> expected{
        TerminalOutcome::Read,          TerminalOutcome::Unregistered,
        TerminalOutcome::Refused,       TerminalOutcome::NoAnswer,
        TerminalOutcome::NotCleared,    TerminalOutcome::InvalidAddress};
    for (std::size_t i = 0; i < run.terminals.size(); ++i) {
        SCOPED_TRACE(run.terminals[i].name);
        EXPECT_EQ(run.terminals[i].outcome, expected[i]);
        if (run.terminals[i].outcome == TerminalOutcome::NotCleared) {
            // A failure the run keeps a terminal for ends its check.
            EXPECT_EQ(checked.terminals[i].outcome, TerminalOutcome::LinkFailed);
        } else {
            EXPECT_EQ(checked.terminals[i].outcome, asCheckSays(run.terminals[i].outcome));
        }
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
