// A terminal's clock and record storage, read at every visit and by
// --check: the offset from the host's clock, the lines and warnings they
// give against DiferenciaMaxima= and LlenadoMaximo=, and the clock set that
// AjustarHora= allows after a visit that read and cleared the terminal.

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <utility>

#include "exporter/config/exporter_settings.h"
#include "exporter/program/installation_check.h"
#include "exporter/report/health_json.h"
#include "exporter/report/run_records.h"
#include "exporter/terminal/host_clock.h"
#include "exporter_test_support.h"
#include "runtime/journal_stream.h"

namespace corwin::exporter::testing {
namespace {

// `time` moved by `seconds`, through the standard calendar.
TerminalTime shifted(const TerminalTime& time, std::int64_t seconds) {
    using namespace std::chrono;
    // Turns the civil fields into seconds since the epoch; the added seconds may push past 59 or
    // below 0, and chrono carries the excess across days and years. For example, 2026-12-13
    // 23:59:00 plus 300 gives 2026-12-14 00:04:00.
    const sys_seconds at = sys_days{year{time.year} / month{static_cast<unsigned>(time.month)} /
                                    day{static_cast<unsigned>(time.day)}} +
                           hours{time.hour} + minutes{time.minute} +
                           std::chrono::seconds{time.second + seconds};
    // `floor` rounds toward the earlier day, so the time of day left for `hh_mm_ss` is never
    // negative.
    const sys_days dayOf = floor<days>(at);
    const year_month_day ymd{dayOf};
    const hh_mm_ss hms{at - dayOf};
    // Month and day go through `unsigned` because the chrono types convert only to that.
    return {static_cast<int>(ymd.year()),
            static_cast<int>(unsigned(ymd.month())),
            static_cast<int>(unsigned(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count())};
}

// Each case checks that the offset is the terminal's time minus the host's, in seconds, and that
// shifting the host's time by it gives back the terminal's. 2028 is a leap year, so 28 February
// 23:59:59 to 1 March is 86401 s. 2100 is not a leap year, so the same step there is 1 s.
TEST(ClockOffsetTest, IsCivilTimeArithmeticAcrossDaysAndYears) {
    const struct {
        const char* name;
        TerminalTime terminal;
        TerminalTime host;
        std::int64_t offset;
    } cases[] = {
        {"the same moment", {2026, 12, 13, 8, 5, 12}, {2026, 12, 13, 8, 5, 12}, 0},
        {"ahead within the day", {2026, 12, 13, 8, 5, 12}, {2026, 12, 13, 8, 0, 0}, 312},
        {"ahead past midnight", {2026, 12, 14, 0, 4, 0}, {2026, 12, 13, 23, 59, 0}, 300},
        {"behind past midnight", {2026, 12, 13, 23, 59, 0}, {2026, 12, 14, 0, 4, 0}, -300},
        {"ahead into the new year", {2027, 1, 1, 0, 0, 5}, {2026, 12, 31, 23, 59, 55}, 10},
        {"behind in the old year", {2026, 12, 31, 23, 59, 50}, {2027, 1, 1, 0, 0, 10}, -20},
        {"across a leap day", {2028, 3, 1, 0, 0, 0}, {2028, 2, 28, 23, 59, 59}, 86401},
        {"a century year without one", {2100, 3, 1, 0, 0, 0}, {2100, 2, 28, 23, 59, 59}, 1},
        {"a year behind", {2025, 12, 13, 8, 0, 0}, {2026, 12, 13, 8, 0, 0}, -365 * 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clockOffset(c.terminal, c.host), c.offset);
        EXPECT_EQ(shifted(c.host, c.offset), c.terminal);
    }
    EXPECT_EQ(offsetText(312), "+312 s");
    // A zero offset still carries a plus sign.
    EXPECT_EQ(offsetText(0), "+0 s");
    EXPECT_EQ(offsetText(-45), "-45 s");
}

// The host's clock, fixed, in the state a test gives it.
class FixedHostClock : public HostClock {
  public:
    // The host's local time that every fake clock is measured against; the fake terminals' times
    // follow it.
    TerminalTime now{2026, 12, 13, 8, 0, 0};
    bool synced = true;
    TerminalTime localNow() const override { return now; }
    HostSync synchronisation() const override {
        // Reports only the `synced` flag; the second member is left empty.
        return {synced ? HostSync::State::Synchronised : HostSync::State::Unsynchronised, {}};
    }
};

// The fake terminals with a clock (the host's time moved by `offset`) and a
// capacity; a set moves the clock to the time given, off by `settle`.
class ClockedLink : public FakeLink {
  public:
    // Keeps a reference, so the host clock must outlive the link.
    explicit ClockedLink(const HostClock& host) : host_(host) {}

    // With no offset, `readClock` succeeds but returns an empty time, which is different from a
    // failed read.
    std::optional<std::int64_t> offset;  // none: no readable clock
    std::optional<std::int32_t> capacity;
    bool refusesSet = false;
    std::int64_t settle = 0;
    // Every requested set is recorded, including ones that are refused.
    std::vector<TerminalTime> sets;  // the times the clock was set to
    // The first read of the clock, or of the storage, fails as a reply that
    // never came: the link is dropped. `afterFailure` spoils the terminal then.
    bool clockFails = false;
    bool storageFails = false;
    std::function<void(FakeTerminal&)> afterFailure;

    LinkResult<std::optional<TerminalTime>> readClock() override {
        calls.push_back("readClock");
        // `exchange` makes the failure happen on the first read only; a read through the reopened
        // link then succeeds.
        if (std::exchange(clockFails, false)) return unanswered();
        if (!offset) return std::optional<TerminalTime>{};
        // Computed from the host's current time, so the terminal keeps the same offset whatever
        // `now` is set to.
        return std::optional<TerminalTime>(shifted(host_.localNow(), *offset));
    }
    LinkResult<RecordStorage> storage() override {
        // Only the failing read is recorded in `calls`; otherwise the count comes from the base
        // link, and a failure from it is passed on.
        if (std::exchange(storageFails, false)) {
            calls.push_back("storage");
            return unanswered();
        }
        auto count = recordCount();
        if (!count.ok()) return *count.failure();
        return RecordStorage{count.value(), capacity};
    }
    LinkResult<bool> setClock(const TerminalTime& time) override {
        calls.push_back("setClock");
        sets.push_back(time);
        if (refusesSet) return false;
        // After an accepted set, the terminal sits `settle` seconds off the time given: with the
        // host's time given, the new offset is exactly `settle`, for example +1 s.
        offset = clockOffset(time, host_.localNow()) + settle;
        return true;
    }

  private:
    Failure unanswered() {
        static_cast<void>(close());
        if (afterFailure) afterFailure(at("127.0.0.1"));
        return Failure{1000, "Reloj 127.0.0.1: sin respuesta en 5000 ms"};
    }

    const HostClock& host_;
};

// Records the health each finished visit gave the observer.
class HealthObserver : public RecordingObserver {
  public:
    std::vector<TerminalHealth> ends;
    void terminalFinished(int i, int n, const TerminalReport& terminal) override {
        // Calls the base first so the recorded sequence of events still includes this visit.
        RecordingObserver::terminalFinished(i, n, terminal);
        ends.push_back(terminal.health);
    }
};

std::vector<FakeRecord> records(int n) {
    std::vector<FakeRecord> out;
    // All records share one date, so a single backup file receives them, ids from 100 upward.
    for (int i = 0; i < n; ++i) out.push_back(shortRecord(100 + i, "21/03/2014 08:05:33"));
    return out;
}

class TerminalHealthTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        freshFolders();
        writeConfig();
        writeList({"127.0.0.1"});
    }
    // The folders the run's start-up makes, empty: each run of a table
    // writes its records anew.
    void freshFolders() const {
        // Empties the folders a run's start-up makes, so each case's backup and log hold only its
        // own output.
        for (const char* folder : {"Respaldos", "ZKM", "Diario", "Log"}) {
            fs::remove_all(at(folder));
            fs::create_directories(at(folder));
        }
    }

