// The command line every program shares: --help and --version answer on
// standard output with status 0, a mistake answers on standard error with the
// usage and status 2. Each program is run as a script would run it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/version.h"
#include "tests/tools/programs.h"

namespace {

using corwin::test::firstLine;
using corwin::test::Outcome;
using corwin::test::Program;

Outcome run(const std::string& program, const std::vector<std::string>& args) {
    return corwin::test::runProgram(program, args);
}

std::vector<Program> programs() {
    return corwin::test::builtPrograms();
}

TEST(CommandLine, HelpPrintsUsageAndDescriptionOnStandardOutput) {
    for (const Program& p : programs()) {
        const Outcome help = run(p.path, {"--help"});
        EXPECT_EQ(help.status, 0) << p.name;
        EXPECT_EQ(help.err, "") << p.name;
        EXPECT_NE(firstLine(help.out).find(p.name + " "), std::string::npos) << help.out;
        // More than the usage: a description follows it.
        EXPECT_NE(help.out.find("\n\n"), std::string::npos) << p.name;
        EXPECT_EQ(run(p.path, {"-h"}).out, help.out) << p.name;
    }
}

TEST(CommandLine, VersionNamesProgramAndSuite) {
    for (const Program& p : programs()) {
        const Outcome o = run(p.path, {"--version"});
        EXPECT_EQ(o.status, 0) << p.name;
        EXPECT_EQ(o.err, "") << p.name;
        EXPECT_EQ(firstLine(o.out), p.name + " " + corwin::kVersion);
        EXPECT_NE(o.out.find("Corvana"), std::string::npos) << o.out;
    }
    EXPECT_TRUE(std::regex_match(corwin::kVersion, std::regex(R"(\d+\.\d+\.\d+)")))
        << corwin::kVersion;
}

TEST(CommandLine, MistakesPrintReasonAndUsageOnStandardErrorWithStatus2) {
    for (const Program& p : programs()) {
        const std::string usage = firstLine(run(p.path, {"--help"}).out);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--no-such-option"}, {"-Z"}, p.missingValue}) {
            const Outcome o = run(p.path, args);
            const std::string shown = p.name + " " + (args.empty() ? "" : args.back());
            EXPECT_EQ(o.status, 2) << shown << "\n" << o.err;
            EXPECT_EQ(o.out, "") << shown;
            EXPECT_TRUE(o.err.starts_with(p.name + ": ")) << shown << "\n" << o.err;
            EXPECT_NE(o.err.find(usage), std::string::npos) << shown << "\n" << o.err;
        }
    }
}

TEST(CommandLine, StandardOptionsAnswerAfterOtherOptions) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {CORWIN_CALL_PATH, {"--root", "/nonexistent", "--version"}},
        {CORWIN_REGSVR_PATH, {"-u", "--help"}},
#ifdef CORWIN_EXPORTER_PATH
        {CORWIN_EXPORTER_PATH, {"--root=/nonexistent", "--help"}},
#endif
#ifdef CORWIN_QNS_JPEG_PATH
        {CORWIN_QNS_JPEG_PATH, {"-q", "50", "--version"}},
#endif
    };
    for (const auto& [path, args] : cases) {
        const Outcome o = run(path, args);
        EXPECT_EQ(o.status, 0) << path << "\n" << o.err;
        EXPECT_EQ(o.err, "") << path;
        EXPECT_FALSE(o.out.empty()) << path;
    }
}

// After "--" a name that looks like an option is a name.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    Outcome o = run(CORWIN_UNSEAL_PATH, {"--", "--help"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("Error 53: ")) << o.err;

    o = run(CORWIN_REGSVR_PATH, {"--", "--help"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot load --help"), std::string::npos) << o.err;
}

#ifdef CORWIN_EXPORTER_PATH
// The exporter stops at the command line before it creates anything below
// the install root.
TEST(CommandLine, ExporterMistakeLeavesInstallRootAlone) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("corwin_cli_root_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const Outcome o = run(CORWIN_EXPORTER_PATH, {"--root", root.string(), "--bogus"});
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(std::filesystem::exists(root));
}
#endif

}  // namespace
