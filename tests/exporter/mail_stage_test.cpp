#include "exporter/run/mail_stage.h"

#include <csignal>

#include "exporter/base/stop_request.h"
#include "exporter/mail/smtp_record_mailer.h"
#include "exporter/records/mail_schedule.h"
#include "exporter/records/mailed_record_file.h"
#include "exporter/records/record_files.h"
#include "exporter_test_support.h"
#include "runtime/clock.h"
#include "runtime/scope_guard.h"

namespace corwin::exporter::testing {
namespace {

class MailStageTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        for (const char* folder : {"Respaldos", "ZKM", "Diario", "Log"})
            fs::create_directories(at(folder));
        files_ = runFilesFor(Now());
        settings_.MailTo = "nomina@example.com";
    }

    void recordFileHolds(const std::string& bytes) const { writeBytes("ZKM/DIVerivi.Zkm", bytes); }
    RecordFileState state() const { return recordFileState(files_, at("Diario")); }
    MailStage stage() {
        return MailStage(mailer_, settings_, files_, report_, outlet_, [this] { ++changes_; });
    }
    bool problemStartsWith(const std::string& start) const {
        return std::any_of(report_.problems.begin(), report_.problems.end(),
                           [&](const std::string& p) { return p.rfind(start, 0) == 0; });
    }

    RecordingMailer mailer_;
    Settings settings_;
    RunFiles files_;
    RunReport report_;
    std::ostringstream diagnostics_;
    RunLogOutlet outlet_{diagnostics_, report_};
    int changes_ = 0;
};

TEST_F(MailStageTest, AnUnsentFileGoesWithTheSummaryAndIsMarkedTheMomentItIsAccepted) {
    recordFileHolds("linea\r\n");
    RecordFileState atAcceptance = RecordFileState::Empty;
    MailStage mail(mailer_, settings_, files_, report_, outlet_, [&] {
        ++changes_;
        atAcceptance = state();
    });
    const MailStageOutcome outcome = mail.finish(true, false);

    EXPECT_EQ(outcome, MailStageOutcome::Sent);
    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(mailer_.attachedBytes, "linea\r\n");
    // The file's own figures come first, the run's line last.
    EXPECT_TRUE(mailer_.summary.starts_with("Archivo DIVerivi.Zkm: 1 registro.\r\n"))
        << mailer_.summary;
    EXPECT_TRUE(mailer_.summary.ends_with("\r\n" + summaryLine(report_, MailResult::Sent)))
        << mailer_.summary;
    EXPECT_EQ(report_.mail, MailResult::Sent);
    // The report said "sent" before the mark was made, and only once.
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(atAcceptance, RecordFileState::Unsent);
    EXPECT_EQ(state(), RecordFileState::Mailed);
    EXPECT_FALSE(sendMayHaveReachedServer(files_, at("Diario")));
    EXPECT_TRUE(report_.problems.empty());

    // Nothing new to mail: the next run sends nothing.
    MailStage next = stage();
    const MailStageOutcome again = next.finish(false, false);
    EXPECT_EQ(again, MailStageOutcome::NothingToSend);
    EXPECT_EQ(mailer_.sends, 1);
}

TEST_F(MailStageTest, AFailedSendSaysWhetherTheServerMayHoldTheFile) {
    struct Case {
        std::string name;
        bool unanswered;
        MailResult result;
        bool noteStays;  // the next run sends the same bytes again, unchanged
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"refused", false, MailResult::NotSent, false,
         "El correo NO se envió; ERROR: 1001 - servidor inalcanzable"},
        {"unanswered", true, MailResult::Unknown, true,
         "El Archivo DIVerivi.Zkm pudo haberse enviado (el servidor de correo no contestó al fin "
         "del mensaje)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(at("Diario"));
        fs::create_directories(at("Diario"));
        report_ = RunReport{};
        recordFileHolds("linea\r\n");
        mailer_.fails = !c.unanswered;
        mailer_.unanswered = c.unanswered;

        MailStage mail = stage();
        const MailStageOutcome outcome = mail.finish(true, false);
        EXPECT_EQ(outcome, MailStageOutcome::Failed);
        EXPECT_EQ(report_.mail, c.result);
        EXPECT_TRUE(problemStartsWith(c.problem)) << ::testing::PrintToString(report_.problems);
        EXPECT_EQ(state(), RecordFileState::Unsent);
        EXPECT_EQ(sendMayHaveReachedServer(files_, at("Diario")), c.noteStays);
    }
}