    // One run over the terminal at 127.0.0.1 (model SHORTMODEL): its
    // report, standard error as the journal takes it.
    TerminalReport run(ClockedLink& device) {
        std::stringbuf sink;
        JournalLineBuffer journal(sink);
        // Standard error for the run goes through the journal buffer into `sink`, which adds the
        // priority prefixes that `warnings` looks for.
        std::ostream diagnostics(&journal);
        RunServices services{device, mailer_, observer_, diagnostics};
        // Without this the run would use the real host clock, and offsets would not match the
        // table.
        services.hostClock = &host_;
        MainWindowState window;
        window.terminalList = {"127.0.0.1"};
        RunReport report;
        DownloadRun(services, window, LoadSettings(), runFilesFor(Now()), report)
            .ProcessTerminals();
        // Flushed before `sink` is read, so output the journal buffer still holds is not lost.
        diagnostics.flush();
        stderr_ = sink.str();
        // `at(0)` throws if the run reported no terminal.
        return report.terminals.at(0);
    }
    // The log's lines of the terminal's health and clock (all of them start
    // with its name or a warning).
    std::vector<std::string> healthLines() const {
        std::vector<std::string> out;
        for (const std::string& line : logLines()) {
            // Keeps the terminal's own lines and the warnings, cutting the timestamp prefix of
            // `kStamp`'s length.
            if (line.rfind(S("Reloj 1 (127.0.0.1, número 1): "), 0) == 0 || line.rfind(S("AVISO: "), 0) == 0)
                out.push_back(line.substr(kStamp.size()));
        }
        return out;
    }
    // The lines of standard error at warning priority.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        std::istringstream lines(stderr_);
        for (std::string line; std::getline(lines, line);) {
            // The prefix "<4>Pakto_eMail: " is 16 characters; lines at any other priority are
            // skipped.
            if (line.rfind("<4>Pakto_eMail: ", 0) == 0) out.push_back(line.substr(16));
        }
        return out;
    }

