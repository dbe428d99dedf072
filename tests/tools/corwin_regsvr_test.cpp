// corwin-regsvr end to end: registration into a registry file, and one that
// cannot be written.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    Outcome run(const fs::path& registry, const std::string& option = "") const {
        std::string command = "CORWIN_REGISTRY='" + registry.string() + "' '" +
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
        EXPECT_EQ(o.err, "corwin-regsvr: " + entry + " failed in " + CORWIN_QNS_LIBRARY +
                             ": the component registry " + registry.string() +
                             " could not be written\n");
    }
}

}  // namespace
