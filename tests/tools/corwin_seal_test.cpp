// corwin-seal end to end: the password from standard input into the file of
// the install root given by --root, and a password offered as an argument.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "programs.h"

namespace {

namespace fs = std::filesystem;
using corwin::test::shellQuote;

class CorwinSeal : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("corwin_seal_root_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::ofstream(root_ / "CorSetUp.Ini", std::ios::binary) << kBefore;
    }
    void TearDown() override { fs::remove_all(root_); }

    corwin::test::Outcome seal(const std::string& input, const std::string& args) {
        return corwin::test::runCaptured("printf %s " + shellQuote(input) + " | " +
                                             shellQuote(CORWIN_SEAL_PATH) + " " + args,
                                         "corwin_seal");
    }
    std::string config() const { return corwin::test::slurp(root_ / "CorSetUp.Ini"); }

    static constexpr const char* kBefore = "[SetUp.Mail]\r\nUsuario=ana\r\nClave=viejo\r\n";
    fs::path root_;
};

TEST_F(CorwinSeal, WritesTheSealedPasswordFromStandardInputAndPointsToTheCheck) {
    const auto o = seal("Clave2026\n", "--root " + shellQuote(root_.string()));
    ASSERT_EQ(o.status, 0) << o.err;
    // "Clave2026" sealed: C+K, l+D, a+K ... as single Windows-1252 bytes.
    EXPECT_EQ(config(), "[SetUp.Mail]\r\nUsuario=ana\r\nClave=\x8E\xB0\xAC\xBA\xB0\x76\x7B"
                        "\x76\x81\r\n");
    EXPECT_NE(o.out.find("--check"), std::string::npos) << o.out;
}

TEST_F(CorwinSeal, NeverTakesThePasswordFromTheCommandLine) {
    const auto o = seal("", "--root " + shellQuote(root_.string()) + " Clave2026");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("never taken from the command line"), std::string::npos) << o.err;
    EXPECT_EQ(config(), kBefore);
    const auto empty = seal("", "--root " + shellQuote(root_.string()));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(config(), kBefore);
    const auto elsewhere = seal("Clave2026\n", "--root " + shellQuote((root_ / "no").string()));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("no configuration file"), std::string::npos) << elsewhere.err;
}

}  // namespace
