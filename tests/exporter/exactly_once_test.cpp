// Every record reaches the files exactly once: records an earlier run wrote
// are not written again, an interrupted write is undone, a failed write
// leaves whole lines and mails nothing, and impossible dates make no line.

#include <csignal>
#include <cstring>
#include <map>
#include <optional>

#include "exporter/base/stop_request.h"
#include "exporter/records/delivery_journal.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_history.h"
#include "exporter/report/run_records.h"
#include "exporter/report/run_status.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"
#include "small_file_system.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::testing {
namespace {

// A mailer that runs a step of the test while it sends, and another right
// after it told the run that the server accepted the mail.
class MailerWithStep : public RecordingMailer {
  public:
    std::function<void()> duringSend;
    std::function<void()> afterAcceptance;
    bool reportsAcceptance = true;  // false: reports the send only by its outcome
    // The process ends in the instant between the server's acceptance and
    // the run's mark (once).
    bool endsAfterAcceptance = false;
    std::vector<std::string> attachments;
    MailOutcome SendRecordMail(const Settings& s, const fs::path& recordFile,
                               const RecordMailNotes& runNotes,
                               const MailAccepted& accepted) override {
        // The step comes before the server's acceptance reaches the run.
        if (duringSend) duringSend();
        MailOutcome outcome = RecordingMailer::SendRecordMail(s, recordFile, runNotes, [&] {
            if (std::exchange(endsAfterAcceptance, false)) {
                attachments.push_back(attachedBytes);
                throw RunStopped{ExitStatus::Stopped};
            }
            if (!reportsAcceptance) return;
            accepted();
            if (afterAcceptance) afterAcceptance();
        });
        if (!fails) attachments.push_back(attachedBytes);
        return outcome;
    }
};

class ExactlyOnceTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
        writeList({"10.0.0.1"});
    }
    FakeTerminal& terminal(std::vector<FakeRecord> records, const std::string& model = "SHORTMODEL",
                           std::int32_t number = 1) {
        device_ = FakeLink{};
        device_.terminals.push_back(fakeTerminal("10.0.0.1", number, model, std::move(records)));
        return device_.terminals.back();
    }
    ExitStatus run(int width = 1) { return runMain(device_, mailer_, width); }
    // Runs `action` once, right after the run took the first `k` of a
    // terminal's `n` records (the bar then shows k of n), while it writes.
    void afterRecords(std::size_t k, std::size_t n, std::function<void()> action) {
        const int share = static_cast<int>(k * 100 / n);
        observer_.onBar = [share, action = std::move(action), done = false](int bar) mutable {
            if (done || bar != share) return;
            done = true;
            action();
        };
    }
    // A terminal keeps what it held until a clear empties it.
    void carryOver() {
        FakeTerminal& t = device_.terminals[0];
        if (t.clears > 0 && t.clearResult) t.records.clear();
        t.clears = 0;
        t.onRecord = nullptr;
        t.served = 0;
        observer_.onBar = nullptr;
    }

    // Every line of every mail that went out, unsealed.
    std::vector<std::string> mailedLines() const {
        std::vector<std::string> out;
        for (const std::string& bytes : mailer_.attachments) {
            std::size_t start = 0;
            while (start < bytes.size()) {
                const std::size_t end = bytes.find("\r\n", start);
                EXPECT_NE(end, std::string::npos) << "a mailed line without its end";
                if (end == std::string::npos) break;
                out.push_back(toolbox::DesEncripta(cp1252ToUtf8(bytes.substr(start, end - start))));
                start = end + 2;
            }
        }
        return out;
    }
    std::size_t logCount(const std::string& text) const {
        const auto log = logLines();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), S(text)));
    }

    FakeLink device_;
    MailerWithStep mailer_;
};

// n records of one employee, one minute apart from 08:00 on 21/03/2014, and
// the lines they make.
std::vector<FakeRecord> minuteRecords(int n, std::int32_t enrolment = 7) {
    std::vector<FakeRecord> out;
    for (int i = 0; i < n; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d/03/2014 %02d:%02d:00", 21 + i / 960,
                      8 + (i % 960) / 60, i % 60);
        out.push_back(shortRecord(enrolment, text));
    }
    return out;
}

