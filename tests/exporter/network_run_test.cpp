// One whole run through the network terminal against emulated terminals on
// loopback addresses.

#include "exporter/terminal/network_terminal.h"
#include "exporter_test_support.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"
#include "tools/terminal_emulator/port_redirect.h"

namespace corwin::exporter::testing {
namespace {

using NetworkRunTest = ExporterTest;

TEST_F(NetworkRunTest, RecordsOfEmulatedTerminalsReachBothFilesAndTheTerminalsAreCleared) {
    std::vector<terminal::TerminalConfig> configs{
        terminal::parseTerminalConfig("address=127.0.0.61\nnumber=1\nmodel=ShortModel\n"
                                      "record=123;2014-03-21 08:05:33;0\n"
                                      "record=77;2014-03-21 15:40:00;1\n"),
        terminal::parseTerminalConfig("address=127.0.0.62\nnumber=2\nmodel=FULLMODEL\n"
                                      "record=1234567;2014-03-22 06:00:59;4\n")};
    terminal::Emulator emulator(configs, 0);
    writeConfig();
    writeList({"127.0.0.61 Entrada", "127.000.000.062 Salida", "127.0.0.63 Apagado"});

    NetworkTerminal network(std::chrono::milliseconds(500), std::chrono::milliseconds(2000));
    terminal::PortRedirect device(network, emulator.port());
    RecordingMailer mailer;
    // The third terminal does not answer: the run is incomplete.
    EXPECT_EQ(Main(RunServices{device, mailer, observer_, hooks(), diagnostics_}),
              ExitStatus::Incomplete);

    const std::vector<std::string> expected{
        "01000012300000"
        "21-03-14"
        "001"
        "0805"
        "B",
        "01000007700000"
        "21-03-14"
        "001"
        "1540"
        "E",
        "02023456700000"
        "22-03-14"
        "001"
        "0600"
        "Z"};
    EXPECT_EQ(lines("Respaldos/Rendal_20140321.Txt"), expected);
    std::vector<std::string> unsealed;
    for (const auto& l : lines("ZKM/DIVerivi.Zkm")) unsealed.push_back(toolbox::DesEncripta(l));
    EXPECT_EQ(unsealed, expected);
    EXPECT_TRUE(emulator.records(0).empty());
    EXPECT_TRUE(emulator.records(1).empty());
    EXPECT_EQ(mailer.sends, 1);

    const auto log = logLines();
    for (const std::string& line :
         {S("Clear registros del Reloj 1: OK"), S("Clear registros del Reloj 2: OK"),
          S("Conecta con el Reloj en URL: 127.0.0.63 Conexión: FALLIDA ..."),
          S("Finaliza Lectura de Relojes ...  ERROR: 0 - ")}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
