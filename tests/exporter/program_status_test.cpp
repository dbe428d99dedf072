// The program's exit status, summary line and stop reasons, one whole run per
// situation a scheduler meets, against emulated terminals and the loopback
// mail server.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "exporter/config/terminal_list.h"
#include "exporter/program/run_lock.h"
#include "exporter/report/run_history.h"
#include "exporter_program.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "tests/mail/smtp_test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/config_access.h"
#include "tools/terminal_emulator/emulator.h"

namespace corwin::exporter::mail {
namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

Outcome runProgram(const fs::path& root, const fs::path& outputFile, bool check = false) {
    const pid_t pid = test_support::startExporter(
        root, outputFile, check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::bytesOf(outputFile)};
}

// Runs the program with its data held to 512 MB, so a program that reads
// without bound fails instead of eating the machine; one that has not ended
// after two minutes is killed and comes back with status -2 ("it did not
// return"), so a test of a program that would hang fails instead of waiting.
Outcome runProgramBounded(const fs::path& root, const fs::path& outputFile,
                          const std::vector<std::string>& extra = {}) {
    rlimit callers{};
    EXPECT_EQ(::getrlimit(RLIMIT_DATA, &callers), 0);
    rlimit bounded = callers;
    bounded.rlim_cur = std::min<rlim_t>(callers.rlim_max, rlim_t{512} << 20);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory does not fit such a cap: the
    // program runs without it and shows the same bounded reading.
    bounded = callers;
#endif
    EXPECT_EQ(::setrlimit(RLIMIT_DATA, &bounded), 0);
    pid_t pid = -1;
    {
        const auto restore = onScopeExit([&] { ::setrlimit(RLIMIT_DATA, &callers); });
        pid = test_support::startExporter(root, outputFile, extra);
    }
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 1200) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {-2, test_support::bytesOf(outputFile)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::bytesOf(outputFile)};
}

terminal::TerminalConfig terminalAt(const std::string& address, const std::string& model,
                                    std::size_t records, terminal::Fault fault = {}) {
    terminal::TerminalConfig config;
    config.address = address;
    config.number = std::stoi(address.substr(address.rfind('.') + 1)) % 100;
    config.model = model;
    config.records = terminal::generateRecords(records);
    config.fault = fault;
    return config;
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            files[fs::relative(e.path(), folder).string()] = test_support::bytesOf(e.path());
        }
    }
    return files;
}

class ProgramStatusTest : public SmtpServerTest {
  protected:
    void writeConfig(int mailPort, const std::string& password = kPassword,
                     const std::string& caFile = {}) {
        MailSettings s = settings();
        s.sealedPassword = toolbox::Encripta(password);
        if (!caFile.empty()) s.caFile = caFile;
        writeTextLines(
            root_ / "CorSetUp.Ini",
            {"[SetUp.System]", "Opción 0=nomina@example.com", "[SetUp.Mail]", "Servidor=127.0.0.1",
             "Puerto=" + std::to_string(mailPort), "Usuario=" + s.user, "Clave=" + s.sealedPassword,
             "CA=" + s.caFile, "[Relojes]", "Reloj_01=01-ABC123"});
    }
    std::vector<std::string> log() const {
        return readTextLines(root_ / "Log" / "e-Mail_LOG.Log", FileEncoding::Windows1252);
    }
    bool logHas(const std::string& piece) const {
        for (const std::string& line : log())
            if (line.find(piece) != std::string::npos) return true;
        return false;
    }

    test_support::TempFolder root_{"program_status"};
    test_support::TempFolder output_{"program_status_output"};
};

// --prueba-correo sends one short mail through the configured account, says
// what became of it, and leaves a history entry of its own kind; it reads no
// terminal. Refused (a closed port): status 5 and the reason.
TEST_F(ProgramStatusTest, ATestMailGoesThroughTheAccountAndSaysWhatBecameOfIt) {
    const struct {
        const char* name;
        bool mailWorks;
        int status;
        const char* said;
    } cases[] = {
        {"accepted", true, 0, "Prueba de correo: el servidor aceptó el correo para admin@example.com"},
        {"refused", false, 5, "Prueba de correo a admin@example.com NO enviada; ERROR: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        fs::create_directories(root_.path());
        writeConfig(c.mailWorks ? port_ : closedPort());
        const std::size_t mails = received().size();
        const pid_t pid = test_support::startExporter(root_.path(), output_ / "test.txt",
                                                      {"--prueba-correo", "admin@example.com"});
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string output = test_support::bytesOf(output_ / "test.txt");
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_TRUE(logHas(c.said));
        EXPECT_FALSE(logHas(kPassword));
        const auto history = readHistory(root_ / "Diario" / "Historial.jsonl");
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].kind, RunKind::TestMail);
        EXPECT_EQ(history[0].status, c.status);
        EXPECT_EQ(history[0].mail, c.mailWorks ? MailResult::Sent : MailResult::NotSent);
        ASSERT_EQ(received().size(), mails + (c.mailWorks ? 1u : 0u));
        if (c.mailWorks) {
            EXPECT_NE(output.find("Respuesta del servidor: 250 "), std::string::npos) << output;
            EXPECT_TRUE(logHas("Correo aceptado por el servidor: para admin@example.com"));
            const Fields sent = readFields(received().back());
            EXPECT_EQ(values(sent, "rcpt"), std::vector<std::string>{"admin@example.com"});
            EXPECT_NE(value(sent, "subject").find(": prueba de correo"), std::string::npos);
        }
    }
}

