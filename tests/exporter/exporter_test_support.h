#pragma once
// Shared pieces of the exporter tests: a temporary install root with a fixed
// clock and a quiet headless window system, a scripted terminal link, a
// link that passes every call on, a recording mailer and file helpers.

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

inline FakeRecord shortRecord(std::int32_t enrolment, std::string dateTime,
                              std::int32_t state = 0) {
    FakeRecord r;
    r.enrolment = enrolment;
    r.dateTime = std::move(dateTime);
    r.state = state;
    return r;
}

inline FakeRecord fullRecord(std::string enrolment, int y, int mo, int d, int h, int mi, int s,
                             std::int32_t state = 0) {
    FakeRecord r;
    r.enrolmentText = std::move(enrolment);
    r.year = y;
    r.month = mo;
    r.day = d;
    r.hour = h;
    r.minute = mi;
    r.second = s;
    r.state = state;
    return r;
}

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
inline FakeTerminal fakeTerminal(const std::string& address, std::int32_t number,
                                 const std::string& model, std::vector<FakeRecord> records = {}) {
    FakeTerminal t;
    t.address = address;
    t.number = number;
    t.identity = model;
    t.records = std::move(records);
    return t;
}

// A terminal link that plays scripted terminals by address.
class FakeLink : public TerminalLink {
  public:
    std::vector<FakeTerminal> terminals;
    std::vector<std::string> calls;

    FakeTerminal& at(const std::string& address) {
        for (auto& t : list())
            if (t.address == address) return t;
        throw std::logic_error("no terminal " + address);
    }
    // A link of its own for one connection to these terminals, for runs
    // that visit terminals at the same time (each terminal is on one
    // connection at a time; the calls are the connection's own).
    std::unique_ptr<TerminalLink> connection() {
        auto link = std::make_unique<FakeLink>();
        link->shared_ = &list();
        link->limits_ = limits_;
        return link;
    }
    // The visit limits the links to these terminals were opened with, in turn.
    std::vector<std::chrono::milliseconds> visitLimits() const {
        std::lock_guard lock(limits_->mutex);
        return limits_->given;
    }

    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override {
        calls.push_back("open " + address + ":" + std::to_string(port));
        {
            std::lock_guard lock(limits_->mutex);
            limits_->given.push_back(limits.visit);
        }
        current_ = nullptr;
        for (auto& t : list())
            if (t.address == address) current_ = &t;
        if (!current_) return LinkFailure{};
        if (const auto failure = check("open")) return brokenLink(*failure);
        current_->linked = current_->accepts;
        if (!current_->accepts)
            return LinkFailure{current_->refusalCause, current_->refusal, std::nullopt};
        return std::nullopt;
    }
    LinkResult<TerminalIdentity> identify() override {
        calls.push_back("identify");
        if (const auto failure = linkedAndWorking("identify")) return *failure;
        return TerminalIdentity{current_->number, current_->identity};
    }
    LinkResult<std::optional<std::int32_t>> recordCount() override {
        calls.push_back("recordCount");
        if (const auto failure = linkedAndWorking("recordCount")) return *failure;
        const FakeTerminal& t = *current_;
        return std::optional<std::int32_t>(
            t.count >= 0 ? t.count : static_cast<std::int32_t>(t.records.size()));
    }
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override {
        calls.push_back("load");
        if (const auto failure = linkedAndWorking("load")) return *failure;
        FakeTerminal& t = *current_;
        t.served = 0;
        if (!t.loads) return std::optional<LoadedRecords>();
        LoadedRecords loaded;
        if (form != 1 && form != 2) return std::optional<LoadedRecords>(std::move(loaded));
        for (const FakeRecord& r : t.records) {
            if (t.failAfterRecords >= 0 && t.served >= static_cast<std::size_t>(t.failAfterRecords)) {
                loaded.cutShort = CallFailure{kNoLink, "enlace perdido"};
                break;
            }
            if (t.onRecord) t.onRecord(t.served);
            ++t.served;
            if (form == 1) {
                loaded.shortForm.push_back({r.enrolment, 1, r.state, r.dateTime});
            } else {
                loaded.fullForm.push_back({r.enrolmentText, 1, r.state, r.year, r.month, r.day,
                                           r.hour, r.minute, r.second, 0});
            }
        }
        return std::optional<LoadedRecords>(std::move(loaded));
    }
    LinkResult<bool> clear() override {
        calls.push_back("clear");
        if (const auto failure = linkedAndWorking("clear")) return *failure;
        ++current_->clears;
        return current_->clearResult;
    }
    LinkResult<Done> close() override {
        calls.push_back("close");
        if (const auto failure = check("close")) return *failure;
        if (current_) current_->linked = false;
        return Done{};
    }

  private:
    std::optional<CallFailure> check(const std::string& call) const {
        if (current_ && current_->failing.count(call)) return CallFailure{kNoLink, call + " falló"};
        return std::nullopt;
    }
    std::optional<CallFailure> linkedAndWorking(const std::string& call) const {
        if (!current_ || !current_->linked) return CallFailure{kNoLink, "sin enlace"};
        return check(call);
    }

