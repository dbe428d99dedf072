// The transport against a loopback SMTP server with implicit TLS and login
// (smtp_server.py), started once for the suite with a fresh self-signed
// certificate for 127.0.0.1.

#include "exporter/mail/smtp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporter/base/stop_request.h"
#include "exporter/mail/record_mail.h"
#include "exporter/mail/secret_memory.h"
#include "runtime/clock.h"
#include "runtime/scope_guard.h"
#include "smtp_test_server.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/date_text.h"

namespace corwin::exporter::mail {
namespace {

namespace fs = std::filesystem;

using SmtpTransport = SmtpServerTest;

std::vector<std::string> splitLf(std::string text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    }
    std::vector<std::string> lines;
    std::stringstream in(plain);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!plain.empty() && plain.back() == '\n') lines.push_back("");
    return lines;
}

TEST_F(SmtpTransport, DeliversTheRecordMailIntact) {
    const Date moment = makeDate({2031, 3, 21, 15, 4, 5});
    setFixedNow(moment);
    std::string record;
    for (int i = 0; i < 2000; ++i) record += static_cast<char>(i * 7 % 256);
    record += "\r\n.\r\nfin\r\n";
    const fs::path recordFile = folder_ / "DIVerivi.Zkm";
    std::ofstream(recordFile, std::ios::binary) << record;
    const std::size_t before = received().size();

    CurlMailTransport transport;
    const SendResult result =
        sendRecordMail(transport, settings(),
                       {"a@example.com; b@example.com", "Industrias Ejemplo", "Oficina Norte"},
                       recordFile, nullptr);
    ASSERT_TRUE(result.sent()) << failureText(*result.failure);

    const std::vector<fs::path> files = received();
    ASSERT_EQ(files.size(), before + 1) << "exactly one message";
    const Fields mail = readFields(files.back());
    ASSERT_EQ(values(mail, "parse_error").size(), 0u) << value(mail, "parse_error");
    EXPECT_EQ(value(mail, "defects"), "");
    EXPECT_EQ(value(mail, "mail_from"), kUser);
    EXPECT_EQ(values(mail, "rcpt"), (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(value(mail, "from"), kUser);
    EXPECT_EQ(value(mail, "to"), "a@example.com, b@example.com");
    EXPECT_EQ(value(mail, "subject"), "Envío de Archivo de Pre Nómina");

    ASSERT_EQ(values(mail, "attachment_name"), std::vector<std::string>{"DIVerivi.Zkm"});
    EXPECT_TRUE(value(mail, "attachment_data") == record)
        << "attachment differs from the record file";

    const std::vector<std::string> expected =
        recordMailBodyLines("Oficina Norte", "Industrias Ejemplo",
                            toolbox::Fechador(moment, "E", "", true, true), 2031,
                            {senderLine(settings().user, localHostName())});
    EXPECT_EQ(splitLf(value(mail, "body")), expected);

    const std::string raw = value(mail, "raw");
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at byte " << i;
        }
    }
    EXPECT_EQ(raw.find(kPassword), std::string::npos);
    // The run log's line names the mail as the server's log does.
    EXPECT_EQ(result.acceptance,
              "Correo aceptado por el servidor: para a@example.com, b@example.com; Message-ID <" +
                  messageId(mail).substr(1, messageId(mail).size() - 2) +
                  ">; respuesta: 250 2.0.0 Ok: queued as Q" +
                  files.back().stem().string() + "");
}

// A submission server that requires STARTTLS, on an address of its own.
class StartTlsTransport : public SmtpServerTest {
  protected:
    static void SetUpTestSuite() { startServer(kPassword, "starttls", "127.0.75.1"); }
    static MailSettings startTlsSettings() {
        MailSettings s = settings();
        s.encryption = MailEncryption::StartTls;
        return s;
    }
};

