#include "exporter/base/run_log.h"

#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "exporter_test_support.h"
#include "runtime/scope_guard.h"

namespace corwin::exporter::testing {
namespace {

using RunLogTest = ExporterTest;

TEST_F(RunLogTest, ModesWriteTheirLinesStampedAndEncodedAsTheSuiteKeepsFiles) {
    EXPECT_FALSE(writeLog(LogMode::Start, "Entrando al Programa de emisión de Correos ..."));
    EXPECT_FALSE(writeLog(LogMode::Entry, ""));
    EXPECT_FALSE(writeLog(LogMode::End, "Finalizando el LOG del e-Mail ..."));

    const std::string banner =
        "-----| DLL Version: 1.0.0. | 21/03/2014 @ 08:05:33 a. m. |" + std::string(52, '-');
    const std::string expected = "\r\n" + banner + "\r\n\r\n" + kStamp +
                                 "Entrando al Programa de emisi\xF3n de Correos ...\r\n" + kStamp +
                                 "\r\n" + kStamp + "Finalizando el LOG del e-Mail ...\r\n" +
                                 std::string(107, '-') + "\r\n";
    EXPECT_EQ(bytes("Log/e-Mail_LOG.Log"), expected);
}

TEST_F(RunLogTest, AStampCarriesTheSecondTheLineWasWrittenIn) {
    const struct {
        double fraction;
        const char* stamp;
    } cases[] = {{0.0, "08:05:33"},
                 {0.001, "08:05:33"},
                 {0.5, "08:05:33"},
                 {0.95, "08:05:33"},
                 {0.999, "08:05:33"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        fs::remove_all(at("Log"));
        setFixedNow(addSeconds(moment(2014, 3, 21, 8, 5, 33), c.fraction));
        logEntry("x");
        EXPECT_EQ(bytes("Log/e-Mail_LOG.Log"),
                  std::string("21/03/2014 @ ") + c.stamp + " a. m. x\r\n");
    }
}

// The stamp is made once a second; a clock fixed, moved or let run again
// within that second still shows at once.
TEST_F(RunLogTest, TheStampFollowsTheClockAsItIsFixedMovedAndLetRun) {
    setFixedNow(moment(2014, 3, 21, 8, 5, 33));
    logEntry("a");
    setFixedNow(moment(2014, 3, 21, 20, 0, 0));
    logEntry("b");
    setFixedNow(std::nullopt);
    logEntry("c");
    setFixedNow(moment(2014, 3, 21, 8, 5, 33));
    logEntry("d");
    const std::string log = bytes("Log/e-Mail_LOG.Log");
    const std::string first = "21/03/2014 @ 08:05:33 a. m. a\r\n21/03/2014 @ 08:00:00 p. m. b\r\n";
    ASSERT_EQ(log.substr(0, first.size()), first);
    const std::string running = log.substr(first.size(), log.find("c\r\n") + 3 - first.size());
    EXPECT_EQ(running.find("2014"), std::string::npos) << running;
    EXPECT_EQ(log.substr(first.size() + running.size()), "21/03/2014 @ 08:05:33 a. m. d\r\n");
}

TEST_F(RunLogTest, LinesWrittenTogetherGoIntoTheHeldLogInTheirPlace) {
    // Without a holder nothing is written: the caller goes line by line.
    const HeldLogWrite loose = writeHeldLogLines({"suelta"});
    EXPECT_FALSE(loose.held);
    EXPECT_FALSE(loose.failure);
    EXPECT_FALSE(fs::exists(at("Log/e-Mail_LOG.Log")));
    logEntry("uno");
    {
        HeldRunLog held;
        const HeldLogWrite taken = writeHeldLogLines({"dos", "línea\u00A0tres"});
        EXPECT_TRUE(taken.held);
        EXPECT_FALSE(taken.failure);
        logEntry("cuatro");
    }
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{kStamp + "uno", kStamp + "dos", kStamp + "línea\u00A0tres",
                                        kStamp + "cuatro"}));
    EXPECT_NE(bytes("Log/e-Mail_LOG.Log").find("l\xEDnea\xA0tres\r\n"), std::string::npos);
}

TEST_F(RunLogTest, AppendsToAnExistingLogAndFindsTheFolderWhateverItsCase) {
    writeBytes("log/e-mail_log.log", "old\r\n");
    logEntry("nuevo");
    EXPECT_FALSE(fs::exists(at("Log")));
    EXPECT_EQ(bytes("log/e-mail_log.log"), "old\r\n" + kStamp + "nuevo\r\n");
}

TEST_F(RunLogTest, AnUnwritableLogIsReturnedAsAFailure) {
    // A folder where the log file should be cannot be opened, whoever runs the test.
    fs::create_directories(at("Log/e-Mail_LOG.Log"));
    const LogWrite inFilesPlace = writeLog(LogMode::Entry, "x");
    ASSERT_TRUE(inFilesPlace);
    EXPECT_EQ(inFilesPlace->number, err::PathFileAccessError);
    fs::remove_all(at("Log"));
    writeBytes("Log", "a file in the folder's place");
    const LogWrite inFoldersPlace = writeLog(LogMode::Entry, "x");
    ASSERT_TRUE(inFoldersPlace);
    EXPECT_EQ(inFoldersPlace->number, err::PathFileAccessError);
}

// The log remembers its first failed write, from whichever thread, until a
// run's start forgets it; later failures and writes that succeed leave it.
TEST_F(RunLogTest, TheFirstFailedWriteIsKeptUntilTheRunStartForgetsIt) {
    logEntry("bien");
    EXPECT_EQ(firstLogFailure(), std::nullopt);
    fs::remove_all(at("Log"));
    fs::create_directories(at("Log/e-Mail_LOG.Log"));
    const LogWrite first = writeLog(LogMode::Entry, "x");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, err::PathFileAccessError);
    // Another failure, of another kind, on another thread.
    setInstallRoot(root() / "missing");
    std::thread([] { logEntry("y"); }).join();
    EXPECT_EQ(firstLogFailure(), first);