// --prueba-aviso tells one test alert through every channel of [Exportador]
// and prints what each answered: 0 when every one took it, 5 when one did
// not (a configured command that cannot be split counts as one), 2 when
// there is none.
TEST_F(ProgramStatusTest, ATestAlertGoesThroughEveryChannelAndSaysWhatEachAnswered) {
    const fs::path told = output_ / "told.txt";
    const fs::path command = output_.file(
        "aviso.sh", "#!/bin/sh\n{ echo \"$CORVANA_CLASE\"; cat; } > '" + told.string() +
                        "'\necho recibido\n");
    fs::permissions(command, fs::perms::owner_all);
    const struct {
        const char* name;
        bool mailWorks;
        const char* aviso;         // Aviso=; empty: none
        std::string avisoComando;  // AvisoComando=; empty: none
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"both take it", true, "admin@example.com", command.string(), 0,
         {"Prueba de aviso: Aviso= (admin@example.com): el servidor aceptó el correo; respuesta: 250",
          "Prueba de aviso: AvisoComando= (" + command.string() + "): terminó con 0; dijo: recibido"}},
        {"the mail refused", false, "admin@example.com", command.string(), 5,
         {"Prueba de aviso: Aviso= (admin@example.com): NO se envió; ERROR: ",
          "Prueba de aviso: AvisoComando= (" + command.string() + "): terminó con 0"}},
        {"a command that cannot be split", true, "", command.string() + " 'a", 5,
         {"Prueba de aviso: AvisoComando=" + command.string() +
          " 'a de [Exportador] no se puede separar en palabras"}},
        {"no channel", true, "", "", 2,
         {"Prueba de aviso: no hay ningún medio de aviso; ponga Aviso= (una dirección de correo) "
          "o AvisoComando= (una orden) en la sección [Exportador] de "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        fs::create_directories(root_.path());
        fs::remove(told);
        writeConfig(c.mailWorks ? port_ : closedPort());
        if (*c.aviso) toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Aviso", c.aviso);
        if (!c.avisoComando.empty()) {
            toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "AvisoComando", c.avisoComando);
        }
        const std::size_t mails = received().size();
        const pid_t pid = test_support::startExporter(root_.path(), output_ / "test.txt",
                                                      {"--prueba-aviso"});
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string output = test_support::bytesOf(output_ / "test.txt");
        for (const std::string& said : c.said) {
            EXPECT_NE(output.find(said), std::string::npos) << said << "\n--- in ---\n" << output;
            EXPECT_TRUE(logHas(said)) << said;
        }
        const auto history = readHistory(root_ / "Diario" / "Historial.jsonl");
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].kind, RunKind::TestAlert);
        EXPECT_EQ(history[0].status, c.status);
        const bool mailed = *c.aviso && c.mailWorks;
        ASSERT_EQ(received().size(), mails + (mailed ? 1u : 0u));
        if (mailed) {
            EXPECT_NE(value(readFields(received().back()), "subject").find(": prueba de aviso"),
                      std::string::npos);
        }
        if (c.status == 0) {
            EXPECT_TRUE(test_support::bytesOf(told).starts_with("prueba\nAviso de prueba de Pakto_eMail"))
                << test_support::bytesOf(told);
        }
    }
}

TEST_F(ProgramStatusTest, EveryWayARunEndsHasItsStatusSummaryAndLogLine) {
    const std::string good = "127.0.4.41", unknown = "127.0.4.42", refusing = "127.0.4.43";
    const struct {
        const char* name;
        int status;
        std::vector<terminal::TerminalConfig> terminals;
        std::vector<std::string> list;
        bool config;
        bool mailWorks;
        const char* summary;   // the summary line's text, or "" when the run visits no terminal
        const char* logPiece;  // a line of the log that tells what happened
    } cases[] = {
        {"finished",
         0,
         {terminalAt(good, "ABC123", 3)},
         {good + " Entrada"},
         true,
         true,
         "Resumen: 1 relojes, 1 leídos, 0 con falla, 3 registros, 0 apartados, correo enviado",
         "Clear registros del Reloj 41: OK"},
        {"configuration missing",
         2,
         {terminalAt(good, "ABC123", 3)},
         {good},
         false,
         true,
         "",
         "ERROR 38. [AscFile] - NO existe AscFile de Control: ["},
        {"no terminals (comments only, LF ends)",
         3,
         {},
         {"# ninguno todavía"},
         true,
         true,
         "",
         "ERROR, NO HAY RELOJES DECLARADOS - NO se puede continuar"},
        {"unregistered terminal",
         4,
         {terminalAt(unknown, "ZZZ-UNKNOWN", 1)},
         {unknown},
         true,
         true,
         "Resumen: 1 relojes, 0 leídos, 1 con falla (127.0.4.42), 0 registros, 0 apartados, "
         "sin correo",
         "RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ... - Reloj: {ZZZ-UNKNOWN}"},
        {"mail refused",
         5,
         {terminalAt(good, "ABC123", 2)},
         {good},
         true,
         false,
         "Resumen: 1 relojes, 1 leídos, 0 con falla, 2 registros, 0 apartados, correo NO "
         "enviado",
         "Error al enviar el eMail - ERROR: "},
        {"one terminal refuses",
         6,
         {terminalAt(good, "ABC123", 2),
          terminalAt(refusing, "ABC123", 1, terminal::Fault::Refuse)},
         {good + " Entrada", refusing + " Oficinas"},
         true,
         true,
         "Resumen: 2 relojes, 1 leídos, 1 con falla (127.0.4.43), 2 registros, 0 apartados, "
         "correo enviado",
         "Conexión: FALLIDA ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        fs::create_directories(root_.path());
        terminal::Emulator emulator(c.terminals, 4370);
        if (c.config) writeConfig(c.mailWorks ? port_ : closedPort());
        // Lists written the Linux way: LF line ends.
        std::string list;
        for (const std::string& line : c.list) list += line + "\n";
        test_support::putBytes(root_ / "IPs.txt", list);

        const Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
        EXPECT_EQ(outcome.status, c.status) << outcome.output;
        EXPECT_TRUE(logHas(c.logPiece)) << c.logPiece;
        if (*c.summary) {
            EXPECT_NE(outcome.output.find(c.summary), std::string::npos) << outcome.output;
            const auto lines = log();
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(c.summary), std::string::npos) << lines.back();
        } else {
            EXPECT_EQ(outcome.output.find("Resumen:"), std::string::npos) << outcome.output;
        }
        if (c.status == 2) {
            EXPECT_TRUE(emulator.commands(0).empty());
        }
        // A run that mails says where the password came from, never the password.
        if (c.status == 0 || c.status == 5) {
            EXPECT_TRUE(logHas("Clave del correo: se usa la sellada en Clave de [SetUp.Mail]"));
            EXPECT_FALSE(logHas(kPassword));
        }
        // After the stop message, what the run does instead of stopping, then
        // the entry that registers the terminal.
        if (c.status == 4) {
            const auto lines = log();
            const auto stop = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("NO Registrado en el Archivo: .Ini") != std::string::npos;
            });
            ASSERT_NE(stop, lines.end());
            ASSERT_NE(stop + 1, lines.end());
            EXPECT_NE((stop + 1)->find("Reloj 1 (127.0.4.42, número 42) NO se lee ni se borra: "
                                       "su modelo no está registrado en [Relojes]; la corrida "
                                       "sigue con los demás relojes ..."),
                      std::string::npos)
                << *(stop + 1);
            ASSERT_NE(stop + 2, lines.end());
            EXPECT_NE((stop + 2)->find("Agregue al archivo " + (root_ / "CorSetUp.Ini").string() +
                                       ", sección [Relojes], la entrada Reloj_02=TT-ZZZ-UNKNOWN "
                                       "(TT: 01 o 02 según el tipo del reloj)"),
                      std::string::npos)
                << *(stop + 2);
        }
    }
}