// What the server answers `command` on a plain connection after EHLO,
// without any upgrade: its last reply line.
std::string plainReplyTo(const std::string& host, int port, const std::string& command) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    auto closer = onScopeExit([s] { close(s); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connect";
    std::string pending;
    // Reads up to the last line of one reply ("NNN text").
    const auto reply = [&] {
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (line.size() < 4 || line[3] != '-') return line;
            }
            char buffer[512];
            const ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return std::string("closed");
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    };
    const auto say = [&](const std::string& line) {
        const std::string out = line + "\r\n";
        return send(s, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    };
    reply();  // the greeting
    if (!say("EHLO prueba")) return "closed";
    reply();
    if (!say(command)) return "closed";
    return reply();
}

TEST_F(StartTlsTransport, DeliversAfterTheUpgradeAndNoLoginBeforeIt) {
    // The server takes no login on the plain connection, so a mail that goes
    // through logged in after the upgrade.
    EXPECT_EQ(plainReplyTo(host_, port_, "AUTH PLAIN AG5vbWluYUBleGFtcGxlLmNvbQB4").substr(0, 3),
              "530");

    CurlMailTransport transport;
    const SendResult login = transport.login(startTlsSettings());
    EXPECT_TRUE(login.sent()) << failureText(*login.failure);

    const fs::path recordFile = folder_ / "DIVerivi.Zkm";
    std::ofstream(recordFile, std::ios::binary) << "1;2031-03-21 08:00:00\r\n";
    const SendResult result = sendRecordMail(transport, startTlsSettings(),
                                             {"a@example.com", "Cliente", "Remitente"},
                                             recordFile, nullptr);
    ASSERT_TRUE(result.sent()) << failureText(*result.failure);
    const std::vector<fs::path> files = received();
    ASSERT_EQ(files.size(), 1u);
    const Fields mail = readFields(files.back());
    EXPECT_EQ(value(mail, "attachment_data"), "1;2031-03-21 08:00:00\r\n");
    EXPECT_NE(result.acceptance.find("para a@example.com; Message-ID " + messageId(mail) +
                                     "; respuesta: 250 2.0.0 Ok: queued as Q0001"),
              std::string::npos)
        << result.acceptance;
}

TEST_F(StartTlsTransport, ImplicitTlsAgainstItNamesTheCure) {
    CurlMailTransport transport;
    const SendResult login = transport.login(settings());  // Cifrado=TLS
    EXPECT_FALSE(login.sent());
    ASSERT_TRUE(login.failure);
    EXPECT_EQ(login.failure->number, 35);
    EXPECT_EQ(login.failure->description, std::string(kTlsText) + "; " + kStartTlsHintText);
    EXPECT_NE(login.failure->description.find("Cifrado=STARTTLS"), std::string::npos);
}

struct FailureCase {
    std::string name;
    std::function<void(MailSettings&)> change;
    std::vector<std::string> recipients;
    int number;
    std::string description;  // "PORT" stands for the port tried
};

TEST_F(SmtpTransport, FailsWithNumberAndDescriptionNeverThePassword) {
    const int unused = closedPort();
    const std::vector<std::string> one = {"a@example.com"};
    const std::vector<FailureCase> cases = {
        {"server not listening", [&](MailSettings& s) { s.port = unused; }, one, 7,
         "No se pudo conectar al servidor de correo 127.0.0.1:PORT"},
        {"password refused", [](MailSettings& s) { s.sealedPassword = toolbox::Encripta("otra"); },
         one, 67, "El servidor rechazó el usuario o la clave"},
        {"certificate not trusted", [](MailSettings& s) { s.caFile.clear(); }, one, 60,
         "Certificado del servidor no confiable"},
        {"no host configured", [](MailSettings& s) { s.server.clear(); }, one, kNoServerError,
         "No hay servidor de correo configurado"},
        {"empty recipient list",
         [](MailSettings&) {},
         {},
         kNoRecipientError,
         "No hay destinatario"},
        {"recipient refused by the server",
         [](MailSettings&) {},
         {"no es@@direccion"},
         55,
         "El servidor de correo no aceptó el mensaje (RCPT failed: 553)"},
        {"sealed password damaged", [](MailSettings& s) { s.sealedPassword = "!"; }, one,
         kBadPasswordError, "La clave guardada del correo no es válida"},
        // The run is being stopped: the session is aborted before the message goes.
        {"stop requested by SIGTERM", [](MailSettings&) { requestStop(SIGTERM); }, one, 42,
         "Corrida detenida por la señal SIGTERM"},
    };
    CurlMailTransport transport;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto withdraw = onScopeExit([] { withdrawStopRequest(); });
        MailSettings s = settings();
        c.change(s);
        const std::size_t before = received().size();
        const SendResult result =
            transport.send(s, c.recipients, kUser, "Subject: x\r\n\r\nx\r\n", nullptr);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.outcome, SendOutcome::Failed);
        EXPECT_EQ(result.failure->number, c.number);
        std::string description = c.description;
        if (const auto at = description.find("PORT"); at != std::string::npos) {
            description.replace(at, 4, std::to_string(s.port));
        }
        EXPECT_EQ(result.failure->description, description);
        EXPECT_EQ(result.failure->description.find(kPassword), std::string::npos);
        EXPECT_EQ(result.failure->description.find(s.sealedPassword), std::string::npos);
        EXPECT_EQ(received().size(), before);
    }
}