    forgetLogFailures();
    EXPECT_EQ(firstLogFailure(), std::nullopt);
    std::thread([] { logEntry("z"); }).join();
    ASSERT_TRUE(firstLogFailure());
    EXPECT_EQ(firstLogFailure()->number, err::PathNotFound);
    EXPECT_NE(firstLogFailure(), first);
}

// A log held open whose write stops half-way (the file may grow no further)
// keeps the whole lines that reached it, and the lines written after it each
// begin a line of their own.
TEST_F(RunLogTest, AHeldLogCutShortHalfWayKeepsWholeLinesAndGoesOn) {
    logEntry("antes");
    const std::size_t before = bytes("Log/e-Mail_LOG.Log").size();
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto restore = onScopeExit([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    });
    {
        HeldRunLog held;
        for (int i = 0; i < 100; ++i) logEntry("línea " + std::to_string(i));
        // Room for a few lines and a part of the next.
        rlimit small = old;
        small.rlim_cur = before + 3 * (kStamp.size() + 10) + 5;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const LogWrite cut = held.flush();
        ASSERT_TRUE(cut);
        EXPECT_EQ(firstLogFailure(), cut);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        logEntry("después");
        EXPECT_FALSE(held.flush());
    }
    const std::string log = bytes("Log/e-Mail_LOG.Log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    const std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), kStamp + "antes");
    EXPECT_EQ(lines.back(), kStamp + "después");
    // The kept lines are the first ones, whole and in order.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], kStamp + "línea " + std::to_string(i - 1));
    EXPECT_EQ(lines.size(), 5u) << "three whole lines fit";
}

// A process killed in the middle of a write can leave the log ending in part
// of a line. The next run's start cuts that part off and says so after its
// own first line, so its banner starts a line and the whole lines before
// stay; a log that ends whole is left as it is, and a single line (another
// run saying it stops, which holds no lock) never cuts.
TEST_F(RunLogTest, AStartCutsOffThePartOfALineAKilledRunLeft) {
    const std::string banner =
        "-----| DLL Version: 1.0.0. | 21/03/2014 @ 08:05:33 a. m. |" + std::string(52, '-');
    const std::string start = "\r\n" + banner + "\r\n\r\n" + kStamp + "Entrando ...\r\n";
    const auto cutNote = [](int bytes) {
        return kStamp + "Se quitaron " + std::to_string(bytes) +
               " bytes del final del LOG: una l\xEDnea incompleta que dej\xF3 una corrida "
               "interrumpida mientras escrib\xED"
               "a ...\r\n";
    };
    const std::string whole = kStamp + "uno\r\n" + kStamp + "dos\r\n";
    const struct {
        const char* name;
        LogMode mode;
        std::string before;
        std::string after;
    } cases[] = {
        {"a torn stamp", LogMode::Start, whole + "14/12/202", whole + start + cutNote(9)},
        {"a line without its LF", LogMode::Start, whole + kStamp + "tres\r",
         whole + start + cutNote(static_cast<int>(kStamp.size()) + 5)},
        {"nothing whole", LogMode::Start, "21/03/20", start + cutNote(8)},
        {"a whole log", LogMode::Start, whole, whole + start},
        {"an entry line", LogMode::Entry, whole + "14/12/202",
         whole + "14/12/202" + kStamp + "Entrando ...\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("Log/e-Mail_LOG.Log", c.before);
        EXPECT_FALSE(writeLog(c.mode, "Entrando ..."));
        EXPECT_EQ(bytes("Log/e-Mail_LOG.Log"), c.after);
    }
}

TEST_F(RunLogTest, MissingInstallRootMakesTheFirstWriteFail) {
    setInstallRoot(root() / "missing");
    const LogWrite failure = writeLog(LogMode::Start, "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, err::PathNotFound);  // the Log folder cannot be made
}

}  // namespace
}  // namespace corwin::exporter::testing