// With Aviso= a run with a terminal that was not read sends the alert through
// the account's server, beside the payroll mail, which ends with the run's
// summary line; the same failure again sends none, and the first finished run
// after it sends one recovery mail.
TEST_F(ProgramStatusTest, AnAlertReachesTheServerOncePerChangeAndTheRecoveryFollowsIt) {
    const std::string good = "127.0.4.71", refusing = "127.0.4.72";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 2)}, 4370);
    writeConfig(port_);
    toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Aviso", "sistemas@example.com");
    writeTextLines(root_ / "IPs.txt", {good + " Entrada", refusing + " Salida"});
    for (const fs::path& message : received()) fs::remove(message);

    Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
    ASSERT_EQ(outcome.status, 6) << outcome.output;
    const std::string summary =
        "Resumen: 2 relojes, 1 leídos, 1 con falla (127.0.4.72), 2 registros, 0 apartados, "
        "correo enviado";
    std::optional<Fields> payroll, alert;
    for (const fs::path& message : received()) {
        Fields fields = readFields(message);
        (value(fields, "to").find("sistemas@example.com") != std::string::npos ? alert : payroll) =
            std::move(fields);
    }
    ASSERT_TRUE(payroll);
    ASSERT_TRUE(alert) << outcome.output;
    // The payroll mail: its own text, a blank line, the file's figures with
    // the terminal not read, and the run's summary last.
    const std::string body = value(*payroll, "body");
    EXPECT_NE(body.find("correo.\r\n\r\nArchivo DIVerivi.Zkm: 2 registros, del "),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\r\n   127.0.4.72: "), std::string::npos) << body;
    EXPECT_TRUE(body.ends_with("):\r\n" + summary)) << body;
    // The alert: plain text, no attachment, the terminal with its list line's
    // text and its reason.
    EXPECT_NE(value(*alert, "subject").find("estado 6 (incompleta)"), std::string::npos);
    EXPECT_TRUE(values(*alert, "attachment_name").empty());
    const std::string text = value(*alert, "body");
    EXPECT_NE(text.find(summary), std::string::npos) << text;
    EXPECT_NE(text.find("Reloj 2 (127.0.4.72 «Salida»): rechazó la conexión: el reloj rechazó "
                        "la conexión"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_TRUE(logHas("Aviso de la corrida (estado 6) enviado a sistemas@example.com"));

    // The same failure again: no alert, and the log says why.
    const auto alerts = [this] {
        std::vector<Fields> sent;
        for (const fs::path& message : received()) {
            Fields fields = readFields(message);
            if (value(fields, "to").find("sistemas@example.com") != std::string::npos)
                sent.push_back(std::move(fields));
        }
        return sent;
    };
    outcome = runProgram(root_.path(), output_ / "out.txt");
    ASSERT_EQ(outcome.status, 6) << outcome.output;
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(logHas("Aviso no enviado: igual que el aviso del "));

    // Finished (the terminal is empty now): the recovery mail, once.
    writeTextLines(root_ / "IPs.txt", {good + " Entrada"});
    outcome = runProgram(root_.path(), output_ / "out.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_TRUE(logHas("Aviso de normalidad (estado 0) enviado a sistemas@example.com"));
    const std::size_t mails = received().size();
    outcome = runProgram(root_.path(), output_ / "out.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(received().size(), mails);
    bool recovered = false;
    for (const Fields& sent : alerts()) {
        const std::string subject = value(sent, "subject");
        if (subject.find("corrida con estado 0 (normal de nuevo)") == std::string::npos) continue;
        recovered = true;
        EXPECT_NE(value(sent, "body").find("Responde al aviso del "), std::string::npos);
    }
    EXPECT_TRUE(recovered);
}

// A missing terminal list is named with its full path by the run (log and
// standard error) and by --check, beside their "no terminals" texts.
TEST_F(ProgramStatusTest, AMissingTerminalListIsNamed) {
    writeConfig(port_);
    const std::string missing =
        "El archivo de la lista de relojes " + (root_ / "IPs.txt").string() + " no existe";
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "--check" : "run");
        const Outcome outcome = runProgram(root_.path(), output_ / "out.txt", check);
        EXPECT_EQ(outcome.status, 3) << outcome.output;
        EXPECT_NE(outcome.output.find(missing), std::string::npos) << outcome.output;
        EXPECT_TRUE(logHas(missing));
        EXPECT_TRUE(logHas(check ? "NO hay Relojes Declarados" : "NO HAY RELOJES DECLARADOS"));
    }
}

// A terminal list or configuration that is no regular file (a FIFO, a link
// to /dev/zero) or is far too large is refused at once, with what it is or
// its size named: the run returns, its memory stays bounded, and no
// terminal is visited.
TEST_F(ProgramStatusTest, InputsThatAreNotRegularFilesOrAreTooLargeAreRefusedAtOnce) {
    terminal::Emulator emulator({terminalAt("127.0.4.49", "ABC123", 2)}, 4370);
    const struct {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> make;
        int status;
        const char* said;
    } cases[] = {
        {"the list as a FIFO", "IPs.txt",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0640), 0); }, 3,
         " no es un archivo común (es una FIFO)"},
        {"the list as a link to /dev/zero", "IPs.txt",
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 3,
         " no es un archivo común (es un dispositivo)"},
        {"a 500 MB list", "IPs.txt",
         [](const fs::path& p) {
             std::ofstream(p) << "127.0.4.49\n";
             fs::resize_file(p, 500u << 20);  // sparse: no disk taken
         },
         3, " mide 524288000 bytes (500 MB), más de los 4 MB que se aceptan"},
        {"the configuration as a FIFO", "CorSetUp.Ini",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0640), 0); }, 2,
         " no es un archivo común (es una FIFO)"},
        {"the configuration as a link to /dev/zero", "CorSetUp.Ini",
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, 2,
         " no es un archivo común (es un dispositivo)"},
    };
    for (const auto& c : cases) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (check ? ", --check" : ""));
            fs::remove_all(root_.path());
            fs::create_directories(root_.path());
            writeConfig(port_);
            writeTextLines(root_ / "IPs.txt", {"127.0.4.49"});
            fs::remove(root_ / c.file);
            c.make(root_ / c.file);

            const Outcome outcome = runProgramBounded(
                root_.path(), output_ / "out.txt",
                check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
            EXPECT_EQ(outcome.status, c.status) << outcome.output;
            const std::string named = (root_ / c.file).string() + c.said;
            EXPECT_NE(outcome.output.find(named), std::string::npos) << outcome.output;
            EXPECT_TRUE(logHas(named));
            EXPECT_TRUE(emulator.commands(0).empty());
            // The history tells --status and the alert why, not only that
            // no terminal was declared.
            const auto history = readHistory(root_ / "Diario" / "Historial.jsonl");
            ASSERT_FALSE(history.empty());
            const auto& problems = history.back().problems;
            EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
                return p.find(named) != std::string::npos;
            })) << testing::PrintToString(problems);
        }
    }
    EXPECT_EQ(emulator.records(0).size(), 2u);
}

