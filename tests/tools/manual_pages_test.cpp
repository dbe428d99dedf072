// The manual pages: each renders without a warning and names every option its
// program's usage shows; each has a Spanish version made by the build, which
// renders without a warning too.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/version.h"
#include "tests/tools/programs.h"

namespace {

namespace fs = std::filesystem;
using corwin::test::Outcome;
using corwin::test::runProgram;

const fs::path kManDir = CORWIN_MAN_DIR;
// The build's translated pages, as LANGUAGE/manSECTION/PAGE.
const fs::path kTranslatedManDir = CORWIN_TRANSLATED_MAN_DIR;
const std::vector<std::string> kLanguages = {"es"};

const std::vector<std::string> kPages = {
    "Pakto_eMail.1",
    "corwin-call.1",
    "corwin-regsvr.1",
    "corwin-unseal.1",
    "corwin-seal.1",
    "corwin-terminal-emulator.1",
    "qns-jpeg.1",
    "corvana-files.5",
};

bool have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The page's text as a reader sees its words: hyphens and font changes plain.
std::string plainText(const fs::path& page) {
    std::string text = corwin::test::slurp(page);
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return text;
}

fs::path translatedPage(const std::string& language, const std::string& page) {
    return kTranslatedManDir / language / ("man" + fs::path(page).extension().string().substr(1)) /
           page;
}

// Every page in every language, as man reads it.
std::vector<fs::path> allPages() {
    std::vector<fs::path> pages;
    for (const std::string& page : kPages) pages.push_back(kManDir / page);
    for (const std::string& language : kLanguages) {
        for (const std::string& page : kPages) pages.push_back(translatedPage(language, page));
    }
    return pages;
}

// The header names the page, its section and the suite's version and date.
TEST(ManualPages, HeadersNameThePageAndTheVersion) {
    for (const std::string& page : kPages) {
        const fs::path path = kManDir / page;
        ASSERT_TRUE(fs::exists(path)) << path;
        const std::string name = fs::path(page).stem().string();
        const std::string section = fs::path(page).extension().string().substr(1);
        const std::string text = corwin::test::slurp(path);
        std::smatch th;
        ASSERT_TRUE(std::regex_search(
            text, th, std::regex(R"re((^|\n)\.TH +(\S+) +(\d) +(\S+) +"Corvana ([^"]+)")re")))
            << page;
        std::string title = name;
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(th[2].str(), title) << page;
        EXPECT_EQ(th[3].str(), section) << page;
        EXPECT_EQ(th[4].str(), corwin::kReleaseDate) << page;
        EXPECT_EQ(th[5].str(), corwin::kVersion) << page;
    }
}

// The exporter's exit statuses: the README's table and the manual page list
// the same ones, and both say which wins when several apply, in one text.
TEST(ManualPages, TheExitStatusesAgreeWithTheReadme) {
    const std::string readme = corwin::test::slurp(kManDir.parent_path() / "README.md");
    const std::string page = plainText(kManDir / "Pakto_eMail.1");
    const auto section = [](const std::string& text, const std::string& from,
                            const std::string& to) {
        const std::size_t start = text.find(from);
        const std::size_t end = text.find(to, start == std::string::npos ? 0 : start);
        return start == std::string::npos ? std::string() : text.substr(start, end - start);
    };
    std::set<std::string> inReadme, inPage;
    const std::string table = section(readme, "### Exit status", "### Trying an installation");
    const std::regex row(R"(\n\| (\d) \|)");
    for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
        inReadme.insert((*it)[1]);
    }
    const std::string exits = section(page, ".SH EXIT STATUS", ".SH ENVIRONMENT");
    const std::regex entry(R"(\n\.B (\d)\n)");
    for (std::sregex_iterator it(exits.begin(), exits.end(), entry), end; it != end; ++it) {
        inPage.insert((*it)[1]);
    }
    EXPECT_EQ(inReadme,
              (std::set<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(inPage, inReadme);
    // The rule of precedence, its words run together the same in both.
    const auto words = [](std::string text) {
        text = std::regex_replace(text, std::regex(R"(\n\.[A-Z]+ *)"), " ");
        return std::regex_replace(text, std::regex(R"(\s+)"), " ");
    };
    const std::string rule = words(section(readme, "When several apply", "\n\n"));
    ASSERT_FALSE(rule.empty());
    EXPECT_NE(words(exits).find(rule), std::string::npos) << rule;
}

// A translated page keeps the English page's header (the version and date
// carried over, the name and section as they are) and is in its language: its
// sections have the language's headings.
TEST(ManualPages, TranslationsKeepTheHeaderAndAreTranslated) {
    const std::regex header(R"re((^|\n)(\.TH [^\n]*)\n)re");
    for (const std::string& language : kLanguages) {
        for (const std::string& page : kPages) {
            const fs::path path = translatedPage(language, page);
            ASSERT_TRUE(fs::exists(path)) << path << " was not built";
            const std::string english = corwin::test::slurp(kManDir / page);
            const std::string translated = corwin::test::slurp(path);
            std::smatch ours, theirs;
            ASSERT_TRUE(std::regex_search(english, ours, header)) << page;
            ASSERT_TRUE(std::regex_search(translated, theirs, header)) << path;
            const auto fields = [](std::string line) {
                line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
                // NAME SECTION DATE "SOURCE"; the manual's title is translated.
                std::smatch m;
                std::regex_search(line, m, std::regex(R"re(^\.TH +(\S+ +\S+ +\S+ +"[^"]*"))re"));
                return m[1].str();
            };
            EXPECT_EQ(fields(theirs[2]), fields(ours[2])) << path;
            EXPECT_NE(translated.find("\n.SH NOMBRE\n"), std::string::npos) << path;
            EXPECT_EQ(translated.find("\n.SH NAME\n"), std::string::npos) << path;
        }
    }
}

TEST(ManualPages, RenderWithoutWarnings) {
    // man as lintian runs it, on UTF-8 pages; its warnings are groff's.
    const std::vector<std::pair<std::string, std::string>> checkers = {
        {"groff", "groff -k -ww -z -man "},
        {"mandoc", "mandoc -T lint -W warning "},
        {"man", "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z >/dev/null "},
    };
    bool checked = false;
    for (const auto& [tool, command] : checkers) {
        if (!have(tool)) continue;
        checked = true;
        for (const fs::path& page : allPages()) {
            const Outcome o = runProgram("/bin/sh", {"-c", command + "\"$0\"", page.string()});
            EXPECT_EQ(o.status, 0) << tool << " " << page << "\n" << o.err;
            EXPECT_EQ(o.err + o.out, "") << tool << " " << page;
        }
    }
    if (!checked) GTEST_SKIP() << "neither groff nor mandoc nor man is installed";
}

TEST(ManualPages, NameEveryOptionOfTheUsage) {
    for (const auto& program : corwin::test::builtPrograms()) {
        const std::string usage = runProgram(program.path, {"--help"}).out;
        const std::string page = plainText(kManDir / program.manualPage);
        const std::string synopsis = usage.substr(0, usage.find("\n\n"));
        std::set<std::string> options;
        const std::regex optionPattern(R"((^|[ \[|])(--?[a-z]+))");
        for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), optionPattern), end;
             it != end; ++it) {
            options.insert((*it)[2].str());
        }
        EXPECT_FALSE(options.empty()) << program.name;
        for (const std::string& option : options) {
            EXPECT_NE(page.find(option), std::string::npos)
                << program.manualPage << " does not name " << option;
        }
    }
}

}  // namespace
