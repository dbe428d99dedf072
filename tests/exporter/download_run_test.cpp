/*
 * Runs the whole download end to end against a fake link. Each list line is connected to and
 * identified against the [Relojes] register. Its records become fixed-width lines in the day's
 * backup file and the record file, or are set aside to a rejected file. A terminal is cleared only
 * when every record was kept, and the record file is then mailed once. The fixture compares the
 * log after the start lines with lines built by helpers that mirror the run's messages, and
 * several tests repeat with terminals talked to ahead of the run.
 */
#include "exporter/run/download_run.h"

#include <algorithm>
#include <map>

#include "exporter/records/record_files.h"
#include "exporter/report/run_history.h"
#include "exporter_test_support.h"
#include "tests/support/unprivileged.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::testing {
namespace {

// Each test starts from a written configuration and an empty FakeLink. device_, mailer_ and
// observer_ persist across the runs of one test, so loops that run several times reset them and
// the folders themselves.
class DownloadRunTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        writeConfig();
    }

    // Adds a fake terminal and returns it so the test can tune it; tests finish with the returned
    // terminal before adding the next.
    FakeTerminal& add(const std::string& address, std::int32_t number, const std::string& model,
                      std::vector<FakeRecord> records = {}) {
        device_.terminals.push_back(fakeTerminal(address, number, model, std::move(records)));
        return device_.terminals.back();
    }
    // Runs the program's main against the fake link and the recording mailer at the default width.
    ExitStatus run() { return runMain(device_, mailer_); }
    // The log after the start lines of the run, without its summary line.
    std::vector<std::string> runLines() const {
        auto all = logLines();
        const auto start = startOfRun();
        EXPECT_GE(all.size(), start.size());
        EXPECT_TRUE(std::equal(start.begin(), start.end(), all.begin()));
        if (!all.empty() && all.back().rfind(S("Resumen: "), 0) == 0) all.pop_back();
        return {all.begin() + static_cast<long>(std::min(all.size(), start.size())), all.end()};
    }
    static std::vector<std::string> connected(const std::string& address) {
        return {S("Va a conectar el Reloj a la dirección URL: " + address + " ..."),
                S("Conecta con el Reloj en URL: " + address + " Conexión: SATISFACTORIA")};
    }
    // The identification lines logged after connecting: the number, the type and model from the
    // register, and the reported record count, which can differ from the records actually served.
    static std::vector<std::string> identified(int number, int type, const std::string& model,
                                               int count) {
        return {S("Número de Reloj: " + std::to_string(number)),
                S("Reloj tipo: " + std::to_string(type) + " - " + model),
                S("Cantidad de Registros a leer: " + std::to_string(count))};
    }
    // The three lines logged per written record: the enrolment, the date-time with its length
    // checked against 19 characters, and the finished line.
    static std::vector<std::string> written(int type, const std::string& enrolment,
                                            const std::string& dateTime, const std::string& line) {
        return {S("Bajando Registro Tipo: " + std::to_string(type) + ", Enrrolado = " + enrolment),
                S("Registro con " + dateTime + " = (19 = 19) Caracteres."), S("Registro: " + line)};
    }
    // The line that tells why a record was set aside.
    static std::string setAside(const std::string& reason) {
        return S("Registro apartado: " + reason + " ...");
    }
    // The line that ends a terminal's block when records were set aside.
    // `name`: the terminal as the run names it ("Reloj 1 (10.0.0.2, número 2)").
    std::string setAsideIn(const std::string& name, int count) const {
        return S(name + ": " + std::to_string(count) +
                 " registro(s) apartado(s) en " +
                 at("Respaldos/Rendal_20140321.Rechazados.Txt").string() + " ...");
    }

    FakeLink device_;
    RecordingMailer mailer_;
};

// Record 123 of terminal 1, read at 08:05:33 with status 0, as a line. It holds the terminal
// number in two digits (01), the enrolment padded to seven digits (0000123) and five zeros. Then
// come the date as day-month-two-digit-year, 001, and the hour and minute without seconds (0805).
// Last is the status letter, B for status 0.
const std::string kLine1 =
    "01000012300000"
    "21-03-14"
    "001"
    "0805"
    "B";

TEST_F(DownloadRunTest, AnEmptyOrMissingListStopsBeforeAnyTerminal) {
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "empty file" : "no file");
        // The mail log is removed and shown messages are cleared, so each pass counts only its
        // own.
        fs::remove(at("Log/e-Mail_LOG.Log"));
        if (withFile) writeBytes("IPs.txt", "");
        platform_->clear();
        EXPECT_EQ(run(), ExitStatus::NoTerminals);
        // A missing file is named first; the message's title and text are in the log too.
        std::vector<std::string> missing;
        if (!withFile) {
            missing.push_back(S("El archivo de la lista de relojes " + at("IPs.txt").string() +
                                " no existe: créelo con la dirección de cada reloj, una por "
                                "línea ..."));
        }
        EXPECT_EQ(logLines(),
                  joined({startOfRun(),
                          missing,
                          {S("ERROR, NO HAY RELOJES DECLARADOS - NO se puede continuar, ya que no "
                             "hay Relojes Declarados, favor de checar su información, Gracias "
                             "...")}}));
        ASSERT_EQ(platform_->shown().size(), 1u);
        EXPECT_EQ(platform_->shown()[0].title, "ERROR, NO HAY RELOJES DECLARADOS");
        EXPECT_EQ(platform_->shown()[0].text,
                  "NO se puede continuar, ya que no hay Relojes Declarados, favor de checar su "
                  "información, Gracias ...");
    }
    // Neither pass reached the device or the mailer.
    EXPECT_TRUE(device_.calls.empty());
    EXPECT_EQ(mailer_.sends, 0);
}