    FixedHostClock host_;
    RecordingMailer mailer_;
    HealthObserver observer_;
    std::string stderr_;
};

// With the default tolerance of 120 s, an offset of +300 s gives this warning.
const std::string kClockAhead =
    "AVISO: Reloj 1 (127.0.0.1, número 1): su hora difiere +300 s de la del equipo (más de 120 s)";

TEST_F(TerminalHealthTest, AVisitReadsTheClockAndStorageWarnsAndSetsTheClockAsAllowed) {
    // In the table below, only a difference beyond the tolerance warns (-120 s does not), while
    // storage warns from 80 % upward (79 % does not). Percentages are cut down rather than
    // rounded, so 3 of 1000 shows 0 %. AjustarHora= is read regardless of case and accent. With no
    // key the clock is never set; "si" sets only with a synchronised host, and "siempre" sets
    // either way.
    const struct {
        const char* name;
        std::optional<std::int64_t> offset;  // the terminal's clock against the host's
        std::optional<std::int32_t> capacity;
        int held;                 // records on the terminal
        const char* adjust;       // AjustarHora=; nullptr: no key
        bool synced;              // the host's clock
        std::int64_t settle = 0;  // the terminal's clock after a set, against the time given
        // What the report and the log show.
        bool clockWarning = false;
        bool storageWarning = false;
        bool set = false;
        std::optional<std::int64_t> after{};
        std::vector<std::string> lines{};
    } cases[] = {
        {"in time, storage nearly empty",
         0,
         1000,
         3,
         "siempre",
         true,
         0,
         false,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s; registros 3 de 1000 (0 %)"}},
        {"exactly the tolerance is no warning",
         -120,
         1000,
         3,
         "siempre",
         true,
         0,
         false,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 07:58:00, diferencia -120 s; registros 3 de 1000 (0 %)"}},
        {"+300 s, never set by default",
         300,
         std::nullopt,
         3,
         nullptr,
         true,
         0,
         true,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:05:00, diferencia +300 s; registros 3, capacidad "
          "desconocida",
          kClockAhead}},
        {"+300 s, AjustarHora=no",
         300,
         std::nullopt,
         3,
         "no",
         true,
         0,
         true,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:05:00, diferencia +300 s; registros 3, capacidad "
          "desconocida",
          kClockAhead}},
        {"+300 s, si with the host synchronised; read back off by a second",
         300,
         1000,
         3,
         "Sí",
         true,
         1,
         true,
         false,
         true,
         1,
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:05:00, diferencia +300 s; registros 3 de 1000 (0 %)",
          kClockAhead, "Reloj 1 (127.0.0.1, número 1): hora ajustada, diferencia antes +300 s, después +1 s"}},
        {"+300 s, si with the host not synchronised",
         300,
         1000,
         3,
         "si",
         false,
         0,
         true,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:05:00, diferencia +300 s; registros 3 de 1000 (0 %)",
          kClockAhead,
          "Reloj 1 (127.0.0.1, número 1): su hora NO se ajusta: la hora del equipo no está sincronizada "
          "(AjustarHora=si) ..."}},
        {"-300 s, siempre with the host not synchronised",
         -300,
         1000,
         3,
         "SIEMPRE",
         false,
         0,
         true,
         false,
         true,
         0,
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 07:55:00, diferencia -300 s; registros 3 de 1000 (0 %)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su hora difiere -300 s de la del equipo (más de 120 s)",
          "Reloj 1 (127.0.0.1, número 1): hora ajustada, diferencia antes -300 s, después +0 s"}},
        {"no readable clock and no capacity: the count says it all",
         std::nullopt,
         std::nullopt,
         3,
         "siempre",
         true,
         0,
         false,
         false,
         false,
         {},
         {}},
        {"no readable clock, storage at 79 %",
         std::nullopt,
         100,
         79,
         "siempre",
         true,
         0,
         false,
         false,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): sin reloj legible; registros 79 de 100 (79 %)"}},
        {"storage at 80 %",
         0,
         100,
         80,
         nullptr,
         true,
         0,
         false,
         true,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s; registros 80 de 100 (80 %)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su memoria de registros está al 80 % (80 de 100; límite 80 %)"}},
        {"more records than the capacity",
         0,
         5,
         12,
         nullptr,
         true,
         0,
         false,
         true,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s; registros 12 de 5 (más de los que "
          "caben)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): informa 12 registros, más de los 5 que caben en su memoria"}},
        {"storage full, clock behind",
         -3600,
         5,
         5,
         nullptr,
         true,
         0,
         true,
         true,
         false,
         {},
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 07:00:00, diferencia -3600 s; registros 5 de 5 (100 %)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su hora difiere -3600 s de la del equipo (más de 120 s)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su memoria de registros está al 100 % (5 de 5; límite 80 %)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the folders and the configuration so an AjustarHora= of an earlier case does
        // not carry over.
        freshFolders();
        writeConfig();
        if (c.adjust) writeExporterSetting("AjustarHora", c.adjust);
        ClockedLink device(host_);
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL", records(c.held))};
        device.offset = c.offset;
        device.capacity = c.capacity;
        device.settle = c.settle;
        host_.synced = c.synced;
        observer_.ends.clear();

        const TerminalReport terminal = run(device);

        // Warnings change nothing of the visit.
        EXPECT_EQ(terminal.outcome, TerminalOutcome::Read);
        EXPECT_EQ(terminal.records, c.held);
        const TerminalHealth& health = terminal.health;
        if (c.offset) {
            ASSERT_TRUE(health.clock);
            EXPECT_EQ(health.clock->offset, *c.offset);
            EXPECT_EQ(health.clock->terminal, shifted(host_.now, *c.offset));
        } else {
            EXPECT_FALSE(health.clock);
        }
        EXPECT_EQ(health.stored, c.held);
        EXPECT_EQ(health.capacity, c.capacity);
        EXPECT_EQ(health.clockWarning, c.clockWarning);
        EXPECT_EQ(health.storageWarning, c.storageWarning);
        EXPECT_EQ(health.clockSet, c.set);
        EXPECT_EQ(health.offsetAfter, c.after);
        // The set goes after the clear, before the close, with the host's time.
        if (c.set) {
            EXPECT_EQ(device.sets, std::vector<TerminalTime>{host_.now});
            const auto& calls = device.calls;
            const auto clear = std::find(calls.begin(), calls.end(), "clear");
            const auto set = std::find(calls.begin(), calls.end(), "setClock");
            ASSERT_NE(set, calls.end());
            EXPECT_LT(clear, set);
            EXPECT_EQ(*(set + 1), "readClock");
            EXPECT_EQ(*(set + 2), "close");
        } else {
            EXPECT_TRUE(device.sets.empty());
        }
        EXPECT_EQ(healthLines(), c.lines);
        std::vector<std::string> warned;
        for (const std::string& line : c.lines)
            if (line.rfind("AVISO: ", 0) == 0) warned.push_back(line);
        // Standard error carries exactly the warning lines of the log, in the same order.
        EXPECT_EQ(warnings(), warned);
        // The observer sees the final health, including the set and the storage warning, so health
        // is complete before the visit is reported as finished.
        ASSERT_EQ(observer_.ends.size(), 1u);
        EXPECT_EQ(observer_.ends[0].clockSet, c.set);
        EXPECT_EQ(observer_.ends[0].storageWarning, c.storageWarning);
    }
}