TEST_F(MailStageTest, AFileThatMayBeOnTheServerGoesAgainUnchangedWhateverHeldTheRunsLines) {
    recordFileHolds("linea\r\n");
    mailer_.unanswered = true;
    {
        MailStage first = stage();
        (void)first.finish(true, false);
    }
    ASSERT_TRUE(sendMayHaveReachedServer(files_, at("Diario")));

    // A run that could not write its records and added none: the file is
    // the earlier send's copy and still goes.
    mailer_.unanswered = false;
    report_ = RunReport{};
    MailStage mail = stage();
    const MailStageOutcome outcome = mail.finish(false, true);
    EXPECT_EQ(outcome, MailStageOutcome::Sent);
    EXPECT_EQ(mailer_.sends, 2);
    EXPECT_EQ(mailer_.attachedBytes, "linea\r\n");
    EXPECT_EQ(state(), RecordFileState::Mailed);
    EXPECT_EQ(logLines().back(),
              S("El Archivo DIVerivi.Zkm anterior pudo haberse enviado: su envío anterior se "
                "interrumpió o no tuvo respuesta; se envía de nuevo sin cambios (el mismo "
                "Message-ID lo identifica como copia) ..."));
}

// The copy of a send that got no answer is the message that went, byte for
// byte (its date, subject and summary included), not one composed again at
// the next run; once it is accepted the kept message goes with its note.
TEST_F(MailStageTest, ACopyGoesAsTheKeptMessageByteForByte) {
    struct CapturingTransport : mail::MailTransport {
        std::vector<std::string> messages;
        bool answers = false;
        mail::SendResult send(const mail::MailSettings&, const std::vector<std::string>&,
                              const std::string&, const std::string& message,
                              const mail::OnAccepted& accepted) override {
            messages.push_back(message);
            if (!answers) return mail::SendResult::unanswered(28, "sin respuesta");
            if (accepted) accepted();
            return mail::SendResult::success();
        }
        mail::SendResult login(const mail::MailSettings&) override {
            return mail::SendResult::success();
        }
    };
    auto owned = std::make_unique<CapturingTransport>();
    CapturingTransport& transport = *owned;
    SmtpRecordMailer mailer(std::move(owned));
    const ScopeGuard clock([] { setFixedNow(std::nullopt); });
    std::string sealed;
    appendSealedRecordBytes(sealed, "0100000120000012-12-260010759E");
    recordFileHolds(sealed + "\r\n");

    setFixedNow(makeDate({2026, 12, 13, 8, 30, 0}));
    report_.start = WallClock::now();
    EXPECT_EQ(MailStage(mailer, settings_, files_, report_, outlet_, {}).finish(true, false),
              MailStageOutcome::Failed);
    ASSERT_EQ(transport.messages.size(), 1u);
    EXPECT_EQ(bytes("Diario/Enviando.Eml"), transport.messages[0]);

    // The next run, a day later: another date and another summary would be
    // composed; the kept bytes go instead.
    setFixedNow(makeDate({2026, 12, 14, 9, 0, 0}));
    transport.answers = true;
    report_ = RunReport{};
    report_.start = WallClock::now();
    EXPECT_EQ(MailStage(mailer, settings_, files_, report_, outlet_, {}).finish(false, false),
              MailStageOutcome::Sent);
    ASSERT_EQ(transport.messages.size(), 2u);
    EXPECT_EQ(transport.messages[1], transport.messages[0]);
    EXPECT_FALSE(fs::exists(at("Diario/Enviando.Eml")));
    EXPECT_EQ(state(), RecordFileState::Mailed);
}

