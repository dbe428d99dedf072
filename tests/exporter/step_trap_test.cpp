/*
 * Exercises StepTrap, which runs each step as a callable, catches the numbered failure it raises
 * and decides where that failure goes. Each test builds a trap over its own RunReport and an
 * ostringstream that stands for standard error. The tests then check four things: the log lines,
 * what reaches that stream, the first failure a collecting guard hands to a terminal, and the
 * failure left for the closing line. A harmless failure is only logged. Silent mode logs nothing
 * and keeps the last failure pending until logging resumes or it is dropped. A log that cannot be
 * written becomes one problem of the report.
 */
#include "exporter/run/step_trap.h"

#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

class StepTrapTest : public ExporterTest {
  protected:
    void SetUp() override {
        ExporterTest::SetUp();
        fs::create_directories(at("Log"));
    }
    // Raises the numbered failure from inside a step, as the code under test would.
    static void fails(int number, const std::string& description) { raise(number, description); }

    RunReport report_;
    std::ostringstream diagnostics_;
    // Declared after `report_` and `diagnostics_`, so both already exist when the trap is built
    // with references to them.
    StepTrap trap_{diagnostics_, report_};
};

TEST_F(StepTrapTest, ARecordsFailureIsTheTerminalsAndReachesStandardErrorAHarmlessOneIsOnlyLogged) {
    std::optional<Failure> terminal;
    {
        const auto collecting = trap_.collectingInto(terminal);
        // A harmless failure makes the step return false but is neither collected nor sent to
        // standard error.
        EXPECT_FALSE(trap_.step([] { fails(61, "Disco lleno"); }, Guard::Harmless));
        EXPECT_FALSE(terminal.has_value());
        EXPECT_EQ(diagnostics_.str(), "");
        EXPECT_FALSE(trap_.step([] { fails(75, "primera"); }));
        // Replaying a failure counts like a failing step, yet only the first failure is kept for
        // the terminal.
        EXPECT_FALSE(trap_.replay(Failure{1000, "segunda"}));
        EXPECT_TRUE(trap_.step([] {}));
    }
    // The first one is the terminal's; once the guard is gone none is kept.
    ASSERT_TRUE(terminal.has_value());
    EXPECT_EQ(failureText(*terminal), "ERROR: 75 - primera");
    EXPECT_FALSE(trap_.step([] { fails(76, "tercera"); }));
    EXPECT_EQ(failureText(*terminal), "ERROR: 75 - primera");

    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              S("Finaliza Lectura de Relojes ...  ERROR: 61 - Disco lleno"),
                              S("Finaliza Lectura de Relojes ...  ERROR: 75 - primera"),
                              S("Finaliza Lectura de Relojes ...  ERROR: 1000 - segunda"),
                              S("Finaliza Lectura de Relojes ...  ERROR: 76 - tercera")}));
    // Standard error receives the log line with the program's prefix; the harmless failure 61
    // never appears there.
    EXPECT_NE(diagnostics_.str().find("Pakto_eMail: Finaliza Lectura de Relojes ...  ERROR: 75 - "
                                      "primera\n"),
              std::string::npos);
    EXPECT_EQ(diagnostics_.str().find("61"), std::string::npos);
    // While logging, every failure has already been written, so nothing is left for the closing
    // line.
    EXPECT_EQ(trap_.closingFailure().number, 0);
}

TEST_F(StepTrapTest, SilentFailuresLeaveTheLastOneForTheClosingLine) {
    // In silent mode even a harmless failure replaces the pending one, and no log file or standard
    // error output is made.
    trap_.setSilent();
    EXPECT_FALSE(trap_.step([] { fails(61, "uno"); }));
    EXPECT_FALSE(trap_.step([] { fails(62, "dos"); }, Guard::Harmless));
    EXPECT_EQ(failureText(trap_.closingFailure()), "ERROR: 62 - dos");
    EXPECT_FALSE(fs::exists(at("Log/e-Mail_LOG.Log")));
    EXPECT_EQ(diagnostics_.str(), "");
    // Logging again drops what was pending.
    trap_.setLogging();
    EXPECT_EQ(trap_.closingFailure().number, 0);
    trap_.setSilent();
    EXPECT_FALSE(trap_.step([] { fails(63, "tres"); }));
    trap_.dropPending();
    EXPECT_EQ(trap_.closingFailure().number, 0);
}

TEST_F(StepTrapTest, ALogThatCannotBeWrittenIsAProblemAndTheClosingLinesFailure) {
    fs::remove_all(at("Log"));
    // A plain file named Log stops the log folder from existing, so every log write fails.
    writeBytes("Log", "a file where the folder should be");
    trap_.logLine("una línea");
    trap_.logLine("otra línea");
    const Failure closing = trap_.closingFailure();
    EXPECT_NE(closing.number, 0);
    // Two failed lines still give a single problem, and standard error hears of it once.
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
