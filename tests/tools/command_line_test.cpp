// The command line every program shares: --help and --version answer on
// standard output with status 0, a mistake answers on standard error with the
// usage and status 2. Each program is run as a script would run it.

#include "runtime/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/scope_guard.h"
#include "runtime/version.h"
#include "tests/tools/programs.h"

namespace {

using corwin::test::firstLine;
using corwin::test::Outcome;
using corwin::test::Program;

// Runs one program with these words as its arguments and returns its exit status and both captured
// streams; every test in this file checks those three.
Outcome run(const std::string& program, const std::vector<std::string>& args) {
    return corwin::test::runProgram(program, args);
}

// Each built program comes with its path, its name and missingValue, the arguments that name an
// option but leave out its value.
std::vector<Program> programs() {
    return corwin::test::builtPrograms();
}

// For each program, --help must exit 0 with nothing on standard error, and -h must give the very
// same text.
TEST(CommandLine, HelpPrintsUsageAndDescriptionOnStandardOutput) {
    for (const Program& p : programs()) {
        const Outcome help = run(p.path, {"--help"});
        EXPECT_EQ(help.status, 0) << p.name;
        EXPECT_EQ(help.err, "") << p.name;
        // The first line is the usage, so it must name the program followed by a space, as in
        // "Uso: " + name + " ".
        EXPECT_NE(firstLine(help.out).find(p.name + " "), std::string::npos) << help.out;
        // More than the usage: a description follows it.
        EXPECT_NE(help.out.find("\n\n"), std::string::npos) << p.name;
        // The whole -h output is compared with the whole --help output, so the short form cannot
        // drift from the long one.
        EXPECT_EQ(run(p.path, {"-h"}).out, help.out) << p.name;
    }
}

TEST(CommandLine, VersionNamesProgramAndSuite) {
    for (const Program& p : programs()) {
        const Outcome o = run(p.path, {"--version"});
        EXPECT_EQ(o.status, 0) << p.name;
        EXPECT_EQ(o.err, "") << p.name;
        // The first line is exactly the name, one space and kVersion; "Corvana" may appear
        // anywhere in the rest.
        EXPECT_EQ(firstLine(o.out), p.name + " " + corwin::kVersion);
        EXPECT_NE(o.out.find("Corvana"), std::string::npos) << o.out;
    }
    // regex_match needs the whole string to match, so "1.4.0" passes while "1.4" or "1.4.0-rc"
    // fails.
    EXPECT_TRUE(std::regex_match(corwin::kVersion, std::regex(R"(\d+\.\d+\.\d+)")))
        << corwin::kVersion;
}

// Three mistakes per program: an unknown long option, an unknown short option and an option left
// without its value; each must give status 2 and empty standard output.
TEST(CommandLine, MistakesPrintReasonAndUsageOnStandardErrorWithStatus2) {
    for (const Program& p : programs()) {
        // The usage is taken from the program's own --help, so the check holds whatever the usage
        // says.
        const std::string usage = firstLine(run(p.path, {"--help"}).out);
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"--no-such-option"}, {"-Z"}, p.missingValue}) {
            const Outcome o = run(p.path, args);
            // Labels a failure with the program and the word that caused it; an empty missingValue
            // leaves just the name and a space.
            const std::string shown = p.name + " " + (args.empty() ? "" : args.back());
            EXPECT_EQ(o.status, 2) << shown << "\n" << o.err;
            EXPECT_EQ(o.out, "") << shown;
            EXPECT_TRUE(o.err.starts_with(p.name + ": ")) << shown << "\n" << o.err;
            EXPECT_NE(o.err.find(usage), std::string::npos) << shown << "\n" << o.err;
        }
    }
}