TEST_F(DownloadRunTest, TwoTerminalsWithRecordsFillBothFilesAndSendOneMail) {
    // The first list line writes its address with leading zeros; the connection line and the open
    // call both show it without them.
    writeList({"192.168.001.010 Entrada", "10.0.0.2 Salida"});
    add("192.168.1.10", 1, "shortmodel",
        {shortRecord(123, "21/03/2014 08:05:33", 0), shortRecord(0, "20/03/2014 17:40:00", 1)});
    add("10.0.0.2", 2, "FULLMODEL",
        {fullRecord("0234567", 2014, 3, 21, 15, 40, 2, 4),
         fullRecord("5", 2014, 1, 2, 3, 4, 5, 3)});

    EXPECT_EQ(run(), ExitStatus::Finished);

    // Enrolment 0 is padded to seven zeros, and status 1 gives E.
    const std::string l2 =
        "01000000000000"
        "20-03-14"
        "001"
        "1740"
        "E";
    // The full form keeps the enrolment's own leading zero, and status 4 gives Z.
    const std::string l3 =
        "02023456700000"
        "21-03-14"
        "001"
        "1540"
        "Z";
    const std::string l4 =
        "02000000500000"
        "02-01-14"
        "001"
        "0304"
        "D";
    EXPECT_EQ(runLines(),
              joined({connected("192.168.1.10"),
                      identified(1, 1, "shortmodel", 2),
                      written(1, "123", "21/03/2014 08:05:33", kLine1),
                      written(1, "0", "20/03/2014 17:40:00", l2),
                      {S("Clear registros del Reloj 1: OK"), S("DesConectando el Reloj ...")},
                      connected("10.0.0.2"),
                      identified(2, 2, "FULLMODEL", 2),
                      written(2, "0234567", "21/03/2014 15:40:02", l3),
                      written(2, "5", "02/01/2014 03:04:05", l4),
                      {S("Clear registros del Reloj 2: OK"), S("DesConectando el Reloj ...")},
                      endOfRun()}));

    const std::vector<std::string> expected{kLine1, l2, l3, l4};
    EXPECT_EQ(backupLines(), expected);
    // The backup file ends every line with CR LF, the last one included.
    EXPECT_EQ(bytes("Respaldos/Rendal_20140321.Txt"),
              kLine1 + "\r\n" + l2 + "\r\n" + l3 + "\r\n" + l4 + "\r\n");
    // The record file reads back to the same four lines, though on disk it takes 32 bytes per
    // line.
    EXPECT_EQ(recordLinesUnsealed(), expected);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm").size(), 4u * 32);
    // No record was set aside, so no rejected file is made.
    EXPECT_FALSE(fs::exists(at("Respaldos/Rendal_20140321.Rechazados.Txt")));

    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(mailer_.attachment, at("ZKM/DIVerivi.Zkm"));
    EXPECT_EQ(mailer_.attachedBytes, bytes("ZKM/DIVerivi.Zkm"));
    EXPECT_EQ(mailer_.settings.MailTo, "nomina@example.com");
    EXPECT_EQ(mailer_.settings.ClientName, "Cliente Uno");
    EXPECT_EQ(mailer_.settings.SenderName, "Remitente Dos");
    // The .Enviado marker shows the file went out, and each terminal was cleared once after its
    // records were kept.
    EXPECT_TRUE(fs::exists(at("ZKM/DIVerivi.Zkm.Enviado")));
    EXPECT_EQ(device_.terminals[0].clears, 1);
    EXPECT_EQ(device_.terminals[1].clears, 1);
    EXPECT_EQ(device_.calls[0], "open 192.168.1.10:4370");
}

