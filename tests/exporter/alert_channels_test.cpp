// The alert's channels: the command of AvisoComando= (its words, how it is
// run and how each way it can end is told), both channels together, and an
// alert no channel took, told by the next run that can.

#include "exporter/report/alert_channels.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "exporter/config/command_words.h"
#include "exporter/report/alert_command.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_records.h"
#include "exporter_test_support.h"
#include "runtime/scope_guard.h"
#include "tests/support/test_support.h"

namespace corwin::exporter::testing {
namespace {

using namespace std::chrono_literals;

// An executable shell script in `folder`.
fs::path script(const test_support::TempFolder& folder, const std::string& name,
                const std::string& body) {
    const fs::path file = folder.file(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

std::map<std::string, std::string> environmentIn(const fs::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Split as a shell splits words, with nothing expanded; what only a shell
// could do is refused with where it is.
TEST(CommandWords, SplitAsAShellWouldAndRefuseWhatOnlyAShellDoes) {
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        Words words;
        const char* problem;  // a part of it; empty: split
    } cases[] = {
        {"/usr/bin/x a b", {"/usr/bin/x", "a", "b"}, ""},
        {"  x \t 'a b'  \"c d\"  ", {"x", "a b", "c d"}, ""},
        {"x 'it'\\''s' a\\ b ''", {"x", "it's", "a b", ""}, ""},
        {"x \"say \\\"hi\\\" \\\\ back\\slash\"", {"x", "say \"hi\" \\ back\\slash"}, ""},
        {"x '$HOME | `y`' señal", {"x", "$HOME | `y`", "señal"}, ""},
        {"curl --data-binary @- https://127.0.0.1/h?a=1#b",
         {"curl", "--data-binary", "@-", "https://127.0.0.1/h?a=1#b"},
         ""},
        {"x 'abierta", {}, "falta cerrar la comilla ' abierta en el carácter 3"},
        {"ñ \"abierta", {}, "falta cerrar la comilla \" abierta en el carácter 3"},
        {"x a\\", {}, "termina en una barra invertida"},
        {"x | y", {}, "usa | fuera de comillas, que aquí no es un operador (en el carácter 3)"},
        {"x > f", {}, "usa > fuera de comillas"},
        {"x $HOME", {}, "usa $ fuera de comillas simples, y aquí no se expande nada"},
        {"x \"$HOME\"", {}, "usa $ en el carácter 4 fuera de comillas simples"},
        {"x `y`", {}, "usa ` fuera de comillas simples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandWords split = splitCommandWords(c.line);
        EXPECT_EQ(split.words, c.words);
        if (*c.problem == '\0') {
            EXPECT_EQ(split.problem, "");
        } else {
            EXPECT_NE(split.problem.find(c.problem), std::string::npos) << split.problem;
        }
    }
}

TEST(CommandWords, AnUnsplittableAvisoComandoIsASettingNotTaken) {
    test_support::TempFolder folder("alert_command_setting");
    const fs::path config =
        folder.file("CorSetUp.Ini",
                    "[Exportador]\r\nAviso=sistemas@example.com\r\nAvisoComando=/usr/bin/x 'a\r\n");
    const ExporterSettings settings = readExporterSettings(config);
    EXPECT_TRUE(settings.alertCommand.empty());
    EXPECT_TRUE(settings.alerts()) << "the mail still alerts";
    const SettingProblem* problem = settings.problemOf("AvisoComando");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text,
              "AvisoComando=/usr/bin/x 'a de [Exportador] no se puede separar en palabras: falta "
              "cerrar la comilla ' abierta en el carácter 12; los avisos no se entregan a ninguna "
              "orden");

    const fs::path good = folder.file(
        "Good.Ini",
        "[Exportador]\r\nAvisoComando=/usr/bin/curl --data-binary @- 'https://127.0.0.1/a b'\r\n");
    const ExporterSettings taken = readExporterSettings(good);
    EXPECT_EQ(taken.alertCommand, (std::vector<std::string>{"/usr/bin/curl", "--data-binary", "@-",
                                                            "https://127.0.0.1/a b"}));
    EXPECT_TRUE(taken.problems.empty());
}

// The command reads the alert's text and sees its facts beside the run's
// own environment; what it prints is caught, not mixed into the run's
// output, and nothing else the run has open reaches it.
TEST(AlertCommand, GetsTheTextAndTheFactsAndKeepsItsOutputApart) {
    test_support::TempFolder folder("alert_command");
    const fs::path recorder = script(folder, "recorder.sh",
                                     "cat > \"$1\"\n"
                                     "env > \"$2\"\n"
                                     "if [ -e /proc/$$/fd/$3 ]; then echo leaked > \"$1.fd\"; fi\n"
                                     "echo 'lo tomé'\n"
                                     "echo 'nada que decir' >&2\n");
    // A descriptor the run has open without close-on-exec.
    const int open = ::open((folder / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(open, 0);
    const auto closeHeld = onScopeExit([&] { ::close(open); });
    ::setenv("CORVANA_ESTADO", "viejo", 1);
    const auto unset = onScopeExit([] { ::unsetenv("CORVANA_ESTADO"); });

    AlertCommand command;
    command.words = {recorder.string(), (folder / "in.txt").string(), (folder / "env.txt").string(),
                     std::to_string(open)};
    command.text = "Línea uno\ncon acentos: ñ é\n";
    command.environment = {{"CORVANA_ESTADO", "6"},
                           {"CORVANA_CLASE", "aviso"},
                           {"CORVANA_ASUNTO", "Pakto_eMail en h: corrida con estado 6"}};
    ::testing::internal::CaptureStdout();
    const AlertCommandResult result = runAlertCommand(command);
    const std::string ours = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(result.tookIt()) << result.text(command.limit);
    EXPECT_EQ(result.text(command.limit), "terminó con 0: nada que decir");
    EXPECT_EQ(result.firstOutput, "lo tomé");
    EXPECT_EQ(ours, "") << "the command's output went into the run's";
    EXPECT_EQ(contentOf(folder / "in.txt"), command.text);
    EXPECT_FALSE(fs::exists(folder / "in.txt.fd")) << "a descriptor of the run reached it";
    const auto env = environmentIn(folder / "env.txt");
    EXPECT_EQ(env.at("CORVANA_ESTADO"), "6") << "ours replaces an inherited one";
    EXPECT_EQ(env.at("CORVANA_CLASE"), "aviso");
    EXPECT_EQ(env.at("CORVANA_ASUNTO"), "Pakto_eMail en h: corrida con estado 6");
    EXPECT_EQ(env.at("PATH"), std::getenv("PATH")) << "the inherited environment stays";
}

// Every way a command can end is told, and none of them holds the run: a
// command past its limit is killed with everything it started.
TEST(AlertCommand, EachEndIsToldAndNoneHoldsTheRun) {
    test_support::TempFolder folder("alert_command_ends");
    const fs::path notExecutable = folder.file("plain.sh", "#!/bin/sh\nexit 0\n");
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path left = folder / "left.pid";
    using Ending = AlertCommandResult::Ending;
    const struct {
        const char* name;
        std::vector<std::string> words;  // empty: the script `body`
        std::string body;
        std::string text;
        Ending ending;
        int code;
        std::string told;
    } cases[] = {
        {"fails",
         {},
         "echo\necho 'sin red: 127.0.0.1:9' >&2\necho otra >&2\nexit 3",
         "aviso",
         Ending::Exited,
         3,
         "terminó con 3: sin red: 127.0.0.1:9"},
        {"killed by a signal",
         {},
         "kill -KILL $$",
         "aviso",
         Ending::Signalled,
         SIGKILL,
         "terminó por la señal SIGKILL (9)"},
        {"hangs past its limit, with a child of its own",
         {},
         "sleep 600 & echo $! > '" + left.string() + "'\nsleep 600",
         "aviso",
         Ending::TimedOut,
         0,
         "no terminó en 2 s y se detuvo con SIGKILL"},
        {"hangs with its input and output open",
         {},
         "exec sleep 600",
         std::string(256 * 1024, 'a'),
         Ending::TimedOut,
         0,
         "no terminó en 300 ms y se detuvo con SIGKILL"},
        {"does not exist",
         {"/nonexistent/corvana-aviso"},
         "",
         "aviso",
         Ending::NotStarted,
         0,
         "no existe"},
        {"is not on PATH",
         {"corvana-aviso-que-no-existe", "a"},
         "",
         "aviso",
         Ending::NotStarted,
         0,
         "no existe"},
        {"cannot be run",
         {notExecutable.string()},
         "",
         "aviso",
         Ending::NotStarted,
         0,
         "no se puede ejecutar (sin permiso de ejecución)"},
        {"reads none of a long text",
         {},
         "exit 0",
         std::string(1024 * 1024, 'x'),
         Ending::Exited,
         0,
         "terminó con 0"},
        {"floods its output",
         {},
         "head -c 1000000 /dev/zero | tr '\\0' 'x'\nexit 0",
         "aviso",
         Ending::Exited,
         0,
         "terminó con 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertCommand command;
        command.words =
            c.words.empty() ? std::vector<std::string>{script(folder, "c.sh", c.body)} : c.words;
        command.text = c.text;
        // A command that ends by itself gets the product's limit, so a slow
        // machine never turns its end into a kill; one that hangs a short
        // one, long enough for the first to have started its child.
        command.limit = c.ending != Ending::TimedOut ? std::chrono::milliseconds(kAlertCommandLimit)
                        : c.told.find(" 2 s ") != std::string::npos ? 2000ms
                                                                    : 300ms;
        const AlertCommandResult result = runAlertCommand(command);
        EXPECT_EQ(result.ending, c.ending) << result.text(command.limit);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.text(command.limit), c.told);
        EXPECT_FALSE(result.tookIt() && c.ending != Ending::Exited);
    }
    // The child the hanging command started went with it.
    ASSERT_TRUE(fs::exists(left)) << "the hanging command never started its child";
    const pid_t child = std::stoi(contentOf(left));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone =
            ::kill(child, 0) != 0 ||
            contentOf("/proc/" + std::to_string(child) + "/stat").find(") Z ") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "process " << child << " outlived its command";
}

class AlertChannelsTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
        calls_ = at("calls");
        fs::create_directories(calls_);
        // Each call leaves its input and environment as N.in and N.env;
        // with a file "fail" there it fails.
        recorder_ = script(folder_, "recorder.sh",
                           "n=$(( $(cat \"$1/count\" 2>/dev/null || echo 0) + 1 ))\n"
                           "echo $n > \"$1/count\"\n"
                           "cat > \"$1/$n.in\"\nenv > \"$1/$n.env\"\n"
                           "if [ -e \"$1/fail\" ]; then echo 'webhook: 503' >&2; exit 22; fi\n");
    }
    void useCommand() {
        writeExporterSetting("AvisoComando", recorder_.string() + " " + calls_.string());
    }
    int calls() const {
        return fs::exists(calls_ / "count") ? std::stoi(contentOf(calls_ / "count")) : 0;
    }
    std::string input(int call) const { return contentOf(calls_ / (std::to_string(call) + ".in")); }
    std::map<std::string, std::string> environment(int call) const {
        return environmentIn(calls_ / (std::to_string(call) + ".env"));
    }
    // A run of two terminals ending `status` at `hour` of the first of
    // December, the second terminal refused unless the status is 0.
    RunReport runAt(int hour, int status) const {
        RunReport report;
        report.start =
            std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) + std::chrono::hours(hour);
        report.end = report.start + 2min;
        report.status = status;
        report.declared = 2;
        for (int position : {1, 2}) {
            TerminalReport t;
            t.position = position;
            t.line = t.name = t.address = "127.0.0." + std::to_string(4 + position);
            t.outcome =
                position == 2 && status != 0 ? TerminalOutcome::Refused : TerminalOutcome::Read;
            report.terminals.push_back(t);
        }
        return report;
    }
    void keep(const RunReport& report, bool mailFails, bool commandFails = false) {
        mailer_.notices.clear();
        mailer_.fails = mailFails;
        if (commandFails) {
            std::ofstream(calls_ / "fail") << "";
        } else {
            fs::remove(calls_ / "fail");
        }
        keepRunRecords(report, readExporterSettings(configFilePath()), mailer_, diagnostics_);
    }
    bool logHas(const std::string& piece) const {
        const std::vector<std::string> log = logLines();
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(piece) != std::string::npos;
        });
    }
    nlohmann::json state() const {
        return nlohmann::json::parse(contentOf(at("Diario/Aviso.json")));
    }