// A file the run cannot write: every error line of the log names it.
TEST_F(ProgramStatusTest, AFileFailureNamesTheFile) {
    writeConfig(port_);
    writeTextLines(root_ / "IPs.txt", {"127.0.4.58"});
    terminal::Emulator emulator({terminalAt("127.0.4.58", "ABC123", 2)}, 4370);
    // A folder in the record file's place: no user can open it for writing.
    fs::create_directories(root_ / "ZKM" / "DIVerivi.Zkm");

    const Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
    EXPECT_EQ(outcome.status, 6) << outcome.output;
    int failures = 0;
    for (const std::string& line : log()) {
        if (line.find("ERROR: 75") == std::string::npos) continue;
        ++failures;
        EXPECT_NE(line.find((root_ / "ZKM" / "DIVerivi.Zkm").string()), std::string::npos) << line;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(emulator.records(0).size(), 2u);  // nothing is cleared that is not kept
}

// Run by hand as root on an install root that belongs to the service user,
// the run becomes that user before it touches a file: it runs to its end and
// leaves nothing below the root that the service could not write.
TEST_F(ProgramStatusTest, ARootRunOnTheServiceUsersRootLeavesNoFileOfRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start a run as root";
    // The server's certificate where the service user can read it.
    const fs::path ca = root_ / "ca.pem";
    fs::copy_file(settings().caFile, ca);
    writeConfig(port_, kPassword, ca.string());
    writeTextLines(root_ / "IPs.txt", {"127.0.4.59"});
    terminal::Emulator emulator({terminalAt("127.0.4.59", "ABC123", 2)}, 4370);
    std::string why;
    ASSERT_TRUE(test_support::unprivileged_detail::handOver(root_.path(), why)) << why;

    const Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(logHas("Se ejecuta como el usuario nobody (uid 65534, gid "));
    EXPECT_TRUE(logHas("Clear registros del Reloj 59: OK"));
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        const std::string name = fs::relative(e.path(), root_.path()).string();
        names.insert(name);
        EXPECT_NE(st.st_uid, 0u) << name;
        EXPECT_NE(st.st_gid, 0u) << name;
    }
    for (const char* name : {"ZKM/DIVerivi.Zkm", "ZKM/ZKM.Dir", "Log/e-Mail_LOG.Log", kRunLockName})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST_F(ProgramStatusTest, ASecondRunWhileOneIsGoingTouchesNothing) {
    writeConfig(port_);
    writeTextLines(root_ / "IPs.txt", {"127.0.4.44"});
    terminal::Emulator emulator({terminalAt("127.0.4.44", "ABC123", 2)}, 4370);
    std::optional<RunLock> running;
    ASSERT_EQ(RunLock::acquire(root_.path(), running), RunLock::Outcome::Held);

    const Outcome second = runProgram(root_.path(), output_ / "second.txt");
    EXPECT_EQ(second.status, 7);
    EXPECT_EQ(runProgram(root_.path(), output_ / "check.txt", true).status, 7);
    EXPECT_NE(second.output.find("Otra corrida de Pakto_eMail está en curso"), std::string::npos);
    EXPECT_TRUE(emulator.commands(0).empty());
    EXPECT_FALSE(fs::exists(root_ / "Respaldos"));

    // The lock of a process that has ended never blocks the next run.
    running.reset();
    EXPECT_EQ(runProgram(root_.path(), output_ / "third.txt").status, 0);
    EXPECT_TRUE(emulator.records(0).empty());
}

// Two runs started together on a root where nothing was made yet: the lock
// decides, one runs to its end and the other does nothing.
TEST_F(ProgramStatusTest, OfTwoFirstRunsStartedTogetherExactlyOneRuns) {
    // The terminal holds back its records for a moment, so the run that got
    // the lock still holds it when the other one asks.
    auto slow = terminalAt("127.0.4.45", "ABC123", 2, terminal::Fault::Slow);
    slow.delay = std::chrono::milliseconds(250);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        terminal::Emulator emulator({slow}, 4370);
        fs::remove_all(root_.path());
        fs::create_directories(root_.path());
        writeConfig(port_);
        writeTextLines(root_ / "IPs.txt", {"127.0.4.45"});
        const std::vector<pid_t> pids = test_support::startExportersTogether(
            root_.path(), {output_ / "first.txt", output_ / "second.txt"});
        ASSERT_EQ(pids.size(), 2u);
        int statuses[2] = {-1, -1};
        for (std::size_t i = 0; i < 2; ++i) {
            int status = 0;
            ::waitpid(pids[i], &status, 0);
            statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        const std::string outputs = test_support::bytesOf(output_ / "first.txt") +
                                    test_support::bytesOf(output_ / "second.txt");
        EXPECT_EQ(std::min(statuses[0], statuses[1]), 0) << outputs;
        EXPECT_EQ(std::max(statuses[0], statuses[1]), 7) << outputs;
        EXPECT_FALSE(logHas("no se puede escribir el LOG"));
        EXPECT_TRUE(logHas("Otra corrida de Pakto_eMail está en curso"));
        EXPECT_TRUE(logHas("Clear registros del Reloj 45: OK"));
    }
}

// Started with umask 000, a run still makes its files 0640 and its folders
// 0750; files that were there keep their modes, and --check names every
// file with records, the log or the mail password that others may read.
TEST_F(ProgramStatusTest, FilesArePrivateWhateverTheUmaskAndCheckNamesOpenOnes) {
    writeConfig(port_);
    writeTextLines(root_ / "IPs.txt", {"127.0.4.46"});
    fs::permissions(root_ / "CorSetUp.Ini", fs::perms(0644));
    terminal::Emulator emulator({terminalAt("127.0.4.46", "ABC123", 2)}, 4370);
    {
        const mode_t callers = ::umask(0);
        const auto restore = onScopeExit([callers] { ::umask(callers); });
        EXPECT_EQ(runProgram(root_.path(), output_ / "run.txt").status, 0);
    }
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
        const std::string name = fs::relative(e.path(), root_.path()).string();
        if (name == "CorSetUp.Ini" || name == "IPs.txt") continue;
        made.insert(name);
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0750u : 0640u) << name;
    }
    for (const char* name : {"ZKM/DIVerivi.Zkm", "ZKM/DIVerivi.Zkm.Enviado", "Log/e-Mail_LOG.Log",
                             "Log/Log.Dir", "Respaldos", kRunLockName}) {
        EXPECT_TRUE(made.count(name)) << name;
    }
    const std::string backup = fs::directory_iterator(root_ / "Respaldos")->path().string();
    fs::permissions(root_ / "ZKM" / "DIVerivi.Zkm", fs::perms(0644));

    const Outcome check = runProgram(root_.path(), output_ / "check.txt", true);
    const auto warned = [&](const fs::path& file) {
        return check.output.find("AVISO: " + file.string() + " lo puede leer cualquier usuario") !=
               std::string::npos;
    };
    EXPECT_TRUE(warned(root_ / "CorSetUp.Ini")) << check.output;
    EXPECT_TRUE(warned(root_ / "ZKM" / "DIVerivi.Zkm")) << check.output;
    EXPECT_NE(check.output.find("(permisos 0644)"), std::string::npos) << check.output;
    EXPECT_FALSE(warned(root_ / "Log" / "e-Mail_LOG.Log")) << check.output;
    EXPECT_FALSE(warned(backup)) << check.output;
    EXPECT_TRUE(logHas("AVISO: " + (root_ / "CorSetUp.Ini").string()));
}

