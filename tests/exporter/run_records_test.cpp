// What a run leaves for the administrator: its history entry (also for a run
// that was killed), the bound of the history, the alert mail of Aviso= and
// the summary line at the end of the payroll mail.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include <csignal>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "exporter/base/stop_request.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_history.h"
#include "exporter/records/mail_schedule.h"
#include "exporter/report/run_records.h"
#include "exporter/report/run_status.h"
#include "exporter/run/mail_summary.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"

namespace corwin::exporter::testing {
namespace {

class RunRecordsTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
    }
    FakeTerminal& add(const std::string& address, std::int32_t number, const std::string& model,
                      std::vector<FakeRecord> records = {}) {
        device_.terminals.push_back(fakeTerminal(address, number, model, std::move(records)));
        return device_.terminals.back();
    }
    // A terminal nothing listens for.
    FakeTerminal& addRefusing(const std::string& address, std::int32_t number) {
        FakeTerminal& refusing = add(address, number, "SHORTMODEL");
        refusing.accepts = false;
        refusing.refusal = "el reloj rechazó la conexión en el puerto 4370 (nadie escucha en él)";
        return refusing;
    }
    std::vector<RunReport> history() const { return readHistory(at("Diario/Historial.jsonl")); }

    FakeLink device_;
    RecordingMailer mailer_;
};

// One entry per run, whatever the run's status, with the figures of its
// summary line and each terminal's outcome.
TEST_F(RunRecordsTest, EveryRunLeavesOneEntryWithItsStatusAndEachTerminalsOutcome) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        ExitStatus status;
        MailResult mail;
        std::vector<TerminalOutcome> outcomes;
    };
    const std::vector<Case> cases{
        {"all read",
         [this] {
             writeList({"127.0.0.5 Entrada"});
             add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
         },
         ExitStatus::Finished, MailResult::Sent, {TerminalOutcome::Read}},
        {"a refused terminal and a line without address",
         [this] {
             writeList({"127.0.0.5", "127.0.0.6", "reloj_norte"});
             add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
             FakeTerminal& refusing = add("127.0.0.6", 2, "SHORTMODEL");
             refusing.accepts = false;
             refusing.refusal = "el reloj rechazó la conexión en el puerto 4370 (nadie escucha en él)";
         },
         ExitStatus::Incomplete, MailResult::Sent,
         {TerminalOutcome::Read, TerminalOutcome::Refused, TerminalOutcome::InvalidAddress}},
        {"the mail fails",
         [this] {
             writeList({"127.0.0.5"});
             add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
             mailer_.fails = true;
         },
         ExitStatus::MailFailed, MailResult::NotSent, {TerminalOutcome::Read}},
        {"an unregistered terminal",
         [this] {
             writeList({"127.0.0.5", "127.0.0.6"});
             add("127.0.0.5", 1, "UNKNOWN");
             add("127.0.0.6", 2, "SHORTMODEL");
         },
         ExitStatus::UnregisteredTerminal, MailResult::Nothing,
         {TerminalOutcome::Unregistered, TerminalOutcome::Read}},
        {"no terminals", [this] { writeList({}); }, ExitStatus::NoTerminals,
         MailResult::Nothing, {}},
        {"no configuration",
         [this] {
             writeList({"127.0.0.5"});
             fs::remove(at("CorSetUp.Ini"));
         },
         ExitStatus::ConfigurationRefused, MailResult::Nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        device_ = FakeLink();
        mailer_ = RecordingMailer();
        c.arrange();

        EXPECT_EQ(runMain(device_, mailer_), c.status);

        const std::vector<RunReport> entries = history();
        ASSERT_EQ(entries.size(), 1u);
        const RunReport& entry = entries[0];
        EXPECT_EQ(entry.kind, RunKind::Run);
        EXPECT_EQ(entry.status, static_cast<int>(c.status));
        EXPECT_LE(entry.start, entry.end);
        EXPECT_EQ(entry.mail, c.mail);
        std::vector<TerminalOutcome> outcomes;
        for (const TerminalReport& t : entry.terminals) outcomes.push_back(t.outcome);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_FALSE(fs::exists(at("Diario/CorridaEnCurso.json"))) << "the note of the run stayed";
        // The entry renders the same summary line the log ends its run with
        // (a run that stops before the terminals has none).
        if (c.outcomes.empty()) continue;
        const auto log = logLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.ends_with(summaryLine(entry));
        })) << summaryLine(entry);
    }
}

TEST_F(RunRecordsTest, AnEntryKeepsTheTerminalsFiguresAndReasons) {
    writeList({"127.0.0.5 Entrada", "127.0.0.6 Salida"});
    add("127.0.0.5", 7, "SHORTMODEL",
        {shortRecord(12, "2014-03-21 07:59:00"), shortRecord(13, "2014-02-30 07:59:00")});
    FakeTerminal& silent = add("127.0.0.6", 8, "SHORTMODEL");
    silent.accepts = false;
    silent.refusal = "sin respuesta al conectar en 5000 ms";
    silent.refusalCause = LinkCause::NoAnswer;
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);

    const std::vector<RunReport> entries = history();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].terminals.size(), 2u);
    const TerminalReport& read = entries[0].terminals[0];
    EXPECT_EQ(read.line, "127.0.0.5 Entrada");
    EXPECT_EQ(read.address, "127.0.0.5");
    EXPECT_EQ(read.description, "Entrada");
    EXPECT_EQ(read.number, 7);
    EXPECT_EQ(read.outcome, TerminalOutcome::Read);
    EXPECT_EQ(read.records, 1);
    EXPECT_EQ(read.setAside, 1);
    const TerminalReport& notRead = entries[0].terminals[1];
    EXPECT_EQ(notRead.position, 2);
    EXPECT_EQ(notRead.outcome, TerminalOutcome::NoAnswer);
    EXPECT_EQ(notRead.number, std::nullopt);
    EXPECT_EQ(notRead.reason, "sin respuesta al conectar en 5000 ms");
    EXPECT_EQ(notRead.description, "Salida") << "a terminal not read keeps its description";
}