// Every terminal that is not connected to says why, in the log and on
// standard error, also when the terminal was fetched ahead of the run; a
// line without a well-formed address is not connected to at all.
TEST_F(DownloadRunTest, ATerminalNotConnectedToSaysWhyAndTheListGoesOn) {
    // Runs with one terminal at a time and with three talked to ahead of the run, rebuilding
    // folders and device each pass. Terminals are named by list position. The blank second line
    // and the three-part third line fail without a connection. The last address, fifth in the
    // list, appears as Reloj 5 in the diagnostics.
    for (const int width : {1, 3}) {
        SCOPED_TRACE(width);
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1", "", "127.0.50 Oficina", "10.0.0.3", "10.0.0.4"});
        device_ = FakeLink{};
        diagnostics_.str("");
        FakeTerminal& refusing = add("10.0.0.1", 1, "SHORTMODEL");
        refusing.accepts = false;
        refusing.refusal = "el reloj pide una contraseña de comunicación, que no se admite";
        refusing.refusalCause = LinkCause::PasswordWanted;
        // A terminal with an empty model is logged as type 2 without a model, and is still read
        // and cleared.
        add("10.0.0.3", 3, "", {});
        add("10.0.0.4", 4, "SHORTMODEL").accepts = false;  // the device says nothing

        EXPECT_EQ(runMain(device_, mailer_, width), ExitStatus::Incomplete);
        EXPECT_EQ(
            runLines(),
            joined({{S("Va a conectar el Reloj a la dirección URL: 10.0.0.1 ..."),
                     S("Conecta con el Reloj en URL: 10.0.0.1 Conexión: FALLIDA ..."),
                     S("Conexión FALLIDA con el Reloj en URL: 10.0.0.1, causa: el reloj pide una "
                       "contraseña de comunicación, que no se admite ..."),
                     S("Reloj 2: la línea «» no tiene una dirección IPv4 válida (línea vacía); no "
                       "se conecta ..."),
                     S("Reloj 3: la línea «127.0.50 Oficina» no tiene una dirección IPv4 válida "
                       "(tres partes; se esperan cuatro); no se conecta ...")},
                    connected("10.0.0.3"),
                    {S("Número de Reloj: 3"), S("Reloj tipo: 2 - Firmware Sin Modelo de Reloj ..."),
                     S("Cantidad de Registros a leer: 0"), S("Clear registros del Reloj 3: OK"),
                     S("DesConectando el Reloj ..."),
                     S("Va a conectar el Reloj a la dirección URL: 10.0.0.4 ..."),
                     S("Conecta con el Reloj en URL: 10.0.0.4 Conexión: FALLIDA ..."),
                     S("Conexión FALLIDA con el Reloj en URL: 10.0.0.4, causa: el dispositivo del "
                       "reloj no indica la causa ...")},
                    endOfRun()}));
        // The summary counts list lines: five lines, one read and four failed, with the blank line
        // named as such.
        EXPECT_NE(logLines().back().find("Resumen: 5 relojes, 1 leídos, 4 con falla (10.0.0.1, "
                                         "(línea vacía), 127.0.50, 10.0.0.4)"),
                  std::string::npos)
            << logLines().back();
        EXPECT_EQ(diagnostics_.str(),
                  "Pakto_eMail: Reloj 1 (10.0.0.1): Conexión FALLIDA, causa: el reloj pide una "
                  "contraseña de comunicación, que no se admite\n"
                  "Pakto_eMail: Reloj 2: la línea «» no tiene una dirección IPv4 válida (línea "
                  "vacía); no se conecta ...\n"
                  "Pakto_eMail: Reloj 3: la línea «127.0.50 Oficina» no tiene una dirección IPv4 "
                  "válida (tres partes; se esperan cuatro); no se conecta ...\n"
                  "Pakto_eMail: Reloj 5 (10.0.0.4): Conexión FALLIDA, causa: el dispositivo del "
                  "reloj no indica la causa\n");
        // Only the well-formed addresses were asked for.
        std::vector<std::string> opened;
        for (const std::string& call : device_.calls)
            if (call.starts_with("open")) opened.push_back(call);
        // The order of open calls is pinned only when terminals are talked to one at a time.
        if (width == 1) {
            EXPECT_EQ(opened,
                      (std::vector<std::string>{"open 10.0.0.1:4370", "open 10.0.0.3:4370",
                                                "open 10.0.0.4:4370"}));
        }
        // The refusing terminal was never cleared; the empty-model one was cleared though it had
        // no records.
        EXPECT_EQ(device_.terminals[0].clears, 0);
        EXPECT_EQ(device_.terminals[1].clears, 1);
        EXPECT_EQ(mailer_.sends, 0);  // no records reported
    }
}

TEST_F(DownloadRunTest, ALineWhoseAddressCannotBeReadIsAFailedTerminalAndTheListGoesOn) {
    // A letter inside an address part fails the line like any malformed address, and the summary
    // names it by that part.
    writeList({"9e999 Caseta rota", "10.0.0.3"});
    add("10.0.0.3", 3, "", {});

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(
        runLines(),
        joined({{S("Reloj 1: la línea «9e999 Caseta rota» no tiene una dirección IPv4 válida "
                   "(letras en la parte «9e999»); no se conecta ...")},
                connected("10.0.0.3"),
                {S("Número de Reloj: 3"), S("Reloj tipo: 2 - Firmware Sin Modelo de Reloj ..."),
                 S("Cantidad de Registros a leer: 0"), S("Clear registros del Reloj 3: OK"),
                 S("DesConectando el Reloj ...")},
                endOfRun()}));
    const auto log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("Resumen: 2 relojes, 1 leídos, 1 con falla (9e999)") != std::string::npos;
    }));
}

TEST_F(DownloadRunTest, RecordsThatCannotBecomeALineAreSetAsideAndTheTerminalIsCleared) {
    writeList({"10.0.0.2"});
    add("10.0.0.2", 2, "FULLMODEL",
        {fullRecord("0", 2014, 3, 21, 8, 0, 0), fullRecord("", 2014, 3, 21, 8, 1, 0),
         fullRecord("abc", 2014, 3, 21, 8, 2, 0), fullRecord("-4", 2014, 3, 21, 8, 3, 0),
         fullRecord("77", 214, 3, 21, 8, 5, 33, 1), fullRecord("78", 2014, 3, 21, 8, 6, 0, 9),
         fullRecord("79", 2014, 3, 21, 8, 7, 0, 1)});
    // The terminal reports three records but serves seven.
    device_.terminals[0].count = 3;

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    const std::string l79 =
        "02000007900000"
        "21-03-14"
        "001"
        "0807"
        "E";
    // Enrolment checks come first and reject without a download line. 77's year has three digits,
    // so its date-time is 18 characters, not 19. 78 has status 9, outside 0 to 4. Only 79 becomes
    // a line, and the block ends with the count of six set aside.
    EXPECT_EQ(runLines(),
              joined({connected("10.0.0.2"),
                      identified(2, 2, "FULLMODEL", 3),
                      {setAside("sin número de Enrrolado (el reloj dio «0»)"),
                       setAside("sin número de Enrrolado (el reloj dio «»)"),
                       setAside("sin número de Enrrolado (el reloj dio «abc»)"),
                       setAside("sin número de Enrrolado (el reloj dio «-4»)"),
                       S("Bajando Registro Tipo: 2, Enrrolado = 77"),
                       S("Registro con 21/03/214 08:05:33 = (18 = 19) Caracteres."),
                       setAside("la fecha y hora «21/03/214 08:05:33» tiene 18 caracteres y no 19"),
                       S("Bajando Registro Tipo: 2, Enrrolado = 78"),
                       S("Registro con 21/03/2014 08:06:00 = (19 = 19) Caracteres."),
                       setAside("el código de estado 9 no tiene letra (0 a 4)")},
                      written(2, "79", "21/03/2014 08:07:00", l79),
                      {setAsideIn("Reloj 1 (10.0.0.2, número 2)", 6), S("Clear registros del Reloj 2: OK"),
                       S("DesConectando el Reloj ...")},
                      endOfRun()}));
    EXPECT_EQ(backupLines(), std::vector<std::string>{l79});
    EXPECT_EQ(rejectedLines(),
              (std::vector<std::string>{
                  "Reloj=02;Tipo=2;Enrrolado=0;Estado=0;FechaHora=21/03/2014 08:00:00",
                  "Reloj=02;Tipo=2;Enrrolado=;Estado=0;FechaHora=21/03/2014 08:01:00",
                  "Reloj=02;Tipo=2;Enrrolado=abc;Estado=0;FechaHora=21/03/2014 08:02:00",
                  "Reloj=02;Tipo=2;Enrrolado=-4;Estado=0;FechaHora=21/03/2014 08:03:00",
                  "Reloj=02;Tipo=2;Enrrolado=77;Estado=1;FechaHora=21/03/214 08:05:33",
                  "Reloj=02;Tipo=2;Enrrolado=78;Estado=9;FechaHora=21/03/2014 08:06:00"}));
    // Only the three records that passed the enrolment test count for the bar.
    const std::vector<int> bars(observer_.barValues.begin(), observer_.barValues.begin() + 3);
    // Three passing records against a reported count of 3 give 100*1/3 = 33, 100*2/3 = 66 and 100.
    EXPECT_EQ(bars, (std::vector<int>{33, 66, 100}));
    // Set-aside records are kept in the rejected file, so the terminal is still cleared.
    EXPECT_EQ(device_.terminals[0].clears, 1);
}

