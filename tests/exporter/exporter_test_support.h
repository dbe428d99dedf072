#pragma once
// Shared pieces of the exporter tests: a temporary install root with a fixed
// clock and a quiet headless window system, a scripted terminal link, a
// link that passes every call on, a recording mailer and file helpers.
// Compiled once, in the corwin_exporter_test_support library.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exporter/base/exit_status.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/mail/smtp_transport.h"
#include "exporter/program/startup.h"
#include "exporter/run/download_run.h"
#include "exporter/terminal/terminal_link.h"
#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/config_access.h"
#include "ui/headless.h"

namespace corwin::exporter::testing {

namespace fs = std::filesystem;

inline Date moment(int y, int mo, int d, int h, int mi, int s) {
    return makeDate(DateParts{y, mo, d, h, mi, s});
}

// The stamp of the fixed clock of every test: 21/03/2014 08:05:33.
inline const std::string kStamp = "21/03/2014 @ 08:05:33 a. m. ";
inline std::string S(const std::string& text) {
    return kStamp + text;
}

// One record as a terminal holds it; both record forms are served from it.
struct FakeRecord {
    std::int32_t enrolment = 0;  // short form
    std::string enrolmentText;   // full form
    std::int32_t state = 0;
    std::string dateTime;  // short form, "dd/mm/yyyy hh:mm:ss"
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

FakeRecord shortRecord(std::int32_t enrolment, std::string dateTime, std::int32_t state = 0);
FakeRecord fullRecord(std::string enrolment, int y, int mo, int d, int h, int mi, int s,
                      std::int32_t state = 0);

struct FakeTerminal {
    std::string address;  // the address the run asks for
    bool accepts = true;
    std::string refusal;  // why the link does not open, when it does not
    LinkCause refusalCause = LinkCause::Refused;
    std::int32_t number = 1;
    std::string identity;
    std::int32_t count = -1;  // the reported count; -1: the number of records
    bool loads = true;
    bool clearResult = true;
    std::vector<FakeRecord> records;
    // Calls that fail ("open", "identify", "recordCount", "load", "clear",
    // "close"), with the text "<call> falló".
    std::set<std::string> failing;
    // The load is cut short by a broken link after this many records (-1: never).
    int failAfterRecords = -1;
    // Runs before each record is handed out (what it raises escapes the link).
    std::function<void(std::size_t)> onRecord;

    // Observed.
    int clears = 0;
    bool linked = false;
    std::size_t served = 0;
};

// A terminal at `address` reporting `number` and `model`, holding `records`.
FakeTerminal fakeTerminal(const std::string& address, std::int32_t number, const std::string& model,
                          std::vector<FakeRecord> records = {});

// A terminal link that plays scripted terminals by address.
class FakeLink : public TerminalLink {
  public:
    std::vector<FakeTerminal> terminals;
    std::vector<std::string> calls;

    FakeTerminal& at(const std::string& address);
    // A link of its own for one connection to these terminals, for runs
    // that visit terminals at the same time (each terminal is on one
    // connection at a time; the calls are the connection's own).
    std::unique_ptr<TerminalLink> connection();
    // The visit limits the links to these terminals were opened with, in turn.
    std::vector<std::chrono::milliseconds> visitLimits() const;

    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override;
    LinkResult<TerminalIdentity> identify() override;
    LinkResult<std::optional<std::int32_t>> recordCount() override;
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override;
    LinkResult<bool> clear() override;
    LinkResult<Done> close() override;

  private:
    std::optional<Failure> check(const std::string& call) const;
    std::optional<Failure> linkedAndWorking(const std::string& call) const;

    std::vector<FakeTerminal>& list();

    static constexpr int kNoLink = 1000;
    FakeTerminal* current_ = nullptr;
    std::vector<FakeTerminal>* shared_ = nullptr;  // a connection's terminals
    // Connections are opened on the run's worker threads.
    struct Limits {
        std::mutex mutex;
        std::vector<std::chrono::milliseconds> given;
    };
    std::shared_ptr<Limits> limits_ = std::make_shared<Limits>();
};

// A link that passes every call on to another: tests put behaviour of their
// own around some of its calls.
class ForwardingLink : public TerminalLink {
  public:
    explicit ForwardingLink(TerminalLink& inner) : inner_(inner) {}
    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override;
    LinkResult<TerminalIdentity> identify() override;
    LinkResult<std::optional<std::int32_t>> recordCount() override;
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override;
    LinkResult<bool> clear() override;
    LinkResult<Done> close() override;
    void cancelWith(CancelToken token) override;
    void reportTransferTo(TransferProgress report) override;

