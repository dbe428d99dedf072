/*
 * Holds the shared test doubles and the fixture for the exporter tests. FakeLink plays scripted
 * FakeTerminal entries looked up by address; it logs every call in `calls` and fails the calls
 * named in a terminal's `failing` set. connection() makes further FakeLinks that share the same
 * terminal vector and the same record of visit limits. ForwardingLink passes each call to an inner
 * link, and RecordingMailer and RecordingObserver keep what a run sends and shows. ExporterTest
 * gives each test its own temporary install root and fixed clock, writes Windows-1252 input files,
 * and runs Main with these doubles.
 */
#include "tests/exporter/exporter_test_support.h"

#include <stdexcept>

namespace corwin::exporter::testing {

// Only the short-form fields are set; loaded in form 2, such a record gives an empty enrolment
// text and zero date parts.
FakeRecord shortRecord(std::int32_t enrolment, std::string dateTime, std::int32_t state) {
    FakeRecord r;
    r.enrolment = enrolment;
    r.dateTime = std::move(dateTime);
    r.state = state;
    return r;
}

// Only the full-form fields are set; loaded in form 1, such a record gives enrolment 0 and an
// empty dateTime.
FakeRecord fullRecord(std::string enrolment, int y, int mo, int d, int h, int mi, int s,
                      std::int32_t state) {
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

// `model` becomes the identity that identify() reports.
FakeTerminal fakeTerminal(const std::string& address, std::int32_t number, const std::string& model,
                          std::vector<FakeRecord> records) {
    FakeTerminal t;
    t.address = address;
    t.number = number;
    t.identity = model;
    t.records = std::move(records);
    return t;
}

// FakeLink

FakeTerminal& FakeLink::at(const std::string& address) {
    // Searches list(), so a connection finds the shared terminals. The first matching address
    // wins, and logic_error is thrown when there is none.
    for (auto& t : list())
        if (t.address == address) return t;
    throw std::logic_error("no terminal " + address);
}

// The new link points at list(), so a connection made from a connection still reaches the first
// vector, and it shares limits_ so visitLimits() sees opens from all of them. current_ points into
// that vector, so adding terminals while connections are working invalidates it. The original link
// must outlive its connections.
std::unique_ptr<TerminalLink> FakeLink::connection() {
    auto link = std::make_unique<FakeLink>();
    link->shared_ = &list();
    link->limits_ = limits_;
    return link;
}

std::vector<std::chrono::milliseconds> FakeLink::visitLimits() const {
    // Locked because worker threads append to `given`; a copy is returned.
    std::lock_guard lock(limits_->mutex);
    return limits_->given;
}

std::optional<LinkFailure> FakeLink::open(const std::string& address, std::int32_t port,
                                          const LinkLimits& limits) {
    // Logged before any check, so opens to unknown or failing terminals also appear, as "open
    // address:port".
    calls.push_back("open " + address + ":" + std::to_string(port));
    {
        // The limit is recorded even when the open then fails.
        std::lock_guard lock(limits_->mutex);
        limits_->given.push_back(limits.visit);
    }
    // Reset first, so a failed lookup leaves no earlier terminal selected. When addresses repeat,
    // the last match wins, unlike at().
    current_ = nullptr;
    for (auto& t : list())
        if (t.address == address) current_ = &t;
    // An unknown address gives a default LinkFailure.
    if (!current_) return LinkFailure{};
    if (const auto failure = check("open")) return brokenLink(*failure);
    // `linked` copies `accepts`, so after a refusal every later call except close fails with "sin
    // enlace".
    current_->linked = current_->accepts;
    if (!current_->accepts)
        return LinkFailure{current_->refusalCause, current_->refusal, std::nullopt};
    return std::nullopt;
}

LinkResult<TerminalIdentity> FakeLink::identify() {
    calls.push_back("identify");
    if (const auto failure = linkedAndWorking("identify")) return *failure;
    return TerminalIdentity{current_->number, current_->identity};
}

LinkResult<std::optional<std::int32_t>> FakeLink::recordCount() {
    calls.push_back("recordCount");
    if (const auto failure = linkedAndWorking("recordCount")) return *failure;
    const FakeTerminal& t = *current_;
    // With count at -1 the size of `records` is reported; any other count is reported as set, for
    // example 5 with only 2 records.
    return std::optional<std::int32_t>(t.count >= 0 ? t.count
                                                    : static_cast<std::int32_t>(t.records.size()));
}

LinkResult<std::optional<LoadedRecords>> FakeLink::load(RecordForm form) {
    calls.push_back("load");
    if (const auto failure = linkedAndWorking("load")) return *failure;
    FakeTerminal& t = *current_;
    // `served` counts this load only. It is reset before the `loads` check, so a failed load also
    // leaves it at 0.
    t.served = 0;
    // A terminal that does not load gives no LoadedRecords at all, which differs from an empty
    // one.
    if (!t.loads) return std::optional<LoadedRecords>();
    LoadedRecords loaded;
    // Any form other than 1 or 2 gives an empty LoadedRecords and serves nothing.
    if (form != 1 && form != 2) return std::optional<LoadedRecords>(std::move(loaded));
    for (const FakeRecord& r : t.records) {
        // With failAfterRecords at N, records 0 to N-1 are served and then cutShort is set. N=1
        // with two records loads one; N=0 loads none.
        if (t.failAfterRecords >= 0 && t.served >= static_cast<std::size_t>(t.failAfterRecords)) {
            loaded.cutShort = Failure{kNoLink, "enlace perdido"};
            break;
        }
        // onRecord sees the record's index, 0 for the first. If it throws, `served` is not
        // incremented and the exception leaves load.
        if (t.onRecord) t.onRecord(t.served);
        ++t.served;
        if (form == 1) {
            loaded.shortForm.push_back({r.enrolment, 1, r.state, r.dateTime});
        } else {
            loaded.fullForm.push_back({r.enrolmentText, 1, r.state, r.year, r.month, r.day, r.hour,
                                       r.minute, r.second, 0});
        }
    }
    return std::optional<LoadedRecords>(std::move(loaded));
}

LinkResult<bool> FakeLink::clear() {
    calls.push_back("clear");
    if (const auto failure = linkedAndWorking("clear")) return *failure;
    // Counts each clear that reaches a linked, working terminal; clearResult is returned as set.
    ++current_->clears;
    return current_->clearResult;
}

LinkResult<Done> FakeLink::close() {
    calls.push_back("close");
    // Only the scripted failure is checked, so closing a link that never opened or was refused
    // still succeeds.
    if (const auto failure = check("close")) return *failure;
    if (current_) current_->linked = false;
    return Done{};
}

std::optional<Failure> FakeLink::check(const std::string& call) const {
    // With no current terminal, nothing is scripted to fail.
    if (current_ && current_->failing.count(call)) return Failure{kNoLink, call + " falló"};
    return std::nullopt;
}

std::optional<Failure> FakeLink::linkedAndWorking(const std::string& call) const {
    if (!current_ || !current_->linked) return Failure{kNoLink, "sin enlace"};
    return check(call);
}

std::vector<FakeTerminal>& FakeLink::list() {
    // Only links made by connection() set shared_.
    return shared_ ? *shared_ : terminals;
}

// ForwardingLink

std::optional<LinkFailure> ForwardingLink::open(const std::string& address, std::int32_t port,
                                                const LinkLimits& limits) {
    // Every call, cancelWith and reportTransferTo included, reaches the inner link unchanged. A
    // subclass overrides one call and calls back here to keep the rest.
    return inner_.open(address, port, limits);
}
LinkResult<TerminalIdentity> ForwardingLink::identify() {
    return inner_.identify();
}
LinkResult<std::optional<std::int32_t>> ForwardingLink::recordCount() {
    return inner_.recordCount();
}
LinkResult<std::optional<LoadedRecords>> ForwardingLink::load(RecordForm form) {
    return inner_.load(form);
}
LinkResult<bool> ForwardingLink::clear() {
    return inner_.clear();
}
LinkResult<Done> ForwardingLink::close() {
    return inner_.close();
}
void ForwardingLink::cancelWith(CancelToken token) {
    inner_.cancelWith(std::move(token));
}

void ForwardingLink::reportTransferTo(TransferProgress report) {
    inner_.reportTransferTo(std::move(report));
}

// RecordingMailer

MailOutcome RecordingMailer::SendRecordMail(const Settings& s, const fs::path& recordFile,
                                            const RecordMailNotes& runNotes,
                                            const MailAccepted& accepted) {
    // Counted before the failure flags are checked, so failed sends count too; the fields keep the
    // last call's values.
    ++sends;
    settings = s;
    summary = runNotes.summary;
    notes = runNotes;
    attachment = recordFile;
    // The bytes are copied at call time. When the file is missing, attachedBytes keeps its earlier
    // value.
    if (fs::exists(recordFile)) attachedBytes = readFileBytes(recordFile);
    if (fails) return MailOutcome::failed(1001, "servidor inalcanzable");
    // `fails` is checked first, and `accepted` runs only when the send succeeds.
    if (unanswered) return MailOutcome::unanswered(28, "sin respuesta al fin del mensaje");
    accepted();
    return MailOutcome::success();
}

MailOutcome RecordingMailer::SendNotice(const std::string& to, const std::string& subject,
                                        const std::string& body) {
    // Every notice is kept, even when sending fails.
    notices.push_back({to, subject, body});
    if (fails) return MailOutcome::failed(1001, "servidor inalcanzable");
    return MailOutcome::success();
}

// NoMailTransport

mail::SendResult NoMailTransport::send(const mail::MailSettings&, const std::vector<std::string>&,
                                       const std::string&, const std::string&,
                                       const mail::OnAccepted&) {
    // Every send fails; only login depends on the flag.
    return mail::SendResult::failed(1, "sin correo");
}
mail::SendResult NoMailTransport::login(const mail::MailSettings&) {
    return loginWorks_ ? mail::SendResult::success() : mail::SendResult::failed(1, "sin correo");
}

// RecordingObserver

void RecordingObserver::barChanged(const Bar& bar) {
    barValues.push_back(bar.Value());
    // The value is recorded before onBar runs.
    if (onBar) onBar(bar.Value());
}
void RecordingObserver::gaugeChanged(const Gauge& g) {
    gaugeValues.push_back(g.Value());
}
void RecordingObserver::terminalStarted(int, int, const std::string&) {
    // Takes the last gauge value seen, or 0 before any.
    gaugeAtStart.push_back(gaugeValues.empty() ? 0.0f : gaugeValues.back());
}
void RecordingObserver::terminalFinished(int, int, const TerminalReport&) {
    gaugeAtFinish.push_back(gaugeValues.empty() ? 0.0f : gaugeValues.back());
}
void RecordingObserver::animationPause() {
    ++pauses;
}

// ExporterTest

void ExporterTest::SetUp() {
    // The process id keeps test processes that run at once apart; '/', found in parameterized test
    // names, is replaced so the name stays one folder.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "corwin_exporter_" + std::to_string(::getpid()) + "_" +
                       info->test_suite_name() + "_" + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    root_ = fs::temp_directory_path() / name;
    // Cleared first, so nothing from an earlier run under the same name remains.
    fs::remove_all(root_);
    fs::create_directories(root_);
    setInstallRoot(root_);
    // The log's failures of the test before are not this one's.
    forgetLogFailures();
    // The fixed moment gives kStamp and the 20140321 file names the helpers read.
    setFixedNow(moment(2014, 3, 21, 8, 5, 33));
    platform_ = ui::headless::install(false);
}

void ExporterTest::TearDown() {
    // Clears the fixed clock so it does not reach the next test.
    setFixedNow(std::nullopt);
    std::error_code ec;
    // Owner permissions are added first so folders a test locked can be removed; the error_code
    // overloads keep teardown from throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void ExporterTest::writeBytes(const std::string& relative, const std::string& bytes) const {
    // The stream truncates; binary mode keeps CR LF as given.
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
}

void ExporterTest::writeConfig(const std::string& text) const {
    writeBytes("CorSetUp.Ini", utf8ToCp1252(text));
}

void ExporterTest::writeList(const std::vector<std::string>& lines) const {
    std::string bytes;
    // Every line ends in CR LF, the last one included.
    for (const auto& l : lines) bytes += utf8ToCp1252(l) + "\r\n";
    writeBytes("IPs.txt", bytes);
}

std::vector<std::string> ExporterTest::lines(const std::string& relative) const {
    return readTextLines(at(relative), FileEncoding::Windows1252);
}

std::vector<std::string> ExporterTest::logLines() const {
    return lines("Log/e-Mail_LOG.Log");
}

std::vector<std::string> ExporterTest::backupLines() const {
    return lines("Respaldos/Rendal_20140321.Txt");
}

std::vector<std::string> ExporterTest::recordLinesUnsealed() const {
    std::vector<std::string> out;
    // With no record file the result is empty; otherwise each line is passed through
    // toolbox::DesEncripta.
    if (!fs::exists(at("ZKM/DIVerivi.Zkm"))) return out;
    for (const auto& l : lines("ZKM/DIVerivi.Zkm")) out.push_back(toolbox::DesEncripta(l));
    return out;
}

std::vector<std::string> ExporterTest::rejectedLines() const {
    return lines("Respaldos/Rendal_20140321.Rechazados.Txt");
}

std::string ExporterTest::bytes(const std::string& relative) const {
    return readFileBytes(at(relative));
}

ExitStatus ExporterTest::runMain(FakeLink& device, RecordMailer& mailer, int width) {
    LinkMaker connections;
    // Width 1 leaves Simultaneos alone and `connections` empty, so every visit uses `device`
    // itself.
    if (width > 1) {
        writeExporterSetting("Simultaneos", std::to_string(width));
        // Captures `device` by reference; it must outlive Main.
        connections = [&device] { return device.connection(); };
    }
    return Main(RunServices{device, mailer, observer_, diagnostics_, connections});
}

void ExporterTest::writeExporterSetting(const std::string& key, const std::string& value) const {
    toolbox::writeIni(at("CorSetUp.Ini"), "Exportador", key, value);
}

std::vector<std::string> startOfRun() {
    const std::string banner = logBannerLine();
    return {"", banner, "", S("Entrando al Programa de emisión de Correos (Sub Main) ..."),
            "", banner, "", S("Entrando al Programa de emisión de Correos ...")};
}

std::vector<std::string> endOfRun(const std::string& failure) {
    // The default failure "0 - " is the run's closing line when nothing failed; a line of 107
    // dashes follows.
    return {S("Finaliza Lectura de Relojes ...  ERROR: " + failure),
            S("Finalizando el LOG del e-Mail ..."), std::string(107, '-')};
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    // The parts are joined in the order given.
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace corwin::exporter::testing