    std::vector<FakeTerminal>& list() { return shared_ ? *shared_ : terminals; }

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
                                    const LinkLimits& limits) override {
        return inner_.open(address, port, limits);
    }
    LinkResult<TerminalIdentity> identify() override { return inner_.identify(); }
    LinkResult<std::optional<std::int32_t>> recordCount() override {
        return inner_.recordCount();
    }
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override {
        return inner_.load(form);
    }
    LinkResult<bool> clear() override { return inner_.clear(); }
    LinkResult<Done> close() override { return inner_.close(); }
    void cancel() override { inner_.cancel(); }

  private:
    TerminalLink& inner_;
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
    // The alerts sent: address, subject and body of each.
    struct Notice {
        std::string to, subject, body;
    };
    std::vector<Notice> notices;

    MailOutcome SendRecordMail(const Settings& s, const fs::path& recordFile,
                               const std::string& runSummary,
                               const MailAccepted& accepted) override {
        ++sends;
        settings = s;
        summary = runSummary;
        attachment = recordFile;
        if (fs::exists(recordFile)) attachedBytes = readFileBytes(recordFile);
        if (fails) return MailOutcome::failure(1001, "servidor inalcanzable");
        if (unanswered) return MailOutcome::unanswered(28, "sin respuesta al fin del mensaje");
        accepted();
        return MailOutcome::success();
    }
    MailOutcome SendNotice(const std::string& to, const std::string& subject,
                           const std::string& body) override {
        notices.push_back({to, subject, body});
        if (fails) return MailOutcome::failure(1001, "servidor inalcanzable");
        return MailOutcome::success();
    }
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
    void barChanged(const Bar& bar) override {
        barValues.push_back(bar.Value());
        if (onBar) onBar(bar.Value());
    }
    void gaugeChanged(const Gauge& g) override { gaugeValues.push_back(g.Value()); }
    void terminalStarted(int, int, const std::string&) override {
        gaugeAtStart.push_back(gaugeValues.empty() ? 0.0f : gaugeValues.back());
    }
    void terminalFinished(int, int, const std::string&, const VisitEnd&) override {
        gaugeAtFinish.push_back(gaugeValues.empty() ? 0.0f : gaugeValues.back());
    }
    void animationPause() override { ++pauses; }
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
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "corwin_exporter_" + std::to_string(::getpid()) + "_" +
                           info->test_suite_name() + "_" + info->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        root_ = fs::temp_directory_path() / name;
        fs::remove_all(root_);
        fs::create_directories(root_);
        setInstallRoot(root_);
        setFixedNow(moment(2014, 3, 21, 8, 5, 33));
        platform_ = ui::headless::install(false);
    }
    void TearDown() override {
        setFixedNow(std::nullopt);
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    const fs::path& root() const { return root_; }
    fs::path at(const std::string& relative) const { return root_ / relative; }

    void writeBytes(const std::string& relative, const std::string& bytes) const {
        fs::create_directories(at(relative).parent_path());
        std::ofstream(at(relative), std::ios::binary) << bytes;
    }
    // Text written the way the suite writes it: Windows-1252, CR LF.
    void writeConfig(const std::string& text = kDefaultConfig) const {
        writeBytes("CorSetUp.Ini", utf8ToCp1252(text));
    }
    void writeList(const std::vector<std::string>& lines) const {
        std::string bytes;
        for (const auto& l : lines) bytes += utf8ToCp1252(l) + "\r\n";
        writeBytes("IPs.txt", bytes);
    }
    std::vector<std::string> lines(const std::string& relative) const {
        return readTextLines(at(relative), FileEncoding::Windows1252);
    }
    std::vector<std::string> logLines() const { return lines("Log/e-Mail_LOG.Log"); }
    // The files of the fixed day: the backup, the record file unsealed (none
    // when there is no record file) and the rejected records.
    std::vector<std::string> backupLines() const { return lines("Respaldos/Rendal_20140321.Txt"); }
    std::vector<std::string> recordLinesUnsealed() const {
        std::vector<std::string> out;
        if (!fs::exists(at("ZKM/DIVerivi.Zkm"))) return out;
        for (const auto& l : lines("ZKM/DIVerivi.Zkm")) out.push_back(toolbox::DesEncripta(l));
        return out;
    }
    std::vector<std::string> rejectedLines() const {
        return lines("Respaldos/Rendal_20140321.Rechazados.Txt");
    }
    std::string bytes(const std::string& relative) const { return readFileBytes(at(relative)); }

    // With `width` above 1 the terminals are visited that many at a time,
    // each connection on a device of its own.
    ExitStatus runMain(FakeLink& device, RecordMailer& mailer, int width = 1) {
        LinkMaker connections;
        if (width > 1) {
            writeExporterSetting("Simultaneos", std::to_string(width));
            connections = [&device] { return device.connection(); };
        }
        return Main(RunServices{device, mailer, observer_, hooks(), diagnostics_, connections});
    }
    // A key of the exporter's own section of the configuration file.
    void writeExporterSetting(const std::string& key, const std::string& value) const {
        toolbox::writeIni(at("CorSetUp.Ini"), "Exportador", key, value);
    }
    RunHooks hooks() {
        return RunHooks{[this] { ++yields_; }};
    }

    fs::path root_;
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_;
    RecordingObserver observer_;
    std::ostringstream diagnostics_;
    int yields_ = 0;
    // The animation steps the observer paced.
    int& pauses_ = observer_.pauses;
};

// The lines every run writes before the terminal list is read.
inline std::vector<std::string> startOfRun() {
    const std::string banner = logBannerLine();
    return {"", banner, "", S("Entrando al Programa de emisión de Correos (Sub Main) ..."),
            "", banner, "", S("Entrando al Programa de emisión de Correos ...")};
}

inline std::vector<std::string> endOfRun(const std::string& failure = "0 - ") {
    return {S("Finaliza Lectura de Relojes ...  ERROR: " + failure),
            S("Finalizando el LOG del e-Mail ..."), std::string(107, '-')};
}

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace corwin::exporter::testing