// A symbolic link in the lock's place: nothing is taken through it and the
// run does nothing.
TEST_F(ProgramStatusTest, ALinkInTheLocksPlaceStopsTheRun) {
    writeConfig(port_);
    writeTextLines(root_ / "IPs.txt", {"127.0.4.47"});
    terminal::Emulator emulator({terminalAt("127.0.4.47", "ABC123", 2)}, 4370);
    test_support::TempFolder outside{"program_status_outside"};
    fs::create_symlink(outside / "candado", root_ / kRunLockName);

    const Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find((root_ / kRunLockName).string() + " es un enlace simbólico"),
              std::string::npos)
        << outcome.output;
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(emulator.commands(0).empty());
    EXPECT_FALSE(fs::exists(root_ / "Respaldos"));
}

// A lock file no run can lock: two runs started together both do nothing
// and end 1, each naming the file and the reason, and the terminal keeps its
// records; --check ends 1 the same way, and --status names the reason.
TEST_F(ProgramStatusTest, ARunThatCannotTakeTheLockDoesNotStart) {
    writeConfig(port_);
    writeTextLines(root_ / "IPs.txt", {"127.0.4.48"});
    terminal::Emulator emulator({terminalAt("127.0.4.48", "ABC123", 3)}, 4370);
    const fs::path lock = root_ / kRunLockName;
    const bool superuser = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(lock); }, "es una carpeta (EISDIR)"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0640), 0); }, "no es un archivo común"},
        // As a run as root leaves it before the root is given to the service
        // user; the next run, started as root, becomes that user.
        {"a file the run's user may not open",
         [&] {
             std::string why;
             if (superuser) {
                 ASSERT_TRUE(test_support::unprivileged_detail::handOver(root_.path(), why)) << why;
             }
             std::ofstream(lock) << "";
             fs::permissions(lock, superuser ? fs::perms(0600) : fs::perms::none);
         },
         "permiso denegado (EACCES)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* made : {"Log", "Diario", kRunLockName}) fs::remove_all(root_ / made);
        c.make();
        const std::string refused =
            "El candado " + lock.string() + " no se puede tomar: " + c.reason;

        const std::vector<pid_t> pids = test_support::startExportersTogether(
            root_.path(), {output_ / "first.txt", output_ / "second.txt"});
        for (std::size_t i = 0; i < pids.size(); ++i) {
            int status = 0;
            ::waitpid(pids[i], &status, 0);
            const std::string output =
                test_support::bytesOf(output_ / (i == 0 ? "first.txt" : "second.txt"));
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << output;
            EXPECT_NE(output.find(refused), std::string::npos) << output;
        }
        EXPECT_TRUE(logHas(refused));
        const Outcome check = runProgram(root_.path(), output_ / "check.txt", true);
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_NE(check.output.find(refused), std::string::npos) << check.output;
        EXPECT_TRUE(emulator.commands(0).empty());
        EXPECT_EQ(emulator.records(0).size(), 3u);
        for (const char* never : {"Respaldos", "ZKM"}) EXPECT_FALSE(fs::exists(root_ / never));

        // The runs and the check are in the history, with the reason.
        const std::vector<RunReport> history = readHistory(root_ / "Diario" / "Historial.jsonl");
        ASSERT_EQ(history.size(), 3u);
        for (const RunReport& entry : history) {
            EXPECT_EQ(entry.status, 1);
            ASSERT_EQ(entry.problems.size(), 1u);
            EXPECT_NE(entry.problems[0].find(refused), std::string::npos) << entry.problems[0];
        }
        const pid_t status =
            test_support::startExporter(root_.path(), output_ / "status.txt", {"--status"});
        int ended = 0;
        ::waitpid(status, &ended, 0);
        const std::string shown = test_support::bytesOf(output_ / "status.txt");
        EXPECT_EQ(WIFEXITED(ended) ? WEXITSTATUS(ended) : -1, 1) << shown;
        EXPECT_NE(shown.find(refused), std::string::npos) << shown;
    }
}