// Short-form records skip the enrolment check, so enrolment 0 is written. A twelve-hour time with
// p. m. becomes 21:03. A date-time that is no real moment logs error 13 before its download and
// set-aside lines.
TEST_F(DownloadRunTest, ShortFormRecordsAreWrittenWhateverTheirEnrolment) {
    writeList({"10.0.0.1"});
    add("10.0.0.1", 123, "SHORTMODEL",
        {shortRecord(0, "01/02/2014 9:03:00 p. m."), shortRecord(7, "no es fecha", 2)});

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    const std::string line =
        "123000000000000"
        "01-02-14"
        "001"
        "2103"
        "B";
    EXPECT_EQ(runLines(),
              joined({connected("10.0.0.1"),
                      identified(123, 1, "SHORTMODEL", 2),
                      written(1, "0", "01/02/2014 21:03:00", line),
                      {S("Finaliza Lectura de Relojes ...  ERROR: 13 - No coinciden los tipos"),
                       S("Bajando Registro Tipo: 1, Enrrolado = 7"),
                       S("Registro con no es fecha = (11 = 19) Caracteres."),
                       setAside("la fecha y hora «no es fecha» no es un momento real"),
                       setAsideIn("Reloj 1 (10.0.0.1, número 123)", 1), S("Clear registros del Reloj 123: OK"),
                       S("DesConectando el Reloj ...")},
                      endOfRun()}));
    // Terminal number 123 takes three digits, so this line is 31 characters where two-digit
    // numbers give 30.
    EXPECT_EQ(Len(backupLines().at(0)), 31);
    EXPECT_EQ(rejectedLines(), std::vector<std::string>{
                                   "Reloj=123;Tipo=1;Enrrolado=7;Estado=2;FechaHora=no es fecha"});
}

TEST_F(DownloadRunTest, TheGaugeShowsTheTerminalTheRunTakesAtAnyWidth) {
    for (const int width : {1, 3}) {
        SCOPED_TRACE(std::to_string(width) + " at a time");
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        device_ = FakeLink{};
        observer_ = RecordingObserver{};
        for (int t = 1; t <= 3; ++t)
            add("10.0.0." + std::to_string(t), t, "SHORTMODEL",
                {shortRecord(t, "21/03/2014 08:05:33")});
        EXPECT_EQ(runMain(device_, mailer_, width), ExitStatus::Finished);
        // The gauge is set to i as the run takes terminal i, also while the
        // terminals after it are talked to ahead of the run.
        EXPECT_EQ(observer_.gaugeAtStart, (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(observer_.gaugeAtFinish, (std::vector<float>{1, 2, 3}));
    }
}

// Whatever a terminal's talk raises on the thread that talks with it ahead of
// the run (not only the suite's errors) is that terminal's failure: the run
// goes on, and the other terminals are read, cleared and mailed.
TEST_F(DownloadRunTest, WhatATerminalThrowsWhileTalkedToAheadOfTheRunIsItsFailure) {
    writeList({"10.0.0.1", "10.0.0.2"});
    // The first terminal throws a plain int while serving its record, not one of the suite's error
    // types.
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")}).onRecord =
        [](std::size_t) { throw 42; };
    add("10.0.0.2", 2, "SHORTMODEL", {shortRecord(2, "21/03/2014 08:05:33")});
    EXPECT_EQ(runMain(device_, mailer_, 2), ExitStatus::Incomplete);
    // Its record stays on it uncleared, while the second terminal is read, cleared and mailed.
    EXPECT_EQ(device_.terminals[0].clears, 0);
    EXPECT_EQ(device_.terminals[0].records.size(), 1u);
    EXPECT_EQ(device_.terminals[1].clears, 1);
    EXPECT_EQ(backupLines().size(), 1u);
    EXPECT_EQ(mailer_.sends, 1);
    const auto log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("la conversación con el reloj falló (error desconocido)") !=
               std::string::npos;
    }));
}

