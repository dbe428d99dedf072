// corwin-regsvr end to end: registration into a registry file, one that
// cannot be written, its mode and its lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CorwinRegsvr : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corwin_regsvr_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs corwin-regsvr [option] on the QNS library with the given registry.
    Outcome run(const fs::path& registry, const std::string& option = "",
                const std::string& before = "") const {
        std::string command = before + "CORWIN_REGISTRY='" + registry.string() + "' '" +
                              CORWIN_REGSVR_PATH + "' " + option + " '" + CORWIN_QNS_LIBRARY +
                              "' 2>'" + (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "err")};
    }

    fs::path dir_;
};

TEST_F(CorwinRegsvr, RegistersAndUnregistersInAWritableRegistry) {
    const fs::path registry = dir_ / "components.ini";
    Outcome o = run(registry);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(slurp(registry).find("[QNS.Nilva]"), std::string::npos);
    o = run(registry, "-u");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
}

TEST_F(CorwinRegsvr, ARegistryThatCannotBeWrittenFailsWithItsPath) {
    // A registry whose folder is a regular file: no write succeeds, as root either.
    std::ofstream(dir_ / "plain") << "not a folder";
    const fs::path registry = dir_ / "plain" / "components.ini";
    for (const std::string option : {"", "-u"}) {
        SCOPED_TRACE(option);
        const Outcome o = run(registry, option);
        EXPECT_EQ(o.status, 1);
        const std::string entry = option.empty() ? "DllRegisterServer" : "DllUnregisterServer";
        // The registry named, then why.
        EXPECT_TRUE(o.err.starts_with(
            "corwin-regsvr: " + entry + " falló en " + CORWIN_QNS_LIBRARY +
            ": no se pudo escribir el registro de componentes " + registry.string() + ": "))
            << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

// Under umask 000 a new registry is still 0644, and its lock file is open to
// its writers alone, so no other user can point a class at another library
// or hold the registrations up.
TEST_F(CorwinRegsvr, ANewRegistryIsReadableByAllWritableByItsOwnerWhateverTheUmask) {
    const fs::path registry = dir_ / "components.ini";
    const Outcome o = run(registry, "", "umask 000; ");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fs::status(registry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(fs::status(registry.string() + ".lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A registration another process holds up fails once the wait runs out,
// saying so, instead of waiting for ever (the program ends either way).
TEST_F(CorwinRegsvr, ALockHeldElsewhereFailsTheRegistrationSayingSo) {
    const fs::path registry = dir_ / "components.ini";
    ASSERT_EQ(run(registry).status, 0);
    const std::string before = slurp(registry);
    const int held = ::open((registry.string() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome o = run(registry, "-u");
    ::close(held);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no se pudo escribir el registro"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("lo tiene otro proceso"), std::string::npos) << o.err;
    EXPECT_EQ(slurp(registry), before);
}

}  // namespace