// A refused set is a warning; a visit that did not read and clear its
// terminal never sets the clock, whatever AjustarHora= says.
TEST_F(TerminalHealthTest, ARefusedSetWarnsAndAFailedVisitNeverSetsTheClock) {
    // With "siempre", only a refusal or a failed visit can stop the set.
    writeExporterSetting("AjustarHora", "siempre");
    {
        SCOPED_TRACE("refused");
        ClockedLink device(host_);
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL", records(2))};
        device.offset = 300;
        device.refusesSet = true;
        const TerminalReport terminal = run(device);
        EXPECT_EQ(terminal.outcome, TerminalOutcome::Read);
        // The set was tried once and refused, so no offset after is recorded and the refusal
        // warning follows the clock warning.
        EXPECT_EQ(device.sets.size(), 1u);
        EXPECT_FALSE(terminal.health.clockSet);
        EXPECT_FALSE(terminal.health.offsetAfter);
        const std::string refused =
            "AVISO: Reloj 1 (127.0.0.1, número 1): rechazó el ajuste de su hora; la diferencia sigue en +300 s";
        EXPECT_EQ(healthLines().back(), refused);
        EXPECT_EQ(warnings(), (std::vector<std::string>{kClockAhead, refused}));
    }
    // Each spoil leaves the records on the terminal; the clock was already read, so its warning
    // stays while no set is tried.
    const struct {
        const char* name;
        std::function<void(FakeTerminal&)> spoil;
        TerminalOutcome outcome;
    } failed[] = {
        {"the clear is not confirmed", [](FakeTerminal& t) { t.clearResult = false; },
         TerminalOutcome::NotCleared},
        {"the load fails", [](FakeTerminal& t) { t.failing = {"load"}; },
         TerminalOutcome::NotCleared},
        {"a record arrives after the read", [](FakeTerminal& t) { t.count = 3; },
         TerminalOutcome::NotCleared},
        {"the records are cut short", [](FakeTerminal& t) { t.failAfterRecords = 1; },
         TerminalOutcome::NotCleared},
    };
    for (const auto& c : failed) {
        SCOPED_TRACE(c.name);
        freshFolders();
        ClockedLink device(host_);
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL", records(2))};
        c.spoil(device.terminals[0]);
        device.offset = 300;
        const TerminalReport terminal = run(device);
        EXPECT_EQ(terminal.outcome, c.outcome);
        EXPECT_TRUE(device.sets.empty());
        EXPECT_TRUE(terminal.health.clockWarning);
        EXPECT_FALSE(terminal.health.clockSet);
    }
}