// The message counts as sent once the server answered the end of its data:
// the transport says so before it sends QUIT, and a QUIT the server never
// answers neither undoes the send nor holds the caller for long. From the
// moment the password is read the process cannot be dumped, and it stays so.
TEST_F(SmtpTransport, TheMessageIsAcceptedBeforeQuitAndAnUnansweredQuitIsLetGo) {
    const auto release = onScopeExit([] { holdQuit(false); });
    CurlMailTransport transport;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "QUIT never answered" : "QUIT answered");
        holdQuit(held);
        const std::size_t before = received().size();
        struct Seen {
            std::size_t stored = 0;
            bool quitHeld = false;
            bool dumpable = true;
        };
        std::vector<Seen> calls;
        const SendResult result =
            transport.send(settings(), {"a@example.com"}, kUser, "Subject: x\r\n\r\nx\r\n", [&] {
                calls.push_back({received().size(), quitHeld(), processDumpable()});
            });
        ASSERT_TRUE(result.sent()) << failureText(*result.failure);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].stored, before + 1) << "called before the server had the message";
        EXPECT_FALSE(calls[0].quitHeld) << "called after QUIT was sent";
        EXPECT_FALSE(calls[0].dumpable) << "dumpable while the password is held";
        EXPECT_EQ(quitHeld(), held);
        EXPECT_FALSE(processDumpable()) << "dumpable again after the session";
        EXPECT_EQ(received().size(), before + 1);
    }
}

// A failed send is unknown only when the end of the data went out and no
// reply to it came: the server may hold the message. Refused before the end
// of the data, or by a reply to it, the failure is definite.
TEST_F(SmtpTransport, TheOutcomeIsUnknownOnlyWhenTheEndOfTheDataWentUnanswered) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> recipients;
        bool stored;
        bool unknown;
    };
    const std::vector<std::string> one = {"a@example.com"};
    std::thread stopper;
    const auto joinStopper = [&] {
        if (stopper.joinable()) stopper.join();
    };
    const std::vector<Case> cases = {
        {"no reply to the end of the data within the limit", [] { holdDot(true); }, one, true,
         true},
        {"stopped while waiting for the reply to the end of the data",
         [&] {
             holdDot(true);
             stopper = std::thread([] {
                 while (!dotHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 requestStop(SIGTERM);
             });
         },
         one, true, true},
        {"the end of the data refused", [] { refuseDot(true); }, one, false, false},
        {"the recipient refused", [] {}, {"no es@@direccion"}, false, false},
        {"stopped before the message went", [] { requestStop(SIGTERM); }, one, false, false},
    };
    // The limit is short: the held reply never comes.
    CurlMailTransport transport(std::chrono::seconds(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restore = onScopeExit([&] {
            joinStopper();
            holdDot(false);
            refuseDot(false);
            withdrawStopRequest();
        });
        c.arrange();
        const std::size_t before = received().size();
        const SendResult result =
            transport.send(settings(), c.recipients, kUser, "Subject: x\r\n\r\nx\r\n", nullptr);
        joinStopper();
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.outcome, c.unknown ? SendOutcome::Unknown : SendOutcome::Failed)
            << failureText(*result.failure);
        EXPECT_EQ(result.failure->description.rfind(kUnansweredText, 0) == 0, c.unknown)
            << result.failure->description;
        EXPECT_EQ(received().size(), before + (c.stored ? 1 : 0));
    }
}

