/*
 * Tests how a run starts: reading CorSetUp.Ini, the LimiteReloj visit limit, a missing
 * configuration, a log that cannot be written, and the exit status. Each test writes files under
 * the ExporterTest root with helpers such as writeConfig and writeList. It then calls
 * LoadSettings, runMain or CheckInstallation, giving them a FakeLink for the terminals and a
 * mailer. Results are checked through the link's recorded calls and limits, the messages that
 * platform_ shows, the log lines and the diagnostics_ stream.
 */
#include "exporter/program/startup.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "exporter/program/installation_check.h"
#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

using StartupTest = ExporterTest;

// The expected values are written in the source's own text. So the Windows-1252 bytes (\xF1, \xF3,
// \xD3) and the UTF-8 bytes of the third case must both decode to the same strings. The fourth
// case also has no line end after its value, so a last line without CRLF must still be read.
TEST_F(StartupTest, SettingsAreReadWhateverTheKeyPaddingAndEncoding) {
    const std::string longValue(300, 'x');
    const struct {
        const char* name;
        std::string bytes;
        Settings expected;
    } cases[] = {
        {"keys without blank filling",
         "[SetUp.System]\r\nOpci\xF3n 0=a@example.com\r\nOpci\xF3n 1=Cliente\r\nOpci\xF3n 2=Yo\r\n",
         {"a@example.com", "Cliente", "Yo"}},
        {"blank-filled keys, blanks around values, other case",
         "[ setup.system ]\r\nOPCI\xD3N 0   =   b@example.com  \r\nopci\xF3n 2  = Se\xF1or \r\n",
         {"b@example.com", "", "Señor"}},
        {"UTF-8 file",
         "[SetUp.System]\r\nOpci\xC3\xB3n 1=Compa\xC3\xB1\xC3\xAD"
         "a\r\n",
         {"", "Compañía", ""}},
        {"a long value is cut to 254 characters",
         "[SetUp.System]\r\nOpci\xF3n 0=" + longValue,
         {std::string(254, 'x'), "", ""}},
        {"another section only", "[Relojes]\r\nOpci\xF3n 0=z\r\n", {"", "", ""}},
    };
    // The same file is overwritten for every case, so one case's keys never leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("CorSetUp.Ini", c.bytes);
        const Settings s = LoadSettings();
        EXPECT_EQ(s.MailTo, c.expected.MailTo);
        EXPECT_EQ(s.ClientName, c.expected.ClientName);
        EXPECT_EQ(s.SenderName, c.expected.SenderName);
    }
    // None of the cases may raise a message box, not even the file whose only section is
    // [Relojes].
    EXPECT_TRUE(platform_->shown().empty());
    // The name is matched whatever its letter case: a renamed corsetup.INI still loads without
    // throwing or showing anything.
    fs::rename(at("CorSetUp.Ini"), at("corsetup.INI"));
    EXPECT_NO_THROW(LoadSettings());
    EXPECT_TRUE(platform_->shown().empty());
}

