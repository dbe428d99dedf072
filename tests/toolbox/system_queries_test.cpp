/*
 * Tests the system-query helpers against a fake SystemFigures whose fields each test sets. SetUp
 * installs the fake with setSystemFigures, and TearDown removes it and restores default regional
 * settings, so neither leaks into later tests. The cases cover byte-size and disk texts, the last
 * drive figures, folder joining, version and processor texts, colour count and restart requests.
 * The SystemIni fixture then makes a fresh temporary folder the Windows folder, so that SYSTEM.INI
 * lookups read a file the test writes.
 */
#include "toolbox/core/system_queries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/regional.h"
#include "toolbox/core/system_figures.h"

namespace corwin::toolbox {
namespace {

// Figures a test sets field by field.
struct FakeFigures : SystemFigures {
    // It is empty by default, so version() reports nothing, and the tests expect WinVer to give
    // "0.0.0" then.
    std::optional<VersionRecord> versionRecord;
    ProcessorRecord processorRecord;
    MemoryStatus memoryStatus;
    // One value serves every drive letter, because disk() ignores its argument; reset() stands for
    // a drive that cannot be read.
    std::optional<DiskFigures> drive;
    ScreenFigures screenFigures;
    std::string windows;
    std::string system;
    bool restartAccepted = false;
    // Every requestRestart call is counted, so a test can check that RebootSystem asks exactly
    // once per call.
    int restartRequests = 0;

    std::optional<VersionRecord> version() override { return versionRecord; }
    ProcessorRecord processor() override { return processorRecord; }
    MemoryStatus memory() override { return memoryStatus; }
    std::optional<DiskFigures> disk(char) override { return drive; }
    ScreenFigures screen() override { return screenFigures; }
    bool mousePresent() override { return false; }
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer() override { return {}; }
    std::string windowsFolder() override { return windows; }
    std::string systemFolder() override { return system; }
    bool requestRestart() override {
        ++restartRequests;
        return restartAccepted;
    }
};

class SystemQueries : public testing::Test {
  protected:
    // The fake is shared, so fields a test changes after SetUp are seen by the next query.
    void SetUp() override { setSystemFigures(fake_); }
    void TearDown() override {
        setSystemFigures(nullptr);
        // This reset keeps a comma decimal sign set by one test out of the next.
        setRegional(RegionalSettings{});
    }
    std::shared_ptr<FakeFigures> fake_ = std::make_shared<FakeFigures>();
};

// Builds a Currency holding a whole number of bytes.
Currency bytes(std::int64_t n) {
    return Currency::fromWhole(n);
}

// A value equal to 1024 stays in the smaller unit, and only a value above it moves up. One decimal
// is kept: (2^20)-1 bytes is 1023.999 Kb, which rounds to "1024 Kb.", and the double overload
// takes 2^50 bytes, that is 1024 Tb, as "1 Pb.".
TEST_F(SystemQueries, ByteSizeTextPicksTheLargestFittingUnit) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {1024, "1024 Bytes"},
        {1025, "1 Kb."},
        {1280, "1.2 Kb."},  // 1.25: the half goes to the even neighbour
        {1792, "1.8 Kb."},  // 1.75
        {1572864, "1.5 Mb."},
        {std::int64_t{1} << 20, "1 Mb."},
        {(std::int64_t{1} << 20) - 1, "1024 Kb."},
        {std::int64_t{1} << 30, "1 Gb."},
        {std::int64_t{1} << 40, "1 Tb."},
        {(std::int64_t{1} << 40) * 5 / 2, "2.5 Tb."},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteSizeText(bytes(c.bytes)), c.text) << c.bytes;
    // Beyond the range of a Currency.
    EXPECT_EQ(ByteSizeText(1125899906842624.0), "1 Pb.");
    EXPECT_EQ(ByteSizeText(1125899906842624.0 * 3), "3 Pb.");
}

TEST_F(SystemQueries, ByteSizeTextUsesTheRegionalDecimalSign) {
    RegionalSettings comma;
    comma.decimalSeparator = ",";
    comma.thousandsSeparator = ".";
    // 1572864 / 2^20 = 1.5 gives "1,5 Mb.". Disk texts keep two decimals and group the byte count:
    // 1500000000 / 2^30 ≈ 1.397 gives "1,40 Gb.".
    setRegional(comma);
    EXPECT_EQ(ByteSizeText(bytes(1572864)), "1,5 Mb.");
    fake_->drive = DiskFigures{1500000000, 0, 0};
    EXPECT_EQ(DiskTotalText('C'), "1,40 Gb.   (1.500.000.000 Bytes).");
}