// A read of the clock or of the storage that fails costs the visit nothing:
// the link is opened again, the terminal is asked who it is, and its records
// are read and cleared through the new link, with a warning. A link that
// does not open again, or another terminal behind it, keeps the records on
// the terminal.
TEST_F(TerminalHealthTest, AHealthReadThatFailsCostsTheVisitNothing) {
    // The link's failure names the terminal as the run does.
    const std::string failure = "ERROR: 1000 - Reloj 1 (127.0.0.1): sin respuesta en 5000 ms";
    // `clockFails` and `storageFails` fail once; `afterFailure` spoils the terminal only after the
    // link has dropped, so only the reopened link sees it.
    const struct {
        const char* name;
        bool clockFails;
        bool storageFails;
        std::function<void(FakeTerminal&)> afterFailure;
        TerminalOutcome outcome;
        std::vector<std::string> lines;
    } cases[] = {
        {"the clock read",
         true,
         false,
         nullptr,
         TerminalOutcome::Read,
         {"Reloj 1 (127.0.0.1, número 1): su hora no se pudo leer; registros 3 de 1000 (0 %)",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su hora no se pudo leer (" + failure + ")",
          "Reloj 1 (127.0.0.1, número 1): el enlace se abrió de nuevo y contestó el mismo reloj; sus registros se leen "
          "como siempre ..."}},
        {"the storage read",
         false,
         true,
         nullptr,
         TerminalOutcome::Read,
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s; su memoria no se pudo leer; "
          "registros 3, capacidad desconocida",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su memoria de registros no se pudo leer (" + failure + ")",
          "Reloj 1 (127.0.0.1, número 1): el enlace se abrió de nuevo y contestó el mismo reloj; sus registros se leen "
          "como siempre ..."}},
        {"the clock read, and the link does not open again",
         true,
         false,
         [](FakeTerminal& t) { t.accepts = false; },
         TerminalOutcome::NotCleared,
         {"Reloj 1 (127.0.0.1, número 1): su hora no se pudo leer; registros y capacidad desconocidos",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su hora no se pudo leer (" + failure + ")"}},
        {"the storage read, and another terminal answers the new link",
         false,
         true,
         [](FakeTerminal& t) { t.number = 9; },
         TerminalOutcome::NotCleared,
         {"Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s; su memoria no se pudo leer; "
          "registros y capacidad desconocidos",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su memoria de registros no se pudo leer (" + failure + ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolders();
        ClockedLink device(host_);
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL", records(3))};
        device.terminals[0].refusal = "nadie escucha";
        // Offset 0 and capacity 1000 keep the only warning the one for the failed read.
        device.offset = 0;
        device.capacity = 1000;
        device.clockFails = c.clockFails;
        device.storageFails = c.storageFails;
        device.afterFailure = c.afterFailure;

        const TerminalReport terminal = run(device);

        EXPECT_EQ(terminal.outcome, c.outcome);
        const bool read = c.outcome == TerminalOutcome::Read;
        // Records are counted, cleared once and written to the backup only when the outcome is
        // Read; otherwise the backup may not exist, and that counts as zero lines.
        EXPECT_EQ(terminal.records, read ? 3 : 0);
        EXPECT_EQ(device.terminals[0].clears, read ? 1 : 0);
        EXPECT_EQ(fs::exists(at("Respaldos/Rendal_20140321.Txt")) ? backupLines().size() : 0u,
                  read ? 3u : 0u);
        // In every case the link is opened twice: the first visit, then the reopen after the
        // failure, even when that reopen fails or another terminal answers.
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "open 127.0.0.1:4370"), 2);
        EXPECT_EQ(terminal.health.clockFailure.has_value(), c.clockFails);
        EXPECT_EQ(terminal.health.storageFailure.has_value(), c.storageFails);
        EXPECT_TRUE(terminal.health.warned());
        EXPECT_EQ(healthLines(), c.lines);
        // Only the second line of each case goes out at warning priority.
        EXPECT_EQ(warnings(), std::vector<std::string>{c.lines[1]});
    }
}

// --status and the alert say a failed read and a count beyond the capacity
// in words, never as a percentage past 100.
TEST(TerminalHealthTexts, FailedReadsAndACountBeyondTheCapacityAreSaidInWords) {
    // Every case starts from 16777 of 100000 records, which is 16.777 %, shown as 16 %, and then
    // changes its own fields.
    const auto health = [](std::function<void(TerminalHealth&)> set) {
        TerminalHealth h;
        h.stored = 16777;
        h.capacity = 100000;
        set(h);
        return h;
    };
    const std::string failure = "ERROR: 1000 - Reloj 127.0.0.5: sin respuesta en 5000 ms";
    const struct {
        const char* name;
        TerminalHealth health;
        std::string status;  // the --status cell
        std::string alert;   // the alert's words after the terminal's name
    } cases[] = {
        {"beyond the capacity", health([](TerminalHealth& h) {
             h.capacity = 1000;
             h.storageWarning = true;
         }),
         "AVISO: sin reloj; 16777 registros, más que su capacidad de 1000",
         "informa 16777 registros, más de los 1000 que caben en su memoria"},
        {"the clock not read", health([&](TerminalHealth& h) { h.clockFailure = failure; }),
         "AVISO: hora no leída; memoria 16 % (16777 de 100000)",
         "su hora no se pudo leer (" + failure + ")"},
        {"the storage not read", health([&](TerminalHealth& h) {
             h.capacity.reset();
             h.storageFailure = failure;
         }),
         "AVISO: sin reloj; memoria no leída; 16777 registros",
         "su memoria de registros no se pudo leer (" + failure + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(healthText(c.health), c.status);
        RunReport report;
        report.status = 0;
        TerminalReport terminal;
        terminal.position = 1;
        terminal.name = "127.0.0.5";
        terminal.outcome = TerminalOutcome::Read;
        terminal.health = c.health;
        report.terminals.push_back(terminal);
        const std::string body = alertMail(report, {}).body;
        EXPECT_TRUE(body.ends_with("\r\n  - Reloj 1 (127.0.0.5): " + c.alert)) << body;
        // With a capacity of 1000, the count would be 1677.7 %; it must be said in words, never as
        // such a percentage.
        EXPECT_EQ(body.find("1677 %"), std::string::npos) << body;
    }
}

TEST_F(TerminalHealthTest, ValuesNotTakenAreLoggedAndGiveTheDefaults) {
    const struct {
        const char* key;
        const char* value;
        bool taken;
    } cases[] = {
        {"DiferenciaMaxima", "0", true},    {"DiferenciaMaxima", " 30 ", true},
        {"DiferenciaMaxima", "-5", false},  {"DiferenciaMaxima", "1.5", false},
        {"DiferenciaMaxima", "dos", false}, {"LlenadoMaximo", "1", true},
        {"LlenadoMaximo", "100", true},     {"LlenadoMaximo", "0", false},
        {"LlenadoMaximo", "101", false},    {"LlenadoMaximo", "80 %", false},
        {"AjustarHora", "NO", true},        {"AjustarHora", "sí", true},
        {"AjustarHora", "SÍ", true},        {"AjustarHora", "Siempre", true},
        {"AjustarHora", "yes", false},      {"AjustarHora", "s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The log is removed each round so a problem line from an earlier value is not found
        // again.
        fs::remove_all(at("Log"));
        writeConfig();
        writeExporterSetting(c.key, c.value);
        const ExporterSettings read = readExporterSettings(at("CorSetUp.Ini"));
        // Loading the settings is what logs a value not taken and falls back to the defaults.
        const HealthLimits limits = LoadSettings().health;
        EXPECT_EQ(read.problems.empty(), c.taken);
        const auto log =
            fs::exists(at("Log/e-Mail_LOG.Log")) ? logLines() : std::vector<std::string>{};
        const auto problem = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
            // The problem line starts with the key, the value with its spaces trimmed (" 30 "
            // becomes "30"), and the section.
            return line.rfind(S(std::string(c.key) + "=" + Trim(c.value) + " de [Exportador]"),
                              0) == 0;
        });
        EXPECT_EQ(problem != log.end(), !c.taken);
        if (!c.taken) {
            // A value not taken leaves all three limits at those of a default-built HealthLimits,
            // not only the one set.
            const HealthLimits defaults;
            EXPECT_EQ(limits.clockTolerance, defaults.clockTolerance);
            EXPECT_EQ(limits.fillLimit, defaults.fillLimit);
            EXPECT_EQ(limits.adjustment, defaults.adjustment);
        }
    }
    writeConfig();
    writeExporterSetting("DiferenciaMaxima", "30");
    writeExporterSetting("LlenadoMaximo", "95");
    // "Sí" means setting only when synchronised; "siempre" means setting every time.
    writeExporterSetting("AjustarHora", "Sí");
    const HealthLimits limits = LoadSettings().health;
    EXPECT_EQ(limits.clockTolerance, 30);
    EXPECT_EQ(limits.fillLimit, 95);
    EXPECT_EQ(limits.adjustment, ClockAdjustment::WhenSynchronised);
    writeExporterSetting("AjustarHora", "siempre");
    EXPECT_EQ(LoadSettings().health.adjustment, ClockAdjustment::Always);
}

// --check reads the same and says it beside the terminal's line, with its
// warnings at warning priority; it never sets a clock, and its verdict
// ignores the terminal's warnings, but not a value it could not take.
TEST_F(TerminalHealthTest, TheCheckSaysTheClockAndStorageAndWarnsButNeverSetsTheClock) {
    NoMailTransport mail(true);
    writeExporterSetting("AjustarHora", "siempre");
    writeExporterSetting("LlenadoMaximo", "50");
    // This value is not taken, which alone makes the check's verdict SettingNotTaken; the
    // terminal's warnings do not affect it.
    writeExporterSetting("DiferenciaMaxima", "tres");
    ClockedLink device(host_);
    device.terminals = {fakeTerminal("127.0.0.1", 7, "SHORTMODEL", records(3))};
    device.offset = 312;
    device.capacity = 4;
    std::stringbuf sink;
    JournalLineBuffer journal(sink);
    std::ostream out(&journal);
    RunReport findings;
    const ExitStatus status = CheckInstallation(device, mail, out, &findings, host_);
    out.flush();
    const std::string text = sink.str();
    const std::string name = "Reloj 1 (127.0.0.1)";
    // The first line names the terminal without its number; once the terminal has told it, the
    // later lines include it.
    const std::string known = "Reloj 1 (127.0.0.1, número 7)";  // once it told its number
    for (const std::string& line :
         {std::string("<4>AVISO: DiferenciaMaxima=tres de [Exportador] no es un número entero de "
                      "segundos de "
                      "0 o más; se avisa de una diferencia de más de 120 segundos\n"),
          "<6>" + name + ": número 7, modelo «SHORTMODEL», registrado, tipo 1, 3 registros\n<6>" +
              known + ": hora 13/12/2026 08:05:12, diferencia +312 s; registros 3 de 4 (75 %)\n",
          "<4>AVISO: " + known + ": su hora difiere +312 s de la del equipo (más de 120 s)\n",
          "<4>AVISO: " + known + ": su memoria de registros está al 75 % (3 de 4; límite 50 %)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Even with "siempre" and +312 s, the check never sets the clock.
    EXPECT_TRUE(device.sets.empty());
    EXPECT_EQ(status, ExitStatus::SettingNotTaken);
    ASSERT_EQ(findings.terminals.size(), 1u);
    const TerminalHealth& health = findings.terminals[0].health;
    ASSERT_TRUE(health.clock);
    EXPECT_EQ(health.clock->offset, 312);
    EXPECT_EQ(health.stored, 3);
    EXPECT_EQ(health.capacity, 4);
    EXPECT_TRUE(health.clockWarning);
    EXPECT_TRUE(health.storageWarning);
    EXPECT_FALSE(health.clockSet);
}

}  // namespace
}  // namespace corwin::exporter::testing