// A run killed before its end leaves its note; the next run writes it into
// the history as a run that did not end, before its own entry.
TEST_F(RunRecordsTest, TheNoteOfAKilledRunBecomesAnEntryMarkedAsNotEnded) {
    writeList({"127.0.0.5"});
    add("127.0.0.5", 1, "SHORTMODEL");
    RunReport killed;
    killed.start = WallClock::now() - std::chrono::hours(1);
    fs::create_directories(at("Diario"));
    noteRunStarted(at("Diario"), killed);

    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);

    const std::vector<RunReport> entries = history();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].status, std::nullopt);
    EXPECT_EQ(isoMoment(entries[0].start), isoMoment(killed.start));
    EXPECT_EQ(entries[1].status, 0);
    const auto log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("no terminó") != std::string::npos;
    }));
    const std::string text = readFileBytes(at("Diario/Historial.jsonl"));
    EXPECT_NE(text.find("\"ended\":false,\"status\":null"), std::string::npos) << text;
}

// While the run goes its note keeps up with it: a run killed after its mail
// was accepted leaves an entry with its terminals, records and mail.
TEST_F(RunRecordsTest, TheNoteOfARunUnderWayTellsHowFarItWent) {
    class NoteReadingMailer : public RecordingMailer {
      public:
        fs::path folder;
        std::optional<RunReport> beforeSend, afterAcceptance;
        MailOutcome SendRecordMail(const Settings& s, const fs::path& recordFile,
                                   const RecordMailNotes& runNotes,
                                   const MailAccepted& accepted) override {
            beforeSend = unfinishedRun(folder);
            return RecordingMailer::SendRecordMail(s, recordFile, runNotes, [&] {
                accepted();
                afterAcceptance = unfinishedRun(folder);
            });
        }
    } mailer;
    mailer.folder = at("Diario");
    writeList({"127.0.0.5", "127.0.0.6"});
    add("127.0.0.5", 1, "SHORTMODEL",
        {shortRecord(12, "2014-03-21 07:59:00"), shortRecord(13, "2014-03-21 08:00:00")});
    addRefusing("127.0.0.6", 2);

    ASSERT_EQ(runMain(device_, mailer), ExitStatus::Incomplete);
    ASSERT_TRUE(mailer.beforeSend && mailer.afterAcceptance);
    for (const RunReport* note : {&*mailer.beforeSend, &*mailer.afterAcceptance}) {
        EXPECT_FALSE(note->status);
        EXPECT_EQ(note->declared, 2);
        ASSERT_EQ(note->terminals.size(), 2u);
        EXPECT_EQ(note->terminals[0].outcome, TerminalOutcome::Read);
        EXPECT_EQ(note->terminals[0].records, 2);
        EXPECT_EQ(note->terminals[1].outcome, TerminalOutcome::Refused);
    }
    EXPECT_EQ(mailer.beforeSend->mail, MailResult::Nothing);
    EXPECT_EQ(mailer.afterAcceptance->mail, MailResult::Sent);
    EXPECT_FALSE(unfinishedRun(at("Diario"))) << "the note outlived the run";
}

// The metrics do not wait on the history: a history file that cannot be
// written or read is logged, and the metrics still say how the run went.
TEST_F(RunRecordsTest, TheMetricsAreWrittenWhateverBecomesOfTheHistory) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const fs::path outside = at("fuera.jsonl");
    const std::vector<Case> cases = {
        {"a folder in the history's place",
         [&] { fs::create_directories(at("Diario/Historial.jsonl")); }},
        {"a symbolic link in the history's place",
         [&] {
             fs::create_directories(at("Diario"));
             std::ofstream(outside).flush();
             fs::create_symlink(outside, at("Diario/Historial.jsonl"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(at("Diario"));
        fs::remove(outside);
        fs::remove(at("corvana.prom"));
        c.spoil();
        writeExporterSetting("Metricas", "corvana.prom");
        writeList({"127.0.0.5"});
        device_ = FakeLink();
        add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});

        ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);
        ASSERT_TRUE(fs::exists(at("corvana.prom")));
        const std::string metrics = readFileBytes(at("corvana.prom"));
        EXPECT_NE(metrics.find("corvana_exporter_last_run_status 0\n"), std::string::npos)
            << metrics;
        EXPECT_NE(metrics.find("corvana_exporter_last_run_records_written 1\n"),
                  std::string::npos)
            << metrics;
        EXPECT_NE(metrics.find("corvana_exporter_terminal_last_read_timestamp_seconds{"),
                  std::string::npos)
            << metrics;
        const auto log = logLines();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("El historial de corridas") != std::string::npos;
        }));
        if (fs::exists(outside)) {
            EXPECT_EQ(fs::file_size(outside), 0u) << "the link was followed";
        }
    }
}