// Values out of range saturate instead of failing. "99999999999999999999" becomes 100 × 366 × 24 ×
// 60 = 52,704,000 minutes, with no log line. An empty value quietly gives the default of 10. Only
// 0, negatives, fractions and words give the default and log one line.
TEST_F(StartupTest, LimiteRelojIsAWholeNumberOfMinutesOrTheDefaultWithALogLine) {
    using std::chrono::minutes;
    const struct {
        const char* value;  // nullptr: no key
        minutes expected;
        bool logged;
    } cases[] = {
        {nullptr, minutes(10), false},
        {"3", minutes(3), false},
        {" 45 ", minutes(45), false},
        {"99999999999999999999", minutes(100LL * 366 * 24 * 60), false},
        {"", minutes(10), false},
        {"0", minutes(10), true},
        {"-5", minutes(10), true},
        {"1.5", minutes(10), true},
        {"diez", minutes(10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "no key");
        // The log folder is removed so that each case counts only the line its own load wrote.
        fs::remove_all(at("Log"));
        writeConfig();
        if (c.value) writeExporterSetting("LimiteReloj", c.value);
        EXPECT_EQ(LoadSettings().visitLimit, c.expected);
        const std::string line =
            S("LimiteReloj=" + Trim(c.value ? c.value : "") +
              " de [Exportador] no es un número entero de minutos de 1 o más; cada visita a un "
              "reloj dura a lo más 10 minutos ...");
        // When nothing was logged the log file may not exist at all, so an empty list stands in
        // for it.
        const auto log =
            fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines() : std::vector<std::string>{};
        EXPECT_EQ(std::count(log.begin(), log.end(), line), c.logged ? 1 : 0);
    }
}

// With width 1 or 3 the three terminals are visited one at a time or together. Either way the link
// must record three limits, one for each terminal, each of 3 minutes.
TEST_F(StartupTest, TheRunGivesTheVisitLimitToEveryLink) {
    // Each terminal visited at the same time has a link of its own.
    for (const int width : {1, 3}) {
        SCOPED_TRACE(std::to_string(width) + " at a time");
        FakeLink device;
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL"),
                            fakeTerminal("127.0.0.2", 2, "SHORTMODEL"),
                            fakeTerminal("127.0.0.3", 3, "SHORTMODEL")};
        writeConfig();
        writeExporterSetting("LimiteReloj", "3");
        writeList({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
        RecordingMailer mailer;
        EXPECT_EQ(runMain(device, mailer, width), ExitStatus::Finished);
        const std::vector<std::chrono::milliseconds> limits = device.visitLimits();
        EXPECT_EQ(limits.size(), 3u);
        for (const auto limit : limits) EXPECT_EQ(limit, std::chrono::minutes(3));
    }
    // --check talks with the terminals as a run would, held to the same limit.
    NoMailTransport noMail(false);
    FakeLink device;
    device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL")};
    writeList({"127.0.0.1"});
    std::ostringstream out;
    [[maybe_unused]] const ExitStatus checked = CheckInstallation(device, noMail, out);
    EXPECT_EQ(device.visitLimits(),
              std::vector<std::chrono::milliseconds>{std::chrono::minutes(3)});
}

// Unattended, the question is answered No, so the run ends with ConfigurationRefused. The file is
// not created and the link is never called.
TEST_F(StartupTest, AMissingConfigurationAsksAndUnattendedStopsBeforeAnyTerminal) {
    writeList({"10.0.0.1"});
    FakeLink device;
    RecordingMailer mailer;
    EXPECT_EQ(runMain(device, mailer), ExitStatus::ConfigurationRefused);
    ASSERT_EQ(platform_->shown().size(), 1u);
    const ui::Message& m = platform_->shown()[0];
    EXPECT_EQ(m.title, "ERROR 38. [AscFile]");
    const std::string path = (root() / "CorSetUp.Ini").string();
    EXPECT_EQ(m.text,
              "NO existe AscFile de Control: [" + path + "].\r\n\r\nDesea Generarlo ahorita ?");
    EXPECT_EQ(m.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(m.icon, ui::Icon::Critical);
    EXPECT_EQ(m.unattended, ui::Answer::No);
    EXPECT_FALSE(fs::exists(at("CorSetUp.Ini")));
    EXPECT_TRUE(device.calls.empty());
    // The log says which file is missing.
    const auto start = startOfRun();
    // Unattended nobody answers the question: the next line says the run ends.
    const std::string ends = "Sin el archivo de configuración " + path +
                             " la corrida termina aquí: no se lee ni se borra ningún reloj y no "
                             "se envía correo; créelo (hay un ejemplo CorSetUp.Ini con la "
                             "documentación) ...";
    // The log keeps the first four lines of a run's start, then the question as one line, then the
    // line that says the run ends.
    EXPECT_EQ(logLines(), joined({std::vector<std::string>(start.begin(), start.begin() + 4),
                                  {S("ERROR 38. [AscFile] - NO existe AscFile de Control: [" +
                                     path + "]. Desea Generarlo ahorita ?"),
                                   S(ends)}}));
    EXPECT_NE(diagnostics_.str().find(ends), std::string::npos) << diagnostics_.str();
    // The marker folders are still made even though the run stops before any terminal.
    for (const char* marker :
         {"Log/Log.Dir", "Respaldos/Respaldos.Dir", "Utiles/Utiles.Dir", "ZKM/ZKM.Dir"}) {
        EXPECT_TRUE(fs::exists(at(marker))) << marker;
    }
}

// Only UTF-16 and UTF-32 are taken for wide text: with a byte order mark,
// or without one by NUL bytes in the places of every character; 8-bit text,
TEST_F(StartupTest, AMissingConfigurationAnsweredYesGoesOnWithEmptySettings) {
    // Answering Yes goes on with empty settings, so the single listed terminal is opened on port
    // 4370. The run ends Incomplete rather than Finished.
    writeList({"10.0.0.1"});
    platform_->queueAnswer(ui::Answer::Yes);
    FakeLink device;
    RecordingMailer mailer;
    EXPECT_EQ(runMain(device, mailer), ExitStatus::Incomplete);
    EXPECT_EQ(device.calls.front(), "open 10.0.0.1:4370");
}

TEST_F(StartupTest, ALogThatCannotBeWrittenStopsWithAClearMessage) {
    writeConfig();
    writeList({"10.0.0.1"});
    // A folder in place of the log file makes the log unwritable.
    fs::create_directories(at("Log/e-Mail_LOG.Log"));
    FakeLink device;
    RecordingMailer mailer;
    EXPECT_EQ(runMain(device, mailer), ExitStatus::Stopped);
    EXPECT_NE(diagnostics_.str().find("no se puede escribir el LOG"), std::string::npos);
    EXPECT_NE(diagnostics_.str().find("e-Mail_LOG.Log"), std::string::npos);
    // The log is checked before any terminal is opened and before the ZKM folder is made.
    EXPECT_TRUE(device.calls.empty());
    EXPECT_FALSE(fs::exists(at("ZKM")));
}

// Each case rebuilds the configuration, the list and a single terminal. With an empty list the
// terminal exists but is never asked for (status 3). Identity OTRO is not the SHORTMODEL model the
// other cases expect (status 4). A failing mailer turns records that were read into status 5.
TEST_F(StartupTest, TheExitStatusTellsHowTheRunEnded) {
    const struct {
        const char* name;
        std::vector<std::string> list;
        std::string identity;
        bool mailFails;
        int status;  // the process's exit status
    } cases[] = {
        {"records mailed", {"10.0.0.1"}, "SHORTMODEL", false, 0},
        {"no terminals", {}, "SHORTMODEL", false, 3},
        {"unregistered terminal", {"10.0.0.1"}, "OTRO", false, 4},
        {"mail failed", {"10.0.0.1"}, "SHORTMODEL", true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig();
        writeList(c.list);
        FakeLink device;
        FakeTerminal t;
        t.address = "10.0.0.1";
        t.identity = c.identity;
        t.records = {shortRecord(1, "21/03/2014 08:05:33")};
        device.terminals.push_back(t);
        RecordingMailer mailer;
        mailer.fails = c.mailFails;
        EXPECT_EQ(static_cast<int>(runMain(device, mailer)), c.status);
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
