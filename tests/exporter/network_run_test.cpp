// One whole run through the network terminal against emulated terminals on
// loopback addresses.

#include "exporter/terminal/network_terminal.h"
#include "exporter_test_support.h"
#include "toolbox/core/cipher.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::testing {
namespace {

// The emulator listens on a free port; the run always asks for the terminals' port.
class PortRedirect : public TerminalDevice {
  public:
    PortRedirect(TerminalDevice& inner, std::int32_t port) : inner_(inner), port_(port) {}
    void LinkSetting(std::int32_t v) override { inner_.LinkSetting(v); }
    bool OpenLink(const std::string& address, std::int32_t port) override {
        EXPECT_EQ(port, kTerminalPort);
        return inner_.OpenLink(address, port_);
    }
    void CloseLink() override { inner_.CloseLink(); }
    bool QueryInfo(std::int32_t m, std::int32_t item, std::int32_t& v) override {
        return inner_.QueryInfo(m, item, v);
    }
    bool QueryIdentity(std::int32_t t, std::string& text) override {
        return inner_.QueryIdentity(t, text);
    }
    void PreReadSetting(std::int32_t v) override { inner_.PreReadSetting(v); }
    void PreReadSwitch(std::int32_t m, bool on) override { inner_.PreReadSwitch(m, on); }
    bool QueryStatus(std::int32_t m, std::int32_t item, std::int32_t& v) override {
        return inner_.QueryStatus(m, item, v);
    }
    bool LoadRecords(std::int32_t& t) override { return inner_.LoadRecords(t); }
    void AfterLoadCall(std::int32_t& t) override { inner_.AfterLoadCall(t); }
    bool NextRecordShort(std::int32_t t, std::int32_t& e, std::int32_t& f, std::int32_t& s,
                         std::string& d) override {
        return inner_.NextRecordShort(t, e, f, s, d);
    }
    bool NextRecordFull(std::int32_t t, std::string& e, std::int32_t& f, std::int32_t& s,
                        std::int32_t& y, std::int32_t& mo, std::int32_t& d, std::int32_t& h,
                        std::int32_t& mi, std::int32_t& se, std::int32_t& l) override {
        return inner_.NextRecordFull(t, e, f, s, y, mo, d, h, mi, se, l);
    }
    bool ClearRecords(std::int32_t t) override { return inner_.ClearRecords(t); }

  private:
    TerminalDevice& inner_;
    std::int32_t port_;
};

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
    PortRedirect device(network, emulator.port());
    RecordingMailer mailer;
    EXPECT_EQ(Main(RunServices{device, mailer, observer_, hooks(), diagnostics_}),
              ExitStatus::Finished);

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