// A run that stops early does not take the identity of the terminals it did
// not reach, nor of one that refused: each keeps its address, its last known
// number and its last read in the metrics and in --status --json.
TEST_F(RunRecordsTest, EveryListedTerminalKeepsItsIdentityAfterARunThatStoppedEarly) {
    writeExporterSetting("Metricas", "corvana.prom");
    writeList({"127.0.0.5", "127.0.0.6", "127.0.0.7 Caseta", "127.0.0.7"});
    add("127.0.0.5", 5, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
    add("127.0.0.6", 6, "SHORTMODEL", {shortRecord(13, "2014-03-21 07:59:00")});
    add("127.0.0.7", 7, "SHORTMODEL", {shortRecord(14, "2014-03-21 07:59:00")});
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);

    // The first refuses now; the second takes a stop request while read; the
    // third is never reached.
    device_.terminals[0].accepts = false;
    device_.terminals[0].refusal = "el reloj rechazó la conexión";
    device_.terminals[1].records = {shortRecord(15, "2014-03-21 08:00:00")};
    device_.terminals[1].onRecord = [](std::size_t) { requestStop(SIGTERM); };
    const auto withdraw = onScopeExit([] { withdrawStopRequest(); });
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Interrupted);
    withdrawStopRequest();

    const auto entries = history();
    ASSERT_EQ(entries.size(), 2u);
    const std::string read = isoMoment(entries[0].end);
    const std::string metrics = readFileBytes(at("corvana.prom"));
    const nlohmann::json status = nlohmann::json::parse(
        statusJson(entries, at("Diario/Historial.jsonl"), 10, entries[1].end));
    const struct {
        const char* position;  // the metrics' label: only for the address listed twice
        const char* address;
        int number;
        const char* description;  // the list line's text after the address
        const char* outcome;
    } expected[] = {
        {"", "127.0.0.5", 5, "", "refused"},
        {"", "127.0.0.6", 6, "", "not_cleared"},
        {"3", "127.0.0.7", 7, "Caseta", "not_visited"},
        {"4", "127.0.0.7", 7, "", "not_visited"},
    };
    ASSERT_EQ(status["terminals"].size(), 4u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.address + std::string(" at ") + std::to_string(i + 1));
        const std::string labels = "{position=\"" + std::string(e.position) + "\",address=\"" +
                                   e.address + "\",number=\"" + std::to_string(e.number) +
                                   "\",site=\"\",description=\"" + e.description + "\"";
        EXPECT_NE(metrics.find("corvana_exporter_terminal_last_read_timestamp_seconds" + labels +
                               "} "),
                  std::string::npos)
            << metrics;
        EXPECT_NE(metrics.find("corvana_exporter_terminal_outcome" + labels + ",outcome=\"" +
                               e.outcome + "\"} 1\n"),
                  std::string::npos)
            << metrics;
        const auto& t = status["terminals"][i];
        EXPECT_EQ(t["address"], e.address);
        EXPECT_EQ(t["number"], e.number);
        EXPECT_EQ(t["outcome"], e.outcome);
        EXPECT_EQ(t["last_read"], read);
        // The history names the terminals the run did not reach by their address.
        EXPECT_EQ(entries[1].terminals.at(i).address, e.address);
    }
    EXPECT_EQ(metrics.find("address=\"\""), std::string::npos) << metrics;
}

// What stays on a terminal for the next run: what it reported beyond the
// records read, in the history, the metrics and --status --json; unknown, not
// 0, when none of its records were read.
TEST_F(RunRecordsTest, RecordsLeftAreWhatTheTerminalReportedBeyondWhatWasRead) {
    writeExporterSetting("Metricas", "corvana.prom");
    const struct {
        const char* name;
        std::function<void(FakeTerminal&)> arrange;
        std::optional<std::int64_t> left;
    } cases[] = {
        {"read and cleared", [](FakeTerminal&) {}, 0},
        {"a punch between the read and the clear",
         [this](FakeTerminal&) {
             device_.terminals[0].onRecord = [this](std::size_t) {
                 device_.terminals[0].count = 3;
             };
         },
         1},
        {"it holds more than it returns", [](FakeTerminal& t) { t.count = 5; }, 3},
        {"it refuses", [](FakeTerminal& t) { t.accepts = false; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(at("Diario"));
        writeList({"127.0.0.5"});
        device_ = FakeLink();
        add("127.0.0.5", 5, "SHORTMODEL",
            {shortRecord(12, "2014-03-21 07:59:00"), shortRecord(13, "2014-03-21 08:00:00")});
        c.arrange(device_.terminals[0]);
        runMain(device_, mailer_);

        const auto entries = history();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].terminals.at(0).left, c.left);
        const std::string metrics = readFileBytes(at("corvana.prom"));
        const std::string sample =
            "corvana_exporter_terminal_records_left{position=\"\","
            "address=\"127.0.0.5\",number=\"5\",site=\"\","
            "description=\"\"} ";
        const nlohmann::json status =
            nlohmann::json::parse(statusJson(entries, at("x"), 10, entries[0].end));
        if (c.left) {
            EXPECT_NE(metrics.find(sample + std::to_string(*c.left) + "\n"), std::string::npos)
                << metrics;
            EXPECT_EQ(status["terminals"][0]["left"], *c.left);
        } else {
            EXPECT_EQ(metrics.find("corvana_exporter_terminal_records_left{"), std::string::npos)
                << metrics;
            EXPECT_TRUE(status["terminals"][0]["left"].is_null());
        }
    }
}