// The unit is chosen by powers of ten but divided by powers of 1024. 999999 stays in Kb, and
// 999999/1024 = 976.56. 10^6 moves to Mb, and 10^6/2^20 = 0.95.
TEST_F(SystemQueries, DiskTextsChooseTheUnitByDecimalThresholds) {
    const struct {
        std::uint64_t figure;
        const char* total;
        const char* free;
    } cases[] = {
        {0, "0.00 Kb.   (0 Bytes).", "0.00 Kb. Libres  (0 Bytes)."},
        {999999, "976.56 Kb.   (999,999 Bytes).", "976.56 Kb. Libres  (999,999 Bytes)."},
        {1000000, "0.95 Mb.   (1,000,000 Bytes).", "0.95 Mb. Libres  (1,000,000 Bytes)."},
        {999999999, "953.67 Mb.   (999,999,999 Bytes).", "953.67 Mb. Libres  (999,999,999 Bytes)."},
        {1000000000, "0.93 Gb.   (1,000,000,000 Bytes).",
         "0.93 Gb. Libres  (1,000,000,000 Bytes)."},
        {2000398934016, "1,863.02 Gb.   (2,000,398,934,016 Bytes).",
         "1,863.02 Gb. Libres  (2,000,398,934,016 Bytes)."},
    };
    for (const auto& c : cases) {
        // All three fields are equal, so the total and free texts read the same figure whichever
        // field each uses.
        fake_->drive = DiskFigures{c.figure, c.figure, c.figure};
        EXPECT_EQ(DiskTotalText('C'), c.total);
        EXPECT_EQ(DiskFreeText('C'), c.free);
    }
}

// The free figure is the third field, 3e8, and 3e8 / 2^20 = 286.10 Mb. After DiskTotalText, third
// holds the total; after DiskFreeText, it holds 1e9 - 3e8 = 7e8.
TEST_F(SystemQueries, DiskTextsLeaveTheLastDriveFigures) {
    fake_->drive = DiskFigures{1000000000, 400000000, 300000000};
    DiskTotalText();
    auto last = lastDriveFigures();
    EXPECT_EQ(last.total, bytes(1000000000));
    EXPECT_EQ(last.free, bytes(300000000));  // what the user may use
    EXPECT_EQ(last.third, bytes(1000000000));

    EXPECT_EQ(DiskFreeText(), "286.10 Mb. Libres  (300,000,000 Bytes).");
    last = lastDriveFigures();
    EXPECT_EQ(last.free, bytes(300000000));
    EXPECT_EQ(last.third, bytes(700000000));  // used

    // Each client thread keeps its own.
    LastDriveFigures other{bytes(1), bytes(1), bytes(1)};
    // A fresh thread reads zeroed figures, which shows that each thread keeps its own record.
    std::thread([&] { other = lastDriveFigures(); }).join();
    EXPECT_EQ(other.total, Currency{});
    EXPECT_EQ(other.third, Currency{});
}

// A drive that cannot be read zeroes all three last figures. The total and free failure texts
// differ in spelling, and each is pinned exactly.
TEST_F(SystemQueries, ADriveThatCannotBeReadGivesTheFailureTexts) {
    fake_->drive = DiskFigures{1000000000, 1000, 1000};
    DiskTotalText('C');
    fake_->drive.reset();
    EXPECT_EQ(DiskTotalText('D'), "Disco: D::, Falló.");
    auto last = lastDriveFigures();
    EXPECT_EQ(last.total, Currency{});
    EXPECT_EQ(last.free, Currency{});
    EXPECT_EQ(last.third, Currency{});

    fake_->drive = DiskFigures{1000000000, 1000, 1000};
    DiskFreeText('C');
    fake_->drive.reset();
    EXPECT_EQ(DiskFreeText('D'), "Disco: D::, Fallo.");
    EXPECT_EQ(lastDriveFigures().total, Currency{});
    // The current disk is C:.
    EXPECT_EQ(DiskTotalText(), "Disco: C::, Falló.");
}

// WinDir and Sys32Dir add a trailing separator; WinDirectory and SysDirectory return the folder as
// given. SysDir and TempDir are built on the Windows folder, not on systemFolder.
TEST_F(SystemQueries, FoldersWithAndWithoutTheirSeparator) {
    fake_->windows = "/srv/corwin/WINDOWS";
    fake_->system = "/srv/corwin/WINDOWS/SYSTEM32";
    EXPECT_EQ(WinDir(), "/srv/corwin/WINDOWS/");
    EXPECT_EQ(WinDirectory(), "/srv/corwin/WINDOWS");
    EXPECT_EQ(Sys32Dir(), "/srv/corwin/WINDOWS/SYSTEM32/");
    EXPECT_EQ(SysDirectory(), "/srv/corwin/WINDOWS/SYSTEM32");
    // Every folder ends with the host's separator and holds no backslash.
    const struct {
        const char* member;
        std::string folder;
        const char* expected;
    } joined[] = {{"WinDir", WinDir(), "/srv/corwin/WINDOWS/"},
                  {"SysDir", SysDir(), "/srv/corwin/WINDOWS/SYSTEM/"},
                  {"TempDir", TempDir(), "/srv/corwin/WINDOWS/TEMP/"}};
    for (const auto& c : joined) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(c.folder, c.expected);
        EXPECT_TRUE(c.folder.ends_with('/'));
        EXPECT_EQ(c.folder.find('\\'), std::string::npos);
    }

    // A folder that already ends with a separator keeps it; trailing blanks go.
    fake_->windows = "C:\\WINDOWS\\";
    // A backslash already at the end counts as the separator, so nothing is appended.
    EXPECT_EQ(WinDir(), "C:\\WINDOWS\\");
    fake_->windows = "/w  ";
    // The trailing blanks are cut before the '/' is added.
    EXPECT_EQ(WinDir(), "/w/");

    // A folder that cannot be found is the empty text.
    fake_->windows.clear();
    fake_->system.clear();
    EXPECT_EQ(WinDir(), "");
    EXPECT_EQ(Sys32Dir(), "");
    EXPECT_EQ(WinDirectory(), "");
    // With no Windows folder, SysDir still yields "SYSTEM/", while the other folders give the
    // empty text.
    EXPECT_EQ(SysDir(), "SYSTEM/");
}

