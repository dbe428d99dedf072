#include "toolbox/core/stamp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/clock.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "toolbox/core/banner.h"

namespace corwin::toolbox {
namespace {

namespace fs = std::filesystem;

// Friday 21 March 2014, 08:05:33, in a folder of its own.
class StampFile : public testing::Test {
  protected:
    void SetUp() override {
        setFixedNow(makeDate({2014, 3, 21, 8, 5, 33}));
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("corwin-stamp-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        previousRoot_ = installRoot();
    }
    void TearDown() override {
        setFixedNow(std::nullopt);
        setInstallRoot(previousRoot_);
        fs::remove_all(dir_);
    }

    // A folder argument as clients give it: ending in a separator.
    std::string folderArg(const std::string& name) const { return (dir_ / name).string() + "/"; }

    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }

    fs::path dir_;
    fs::path previousRoot_;
};

// The whole stamp as it must be on disk, from the box the stamp shares with
// the other stamps; only the maker lines are taken from it.
std::string expectedStamp(const std::string& version) {
    const std::vector<std::string> shared = stampBanner();
    const std::string border(60, '*');
    const std::string empty = "*" + std::string(58, ' ') + "*";
    const std::vector<std::string> lines{
        "",
        border,
        empty,
        shared[2],
        empty,
        shared[4],
        empty,
        shared[6],
        empty,
        "*   M  É  X  I  C  O" + std::string(39, ' ') + "*",
        empty,
        shared[8],
        empty,
        shared[10],
        empty,
        shared[12],
        shared[13],
        "*" + std::string(53, ' ') + "(QNS)*",
        border,
        "",
        "*** Sistema: «{QNS}», " + version + " ***",
        "*** Fecha..: viernes, 21 de marzo de 2014 @ 08:05:33 a. m.. ***",
        "",
        ""};
    std::string text;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.empty() || Len(line) == 60 || line.rfind("***", 0) == 0) << line;
        text += line + "\r\n";
    }
    return utf8ToCp1252(text);
}

TEST_F(StampFile, AMissingFolderIsCreatedAndStampedByteForByte) {
    ArchStay(folderArg("Log"), "Log", "2.4.1", "QNS");
    const std::string bytes = readFileBytes(dir_ / "Log" / "Log.Dir");
    EXPECT_EQ(bytes, expectedStamp("2.4.1"));
    // Single-byte text: the guillemets and the accented capital are one byte each.
    EXPECT_NE(bytes.find("\xAB{QNS}\xBB, 2.4.1"), std::string::npos);
    EXPECT_NE(bytes.find("M  \xC9  X"), std::string::npos);
}

TEST_F(StampFile, TheProductNameIsTheCallingLibrarys) {
    EXPECT_EQ(stampFileLines("Otra", "1.0")[20], "*** Sistema: «{Otra}», 1.0 ***");
}

TEST_F(StampFile, ASecondStampReplacesTheFirst) {
    ArchStay(folderArg("Utiles"), "Utiles", "1.0", "QNS");
    ArchStay(folderArg("Utiles"), "Utiles", "2.0", "QNS");
    EXPECT_EQ(readFileBytes(dir_ / "Utiles" / "Utiles.Dir"), expectedStamp("2.0"));
}

TEST_F(StampFile, AStampNamedInAnotherCaseIsReplacedAndOtherFilesKept) {
    fs::create_directories(dir_ / "Log");
    appendTextLine(dir_ / "Log" / "LOG.DIR", "viejo");
    appendTextLine(dir_ / "Log" / "Corvana.Log", "bitácora");
    ArchStay(folderArg("log"), "Log", "3.1", "QNS");
    EXPECT_EQ(entries(dir_ / "Log").size(), 2u);
    EXPECT_EQ(readFileBytes(dir_ / "Log" / "Log.Dir"), expectedStamp("3.1"));
    EXPECT_EQ(readTextFile(dir_ / "Log" / "Corvana.Log"), "bitácora\r\n");
}

TEST_F(StampFile, AWindowsPathGoesUnderTheInstallRoot) {
    setInstallRoot(dir_);
    ArchStay("C:\\CorWin\\Respaldos\\", "Respaldos", "2.4.1", "QNS");
    EXPECT_EQ(readFileBytes(dir_ / "Respaldos" / "Respaldos.Dir"), expectedStamp("2.4.1"));
}

TEST_F(StampFile, WhatCannotBeWrittenLeavesNoStampAndNoError) {
    // The parent folder is missing: only one folder level is ever created.
    EXPECT_NO_THROW(ArchStay(folderArg("Falta/Log"), "Log", "1.0", "QNS"));
    EXPECT_FALSE(fs::exists(dir_ / "Falta"));
    // The folder's name is taken by a file.
    std::ofstream(dir_ / "Ocupado") << "x";
    EXPECT_NO_THROW(ArchStay(folderArg("Ocupado"), "Log", "1.0", "QNS"));
    EXPECT_EQ(entries(dir_).size(), 1u);
    // The stamp's name is taken by a folder.
    fs::create_directories(dir_ / "Log" / "Log.Dir");
    EXPECT_NO_THROW(ArchStay(folderArg("Log"), "Log", "1.0", "QNS"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Log" / "Log.Dir"));
}

}  // namespace
}  // namespace corwin::toolbox