TEST(RunHistory, KeepsTheLastThousandRunsAndPassesOverATornLine) {
    const fs::path folder = fs::temp_directory_path() / ("corwin_history_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "Historial.jsonl";
    const auto runNumbered = [](int n) {
        RunReport r;
        r.start = WallClock::from_time_t(1'700'000'000 + n);
        r.end = r.start;
        r.status = 0;
        r.declared = n;
        return r;
    };
    std::string lines;
    for (int n = 1; n <= 1000; ++n) lines += historyLine(runNumbered(n)) + "\n";
    std::ofstream(file, std::ios::binary) << lines;

    appendHistory(file, runNumbered(1001));
    std::vector<RunReport> entries = readHistory(file);
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().declared, 2);
    EXPECT_EQ(entries.back().declared, 1001);

    // A line cut short by a crash of another writer is passed over, and the
    // next entry starts a line of its own.
    std::ofstream(file, std::ios::binary | std::ios::app) << "{\"kind\":\"run\",\"sta";
    appendHistory(file, runNumbered(1002));
    entries = readHistory(file);
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.back().declared, 1002);
    fs::remove_all(folder);
}

// Each terminal's site and description go into its entry and come back; an
// entry written before they were kept reads as a terminal under no site.
TEST(RunHistory, AnEntryKeepsEachTerminalsSiteAndDescriptionAndOlderOnesReadWithout) {
    RunReport run;
    run.start = WallClock::from_time_t(1'700'000'000);
    run.end = run.start;
    run.status = 0;
    TerminalReport t;
    t.position = 1;
    t.line = "127.0.0.5 Taller \"A\"";
    t.address = "127.0.0.5";
    t.site = "Norte";
    t.description = "Taller \"A\"";
    run.terminals = {t};
    const auto back = reportFromHistoryLine(historyLine(run));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->terminals.size(), 1u);
    EXPECT_EQ(back->terminals[0].site, "Norte");
    EXPECT_EQ(back->terminals[0].description, "Taller \"A\"");

    const auto older = reportFromHistoryLine(
        R"({"kind":"run","start":"2026-12-13T08:30:00-06:00","end":"2026-12-13T08:31:00-06:00",)"
        R"("ended":true,"status":0,"declared":1,"terminals":[{"position":1,)"
        R"("line":"127.0.0.5 Entrada","name":"127.0.0.5","address":"127.0.0.5","number":1,)"
        R"("outcome":"read","reason":"","records":5,"set_aside":0,"left":0}]})");
    ASSERT_TRUE(older);
    ASSERT_EQ(older->terminals.size(), 1u);
    EXPECT_EQ(older->terminals[0].address, "127.0.0.5");
    EXPECT_EQ(older->terminals[0].outcome, TerminalOutcome::Read);
    EXPECT_EQ(older->terminals[0].site, "");
    EXPECT_EQ(older->terminals[0].description, "");
}

// Checks are bounded apart from the runs: a probe every minute keeps its
// newest hundred entries and never pushes a run out of the history.
TEST(RunHistory, KeepsTheLastHundredChecksApartFromTheRuns) {
    const fs::path folder =
        fs::temp_directory_path() / ("corwin_checks_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto removeFolder = onScopeExit([&] { fs::remove_all(folder); });
    const fs::path file = folder / "Historial.jsonl";
    const auto entryNumbered = [](RunKind kind, int n) {
        RunReport r;
        r.kind = kind;
        r.start = WallClock::from_time_t(1'700'000'000 + n);
        r.end = r.start;
        r.status = 0;
        r.declared = n;
        if (kind == RunKind::Check) r.check = CheckFindings{n % 7, n % 5, n % 2 == 0};
        return r;
    };
    std::string lines;
    for (int n = 1; n <= 1000; ++n) lines += historyLine(entryNumbered(RunKind::Run, n)) + "\n";
    std::ofstream(file, std::ios::binary) << lines;

    for (int n = 1; n <= 150; ++n) appendHistory(file, entryNumbered(RunKind::Check, 2000 + n));
    appendHistory(file, entryNumbered(RunKind::Run, 1001));
    const std::vector<RunReport> entries = readHistory(file);
    std::vector<int> runs;
    std::vector<int> checks;
    for (const RunReport& e : entries) {
        (e.kind == RunKind::Check ? checks : runs).push_back(e.declared);
    }
    ASSERT_EQ(runs.size(), 1000u);
    EXPECT_EQ(runs.front(), 2);
    EXPECT_EQ(runs.back(), 1001);
    ASSERT_EQ(checks.size(), 100u);
    EXPECT_EQ(checks.front(), 2051);
    EXPECT_EQ(checks.back(), 2150);
    // A check's figures come back as they went in.
    const RunReport& last = entries[entries.size() - 2];
    ASSERT_TRUE(last.check);
    EXPECT_EQ(last.check->answering, 2150 % 7);
    EXPECT_EQ(last.check->registered, 2150 % 5);
    EXPECT_EQ(last.check->mailLogin, std::optional<bool>(true));
}

// Aviso= sends one short mail for a run that needs attention, never with the
// record file or a record's line, and none for a finished run.
TEST_F(RunRecordsTest, AnAlertGoesOutForARunThatNeedsAttentionAndNotForAFinishedOne) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    writeList({"127.0.0.5", "127.0.0.6"});
    add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
    addRefusing("127.0.0.6", 2);

    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    const RecordingMailer::Notice& alert = mailer_.notices[0];
    EXPECT_EQ(alert.to, "sistemas@example.com");
    EXPECT_NE(alert.subject.find("estado 6 (incompleta)"), std::string::npos) << alert.subject;
    EXPECT_NE(alert.body.find(summaryLine(history().back())), std::string::npos) << alert.body;
    EXPECT_NE(alert.body.find("Reloj 2 (127.0.0.6): rechazó la conexión: el reloj rechazó la "
                              "conexión en el puerto 4370"),
              std::string::npos)
        << alert.body;
    EXPECT_NE(alert.body.find("Últimas líneas del LOG"), std::string::npos) << alert.body;
    EXPECT_NE(alert.body.find("Conexión FALLIDA con el Reloj en URL: 127.0.0.6"),
              std::string::npos)
        << alert.body;
    for (const char* punch : {"Registro: ", "Bajando Registro", "Registro con "}) {
        EXPECT_EQ(alert.body.find(punch), std::string::npos) << "a record went out: " << punch;
    }
    EXPECT_EQ(mailer_.sends, 1) << "the payroll mail goes out as before";

    // The finished run after it sends the recovery mail, and the next none.
    device_ = FakeLink();
    writeList({"127.0.0.5"});
    add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(13, "2014-03-21 08:00:00")});
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);
    ASSERT_EQ(mailer_.notices.size(), 2u);
    EXPECT_TRUE(mailer_.notices[1].subject.ends_with(": corrida con estado 0 (normal de nuevo)"))
        << mailer_.notices[1].subject;
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Finished);
    EXPECT_EQ(mailer_.notices.size(), 2u);
}