// Freed memory of the mail library may still hold the password after the
// session: a core taken then would carry it. The process that held it is
// never dumpable again, so no core is written at all.
TEST_F(SmtpTransport, ACoreTakenAfterTheMailSessionHoldsNoPassword) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its processes from dumping cores";
#endif
    const fs::path folder = fs::temp_directory_path() / ("corwin_core_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto clean = onScopeExit([&] { fs::remove_all(folder); });
    // Ends a child by SIGQUIT, after a mail session when `send`; whether the
    // system wrote its core, and every core file's bytes.
    const auto quitChild = [&](bool send) {
        const pid_t pid = fork();
        if (pid == 0) {
            rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
                rlimit hard{};
                getrlimit(RLIMIT_CORE, &hard);
                hard.rlim_cur = hard.rlim_max;
                setrlimit(RLIMIT_CORE, &hard);
            }
            if (chdir(folder.c_str()) != 0) _exit(2);
            if (send) {
                CurlMailTransport transport;
                const SendResult result = transport.send(settings(), {"a@example.com"}, kUser,
                                                         "Subject: x\r\n\r\nx\r\n", nullptr);
                if (!result.sent()) _exit(3);
            }
            ::signal(SIGQUIT, SIG_DFL);
            ::raise(SIGQUIT);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string cores;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            cores += std::string(std::istreambuf_iterator<char>(in), {});
            fs::remove(entry.path());
        }
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
        return std::pair{WIFSIGNALED(status) && WCOREDUMP(status), cores};
    };
    if (!quitChild(false).first) GTEST_SKIP() << "no core file can be taken here";
    const auto [dumped, cores] = quitChild(true);
    EXPECT_FALSE(dumped) << "a core was written after the mail session";
    EXPECT_EQ(cores.find(kPassword), std::string::npos) << "the password is in a core file";
}

// A server announces the largest message it takes as SIZE in its answer to
// EHLO; every result carries it, and a message refused for its size (552)
// is marked, with or without SIZE. The record mail says how large it was.
TEST_F(SmtpTransport, ReadsTheServersSizeAndMarksAMessageRefusedForIt) {
    const auto restore = onScopeExit([] { limitSize(0); });
    const std::string small = "Subject: x\r\n\r\nx\r\n";
    std::string large = "Subject: x\r\n\r\n";
    for (int i = 0; i < 40; ++i) large += std::string(75, 'x') + "\r\n";
    struct Case {
        const char* name;
        std::uint64_t limit;
        bool announced;
        const std::string* message;
        bool sent;
        std::uint64_t sizeLimit;
    };
    const Case cases[] = {
        {"the default limit, announced", 0, true, &large, true, 33554432},
        {"under the announced limit", 2000, true, &small, true, 2000},
        {"over the announced limit", 2000, true, &large, false, 2000},
        {"over a limit not announced", 2000, false, &large, false, 0},
    };
    CurlMailTransport transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limitSize(c.limit, c.announced);
        const std::size_t before = received().size();
        const SendResult result =
            transport.send(settings(), {"a@example.com"}, kUser, *c.message, nullptr);
        const std::string why = result.failure ? failureText(*result.failure) : "";
        EXPECT_EQ(result.sent(), c.sent) << why;
        EXPECT_EQ(result.tooLarge, !c.sent) << why;
        EXPECT_NE(result.outcome, SendOutcome::Unknown);
        EXPECT_EQ(result.sizeLimit, c.sizeLimit);
        EXPECT_EQ(received().size(), before + (c.sent ? 1 : 0));
    }

    // The record mail refused by a server that does not say its limit names
    // the message's size and the file's.
    limitSize(2000, false);
    const fs::path recordFile = folder_ / "DIVerivi.Zkm";
    {
        std::ofstream out(recordFile, std::ios::binary);
        for (int i = 0; i < 100; ++i) out << std::string(28, 'r') << "\r\n";
    }
    const SendResult result = sendRecordMail(
        transport, settings(), {"a@example.com", "Cliente", "Remitente"}, recordFile, nullptr);
    ASSERT_TRUE(result.failure);
    EXPECT_FALSE(result.sent());
    EXPECT_NE(result.failure->description.find("552"), std::string::npos)
        << result.failure->description;
    EXPECT_NE(
        result.failure->description.find("(el Archivo DIVerivi.Zkm, 3000 bytes); el servidor no "
                                         "anuncia su tamaño máximo (SIZE)"),
        std::string::npos)
        << result.failure->description;
    EXPECT_NE(result.failure->description.find("; el mensaje mide "), std::string::npos);
}

