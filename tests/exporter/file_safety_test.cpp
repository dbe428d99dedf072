// The files a run keeps below the install root stay there: a symbolic link in
// a file's place is never followed, a file with a second name (a hard link)
// is neither written nor mailed, and the run log holds whole lines even when
// the disk fills under it; a log lost during the run is said as such.

#include <unistd.h>

#include <functional>
#include <map>
#include <utility>

#include "exporter/program/run_lock.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/records/record_files.h"
#include "exporter/report/run_history.h"
#include "exporter/report/run_status.h"
#include "exporter_test_support.h"
#include "small_file_system.h"
#include "tests/support/test_support.h"

namespace corwin::exporter::testing {
namespace {

// Every file below a folder with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        files[fs::relative(e.path(), folder).string()] =
            e.is_regular_file() ? readFileBytes(e.path()) : std::string("<folder>");
    }
    return files;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
}

const std::string kOutsideText = "texto de afuera de la raíz...\n";

class FileSafetyTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
        writeList({"10.0.0.1"});
        terminal();
    }
    void terminal(std::vector<FakeRecord> records = {shortRecord(7, "21/03/2014 08:00:00"),
                                                     shortRecord(8, "21/03/2014 08:01:00")}) {
        device_ = FakeLink{};
        device_.terminals.push_back(fakeTerminal("10.0.0.1", 1, "SHORTMODEL", std::move(records)));
    }
    ExitStatus run() { return runMain(device_, mailer_); }
    // A fresh root with the terminal holding `records`, nothing mailed or
    // told yet, and beside the root a file with `kOutsideText`.
    void startAfresh(std::vector<FakeRecord> records) {
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1"});
        terminal(std::move(records));
        mailer_.sends = 0;
        mailer_.attachedBytes.clear();
        diagnostics_.str("");
        fs::remove_all(outside_.path());
        fs::create_directories(outside_.path());
        std::ofstream(outside_ / "afuera.txt", std::ios::binary) << kOutsideText;
    }
    // Puts a symbolic link to `target` in the place of the file `relative`.
    void linkInPlaceOf(const std::string& relative, const fs::path& target) const {
        fs::create_directories(at(relative).parent_path());
        fs::remove(at(relative));
        fs::create_symlink(target, at(relative));
    }

    test_support::TempFolder outside_{"file_safety_outside"};
    FakeLink device_;
    RecordingMailer mailer_;
};

// Each file the run writes or mails, replaced by a link to a file outside the
// root or by a link to nothing: nothing outside changes or comes to be. A
// file the run must write stops the writing with 75 naming it, and the
// records stay on the terminal; a marker is simply made afresh.
TEST_F(FileSafetyTest, NoLinkInAFilesPlaceIsFollowed) {
    const struct {
        const char* file;
        ExitStatus status;
        bool cleared;
    } cases[] = {
        {"ZKM/DIVerivi.Zkm", ExitStatus::Incomplete, false},
        {"Respaldos/Rendal_20140321.Txt", ExitStatus::Incomplete, false},
        {"Respaldos/Rendal_20140321.Rechazados.Txt", ExitStatus::Incomplete, false},
        {"Diario/Reloj_01.Txt", ExitStatus::Incomplete, false},
        {"Log/e-Mail_LOG.Log", ExitStatus::Stopped, false},
        {"Log/Log.Dir", ExitStatus::Finished, true},
        {"ZKM/ZKM.Dir", ExitStatus::Finished, true},
        {"ZKM/DIVerivi.Zkm.Enviado", ExitStatus::Finished, true},
    };
    for (const auto& c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (dangling ? ", a link to nothing" : ""));
            startAfresh(
                {shortRecord(7, "21/03/2014 08:00:00"), shortRecord(8, "21/03/2014 08:01:00")});
            linkInPlaceOf(c.file, outside_ / (dangling ? "nada.txt" : "afuera.txt"));
            const auto before = filesBelow(outside_.path());

            EXPECT_EQ(run(), c.status) << diagnostics_.str();
            EXPECT_EQ(filesBelow(outside_.path()), before);
            EXPECT_EQ(device_.terminals[0].clears, c.cleared ? 1 : 0);
            if (c.status == ExitStatus::Finished) {
                EXPECT_EQ(mailer_.sends, 1);
                EXPECT_EQ(mailer_.attachedBytes, bytes("ZKM/DIVerivi.Zkm"));
                EXPECT_EQ(mailer_.attachedBytes.find("afuera"), std::string::npos);
                continue;
            }
            EXPECT_EQ(mailer_.sends, 0);
            const std::string named = at(c.file).string() + " es un enlace simbólico";
            if (c.status == ExitStatus::Stopped) {
                EXPECT_NE(diagnostics_.str().find(named), std::string::npos) << diagnostics_.str();
                EXPECT_TRUE(fs::is_symlink(at(c.file)));
            } else {
                EXPECT_TRUE(anyLineHas(logLines(), "ERROR: 75", named));
            }
        }
    }

    // The lock: not taken through a link, nothing made at its end.
    for (const bool dangling : {false, true}) {
        linkInPlaceOf(kRunLockName, outside_ / (dangling ? "nada.lock" : "afuera.txt"));
        const auto before = filesBelow(outside_.path());
        std::optional<RunLock> lock;
        EXPECT_EQ(RunLock::acquire(root(), lock), RunLock::Outcome::Link);
        EXPECT_FALSE(lock);
        EXPECT_EQ(filesBelow(outside_.path()), before);
    }
}