// The alert names each terminal it lists with its site and what its list
// line says of it, as the administrator knows the place; a terminal without
// either is named as before.
TEST(AlertMail, NamesEachTerminalsSiteAndDescription) {
    RunReport report;
    report.status = 6;
    const auto listed = [](int position, const char* address, const char* site,
                           const char* description, TerminalOutcome outcome) {
        TerminalReport t;
        t.position = position;
        t.name = t.address = address;
        t.site = site;
        t.description = description;
        t.outcome = outcome;
        return t;
    };
    report.terminals = {
        listed(1, "127.0.0.5", "Norte", "Taller", TerminalOutcome::Refused),
        listed(2, "127.0.0.6", "", "Caseta sur", TerminalOutcome::NoAnswer),
        listed(3, "127.0.0.7", "Centro", "", TerminalOutcome::Read),
        listed(4, "127.0.0.8", "", "", TerminalOutcome::LinkFailed),
    };
    report.terminals[0].number = 7;
    report.terminals[2].health.storageFailure = "sin respuesta";
    const std::string body = alertMail(report, {}).body;
    for (const char* line : {
             "\r\n  - Reloj 1 (127.0.0.5 «Taller», número 7), sitio Norte: rechazó la conexión\r\n",
             "\r\n  - Reloj 2 (127.0.0.6 «Caseta sur»): NO contesta\r\n",
             "\r\n  - Reloj 4 (127.0.0.8): ",
             "\r\n  - Reloj 3 (127.0.0.7), sitio Centro: su memoria de registros no se pudo leer",
         }) {
        EXPECT_NE(body.find(line), std::string::npos) << line << "\n--- in ---\n" << body;
    }
}

// A failed alert is logged, changes nothing of the run, and stays
// outstanding as not told for the next run that can tell it.
TEST_F(RunRecordsTest, AFailedAlertIsLoggedAndKeptAsNotTold) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    writeList({"127.0.0.5"});
    add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
    mailer_.fails = true;

    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::MailFailed);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    const std::vector<std::string> log = logLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[log.size() - 2].ends_with(
        "El aviso a sistemas@example.com (Aviso= de [Exportador]) NO se envió; ERROR: 1001 - "
        "servidor inalcanzable"))
        << log[log.size() - 2];
    EXPECT_NE(log.back().find("Ningún medio tomó el aviso de la corrida (estado 5): queda "
                              "pendiente desde el "),
              std::string::npos)
        << log.back();
    EXPECT_EQ(history().back().status, static_cast<int>(ExitStatus::MailFailed));
    const AlertStateReading reading = readAlertState(at("Diario/Aviso.json"));
    ASSERT_TRUE(reading.state) << reading.problem;
    EXPECT_FALSE(reading.state->told);
    EXPECT_EQ(reading.state->missedBy, std::vector<AlertChannel>{AlertChannel::Mail});
    EXPECT_EQ(reading.state->missed, history().back().end);
}