// A window wants the talk with the terminals off its thread also one at a
// time: each terminal is then talked to on a worker, only once the run is done
// with the one before, and the files and the log are those of a run that
// talks on its own thread.
TEST_F(DownloadRunTest, OneAtATimeTheTalkCanGoOffTheRunsThreadAndChangesNothing) {
    std::map<bool, std::vector<std::string>> logs, backups;
    for (const bool offThread : {false, true}) {
        SCOPED_TRACE(offThread ? "off the run's thread" : "on the run's thread");
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeExporterSetting("Simultaneos", "1");
        writeList({"10.0.0.1", "10.0.0.2"});
        device_ = FakeLink{};
        add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")});
        add("10.0.0.2", 2, "SHORTMODEL", {shortRecord(2, "21/03/2014 08:05:33")});
        int connections = 0;
        // The last argument opens a fresh connection for a worker. Counting the calls shows two,
        // one per terminal, only when the talk goes off the run's thread.
        RunServices services{device_, mailer_, observer_, diagnostics_, [&] {
                                 ++connections;
                                 return device_.connection();
                             }};
        services.talkOffThread = offThread;
        EXPECT_EQ(Main(std::move(services)), ExitStatus::Finished);
        EXPECT_EQ(connections, offThread ? 2 : 0);
        logs[offThread] = logLines();
        backups[offThread] = backupLines();
    }
    // Talking off the thread or on it gives the same log and the same backup lines.
    EXPECT_EQ(logs[true], logs[false]);
    EXPECT_EQ(backups[true], backups[false]);
    EXPECT_EQ(backups[true].size(), 2u);
}

// A terminal whose link did not open ends as the cause its device found, one
// at a time and ahead of the run alike; the reason's words play no part.
TEST_F(DownloadRunTest, ALinkThatDidNotOpenEndsAsItsCause) {
    // Only Refused and NoAnswer have outcomes of their own. Every other cause, None included, ends
    // as LinkFailed, which is read back from the run history in the Diario folder.
    const struct {
        LinkCause cause;
        TerminalOutcome outcome;
    } cases[] = {
        {LinkCause::Refused, TerminalOutcome::Refused},
        {LinkCause::NoAnswer, TerminalOutcome::NoAnswer},
        {LinkCause::HungUp, TerminalOutcome::LinkFailed},
        {LinkCause::PasswordWanted, TerminalOutcome::LinkFailed},
        {LinkCause::BadReply, TerminalOutcome::LinkFailed},
        {LinkCause::Unreachable, TerminalOutcome::LinkFailed},
        {LinkCause::None, TerminalOutcome::LinkFailed},
    };
    for (const int width : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(width) + " at a time, cause " +
                         std::to_string(static_cast<int>(c.cause)));
            fs::remove_all(root());
            fs::create_directories(root());
            writeConfig();
            writeList({"10.0.0.1"});
            device_ = FakeLink{};
            FakeTerminal& t = add("10.0.0.1", 1, "SHORTMODEL");
            t.accepts = false;
            // Words of another cause, which must not count.
            t.refusal = "sin respuesta; el reloj rechazó la conexión";
            t.refusalCause = c.cause;
            EXPECT_EQ(runMain(device_, mailer_, width), ExitStatus::Incomplete);
            const std::vector<RunReport> history =
                readHistory(at("Diario") / std::string(kHistoryFileName));
            ASSERT_FALSE(history.empty());
            ASSERT_EQ(history.back().terminals.size(), 1u);
            EXPECT_EQ(history.back().terminals[0].outcome, c.outcome);
        }
    }
}

TEST_F(DownloadRunTest, TheSummaryNamesTenFailedTerminalsAtMost) {
    // 200 terminals that do not answer.
    std::vector<std::string> list;
    // i/100 and i%100+1 give two hundred distinct addresses across three third parts. None is
    // added to the device, so none answers.
    for (int i = 1; i <= 200; ++i)
        list.push_back("10.0." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1));
    writeList(list);
    EXPECT_EQ(run(), ExitStatus::Incomplete);
    std::string named;
    // The summary names the first ten failures in list order and counts the rest: 200 - 10 = 190.
    for (int i = 0; i < 10; ++i) named += (i ? ", " : "") + list[static_cast<std::size_t>(i)];
    EXPECT_EQ(logLines().back(), S("Resumen: 200 relojes, 0 leídos, 200 con falla (" + named +
                                   " y 190 más), 0 registros, 0 apartados, sin correo"));
}

TEST_F(DownloadRunTest, TheBarFollowsTheReportedCount) {
    const struct {
        const char* name;
        std::int32_t count;
        int records;
        std::vector<int> bars;  // bar values while reading
        // Count 4 with four records steps 100*k/4. Count 1 with three records stays at 100. Count
        // 0 gives no bar value and one division-by-zero line per record.
        int divisionFailures;
    } cases[] = {
        {"as many as reported", 4, 4, {25, 50, 75, 100}, 0},
        {"more than reported", 1, 3, {100, 100, 100}, 0},
        {"count 0 with records", 0, 2, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::create_directories(root());
        writeConfig();
        writeList({"10.0.0.1"});
        device_ = FakeLink{};
        observer_.barValues.clear();
        std::vector<FakeRecord> records;
        for (int i = 0; i < c.records; ++i)
            records.push_back(shortRecord(i + 1, "21/03/2014 08:05:33"));
        add("10.0.0.1", 1, "SHORTMODEL", records).count = c.count;

        EXPECT_EQ(run(), ExitStatus::Finished);
        ASSERT_GE(observer_.barValues.size(), c.bars.size());
        const std::vector<int> bars(observer_.barValues.begin(),
                                    observer_.barValues.begin() + static_cast<long>(c.bars.size()));
        EXPECT_EQ(bars, c.bars);
        const auto log = logLines();
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             S("Finaliza Lectura de Relojes ...  ERROR: 11 - División por cero")),
                  c.divisionFailures);
        // Every record is written whatever count was reported.
        EXPECT_EQ(backupLines().size(), static_cast<std::size_t>(c.records));
        // The bar's failure loses no record: the terminal is cleared.
        EXPECT_EQ(device_.terminals[0].clears, 1);
        // Written lines are mailed whatever count the terminal reported.
        EXPECT_EQ(mailer_.sends, 1);
        // Reset by hand because mailer_ persists across the cases.
        mailer_.sends = 0;
    }
}

