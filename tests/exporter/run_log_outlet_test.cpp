/*
 * Checks how RunLogOutlet routes failures. Written failures go to the run log, and Records
 * failures also go to the diagnostics stream. Held failures wait for writeFailures or dropHeld. A
 * log that cannot be written becomes a report problem and the closing failure.
 */
#include "exporter/run/run_log_outlet.h"

#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

class RunLogOutletTest : public ExporterTest {
  protected:
    // The Log folder is made first, so log writes succeed unless a test breaks it.
    void SetUp() override {
        ExporterTest::SetUp();
        fs::create_directories(at("Log"));
    }

    RunReport report_;
    std::ostringstream diagnostics_;
    RunLogOutlet outlet_{diagnostics_, report_};
};

// A Harmless failure reaches only the log, while a Records failure also reaches diagnostics with
// the "Pakto_eMail: " prefix. Once failures are written, none is left for the closing line.
TEST_F(RunLogOutletTest, ARecordsFailureReachesStandardErrorAHarmlessOneIsOnlyLogged) {
    outlet_.failure(Failure{61, "Disco lleno"}, Guard::Harmless);
    EXPECT_EQ(diagnostics_.str(), "");
    outlet_.failure(Failure{75, "primera"}, Guard::Records);
    outlet_.failure(std::optional<Failure>{}, Guard::Records);  // nothing happened

    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              S("Finaliza Lectura de Relojes ...  ERROR: 61 - Disco lleno"),
                              S("Finaliza Lectura de Relojes ...  ERROR: 75 - primera")}));
    EXPECT_NE(diagnostics_.str().find("Pakto_eMail: Finaliza Lectura de Relojes ...  ERROR: 75 - "
                                      "primera\n"),
              std::string::npos);
    // The harmless failure's number 61 never appears in diagnostics.
    EXPECT_EQ(diagnostics_.str().find("61"), std::string::npos);
    EXPECT_EQ(outlet_.closingFailure().number, 0);
}

// While held, nothing reaches the log file or diagnostics, and the closing failure is the last
// held one, 62, whatever its guard.
TEST_F(RunLogOutletTest, HeldFailuresLeaveTheLastOneForTheClosingLine) {
    outlet_.holdFailures();
    outlet_.failure(Failure{61, "uno"}, Guard::Records);
    outlet_.failure(Failure{62, "dos"}, Guard::Harmless);
    EXPECT_EQ(failureText(outlet_.closingFailure()), "ERROR: 62 - dos");
    EXPECT_FALSE(fs::exists(at("Log/e-Mail_LOG.Log")));
    EXPECT_EQ(diagnostics_.str(), "");
    // Writing again drops what was held.
    outlet_.writeFailures();
    EXPECT_EQ(outlet_.closingFailure().number, 0);
    outlet_.holdFailures();
    outlet_.failure(Failure{63, "tres"}, Guard::Records);
    // dropHeld discards the held failure without writing it, leaving no closing failure.
    outlet_.dropHeld();
    EXPECT_EQ(outlet_.closingFailure().number, 0);
}

// With a file in the Log folder's place, both writes fail, yet only one problem is recorded and
// diagnostics mention it once.
TEST_F(RunLogOutletTest, ALogThatCannotBeWrittenIsAProblemAndTheClosingLinesFailure) {
    fs::remove_all(at("Log"));
    writeBytes("Log", "a file where the folder should be");
    outlet_.logLine("una línea");
    outlet_.logLine("otra línea");
    const Failure closing = outlet_.closingFailure();
    EXPECT_NE(closing.number, 0);
    ASSERT_EQ(report_.problems.size(), 1u);
    EXPECT_EQ(report_.problems[0].rfind("No se puede escribir el LOG ", 0), 0u);
    // Standard error hears of it once.
    const std::string said = diagnostics_.str();
    const auto first = said.find("no se puede escribir el LOG");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(said.find("no se puede escribir el LOG", first + 1), std::string::npos);
}

}  // namespace
}  // namespace corwin::exporter::testing
