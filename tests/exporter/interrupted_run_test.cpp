// The program itself, killed or stopped by a signal at several points of its
// run against an emulated terminal and a loopback mail server, then run again
// until it ends normally: every record is mailed once and backed up once, and
// the terminal ends up empty.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "exporter/records/record_files.h"
#include "exporter/report/run_history.h"
#include "exporter_program.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "tests/mail/smtp_test_server.h"
#include "tests/support/silent_server.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::mail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 20'000;
// The second terminal, read at the same time as the first.
constexpr std::size_t kSecondRecords = 3'000;

using test_support::SilentServer;

bool containsLine(const std::vector<std::string>& log, const std::string& text) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The log ends with the stop's line naming the signal, the closing lines and
// the summary.
::testing::AssertionResult endsWithSignalAndSummary(const std::vector<std::string>& log,
                                                    const std::string& signalText) {
    const auto signalLine = std::find_if(log.rbegin(), log.rend(), [&](const std::string& l) {
        return l.find(signalText) != std::string::npos;
    });
    if (signalLine == log.rend()) return ::testing::AssertionFailure() << "no line " << signalText;
    // The closing line, the end of the log's entry, its rule, then the summary.
    if (std::distance(log.rbegin(), signalLine) != 4 ||
        log.back().find("Resumen: ") == std::string::npos) {
        return ::testing::AssertionFailure()
               << "the signal's line is not followed by the closing lines and the summary; "
                  "the log ends with: "
               << log.back();
    }
    return ::testing::AssertionSuccess();
}

class InterruptedRunTest : public SmtpServerTest {
  protected:
    void SetUp() override {
        // The server's mails of the suite's earlier tests are theirs.
        for (const fs::path& message : received()) fs::remove(message);
        // The terminals listen on the terminals' own port: each test of the
        // suite has addresses of its own, so that they may run at once.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host = name.rfind("Killed", 0) == 0    ? "127.0.4.2"
                                 : name.rfind("Stopped", 0) == 0 ? "127.0.4.3"
                                 : name.rfind("Ignored", 0) == 0 ? "127.0.32.1"
                                 : name.rfind("Parts", 0) == 0   ? "127.0.46.1"
                                 : name.rfind("Moved", 0) == 0   ? "127.0.33.1"
                                                                 : "127.0.5.8";
        addresses_ = {host + "1", host + "2"};
        records_ = terminal::generateRecords(kRecords);
        secondRecords_ = terminal::generateRecords(kSecondRecords);
        for (auto& r : secondRecords_) r.enrolment = "9" + r.enrolment;
        startTerminal(records_, 0ms, secondRecords_);
        writeConfig(port_);
        writeTextLines(root_ / "IPs.txt", {addresses_[0] + " Entrada", addresses_[1] + " Salida"});
    }

    // The first terminal with `records`, its clear taking `clearDelay`; the
    // second with `second` (by default what it holds now).
    void startTerminal(std::vector<terminal::AttendanceRecord> records,
                       std::chrono::milliseconds clearDelay,
                       std::optional<std::vector<terminal::AttendanceRecord>> second = {}) {
        if (!second) second = emulator_->records(1);
        emulator_.reset();
        std::vector<terminal::TerminalConfig> configs(2);
        for (int i = 0; i < 2; ++i) {
            configs[i].address = addresses_[i];
            configs[i].number = i == 0 ? firstNumber_ : 2;
            configs[i].model = "ABC123";
        }
        configs[0].records = std::move(records);
        configs[0].clearDelay = clearDelay;
        configs[1].records = std::move(*second);
        emulator_ = std::make_unique<terminal::Emulator>(configs, 4370);
    }

    void writeConfig(int mailPort) {
        const MailSettings s = settings();
        writeTextLines(
            root_ / "CorSetUp.Ini",
            {"[SetUp.System]", "Opción 0=nomina@example.com", "Opción 1=Cliente",
             "Opción 2=Remitente", "[SetUp.Mail]", "Servidor=127.0.0.1",
             "Puerto=" + std::to_string(mailPort), "Usuario=" + s.user, "Clave=" + s.sealedPassword,
             "CA=" + s.caFile, "[Relojes]", "Reloj_01=01-ABC123", "[Exportador]", "Simultaneos=8"});
    }