// Whether `text` holds no control character but line ends, in UTF-8 (C1
// controls included) or as a JSON escape.
bool clean(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
    }
    return text.find("\\u00") == std::string::npos;
}

// The length in bytes of the longest line of `text`.
std::size_t longestLine(const std::string& text) {
    std::size_t longest = 0, start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

// A 1 MB list line and one of binary junk: the run reads what it can, and
// what it repeats of them (console, log, summary, history, metrics, mails)
// is short and free of control characters.
TEST_F(ProgramStatusTest, HugeAndBinaryListLinesAreQuotedShortAndClean) {
    const std::string good = "127.0.32.21";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 2)}, 4370);
    writeConfig(port_);
    toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Aviso", "sistemas@example.com");
    toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Metricas", "metricas.prom");
    // Lines far beyond any quoting, in a list within the size a list may have.
    const std::string huge(1 << 20, 'A');
    const std::string binary = "\x1b]0;titulo\x07\x1b[2J\x81\x8d\x9b\xff\x01 basura";
    std::ofstream(root_ / "IPs.txt", std::ios::binary)
        << good << " " << huge << "\r\n127.0.0.1:" << std::string(1 << 20, '7') << "\r\n"
        << binary << "\r\n";
    for (const fs::path& message : received()) fs::remove(message);

    const Outcome outcome = runProgram(root_.path(), output_ / "out.txt");
    ASSERT_EQ(outcome.status, 6) << outcome.output.substr(0, 2000);
    EXPECT_TRUE(emulator.records(0).empty()) << "the long line's terminal was not read";

    EXPECT_LT(outcome.output.size(), 8'000u);
    EXPECT_TRUE(clean(outcome.output)) << outcome.output;
    const std::string log = test_support::bytesOf(root_ / "Log" / "e-Mail_LOG.Log");
    EXPECT_LT(longestLine(log), 400u);
    EXPECT_TRUE(clean(log));
    EXPECT_TRUE(logHas("Reloj 2: la línea «127.0.0.1:7777777"));
    EXPECT_TRUE(logHas("» no tiene una dirección válida (el puerto «7777"));

    const std::string history = test_support::bytesOf(root_ / "Diario" / "Historial.jsonl");
    EXPECT_LT(history.size(), 8'000u);
    EXPECT_TRUE(clean(history)) << history;
    const std::vector<RunReport> runs = readHistory(root_ / "Diario" / "Historial.jsonl");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].terminals.size(), 3u);
    EXPECT_EQ(runs[0].terminals[0].line, good + " " + std::string(79 - good.size() - 1, 'A') + "…");
    EXPECT_EQ(runs[0].terminals[0].name, good);
    EXPECT_EQ(runs[0].terminals[2].line, "?]0;titulo??[2J??›ÿ? basura");

    const std::string metrics = test_support::bytesOf(root_ / "metricas.prom");
    EXPECT_FALSE(metrics.empty());
    EXPECT_LT(metrics.size(), 16'000u);
    EXPECT_TRUE(clean(metrics));

    // The payroll mail with its summary, and the alert.
    ASSERT_EQ(received().size(), 2u);
    for (const fs::path& message : received()) {
        const std::string body = value(readFields(message), "body");
        EXPECT_LT(body.size(), 8'000u);
        EXPECT_LT(longestLine(body), 400u) << body;
        EXPECT_TRUE(clean(body)) << body;
        EXPECT_NE(body.find("Resumen: 3 relojes, 1 leídos, 2 con falla"), std::string::npos)
            << body;
    }
}

// --check warns about every payroll or alert address that is not a plain
// local@domain one, and takes the forms the mailer takes; the warnings leave
// the status as they find it.
TEST_F(ProgramStatusTest, CheckWarnsAboutAddressesThatAreNotPlain) {
    const std::string good = "127.0.32.22";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 1)}, 4370);
    writeConfig(port_);
    toolbox::writeIni(root_ / "CorSetUp.Ini", "SetUp.System", "Opción 0",
                      "nomina@example.com; Nómina <pagos@example.com>, <evil>\x7f@;;,");
    toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Aviso",
                      "sistemas@example.com,soporte en example.com");
    writeTextLines(root_ / "IPs.txt", {good});

    const Outcome outcome = runProgram(root_.path(), output_ / "check.txt", true);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const auto warned = [&](const std::string& address, const std::string& setting) {
        const std::string text = "AVISO: la dirección de correo «" + address + "» (" + setting +
                                 ") no es una dirección simple nombre@dominio";
        return outcome.output.find(text) != std::string::npos && logHas(text);
    };
    EXPECT_TRUE(warned("<evil>?@", "Opción 0 de [SetUp.System]")) << outcome.output;
    EXPECT_TRUE(warned("soporte en example.com", "Aviso= de [Exportador]")) << outcome.output;
    const std::vector<std::string> lines = log();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("AVISO: la dirección de correo") != std::string::npos;
                            }),
              2);
}