// The alert goes out once per change of how runs end (the status, or the
// terminals not read with their outcomes), again as a reminder once the same
// end has lasted AvisoRepetir= hours, and the first run that ends 0 after it
// sends one recovery mail. A run stopped by a signal or finding another one
// under way changes nothing. Each case is a sequence of runs, hours apart on
// the runs' own clock, starting with no alert outstanding.
TEST_F(RunRecordsTest, AnAlertGoesOutOncePerChangeWithRemindersAndARecovery) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    using O = TerminalOutcome;
    enum class Mail { None, Alert, Reminder, Recovery };
    struct Run {
        int hour;
        int status;
        O first, second;   // the outcomes of the list's two terminals
        Mail mail;         // what goes out (or is tried, when the mailer fails)
        std::string line;  // the run's last log line holds it; empty: no line
        bool mailFails = false;
        // The first terminal's health warnings: 'c' its clock (its offset
        // grows by a second an hour), 's' its storage.
        std::string warnings = "";
    };
    struct Case {
        const char* name;
        const char* repeat;  // AvisoRepetir=; empty: not set
        std::vector<Run> runs;
    };
    const std::string same = "Aviso no enviado: igual que el aviso del ";
    const std::string sent6 = "Aviso de la corrida (estado 6) enviado a sistemas@example.com";
    const std::string recovered =
        "Aviso de normalidad (estado 0) enviado a sistemas@example.com: responde al aviso del ";
    const std::vector<Case> cases{
        {"fail, same fail, different fail",
         "",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {1, 6, O::Read, O::Refused, Mail::None, same},
          {2, 6, O::Read, O::NoAnswer, Mail::Alert, sent6},
          {3, 6, O::Refused, O::NoAnswer, Mail::Alert, sent6},
          {4, 5, O::Refused, O::NoAnswer, Mail::Alert, "(estado 5) enviado a"},
          {5, 5, O::Refused, O::NoAnswer, Mail::None, "(se repite a las 24 h)"}}},
        {"reminder due every 24 hours by default",
         "",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {23, 6, O::Read, O::Refused, Mail::None, same},
          {24, 6, O::Read, O::Refused, Mail::Reminder, "Recordatorio del aviso del "},
          {47, 6, O::Read, O::Refused, Mail::None, same},
          {48, 6, O::Read, O::Refused, Mail::Reminder, "Recordatorio del aviso del "}}},
        {"AvisoRepetir=2",
         "2",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {1, 6, O::Read, O::Refused, Mail::None, "(se repite a las 2 h)"},
          {2, 6, O::Read, O::Refused, Mail::Reminder, "Recordatorio del aviso del "}}},
        {"AvisoRepetir=0 never reminds",
         "0",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {500, 6, O::Read, O::Refused, Mail::None, "(no se repite: AvisoRepetir=0)"}}},
        {"a bad AvisoRepetir= is told and 24 used",
         "un día",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {24, 6, O::Read, O::Refused, Mail::Reminder, "Recordatorio del aviso del "}}},
        {"recovery once, then alerts anew",
         "",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {1, 0, O::Read, O::Read, Mail::Recovery, recovered},
          {2, 0, O::Read, O::Read, Mail::None, ""},
          {3, 6, O::Read, O::Refused, Mail::Alert, sent6}}},
        {"a failed recovery is sent by the next finished run",
         "",
         {{0, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {1, 0, O::Read, O::Read, Mail::Recovery, "se envía en la próxima corrida con estado 0",
           true},
          {2, 0, O::Read, O::Read, Mail::Recovery, recovered}}},
        {"a failed alert is told by the next run",
         "",
         {{0, 6, O::Read, O::Refused, Mail::Alert, "queda pendiente desde el", true},
          {1, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {2, 6, O::Read, O::Refused, Mail::None, same}}},
        {"stop by signal and already running change nothing",
         "",
         {{0, 8, O::NotVisited, O::NotVisited, Mail::None, "se detuvo por una señal"},
          {1, 6, O::Read, O::Refused, Mail::Alert, sent6},
          {2, 8, O::Read, O::NotVisited, Mail::None, "se detuvo por una señal"},
          {3, 7, O::NotVisited, O::NotVisited, Mail::None, ""},
          {4, 6, O::Read, O::Refused, Mail::None, same},
          {5, 0, O::Read, O::Read, Mail::Recovery, recovered}}},
        {"a finished run with none outstanding sends nothing",
         "",
         {{0, 0, O::Read, O::Read, Mail::None, ""}}},
        {"a terminal's health alerts like a status: once per change of its warnings",
         "",
         {{0, 0, O::Read, O::Read, Mail::Alert, "(estado 0) enviado a", false, "c"},
          {1, 0, O::Read, O::Read, Mail::None, same, false, "c"},
          {2, 0, O::Read, O::Read, Mail::Alert, "(estado 0) enviado a", false, "cs"},
          {3, 6, O::Read, O::Refused, Mail::Alert, sent6, false, "cs"},
          {4, 0, O::Read, O::Read, Mail::Alert, "(estado 0) enviado a", false, "s"},
          {5, 0, O::Read, O::Read, Mail::Recovery, recovered}}},
    };
    const WallClock::time_point base = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(at("Diario/Aviso.json"));
        writeExporterSetting("AvisoRepetir", c.repeat);
        std::optional<WallClock::time_point> firstAlert;
        int alertedStatus = 0;
        for (const Run& run : c.runs) {
            SCOPED_TRACE("hour " + std::to_string(run.hour));
            RunReport report;
            report.start = base + std::chrono::hours(run.hour);
            report.end = report.start + std::chrono::minutes(2);
            report.status = run.status;
            report.declared = 2;
            for (const auto& [position, address, outcome] :
                 {std::tuple(1, "127.0.0.5", run.first), std::tuple(2, "127.0.0.6", run.second)}) {
                TerminalReport t;
                t.position = position;
                t.line = t.name = t.address = address;
                t.outcome = outcome;
                report.terminals.push_back(t);
            }
            TerminalHealth& health = report.terminals[0].health;
            health.stored = run.warnings.find('s') != std::string::npos ? 950 : 10;
            health.capacity = 1000;
            health.storageWarning = *health.stored >= 800;
            health.clock = ClockReading{{2026, 12, 1, 8, 0, 0}, 300 + run.hour};
            health.clockWarning = run.warnings.find('c') != std::string::npos;
            if (!health.clockWarning) health.clock->offset = 3;
            const std::size_t logBefore = fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines().size() : 0;
            mailer_.notices.clear();
            mailer_.fails = run.mailFails;
            keepRunRecords(report, readExporterSettings(configFilePath()), mailer_, diagnostics_);

            if (run.mail == Mail::None) {
                EXPECT_TRUE(mailer_.notices.empty()) << mailer_.notices.front().subject;
            } else {
                ASSERT_EQ(mailer_.notices.size(), 1u);
                const std::string& subject = mailer_.notices[0].subject;
                const std::string& body = mailer_.notices[0].body;
                const std::string status = "corrida con estado " + std::to_string(run.status);
                EXPECT_NE(subject.find(status), std::string::npos) << subject;
                EXPECT_EQ(subject.ends_with(", recordatorio"), run.mail == Mail::Reminder)
                    << subject;
                if (run.mail == Mail::Alert && !run.mailFails) {
                    firstAlert = report.end;
                    alertedStatus = run.status;
                }
                if (run.mail == Mail::Recovery) {
                    EXPECT_TRUE(subject.ends_with(": corrida con estado 0 (normal de nuevo)"))
                        << subject;
                    ASSERT_TRUE(firstAlert);
                    EXPECT_NE(body.find("Responde al aviso del " + isoMoment(*firstAlert) +
                                        " (estado " + std::to_string(alertedStatus) + ")"),
                              std::string::npos)
                        << body;
                }
                // A warned terminal is named with its figures; none without.
                const bool clock = run.warnings.find('c') != std::string::npos;
                const bool storage = run.warnings.find('s') != std::string::npos;
                EXPECT_EQ(subject.ends_with(" reloj con aviso") ||
                              subject.find(" reloj con aviso,") != std::string::npos,
                          run.mail != Mail::Recovery && (clock || storage))
                    << subject;
                EXPECT_EQ(body.find("Reloj 1 (127.0.0.5): su hora difiere +" +
                                    std::to_string(300 + run.hour) + " s") != std::string::npos,
                          run.mail != Mail::Recovery && clock)
                    << body;
                EXPECT_EQ(body.find("su memoria de registros está al 95 % (950 de 1000)") !=
                              std::string::npos,
                          run.mail != Mail::Recovery && storage)
                    << body;
                if (run.mail == Mail::Reminder) {
                    EXPECT_TRUE(body.starts_with("Recordatorio: las corridas siguen terminando "
                                                 "como la del aviso del " +
                                                 isoMoment(*firstAlert)))
                        << body;
                }
            }
            const std::vector<std::string> log =
                fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines() : std::vector<std::string>{};
            if (run.line.empty()) {
                EXPECT_EQ(log.size(), logBefore) << log.back();
            } else {
                ASSERT_GT(log.size(), logBefore);
                EXPECT_NE(log.back().find(run.line), std::string::npos) << log.back();
            }
        }
    }
    // The bad setting was told in the log.
    bool told = false;
    for (const std::string& line : logLines()) {
        told = told || line.find("AvisoRepetir=un día de [Exportador] no es un número entero de horas") !=
                           std::string::npos;
    }
    EXPECT_TRUE(told);
}

