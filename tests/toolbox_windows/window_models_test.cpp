/*
 * Checks the data models behind the PC information window and the system splash, each read from
 * WithFakeFigures. `readPcInfo` builds a label and value grid plus memory, drive and pointer
 * texts, and `refreshPcInfo` later rewrites only the changing parts. The splash side is checked
 * piece by piece: the version label, the disk bar, and the full `readSplashSys` result with its
 * grid, memory figures and fill levels.
 */
#include <gtest/gtest.h>

#include "runtime/currency.h"
#include "tests/toolbox_windows/fake_figures.h"
#include "toolbox/core/pc_info_model.h"
#include "toolbox/core/splash_sys_model.h"
#include "toolbox/core/system_queries.h"

namespace corwin::toolbox {
namespace {

using testing::WithFakeFigures;

// ---------------------------------------------------------------------------
// FrmPCInfo

using PcInfoModel = WithFakeFigures;

TEST_F(PcInfoModel, GridHasHeadingConceptsAndOpeningValues) {
    // With drive D taken out of the fakes, the last row shows `kUnavailable` instead of a size.
    fake().disks.erase('D');
    const pcinfo::PcInfo info = pcinfo::readPcInfo();
    const pcinfo::Grid expected{{
        {"Concepto:", "Información:"},
        {"Sistema Op.:", "Windows"},
        {"Plataforma:", "Windows XP ó NT"},
        {"Versión:", "5.1.2600"},
        {"Actualización:", "Service Pack 3"},
        {"Núm. CPU's:", "1"},
        {"Tipo de CPU:", "586"},
        {"Código del CPU:", "86393222"},
        {"Res. Gráfica:", "1024 x 768 Pixeles."},
        {"Núm. Colores:", "4,294,967,296"},
        {"Memoria:", ByteSizeText(Currency::fromWhole(536870912)) + " (536,870,912 Bytes)"},
        {"Disco C:", ByteSizeText(Currency::fromWhole(1000)) + " (1,000 Bytes)"},
        {"Disco D:", pcinfo::kUnavailable},
    }};
    EXPECT_EQ(info.grid, expected);
}

TEST_F(PcInfoModel, PlatformNamesByPlatformId) {
    for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{
             {0, "Windows"}, {1, "Windows 32"}, {2, "Windows XP ó NT"}, {3, ""}}) {
        fake().versionRecord->platformId = id;
        // Row 2 holds the platform name; an id outside 0 to 2 leaves the value empty.
        EXPECT_EQ(pcinfo::readPcInfo().grid[2][1], name) << id;
    }
}

// The expected values are the first character, the next three and the last eight of count, type
// and the third field written side by side. For example, 12 and 586 give "1" and "258".
TEST_F(PcInfoModel, ProcessorRowsAreCutByPosition) {
    struct Case {
        int count, type;
        std::string cpus, cpuType, code;
    };
    // With 10 or more processors the cuts fall on the wrong digits, as shown.
    for (const Case& c : std::vector<Case>{{2, 586, "2", "586", "86393222"},
                                           {12, 586, "1", "258", "86393222"},
                                           {1, 1586, "1", "158", "86393222"}}) {
        fake().processorRecord = {c.count, c.type, 393222};
        const auto grid = pcinfo::readPcInfo().grid;
        EXPECT_EQ(grid[5][1], c.cpus) << c.count << " " << c.type;
        EXPECT_EQ(grid[6][1], c.cpuType) << c.count << " " << c.type;
        EXPECT_EQ(grid[7][1], c.code) << c.count << " " << c.type;
    }
}

TEST_F(PcInfoModel, MemoryFortyPercentInUse) {
    const pcinfo::Usage m = pcinfo::readPcInfo().memory;
    EXPECT_EQ(m.usedPercent, "40 %");
    EXPECT_EQ(m.freePercent, "60 %");
    EXPECT_DOUBLE_EQ(m.barTwips, pcinfo::kBarTwips * 0.4);
    EXPECT_EQ(m.total, ByteSizeText(Currency::fromWhole(536870912)));
    // Free memory is 60 % of 536870912, which is 322122547.2, written as 322122547.
    EXPECT_EQ(m.free, ByteSizeText(Currency::fromWhole(322122547)));
}

TEST(PcInfoUsage, DriveShares) {
    const pcinfo::Usage quarter = pcinfo::driveUsage(DiskFigures{1000, 750, 750});
    EXPECT_EQ(quarter.usedPercent, "25 %");
    EXPECT_EQ(quarter.freePercent, "75 %");
    // Total 1000 with 750 free means 25 % used, and the bar is a quarter of `kBarTwips`.
    EXPECT_DOUBLE_EQ(quarter.barTwips, 813.75);
    // Halves go to the even neighbour.
    EXPECT_EQ(pcinfo::percentText(125, 1000), "12 %");
    // 12.5 rounds down to 12 and 13.5 rounds up to 14.
    EXPECT_EQ(pcinfo::percentText(135, 1000), "14 %");
    // A total of 0 divides nothing.
    const pcinfo::Usage empty = pcinfo::driveUsage(DiskFigures{0, 0, 0});
    EXPECT_EQ(empty.usedPercent, "0 %");
    EXPECT_EQ(empty.freePercent, "0 %");
    EXPECT_EQ(empty.barTwips, 0);
    // A default MemoryStatus also has a total of zero, so the memory bar stays at 0 as well.
    EXPECT_EQ(pcinfo::memoryUsage(MemoryStatus{}).barTwips, 0);
}

TEST_F(PcInfoModel, UnreadableDriveShowsUnavailableNotTheOtherDrive) {
    fake().disks.erase('D');
    const pcinfo::PcInfo info = pcinfo::readPcInfo();
    for (const std::string* text : {&info.driveD.total, &info.driveD.usedPercent, &info.driveD.used,
                                    &info.driveD.freePercent, &info.driveD.free})
        EXPECT_EQ(*text, pcinfo::kUnavailable);
    EXPECT_EQ(info.driveD.barTwips, 0);
    // Drive C keeps its own 25 %, so a failed D reading does not copy C's figures.
    EXPECT_EQ(info.driveC.usedPercent, "25 %");
}

TEST_F(PcInfoModel, RefreshRewritesUsageAndPointerOnly) {
    pcinfo::PcInfo info = pcinfo::readPcInfo();
    EXPECT_EQ(info.pointer, "     X = 10,  Y = 20");
    const pcinfo::PcInfo opened = info;

    fake().memoryStatus = {75, 1073741824, 268435456, 0, 0, 0, 0};
    fake().disks['C'] = DiskFigures{2000, 1000, 1000};
    fake().pointerPosition.reset();
    // The version is changed as well, to show that the grid is read only when the window opens and
    // a refresh never touches it.
    fake().versionRecord->major = 6;
    pcinfo::refreshPcInfo(info);

    EXPECT_EQ(info.grid, opened.grid);
    EXPECT_EQ(info.memory.total, opened.memory.total);
    EXPECT_EQ(info.driveC.total, opened.driveC.total);
    EXPECT_EQ(info.memory.usedPercent, "75 %");
    // Used memory is total minus free: 1073741824 - 268435456 = 805306368.
    EXPECT_EQ(info.memory.used, ByteSizeText(Currency::fromWhole(805306368)));
    EXPECT_DOUBLE_EQ(info.memory.barTwips, pcinfo::kBarTwips * 0.75);
    EXPECT_EQ(info.driveC.usedPercent, "50 %");
    // With no pointer position the pointer text becomes empty instead of keeping the old
    // coordinates.
    EXPECT_EQ(info.pointer, "");
}

// ---------------------------------------------------------------------------
// frmSplashSys

TEST(SplashSysVersionLabel, ByMajorVersionAndPlatform) {
    struct Case {
        int major, platform;
        const char* label;
    };
    // Platform 2 gives the NT label from major version 4 up. Major 4 on platform 1 gives the 98
    // label and on platform 0 nothing. Major 3 gets the generic label on either platform.
    for (const Case& c : std::vector<Case>{{5, 2, "Windows NT version : "},
                                           {4, 2, "Windows NT version : "},
                                           {4, 1, "Versión de Windows 98 : "},
                                           {4, 0, ""},
                                           {3, 2, "Versión de Windows : "},
                                           {3, 1, "Versión de Windows : "}}) {
        EXPECT_EQ(splash::versionLabel(VersionRecord{c.major, 0, 0, c.platform, ""}), c.label)
            << c.major << " " << c.platform;
    }
}

TEST(SplashSysDiskBar, UsedShare) {
    // Arguments are total then free: 700 free of 1000 is 30 % used, at 351 twips. Unlike the PC
    // information percentages, there is no space before %.
    const splash::DiskBar thirty =
        splash::diskBar(Currency::fromWhole(1000), Currency::fromWhole(700));
    EXPECT_EQ(thirty.percent, "30%");
    EXPECT_DOUBLE_EQ(thirty.widthTwips, 351);
    // A zero total gives 0% and no bar instead of dividing by zero.
    const splash::DiskBar none = splash::diskBar(Currency{}, Currency{});
    EXPECT_EQ(none.percent, "0%");
    EXPECT_EQ(none.widthTwips, 0);
}

using SplashSysModel = WithFakeFigures;

TEST_F(SplashSysModel, GridRowsDiskBarAndMemory) {
    // Total 2097152 bytes is 2,048 Kb and free 524288 is 512 Kb, so used is 1,536 Kb.
    fake().memoryStatus = {75, 2097152, 524288, 3000, 1000, 4000, 0};
    const splash::SplashSys s = splash::readSplashSys();
    const splash::Grid expected{{
        {"Windows NT version : ", "5.1.2600"},
        {"Tipo de CPU: ", "586"},
        {"Número del CPU: ", "393222"},
        {"Resolución Gráfica: ", "1024 x 768 Pixeles."},
        {"Colores: ", "4,294,967,296"},
        {"Mouse :", SystemIniValue("boot.description", "mouse.drv")},
        {"Network: ", SystemIniValue("boot.description", "network.drv")},
        {"Languaje: ", SystemIniValue("boot.description", "language.dll")},
        {"Teclado: ", SystemIniValue("boot.description", "keyboard.typ")},
        {"Cap. de Almacenamiento:", DiskTotalText()},
        {"Espacio en Disco Duro :", DiskFreeText()},
        {"Total Memoria RAM", "2,048 Kb."},
        {"Memoria RAM Ocupada", "1,536 Kb."},
        {"Memoria RAM Disponible", "512 Kb."},
    }};
    EXPECT_EQ(s.grid, expected);
    EXPECT_EQ(s.disk.percent, "30%");
    EXPECT_DOUBLE_EQ(s.disk.widthTwips, 351);
    EXPECT_EQ(s.info, "Memoria Física Disponible: 512 Kb.");
    // Physical a quarter free, virtual all in use, page file a third free.
    const std::array<std::int16_t, 3> fills{600, 0, 800};
    EXPECT_EQ(s.fills, fills);
}

TEST_F(SplashSysModel, NoMouseLeavesTheValueEmpty) {
    // Without a mouse the label changes to "Sin Mouse" and the value is left empty.
    fake().mouse = false;
    const auto row = splash::readSplashSys().grid[5];
    EXPECT_EQ(row[0], "Sin Mouse");
    EXPECT_EQ(row[1], "");
}

TEST_F(SplashSysModel, UnreadableDiskLeavesTheBarEmpty) {
    // Removing the drive entry keyed 0 makes the splash disk unreadable, and the bar falls back to
    // 0% and zero width.
    fake().disks.erase(0);
    const splash::SplashSys s = splash::readSplashSys();
    EXPECT_EQ(s.disk.percent, "0%");
    EXPECT_EQ(s.disk.widthTwips, 0);
}

}  // namespace
}  // namespace corwin::toolbox