TEST_F(DownloadRunTest, TerminalsWhoseRecordsWereNotAllSafeAreNotCleared) {
    writeList({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    // Three ways a terminal keeps its records: a type that is not read (3), records that did not
    // load, and a link lost after one record.
    add("10.0.0.1", 1, "OTHERMODEL", {shortRecord(1, "21/03/2014 08:05:33")});
    add("10.0.0.2", 2, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")}).loads = false;
    FakeTerminal& broken =
        add("10.0.0.3", 3, "SHORTMODEL",
            {shortRecord(1, "21/03/2014 08:05:33"), shortRecord(2, "21/03/2014 08:05:34")});
    broken.failAfterRecords = 1;

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    const std::string line =
        "03000000100000"
        "21-03-14"
        "001"
        "0805"
        "B";
    EXPECT_EQ(
        runLines(),
        joined({connected("10.0.0.1"),
                identified(1, 3, "OTHERMODEL", 1),
                {S("Reloj 1 (10.0.0.1, número 1) NO se borra: su tipo 3 no se lee"), S("DesConectando el Reloj ...")},
                connected("10.0.0.2"),
                identified(2, 1, "SHORTMODEL", 1),
                {S("Reloj 2 (10.0.0.2, número 2) NO se borra: sus registros no se cargaron"),
                 S("DesConectando el Reloj ...")},
                connected("10.0.0.3"),
                identified(3, 1, "SHORTMODEL", 2),
                written(1, "1", "21/03/2014 08:05:33", line),
                {S("Finaliza Lectura de Relojes ...  ERROR: 1000 - enlace perdido"),
                 S("Reloj 3 (10.0.0.3, número 3) NO se borra: ERROR: 1000 - enlace perdido"),
                 S("DesConectando el Reloj ...")},
                endOfRun()}));
    // None is cleared, yet the one line written before the link was lost is kept and mailed.
    for (const auto& t : device_.terminals) EXPECT_EQ(t.clears, 0) << t.address;
    // The type-3 terminal opened and closed both files without a line.
    EXPECT_EQ(backupLines(), std::vector<std::string>{line});
    EXPECT_EQ(mailer_.sends, 1);
}

TEST_F(DownloadRunTest, AMalformedRegisterEntryReadsNothingAndClearsNothing) {
    const struct {
        const char* entry;
        const char* failure;
    } cases[] = {
        {"Reloj_02=1",
         "5 - Reloj_02=1: la entrada de [Relojes] no tiene tipo y modelo (01-MODELO)"},
        {"Reloj_02=ABC123",
         "13 - Reloj_02=ABC123: la entrada de [Relojes] no empieza con su tipo (01-MODELO, "
         "02-MODELO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        fs::remove_all(root());
        fs::create_directories(root());
        diagnostics_.str("");
        // The register holds a good first entry and the case's malformed second one. The malformed
        // entry fails the terminal even though its own model matches the good entry.
        writeConfig(
            "[SetUp.System]\r\nOpción 0=nomina@example.com\r\n[Relojes]\r\n"
            "Reloj_01=01-SHORTMODEL\r\n" +
            std::string(c.entry) + "\r\n");
        writeList({"10.0.0.1"});
        device_ = FakeLink{};
        add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")});

        EXPECT_EQ(run(), ExitStatus::Incomplete);
        const std::string failure = "ERROR: " + std::string(c.failure);
        // The register failure is logged right after connecting, before the identification, which
        // then shows type 0.
        EXPECT_EQ(runLines(),
                  joined({connected("10.0.0.1"),
                          {S("Finaliza Lectura de Relojes ...  " + failure)},
                          identified(1, 0, "SHORTMODEL", 1),
                          {S("Reloj 1 (10.0.0.1, número 1) NO se borra: " + failure), S("DesConectando el Reloj ...")},
                          endOfRun()}));
        EXPECT_NE(diagnostics_.str().find(failure), std::string::npos) << diagnostics_.str();
        // No record was served and none cleared; with no line written, no mail goes out.
        EXPECT_EQ(device_.terminals[0].served, 0u);
        EXPECT_EQ(device_.terminals[0].clears, 0);
        // Nothing was written: no empty record file goes out.
        EXPECT_EQ(mailer_.sends, 0);
    }
}

TEST_F(DownloadRunTest, AnUnregisteredTerminalIsPassedOverAndTheOthersAreRead) {
    writeList({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")});
    add("10.0.0.2", 2, "MODELO NUEVO", {shortRecord(1, "21/03/2014 08:05:33")});
    add("10.0.0.3", 3, "SHORTMODEL", {shortRecord(2, "21/03/2014 09:00:00")});

    // The unregistered model gives its own exit status even though the other two terminals are
    // read.
    EXPECT_EQ(run(), ExitStatus::UnregisteredTerminal);
    const auto log = runLines();
    // The message as it always was, the entry that registers the terminal
    // (at the first free number of the register), and that the run goes on.
    const std::vector<std::string> passedOver =
        joined({connected("10.0.0.2"),
                {S("RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ... - Reloj: "
                   "{MODELO NUEVO}, NO Registrado en el Archivo: .Ini, favor de "
                   "registrarlo, Gracias ..."),
                 S("Reloj 2 (10.0.0.2, número 2) NO se lee ni se borra: su modelo no está "
                   "registrado en [Relojes]; la corrida sigue con los demás relojes ..."),
                 S("Agregue al archivo " + at("CorSetUp.Ini").string() +
                   ", sección [Relojes], la entrada Reloj_04=TT-MODELO NUEVO (TT: 01 o 02 "
                   "según el tipo del reloj)"),
                 S("Número de Reloj: 2"),
                 S("DesConectando el Reloj ..."), S("Va a conectar el Reloj a la dirección URL: "
                                                    "10.0.0.3 ...")}});
    // search finds the passed-over block as one contiguous run inside the log, ending at the next
    // terminal's connection line.
    const auto at2 = std::search(log.begin(), log.end(), passedOver.begin(), passedOver.end());
    EXPECT_NE(at2, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(logLines().back(),
              S("Resumen: 3 relojes, 2 leídos, 1 con falla (10.0.0.2), 2 registros, 0 "
                "apartados, correo enviado"));
    EXPECT_EQ(device_.terminals[0].clears, 1);
    EXPECT_EQ(device_.terminals[1].clears, 0);
    EXPECT_EQ(device_.terminals[1].served, 0u);
    EXPECT_EQ(device_.terminals[2].clears, 1);
    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(recordLinesUnsealed().size(), 2u);
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown().at(0).title,
              "RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ...");
}

TEST_F(DownloadRunTest, SilentFailuresOfAFullFormTerminalEndUpInTheClosingLine) {
    writeList({"10.0.0.2", "10.0.0.9"});
    // The terminal reports a count of 0 yet serves one record with enrolment 0, which is set
    // aside; the second terminal fails at open.
    add("10.0.0.2", 2, "FULLMODEL", {fullRecord("0", 2014, 3, 21, 8, 5, 0)}).count = 0;
    add("10.0.0.9", 9, "SHORTMODEL").failing = {"open"};

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(runLines(),
              joined({connected("10.0.0.2"),
                      identified(2, 2, "FULLMODEL", 0),
                      {setAside("sin número de Enrrolado (el reloj dio «0»)"), setAsideIn("Reloj 1 (10.0.0.2, número 2)", 1),
                       S("Clear registros del Reloj 2: OK"), S("DesConectando el Reloj ..."),
                       S("Va a conectar el Reloj a la dirección URL: 10.0.0.9 ..."),
                       S("Conecta con el Reloj en URL: 10.0.0.9 Conexión: FALLIDA ..."),
                       S("Conexión FALLIDA con el Reloj en URL: 10.0.0.9, causa: ERROR: 1000 - "
                         "open falló ...")},
                      // No line was written, so no mail clears the last pending failure.
                      endOfRun("1000 - open falló")}));
    EXPECT_EQ(mailer_.sends, 0);
}

TEST_F(DownloadRunTest, AnUnwritableRecordFolderIsLoggedAndKeepsTheTerminal) {
    // A plain file named ZKM stands where the record folder should be, so writing the record file
    // fails with error 76 and the record stays on the terminal.
    writeBytes("ZKM", "a file in the folder's place");
    writeList({"10.0.0.1"});
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(123, "21/03/2014 08:05:33")});

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(
        runLines(),
        joined(
            {connected("10.0.0.1"),
             identified(1, 1, "SHORTMODEL", 1),
             {S("Finaliza Lectura de Relojes ...  ERROR: 76 - No se encontró la ruta de acceso: " +
                at("ZKM/DIVerivi.Zkm").string()),
              S("Reloj 1 (10.0.0.1, número 1): 1 registro(s) se quedan en el reloj para la siguiente "
                "lectura ..."),
              S("Reloj 1 (10.0.0.1, número 1) NO se borra: ERROR: 76 - No se encontró la ruta de acceso: " +
                at("ZKM/DIVerivi.Zkm").string()),
              S("DesConectando el Reloj ...")},
             endOfRun()}));
    // The backup file takes no line the record file could not take.
    EXPECT_TRUE(backupLines().empty());
    EXPECT_EQ(device_.terminals[0].clears, 0);
    EXPECT_EQ(mailer_.sends, 0);
}

TEST_F(DownloadRunTest, AReadOnlyRecordFolderKeepsTheTerminal) {
    // A file keeps the start-up from making the empty folder afresh.
    writeBytes("ZKM/otro.txt", "x");
    writeList({"10.0.0.1"});
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(123, "21/03/2014 08:05:33")});

    // The permission change only binds a process without privileges. The folder gets its rights
    // back before the callback ends.
    test_support::runUnprivileged({root()}, [&] {
        fs::permissions(at("ZKM"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(run(), ExitStatus::Incomplete);  // the terminal was not cleared
        fs::permissions(at("ZKM"), fs::perms::owner_all);
        const auto log = logLines();
        EXPECT_NE(
            std::find(
                log.begin(), log.end(),
                S("Reloj 1 (10.0.0.1, número 1) NO se borra: ERROR: 75 - Error de acceso a la ruta o al archivo: " +
                  at("ZKM/DIVerivi.Zkm").string())),
            log.end());
        EXPECT_EQ(device_.terminals[0].clears, 0);
    });
}

TEST_F(DownloadRunTest, AnUnsentRecordFileIsKeptUntilItsLinesAreMailed) {
    writeList({"10.0.0.1"});
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(123, "21/03/2014 08:05:33")});
    const std::string keptLine =
        S("El Archivo DIVerivi.Zkm anterior NO se envió: se conserva y se le agregan los "
          "registros de esta lectura ...");

    // First run: the mail fails; the file stays without the sent marker.
    UnconfiguredMailer unconfigured;
    // UnconfiguredMailer makes the send fail with error 429. The status is MailFailed, one message
    // is shown, no marker is made and the line stays in the record file.
    EXPECT_EQ(runMain(device_, unconfigured), ExitStatus::MailFailed);
    ASSERT_EQ(platform_->shown().size(), 1u);
    EXPECT_EQ(platform_->shown()[0].title, " Error al enviar el eMail ");
    EXPECT_EQ(platform_->shown()[0].text, "ERROR: 429 - El envío de correo no está configurado");
    EXPECT_FALSE(fs::exists(at("ZKM/DIVerivi.Zkm.Enviado")));
    EXPECT_EQ(recordLinesUnsealed(), std::vector<std::string>{kLine1});

    // Second run: the old lines are kept and joined by this run's; the mail goes out.
    EXPECT_EQ(run(), ExitStatus::Finished);
    auto log = logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), keptLine), 1);
    EXPECT_EQ(recordLinesUnsealed(), (std::vector<std::string>{kLine1, kLine1}));
    EXPECT_EQ(mailer_.attachedBytes, bytes("ZKM/DIVerivi.Zkm"));
    EXPECT_TRUE(fs::exists(at("ZKM/DIVerivi.Zkm.Enviado")));

    // Third run: the mailed file is replaced by this run's lines alone.
    EXPECT_EQ(run(), ExitStatus::Finished);
    log = logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), keptLine), 1);
    EXPECT_EQ(recordLinesUnsealed(), std::vector<std::string>{kLine1});
    EXPECT_EQ(backupLines().size(), 3u);
}

