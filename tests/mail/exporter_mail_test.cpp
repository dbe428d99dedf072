// Whole exporter runs that mail the record file to the loopback SMTP server:
// the message that arrives, and what a failed send leaves for the next run.

#include <gtest/gtest.h>

#include "exporter/mail/smtp_record_mailer.h"
#include "runtime/scope_guard.h"
#include "smtp_test_server.h"
#include "tests/exporter/exporter_test_support.h"

namespace corwin::exporter::mail {
namespace {

using exporter::testing::FakeLink;
using exporter::testing::FakeTerminal;
using exporter::testing::RecordingObserver;
using exporter::testing::shortRecord;

// Builds on SmtpServerTest for the loopback server and the messages it receives. Each test gets a
// fresh install root, a fixed clock, and a headless platform that records the messages the
// exporter shows.
class ExporterMail : public SmtpServerTest {
  public:
    struct Account {
        std::string mailTo = "a@example.com; b@example.com";
        std::string server = "127.0.0.1";
        // A negative port makes writeConfig use the test server's port_, and any other value is
        // written as given.
        int port = -1;  // the test server's
        std::string password = kPassword;
        // When this is true the configuration names the server's certificate under CA=, and when
        // it is false the line is left out.
        bool trustServer = true;
    };

  protected:
    void SetUp() override {
        // The process id keeps parallel runs of the suite apart, and remove_all clears a root left
        // by an earlier crash.
        root_ = fs::temp_directory_path() / ("corwin_exporter_mail_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        setInstallRoot(root_);
        // This is the same moment the fake records carry, so the date in the subject is fixed.
        setFixedNow(exporter::testing::moment(2014, 3, 21, 8, 5, 33));
        platform_ = ui::headless::install(false);
        writeList();
        // Clears messages left by earlier tests, so counts of received() start at zero.
        for (const fs::path& f : received()) fs::remove(f);
    }
    void TearDown() override {
        // Puts the real clock back for any later test.
        setFixedNow(std::nullopt);
        fs::remove_all(root_);
    }

    void writeConfig(const Account& a) const {
        // The configuration uses CRLF lines and is converted from UTF-8 before saving, because
        // keys such as "Opción" are accented. The password is stored only as toolbox::Encripta
        // gives it.
        std::string text = "[SetUp.System]\r\nOpción 0=" + a.mailTo +
                           "\r\nOpción 1=Cliente Uno\r\nOpción 2=Remitente Dos\r\n"
                           "[SetUp.Mail]\r\nServidor=" +
                           a.server + "\r\nPuerto=" + std::to_string(a.port < 0 ? port_ : a.port) +
                           "\r\nUsuario=" + kUser + "\r\nClave=" + toolbox::Encripta(a.password) +
                           "\r\n";
        if (a.trustServer) text += "CA=" + (folder_ / "cert.pem").string() + "\r\n";
        // The clock entry names the same identity that run() gives the fake terminal.
        text += "[Relojes]\r\nReloj_01=01-SHORTMODEL\r\n";
        std::ofstream(root_ / "CorSetUp.Ini", std::ios::binary) << utf8ToCp1252(text);
    }
    void writeList() const {
        // This lists the single terminal address that run() gives the fake terminal.
        std::ofstream(root_ / "IPs.txt", std::ios::binary) << "127.0.0.81 Entrada\r\n";
    }

    // One run with a terminal holding `records` (enrolment numbers), its
    // sends bounded by `sendLimit`.
    ExitStatus run(const std::vector<std::int32_t>& records,
                   std::chrono::seconds sendLimit = CurlMailTransport::kSendLimit) {
        FakeTerminal t;
        t.address = "127.0.0.81";
        t.identity = "SHORTMODEL";
        for (std::int32_t e : records) t.records.push_back(shortRecord(e, "21/03/2014 08:05:33"));
        FakeLink device;
        device.terminals.push_back(t);
        // Only the terminal link is faked, while the mail goes through a real transport to the
        // loopback server, bounded by sendLimit.
        SmtpRecordMailer mailer(std::make_unique<CurlMailTransport>(sendLimit));
        RecordingObserver observer;
        std::ostringstream diagnostics;
        return Main(RunServices{device, mailer, observer, diagnostics});
    }

    // The record file as bytes, to compare with the mailed attachment.
    std::string recordFile() const { return readFileBytes(root_ / "ZKM" / "DIVerivi.Zkm"); }

    fs::path root_;
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_;
};

TEST_F(ExporterMail, ARunWithRecordsMailsTheRecordFileOnce) {
    writeConfig({});
    EXPECT_EQ(run({123, 456}), ExitStatus::Finished);

    const auto messages = received();
    ASSERT_EQ(messages.size(), 1u);
    const Fields fields = readFields(messages[0]);
    // The semicolon-separated list gives one recipient per address, in order.
    EXPECT_EQ(values(fields, "rcpt"), (std::vector<std::string>{"a@example.com", "b@example.com"}));
    // The fixed words, then the day of the punches.
    EXPECT_EQ(value(fields, "subject"), "Envío de Archivo de Pre Nómina — 21/03/2014");
    EXPECT_EQ(values(fields, "attachment_name"), std::vector<std::string>{"DIVerivi.Zkm"});
    EXPECT_EQ(value(fields, "attachment_data"), recordFile());
    // A successful send shows the user nothing.
    EXPECT_TRUE(platform_->shown().empty());
}

struct SendFailure {
    const char* what;
    std::function<void(ExporterMail::Account&)> spoil;
    const char* description;
};

// Each way of breaking the account must fail with MailFailed, show one critical message that names
// the cause without the password, and keep the record file. A run with a mended configuration then
// mails one message whose attachment starts with the kept lines and adds its own.
TEST_F(ExporterMail, AFailedSendIsShownExitsWithFiveAndTheNextRunMailsBothRuns) {
    const SendFailure failures[] = {
        {"server not listening", [](Account& a) { a.port = closedPort(); }, "No se pudo conectar"},
        {"password refused", [](Account& a) { a.password = "otra"; },
         "rechazó el usuario o la clave"},
        {"certificate not trusted", [](Account& a) { a.trustServer = false; }, "Certificado"},
        {"no host", [](Account& a) { a.server = ""; }, "No hay servidor de correo configurado"},
        {"no recipient", [](Account& a) { a.mailTo = ""; }, "No hay destinatario"},
    };
    for (const SendFailure& f : failures) {
        SCOPED_TRACE(f.what);
        // Removing ZKM means no lines kept by the previous case carry over.
        fs::remove_all(root_ / "ZKM");
        platform_->clear();
        Account spoiled;
        f.spoil(spoiled);
        writeConfig(spoiled);
        EXPECT_EQ(run({11}), ExitStatus::MailFailed);
        ASSERT_EQ(platform_->shown().size(), 1u);
        const ui::Message& shown = platform_->shown()[0];
        EXPECT_EQ(shown.title, " Error al enviar el eMail ");
        EXPECT_EQ(shown.icon, ui::Icon::Critical);
        EXPECT_TRUE(shown.text.starts_with("ERROR: ")) << shown.text;
        EXPECT_NE(shown.text.find(f.description), std::string::npos) << shown.text;
        EXPECT_EQ(shown.text.find(kPassword), std::string::npos);
        const std::string kept = recordFile();
        EXPECT_FALSE(kept.empty());

        // Mended, the next run mails the kept lines together with its own.
        writeConfig({});
        EXPECT_EQ(run({22}), ExitStatus::Finished);
        const auto messages = received();
        ASSERT_EQ(messages.size(), 1u);
        const std::string mailed = value(readFields(messages[0]), "attachment_data");
        EXPECT_EQ(mailed, recordFile());
        EXPECT_TRUE(mailed.starts_with(kept));
        EXPECT_GT(mailed.size(), kept.size());
        // Deleting the delivered message leaves received() at zero for the next case.
        fs::remove(messages[0]);
    }
}

// A send that reaches its own limit waiting for the reply to the end of the
// data may have been stored: the same file goes out again under the same
// Message-ID, also after a run that found the server down, and never inside
// a message with new lines.
TEST_F(ExporterMail, AMailLeftUnansweredArrivesAgainUnderItsOwnMessageIdOnly) {
    // The guard releases the held reply even when an ASSERT leaves early, so later tests do not
    // meet a stalled server.
    const auto release = onScopeExit([] { holdDot(false); });
    writeConfig({});
    holdDot(true);
    // The server withholds its reply to the end of the data, so the 5-second limit expires and the
    // run fails even though the message is stored.
    EXPECT_EQ(run({11, 12}, std::chrono::seconds(5)), ExitStatus::MailFailed);
    holdDot(false);
    ASSERT_EQ(received().size(), 1u) << "the server stored the message at the end of its data";
    // The file under Diario marks the unanswered send for the following runs, and it must be gone
    // once the copy is delivered.
    EXPECT_TRUE(fs::exists(root_ / "Diario" / "Enviando.Txt"));

    Account down;
    down.port = closedPort();
    writeConfig(down);
    // The server is down for this run, so the pending copy must survive a second failure.
    EXPECT_EQ(run({21}), ExitStatus::MailFailed);
    writeConfig({});
    // This run sends the pending copy, then its own lines as a separate message, which makes three
    // messages in all.
    EXPECT_EQ(run({31}), ExitStatus::Finished);

    const auto messages = received();
    ASSERT_EQ(messages.size(), 3u);
    const Fields held = readFields(messages[0]);
    const Fields copy = readFields(messages[1]);
    const Fields fresh = readFields(messages[2]);
    EXPECT_EQ(messageId(copy), messageId(held));
    EXPECT_EQ(value(copy, "attachment_data"), value(held, "attachment_data"));
    EXPECT_NE(messageId(fresh), messageId(held));
    // Each line under one Message-ID: the new message holds none of the old.
    for (const std::string& line : crLfLines(value(fresh, "attachment_data"))) {
        // No line mailed in the fresh message may already have gone out under the held Message-ID.
        EXPECT_EQ(value(held, "attachment_data").find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(root_ / "Diario" / "Enviando.Txt"));
}

}  // namespace
}  // namespace corwin::exporter::mail