// Each file the run appends to, or mails, given a second name outside the
// root (a hard link): nothing is written through it and none of its bytes is
// mailed. A file the run must write stops the writing with 75 naming it, and
// the records stay on the terminal, as for a symbolic link; the history,
// written after the run, is told on the diagnostics and leaves the status.
TEST_F(FileSafetyTest, NoFileWithASecondNameIsWrittenOrMailed) {
    const struct {
        const char* file;
        ExitStatus status;
        bool setsAside;  // the terminal holds a record of an unknown state
    } cases[] = {
        {"ZKM/DIVerivi.Zkm", ExitStatus::Incomplete, false},
        {"Respaldos/Rendal_20140321.Txt", ExitStatus::Incomplete, false},
        {"Respaldos/Rendal_20140321.Rechazados.Txt", ExitStatus::Incomplete, true},
        {"Log/e-Mail_LOG.Log", ExitStatus::Stopped, false},
        {"Diario/Historial.jsonl", ExitStatus::Finished, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<FakeRecord> records = {shortRecord(7, "21/03/2014 08:00:00")};
        if (c.setsAside) records.push_back(shortRecord(8, "21/03/2014 08:01:00", 9));
        startAfresh(records);
        fs::create_directories(at(c.file).parent_path());
        fs::create_hard_link(outside_ / "afuera.txt", at(c.file));

        EXPECT_EQ(run(), c.status) << diagnostics_.str();
        EXPECT_EQ(readFileBytes(outside_ / "afuera.txt"), kOutsideText);
        EXPECT_EQ(mailer_.attachedBytes.find("afuera"), std::string::npos);
        const std::string named = at(c.file).string() + " tiene otro nombre (un enlace duro)";
        if (c.status == ExitStatus::Finished) {
            EXPECT_EQ(device_.terminals[0].clears, 1);
            EXPECT_EQ(mailer_.sends, 1);
            EXPECT_NE(diagnostics_.str().find(named), std::string::npos) << diagnostics_.str();
            continue;
        }
        EXPECT_EQ(device_.terminals[0].clears, 0);
        EXPECT_EQ(mailer_.sends, 0);
        if (c.status == ExitStatus::Stopped) {
            EXPECT_NE(diagnostics_.str().find(named), std::string::npos) << diagnostics_.str();
        } else {
            EXPECT_TRUE(anyLineHas(logLines(), "ERROR: 75", named));
        }
    }
}

// The sent mark is the one second name a record file may have: a mailed file
// with its mark is known as mailed and goes at the next run, whose mail
// holds only its own lines. A third name makes it a file the run keeps out of.
TEST_F(FileSafetyTest, TheSentMarkIsTheOneSecondNameOfTheRecordFile) {
    EXPECT_EQ(run(), ExitStatus::Finished);
    const std::string first = mailer_.attachedBytes;
    const RunFiles files = runFilesFor(moment(2014, 3, 21, 8, 5, 33));
    ASSERT_EQ(fs::hard_link_count(files.recordFilePath), 2u);
    EXPECT_EQ(recordFileState(files, at("Diario")), RecordFileState::Mailed);

    // Where it cannot be removed, a mailed file is emptied: through its mark
    // alone, never with a name elsewhere.
    fs::create_hard_link(files.recordFilePath, outside_ / "tercero");
    EXPECT_THROW(emptyFile(files.recordFilePath, files.sentMarkerPath), VbError);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), first);
    fs::remove(outside_ / "tercero");

    terminal({shortRecord(9, "21/03/2014 08:02:00")});
    mailer_.attachedBytes.clear();
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(mailer_.sends, 2);
    EXPECT_FALSE(mailer_.attachedBytes.empty());
    EXPECT_EQ(mailer_.attachedBytes.find(first), std::string::npos);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), mailer_.attachedBytes);
    EXPECT_NO_THROW(emptyFile(files.recordFilePath, files.sentMarkerPath));
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), "");
}

// A link named like the sent marker that points at an unsent record file is
// not the file's second name: its lines are mailed, not thrown away.
TEST_F(FileSafetyTest, ALinkToTheRecordFileDoesNotMarkItMailed) {
    mailer_.fails = true;
    EXPECT_EQ(run(), ExitStatus::MailFailed);
    const std::string unsent = bytes("ZKM/DIVerivi.Zkm");
    ASSERT_FALSE(unsent.empty());
    fs::create_symlink("DIVerivi.Zkm", at("ZKM/DIVerivi.Zkm.Enviado"));
    EXPECT_EQ(recordFileState(runFilesFor(moment(2014, 3, 21, 8, 5, 33)), at("Diario")),
              RecordFileState::Unsent);

    mailer_.fails = false;
    mailer_.sends = 0;
    mailer_.attachedBytes.clear();
    terminal({});
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(mailer_.attachedBytes, unsent);
}