// A configuration file saved as UTF-16 or UTF-32, with a byte order mark or
// without one, is refused by name and encoding, by the run and by --check,
// before any terminal is visited.
TEST_F(ProgramStatusTest, AConfigurationInUtf16OrUtf32IsRefusedByItsEncoding) {
    const std::string good = "127.0.32.23";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 2)}, 4370);
    writeTextLines(root_ / "IPs.txt", {good});
    const std::string text = utf8ToCp1252("[SetUp.System]\r\nOpción 0=nomina@example.com\r\n");
    // Each character in `width` bytes, little- or big-endian, after `mark`.
    const auto encoded = [&](std::size_t width, bool bigEndian, const std::string& mark) {
        std::string bytes = mark;
        for (const char c : text) {
            std::string unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            bytes += unit;
        }
        return bytes;
    };
    const struct {
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"UTF-16 LE", encoded(2, false, "\xFF\xFE")},
        {"UTF-16 BE", encoded(2, true, "\xFE\xFF")},
        {"UTF-32 LE", encoded(4, false, std::string("\xFF\xFE\0\0", 4))},
        {"UTF-32 BE", encoded(4, true, std::string("\0\0\xFE\xFF", 4))},
        {"UTF-16 LE sin BOM", encoded(2, false, "")},
        {"UTF-16 BE sin BOM", encoded(2, true, "")},
        {"UTF-32 LE sin BOM", encoded(4, false, "")},
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / "CorSetUp.Ini", std::ios::binary | std::ios::trunc) << c.bytes;
        const std::string refused = "El archivo de configuración " +
                                    (root_ / "CorSetUp.Ini").string() + " está en " + c.encoding +
                                    "; guárdelo como ANSI (Windows-1252) o UTF-8";
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(c.encoding) + (check ? ", --check" : ""));
            const Outcome outcome = runProgram(root_.path(), output_ / "out.txt", check);
            EXPECT_EQ(outcome.status, 2) << outcome.output;
            EXPECT_NE(outcome.output.find(refused), std::string::npos) << outcome.output;
            EXPECT_TRUE(logHas(refused));
            EXPECT_EQ(outcome.output.find("registrado"), std::string::npos) << outcome.output;
        }
    }
    EXPECT_TRUE(emulator.commands(0).empty());
    EXPECT_EQ(emulator.records(0).size(), 2u);
}

TEST_F(ProgramStatusTest, CheckReportsEveryTerminalAndTheMailLoginAndTouchesNothing) {
    auto slow = terminalAt("127.0.4.52", "ABC123", 2, terminal::Fault::Slow);
    slow.delay =
        std::chrono::milliseconds(30'000);  // the record transfer, which --check never asks for
    // A terminal that reports the number of another.
    auto twin = terminalAt("127.0.4.56", "ABC123", 1);
    twin.number = 51;
    terminal::Emulator emulator(
        {terminalAt("127.0.4.51", "ABC123", 3), slow,
         terminalAt("127.0.4.53", "ABC123", 1, terminal::Fault::Refuse),
         terminalAt("127.0.4.54", "ABC123", 1, terminal::Fault::Unauthorized),
         terminalAt("127.0.4.55", "ZZZ-UNKNOWN", 4), twin},
        4370);
    const struct {
        const char* name;
        std::vector<std::string> list;
        std::string password;
        int status;
        std::vector<std::string> findings;
        const char* visitLimit = nullptr;   // LimiteReloj= of [Exportador]
        const char* alertRepeat = nullptr;  // AvisoRepetir= of [Exportador]
    } cases[] = {
        {"all good",
         {"127.0.4.51 Entrada"},
         kPassword,
         0,
         {"Reloj 1: línea «127.0.4.51 Entrada», dirección 127.0.4.51",
          "Reloj 1 (127.0.4.51 «Entrada»): número 51, modelo «ABC123», registrado, tipo 1, 3 "
          "registros",
          "Correo: acceso correcto a 127.0.0.1:"}},
        {"every fault",
         {"127.000.004.052", "127.0.4.53", "127.0.4.54", "127.0.4.55", "9e999 Roto"},
         "otra clave",
         9,
         {"Reloj 1: línea «127.000.004.052», dirección 127.0.4.52",
          "Reloj 1 (127.0.4.52): número 52, modelo «ABC123», registrado, tipo 1, 2 registros",
          "Reloj 2 (127.0.4.53): NO contesta",
          "Reloj 2 (127.0.4.53): Conexión FALLIDA, causa: el reloj cerró el enlace durante el "
          "saludo",
          "Reloj 3 (127.0.4.54): NO contesta",
          "Reloj 3 (127.0.4.54): Conexión FALLIDA, causa: el reloj pide una contraseña de "
          "comunicación, que no se admite",
          "Reloj 4 (127.0.4.55): número 55, modelo «ZZZ-UNKNOWN», NO registrado en [Relojes], "
          "4 registros",
          "Reloj 4 (127.0.4.55, número 55): Agregue al archivo " + (root_ / "CorSetUp.Ini").string() +
              ", sección [Relojes], la entrada Reloj_02=TT-ZZZ-UNKNOWN",
          "Reloj 5: la línea «9e999 Roto» no tiene una dirección IPv4 válida (letras en la parte "
          "«9e999»); no se conecta ...",
          "Correo: el acceso a 127.0.0.1:", "El servidor rechazó el usuario o la clave",
          "AVISO: LimiteReloj=0 de [Exportador] no es un número entero de minutos de 1 o más; "
          "cada visita a un reloj dura a lo más 10 minutos",
          "AVISO: AvisoRepetir=-1 de [Exportador] no es un número entero de horas de 0 o más; el "
          "aviso se repite a las 24 h"},
         "0",
         "-1"},
        {"two terminals of one number",
         {"127.0.4.51", "127.0.4.56"},
         kPassword,
         6,
         {"Reloj 2 (127.0.4.56): número 51, modelo «ABC123», registrado, tipo 1, 1 registros",
          "Reloj 2 (127.0.4.56, número 51): el Reloj 1 (127.0.4.51) tiene el mismo número 51; "
          "en el archivo "
          "de registros no se distingue qué registro viene de cuál (asigne a cada reloj un "
          "número propio)"}},
        {"one terminal on two lines",
         {"127.0.4.51 Entrada", "127.000.004.051 Salida"},
         kPassword,
         0,
         {"AVISO: Reloj 2: la línea «127.000.004.051 Salida» es el mismo reloj (127.0.4.51) que "
          "la línea 1; se visita después de ella y lee lo que quede en el reloj ..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.path());
        fs::create_directories(root_.path());
        writeConfig(port_, c.password);
        if (c.visitLimit) {
            toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "LimiteReloj", c.visitLimit);
        }
        if (c.alertRepeat) {
            toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "AvisoRepetir", c.alertRepeat);
        }
        writeTextLines(root_ / "IPs.txt", c.list);
        const auto before = filesBelow(root_.path());
        const std::size_t mails = received().size();

        const Outcome outcome = runProgram(root_.path(), output_ / "check.txt", true);
        EXPECT_EQ(outcome.status, c.status) << outcome.output;
        for (const std::string& finding : c.findings) {
            EXPECT_NE(outcome.output.find(finding), std::string::npos) << finding;
            EXPECT_TRUE(logHas(finding)) << finding;
        }
        // Only the run log, the run lock and the check's entry in the run
        // history came to be; no mail went out.
        auto after = filesBelow(root_.path());
        after.erase("Log/e-Mail_LOG.Log");
        after.erase(kRunLockName);
        const std::string history = after["Diario/Historial.jsonl"];
        after.erase("Diario/Historial.jsonl");
        EXPECT_EQ(after, before);
        const auto entry = reportFromHistoryLine(history.substr(0, history.find('\n')));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->kind, RunKind::Check);
        EXPECT_EQ(entry->status, c.status);
        // The entry carries what the check found: every line of the list,
        // the figures, the mail login and the reasons.
        EXPECT_EQ(entry->declared, static_cast<int>(c.list.size()));
        ASSERT_EQ(entry->terminals.size(), c.list.size());
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(entry->terminals[i].description, lineDescription(c.list[i])) << c.list[i];
        }
        ASSERT_TRUE(entry->check);
        EXPECT_LE(entry->check->registered, entry->check->answering);
        EXPECT_LE(entry->check->answering, entry->declared);
        if (c.status == 0) {
            EXPECT_EQ(entry->check->registered, entry->declared);
            EXPECT_EQ(entry->check->mailLogin, std::optional<bool>(true));
            // A check that passes may still warn.
            for (const std::string& problem : entry->problems) {
                EXPECT_TRUE(problem.starts_with("AVISO: ")) << problem;
            }
            for (const TerminalReport& t : entry->terminals) {
                EXPECT_EQ(t.outcome, TerminalOutcome::Answered) << t.line;
                EXPECT_TRUE(t.number) << t.line;
            }
        } else {
            EXPECT_FALSE(entry->problems.empty());
        }
        EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1);
        EXPECT_EQ(received().size(), mails);
    }
    EXPECT_EQ(emulator.records(0).size(), 3u);
    EXPECT_EQ(emulator.records(1).size(), 2u);
    EXPECT_EQ(emulator.records(4).size(), 4u);
}

