#pragma once
// Shared pieces of the exporter tests: a temporary install root with a fixed
// clock and a quiet headless window system, a scripted terminal device, a
// recording mailer and file helpers.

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
#include "exporter/terminal/terminal_device.h"
#include "runtime/clock.h"
#include "runtime/date.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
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
    std::string refusal;  // why OpenLink returns false, when it does
    LinkCause refusalCause = LinkCause::Refused;
    std::int32_t number = 1;
    std::string identity;
    std::int32_t count = -1;  // the reported count; -1: the number of records
    bool loads = true;
    bool clearResult = true;
    std::vector<FakeRecord> records;
    // Operations that raise a device failure ("OpenLink", "QueryInfo" ...).
    std::set<std::string> failing;
    // The record call raises after this many records (-1: never).
    int failAfterRecords = -1;
    // Runs before each record is handed out.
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

// A terminal device that plays scripted terminals by address.
class FakeDevice : public TerminalDevice {
  public:
    std::vector<FakeTerminal> terminals;
    std::vector<std::string> calls;

    FakeTerminal& at(const std::string& address) {
        for (auto& t : list())
            if (t.address == address) return t;
        throw std::logic_error("no terminal " + address);
    }
    // A device of its own for one connection to these terminals, for runs
    // that visit terminals at the same time (each terminal is on one
    // connection at a time; the calls are the connection's own).
    std::unique_ptr<TerminalDevice> connection() {
        auto device = std::make_unique<FakeDevice>();
        device->shared_ = &list();
        device->limits_ = limits_;
        return device;
    }
    // The visit limits given to this device and its connections, in turn.
    std::vector<std::chrono::milliseconds> visitLimits() const {
        std::lock_guard lock(limits_->mutex);
        return limits_->given;
    }
    void setVisitLimit(std::chrono::milliseconds limit) override {
        std::lock_guard lock(limits_->mutex);
        limits_->given.push_back(limit);
    }

    void LinkSetting(std::int32_t) override { calls.push_back("LinkSetting"); }
    bool OpenLink(const std::string& address, std::int32_t port) override {
        calls.push_back("OpenLink " + address + ":" + std::to_string(port));
        current_ = nullptr;
        for (auto& t : list())
            if (t.address == address) current_ = &t;
        refusal_ = {};
        if (!current_) return false;
        check("OpenLink");
        current_->linked = current_->accepts;
        if (!current_->accepts) refusal_ = {current_->refusalCause, current_->refusal};
        return current_->accepts;
    }
    LinkFailure lastLinkFailure() const override { return refusal_; }
    void CloseLink() override {
        calls.push_back("CloseLink");
        check("CloseLink");
        if (current_) current_->linked = false;
    }
    bool QueryInfo(std::int32_t, std::int32_t item, std::int32_t& value) override {
        calls.push_back("QueryInfo " + std::to_string(item));
        check("QueryInfo");
        value = item == 2 ? t().number : 77;
        return true;
    }
    bool QueryIdentity(std::int32_t, std::string& text) override {
        calls.push_back("QueryIdentity");
        check("QueryIdentity");
        text = t().identity;
        return true;
    }
    void PreReadSetting(std::int32_t) override { calls.push_back("PreReadSetting"); }
    void PreReadSwitch(std::int32_t, bool) override { calls.push_back("PreReadSwitch"); }
    bool QueryStatus(std::int32_t, std::int32_t, std::int32_t& value) override {
        calls.push_back("QueryStatus");
        check("QueryStatus");
        value = t().count >= 0 ? t().count : static_cast<std::int32_t>(t().records.size());
        return true;
    }
    bool LoadRecords(std::int32_t&) override {
        calls.push_back("LoadRecords");
        check("LoadRecords");
        t().served = 0;
        return t().loads;
    }
    void AfterLoadCall(std::int32_t&) override { calls.push_back("AfterLoadCall"); }
    bool NextRecordShort(std::int32_t, std::int32_t& enrolment, std::int32_t& firstCode,
                         std::int32_t& state, std::string& dateTime) override {
        const FakeRecord* r = next();
        if (!r) return false;
        enrolment = r->enrolment;
        firstCode = 1;
        state = r->state;
        dateTime = r->dateTime;
        return true;
    }
    bool NextRecordFull(std::int32_t, std::string& enrolment, std::int32_t& firstCode,
                        std::int32_t& state, std::int32_t& year, std::int32_t& month,
                        std::int32_t& day, std::int32_t& hour, std::int32_t& minute,
                        std::int32_t& second, std::int32_t& lastCode) override {
        const FakeRecord* r = next();
        if (!r) return false;
        enrolment = r->enrolmentText;
        firstCode = 1;
        state = r->state;
        year = r->year;
        month = r->month;
        day = r->day;
        hour = r->hour;
        minute = r->minute;
        second = r->second;
        lastCode = 0;
        return true;
    }
    bool ClearRecords(std::int32_t) override {
        calls.push_back("ClearRecords");
        check("ClearRecords");
        ++t().clears;
        return t().clearResult;
    }

  private:
    FakeTerminal& t() {
        if (!current_ || !current_->linked) raise(kNoLink, "sin enlace");
        return *current_;
    }
    void check(const std::string& op) {
        if (current_ && current_->failing.count(op)) raise(kNoLink, op + " falló");
    }
    const FakeRecord* next() {
        calls.push_back("NextRecord");
        FakeTerminal& term = t();
        if (term.failAfterRecords >= 0 &&
            term.served >= static_cast<std::size_t>(term.failAfterRecords))
            raise(kNoLink, "enlace perdido");
        if (term.served >= term.records.size()) return nullptr;
        if (term.onRecord) term.onRecord(term.served);
        return &term.records[term.served++];
    }

    std::vector<FakeTerminal>& list() { return shared_ ? *shared_ : terminals; }

    static constexpr int kNoLink = 1000;
    FakeTerminal* current_ = nullptr;
    LinkFailure refusal_;
    std::vector<FakeTerminal>* shared_ = nullptr;  // a connection's terminals
    // Connections are made on the run's worker threads.
    struct Limits {
        std::mutex mutex;
        std::vector<std::chrono::milliseconds> given;
    };
    std::shared_ptr<Limits> limits_ = std::make_shared<Limits>();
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
    void terminalFinished(int, int, const std::string&, const std::string&) override {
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
    std::string bytes(const std::string& relative) const { return readFileBytes(at(relative)); }

    // With `width` above 1 the terminals are visited that many at a time,
    // each connection on a device of its own.
    ExitStatus runMain(FakeDevice& device, RecordMailer& mailer, int width = 1) {
        DeviceMaker connections;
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