// A link whose opening to `address` runs `before` first.
class OpensAfter : public ForwardingLink {
  public:
    OpensAfter(TerminalLink& inner, std::string address, std::function<void()> before)
        : ForwardingLink(inner), address_(std::move(address)), before_(std::move(before)) {}
    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override {
        if (address == address_ && before_) std::exchange(before_, nullptr)();
        return ForwardingLink::open(address, port, limits);
    }

  private:
    std::string address_;
    std::function<void()> before_;
};

// Keeps how each visit ended, as the display shows it.
class EndsObserver : public RecordingObserver {
  public:
    std::vector<std::string> ends;
    void terminalFinished(int i, int n, const TerminalReport& terminal) override {
        RecordingObserver::terminalFinished(i, n, terminal);
        ends.push_back(visitText(terminal));
    }
};

// The run log replaced by a link between two terminals: the second answers,
// and is kept as it is because the log cannot be written; the history,
// --status, the display and standard error say so, never that it did not
// answer.
TEST_F(FileSafetyTest, ALogLostDuringTheRunIsNoLinkFailure) {
    device_.terminals.push_back(
        fakeTerminal("10.0.0.2", 2, "SHORTMODEL", {shortRecord(9, "21/03/2014 08:02:00")}));
    writeList({"10.0.0.1", "10.0.0.2"});
    OpensAfter link(device_, "10.0.0.2",
                    [&] { linkInPlaceOf("Log/e-Mail_LOG.Log", outside_ / "afuera.txt"); });
    EndsObserver observer;
    EXPECT_EQ(Main(RunServices{link, mailer_, observer, diagnostics_}), ExitStatus::Incomplete);

    EXPECT_EQ(device_.terminals[0].clears, 1);
    EXPECT_EQ(device_.terminals[1].clears, 0);
    EXPECT_EQ(backupLines().size(), 2u) << "the second terminal's record stays on it";
    const std::string why = "el LOG no se pudo escribir (ERROR: 75 - ";
    ASSERT_EQ(observer.ends.size(), 2u);
    EXPECT_EQ(observer.ends[1].rfind("NO se borra: " + why, 0), 0u) << observer.ends[1];
    const std::string told = diagnostics_.str();
    EXPECT_NE(told.find("Reloj 2 (10.0.0.2, número 2): contestó, pero NO se lee ni se borra: " + why),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("Conexión FALLIDA"), std::string::npos) << told;

    const auto history = readHistory(at("Diario/Historial.jsonl"));
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(history[0].terminals.size(), 2u);
    const TerminalReport& second = history[0].terminals[1];
    EXPECT_EQ(second.outcome, TerminalOutcome::NotCleared);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.reason.rfind(why, 0), 0u) << second.reason;
    const std::string status =
        statusText(history, at("Diario/Historial.jsonl"), kStatusRunsByDefault, WallClock::now());
    EXPECT_NE(status.find(why), std::string::npos) << status;
    for (const char* linkWords : {"NO contesta", "no se pudo conectar", "falló la conexión"}) {
        EXPECT_EQ(status.find(linkWords), std::string::npos) << linkWords << "\n" << status;
    }
}

// The log folder on a disk that fills during the run, then gets room again:
// the log holds whole lines only, and its closing line tells why lines are
// missing.
TEST_F(FileSafetyTest, ARunLogOnAFullDiskHoldsWholeLines) {
    SmallFileSystem disk(at("Log"), "16k");
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    std::vector<FakeRecord> records;
    for (int i = 0; i < 600; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "21/03/2014 %02d:%02d:00", 8 + i / 60, i % 60);
        records.push_back(shortRecord(7, text));
    }
    terminal(records);
    // The disk fills as the run takes the last records.
    bool full = false;
    observer_.onBar = [&](int bar) {
        if (bar == 99 && !full) {
            full = true;
            disk.remount("1m");
        }
    };
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_NE(diagnostics_.str().find("no se puede escribir el LOG"), std::string::npos);

    const std::string log = bytes("Log/e-Mail_LOG.Log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    const std::vector<std::string> lines = logLines();
    std::size_t recordsLogged = 0;
    for (const std::string& line : lines) {
        // A stamp opens a line (the banner carries one inside); a torn line
        // merged with the next carries a second one.
        const std::size_t stamp = line.find(" @ 08:05:33 a. m. ");
        if (stamp == std::string::npos) continue;
        if (line.rfind("-----|", 0) != 0) {
            EXPECT_EQ(line.rfind(kStamp, 0), 0u) << line;
        }
        EXPECT_EQ(line.find(" @ ", stamp + 1), std::string::npos) << line;
        if (line.rfind(S("Registro: "), 0) == 0) ++recordsLogged;
    }
    EXPECT_GT(recordsLogged, 0u);
    EXPECT_LT(recordsLogged, records.size());
    EXPECT_TRUE(anyLineHas(lines, "Finaliza Lectura de Relojes ...  ERROR: 61 - Disco lleno", ""));
}

}  // namespace
}  // namespace corwin::exporter::testing