  private:
    TerminalLink& inner_;
};

// A mail server that takes no mail (for --check); its login works or not.
class NoMailTransport : public mail::MailTransport {
  public:
    explicit NoMailTransport(bool loginWorks) : loginWorks_(loginWorks) {}
    mail::SendResult send(const mail::MailSettings&, const std::vector<std::string>&,
                          const std::string&, const std::string&, const mail::OnAccepted&) override;
    mail::SendResult login(const mail::MailSettings&) override;

  private:
    bool loginWorks_;
};

class RecordingMailer : public RecordMailer {
  public:
    bool fails = false;
    // The server takes the message but its reply to the end of the data
    // never comes: the outcome is unknown.
    bool unanswered = false;
    int sends = 0;
    Settings settings;
    fs::path attachment;
    std::string attachedBytes;

    std::string summary;
    RecordMailNotes notes;
    // The alerts sent: address, subject and body of each.
    struct Notice {
        std::string to, subject, body;
    };
    std::vector<Notice> notices;

    MailOutcome SendRecordMail(const Settings& s, const fs::path& recordFile,
                               const RecordMailNotes& runNotes,
                               const MailAccepted& accepted) override;
    MailOutcome SendNotice(const std::string& to, const std::string& subject,
                           const std::string& body) override;
};

// Counts what the run shows.
class RecordingObserver : public RunObserver {
  public:
    std::vector<int> barValues;
    std::vector<float> gaugeValues;
    int pauses = 0;
    // The gauge's value when each terminal's visit starts and finishes.
    std::vector<float> gaugeAtStart;
    std::vector<float> gaugeAtFinish;
    // Runs as the bar moves: records are taken (written or set aside) one
    // after another, each moving it to the share of the terminal's records
    // taken so far.
    std::function<void(int)> onBar;
    void barChanged(const Bar& bar) override;
    void gaugeChanged(const Gauge& g) override;
    void terminalStarted(int, int, const std::string&) override;
    void terminalFinished(int, int, const TerminalReport&) override;
    void animationPause() override;
};

inline const std::string kDefaultConfig =
    "[SetUp.System]\r\n"
    "Opción 0=nomina@example.com\r\n"
    "Opción 1=Cliente Uno\r\n"
    "Opción 2=Remitente Dos\r\n"
    "[Relojes]\r\n"
    "Reloj_01=01-SHORTMODEL\r\n"
    "Reloj_02=02-FULLMODEL\r\n"
    "Reloj_03=03-OTHERMODEL\r\n";

// A fresh install root per test, the clock fixed at 21/03/2014 08:05:33.
class ExporterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const fs::path& root() const { return root_; }
    fs::path at(const std::string& relative) const { return root_ / relative; }

    void writeBytes(const std::string& relative, const std::string& bytes) const;
    // Text written the way the suite writes it: Windows-1252, CR LF.
    void writeConfig(const std::string& text = kDefaultConfig) const;
    void writeList(const std::vector<std::string>& lines) const;
    std::vector<std::string> lines(const std::string& relative) const;
    std::vector<std::string> logLines() const;
    // The files of the fixed day: the backup, the record file unsealed (none
    // when there is no record file) and the rejected records.
    std::vector<std::string> backupLines() const;
    std::vector<std::string> recordLinesUnsealed() const;
    std::vector<std::string> rejectedLines() const;
    std::string bytes(const std::string& relative) const;

    // With `width` above 1 the terminals are visited that many at a time,
    // each connection on a device of its own.
    ExitStatus runMain(FakeLink& device, RecordMailer& mailer, int width = 1);
    // A key of the exporter's own section of the configuration file.
    void writeExporterSetting(const std::string& key, const std::string& value) const;

    fs::path root_;
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_;
    RecordingObserver observer_;
    std::ostringstream diagnostics_;
    // The animation steps the observer paced.
    int& pauses_ = observer_.pauses;
};

// The lines every run writes before the terminal list is read.
std::vector<std::string> startOfRun();

std::vector<std::string> endOfRun(const std::string& failure = "0 - ");

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts);

}  // namespace corwin::exporter::testing