    test_support::TempFolder folder_{"alert_channels"};
    fs::path calls_, recorder_;
    RecordingMailer mailer_;
};

// With the mail server down, the command tells the alert at once, its text
// saying the mail failed; the mail gets the alert, marked as missed, as soon
// as it works, and the command does not get it twice; the recovery goes to
// both.
TEST_F(AlertChannelsTest, TheCommandTellsWhileTheMailIsDownAndTheMailLaterSaysItMissed) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    useCommand();

    const RunReport down = runAt(0, 5);
    keep(down, true);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    const std::string subject = mailer_.notices[0].subject;
    ASSERT_EQ(calls(), 1);
    EXPECT_TRUE(
        input(1).starts_with("(Este aviso NO se pudo enviar por correo a "
                             "sistemas@example.com (Aviso= de [Exportador]); ERROR: 1001 "
                             "- servidor inalcanzable)\n\nLa corrida de Pakto_eMail en "))
        << input(1);
    EXPECT_EQ(input(1).find('\r'), std::string::npos) << "the command's text has LF line ends";
    const auto env = environment(1);
    EXPECT_EQ(env.at("CORVANA_CLASE"), "aviso");
    EXPECT_EQ(env.at("CORVANA_ESTADO"), "5");
    EXPECT_EQ(env.at("CORVANA_ASUNTO"), subject);
    EXPECT_EQ(env.at("CORVANA_RESUMEN"), summaryLine(down));
    EXPECT_EQ(env.at("CORVANA_RAIZ"), root().string());
    EXPECT_FALSE(env.at("CORVANA_EQUIPO").empty());
    EXPECT_TRUE(
        logHas("El aviso a sistemas@example.com (Aviso= de [Exportador]) NO se envió; "
               "ERROR: 1001 - servidor inalcanzable"));
    EXPECT_TRUE(logHas("Aviso de la corrida (estado 5) entregado a AvisoComando= (" +
                       recorder_.string() + " " + calls_.string() + "; terminó con 0) ..."));
    EXPECT_EQ(state().value("told", true), true);
    EXPECT_EQ(state()["missed_by"], nlohmann::json::array({"mail"}));