TEST_F(DownloadRunTest, ARunWithoutLoadedRecordsLeavesTheMailedFileInPlace) {
    writeBytes("ZKM/DIVerivi.Zkm", "sealed\r\n");
    // A hard link named .Enviado marks the record file as already mailed.
    fs::create_hard_link(at("ZKM/DIVerivi.Zkm"), at("ZKM/DIVerivi.Zkm.Enviado"));
    writeList({"10.0.0.1"});
    add("10.0.0.1", 1, "SHORTMODEL").loads = false;
    // The terminal's records did not load, so the mailed file is neither replaced nor sent again.
    EXPECT_EQ(run(), ExitStatus::Incomplete);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), "sealed\r\n");
    EXPECT_EQ(mailer_.sends, 0);
}

TEST_F(DownloadRunTest, ARunPastMidnightKeepsWritingTheFileOfItsFirstDay) {
    setFixedNow(moment(2014, 3, 21, 23, 59, 58));
    writeList({"10.0.0.1"});
    // onRecord gets the record's index, so the clock passes midnight while the second record is
    // served.
    add("10.0.0.1", 1, "SHORTMODEL",
        {shortRecord(1, "21/03/2014 23:59:00"), shortRecord(2, "22/03/2014 00:00:01")})
        .onRecord = [](std::size_t i) {
        if (i == 1) setFixedNow(moment(2014, 3, 22, 0, 0, 5));
    };
    EXPECT_EQ(run(), ExitStatus::Finished);
    EXPECT_EQ(backupLines().size(), 2u);
    // Both lines stay in the first day's backup file, and no file for the next day is made.
    EXPECT_FALSE(fs::exists(at("Respaldos/Rendal_20140322.Txt")));
}