// Every program speaks Spanish, like the exporter: its --help, its --version
// and its mistakes, with no English word of a usage text left over. Option,
// key and file names stay as they are typed.
TEST(CommandLine, EveryProgramAnswersInSpanish) {
    // Word boundaries keep "or" from matching inside "origen", and icase also catches "Usage" or
    // "FILE"; "error on" must appear as two words.
    const std::regex english(
        R"(\b(usage|unknown|missing|option|needs|wants|must|the|of|and|or|is|default|exit|)"
        R"(status|file|folder|cannot|bad|expected|too|many|error on)\b)",
        std::regex::icase);
    // Options ("--status") and keys with their values ("fault=none|refuse")
    // are names, not words.
    const std::regex names(R"(--?[A-Za-z][A-Za-z-]*|\w+=\S*)");
    // Option names and key=value words are blanked out first, so "--status" cannot match "status"
    // and "fault=none|refuse" cannot match "or". The first English word found is returned, or ""
    // if there is none, so a failure prints the word.
    const auto englishIn = [&](const std::string& text) {
        const std::string words = std::regex_replace(text, names, " ");
        std::smatch found;
        return std::regex_search(words, found, english) ? found.str() : std::string();
    };
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const Outcome help = run(p.path, {"--help"});
        EXPECT_TRUE(help.out.starts_with("Uso: " + p.name + " ")) << help.out;
        EXPECT_EQ(englishIn(help.out), "") << help.out;

        const Outcome version = run(p.path, {"--version"});
        // The whole --version output is fixed: the name and version, then the suite line.
        EXPECT_EQ(version.out, p.name + " " + corwin::kVersion + "\nParte de la suite Corvana.\n");

        // An unknown option's reason line must contain "desconocid" (desconocido or desconocida);
        // a missing value's reason must begin with "falta".
        const struct {
            std::vector<std::string> args;
            std::string reason;  // how the first line's reason begins
        } mistakes[] = {{{"--no-such-option"}, ""}, {p.missingValue, "falta"}};
        for (const auto& m : mistakes) {
            const Outcome o = run(p.path, m.args);
            const std::string first = firstLine(o.err);
            EXPECT_TRUE(first.starts_with(p.name + ": " + m.reason)) << o.err;
            if (m.reason.empty()) {
                EXPECT_NE(first.find("desconocid"), std::string::npos) << o.err;
            }
            // Skipping the first line and its newline, the second line must begin the usage, so
            // the reason takes exactly one line.
            EXPECT_TRUE(o.err.substr(first.size() + 1).starts_with("Uso: ")) << o.err;
            // Only the reason line is searched here; the usage text was already searched through
            // --help.
            EXPECT_EQ(englishIn(first), "") << o.err;
        }
    }
}