// A state file that cannot be read counts as no alert outstanding: the run
// alerts and leaves a state that can.
// A record file left unsent longer than Envio= allows needs the
// administrator even after a run that ended 0, and is a state of its own: it
// alerts once, and its end is a change too.
TEST_F(RunRecordsTest, AnOverdueRecordFileNeedsAttention) {
    RunReport report;
    report.kind = RunKind::Run;
    report.status = 0;
    report.end = WallClock::now();
    EXPECT_FALSE(needsAttention(report));
    report.mailOverdue = true;
    EXPECT_TRUE(needsAttention(report));
    EXPECT_EQ(nextAlertStep(report, std::nullopt, std::chrono::hours(24)), AlertStep::Alert);

    const AlertState overdue = alertStateOf(report, report.end);
    EXPECT_TRUE(overdue.mailOverdue);
    fs::create_directories(at("Diario"));
    const fs::path file = at("Diario/Aviso.json");
    writeAlertState(file, overdue);
    const AlertStateReading reading = readAlertState(file);
    ASSERT_TRUE(reading.state) << reading.problem;
    EXPECT_TRUE(reading.state->sameAs(overdue));
    EXPECT_EQ(nextAlertStep(report, reading.state, std::chrono::hours(24)), AlertStep::Same);
    report.mailOverdue = false;
    EXPECT_EQ(nextAlertStep(report, reading.state, std::chrono::hours(24)), AlertStep::Recovery);
}