const std::string kMaybeSentLine =
    "El Archivo DIVerivi.Zkm anterior pudo haberse enviado: su envío anterior se interrumpió o "
    "no tuvo respuesta; se envía de nuevo sin cambios (el mismo Message-ID lo identifica como "
    "copia) ...";

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> linesOf(const std::vector<FakeRecord>& records,
                                 const std::string& terminal = "01") {
    std::vector<std::string> out;
    for (const FakeRecord& r : records) {
        const std::string& t = r.dateTime;
        out.push_back(recordLine(terminal, enrolmentSixDigits(std::to_string(r.enrolment)), t,
                                 stateLetter(r.state)));
    }
    return out;
}

TEST_F(ExactlyOnceTest, RecordsOfATerminalThatWasNotClearedAreNotWrittenAgain) {
    // Two punches in the same minute differ in their seconds; two identical
    // records are two punches as well.
    std::vector<FakeRecord> first{
        shortRecord(7, "21/03/2014 08:00:10"), shortRecord(7, "21/03/2014 08:00:50"),
        shortRecord(9, "21/03/2014 08:01:00"), shortRecord(9, "21/03/2014 08:01:00")};
    terminal(first).clearResult = false;
    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(backupLines().size(), 4u);
    EXPECT_TRUE(fs::exists(at("Diario/Reloj_01_10.0.0.1.Txt")));

    // The terminal still holds them, and took one more punch, identical to
    // one already written but a punch of its own.
    carryOver();
    FakeTerminal& t = device_.terminals[0];
    t.records.push_back(shortRecord(9, "21/03/2014 08:01:00"));
    t.clearResult = true;
    EXPECT_EQ(run(), ExitStatus::Finished);

    std::vector<FakeRecord> all = first;
    all.push_back(shortRecord(9, "21/03/2014 08:01:00"));
    EXPECT_EQ(backupLines(), linesOf(all));
    EXPECT_EQ(sorted(mailedLines()), sorted(linesOf(all)));
    EXPECT_EQ(t.clears, 1);
    EXPECT_FALSE(fs::exists(at("Diario/Reloj_01_10.0.0.1.Txt")));
    EXPECT_EQ(logCount("Reloj 1 (10.0.0.1, número 1): 4 registro(s) ya se habían escrito en una lectura anterior; no "
                       "se escriben de nuevo ..."),
              1u);
}

TEST_F(ExactlyOnceTest, AnEntryKeptByNumberAloneIsTakenOverByTheFirstTerminalOfThatNumber) {
    const std::vector<FakeRecord> records = minuteRecords(3);
    terminal(records).clearResult = false;
    EXPECT_EQ(run(), ExitStatus::Incomplete);
    // The entry as an earlier version named it.
    fs::rename(at("Diario/Reloj_01_10.0.0.1.Txt"), at("Diario/Reloj_01.Txt"));

    carryOver();
    device_.terminals[0].clearResult = true;
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(backupLines(), linesOf(records));
    EXPECT_EQ(mailedLines(), linesOf(records));
    EXPECT_FALSE(fs::exists(at("Diario/Reloj_01.Txt")));
    EXPECT_FALSE(fs::exists(at("Diario/Reloj_01_10.0.0.1.Txt")));
}