// pauses_ counts animation steps: the closing animation takes 101, an empty bar drains in 1 and a
// full bar in 101.
TEST_F(DownloadRunTest, AnimationsKeepTheirStepCounts) {
    const struct {
        const char* name;
        bool accepts;
        int records;
        int pauses;
    } cases[] = {
        {"refused: only the closing animation", false, 0, 101},
        {"no records: the empty bar drains in one step", true, 0, 1 + 101},
        {"a full bar drains in 101 steps", true, 3, 101 + 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList({"10.0.0.1"});
        device_ = FakeLink{};
        std::vector<FakeRecord> records(static_cast<std::size_t>(c.records),
                                        shortRecord(1, "21/03/2014 08:05:33"));
        add("10.0.0.1", 1, "SHORTMODEL", records).accepts = c.accepts;
        // Reset per case; the folders are not, so later cases find the files of earlier ones.
        pauses_ = 0;
        run();
        EXPECT_EQ(pauses_, c.pauses);
    }
}

TEST_F(DownloadRunTest, DeviceFailuresOutsideTheRecordsAreLoggedAndTheRunGoesOn) {
    writeList({"10.0.0.1", "10.0.0.2"});
    // The first terminal's close fails and the second's clear fails; both are logged and the run
    // goes on to its end.
    add("10.0.0.1", 1, "SHORTMODEL", {shortRecord(1, "21/03/2014 08:05:33")}).failing = {"close"};
    add("10.0.0.2", 2, "SHORTMODEL").failing = {"clear"};

    EXPECT_EQ(run(), ExitStatus::Incomplete);
    const auto log = runLines();
    // The last seven lines: the second terminal's count, its clear failure, the MAL result and its
    // disconnection, then the end-of-run lines.
    const std::vector<std::string> tail(log.end() - 7, log.end());
    EXPECT_EQ(tail,
              joined({{S("Cantidad de Registros a leer: 0"),
                       S("Finaliza Lectura de Relojes ...  ERROR: 1000 - clear falló"),
                       S("Clear registros del Reloj 2: MAL"), S("DesConectando el Reloj ...")},
                      endOfRun()}));
    // The failed disconnection of the first terminal writes no disconnection line.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        S("Finaliza Lectura de Relojes ...  ERROR: 1000 - close falló")),
              log.end());
    // Only the second terminal's disconnection is logged, because a failed close writes no such
    // line.
    EXPECT_EQ(std::count(log.begin(), log.end(), S("DesConectando el Reloj ...")), 1);
}

}  // namespace
}  // namespace corwin::exporter::testing
