#include "exporter/run/mail_summary.h"

#include "exporter/records/record_files.h"
#include "exporter_test_support.h"
#include "tests/support/test_support.h"

namespace corwin::exporter::testing {
namespace {

std::string sealed(const std::vector<std::string>& plainLines) {
    std::string bytes;
    for (const std::string& line : plainLines) {
        appendSealedRecordBytes(bytes, line);
        bytes += "\r\n";
    }
    return bytes;
}

// The file's figures come from its own lines: every line counts, the
// earliest and latest punch by date and time (not by their order in the
// file), a terminal number of three digits shifts the fields, and a line
// that does not read as a record has no moment.
TEST(RecordFileSpan, CountsTheLinesAndFindsTheFirstAndLastPunch) {
    const RecordFileSpan span =
        recordFileSpan(sealed({
                           "0100000120000013-12-260010930E",
                           "1230000120000012-12-260010758S",  // terminal 123
                           "02000001200000no es registro",
                           "0200000120000014-12-260011802S",
                       }) +
                       sealed({"0100000120000001-01-260010000E"}).substr(0, 30));  // no line end
    EXPECT_EQ(span.records, 5);
    ASSERT_TRUE(span.first && span.last);
    EXPECT_EQ(punchText(*span.first), "01/01/2026 00:00");
    EXPECT_EQ(punchText(*span.last), "14/12/2026 18:02");

    const RecordFileSpan none = recordFileSpan("");
    EXPECT_EQ(none.records, 0);
    EXPECT_FALSE(none.first);
}

RunReport runAt(int minutes, std::vector<std::pair<std::string, TerminalOutcome>> terminals,
                const std::string& site = "Norte") {
    RunReport run;
    run.start = WallClock::from_time_t(1797235200 + minutes * 60);
    for (const auto& [address, outcome] : terminals) {
        TerminalReport t;
        t.name = t.address = address;
        t.site = site;
        t.outcome = outcome;
        t.records = outcome == TerminalOutcome::Read ? 3 : 0;
        run.terminals.push_back(t);
    }
    return run;
}

// The subject's period: one day or two, the site only when every terminal
// that wrote records lies in that one site, nothing without a punch.
TEST(RecordFileDescription, ThePeriodNamesTheDaysAndTheOneSite) {
    RecordFileSpan twoDays;
    twoDays.records = 2;
    twoDays.first = PunchMoment{2026, 12, 13, 7, 58};
    twoDays.last = PunchMoment{2026, 12, 14, 18, 2};
    RecordFileSpan oneDay = twoDays;
    oneDay.first = PunchMoment{2026, 12, 14, 7, 58};
    const auto read = TerminalOutcome::Read;
    std::vector<RunReport> twoSites = {runAt(0, {{"127.0.0.5", read}}),
                                       runAt(60, {{"127.0.0.6", read}}, "Sur")};
    const struct {
        RecordFileSpan span;
        std::vector<RunReport> runs;
        std::string historyProblem;
        std::string period;
    } cases[] = {
        {twoDays, {}, "", " — del 13/12/2026 al 14/12/2026"},
        {oneDay, {}, "", " — 14/12/2026"},
        {twoDays, {runAt(0, {{"127.0.0.5", read}})}, "", " — Norte, del 13/12/2026 al 14/12/2026"},
        {oneDay, {runAt(0, {{"127.0.0.5", read}})}, "", " — Norte, 14/12/2026"},
        {twoDays, twoSites, "", " — del 13/12/2026 al 14/12/2026"},
        {twoDays, {runAt(0, {{"127.0.0.5", read}}, "")}, "", " — del 13/12/2026 al 14/12/2026"},
        {twoDays, {}, "sin historial", " — del 13/12/2026 al 14/12/2026"},
        {RecordFileSpan{3, {}, {}}, {runAt(0, {{"127.0.0.5", read}})}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(describeRecordFile(c.span, c.runs, c.historyProblem, "", {}).period, c.period);
    }
}

// Each terminal not read is named once, with the runs that missed it; a long
// outage is cut short; a history that cannot be read is said.
TEST(RecordFileDescription, TheSummaryNamesTheTerminalsNotReadWithTheirRuns) {
    RecordFileSpan span;
    span.records = 1;
    span.first = span.last = PunchMoment{2026, 12, 14, 7, 58};
    const auto read = TerminalOutcome::Read;
    const auto refused = TerminalOutcome::Refused;
    std::vector<RunReport> runs;
    for (int i = 0; i < 7; ++i)
        runs.push_back(runAt(i * 60, {{"127.0.0.5", read}, {"127.0.0.6", refused}}));
    runs[2].terminals.push_back(
        runAt(0, {{"127.0.0.9", TerminalOutcome::NoAnswer}}, "").terminals[0]);
    const std::vector<std::string> lines =
        test_support::splitCrLf(describeRecordFile(span, runs, "", "", {}).summary);
    const auto at = [&](int i) { return localMinuteText(runs[static_cast<std::size_t>(i)].start); };
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Archivo DIVerivi.Zkm: 1 registro, del 14/12/2026 07:58.",
                         "Juntados en 7 corridas, del " + at(0) + " al " + at(6) + ".",
                         "Relojes no leídos en esas corridas:",
                         "   127.0.0.6 (Norte): " + at(0) + ", " + at(1) + ", " + at(2) + ", " +
                             at(3) + ", " + at(4) + " y 2 más.",
                         "   127.0.0.9: " + at(2) + ".",
                     }));

    EXPECT_EQ(test_support::splitCrLf(
                  describeRecordFile(span, {runs[0]}, "", "Resumen: ...", runs[0].start).summary),
              (std::vector<std::string>{
                  "Archivo DIVerivi.Zkm: 1 registro, del 14/12/2026 07:58.",
                  "Juntados en 1 corrida, la del " + at(0) + ".",
                  "Relojes no leídos en esas corridas:",
                  "   127.0.0.6 (Norte): " + at(0) + ".",
                  "",
                  "Corrida del envío (" + at(0) + "):",
                  "Resumen: ...",
              }));
    EXPECT_EQ(test_support::splitCrLf(describeRecordFile(span, {}, "ERROR 75", "", {}).summary)[1],
              "Las corridas que lo juntaron no se conocen: ERROR 75.");
}

}  // namespace
}  // namespace corwin::exporter::testing