TEST_F(SystemQueries, VersionAndProcessorTexts) {
    // Only major, minor and build are joined; the fourth field and the service-pack text are left
    // out.
    fake_->versionRecord = VersionRecord{5, 1, 2600, 2, "Service Pack 3"};
    EXPECT_EQ(WinVer(), "5.1.2600");
    fake_->versionRecord.reset();
    EXPECT_EQ(WinVer(), "0.0.0");

    fake_->processorRecord = ProcessorRecord{2, 586, (0x0A << 16) | 6};
    // The three fields are joined without separators: 2, 586 and (0x0A<<16)|6 = 655366 give
    // "2586655366".
    EXPECT_EQ(ProcVer(), "2586655366");
    // The level-and-revision value is one signed number.
    fake_->processorRecord = ProcessorRecord{1, 586, static_cast<std::int32_t>(0xA7010006u)};
    // 0xA7010006 read as a signed 32-bit value is -1493106682, so a minus sign appears inside the
    // text.
    EXPECT_EQ(ProcVer(), "1586-1493106682");
}

// The colour count is 2^(planes×bits): 1×32 gives 4294967296, 1×8 gives 256, and 1×0 gives 1. It
// is returned as a double, so 2^32 still fits.
TEST_F(SystemQueries, ColorCountIsTwoToThePlanesTimesTheBits) {
    fake_->screenFigures = ScreenFigures{800, 600, 1, 32};
    EXPECT_EQ(ColorCount(), 4294967296.0);
    fake_->screenFigures = ScreenFigures{800, 600, 1, 8};
    EXPECT_EQ(ColorCount(), 256.0);
    fake_->screenFigures = ScreenFigures{800, 600, 1, 0};
    EXPECT_EQ(ColorCount(), 1.0);
}

TEST_F(SystemQueries, RebootSystemAsksTheFiguresOnce) {
    fake_->restartAccepted = false;
    EXPECT_FALSE(RebootSystem());
    fake_->restartAccepted = true;
    EXPECT_TRUE(RebootSystem());
    // Two calls make two requests, and each result mirrors restartAccepted.
    EXPECT_EQ(fake_->restartRequests, 2);
}

class SystemIni : public SystemQueries {
  protected:
    void SetUp() override {
        SystemQueries::SetUp();
        // The pid and test name in the folder name keep concurrent runs and tests from sharing
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("system_ini_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // This folder becomes the Windows folder, which is where SystemIniValue looks for
        // SYSTEM.INI.
        fake_->windows = dir_.string();
    }
    void TearDown() override {
        // The folder is removed before the base TearDown resets the figures.
        std::filesystem::remove_all(dir_);
        SystemQueries::TearDown();
    }
    std::filesystem::path dir_;
};

TEST_F(SystemIni, ReadsTheFileWhateverItsCase) {
    // The file is named in capitals with CRLF lines; section and key match whatever their case. A
    // missing key, an empty value or a missing section all give "Activo".
    std::ofstream(dir_ / "SYSTEM.INI") << "[boot]\r\nshell=Explorer.exe\r\nempty=\r\n";
    EXPECT_EQ(SystemIniValue("boot", "shell"), "Explorer.exe");
    EXPECT_EQ(SystemIniValue("Boot", "SHELL"), "Explorer.exe");
    EXPECT_EQ(SystemIniValue("boot", "missing"), "Activo");
    EXPECT_EQ(SystemIniValue("boot", "empty"), "Activo");
    EXPECT_EQ(SystemIniValue("other", "shell"), "Activo");
}

TEST_F(SystemIni, MissingFileOrFolderGivesActivo) {
    EXPECT_EQ(SystemIniValue("boot", "shell"), "Activo");
    // "Activo" is also the answer when there is no Windows folder at all.
    fake_->windows.clear();
    EXPECT_EQ(SystemIniValue("boot", "shell"), "Activo");
}

}  // namespace
}  // namespace corwin::toolbox
