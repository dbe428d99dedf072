/*
 * Tests for PrepareFolders, which, given a root and a version text, gives each of four subfolders
 * a marker file: a blank line, the 16-line stamp banner, a blank, the version line and a closing
 * blank. The marker layout is checked by expectMarker. Banner geometry is tested separately. The
 * fixture's helpers read and write files relative to the test root.
 */
#include "exporter/config/folders.h"

#include "exporter_test_support.h"
#include "toolbox/core/banner.h"

namespace corwin::exporter::testing {
namespace {

using FoldersTest = ExporterTest;

const std::string kVersionLine =
    "***** «Corvana», Versión: 1.0.0 al viernes, 21 de marzo de 2014 @ 08:05:33 a. m.. *****";

// Index 0 is blank, indices 1 through 16 hold the banner, 17 is blank, 18 is the version line and
// 19 is blank, so exactly 20 lines.
void expectMarker(const std::vector<std::string>& lines) {
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "");
    const std::vector<std::string> box(lines.begin() + 1, lines.begin() + 17);
    EXPECT_EQ(box, toolbox::stampBanner());
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines[18], kVersionLine);
    EXPECT_EQ(lines[19], "");
}

TEST(BannerBox, EveryLineIsSixtyCharactersWideWithTheFixedFrame) {
    const auto stamp = toolbox::stampBanner();
    const auto log = toolbox::logBanner();
    ASSERT_EQ(stamp.size(), 16u);
    ASSERT_EQ(log.size(), 12u);
    for (const auto* box : {&stamp, &log}) {
        for (const std::string& line : *box) {
            EXPECT_EQ(Len(line), 60) << line;
            EXPECT_EQ(Left(line, 1), "*");
            EXPECT_EQ(Right(line, 1), "*");
        }
        EXPECT_EQ(box->front(), std::string(60, '*'));
        EXPECT_EQ(box->back(), std::string(60, '*'));
        EXPECT_EQ((*box)[1], "*" + std::string(58, ' ') + "*");
        // The line fits the 60-column frame as 1 star, 53 blanks and the 6 characters "(QNS)*".
        EXPECT_EQ((*box)[box->size() - 2], "*" + std::string(53, ' ') + "(QNS)*");
    }
    // The log's box is the stamp box without the district and international lines.
    EXPECT_EQ(log[4], stamp[4]);
    // Each pair lines up because the log box drops four stamp lines between these positions: log
    // index 6 matches stamp index 10.
    EXPECT_EQ(log[6], stamp[10]);
    EXPECT_EQ(log[8], stamp[12]);
    EXPECT_EQ(log[9], stamp[13]);
    // Centred: as many blanks on each side, give or take one.
    const std::string inner = Mid(stamp[2], 2, 58);
    const long left = Len(inner) - Len(LTrim(inner));
    const long right = Len(inner) - Len(RTrim(inner));
    EXPECT_LE(std::abs(left - right), 1);
    // An 80-character text is cut to 55 characters: "*   " (4) plus 55 plus the closing "*" makes
    // 60.
    EXPECT_EQ(toolbox::bannerTextLine(std::string(80, 'x')), "*   " + std::string(55, 'x') + "*");
}

TEST_F(FoldersTest, AFreshRootGetsAllFourFoldersEachWithItsMarker) {
    PrepareFolders(root(), versionText());
    for (const char* name : {"Log", "Respaldos", "Utiles", "ZKM"}) {
        SCOPED_TRACE(name);
        expectMarker(lines(std::string(name) + "/" + name + ".Dir"));
    }
    const std::string raw = bytes("ZKM/ZKM.Dir");
    // The marker's first, empty line shows up as a leading CRLF.
    EXPECT_EQ(raw.substr(0, 2), "\r\n");
    EXPECT_NE(raw.find("\xAB"
                       "Corvana\xBB, Versi\xF3n"),
              std::string::npos);  // Windows-1252
}

TEST_F(FoldersTest, FilesAreKeptAndAMarkerIsRewrittenNeverAppendedTo) {
    writeBytes("Respaldos/Rendal_20140320.Txt", "linea\r\n");
    // This name differs from "Log.Dir" only in case, yet it is gone after preparation.
    writeBytes("Log/log.dir", "stale marker in another case\r\n");
    PrepareFolders(root(), versionText());
    // Preparing twice must still leave 20 lines, because expectMarker would fail on an appended
    // marker.
    PrepareFolders(root(), versionText());
    EXPECT_EQ(bytes("Respaldos/Rendal_20140320.Txt"), "linea\r\n");
    expectMarker(lines("Respaldos/Respaldos.Dir"));
    EXPECT_FALSE(fs::exists(at("Log/log.dir")));
    expectMarker(lines("Log/Log.Dir"));
}

TEST_F(FoldersTest, AMissingRootCreatesNothingAndReportsNothing) {
    const fs::path missing = root() / "nada";
    EXPECT_NO_THROW(PrepareFolders(missing, versionText()));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FoldersTest, AFolderThatCannotBeMadeIsSkipped) {
    // A plain file where the folder belongs blocks its creation, and the other folders are still
    // prepared.
    writeBytes("Utiles", "a file in the folder's place");
    EXPECT_NO_THROW(PrepareFolders(root(), versionText()));
    EXPECT_EQ(bytes("Utiles"), "a file in the folder's place");
    expectMarker(lines("ZKM/ZKM.Dir"));
}

}  // namespace
}  // namespace corwin::exporter::testing