TEST_F(MailStageTest, ACopyThatCannotGoAgainRaisesAndTheFileWaitsUnchanged) {
    recordFileHolds("linea\r\n");
    mailer_.unanswered = true;
    {
        MailStage first = stage();
        (void)first.finish(true, false);
    }
    mailer_.unanswered = false;
    mailer_.fails = true;
    report_ = RunReport{};
    MailStage mail = stage();
    const auto failure = failureOf([&] { mail.resendUnchanged(); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), 1001);
    EXPECT_EQ(report_.mail, MailResult::Unknown);

    // The end of the run tries no second send: the file keeps its note.
    const MailStageOutcome outcome = mail.finish(false, false);
    EXPECT_EQ(outcome, MailStageOutcome::CopyFailed);
    EXPECT_EQ(mailer_.sends, 2);
    EXPECT_EQ(report_.mail, MailResult::Unknown);
    EXPECT_EQ(bytes("ZKM/DIVerivi.Zkm"), "linea\r\n");
    EXPECT_TRUE(sendMayHaveReachedServer(files_, at("Diario")));
}

// What keeps a file with unsent lines from going: nothing is sent, and the
// file waits for the next run.
// Envio=: a file whose time of day has not come since it began collecting
// waits, said in the log and the summary; once the time has come it goes,
// and the next file begins its own wait.
TEST_F(MailStageTest, AFileOnAScheduleWaitsForItsTimeOfDayThenGoes) {
    recordFileHolds("linea\r\n");
    report_.start = WallClock::now();
    std::tm now{};
    const std::time_t t = WallClock::to_time_t(report_.start);
    ::localtime_r(&t, &now);
    // Two hours from now: it cannot have come since the file began.
    const int later = ((now.tm_hour + 2) % 24) * 60 + now.tm_min;
    settings_.mailTimes = {later};
    {
        const MailStageOutcome outcome = stage().finish(true, false);
        EXPECT_EQ(outcome, MailStageOutcome::Waiting);
        EXPECT_EQ(mailer_.sends, 0);
        EXPECT_EQ(report_.mail, MailResult::Waiting);
        EXPECT_EQ(report_.mailAt, nextMailTime({later}, t));
        EXPECT_NE(summaryLine(report_).find(", correo a las " + report_.mailAt), std::string::npos);
        EXPECT_EQ(state(), RecordFileState::Unsent);
        EXPECT_EQ(readCollectingSince(at("Diario")), t);
    }
    // The file began collecting a day ago: its time came in between.
    noteCollectingSince(at("Diario"), t - 24 * 3600);
    report_ = RunReport{};
    const MailStageOutcome outcome = stage().finish(false, false);
    EXPECT_EQ(outcome, MailStageOutcome::Sent);
    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(report_.mail, MailResult::Sent);
    EXPECT_EQ(readCollectingSince(at("Diario")), std::nullopt);
}

// A note of a send in parts whose parts cannot be read (here: they do not
// cover the file): some may be on the server, so the file neither goes out
// whole nor is called unsent; the run says why.
TEST_F(MailStageTest, ANoteOfPartsThatCannotBeReadKeepsTheFileBack) {
    recordFileHolds("linea uno\r\nlinea dos\r\n");
    noteSendStarting(files_, at("Diario"));
    writeBytes("Diario/Enviando.Txt",
               readFileBytes(at("Diario/Enviando.Txt")) + "Parte=1/2;0;11;enviada\r\n");
    ASSERT_TRUE(sendMayHaveReachedServer(files_, at("Diario")));

    const MailStageOutcome outcome = stage().finish(false, false);
    EXPECT_EQ(outcome, MailStageOutcome::Failed);
    EXPECT_EQ(mailer_.sends, 0);
    EXPECT_EQ(report_.mail, MailResult::Unknown);
    EXPECT_TRUE(
        problemStartsWith("El Archivo DIVerivi.Zkm no se envía ni recibe registros: "
                          "ERROR: 75 - La nota del envío en partes no se puede leer"))
        << (report_.problems.empty() ? std::string() : report_.problems.back());
    EXPECT_TRUE(sendMayHaveReachedServer(files_, at("Diario")));
}

