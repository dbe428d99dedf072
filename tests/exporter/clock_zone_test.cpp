// A terminal's clock in the time zone of its place: compared with the host's
// time in that zone and set to it, and never set when its offset looks like
// the difference between two zones and no zone was given for it.

#include <sstream>

#include "exporter/config/list_directives.h"
#include "exporter/program/installation_check.h"
#include "exporter/run/terminal_health.h"
#include "exporter/terminal/host_clock.h"
#include "exporter_test_support.h"
#include "runtime/journal_stream.h"

namespace corwin::exporter::testing {
namespace {

// Every row has the clock warned and the host synchronised, so only the offset, the given zone and
// the adjustment choice decide. Without a zone, an offset near a whole number of hours is taken
// for a zone difference: 3570 s (30 s short of an hour) and -21640 s (40 s past six hours) are
// suspected, but 3690 s (90 s past an hour) is set. The tolerance therefore lies between 40 and 90
// s. A given zone lifts the suspicion, and Never leaves the clock alone.
TEST(ClockSetGuard, AWholeNumberOfHoursIsNeverSetWithoutAGivenZone) {
    const struct {
        const char* name;
        std::int64_t offset;
        bool zoneGiven;
        ClockAdjustment adjustment;
        ClockSetChoice choice;
    } cases[] = {
        {"+1 h, no zone", 3600, false, ClockAdjustment::Always, ClockSetChoice::ZoneMismatchSuspected},
        {"-6 h, no zone, si", -21600, false, ClockAdjustment::WhenSynchronised,
         ClockSetChoice::ZoneMismatchSuspected},
        {"-6 h and 40 s, no zone", -21640, false, ClockAdjustment::Always,
         ClockSetChoice::ZoneMismatchSuspected},
        {"59 min 30 s, no zone", 3570, false, ClockAdjustment::Always,
         ClockSetChoice::ZoneMismatchSuspected},
        {"1 h + 90 s, no zone", 3690, false, ClockAdjustment::Always, ClockSetChoice::Set},
        {"30 min, no zone", 1800, false, ClockAdjustment::Always, ClockSetChoice::Set},
        {"5 min, no zone", 300, false, ClockAdjustment::Always, ClockSetChoice::Set},
        {"+1 h with a zone", 3600, true, ClockAdjustment::Always, ClockSetChoice::Set},
        {"-6 h with a zone, si", -21600, true, ClockAdjustment::WhenSynchronised,
         ClockSetChoice::Set},
        {"+1 h, AjustarHora=no", 3600, false, ClockAdjustment::Never, ClockSetChoice::Leave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalHealth health;
        health.clock = ClockReading{TerminalTime{}, c.offset};
        health.clockWarning = true;
        ClockSetting setting;
        setting.hostSync = {HostSync::State::Synchronised, {}};
        setting.zoneGiven = c.zoneGiven;
        EXPECT_EQ(clockSetChoice(health, c.adjustment, setting), c.choice);
    }
}

// A zone that was given but is unknown blocks setting even under Always. An unknown host
// synchronisation state blocks setting only under WhenSynchronised; under Always the clock is
// still set.
TEST(ClockSetGuard, AnUnknownZoneOrAnUnknownHostStateNeverSetsTheClock) {
    TerminalHealth health;
    health.clock = ClockReading{TerminalTime{}, 300};
    health.clockWarning = true;
    ClockSetting unknownZone;
    unknownZone.hostSync = {HostSync::State::Synchronised, {}};
    unknownZone.zoneGiven = true;
    unknownZone.zoneUnknown = true;
    EXPECT_EQ(clockSetChoice(health, ClockAdjustment::Always, unknownZone),
              ClockSetChoice::ZoneUnknown);
    ClockSetting unknownSync;
    unknownSync.hostSync = {HostSync::State::Unknown, "sin respuesta"};
    EXPECT_EQ(clockSetChoice(health, ClockAdjustment::WhenSynchronised, unknownSync),
              ClockSetChoice::HostSyncUnknown);
    EXPECT_EQ(clockSetChoice(health, ClockAdjustment::Always, unknownSync), ClockSetChoice::Set);
}

// The host keeps UTC: 14:00 on 13 December 2026 is 08:00 in Mexico City.
constexpr std::int64_t kHostInstant = 1797170400;  // 2026-12-13 14:00:00 UTC

// Host clock whose local wall time equals its UTC time, so a terminal without a zone is compared
// with UTC wall time; it always reports itself synchronised.
class UtcHostClock : public HostClock {
  public:
    TerminalTime localNow() const override { return {2026, 12, 13, 14, 0, 0}; }
    std::int64_t unixNow() const override { return kHostInstant; }
    HostSync synchronisation() const override { return {HostSync::State::Synchronised, {}}; }
};

// A terminal whose clock shows a fixed wall time until it is set.
class WallClockLink : public FakeLink {
  public:
    TerminalTime clock;
    std::vector<TerminalTime> sets;
    LinkResult<std::optional<TerminalTime>> readClock() override {
        return std::optional<TerminalTime>(clock);
    }
    // Reports the fake's record count with no second value, and fails exactly when the count
    // fails.
    LinkResult<RecordStorage> storage() override {
        auto count = recordCount();
        if (!count.ok()) return *count.failure();
        return RecordStorage{count.value(), std::nullopt};
    }
    LinkResult<bool> setClock(const TerminalTime& time) override {
        sets.push_back(time);
        clock = time;
        return true;
    }
};

class ClockZoneTest : public ExporterTest {
  protected:
    // Drives one whole run as the program does. The terminal list is read with its site and zone
    // directives into the window state, and the UTC host clock stands in for the real one.
    // Diagnostics go through a journal line buffer into a string that is dropped. Only the first
    // terminal's report is returned, so each case lists a single terminal.
    TerminalReport run(WallClockLink& device) {
        std::stringbuf sink;
        JournalLineBuffer journal(sink);
        std::ostream diagnostics(&journal);
        RecordingMailer mailer;
        RecordingObserver observer;
        RunServices services{device, mailer, observer, diagnostics};
        services.hostClock = &host_;
        MainWindowState window;
        std::string problem;
        ScopedList list = readScopedTerminalList(problem);
        window.terminalList = list.lines;
        window.terminalScopes = list.scopes;
        RunReport report;
        DownloadRun(services, window, LoadSettings(), runFilesFor(Now()), report)
            .ProcessTerminals();
        return report.terminals.at(0);
    }
    // True when any log line contains the text, so expectations can name just part of a line.
    bool logHas(const std::string& text) const {
        for (const std::string& line : logLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    UtcHostClock host_;
};

// The terminal shows 08:00 while the UTC host shows 14:00, so without a zone the offset is 8 - 14
// = -6 h = -21600 s and the clock is kept. With the list's zone or ZonaHoraria, 08:00 is compared
// with that zone's wall time: 08:00 gives 0, and 08:05 gives +300 s and is set to 08:00. An
// unknown zone falls back to the host's time (14:05 against 14:00 is +300 s) and is never set.
TEST_F(ClockZoneTest, AClockIsComparedAndSetInItsZoneAndNeverMovedByAZoneMistake) {
    const TerminalTime mexico{2026, 12, 13, 8, 0, 0};
    const struct {
        const char* name;
        std::vector<std::string> list;
        const char* zonaHoraria;  // nullptr: no key
        const char* adjust;
        TerminalTime terminal;
        std::int64_t offset;
        bool set;
        std::vector<std::string> logged;  // parts of log lines
    } cases[] = {
        {"no zone: Mexico City's time on a UTC host is six hours off and never set",
         {"127.0.0.1"},
         nullptr,
         "siempre",
         mexico,
         -21600,
         false,
         {"AVISO: Reloj 1 (127.0.0.1, número 1): su hora NO se ajusta: la diferencia de -6 h (-21600 s) parece de zona "
          "horaria, no de reloj: el equipo está en la zona " +
          hostTimeZoneName()}},
        {"a site is no zone",
         {"# Sitio: Norte", "127.0.0.1 Taller"},
         nullptr,
         "si",
         mexico,
         -21600,
         false,
         {"Reloj 1 (127.0.0.1 «Taller»): sitio «Norte», zona la del equipo",
          "parece de zona horaria"}},
        {"the zone of the list: in time",
         {"# Zona: America/Mexico_City", "127.0.0.1"},
         nullptr,
         "siempre",
         mexico,
         0,
         false,
         {"Reloj 1 (127.0.0.1): zona America/Mexico_City",
          "Reloj 1 (127.0.0.1, número 1): hora 13/12/2026 08:00:00, diferencia +0 s"}},
        {"the zone of the list: five minutes ahead, set to the zone's time",
         {"#zona :America/Mexico_City ", "127.0.0.1"},
         nullptr,
         "siempre",
         {2026, 12, 13, 8, 5, 0},
         300,
         true,
         {"Reloj 1 (127.0.0.1, número 1): hora ajustada, diferencia antes +300 s, después +0 s"}},
        {"ZonaHoraria=: an hour behind is set, the zone being given",
         {"127.0.0.1"},
         "America/Mexico_City",
         "siempre",
         {2026, 12, 13, 7, 0, 0},
         -3600,
         true,
         {"Reloj 1 (127.0.0.1, número 1): hora ajustada, diferencia antes -3600 s, después +0 s"}},
        {"a zone that names none: read, compared with the host, never set",
         {"# Zona: America/Nowhere", "127.0.0.1"},
         nullptr,
         "siempre",
         {2026, 12, 13, 14, 5, 0},
         300,
         false,
         {"Reloj 1: la zona horaria «America/Nowhere» de la línea «127.0.0.1» no existe en",
          "AVISO: Reloj 1 (127.0.0.1, número 1): su hora NO se ajusta: su zona horaria "
          "«America/Nowhere» no se "
          "conoce"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty output folders, so log lines left by an earlier case cannot
        // satisfy logHas.
        for (const char* folder : {"Respaldos", "ZKM", "Diario", "Log"}) {
            fs::remove_all(at(folder));
            fs::create_directories(at(folder));
        }
        writeConfig();
        writeExporterSetting("AjustarHora", c.adjust);
        if (c.zonaHoraria) writeExporterSetting("ZonaHoraria", c.zonaHoraria);
        writeList(c.list);
        WallClockLink device;
        // The one record gives the terminal something to read; the outcome must be Read whether or
        // not the clock is set.
        device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL",
                                         {shortRecord(100, "21/03/2014 08:05:33")})};
        device.clock = c.terminal;

        const TerminalReport terminal = run(device);

        EXPECT_EQ(terminal.outcome, TerminalOutcome::Read);
        ASSERT_TRUE(terminal.health.clock);
        EXPECT_EQ(terminal.health.clock->offset, c.offset);
        EXPECT_EQ(terminal.health.clockSet, c.set);
        // A clock that is set is set exactly once, and to the zone's wall time, not the host's.
        if (c.set) {
            // The time set is the wall time of the terminal's zone.
            EXPECT_EQ(device.sets, std::vector<TerminalTime>{mexico});
        } else {
            EXPECT_TRUE(device.sets.empty());
        }
        for (const std::string& text : c.logged) EXPECT_TRUE(logHas(text)) << text;
    }
}

TEST_F(ClockZoneTest, AZonaHorariaThatNamesNoZoneIsNotTaken) {
    writeConfig();
    writeExporterSetting("ZonaHoraria", "Mars/Olympus");
    const ExporterSettings read = readExporterSettings(configFilePath());
    EXPECT_TRUE(read.timeZone.empty());
    ASSERT_NE(read.problemOf("ZonaHoraria"), nullptr);
    // rfind at position 0 checks only that the problem text starts with this prefix; what follows
    // is not compared.
    EXPECT_EQ(read.problemOf("ZonaHoraria")->text.rfind("ZonaHoraria=Mars/Olympus de [Exportador] no existe en ", 0), 0u);
    // The same key naming a known zone is taken on the next read, replacing the rejected value.
    writeExporterSetting("ZonaHoraria", "America/Tijuana");
    EXPECT_EQ(readExporterSettings(configFilePath()).timeZone, "America/Tijuana");
}

// --check says each terminal's site and zone, compares its clock in its
// zone, hints at a zone mismatch, and counts a zone that names none against
// the terminal.
TEST_F(ClockZoneTest, TheCheckSaysTheSitesAndZonesAndAZoneThatNamesNone) {
    // Directives apply to the lines after them. The first terminal has neither site nor zone. The
    // second gets site Norte and the Mexico City zone. The third keeps the site and gets the
    // unknown zone.
    writeConfig();
    writeList({"127.0.0.1 Oficina", "# Sitio: Norte", "# Zona: America/Mexico_City",
               "127.0.0.2 Taller", "# Zona: Mars/Olympus", "127.0.0.3"});
    WallClockLink device;
    device.terminals = {fakeTerminal("127.0.0.1", 1, "SHORTMODEL", {}),
                        fakeTerminal("127.0.0.2", 2, "SHORTMODEL", {}),
                        fakeTerminal("127.0.0.3", 3, "SHORTMODEL", {})};
    device.clock = {2026, 12, 13, 8, 0, 0};  // every terminal keeps Mexico City's time
    NoMailTransport mail(true);
    std::stringbuf sink;
    JournalLineBuffer journal(sink);
    std::ostream out(&journal);
    RunReport findings;
    // The check reads every terminal's clock but never sets one. Counting the unknown zone against
    // the third terminal makes the status Incomplete.
    const ExitStatus status = CheckInstallation(device, mail, out, &findings, host_);
    out.flush();
    const std::string text = sink.str();
    // The first terminal, compared with the UTC host, is six hours off and only warned about. The
    // second, read in its zone, differs by +0 s. The third's zone is marked unknown in its site
    // line and reported on a line of its own.
    for (const std::string& line : {
             "<4>AVISO: Reloj 1 (127.0.0.1 «Oficina», número 1): la diferencia parece de zona horaria, no de reloj: "
             "el equipo está en la zona " + hostTimeZoneName(),
             std::string("<6>Reloj 2 (127.0.0.2 «Taller»): sitio «Norte», zona America/Mexico_City\n"),
             std::string("<6>Reloj 2 (127.0.0.2 «Taller», número 2): hora 13/12/2026 08:00:00, diferencia +0 s"),
             std::string("<6>Reloj 3 (127.0.0.3): sitio «Norte», zona Mars/Olympus (desconocida)\n"),
             std::string("<3>Reloj 3: la zona horaria «Mars/Olympus» de la línea «127.0.0.3» no "
                         "existe en "),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // A terminal with neither site nor zone gets no site line at all.
    EXPECT_EQ(text.find("Reloj 1 (127.0.0.1 «Oficina»): sitio"), std::string::npos);
    EXPECT_TRUE(device.sets.empty());
    EXPECT_EQ(status, ExitStatus::Incomplete);
    ASSERT_EQ(findings.terminals.size(), 3u);
    EXPECT_EQ(findings.terminals[1].site, "Norte");
    EXPECT_EQ(findings.terminals[1].zone, "America/Mexico_City");
}

}  // namespace
}  // namespace corwin::exporter::testing