// A terminal left uncleared after its lines were written comes back at
// another address or with another number: the entry it left lists its
// records, they are not written again, and the entry goes with the clear. A
// terminal that differs in both, or that does not hold every record of the
// entry, is another terminal: all its punches are written, one identical to
// a record of the entry too, and the entry, which nobody claimed, is named in
// the log, on standard error, in the summary, the history, --status and the
// alert.
TEST_F(ExactlyOnceTest, AnEntryLeftUnderAnotherAddressOrNumberIsKnownByItsRecords) {
    const std::vector<FakeRecord> first = minuteRecords(4);
    const FakeRecord fresh = shortRecord(8, "21/03/2014 09:30:00");
    const struct {
        const char* name;
        std::string address;
        std::int32_t number;
        std::vector<FakeRecord> held;  // what the terminal holds at the second run
        bool claims;
    } cases[] = {
        {"another address", "10.0.0.2", 1, {first[0], first[1], first[2], first[3], fresh}, true},
        {"another number", "10.0.0.1", 3, {first[0], first[1], fresh, first[2], first[3]}, true},
        {"another address and number", "10.0.0.2", 2, {first[0], fresh}, false},
        {"another number, without every record", "10.0.0.1", 2, {first[1], fresh}, false},
    };
    const std::string entry = "Reloj_01_10.0.0.1.Txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"Respaldos", "ZKM", "Diario", "Log"}) {
            fs::remove_all(at(folder));
            fs::create_directories(at(folder));
        }
        mailer_.attachments.clear();
        diagnostics_.str("");
        writeList({"10.0.0.1"});
        terminal(first).clearResult = false;
        EXPECT_EQ(run(), ExitStatus::Incomplete);
        ASSERT_TRUE(fs::exists(at("Diario/" + entry)));

        device_ = FakeLink{};
        device_.terminals.push_back(fakeTerminal(c.address, c.number, "SHORTMODEL", c.held));
        writeList({c.address});
        EXPECT_EQ(run(), ExitStatus::Finished);

        // The second run writes the fresh punch alone, or all it holds, under
        // the number it reports now.
        char number[8];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(c.number));
        const std::vector<std::string> written =
            linesOf(c.claims ? std::vector<FakeRecord>{fresh} : c.held, number);
        std::vector<std::string> expected = linesOf(first);
        expected.insert(expected.end(), written.begin(), written.end());
        EXPECT_EQ(sorted(backupLines()), sorted(expected));
        EXPECT_EQ(sorted(recordLinesUnsealed()), sorted(written));
        EXPECT_EQ(sorted(mailedLines()), sorted(expected));
        EXPECT_EQ(device_.terminals[0].clears, 1);
        EXPECT_EQ(fs::exists(at("Diario/" + entry)), !c.claims);
        EXPECT_FALSE(fs::exists(at("Diario/" + journalEntryName(c.address, c.number))));

        const auto history = readHistory(at("Diario/Historial.jsonl"));
        ASSERT_EQ(history.size(), 2u);
        const RunReport& second = history.back();
        const auto log = logLines();
        const std::string summary = summaryLine(second);
        EXPECT_EQ(log.back(), S(summary));
        const std::string named = "AVISO: " + at("Diario/" + entry).string() +
                                  " guarda 4 registro(s) ya escritos del reloj número 1 en 10.0.0.1";
        if (c.claims) {
            EXPECT_EQ(logCount("Reloj 1 (" + c.address + ", número " + std::to_string(c.number) +
                               "): " + at("Diario/" + entry).string() +
                               " guardaba 4 registro(s) ya escritos del reloj número 1 en "
                               "10.0.0.1, "
                               "que no se había borrado; este reloj los trae de nuevo y no se "
                               "escriben otra vez ..."),
                      1u);
            EXPECT_TRUE(second.unclaimed.empty());
            EXPECT_TRUE(second.problems.empty());
            EXPECT_EQ(summary.find("Diario"), std::string::npos) << summary;
            continue;
        }
        EXPECT_EQ(second.unclaimed, std::vector<std::string>{entry});
        EXPECT_NE(summary.find(", 1 entrada del Diario sin reclamar (" + entry + ")"),
                  std::string::npos)
            << summary;
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(S(named)) != std::string::npos;
        }));
        EXPECT_NE(diagnostics_.str().find("Pakto_eMail: " + named), std::string::npos)
            << diagnostics_.str();
        EXPECT_NE(statusText(history, at("Diario/Historial.jsonl"), kStatusRunsByDefault,
                             WallClock::now())
                      .find(named),
                  std::string::npos);
        EXPECT_TRUE(needsAttention(second));
        const AlertMail alert = alertMail(second, {});
        EXPECT_NE(alert.body.find(named), std::string::npos) << alert.body;
    }
}

TEST_F(ExactlyOnceTest, AWriteInterruptedByTheEndOfTheProcessIsUndoneAndDoneOnce) {
    const std::vector<FakeRecord> records = minuteRecords(6);
    terminal(records);
    // The process ends at once in the middle of the terminal's records.
    afterRecords(4, records.size(), [] { throw RunStopped{ExitStatus::Stopped}; });
    EXPECT_EQ(run(), ExitStatus::Stopped);
    observer_.onBar = nullptr;
    EXPECT_EQ(backupLines().size(), 4u);
    // A power loss could also leave a torn line behind.
    std::ofstream(at("ZKM/DIVerivi.Zkm"), std::ios::binary | std::ios::app) << "0100";

    carryOver();
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(backupLines(), linesOf(records));
    EXPECT_EQ(mailedLines(), linesOf(records));
    EXPECT_EQ(device_.terminals[0].clears, 1);
    EXPECT_EQ(logCount("El reloj número 1 en 10.0.0.1: se deshizo la escritura interrumpida de una corrida anterior; "
                       "sus registros se leen de nuevo ..."),
              1u);
}

