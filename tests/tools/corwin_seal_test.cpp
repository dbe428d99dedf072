// corwin-seal end to end: the password from standard input into the file of
// the install root given by --root, a password offered as an argument, and
// files in the configuration's place that it must not write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
        return corwin::test::runCaptured(
            "printf %s " + shellQuote(input) + " | " + shellQuote(CORWIN_SEAL_PATH) + " " + args,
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
    EXPECT_EQ(config(),
              "[SetUp.Mail]\r\nUsuario=ana\r\nClave=\x8E\xB0\xAC\xBA\xB0\x76\x7B"
              "\x76\x81\r\n");
    EXPECT_NE(o.out.find("--check"), std::string::npos) << o.out;
}

TEST_F(CorwinSeal, NeverTakesThePasswordFromTheCommandLine) {
    const auto o = seal("", "--root " + shellQuote(root_.string()) + " Clave2026");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("nunca se toma de la línea de órdenes"), std::string::npos) << o.err;
    EXPECT_EQ(config(), kBefore);
    const auto empty = seal("", "--root " + shellQuote(root_.string()));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(config(), kBefore);
    const auto elsewhere = seal("Clave2026\n", "--root " + shellQuote((root_ / "no").string()));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("no existe el archivo de configuración"), std::string::npos)
        << elsewhere.err;
}

// Standard input that never ends a line (a device, a binary file) is no
// password: it is refused after a bounded read, in one line, not by running
// out of memory.
TEST_F(CorwinSeal, AnEndlessLineOnStandardInputIsRefusedInOneLine) {
    const std::string cap =
        corwin::test::kAddressSpaceCanBeCapped ? "ulimit -v 262144; " : std::string();
    const auto o = corwin::test::runCaptured(cap + shellQuote(CORWIN_SEAL_PATH) + " --root " +
                                                 shellQuote(root_.string()) + " </dev/zero",
                                             "corwin_seal");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "corwin-seal: la línea de la clave pasa de 4096 bytes; no se escribió nada\n");
    EXPECT_EQ(config(), kBefore);
}

// Run as root on a root the service user owns, the tool must write nothing
// but a file of the root's own: a link or a second name in the
// configuration's place would let that user make root add a [SetUp.Mail]
// block to any file, and text saved as UTF-16 or UTF-32 would get 8-bit lines.
// Each is refused before the password is asked for, in Spanish, and nothing
// changes, inside or outside.
TEST_F(CorwinSeal, WritesNothingThroughALinkASecondNameOrIntoWideText) {
    using namespace std::string_literals;
    const fs::path outside = root_.string() + "_afuera";
    fs::remove_all(outside);
    fs::create_directories(outside);
    const fs::path secret = outside / "secreto";
    const std::string secretText = "solo de root\n";
    const fs::path place = root_ / "CorSetUp.Ini";
    const auto wide = [&](const std::string& bytes) {
        return [&place, bytes] { std::ofstream(place, std::ios::binary) << bytes; };
    };
    const struct {
        const char* name;
        std::function<void()> put;  // what stands in the configuration's place
        const char* said;           // part of the refusal
    } cases[] = {
        {"symbolic link", [&] { fs::create_symlink(secret, place); }, "es un enlace simbólico"},
        {"hard link", [&] { fs::create_hard_link(secret, place); }, "(un enlace duro)"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, "no es un archivo común"},
        {"UTF-16 LE", wide("\xFF\xFE[\0S\0e\0t\0U\0p\0.\0M\0a\0i\0l\0]\0\r\0\n\0"s),
         "está en UTF-16 LE"},
        {"UTF-16 BE without a mark", wide("\0[\0S\0e\0t\0U\0p\0]\0\r\0\n"s), "está en UTF-16 BE"},
        {"UTF-32 LE", wide("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0"s), "está en UTF-32 LE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(place);
        std::ofstream(secret, std::ios::binary | std::ios::trunc) << secretText;
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        c.put();
        const fs::file_type type = fs::symlink_status(place).type();
        const std::string before = type == fs::file_type::regular ? config() : std::string();
        const auto o = seal("Clave2026\n", "--root " + shellQuote(root_.string()));
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("no se escribió nada"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(corwin::test::slurp(secret), secretText);
        EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::symlink_status(place).type(), type);
        if (type == fs::file_type::regular) {
            EXPECT_EQ(config(), before);
        }
        // Nothing else was made in either folder (no temporary file left).
        std::size_t entries = 0;
        for (const fs::path& folder : {root_, outside}) {
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
        }
        EXPECT_EQ(entries, 2u);
    }
    fs::remove_all(outside);
}

}  // namespace
