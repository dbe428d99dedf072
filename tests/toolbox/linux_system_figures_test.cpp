/*
 * Checks the Linux system-figure readers in two ways. The pure parsers get fixed text for kernel
 * releases, os-release names, cpuinfo and meminfo. The RealFigures fixture compares
 * LinuxSystemFigures against what sysconf, uname, statvfs and /proc report on the machine running
 * the tests. Each RealFigures test runs under its own temporary install root and the headless UI,
 * and the previous root is put back afterwards. The last test reaches the same figures through the
 * late-bound APIs and Nilva objects of both builds, and checks member order and that each call
 * matches the direct function.
 */
#include "toolbox/core/linux_system_figures.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/component.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "toolbox/core/system_queries.h"
#include "ui/headless.h"

namespace corwin::toolbox {
namespace {

namespace fs = std::filesystem;

TEST(LinuxFigureReaders, KernelRelease) {
    // Each row is a release string and the major, minor and build numbers it must yield.
    const struct {
        const char* release;
        std::int32_t major, minor, build;
    } cases[] = {
        {"6.1.0-13-amd64", 6, 1, 0},
        {"6.18.44-fc-v1607", 6, 18, 44},
        {"5.15", 5, 15, 0},
        {"4.19.0rc1", 4, 19, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"7.x.3", 7, 0, 0},
        {"99999999999.1.1", 0, 0, 0},
    };
    // Parsing keeps the numbers read before the first part that isn't one: "7.x.3" stops at x and
    // gives 7.0.0, and "4.19.0rc1" keeps the 0 before rc. A major too large for int32 zeroes all
    // three numbers, as does text with no leading number.
    for (const auto& c : cases) {
        const KernelRelease k = parseKernelRelease(c.release);
        // The release string goes into each failure message so the failing row is named.
        EXPECT_EQ(k.major, c.major) << c.release;
        EXPECT_EQ(k.minor, c.minor) << c.release;
        EXPECT_EQ(k.build, c.build) << c.release;
    }
}

// Only the PRETTY_NAME line counts. Its value loses its double or single quotes, is taken as it is
// when unquoted, and is cut to 128 characters, so 300 x's come back as 128.
TEST(LinuxFigureReaders, PrettyName) {
    EXPECT_EQ(parsePrettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(parsePrettyName("PRETTY_NAME=Plain\n"), "Plain");
    EXPECT_EQ(parsePrettyName("PRETTY_NAME='Single'"), "Single");
    EXPECT_EQ(parsePrettyName("NAME=Debian\n"), "");
    EXPECT_EQ(parsePrettyName(""), "");
    EXPECT_EQ(parsePrettyName("PRETTY_NAME=" + std::string(300, 'x')), std::string(128, 'x'));
}

TEST(LinuxFigureReaders, LevelAndRevisionOfTheFirstProcessor) {
    const std::string cpuinfo =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 167\n"
        "model name\t: Some CPU @ 2.50GHz\nstepping\t: 1\n\n"
        "processor\t: 1\ncpu family\t: 15\nmodel\t\t: 2\nstepping\t: 9\n";
    // Only the first processor block is read, so family 15 of processor 1 is ignored. The result
    // packs the model in the top byte, the stepping in the next and the family in the low 16 bits.
    // Model 167 = 0xA7, stepping 1 and family 6 give 0xA7010006, and the next line's 4, 3 and 5
    // give 0x04030005.
    EXPECT_EQ(parseLevelAndRevision(cpuinfo), static_cast<std::int32_t>(0xA7010006u));
    EXPECT_EQ(parseLevelAndRevision("cpu family : 5\nmodel : 4\nstepping : 3\n"),
              (0x0403 << 16) | 5);
    // Missing or odd fields read as 0.
    EXPECT_EQ(parseLevelAndRevision(""), 0);
    EXPECT_EQ(parseLevelAndRevision("cpu family : x\nmodel : -\nstepping : unknown\n"), 0);
    // Blank lines before any field don't end the first block, so family 6 is still found.
    EXPECT_EQ(parseLevelAndRevision("\n\ncpu family : 6\n"), 6);
    // A number too large to read counts as an odd field and gives 0.
    EXPECT_EQ(parseLevelAndRevision("cpu family : 99999999999999999999999\n"), 0);
}

TEST(LinuxFigureReaders, MemoryFromMeminfo) {
    // Load is the percentage of MemTotal that isn't available, and the swap lines fill the
    // page-file figures.
    const MemoryStatus m = memoryFromMeminfo(
        "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     255 kB\n"
        "SwapTotal:        400 kB\nSwapFree:         300 kB\n");
    // Each kB figure is multiplied by 1024, so 1000 kB gives 1024000 bytes.
    EXPECT_EQ(m.totalPhysical, 1024000u);
    EXPECT_EQ(m.availablePhysical, 255u * 1024);
    EXPECT_EQ(m.load, 74);  // 74.5 used: the half goes to the even neighbour
    EXPECT_EQ(m.totalPageFile, 400u * 1024);
    EXPECT_EQ(m.availablePageFile, 300u * 1024);

    // Without MemAvailable the free memory counts.
    EXPECT_EQ(memoryFromMeminfo("MemTotal: 100 kB\nMemFree: 25 kB\n").load, 75);
    // Odd or missing values never divide by zero.
    const MemoryStatus odd = memoryFromMeminfo("MemTotal: lots\nMemAvailable: 5 kB\ngarbage");
    // An unreadable MemTotal gives a total of 0, and the 5 kB available is then reported as 0 too,
    // with load 0.
    EXPECT_EQ(odd.totalPhysical, 0u);
    EXPECT_EQ(odd.availablePhysical, 0u);
    EXPECT_EQ(odd.load, 0);
    EXPECT_EQ(memoryFromMeminfo("").load, 0);
}

// The real figures, against what the system says directly.
class RealFigures : public testing::Test {
  protected:
    // Clears the installed figures with setSystemFigures(nullptr) and saves the install root for
    // TearDown. It then points the root at a folder named by process id and test name, so
    // concurrent runs and separate tests never share it, and installs the headless UI.
    void SetUp() override {
        setSystemFigures(nullptr);
        previousRoot_ = installRoot();
        root_ = fs::temp_directory_path() /
                ("real_figures_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        setInstallRoot(root_);
        ui::headless::install();
    }
    // Restores the saved root before the temporary one is deleted.
    void TearDown() override {
        setInstallRoot(previousRoot_);
        fs::remove_all(root_);
    }
    // Built before SetUp changes the install root, yet the tests expect paths under root_, so the
    // figures must read the root when asked.
    LinuxSystemFigures figures_;
    fs::path root_;
    fs::path previousRoot_;
};

// Reads a whole file into a string; a file that can't be opened gives an empty string.
std::string fileText(const char* file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(RealFigures, MatchWhatTheSystemSays) {
    // The processor count must equal the online processors that sysconf reports.
    EXPECT_EQ(figures_.processor().count, ::sysconf(_SC_NPROCESSORS_ONLN));
#if defined(__x86_64__) || defined(__i386__)
    // On x86 the processor type is 586, and ProcVer starts with the count followed directly by
    // 586.
    EXPECT_EQ(figures_.processor().type, 586);
    EXPECT_TRUE(ProcVer().starts_with(std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + "586"));
#endif
    const MemoryStatus m = figures_.memory();
    // The total must equal MemTotal parsed from the same /proc/meminfo, in bytes.
    EXPECT_EQ(m.totalPhysical, parseKilobytes(fileText("/proc/meminfo"), "MemTotal"));
    EXPECT_GT(m.totalPhysical, 0u);
    EXPECT_LE(m.availablePhysical, m.totalPhysical);
    EXPECT_GE(m.load, 0);
    EXPECT_LE(m.load, 100);
    EXPECT_GT(m.totalVirtual, 0u);
    // Available virtual memory must be strictly below its total.
    EXPECT_LT(m.availableVirtual, m.totalVirtual);

    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    const auto version = figures_.version();
    ASSERT_TRUE(version);
    // Only the major number is compared, against the same parser run on uname's release.
    // platformId must be 2, and the service-pack text may be at most 128 × 4 bytes.
    EXPECT_EQ(version->major, parseKernelRelease(u.release).major);
    EXPECT_EQ(version->platformId, 2);
    EXPECT_LE(version->servicePack.size(), 128u * 4);
}

TEST_F(RealFigures, DriveCIsTheFileSystemOfTheInstallRoot) {
    struct statvfs s {};
    // The expected total is the fragment size times the block count of the file system that holds
    // root_.
    ASSERT_EQ(::statvfs(root_.c_str(), &s), 0);
    // The letter C in either case and the null character all mean the install root's file system.
    for (char drive : {'C', 'c', '\0'}) {
        const auto disk = figures_.disk(drive);
        ASSERT_TRUE(disk) << drive;
        EXPECT_EQ(disk->total, std::uint64_t{s.f_frsize} * s.f_blocks);
        EXPECT_LE(disk->available, disk->free);
        EXPECT_LE(disk->free, disk->total);
    }
    // Any other letter, D and A included, gives no figures, and DiskTotalText then reports the
    // failure as text.
    EXPECT_FALSE(figures_.disk('D'));
    EXPECT_FALSE(figures_.disk('A'));
    EXPECT_EQ(DiskTotalText('D'), "Disco: D::, Falló.");
    EXPECT_TRUE(DiskTotalText('C').ends_with(" Bytes).")) << DiskTotalText('C');

    // A root not made yet is on the file system of its nearest existing parent.
    setInstallRoot(root_ / "not" / "made");
    const auto disk = figures_.disk('C');
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->total, std::uint64_t{s.f_frsize} * s.f_blocks);
}

TEST_F(RealFigures, FoldersAreBelowTheInstallRoot) {
    // When no such folders exist on disk, the names come out in capitals under the install root.
    EXPECT_EQ(figures_.windowsFolder(), (root_ / "WINDOWS").string());
    EXPECT_EQ(figures_.systemFolder(), (root_ / "WINDOWS" / "SYSTEM32").string());
    // Found whatever their case on disk.
    fs::create_directories(root_ / "Windows" / "System32");
    EXPECT_EQ(figures_.windowsFolder(), (root_ / "Windows").string());
    EXPECT_EQ(figures_.systemFolder(), (root_ / "Windows" / "System32").string());
    // WinDir ends in a slash, and SysDir is WinDir plus SYSTEM/, not the System32 folder.
    EXPECT_EQ(WinDir(), (root_ / "Windows").string() + "/");
    EXPECT_EQ(SysDir(), (root_ / "Windows").string() + "/SYSTEM/");
}

TEST_F(RealFigures, HeadlessScreenHasNoMouseAndNoPointer) {
    // A pointer reader that would report (5, 6) is installed, yet the headless screen still has no
    // pointer. The reader is reset at the end so later tests see none.
    setPointerReader([] { return std::optional<std::pair<std::int32_t, std::int32_t>>({5, 6}); });
    const ScreenFigures s = figures_.screen();
    EXPECT_EQ(s.widthPixels, 1024);
    EXPECT_EQ(s.heightPixels, 768);
    // The headless colour count is 2 to the 32nd.
    EXPECT_EQ(ColorCount(), 4294967296.0);
    EXPECT_FALSE(figures_.mousePresent());
    EXPECT_FALSE(figures_.pointer());
    setPointerReader(nullptr);
}

// The members as late-bound clients reach them, in both builds.
TEST_F(RealFigures, LateBoundMembersInBothBuilds) {
    // Both component prefixes are checked with the same expectations, except for one Nilva member.
    for (const char* build : {"QNS", "QuendaSys"}) {
        SCOPED_TRACE(build);
        auto apis = com::createObject(std::string(build) + ".APIs");
        std::vector<std::string> names;
        // APIs must expose exactly these five members, in this order.
        for (const auto& m : apis->memberTable().members()) names.push_back(m.name);
        EXPECT_EQ(names, (std::vector<std::string>{"RebootSystem", "WinDir", "Sys32Dir", "SysDir",
                                                   "TempDir"}));
        // RebootSystem is never called here: it would restart the computer.
        std::vector<Variant> none;
        EXPECT_EQ(CStr(apis->invoke("WinDir", none)), WinDir());
        EXPECT_EQ(CStr(apis->invoke("Sys32Dir", none)), Sys32Dir());
        // Through late binding, SysDir and TempDir are WinDir plus SYSTEM/ and TEMP/.
        EXPECT_EQ(CStr(apis->invoke("SysDir", none)), WinDir() + "SYSTEM/");
        EXPECT_EQ(CStr(apis->invoke("TempDir", none)), WinDir() + "TEMP/");

        auto nilva = com::createObject(std::string(build) + ".Nilva");
        names.clear();
        // Consecutive entries with the same name are collapsed, so a member listed more than once
        // in a row counts once.
        for (const auto& m : nilva->memberTable().members())
            if (names.empty() || names.back() != m.name) names.push_back(m.name);
        const auto at = std::find(names.begin(), names.end(), "ReverseName");
        // At least seven names must follow from ReverseName, or the slice below would run past the
        // end.
        ASSERT_GE(std::distance(at, names.end()), 7);
        EXPECT_EQ(std::vector<std::string>(at, at + 7),
                  (std::vector<std::string>{
                      "ReverseName", "System", "WinVer", "ProcVer", "SysDirectory", "WinDirectory",
                      std::string(build) == "QuendaSys" ? "Centra_Textos" : "WriteINI"}));
        // System must be a method whose two parameters are both optional.
        const com::Member* system = nilva->memberTable().find("System", com::MemberKind::Method);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->params.size(), 2u);
        EXPECT_TRUE(system->params[0].optional);
        EXPECT_TRUE(system->params[1].optional);

        EXPECT_EQ(CStr(nilva->invoke("WinVer", none)), WinVer());
        EXPECT_EQ(CStr(nilva->invoke("ProcVer", none)), ProcVer());
        EXPECT_EQ(CStr(nilva->invoke("WinDirectory", none)), WinDirectory());
        EXPECT_EQ(CStr(nilva->invoke("SysDirectory", none)), SysDirectory());
    }
}

}  // namespace
}  // namespace corwin::toolbox