    // Still down: nothing new for the command, the mail tried again.
    keep(runAt(1, 5), true);
    EXPECT_EQ(mailer_.notices.size(), 1u);
    EXPECT_EQ(calls(), 1);

    // The mail works: it gets the alert, marked with when it was missed.
    keep(runAt(2, 5), false);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    EXPECT_EQ(mailer_.notices[0].subject,
              subject + " (no se pudo enviar el " + isoMoment(down.end) + ")");
    EXPECT_TRUE(mailer_.notices[0].body.starts_with("Este aviso no se pudo enviar el " +
                                                    isoMoment(down.end)))
        << mailer_.notices[0].body;
    EXPECT_EQ(calls(), 1) << "the command had it already";
    EXPECT_FALSE(state().contains("missed_by"));

    keep(runAt(3, 5), false);
    EXPECT_TRUE(mailer_.notices.empty());
    keep(runAt(4, 0), false);
    ASSERT_EQ(mailer_.notices.size(), 1u);
    EXPECT_TRUE(mailer_.notices[0].subject.ends_with("(normal de nuevo)"));
    ASSERT_EQ(calls(), 2);
    EXPECT_EQ(environment(2).at("CORVANA_CLASE"), "normal");
    EXPECT_EQ(environment(2).at("CORVANA_ESTADO"), "0");
    EXPECT_FALSE(fs::exists(at("Diario/Aviso.json")));
}