TEST_F(ExactlyOnceTest, ImpossibleDatesAreSetAsideFromEitherTerminalType) {
    const struct {
        const char* name;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"30 February", 2024, 2, 30, 8, 0, 0}, {"29 February 2023", 2023, 2, 29, 8, 0, 0},
        {"month 13", 2024, 13, 1, 8, 0, 0},    {"month 0", 2024, 0, 10, 8, 0, 0},
        {"day 0", 2024, 1, 0, 8, 0, 0},        {"31 April", 2024, 4, 31, 8, 0, 0},
        {"hour 25", 2024, 3, 21, 25, 0, 0},    {"hour 24", 2024, 3, 21, 24, 0, 0},
        {"minute 60", 2024, 3, 21, 8, 60, 0},  {"second 60", 2024, 3, 21, 8, 0, 60},
    };
    for (const auto& c : cases) {
        for (const int type : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
            fs::remove_all(root());
            fs::create_directories(root());
            writeConfig();
            writeList({"10.0.0.1"});
            char text[64];
            std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", c.d, c.mo, c.y, c.h,
                          c.mi, c.s);
            // Beside it, 29 February of a leap year is a real day.
            if (type == 1) {
                terminal({shortRecord(5, text), shortRecord(5, "29/02/2024 08:00:00")});
            } else {
                terminal({fullRecord("5", c.y, c.mo, c.d, c.h, c.mi, c.s),
                          fullRecord("5", 2024, 2, 29, 8, 0, 0)},
                         "FULLMODEL", 2);
            }
            EXPECT_EQ(run(), ExitStatus::Incomplete);
            EXPECT_EQ(backupLines().size(), 1u);
            EXPECT_EQ(Mid(backupLines().at(0), 15, 8), "29-02-24");
            const auto rejected = lines("Respaldos/Rendal_20140321.Rechazados.Txt");
            ASSERT_EQ(rejected.size(), 1u);
            EXPECT_NE(rejected[0].find("Enrrolado=5;"), std::string::npos);
            EXPECT_EQ(device_.terminals[0].clears, 1);
        }
    }
}

// A full file system under the record folder, then under the backup folder:
// whole lines only, one failure line, nothing mailed until the space is back,
// then every record exactly once.
TEST_F(ExactlyOnceTest, AFullDiskLeavesWholeLinesAndTheRestForTheNextRun) {
    // One terminal after another, and eight at a time.
    for (const auto& [folder, width] : {std::pair{"ZKM", 1}, std::pair{"Respaldos", 1},
                                        std::pair{"ZKM", 8}, std::pair{"Respaldos", 8}}) {
        SCOPED_TRACE(std::string(folder) + ", " + std::to_string(width) + " at a time");
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1"});
        mailer_.attachments.clear();
        SmallFileSystem disk(at(folder), "64k");
        if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";

        // 3,000 lines of 32 bytes do not fit into 64 KiB.
        const std::vector<FakeRecord> records = minuteRecords(3000);
        terminal(records);
        EXPECT_EQ(run(width), ExitStatus::Incomplete);
        EXPECT_TRUE(mailer_.attachments.empty());
        EXPECT_EQ(device_.terminals[0].clears, 0);
        const std::size_t written = backupLines().size();
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, records.size());
        EXPECT_EQ(recordLinesUnsealed(), backupLines());
        for (const char* file : {"ZKM/DIVerivi.Zkm", "Respaldos/Rendal_20140321.Txt"}) {
            const std::string b = bytes(file);
            EXPECT_EQ(b.size() % 32, 0u) << file;
        }
        EXPECT_EQ(logCount("Reloj 1 (10.0.0.1, número 1): " + std::to_string(records.size() - written) +
                           " registro(s) se quedan en el reloj para la siguiente lectura ..."),
                  1u);
        const auto log = logLines();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) {
                                    return l.find("ERROR: 61 - Disco lleno") != std::string::npos;
                                }),
                  2)  // the failed write, and the terminal that is not cleared
            << folder;

        disk.remount("1m");
        carryOver();
        EXPECT_EQ(run(width), ExitStatus::Finished);
        EXPECT_EQ(backupLines(), linesOf(records));
        EXPECT_EQ(mailedLines(), linesOf(records));
        EXPECT_EQ(device_.terminals[0].clears, 1);
    }
}