// A file larger than the server takes, in parts: each mail under the limit,
// of whole lines, with its own subject and Message-ID; every line in exactly
// one part, in order, and the same part sent again is the same mail.
TEST_F(SmtpTransport, ARecordFileTooLargeForTheServerGoesInPartsOfWholeLines) {
    const auto restore = onScopeExit([] { limitSize(0); });
    constexpr std::uint64_t kLimit = 20'000;
    limitSize(kLimit);
    std::string record;
    for (int i = 0; i < 1500; ++i) record += "linea " + std::to_string(i * 7919 % 100003) + "\r\n";
    record += "ultima sin fin de linea";
    const fs::path recordFile = folder_ / "DIVerivi.Zkm";
    std::ofstream(recordFile, std::ios::binary) << record;
    const RecordMailFields fields{"a@example.com", "Cliente", "Remitente", "Resumen: prueba"};

    const RecordPartsPlan plan = planRecordParts(settings(), fields, record, kLimit);
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    ASSERT_GE(plan.parts.size(), 2u);
    CurlMailTransport transport;
    std::string joined;
    std::set<std::string> ids;
    for (const RecordPart& part : plan.parts) {
        SCOPED_TRACE(part.index);
        const SendResult result =
            sendRecordPart(transport, settings(), fields, recordFile, part, nullptr);
        ASSERT_TRUE(result.sent()) << result.failure->description;
        const Fields mail = readFields(received().back());
        EXPECT_LE(value(mail, "raw").size(), kLimit);
        EXPECT_EQ(value(mail, "subject"), "Envío de Archivo de Pre Nómina (parte " +
                                              std::to_string(part.index) + " de " +
                                              std::to_string(plan.parts.size()) + ")");
        ASSERT_EQ(values(mail, "attachment_name"), std::vector<std::string>{"DIVerivi.Zkm"});
        const std::string data = value(mail, "attachment_data");
        if (part.index < part.count) {
            EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
        }
        joined += data;
        ids.insert(messageId(mail));
    }
    EXPECT_TRUE(joined == record) << "the parts do not hold the file's bytes once, in order";
    EXPECT_EQ(ids.size(), plan.parts.size());
    // A part sent again carries the same Message-ID.
    ASSERT_TRUE(
        sendRecordPart(transport, settings(), fields, recordFile, plan.parts[1], nullptr).sent());
    EXPECT_TRUE(ids.count(messageId(readFields(received().back()))));

    // A line that does not fit alone is not cut.
    const RecordPartsPlan tooLong =
        planRecordParts(settings(), fields, std::string(30'000, 'x') + "\r\n", kLimit);
    EXPECT_TRUE(tooLong.parts.empty());
    EXPECT_NE(tooLong.problem.find("no cabe"), std::string::npos) << tooLong.problem;
}

// A server that answers STARTTLS otherwise than the rules say, played line by
// line on a loopback port: what it says after EHLO and after STARTTLS.
class ScriptedServer {
  public:
    ScriptedServer(std::string ehloReply, std::string startTlsReply)
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 1);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ =
            std::thread([this, ehlo = std::move(ehloReply), startTls = std::move(startTlsReply)] {
                const int c = ::accept(socket_, nullptr, nullptr);
                if (c < 0) return;
                const auto closer = onScopeExit([c] { ::close(c); });
                const auto say = [c](const std::string& text) {
                    return ::send(c, text.data(), text.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(text.size());
                };
                std::string pending;
                // The next command line; empty when the client left.
                const auto command = [&] {
                    for (;;) {
                        if (const auto end = pending.find("\r\n"); end != std::string::npos) {
                            std::string line = pending.substr(0, end);
                            pending.erase(0, end + 2);
                            return line;
                        }
                        char buffer[512];
                        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                        if (n <= 0) return std::string();
                        pending.append(buffer, static_cast<std::size_t>(n));
                    }
                };
                say("220 prueba ESMTP\r\n");
                for (std::string line = command(); !line.empty(); line = command()) {
                    const std::string verb = line.substr(0, line.find(' '));
                    if (verb == "EHLO") {
                        say(ehlo);
                    } else if (verb == "STARTTLS") {
                        // Everything in one write, as an injection arrives.
                        say(startTls);
                    } else if (verb == "QUIT") {
                        say("221 adios\r\n");
                        return;
                    } else {
                        say("503 orden inesperada\r\n");
                    }
                }
            });
    }
    ~ScriptedServer() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

  private:
    int socket_;
    int port_ = 0;
    std::thread thread_;
};

// What the administrator reads when the upgrade to TLS does not happen: a
// server without STARTTLS, one that refuses it (its answer quoted), and
// plain text put into the connection along with the 220 to it. Neither the
// password nor the message goes out.
TEST(StartTlsRefusal, NamesWhatTheServerDidWithTheUpgrade) {
    struct Case {
        const char* name;
        std::string ehlo;
        std::string startTls;
        int number;
        std::string description;
    };
    const std::string offers = "250-prueba\r\n250-SIZE 1000000\r\n250 STARTTLS\r\n";
    const std::vector<Case> cases = {
        {"not offered", "250-prueba\r\n250 SIZE 1000000\r\n", "", 64, kNoStartTlsText},
        {"offered and refused", offers, "454 4.7.0 TLS not available due to local problem\r\n", 64,
         std::string(kStartTlsRefusedText) + " (454 4.7.0 TLS not available due to local problem)"},
        {"plain text after the 220", offers, "220 2.0.0 Ready to start TLS\r\n250 inyectado\r\n", 8,
         kStartTlsInjectionText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.ehlo, c.startTls);
        MailSettings s;
        s.server = "127.0.0.1";
        s.port = server.port();
        s.user = kUser;
        s.sealedPassword = toolbox::Encripta(kPassword);
        s.encryption = MailEncryption::StartTls;
        CurlMailTransport transport(std::chrono::seconds(10));
        const SendResult result =
            transport.send(s, {"a@example.com"}, kUser, "Subject: x\r\n\r\nx\r\n", nullptr);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.outcome, SendOutcome::Failed);
        EXPECT_EQ(result.failure->number, c.number);
        EXPECT_EQ(result.failure->description, c.description);
    }
}

TEST(EnvelopeAddress, TakesTheAddressOutOfADisplayForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a@example.com", "a@example.com"},
        {" Juan Pérez <juan@example.com> ", "juan@example.com"},
        {"<b@example.com>", "b@example.com"},
    };
    for (const auto& [text, address] : cases) EXPECT_EQ(envelopeAddress(text), address) << text;
}

}  // namespace
}  // namespace corwin::exporter::mail