TEST_F(RunRecordsTest, AnUnreadableAlertStateIsNoneOutstanding) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    writeBytes("Diario/Aviso.json", "{\"status\":6,\"alerted\":");
    writeList({"127.0.0.5"});
    addRefusing("127.0.0.5", 1);

    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);
    EXPECT_EQ(mailer_.notices.size(), 1u);
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("Aviso.json NO se pudo leer (no contiene un estado de aviso); se toma "
                         "como sin aviso pendiente") != std::string::npos;
    }));
    const AlertStateReading reading = readAlertState(at("Diario/Aviso.json"));
    ASSERT_TRUE(reading.state) << reading.problem;
    EXPECT_EQ(reading.state->status, 6);
    EXPECT_EQ(reading.state->terminals,
              (std::vector<AlertedTerminal>{{1, "127.0.0.5", TerminalOutcome::Refused}}));

    // A state file made afresh is private (0640) whatever the umask.
    fs::remove(at("Diario/Aviso.json"));
    const mode_t umask = ::umask(0);
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);
    ::umask(umask);
    EXPECT_EQ(mailer_.notices.size(), 2u);
    EXPECT_EQ(fs::status(at("Diario/Aviso.json")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// No line of an alert names a record: records of every kind the record step
// writes or sets aside go through a run whose alert is read whole, and none
// of their enrolment numbers or moments is in it (they are in the log).
TEST_F(RunRecordsTest, NoAlertNamesARecord) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    writeList({"127.0.0.5", "127.0.0.7", "127.0.0.6"});
    add("127.0.0.5", 1, "SHORTMODEL",
        {shortRecord(424242, "17/01/2013 06:41:07"),      // written
         shortRecord(12345678, "18/01/2013 06:42:08"),    // enrolment too long
         shortRecord(515151, "31/02/2013 06:43:09"),      // not a real moment
         shortRecord(616161, "19/01/2013 06:44:10", 9)}); // a state without letter
    add("127.0.0.7", 2, "FULLMODEL",
        {fullRecord("717171", 2013, 2, 30, 6, 45, 11),     // not a real moment
         fullRecord("X81818", 2013, 1, 20, 6, 46, 12),     // no enrolment number
         fullRecord("91919191", 2013, 1, 21, 6, 47, 13),   // enrolment too long
         fullRecord("232323\r\n22/01/2013 06:48:14", 2013, 1, 22, 6, 48, 14),  // a line break
         fullRecord("343434", 2013, 1, 23, 6, 49, 15, 7)});  // a state without letter
    addRefusing("127.0.0.6", 3);

    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    const std::string alert = mailer_.notices[0].subject + "\n" + mailer_.notices[0].body;
    std::string log;
    for (const std::string& line : logLines()) log += line + "\n";
    for (const char* piece :
         {"424242", "12345678", "515151", "616161", "717171", "81818", "91919191", "232323",
          "343434", "2013", " 06:41:07", " 06:42:08", " 06:43:09", " 06:44:10", " 06:45:11",
          " 06:47:13", " 06:48:14", " 06:49:15", "Enrrolado"}) {
        EXPECT_NE(log.find(piece), std::string::npos) << "the log lacks " << piece << ":\n" << log;
        EXPECT_EQ(alert.find(piece), std::string::npos) << piece << " went out in:\n" << alert;
    }
    EXPECT_NE(alert.find("Conexión FALLIDA con el Reloj en URL: 127.0.0.6"), std::string::npos)
        << "the log's other lines stay";
}

// The payroll mail carries the run's summary line after its own text; a
// record file mailed again unchanged carries none.
TEST_F(RunRecordsTest, ThePayrollMailCarriesTheRunsSummary) {
    writeList({"127.0.0.5", "127.0.0.6"});
    add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, "2014-03-21 07:59:00")});
    add("127.0.0.6", 2, "SHORTMODEL").accepts = false;
    ASSERT_EQ(runMain(device_, mailer_), ExitStatus::Incomplete);
    const std::string line =
        "Resumen: 2 relojes, 1 leídos, 1 con falla (127.0.0.6), 1 registros, 0 apartados, "
        "correo enviado";
    EXPECT_TRUE(mailer_.summary.ends_with("):\r\n" + line)) << mailer_.summary;
    EXPECT_EQ(line, summaryLine(history().back()));
}

// With Envio= one mail carries what several runs collected: its subject
// gives the punches' days and site, its summary the whole file, the runs
// that collected it and the terminal one of them could not read, then the
// mailing run's own line.
TEST_F(RunRecordsTest, AScheduledMailDescribesTheWholeFileAndTheRunsThatCollectedIt) {
    writeList({"# Sitio: Norte", "127.0.0.5 Entrada", "127.0.0.6 Salida"});
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Two hours from now: it does not come during the collecting runs.
    char due[8];
    std::snprintf(due, sizeof due, "%02d:%02d", (local.tm_hour + 2) % 24, local.tm_min);
    writeExporterSetting("Envio", due);
    const char* punches[] = {"2026-12-12 07:58:00", "2026-12-12 13:05:00", "2026-12-13 08:01:00",
                             "2026-12-13 18:02:00"};
    for (int run = 0; run < 4; ++run) {
        device_.terminals.clear();
        add("127.0.0.5", 1, "SHORTMODEL", {shortRecord(12, punches[run])});
        // The second run does not reach the exit terminal.
        add("127.0.0.6", 2, "SHORTMODEL", {shortRecord(13, punches[run])}).accepts = run != 1;
        // The fourth run comes after the file's time of day.
        if (run == 3) noteCollectingSince(at("Diario"), now - 24 * 3600);
        runMain(device_, mailer_);
        EXPECT_EQ(mailer_.sends, run == 3 ? 1 : 0) << run;
    }
    const std::vector<RunReport> runs = history();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(mailer_.notes.period, " — Norte, del 12/12/2026 al 13/12/2026");
    EXPECT_EQ(mailer_.summary,
              "Archivo DIVerivi.Zkm: 7 registros, del 12/12/2026 07:58 al 13/12/2026 18:02.\r\n"
              "Juntados en 4 corridas, del " + localMinuteText(runs[0].start) + " al " +
                  localMinuteText(runs[3].start) + ".\r\n"
              "Relojes no leídos en esas corridas:\r\n"
              "   127.0.0.6 (Norte): " + localMinuteText(runs[1].start) + ".\r\n"
              "\r\n"
              "Corrida del envío (" + localMinuteText(runs[3].start) + "):\r\n" +
                  summaryLine(runs[3]));
}

}  // namespace
}  // namespace corwin::exporter::testing