// An alert no channel took is kept as not told and told, marked with when it
// could not be, by the next run that can tell anything; then the recovery
// when that run needs none. Each case is a sequence of runs (status, mail
// works?), from no alert outstanding, with the alerts each tells.
TEST_F(AlertChannelsTest, AMissedAlertIsToldByTheNextRunThatCanThenTheRecovery) {
    writeExporterSetting("Aviso", "sistemas@example.com");
    struct Run {
        int status;
        bool mailWorks;
        // What each alert tried holds, in order: "6 marked" an alert of
        // status 6 marked as missed, "6" one unmarked, "6 names missed" a new
        // alert whose first line names the missed one, "0" the recovery.
        std::vector<std::string> alerts;
        const char* line;  // a piece of the run's last log line
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
    } cases[] = {
        {"the same state: its alert, marked, then the recovery",
         {{6, false, {"6"}, "queda pendiente desde el {0}"},
          {6, false, {"6 marked"}, "NO se envió; sigue pendiente; ERROR: 1001"},
          {6, true, {"6 marked"}, "(no se pudo enviar el {0}"},
          {6, true, {}, "Aviso no enviado: igual que el aviso del {2}"},
          {0, true, {"0"}, "Aviso de normalidad (estado 0) enviado a"}}},
        {"another state: a new alert naming the missed one",
         {{6, false, {"6"}, "queda pendiente desde el {0}"},
          {5, false, {"5 names missed"}, "queda pendiente desde el {0}"},
          {6, true, {"6 names missed"}, "Aviso de la corrida (estado 6) enviado a"},
          {0, true, {"0"}, "Aviso de normalidad (estado 0) enviado a"}}},
        {"a normal run: the missed alert, then the recovery",
         {{6, false, {"6"}, "queda pendiente"},
          {0, false, {"6 marked"}, "NO se envió; sigue pendiente"},
          {0, true, {"6 marked", "0"}, "Aviso de normalidad (estado 0) enviado a"},
          {0, true, {}, ""}}},
        {"a stop or another run under way changes nothing",
         {{6, false, {"6"}, "queda pendiente"},
          {8, true, {}, "no se envía: la corrida se detuvo por una señal"},
          {7, true, {}, ""},
          {6, true, {"6 marked"}, "(no se pudo enviar el {0}"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(at("Diario/Aviso.json"));
        int hour = 0;
        for (const Run& run : c.runs) {
            SCOPED_TRACE("hour " + std::to_string(hour));
            const std::size_t logBefore =
                fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines().size() : 0;
            keep(runAt(hour++, run.status), !run.mailWorks);
            ASSERT_EQ(mailer_.notices.size(), run.alerts.size());
            for (std::size_t i = 0; i < run.alerts.size(); ++i) {
                const std::string& expected = run.alerts[i];
                const std::string& subject = mailer_.notices[i].subject;
                const std::string& body = mailer_.notices[i].body;
                EXPECT_NE(subject.find("corrida con estado " + expected.substr(0, 1)),
                          std::string::npos)
                    << subject;
                const bool marked = expected.ends_with(" marked");
                EXPECT_EQ(
                    subject.ends_with(" (no se pudo enviar el " + isoMoment(runAt(0, 6).end) + ")"),
                    marked)
                    << subject;
                EXPECT_EQ(body.starts_with("Este aviso no se pudo enviar el " +
                                           isoMoment(runAt(0, 6).end)),
                          marked)
                    << body;
                EXPECT_EQ(
                    body.starts_with("Un aviso anterior no se pudo enviar el " +
                                     isoMoment(runAt(0, 6).end) + ": la corrida que terminó el "),
                    expected.ends_with(" names missed"))
                    << body;
            }
            const std::vector<std::string> log =
                fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines() : std::vector<std::string>{};
            std::string line = run.line;
            for (const int alertHour : {0, 2}) {
                const std::string mark = "{" + std::to_string(alertHour) + "}";
                if (const auto i = line.find(mark); i != std::string::npos) {
                    line.replace(i, mark.size(), isoMoment(runAt(alertHour, 6).end));
                }
            }
            if (line.empty()) {
                EXPECT_EQ(log.size(), logBefore) << log.back();
            } else {
                ASSERT_GT(log.size(), logBefore);
                EXPECT_NE(log.back().find(line), std::string::npos) << log.back();
            }
        }
    }
}

// The command alone: when it fails the alert is not told, and the next run
// whose command works tells it, marked; a command that hangs is killed and
// the run goes on to the mail.
TEST_F(AlertChannelsTest, ACommandThatFailsOrHangsLeavesTheAlertToTheNextRun) {
    useCommand();
    keep(runAt(0, 6), false, true);
    ASSERT_EQ(calls(), 1);
    EXPECT_TRUE(logHas("El aviso por AvisoComando= de [Exportador] (" + recorder_.string() + " " +
                       calls_.string() + ") NO se entregó: terminó con 22: webhook: 503"));
    EXPECT_EQ(state()["told"], false);
    keep(runAt(1, 6), false);
    ASSERT_EQ(calls(), 2);
    EXPECT_EQ(environment(2)
                  .at("CORVANA_ASUNTO")
                  .ends_with(" (no se pudo enviar el " + isoMoment(runAt(0, 6).end) + ")"),
              true)
        << environment(2).at("CORVANA_ASUNTO");
    EXPECT_FALSE(state().contains("told"));

    fs::remove(at("Diario/Aviso.json"));
    writeExporterSetting("Aviso", "sistemas@example.com");
    writeExporterSetting("AvisoComando", script(folder_, "hangs.sh", "sleep 600").string());
    ExporterSettings settings = readExporterSettings(configFilePath());
    settings.alertCommandLimit = 200ms;
    mailer_.fails = false;
    keepRunRecords(runAt(2, 6), settings, mailer_, diagnostics_);
    EXPECT_EQ(mailer_.notices.size(), 1u);
    EXPECT_TRUE(logHas("NO se entregó: no terminó en 200 ms y se detuvo con SIGKILL"));
    EXPECT_EQ(state().value("told", true), true) << "the mail took it";

    // A command that cannot be split is told at every run's end.
    writeExporterSetting("AvisoComando", "/usr/bin/x 'a");
    keep(runAt(3, 6), false);
    EXPECT_TRUE(
        logHas("AvisoComando=/usr/bin/x 'a de [Exportador] no se puede separar en "
               "palabras"));
}

// A state file written before alerts could go untold was told; an untold
// one reads back as it was written.
TEST_F(AlertChannelsTest, AnOlderStateFileReadsAsTold) {
    fs::create_directories(at("Diario"));
    writeBytes("Diario/Aviso.json", R"({"status":6,"alerted":"2026-12-13T08:30:00-06:00",)"
                                    R"("reminded":"2026-12-13T08:30:00-06:00","terminals":[]})");
    const AlertStateReading older = readAlertState(at("Diario/Aviso.json"));
    ASSERT_TRUE(older.state) << older.problem;
    EXPECT_TRUE(older.state->told);
    EXPECT_TRUE(older.state->missedBy.empty());

    AlertState untold = *older.state;
    untold.told = false;
    untold.missedBy = {AlertChannel::Mail, AlertChannel::Command};
    untold.missed = untold.alerted + 1h;
    writeAlertState(at("Diario/Aviso.json"), untold);
    const AlertStateReading back = readAlertState(at("Diario/Aviso.json"));
    ASSERT_TRUE(back.state) << back.problem;
    EXPECT_FALSE(back.state->told);
    EXPECT_EQ(back.state->missedBy, untold.missedBy);
    EXPECT_EQ(back.state->missed, untold.missed);
}

}  // namespace
}  // namespace corwin::exporter::testing
