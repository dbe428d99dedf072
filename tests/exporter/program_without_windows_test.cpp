// The headless program and its window plug-in: Pakto_eMail links no window
// library, and --gui without a usable plug-in does nothing and says why.
// The program is copied, with the suite's libraries it needs, into a folder
// laid out like the installed tree (bin/ and lib/corwin/).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/text_file.h"
#include "tests/exporter/exporter_program.h"
#include "tests/support/test_support.h"

namespace corwin::exporter {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = CORWIN_EXPORTER_PATH;

// The NEEDED entries of an ELF file's dynamic section, as readelf shows them.
std::vector<std::string> neededOf(const fs::path& file) {
    const std::string command = "LC_ALL=C readelf -d '" + file.string() + "' 2>&1";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, n);
    }
    std::vector<std::string> needed;
    const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        needed.push_back((*it)[1]);
    }
    return needed;
}

// The program and every library of the suite it loads (those in its own
// build folder), each with its NEEDED entries.
std::map<fs::path, std::vector<std::string>> programAndSuiteLibraries() {
    std::map<fs::path, std::vector<std::string>> files;
    std::vector<fs::path> pending{kProgram};
    while (!pending.empty()) {
        const fs::path file = pending.back();
        pending.pop_back();
        if (files.count(file)) continue;
        files[file] = neededOf(file);
        for (const std::string& name : files[file]) {
            const fs::path library = kProgram.parent_path() / name;
            if (fs::exists(library)) pending.push_back(library);
        }
    }
    return files;
}

TEST(ProgramWithoutWindows, LinksNoWindowOrMediaLibrary) {
    const auto files = programAndSuiteLibraries();
    ASSERT_FALSE(files.at(kProgram).empty()) << "readelf -d found no NEEDED entry";
    // The exporter's own library is among them, so the walk went past the program.
    ASSERT_TRUE(files.count(kProgram.parent_path() / "libcorwin_exporter.so"));
    const std::regex windowLibrary(R"(Qt|gst|gstreamer|corwin_ui_qt|corvana_exporter_windows)",
                                   std::regex::icase);
    for (const auto& [file, needed] : files) {
        for (const std::string& name : needed) {
            EXPECT_FALSE(std::regex_search(name, windowLibrary)) << file << " needs " << name;
        }
    }
}

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// An installed tree made of copies: bin/Pakto_eMail, lib/corwin/ with the
// suite's libraries the program needs and no plug-in, and an install root
// that would let a run start.
class InstalledCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tree_ / "bin");
        fs::create_directories(libraries());
        for (const auto& [file, needed] : programAndSuiteLibraries()) {
            const fs::path to =
                file == kProgram ? tree_ / "bin" / file.filename() : libraries() / file.filename();
            fs::copy_file(file, to);
        }
        fs::create_directories(root());
        writeTextLines(root() / "CorSetUp.Ini", {"[SetUp.System]", "Opción 0=nomina@example.com",
                                                 "[Relojes]", "Reloj_01=01-ABC123"});
        writeTextLines(root() / "IPs.txt", {"127.0.3.91 Entrada"});
    }

    fs::path libraries() const { return tree_ / "lib" / "corwin"; }
    fs::path root() const { return tree_ / "root"; }

    // Pakto_eMail --gui from the copy. The copy's libraries come before the
    // build folder the program's run path names, as an installed program's would.
    Outcome runWithWindows() {
        const fs::path out = tree_ / "output.txt";
        std::vector<std::string> args{(tree_ / "bin" / kProgram.filename()).string(), "--gui",
                                      "--root", root().string()};
        const pid_t pid = test_support::startProgram(
            std::move(args), out,
            {"LD_LIBRARY_PATH=" + libraries().string(), "QT_QPA_PLATFORM=offscreen"});
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::bytesOf(out)};
    }

    std::set<std::string> rootEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root())) {
            names.insert(fs::relative(e.path(), root()).string());
        }
        return names;
    }

    test_support::TempFolder tree_{"installed_copy"};
};

TEST_F(InstalledCopy, GuiWithoutThePluginSaysWhichPackageBringsItAndDoesNothing) {
    const std::set<std::string> before = rootEntries();
    const Outcome o = runWithWindows();
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find("Pakto_eMail: las ventanas del exportador no están instaladas (falta " +
                            (libraries() / "libcorvana_exporter_windows.so").string() +
                            "): instale el paquete corvana-desktop, o ejecútelo sin --gui."),
              std::string::npos)
        << o.output;
    // Not even the run log or the lock: it was decided before either.
    EXPECT_EQ(rootEntries(), before);
}

// A plug-in that is there but unusable is refused with the loader's own
// words, whether it sits in lib/corwin or beside the program.
TEST_F(InstalledCopy, GuiWithAnUnusablePluginSaysWhyAndDoesNothing) {
    const struct {
        const char* what;
        fs::path plugin;  // empty: a file that is no library at all
        const char* folder;
        std::vector<std::string> says;
    } cases[] = {
        {"not a library", {}, "lib/corwin",
         {"no se pueden cargar las ventanas del exportador", "reinstale el paquete corvana-desktop"}},
        {"no run function", CORWIN_PLUGIN_WITHOUT_RUN, "bin",
         {"no se pueden cargar las ventanas del exportador", "corvana_exporter_windows_run"}},
        {"another version", CORWIN_PLUGIN_OF_ANOTHER_VERSION, "lib/corwin",
         {"son de otra versión (interfaz 999; este programa usa la 2)",
          "corvana-desktop de la misma versión que corvana-exporter"}},
    };
    const std::set<std::string> before = rootEntries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = tree_ / c.folder / "libcorvana_exporter_windows.so";
        if (c.plugin.empty()) {
            test_support::putBytes(file, "these are not the windows\n");
        } else {
            fs::copy_file(c.plugin, file);
        }
        const Outcome o = runWithWindows();
        fs::remove(file);
        EXPECT_EQ(o.status, 2) << o.output;
        EXPECT_NE(o.output.find("Pakto_eMail: "), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(file.string()), std::string::npos) << o.output;
        for (const std::string& words : c.says) {
            EXPECT_NE(o.output.find(words), std::string::npos) << o.output;
        }
        EXPECT_EQ(rootEntries(), before);
    }
}

}  // namespace
}  // namespace corwin::exporter
