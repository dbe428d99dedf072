// The program itself, started with --gui on a real X screen as a person would
// start it, against emulated terminals on loopback addresses.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "exporter/terminal/protocol.h"
#include "runtime/text_file.h"
#include "tests/support/silent_server.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter {
namespace {

namespace fs = std::filesystem;

// A signal sent to the program once `when` holds.
struct SignalWhen {
    int signal = 0;
    std::function<bool()> when;
};

// Runs the program with DISPLAY and `environment` set; its exit status, or -1
// when it had to be stopped after `limit`.
int runProgram(const std::vector<std::string>& args, const std::string& display,
               std::chrono::seconds limit,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               SignalWhen stop = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (stop.signal != 0 && stop.when()) {
            kill(pid, stop.signal);
            stop.signal = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramWithWindows, RunsToTheEndOnAScreenAndClosesItsWindow) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "CORWIN_TEST_DISPLAY is not set";

    // Two terminals without records: nothing to mail, so no dialog waits for a person.
    terminal::Emulator emulator(terminal::numberedTerminals(2, 0, "ABC123", "127.0.3.11"), 4370);
    test_support::TempFolder root("gui_program");
    writeTextLines(root / "CorSetUp.Ini", {"[SetUp.System]", "Opción 0=nomina@example.com",
                                           "[Relojes]", "Reloj_01=01-ABC123"});
    writeTextLines(root / "IPs.txt", {"127.0.3.11 Entrada", "127.0.3.12 Salida"});

    EXPECT_EQ(runProgram({CORWIN_PAKTO_PATH, "--gui", "--root", root.path().string()}, display,
                         std::chrono::seconds(60)),
              0);

    const auto log = readTextLines(root / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    ASSERT_GE(log.size(), 3u);
    EXPECT_TRUE(log[log.size() - 3].ends_with("Finalizando el LOG del e-Mail ..."))
        << log[log.size() - 3];
    EXPECT_EQ(log[log.size() - 2], std::string(107, '-'));
    EXPECT_TRUE(
        log.back().ends_with("Resumen: 2 relojes, 2 leídos, 0 con falla, 0 registros, "
                             "0 apartados, sin correo"))
        << log.back();
    int clears = 0;
    for (const auto& line : log)
        clears += line.find("Clear registros del Reloj") != std::string::npos;
    EXPECT_EQ(clears, 2);
}

TEST(ProgramWithWindows, EndsByItselfWhenItsMessageIsNotAnswered) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "CORWIN_TEST_DISPLAY is not set";

    // A terminal missing from the register: the run stops on a message box
    // that nobody answers.
    terminal::Emulator emulator(terminal::numberedTerminals(1, 1, "ZZZ-UNKNOWN", "127.0.3.31"),
                                4370);
    test_support::TempFolder root("gui_unanswered");
    writeTextLines(root / "CorSetUp.Ini", {"[SetUp.System]", "Opción 0=nomina@example.com",
                                           "[Relojes]", "Reloj_01=01-ABC123"});
    writeTextLines(root / "IPs.txt", {"127.0.3.31 Entrada"});

    EXPECT_EQ(runProgram({CORWIN_PAKTO_PATH, "--gui", "--root", root.path().string()}, display,
                         std::chrono::seconds(60), {{"CORWIN_DIALOG_TIMEOUT", "2"}}),
              4);
    // The run stopped on the message, before the terminal was cleared.
    EXPECT_EQ(emulator.records(0).size(), 1u);
    const auto log = readTextLines(root / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("Reloj: {ZZZ-UNKNOWN}, NO Registrado") !=
                                       std::string::npos;
                            }),
              1);
}

// The windows are a plug-in the program loads; a stop signal still reaches the
// run in them: the terminal being read is left as it is and the run ends 8.
TEST(ProgramWithWindows, StopsOnSigtermWhileATerminalIsRead) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "CORWIN_TEST_DISPLAY is not set";

    // The terminal answers the record request only after a long while.
    std::vector<terminal::TerminalConfig> terminals =
        terminal::numberedTerminals(1, 3, "ABC123", "127.0.3.41");
    terminals[0].fault = terminal::Fault::Slow;
    terminals[0].delay = std::chrono::milliseconds(120'000);
    terminal::Emulator emulator(terminals, 4370);
    test_support::TempFolder root("gui_sigterm");
    writeTextLines(root / "CorSetUp.Ini", {"[SetUp.System]", "Opción 0=nomina@example.com",
                                           "[Relojes]", "Reloj_01=01-ABC123"});
    writeTextLines(root / "IPs.txt", {"127.0.3.41 Entrada"});

    const auto asked = [&] {
        const auto commands = emulator.commands(0);
        return std::find(commands.begin(), commands.end(), terminal::cmd::DataWriteRead) !=
               commands.end();
    };
    EXPECT_EQ(runProgram({CORWIN_PAKTO_PATH, "--gui", "--root", root.path().string()}, display,
                         std::chrono::seconds(60), {}, {SIGTERM, asked}),
              8);
    EXPECT_EQ(emulator.records(0).size(), 3u);
    const auto log = readTextLines(root / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) {
                               return line.find("Corrida detenida por la señal SIGTERM (15") !=
                                      std::string::npos;
                           }),
              log.end());
}

using test_support::SilentServer;

// A stop request while the mail server keeps the run waiting ends the
// program within moments, not after the mail error's box has waited out its
// time: the run ends 8, its record file kept for the next run.
TEST(ProgramWithWindows, AStopDuringASilentMailEndsTheProgramWithoutWaitingForItsBox) {
    const char* display = std::getenv("CORWIN_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "CORWIN_TEST_DISPLAY is not set";

    terminal::Emulator emulator(terminal::numberedTerminals(1, 2, "ABC123", "127.0.3.51"), 4370);
    SilentServer server;
    test_support::TempFolder root("gui_silent_mail");
    writeTextLines(
        root / "CorSetUp.Ini",
        {"[SetUp.System]", "Opción 0=nomina@example.com", "[Relojes]", "Reloj_01=01-ABC123",
         "[SetUp.Mail]", "Servidor=127.0.0.1", "Puerto=" + std::to_string(server.port()),
         "Usuario=nomina@example.com", "Clave=" + toolbox::Encripta("Clave#Prueba")});
    writeTextLines(root / "IPs.txt", {"127.0.3.51 Entrada"});

    // The boxes would wait a minute; the program must end well before.
    EXPECT_EQ(runProgram({CORWIN_PAKTO_PATH, "--gui", "--root", root.path().string()}, display,
                         std::chrono::seconds(20), {{"CORWIN_DIALOG_TIMEOUT", "60"}},
                         {SIGTERM, [&] { return server.called(); }}),
              8);
    const auto log = readTextLines(root / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) {
                               return line.find(
                                          "Corrida detenida por la señal SIGTERM (15): el "
                                          "envío del correo se interrumpió") != std::string::npos;
                           }),
              log.end());
    EXPECT_FALSE(readFileBytes(root / "ZKM" / "DIVerivi.Zkm", Links::Refuse).empty());
}

}  // namespace
}  // namespace corwin::exporter