// --check is a gate: one value of [Exportador] that a run would not take as
// written ends it with 9, whatever else is good, and the value is named.
TEST_F(ProgramStatusTest, CheckEndsNineOnAnySettingNotTakenAsWritten) {
    const std::string good = "127.0.32.24";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 1)}, 4370);
    writeTextLines(root_ / "IPs.txt", {good});
    const struct {
        const char* key;
        const char* value;  // nullptr: all good
        const char* said;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"Simultaneos", "0", "AVISO: Simultaneos=0 de [Exportador] no es un número de 1 a 64"},
        {"Simultaneos", "65", "AVISO: Simultaneos=65 de [Exportador] no es un número de 1 a 64"},
        {"LimiteReloj", "diez", "AVISO: LimiteReloj=diez de [Exportador]"},
        {"Envio", "7am", "AVISO: Envio=7am"},
        {"ConservarDias", "-3", "AVISO: ConservarDias=-3"},
        {"AvisoRepetir", "x", "AVISO: AvisoRepetir=x de [Exportador]"},
        {"DiferenciaMaxima", "mucha", "AVISO: DiferenciaMaxima=mucha"},
        {"LlenadoMaximo", "101", "AVISO: LlenadoMaximo=101"},
        {"AjustarHora", "quizá", "AVISO: AjustarHora=quizá"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key ? std::string(c.key) + "=" + c.value : "all good");
        writeConfig(port_);
        if (c.key) toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", c.key, c.value);
        const Outcome outcome = runProgram(root_.path(), output_ / "check.txt", true);
        EXPECT_EQ(outcome.status, c.key ? 9 : 0) << outcome.output;
        EXPECT_NE(outcome.output.find(c.said), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("la revisión termina con 9") != std::string::npos,
                  c.key != nullptr)
            << outcome.output;
    }
}

// --check makes a file in the folder of Metricas= as the run's user, the
// way each run writes the metrics; where that user may not, it ends 9 and
// gives the setfacl line that lets it.
TEST_F(ProgramStatusTest, CheckTriesTheMetricsFolderAsTheRunsUser) {
    const std::string good = "127.0.32.25";
    terminal::Emulator emulator({terminalAt(good, "ABC123", 1)}, 4370);
    test_support::TempFolder metrics{"program_status_metrics"};
    // The server's certificate where the root's owner can read it.
    const fs::path ca = root_ / "ca.pem";
    fs::copy_file(settings().caFile, ca);
    writeConfig(port_, kPassword, ca.string());
    writeTextLines(root_ / "IPs.txt", {good});
    toolbox::writeIni(root_ / "CorSetUp.Ini", "Exportador", "Metricas",
                      (metrics / "corvana.prom").string());
    // The folder belongs to root (or to this user) and lets nobody else in;
    // started as root, the check becomes the root's owner, nobody.
    fs::permissions(metrics.path(), fs::perms(0555));
    const auto restore = onScopeExit([&] { fs::permissions(metrics.path(), fs::perms(0755)); });
    std::string user = "nobody";
    if (::geteuid() == 0) {
        std::string why;
        ASSERT_TRUE(test_support::unprivileged_detail::handOver(root_.path(), why)) << why;
    } else {
        const passwd* self = ::getpwuid(::geteuid());
        ASSERT_TRUE(self);
        user = self->pw_name;
    }

    const Outcome refused = runProgram(root_.path(), output_ / "check.txt", true);
    EXPECT_EQ(refused.status, 9) << refused.output;
    for (const std::string& piece :
         {"AVISO: el archivo de métricas " + (metrics / "corvana.prom").string() +
              " (Metricas= de [Exportador]) NO se puede escribir: el usuario " + user +
              " no puede crear archivos en " + metrics.path().string() +
              ": permiso denegado (EACCES)",
          "sudo setfacl -m u:" + user + ":rwx " + metrics.path().string()}) {
        EXPECT_NE(refused.output.find(piece), std::string::npos) << piece << "\n" << refused.output;
    }

    fs::permissions(metrics.path(), fs::perms(0777));
    const Outcome taken = runProgram(root_.path(), output_ / "check.txt", true);
    EXPECT_EQ(taken.status, 0) << taken.output;
    EXPECT_NE(taken.output.find("(Metricas= de [Exportador]): su carpeta admite el archivo"),
              std::string::npos)
        << taken.output;
    EXPECT_TRUE(fs::is_empty(metrics.path()));  // the check leaves nothing there
}

}  // namespace
}  // namespace corwin::exporter::mail