    // Starts a run with the signals `ignored` ignored from its start.
    pid_t start(const std::vector<int>& ignored = {}) {
        return test_support::startExporter(
            root_.path(), output_.path() / ("run" + std::to_string(++runs_) + ".txt"), {}, {},
            ignored);
    }

    // Starts a run and kills it the moment `ready` holds; false when the run
    // ended (or a minute passed) before that.
    bool killWhen(const std::function<bool()>& ready) {
        const pid_t pid = start();
        const auto limit = Clock::now() + 60s;
        int status = 0;
        while (Clock::now() < limit) {
            if (ready()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return WIFSIGNALED(status);
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(200us);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }

    // Sends `signal` to a run the moment `ready` holds and returns the status
    // the run ends with; -1 when it ended before that or was killed (a run
    // that does not end within a minute of the signal).
    int signalWhen(int signal, const std::function<bool()>& ready) {
        const pid_t pid = start();
        const auto limit = Clock::now() + 60s;
        int status = 0;
        while (Clock::now() < limit) {
            if (ready()) {
                ::kill(pid, signal);
                const auto end = Clock::now() + 60s;
                while (Clock::now() < end) {
                    if (::waitpid(pid, &status, WNOHANG) == pid) {
                        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    }
                    std::this_thread::sleep_for(1ms);
                }
                break;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) return -1;
            std::this_thread::sleep_for(200us);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    std::vector<std::string> logLines() const {
        return readTextLines(root_ / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    }
    std::string lastOutput() const {
        return test_support::bytesOf(output_.path() / ("run" + std::to_string(runs_) + ".txt"));
    }

    // The terminal is empty, and the backup files and the mails hold every
    // record once.
    void expectEveryRecordOnce() const {
        EXPECT_TRUE(emulator_->records(0).empty());
        EXPECT_TRUE(emulator_->records(1).empty());
        std::vector<std::string> backedUp;
        for (const fs::path& f : backupFiles()) {
            for (std::string& line : crLfLines(readFileBytes(f))) {
                backedUp.push_back(std::move(line));
            }
        }
        std::sort(backedUp.begin(), backedUp.end());
        const std::vector<std::string> expected = expectedLines();
        EXPECT_EQ(backedUp.size(), expected.size());
        EXPECT_TRUE(backedUp == expected) << "the backup files do not hold every record once";

        std::vector<std::string> mailed;
        for (const fs::path& message : received()) {
            for (const std::string& sealed :
                 crLfLines(value(readFields(message), "attachment_data"))) {
                mailed.push_back(toolbox::DesEncripta(cp1252ToUtf8(sealed)));
            }
        }
        std::sort(mailed.begin(), mailed.end());
        EXPECT_EQ(mailed.size(), expected.size());
        EXPECT_TRUE(mailed == expected) << "the mails do not hold every record once";
    }

    // The run history: every line a whole entry, oldest first.
    std::vector<RunReport> wholeHistory() const {
        const std::string bytes = readFileBytes(root_ / "Diario" / "Historial.jsonl");
        std::vector<RunReport> entries;
        std::size_t from = 0;
        while (from < bytes.size()) {
            const std::size_t end = bytes.find('\n', from);
            EXPECT_NE(end, std::string::npos) << "the history ends in a torn line";
            if (end == std::string::npos) break;
            const auto entry = reportFromHistoryLine(bytes.substr(from, end - from));
            EXPECT_TRUE(entry) << "not a whole entry: " << bytes.substr(from, end - from);
            if (entry) entries.push_back(*entry);
            from = end + 1;
        }
        return entries;
    }

    int runToTheEnd() {
        const pid_t pid = start();
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<fs::path> backupFiles() const {
        std::vector<fs::path> files;
        if (!fs::exists(root_ / "Respaldos")) return files;
        for (const auto& e : fs::directory_iterator(root_ / "Respaldos")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Rendal_", 0) == 0 && name.find("Rechazados") == std::string::npos &&
                name.size() == 19) {
                files.push_back(e.path());
            }
        }
        return files;
    }
    std::uint64_t backupBytes() const {
        std::uint64_t total = 0;
        for (const fs::path& f : backupFiles()) total += fs::file_size(f);
        return total;
    }

    std::vector<std::string> expectedLines() const {
        std::vector<std::string> lines;
        for (const auto& [terminal, records] :
             {std::pair{"01", &records_}, std::pair{"02", &secondRecords_}}) {
            for (const auto& r : *records) {
                char dateTime[32];
                std::snprintf(dateTime, sizeof dateTime, "%02d/%02d/%04d %02d:%02d:%02d",
                              r.time.day, r.time.month, r.time.year, r.time.hour, r.time.minute,
                              r.time.second);
                lines.push_back(recordLine(terminal, enrolmentSixDigits(r.enrolment), dateTime,
                                           stateLetter(r.state)));
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    test_support::TempFolder root_{"interrupted_run"};
    test_support::TempFolder output_{"interrupted_run_output"};
    std::unique_ptr<terminal::Emulator> emulator_;
    std::vector<std::string> addresses_;
    std::vector<terminal::AttendanceRecord> records_;
    std::vector<terminal::AttendanceRecord> secondRecords_;
    // The number the first terminal reports.
    std::int32_t firstNumber_ = 1;
    int runs_ = 0;
};

TEST_F(InterruptedRunTest, KilledAtAnyPointTheRunsDeliverEveryRecordOnce) {
    // Early: as soon as the run log has its first line.
    EXPECT_TRUE(killWhen([&] { return fs::exists(root_ / "Log" / "e-Mail_LOG.Log"); }));

    // In the middle of writing the terminal's lines.
    EXPECT_TRUE(killWhen([&] { return backupBytes() >= 32 * 2'000; }));
    EXPECT_LT(backupBytes(), 32 * kRecords) << "the run was not stopped while writing";

    // With every line written, while the terminal is being cleared.
    startTerminal(emulator_->records(0), 60s);
    EXPECT_TRUE(killWhen([&] {
        const auto codes = emulator_->commands(0);
        return std::find(codes.begin(), codes.end(), terminal::cmd::ClearAttLog) != codes.end();
    }));
    EXPECT_EQ(emulator_->records(0).size(), kRecords) << "the clear went through";
    startTerminal(emulator_->records(0), 0ms);

    // While the mail server keeps the exporter waiting.
    {
        SilentServer silent;
        writeConfig(silent.port());
        EXPECT_TRUE(killWhen([&] { return silent.called(); }));
        writeConfig(port_);
    }

    // After the server accepted the mail, while it leaves QUIT unanswered: the
    // file counts as sent already, and the next run neither sends it again
    // nor logs it as unsent.
    holdQuit(true);
    const std::size_t mailsBefore = received().size();
    EXPECT_TRUE(killWhen([&] { return quitHeld(); }));
    holdQuit(false);
    EXPECT_EQ(received().size(), mailsBefore + 1);
    EXPECT_TRUE(fs::exists(root_ / "ZKM" / "DIVerivi.Zkm.Enviado"));
    const std::size_t logBefore = readFileBytes(root_ / "Log" / "e-Mail_LOG.Log").size();

    int status = -1;
    for (int run = 0; run < 3 && status != 0; ++run) status = runToTheEnd();
    const std::string laterLog =
        cp1252ToUtf8(readFileBytes(root_ / "Log" / "e-Mail_LOG.Log").substr(logBefore));
    EXPECT_EQ(laterLog.find("anterior NO se envió"), std::string::npos) << laterLog;
    EXPECT_EQ(received().size(), mailsBefore + 1) << "nothing was left to mail";
    ASSERT_EQ(status, 0) << test_support::bytesOf(output_.path() /
                                                  ("run" + std::to_string(runs_) + ".txt"));

    expectEveryRecordOnce();

    // The history holds no torn line; the killed runs are in it as runs that
    // did not end (the first may have died before it could leave its note).
    const std::vector<RunReport> history = wholeHistory();
    const auto notEnded = std::count_if(history.begin(), history.end(),
                                        [](const RunReport& r) { return !r.status; });
    EXPECT_GE(notEnded, 4);
    EXPECT_LE(notEnded, 5);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().status, 0);
    // The entries of killed runs tell how far they went: the run killed while
    // the silent server kept it waiting had read and cleared both terminals;
    // the next one mailed that file again (a send that was cut off may have
    // reached the server) while it visited its first terminal, and was killed
    // after the acceptance.
    std::vector<RunReport> killed;
    std::copy_if(history.begin(), history.end(), std::back_inserter(killed),
                 [](const RunReport& r) { return !r.status; });
    ASSERT_GE(killed.size(), 2u);
    const RunReport& afterMail = killed.back();
    EXPECT_EQ(afterMail.mail, MailResult::Sent);
    EXPECT_EQ(afterMail.declared, 2);
    EXPECT_EQ(afterMail.terminals.size(), 2u);
    const RunReport& waiting = killed[killed.size() - 2];
    EXPECT_EQ(waiting.read(), 2);
    EXPECT_GT(waiting.records(), 0);
}

// Killed after a terminal's lines were written, while it is being cleared,
// the run leaves the terminal's records on it; the terminal then answers at
// another address (the list edited), and, killed the same way once more, with
// another number. Each time the next run knows its records by the journal
// entry they are listed in: every record is backed up and mailed once, and
// no entry is left.
TEST_F(InterruptedRunTest, MovedOrRenumberedAfterAKillBeforeItsClearATerminalIsNotWrittenTwice) {
    const auto killedWhileClearing = [&] {
        startTerminal(emulator_->records(0), 60s);
        EXPECT_TRUE(killWhen([&] {
            const auto codes = emulator_->commands(0);
            return std::find(codes.begin(), codes.end(), terminal::cmd::ClearAttLog) != codes.end();
        }));
        EXPECT_FALSE(emulator_->records(0).empty()) << "the clear went through";
    };

    // Fewer records than the other tests: the moves, not the volume, are tried here.
    records_ = terminal::generateRecords(2'000);
    startTerminal(records_, 0ms, secondRecords_);
    killedWhileClearing();
    addresses_[0] = "127.0.33.13";
    writeTextLines(root_ / "IPs.txt", {addresses_[0] + " Entrada", addresses_[1] + " Salida"});
    startTerminal(emulator_->records(0), 0ms);
    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();
    EXPECT_TRUE(containsLine(
        logLines(), "Reloj_01_127.0.33.11.Txt guardaba " + std::to_string(records_.size()) +
                        " registro(s) ya escritos del reloj número 1 en 127.0.33.11"));
    expectEveryRecordOnce();

    // New punches on the first terminal, told apart by their enrolment: their
    // lines carry the number it had when they were written.
    std::vector<terminal::AttendanceRecord> more = terminal::generateRecords(1'000);
    for (auto& r : more) r.enrolment = "5" + r.enrolment;
    records_.insert(records_.end(), more.begin(), more.end());
    startTerminal(more, 0ms);
    killedWhileClearing();
    firstNumber_ = 7;
    startTerminal(emulator_->records(0), 0ms);
    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();
    EXPECT_TRUE(containsLine(logLines(), "Reloj 1 (127.0.33.13 «Entrada», número 7): " +
                                             (root_ / "Diario").string() +
                                             "/Reloj_01_127.0.33.13.Txt guardaba 1000 registro(s) "
                                             "ya escritos del reloj número 1 en 127.0.33.13"));
    expectEveryRecordOnce();
    for (const auto& entry : fs::directory_iterator(root_ / "Diario")) {
        EXPECT_NE(entry.path().filename().string().rfind("Reloj_", 0), 0u) << entry.path();
    }
}

// SIGTERM, SIGINT and SIGHUP stop a run where that loses nothing: the run
// ends with status 8 and a log line that names the signal, then the summary;
// the terminal being read is not cleared and nothing is mailed. The next run
// delivers every record once.
TEST_F(InterruptedRunTest, StoppedBySignalsTheRunsDeliverEveryRecordOnce) {
    // Early: as soon as the run log has its first line (in the start or in
    // the run, whichever the signal meets).
    EXPECT_EQ(signalWhen(SIGHUP, [&] { return fs::exists(root_ / "Log" / "e-Mail_LOG.Log"); }), 8)
        << lastOutput();
    EXPECT_TRUE(containsLine(logLines(), "Corrida detenida por la señal SIGHUP (1)"));
    EXPECT_EQ(emulator_->records(0).size(), kRecords);

    // In the middle of writing the terminal's lines.
    EXPECT_EQ(signalWhen(SIGTERM, [&] { return backupBytes() >= 32 * 2'000; }), 8) << lastOutput();
    EXPECT_LT(backupBytes(), 32 * kRecords) << "the run was not stopped while writing";
    EXPECT_EQ(backupBytes() % 32, 0u) << "a line was torn";
    EXPECT_TRUE(endsWithSignalAndSummary(logLines(), "Corrida detenida por la señal SIGTERM (15)"));
    EXPECT_TRUE(containsLine(logLines(),
                             "«Entrada», número 1) NO se borra: la corrida se detiene "
                             "por la señal SIGTERM"));
    EXPECT_NE(lastOutput().find("Resumen: "), std::string::npos) << lastOutput();
    EXPECT_EQ(emulator_->records(0).size(), kRecords) << "the terminal was cleared";
    EXPECT_TRUE(received().empty()) << "a stopped run mailed";

    // While the mail server keeps the exporter waiting: the transfer is
    // aborted, and the record file waits for the next run.
    {
        SilentServer silent;
        writeConfig(silent.port());
        EXPECT_EQ(signalWhen(SIGINT, [&] { return silent.called(); }), 8) << lastOutput();
        EXPECT_TRUE(endsWithSignalAndSummary(
            logLines(),
            "Corrida detenida por la señal SIGINT (2): el envío del correo se "
            "interrumpió; el Archivo DIVerivi.Zkm se envía en la siguiente corrida"));
        EXPECT_TRUE(received().empty()) << "a stopped run mailed";
        writeConfig(port_);
    }

    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();
    expectEveryRecordOnce();

    // Each stopped run ended, with its status, in the history.
    std::vector<std::optional<int>> statuses;
    for (const RunReport& r : wholeHistory()) statuses.push_back(r.status);
    EXPECT_EQ(statuses, (std::vector<std::optional<int>>{8, 8, 8, 0}));
}

// A mail whose end of the data the server stored without answering may have
// been delivered: stopped while waiting for that answer, or killed in that
// instant, the runs after it send the same file again under the same
// Message-ID before anything joins it, also through a run that finds the
// server down. No record arrives under two Message-IDs.
TEST_F(InterruptedRunTest, UnansweredMailsArriveAgainOnlyUnderTheirOwnMessageId) {
    const auto release = onScopeExit([] { holdDot(false); });
    std::vector<std::string> expected = expectedLines();
    // New punches on the second terminal, told apart by their enrolment.
    const auto punch = [&](const std::string& prefix) {
        std::vector<terminal::AttendanceRecord> more = terminal::generateRecords(40);
        for (auto& r : more) r.enrolment = prefix + r.enrolment;
        for (const auto& r : more) {
            char dateTime[32];
            std::snprintf(dateTime, sizeof dateTime, "%02d/%02d/%04d %02d:%02d:%02d", r.time.day,
                          r.time.month, r.time.year, r.time.hour, r.time.minute, r.time.second);
            expected.push_back(recordLine("02", enrolmentSixDigits(r.enrolment), dateTime,
                                          stateLetter(r.state)));
        }
        startTerminal(emulator_->records(0), 0ms, more);
    };

    // Stopped by SIGTERM while the server holds its answer.
    holdDot(true);
    EXPECT_EQ(signalWhen(SIGTERM, [&] { return dotHeld(); }), 8) << lastOutput();
    holdDot(false);
    EXPECT_TRUE(endsWithSignalAndSummary(
        logLines(), "Corrida detenida por la señal SIGTERM (15): el correo pudo haberse enviado; "
                    "el Archivo DIVerivi.Zkm se envía de nuevo sin cambios en la siguiente corrida"));
    ASSERT_FALSE(wholeHistory().empty());
    EXPECT_EQ(wholeHistory().back().mail, MailResult::Unknown);
    punch("6");
    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();

    // Killed the moment the server stored the message, then a run with the
    // server down, then a good run.
    punch("7");
    holdDot(true);
    EXPECT_TRUE(killWhen([&] { return dotHeld(); }));
    holdDot(false);
    punch("8");
    writeConfig(closedPort());
    EXPECT_EQ(runToTheEnd(), 5) << lastOutput();
    writeConfig(port_);
    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();

    const std::string log = cp1252ToUtf8(readFileBytes(root_ / "Log" / "e-Mail_LOG.Log"));
    EXPECT_EQ(log.find("NO se envió"), std::string::npos);
    // Every record arrived, each under one Message-ID only.
    std::map<std::string, std::set<std::string>> idsOfLine;
    for (const fs::path& message : received()) {
        const Fields fields = readFields(message);
        for (const std::string& sealed : crLfLines(value(fields, "attachment_data"))) {
            idsOfLine[toolbox::DesEncripta(cp1252ToUtf8(sealed))].insert(messageId(fields));
        }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> arrived;
    for (const auto& [line, ids] : idsOfLine) {
        arrived.push_back(line);
        EXPECT_EQ(ids.size(), 1u) << line << " arrived under " << ids.size() << " Message-IDs";
    }
    EXPECT_TRUE(arrived == expected) << arrived.size() << " lines arrived of " << expected.size();
    EXPECT_TRUE(emulator_->records(0).empty());
    EXPECT_TRUE(emulator_->records(1).empty());
}

// A record file larger than the server takes: refused by a server that does
// not say its limit, the run names the file's size; under a server that
// announces SIZE it goes in parts, each under the limit with its own
// subject. Through a server that takes only some parts, a run killed while
// the server holds its answer to the next and a run that finds the server
// down, the runs after send only what may not have arrived, each part again under its own
// Message-ID, before any line joins the file: every record arrives in exactly one part.
TEST_F(InterruptedRunTest, PartsOfAFileTooLargeForTheServerCarryEveryRecordOnceThroughKills) {
    const auto restore = onScopeExit([] {
        limitSize(0);
        takeOnly(std::nullopt);
        holdDot(false);
    });
    constexpr std::uint64_t kLimit = 200'000;
    limitSize(kLimit, false);
    EXPECT_EQ(runToTheEnd(), 5) << lastOutput();
    const auto history = wholeHistory();
    ASSERT_FALSE(history.empty());
    const std::uint64_t fileSize = fs::file_size(root_ / "ZKM" / "DIVerivi.Zkm");
    const std::string named =
        "(el Archivo DIVerivi.Zkm, " + std::to_string(fileSize) + " bytes); el servidor no anuncia";
    EXPECT_NE(history.back().mailFailure.find(named), std::string::npos)
        << history.back().mailFailure;
    EXPECT_TRUE(containsLine(history.back().problems, named));
    EXPECT_TRUE(containsLine(logLines(), named));
    EXPECT_TRUE(received().empty());

    // The server takes two parts, then runs out of room.
    limitSize(kLimit);
    takeOnly(2);
    EXPECT_EQ(runToTheEnd(), 5) << lastOutput();
    takeOnly(std::nullopt);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_TRUE(containsLine(logLines(), "El servidor aceptó 2 de "));
    // Killed while the server holds its answer to the third part.
    holdDot(true);
    EXPECT_TRUE(killWhen([&] { return dotHeld(); }));
    holdDot(false);
    EXPECT_EQ(received().size(), 3u);
    // The server down: nothing goes, and the parts wait as they are.
    writeConfig(closedPort());
    EXPECT_EQ(runToTheEnd(), 5) << lastOutput();
    writeConfig(port_);
    EXPECT_EQ(received().size(), 3u);
    ASSERT_EQ(runToTheEnd(), 0) << lastOutput();
    EXPECT_TRUE(containsLine(logLines(), "partes del Archivo DIVerivi.Zkm fueron aceptadas"));

    std::map<std::string, std::set<std::string>> idsOfLine;
    std::map<std::string, std::string> subjectOfId;
    std::map<std::string, int> arrivals;
    // Every part names the whole file's period between the fixed words and
    // its number; the parts are told apart by the rest.
    std::set<std::string> periods;
    const auto withoutPeriod = [&](std::string subject) {
        const std::size_t dash = subject.find(" — ");
        const std::size_t part = subject.find(" (parte ");
        if (dash != std::string::npos && part != std::string::npos && dash < part) {
            periods.insert(subject.substr(dash, part - dash));
            subject.erase(dash, part - dash);
        }
        return subject;
    };
    for (const fs::path& message : received()) {
        const Fields fields = readFields(message);
        EXPECT_LE(value(fields, "raw").size(), kLimit);
        const std::string subject = withoutPeriod(value(fields, "subject"));
        subjectOfId[messageId(fields)] = subject;
        ++arrivals[subject];
        for (const std::string& sealed : crLfLines(value(fields, "attachment_data"))) {
            idsOfLine[toolbox::DesEncripta(cp1252ToUtf8(sealed))].insert(messageId(fields));
        }
    }
    const std::size_t count = subjectOfId.size();
    ASSERT_GE(count, 3u);
    EXPECT_EQ(periods.size(), 1u);
    std::set<std::string> subjects;
    for (const auto& [id, subject] : subjectOfId) subjects.insert(subject);
    for (std::size_t i = 1; i <= count; ++i) {
        EXPECT_TRUE(subjects.count("Envío de Archivo de Pre Nómina (parte " + std::to_string(i) +
                                   " de " + std::to_string(count) + ")"))
            << "no part " << i << " of " << count;
    }
    // The parts accepted never went again; the one held went again unchanged.
    const auto part = [&](int i) {
        return "Envío de Archivo de Pre Nómina (parte " + std::to_string(i) + " de " +
               std::to_string(count) + ")";
    };
    EXPECT_EQ(arrivals[part(1)], 1);
    EXPECT_EQ(arrivals[part(2)], 1);
    EXPECT_EQ(arrivals[part(3)], 2);
    std::vector<std::string> arrived;
    for (const auto& [line, ids] : idsOfLine) {
        arrived.push_back(line);
        EXPECT_EQ(ids.size(), 1u) << line << " arrived under " << ids.size() << " Message-IDs";
    }
    EXPECT_TRUE(arrived == expectedLines())
        << arrived.size() << " lines arrived of " << expectedLines().size();
    EXPECT_TRUE(emulator_->records(0).empty());
    EXPECT_TRUE(emulator_->records(1).empty());
}

// A run started with SIGHUP and SIGINT ignored (nohup, a shell's background
// job) keeps them ignored: sent while it writes, they do not stop it, and it
// ends as a run that was left alone does.
TEST_F(InterruptedRunTest, IgnoredStopSignalsStayIgnored) {
    const pid_t pid = start({SIGHUP, SIGINT});
    const auto limit = Clock::now() + 60s;
    int status = 0;
    bool signalled = false;
    while (Clock::now() < limit && ::waitpid(pid, &status, WNOHANG) != pid) {
        if (!signalled && backupBytes() >= 32 * 2'000) {
            ::kill(pid, SIGHUP);
            ::kill(pid, SIGINT);
            signalled = true;
        }
        std::this_thread::sleep_for(200us);
    }
    if (Clock::now() >= limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(signalled) << "the run ended before it was signalled";
    ASSERT_TRUE(WIFEXITED(status)) << lastOutput();
    EXPECT_EQ(WEXITSTATUS(status), 0) << lastOutput();
    EXPECT_FALSE(containsLine(logLines(), "Corrida detenida por la señal"));
    expectEveryRecordOnce();
}

}  // namespace
}  // namespace corwin::exporter::mail