// A run while the host's clock was a year ahead kept that moment as the
// start of the file's wait. Once the clock is right again, the file does not
// wait a year for a due time to come after it: it goes at the first run,
// which says why, and the next file waits for its time as usual.
TEST_F(MailStageTest, AMomentKeptWhileTheClockWasAheadDoesNotHoldTheFileBack) {
    recordFileHolds("linea\r\n");
    report_.start = WallClock::now();
    const std::time_t t = WallClock::to_time_t(report_.start);
    std::tm now{};
    ::localtime_r(&t, &now);
    settings_.mailTimes = {((now.tm_hour + 2) % 24) * 60 + now.tm_min};
    noteCollectingSince(at("Diario"), t + 365 * 24 * 3600);

    const MailStageOutcome outcome = stage().finish(false, false);
    EXPECT_EQ(outcome, MailStageOutcome::Sent);
    EXPECT_EQ(mailer_.sends, 1);
    EXPECT_EQ(report_.mail, MailResult::Sent);
    EXPECT_FALSE(report_.mailOverdue);
    const std::vector<std::string> log = logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("el reloj estuvo adelantado; el archivo se toma como vencido") !=
               std::string::npos;
    }));
    EXPECT_EQ(readCollectingSince(at("Diario")), std::nullopt);

    // The next file keeps to the schedule again: it waits for its time.
    discardMailedRecordFile(files_, at("Diario"));
    recordFileHolds("linea nueva\r\n");
    report_ = RunReport{};
    report_.start = WallClock::now();
    EXPECT_EQ(stage().finish(true, false), MailStageOutcome::Waiting);
    EXPECT_EQ(report_.mail, MailResult::Waiting);
    EXPECT_EQ(mailer_.sends, 1);
}

// A file left unsent after collecting longer than its schedule allows is a
// warning in the report (and so in --status and the alert); one left unsent
// within that time is not.
TEST_F(MailStageTest, AFileLeftUnsentPastItsScheduleIsAWarning) {
    const std::time_t t = WallClock::to_time_t(WallClock::now());
    settings_.mailTimes = {7 * 60};
    mailer_.fails = true;
    for (const auto& [days, overdue] : {std::pair{3, true}, std::pair{1, false}}) {
        SCOPED_TRACE(days);
        recordFileHolds("linea\r\n");
        noteCollectingSince(at("Diario"), t - days * 24 * 3600 - 3600);
        report_ = RunReport{};
        const MailStageOutcome outcome = stage().finish(false, false);
        EXPECT_EQ(outcome, MailStageOutcome::Failed);
        EXPECT_EQ(report_.mailOverdue, overdue);
        EXPECT_EQ(problemStartsWith("AVISO: el Archivo DIVerivi.Zkm junta registros sin enviarse "
                                    "desde "),
                  overdue);
    }
}

TEST_F(MailStageTest, HeldLinesAndAStopRequestKeepTheFileForTheNextRun) {
    recordFileHolds("linea\r\n");
    {
        MailStage mail = stage();
        const MailStageOutcome outcome = mail.finish(true, true);
        EXPECT_EQ(outcome, MailStageOutcome::Held);
        EXPECT_EQ(report_.mail, MailResult::NotSent);
        EXPECT_EQ(logLines().back(),
                  S("El Archivo DIVerivi.Zkm NO se envía: no se pudieron escribir todos los "
                    "registros; se enviará en la siguiente corrida ..."));
    }
    {
        requestStop(SIGTERM);
        const auto withdrawn = onScopeExit([] { withdrawStopRequest(); });
        report_ = RunReport{};
        MailStage mail = stage();
        const MailStageOutcome outcome = mail.finish(true, false);
        EXPECT_EQ(outcome, MailStageOutcome::Stopped);
        EXPECT_EQ(report_.mail, MailResult::NotSent);
    }
    EXPECT_EQ(mailer_.sends, 0);
    EXPECT_EQ(state(), RecordFileState::Unsent);
}

}  // namespace
}  // namespace corwin::exporter::testing