// A stop request (what SIGTERM, SIGINT and SIGHUP make) ends the run after the
// line under way: the terminal is not cleared, nothing is mailed, the log
// names the signal and ends with the summary; the next run writes and mails
// the rest exactly once.
TEST_F(ExactlyOnceTest, AStopRequestLeavesWholeLinesAndTheRestForTheNextRun) {
    struct Case {
        const char* name;
        int signal;
        std::optional<std::size_t> atRecord;  // none: before the run starts
        std::string signalLine;
        std::string summary;
    };
    const std::string during =
        "): el reloj en curso no se borra, los relojes que faltan no se visitan y no se envía "
        "correo; los registros que quedan se leen en la siguiente corrida ...";
    const std::vector<Case> cases = {
        {"SIGTERM in the middle of the records", SIGTERM, 4,
         "Corrida detenida por la señal SIGTERM (15" + during,
         "Resumen: 1 relojes, 0 leídos, 1 con falla (10.0.0.1), 4 registros, 0 apartados, correo "
         "NO enviado"},
        {"SIGINT before the first record", SIGINT, 0,
         "Corrida detenida por la señal SIGINT (2" + during,
         "Resumen: 1 relojes, 0 leídos, 1 con falla (10.0.0.1), 0 registros, 0 apartados, sin "
         "correo"},
        {"SIGHUP before the run", SIGHUP, std::nullopt,
         "Corrida detenida por la señal SIGHUP (1) antes de visitar los relojes: no se lee ni se "
         "borra ningún reloj y no se envía correo ...",
         ""},
    };
    const auto withdraw = onScopeExit([] { withdrawStopRequest(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1"});
        mailer_.attachments.clear();
        mailer_.sends = 0;
        const std::vector<FakeRecord> records = minuteRecords(6);
        terminal(records);
        observer_.onBar = nullptr;
        if (!c.atRecord) {
            requestStop(c.signal);
        } else if (*c.atRecord == 0) {
            // While the terminal is talked to, before any record is taken.
            device_.terminals[0].onRecord = [&](std::size_t) { requestStop(c.signal); };
        } else {
            afterRecords(*c.atRecord, records.size(), [&] { requestStop(c.signal); });
        }

        EXPECT_EQ(run(), ExitStatus::Interrupted);
        withdrawStopRequest();
        const std::size_t written = c.atRecord.value_or(0);
        const auto backedUp = [&] {
            return fs::exists(at("Respaldos/Rendal_20140321.Txt")) ? backupLines()
                                                                   : std::vector<std::string>{};
        };
        EXPECT_EQ(backedUp(), linesOf({records.begin(), records.begin() + written}));
        EXPECT_EQ(recordLinesUnsealed(), backedUp());
        EXPECT_EQ(device_.terminals[0].clears, 0);
        EXPECT_EQ(mailer_.sends, 0);
        const auto log = logLines();
        if (c.atRecord) {
            EXPECT_EQ(logCount("Reloj 1 (10.0.0.1, número 1) NO se borra: la corrida se detiene por la señal " +
                               signalName(c.signal)),
                      1u);
            const std::vector<std::string> end =
                joined({{S(c.signalLine)}, endOfRun(), {S(c.summary)}});
            ASSERT_GE(log.size(), end.size());
            EXPECT_TRUE(
                std::equal(end.begin(), end.end(), log.end() - static_cast<long>(end.size())))
                << log.back();
        } else {
            EXPECT_TRUE(device_.calls.empty());
            EXPECT_EQ(log.back(), S(c.signalLine));
        }

        carryOver();
        EXPECT_EQ(run(), ExitStatus::Finished);
        EXPECT_EQ(backupLines(), linesOf(records));
        EXPECT_EQ(mailedLines(), linesOf(records));
        EXPECT_EQ(device_.terminals[0].clears, 1);
    }
}

// The file counts as mailed from the moment the server accepts the mail,
// before the mailer takes its leave of the server; a mailer that only tells
// by its outcome has the file marked when it returns. Either way the next
// run neither mails the lines again nor calls the file unsent.
TEST_F(ExactlyOnceTest, AFileThatMayHaveReachedTheServerIsMailedAgainUnchangedBeforeNewLines) {
    const std::vector<FakeRecord> first = minuteRecords(2, 7);
    terminal(first);
    mailer_.endsAfterAcceptance = true;
    EXPECT_EQ(run(), ExitStatus::Stopped);
    ASSERT_EQ(mailer_.attachments.size(), 1u);

    // The terminal was cleared; it has taken two new punches since.
    carryOver();
    const std::vector<FakeRecord> second = minuteRecords(2, 8);
    device_.terminals[0].records = second;
    EXPECT_EQ(run(), ExitStatus::Finished);
    // The same message again, unchanged, then the new lines on their own.
    ASSERT_EQ(mailer_.attachments.size(), 3u);
    EXPECT_EQ(mailer_.attachments[1], mailer_.attachments[0]);
    EXPECT_EQ(logCount(kMaybeSentLine), 1u);
    EXPECT_EQ(logCount("El Archivo DIVerivi.Zkm anterior NO se envió: se conserva y se le "
                       "agregan los registros de esta lectura ..."),
              0u);
    mailer_.attachments.erase(mailer_.attachments.begin());
    std::vector<FakeRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(sorted(mailedLines()), sorted(linesOf(all)));
    EXPECT_EQ(backupLines(), linesOf(all));
    EXPECT_FALSE(fs::exists(at("Diario/Enviando.Txt")));
}

// A send whose end of the data got no answer may have reached the server:
// the file keeps the note of its send and is never called unsent. The next
// runs send the same bytes again before any new line joins them; a copy that
// fails (the server is down) leaves the note, and the terminal's new punches
// on the terminal.
TEST_F(ExactlyOnceTest, AMailWhoseOutcomeIsUnknownIsSentAgainUnchangedBeforeNewLines) {
    const auto logHas = [&](const std::string& part) {
        const auto log = logLines();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    const std::vector<FakeRecord> first = minuteRecords(2, 7);
    terminal(first);
    mailer_.unanswered = true;
    EXPECT_EQ(run(), ExitStatus::MailFailed);
    ASSERT_EQ(mailer_.attachments.size(), 1u);
    const std::string held = mailer_.attachments[0];
    EXPECT_TRUE(fs::exists(at("Diario/Enviando.Txt")));
    EXPECT_TRUE(logHas("El Archivo DIVerivi.Zkm pudo haberse enviado (el servidor de correo no "
                       "contestó al fin del mensaje): se envía de nuevo sin cambios"));
    EXPECT_TRUE(logLines().back().ends_with("correo sin confirmar (se envía de nuevo sin cambios)"))
        << logLines().back();

    // The terminal took new punches; the server is down now.
    carryOver();
    const std::vector<FakeRecord> second = minuteRecords(2, 8);
    device_.terminals[0].records = second;
    mailer_.unanswered = false;
    mailer_.fails = true;
    EXPECT_EQ(run(), ExitStatus::MailFailed);
    EXPECT_EQ(mailer_.sends, 2) << "only the copy was tried";
    EXPECT_EQ(device_.terminals[0].clears, 0) << "the new punches left the terminal";
    EXPECT_EQ(readFileBytes(at("ZKM/DIVerivi.Zkm")), held);
    EXPECT_TRUE(fs::exists(at("Diario/Enviando.Txt")));
    EXPECT_TRUE(logHas("El Archivo DIVerivi.Zkm pudo haberse enviado (la copia de un envío "
                       "anterior sin respuesta no se pudo enviar)"));
    EXPECT_TRUE(logLines().back().ends_with("correo sin confirmar (se envía de nuevo sin cambios)"))
        << logLines().back();

    carryOver();
    mailer_.fails = false;
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_FALSE(logHas("NO se envió"));
    EXPECT_EQ(logCount(kMaybeSentLine), 2u);
    // The copy unchanged, then the new lines on their own.
    ASSERT_EQ(mailer_.attachments.size(), 3u);
    EXPECT_EQ(mailer_.attachments[1], held);
    mailer_.attachments.erase(mailer_.attachments.begin(), mailer_.attachments.begin() + 2);
    EXPECT_EQ(mailedLines(), linesOf(second));
    EXPECT_FALSE(fs::exists(at("Diario/Enviando.Txt")));
}

// Refused before the end of the data or by a reply to it, the server holds
// nothing: the file is unsent, and the next run adds its lines to it.
TEST_F(ExactlyOnceTest, ADefinitelyRefusedMailLeavesTheFileUnsent) {
    const std::vector<FakeRecord> first = minuteRecords(2, 7);
    terminal(first);
    mailer_.fails = true;
    EXPECT_EQ(run(), ExitStatus::MailFailed);
    EXPECT_FALSE(fs::exists(at("Diario/Enviando.Txt")));
    EXPECT_TRUE(logLines().back().ends_with("correo NO enviado")) << logLines().back();

    carryOver();
    const std::vector<FakeRecord> second = minuteRecords(2, 8);
    device_.terminals[0].records = second;
    mailer_.fails = false;
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(logCount("El Archivo DIVerivi.Zkm anterior NO se envió: se conserva y se le "
                       "agregan los registros de esta lectura ..."),
              1u);
    std::vector<FakeRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(mailedLines(), linesOf(all));
}

TEST_F(ExactlyOnceTest, TheFileCountsAsMailedFromTheServersAcceptance) {
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "acceptance reported" : "outcome only");
        fs::remove_all(at("ZKM"));
        mailer_.attachments.clear();
        const std::vector<FakeRecord> records = minuteRecords(2, reports ? 7 : 8);
        terminal(records);
        mailer_.reportsAcceptance = reports;
        std::vector<bool> markedOnAcceptance;
        mailer_.afterAcceptance = [&] {
            markedOnAcceptance.push_back(fs::exists(at("ZKM/DIVerivi.Zkm.Enviado")));
        };
        EXPECT_EQ(run(), ExitStatus::Finished);
        EXPECT_EQ(markedOnAcceptance, reports ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_TRUE(fs::exists(at("ZKM/DIVerivi.Zkm.Enviado")));

        carryOver();
        EXPECT_EQ(run(), ExitStatus::Finished);
        EXPECT_EQ(mailedLines(), linesOf(records));
        EXPECT_EQ(logCount("El Archivo DIVerivi.Zkm anterior NO se envió: se conserva y se le "
                           "agregan los registros de esta lectura ..."),
                  0u);
    }
}

// The sent marker cannot be made on a record folder that turned read-only:
// the note in the journal folder keeps the mailed lines from going out again.
TEST_F(ExactlyOnceTest, AMailedFileIsNeverMailedAgain) {
    SmallFileSystem disk(at("ZKM"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    const std::vector<FakeRecord> first = minuteRecords(2);
    terminal(first);
    mailer_.duringSend = [&] { disk.remount("1m", true); };
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_TRUE(fs::exists(at("Diario/Enviado.Txt")));
    mailer_.duringSend = nullptr;

    // While the folder stays read-only nothing can be written and nothing
    // goes out, though the marker is missing.
    carryOver();
    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(mailer_.attachments.size(), 1u);

    disk.remount("1m");
    carryOver();
    const std::vector<FakeRecord> second = minuteRecords(1, 8);
    device_.terminals[0].records = second;
    EXPECT_EQ(run(), ExitStatus::Finished);
    std::vector<FakeRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(mailedLines(), linesOf(all));
}

// A run whose mail failed keeps its lines; the run after it mails them with
// its own, also when the terminals have nothing new.
TEST_F(ExactlyOnceTest, UnsentLinesGoOutWithTheNextRunEvenWithoutNewRecords) {
    const std::vector<FakeRecord> records = minuteRecords(3);
    terminal(records);
    mailer_.fails = true;
    EXPECT_EQ(run(), ExitStatus::MailFailed);
    mailer_.fails = false;
    carryOver();
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(mailedLines(), linesOf(records));
    carryOver();
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(mailer_.attachments.size(), 1u);
}

// Where neither the marker nor the note can be made, the mailed file is
// emptied: its lines can never go out again.
TEST_F(ExactlyOnceTest, AMailedFileWithoutMarkerOrNoteIsEmptied) {
    const RunFiles files = runFilesFor(moment(2014, 3, 21, 8, 5, 33));
    writeBytes("ZKM/DIVerivi.Zkm", "sealed\r\n");
    fs::create_directories(at("ZKM/DIVerivi.Zkm.Enviado/x"));  // no link can take this name
    writeBytes("Diario", "a file where the folder should be");
    EXPECT_EQ(recordFileState(files, at("Diario")), RecordFileState::Unsent);
    EXPECT_EQ(markRecordFileMailed(files, at("Diario")), MailedMark::Emptied);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), "");
    EXPECT_EQ(recordFileState(files, at("Diario")), RecordFileState::Empty);
}

TEST(DeliveryJournal, KeysTellEveryFieldApart) {
    const std::string base = shortRecordKey(7, 1, 0, "21/03/2014 08:00:10");
    EXPECT_EQ(base, shortRecordKey(7, 1, 0, "21/03/2014 08:00:10"));
    for (const std::string& other : {shortRecordKey(8, 1, 0, "21/03/2014 08:00:10"),
                                     shortRecordKey(7, 2, 0, "21/03/2014 08:00:10"),
                                     shortRecordKey(7, 1, 1, "21/03/2014 08:00:10"),
                                     shortRecordKey(7, 1, 0, "21/03/2014 08:00:11"),
                                     fullRecordKey("7", 1, 0, 2014, 3, 21, 8, 0, 10, 0)}) {
        EXPECT_NE(base, other);
    }
    const std::string full = fullRecordKey("7", 1, 0, 2014, 3, 21, 8, 0, 10, 0);
    EXPECT_NE(full, fullRecordKey("7", 1, 0, 2014, 3, 21, 8, 0, 10, 1));
    EXPECT_NE(full, fullRecordKey("07", 1, 0, 2014, 3, 21, 8, 0, 10, 0));
    // Enrolment texts with line ends or separators cannot break the journal.
    EXPECT_EQ(fullRecordKey("1\r\n;2", 1, 0, 2014, 3, 21, 8, 0, 10, 0).find_first_of("\r\n"),
              std::string::npos);
}

// An entry left by terminal 1 at 10.0.0.1 listing a, b and b again: which
// terminal claims it, and how many of its records are passed over. Also the
// entry a run took over already but ended before it could remove it.
TEST(DeliveryJournal, AnEntryIsClaimedByEveryRecordItListsAndByNumberOrAddress) {
    const std::string a = shortRecordKey(7, 1, 0, "21/03/2014 08:00:10");
    const std::string b = shortRecordKey(8, 1, 0, "21/03/2014 08:00:20");
    const std::string c = shortRecordKey(9, 1, 0, "21/03/2014 08:00:30");
    const struct {
        const char* name;
        std::string address;
        std::int32_t number;
        std::vector<std::string> ownEntry;  // the terminal's own entry, if any
        std::vector<std::string> returned;
        bool claims;
        int passedOver;  // of a, b, b, b, c in turn
    } cases[] = {
        {"another address, with a punch more", "10.0.0.2", 1, {}, {c, b, a, b}, true, 3},
        {"another number", "10.0.0.1", 4, {}, {a, b, b}, true, 3},
        {"one b fewer", "10.0.0.2", 1, {}, {a, b, c}, false, 0},
        {"another address and number", "10.0.0.2", 2, {}, {a, b, b}, false, 0},
        {"its own entry lists them already", "10.0.0.2", 1, {a, b, b}, {a, b, b}, true, 3},
        {"its own entry lists others", "10.0.0.2", 1, {c}, {a, b, c}, false, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        test_support::TempFolder folder("journal_claims");
        const auto note = [&](const std::string& address, std::int32_t number,
                              const std::vector<std::string>& keys) {
            TerminalJournal journal(folder.path(), address, number);
            journal.beginWrite({});
            for (const std::string& key : keys) journal.noteWritten(key);
            journal.commit();
        };
        note("10.0.0.1", 1, {a, b, b});
        if (!t.ownEntry.empty()) note(t.address, t.number, t.ownEntry);

        TerminalJournal journal(folder.path(), t.address, t.number,
                                readJournalEntries(folder.path()), t.returned);
        ASSERT_EQ(journal.claimed().size(), t.claims ? 1u : 0u);
        int passedOver = 0;
        for (const std::string& key : {a, b, b, b, c}) passedOver += journal.takeWritten(key);
        EXPECT_EQ(passedOver, t.passedOver);
        journal.beginWrite({});
        journal.removeClaimed();
        EXPECT_EQ(fs::exists(folder / "Reloj_01_10.0.0.1.Txt"), !t.claims);
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