// --help or --version placed after other options, even one with a value or a root that does not
// exist, still answers with status 0. The exporter and qns-jpeg cases are present only when their
// paths are defined.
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
    // After "--", "--help" is a file name, so the program fails with status 1 and an "Error 53: "
    // message instead of printing help.
    Outcome o = run(CORWIN_UNSEAL_PATH, {"--", "--help"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("Error 53: ")) << o.err;

    // The same rule here makes corwin-regsvr try to load a library named --help.
    o = run(CORWIN_REGSVR_PATH, {"--", "--help"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no se puede cargar --help"), std::string::npos) << o.err;
}

#ifdef CORWIN_EXPORTER_PATH
// The exporter stops at the command line before it creates anything below
// the install root.
TEST(CommandLine, ExporterMistakeLeavesInstallRootAlone) {
    // The process id keeps the folder apart from other runs; it is removed first, so if it exists
    // afterwards the exporter made it.
    const auto root =
        std::filesystem::temp_directory_path() / ("corwin_cli_root_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // "--bogus" comes after "--root", so the exporter must reject the whole command line before it
    // acts on the root.
    const Outcome o = run(CORWIN_EXPORTER_PATH, {"--root", root.string(), "--bogus"});
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(std::filesystem::exists(root));
}
#endif

// A table of options parsed in the order given: the last value of an option
// counts, a standard option answers where it comes, and the first mistake
// ends the parse with its reason and the usage.
TEST(CommandLine, AnOptionsTableParsesTheWordsInTheirOrder) {
    namespace cli = corwin::cli;
    // The usage and the reasons are in English here because this test exercises only the parser,
    // not a program's texts.
    const cli::Program program{"prog", "Usage: prog [--dir DIR] [--all] [--count N]\n", "Does."};
    // The fields are the name, the value placeholder (empty for a flag that takes no value), the
    // help text, the reason for a missing value and a check that returns nullopt to accept a value
    // or a reason to refuse it; --count accepts only "1" or "2".
    const std::vector<cli::Option> options{
        {"--dir", "DIR", "where", "DIR is missing"},
        {"--all", "", "everything"},
        {"--count", "N", "how many", "N is missing",
         [](const std::string& n) -> std::optional<std::string> {
             if (n == "1" || n == "2") return std::nullopt;
             return "not a count: " + n;
         }},
    };
    // With no status the parse must succeed. Traced: {"--count","--dir"} takes "--dir" as the
    // count and refuses it; "--all=1" is unknown because a flag takes no value; "3 --bogus" stops
    // at 3, so --bogus is never reported; {"--dir","a","--version","--bogus"} answers 0 at
    // --version before --bogus is reached.
    const struct {
        std::vector<std::string> args;
        std::optional<int> status;
        std::string err;  // the first line of standard error
        std::string dir = {};
        std::string count = {};
        bool all = false;
    } cases[] = {
        {{}, {}, "", "", "", false},
        {{"--dir", "a", "--dir=b", "--all", "--count=2"}, {}, "", "b", "2", true},
        {{"--count", "--dir"}, 2, "prog: not a count: --dir"},
        {{"--all=1"}, 2, "prog: unknown: --all=1"},
        {{"-d"}, 2, "prog: unknown: -d"},
        {{"--all", "--dir"}, 2, "prog: DIR is missing"},
        {{"--count", "3", "--bogus"}, 2, "prog: not a count: 3"},
        {{"--bogus", "--help"}, 2, "prog: unknown: --bogus"},
        {{"--dir", "a", "--version", "--bogus"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::ostringstream out, err;
        // std::cout and std::cerr are pointed at string buffers so that whatever parseOptions
        // prints can be compared.
        std::streambuf* const oldOut = std::cout.rdbuf(out.rdbuf());
        std::streambuf* const oldErr = std::cerr.rdbuf(err.rdbuf());
        auto restore = corwin::onScopeExit([&] {
            std::cout.rdbuf(oldOut);
            std::cerr.rdbuf(oldErr);
        });
        // "unknown: " is the prefix for a word that is not an option, which gives "prog: unknown:
        // -d".
        const auto parsed = cli::parseOptions(program, options, c.args, "unknown: ");
        // The real buffers are restored as soon as the parse returns, before any expectation runs;
        // the guard holds the same restoring lambda.
        restore.runNow();
        EXPECT_EQ(firstLine(err.str()), c.err);
        if (c.status) {
            ASSERT_TRUE(std::holds_alternative<int>(parsed));
            EXPECT_EQ(std::get<int>(parsed), *c.status);
            // Status 0 comes only from --version answering, so the usage is required only after a
            // mistake.
            if (*c.status != 0) {
                EXPECT_NE(err.str().find(program.usage), std::string::npos);
            }
            continue;
        }
        // A successful parse returns the options given, and for a repeated option the value kept
        // is the last one, as with "--dir a --dir=b".
        ASSERT_TRUE(std::holds_alternative<cli::GivenOptions>(parsed));
        const auto& given = std::get<cli::GivenOptions>(parsed);
        EXPECT_EQ(given.value("--dir").value_or(""), c.dir);
        EXPECT_EQ(given.value("--count").value_or(""), c.count);
        EXPECT_EQ(given.has("--all"), c.all);
        // No case gives --dir an empty value, so whether --dir is present can be read from whether
        // the expected dir is empty.
        EXPECT_EQ(given.has("--dir"), !c.dir.empty());
    }
}

// The descriptions line up at column 14, after two spaces, "--dir DIR" and three spaces of
// padding.
TEST(CommandLine, TheOptionsHelpKeepsItsColumn) {
    const std::vector<corwin::cli::Option> options{
        {"--dir", "DIR", "where the files are"},
        {"--all", "", "every file,\nhidden ones too"},
        {"--long-name", "VALUE", "on a line of its own"},
    };
    // "--long-name VALUE" is too wide for that column, so its text starts on the next line; a
    // newline inside a description continues at the same column.
    EXPECT_EQ(corwin::cli::optionsHelp(options),
              "  --dir DIR   where the files are\n"
              "  --all       every file,\n"
              "              hidden ones too\n"
              "  --long-name VALUE\n"
              "              on a line of its own\n");
}

}  // namespace
