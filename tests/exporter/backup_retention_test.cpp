/*
 * Checks the retention of dated backups. backupExpired decides from a file's name alone whether a
 * backup or rejected-records file is older than the days kept. readExporterSettings reads those
 * days from the ConservarDias key of [Exportador]. removeExpiredBackups deletes the expired files
 * of one folder and reports each removal through a callback. The tables pin which names count, and
 * the folder tests pin that links are never followed.
 */
#include "exporter/records/backup_retention.h"

#include "exporter/config/exporter_settings.h"
#include "exporter_test_support.h"
#include "runtime/date.h"

namespace corwin::exporter::testing {
namespace {

// Today is fixed, and each row gives a name and the days kept with the expected answer. With 7
// days kept, a name seven days back stays and one eight days back expires. Letter case is ignored.
// A name after today, a day that does not exist, or any name whose prefix, digit count, suffix or
// sign differs from the backup pattern is never expired.
TEST(BackupRetention, ExpiresOnlyBackupNamesOlderThanTheDaysKept) {
    const std::int64_t today = dayNumber(2014, 3, 21);
    const struct {
        const char* name;
        int keepDays;
        bool expired;
    } cases[] = {
        {"Rendal_20140321.Txt", 0, false},             // today's
        {"Rendal_20140321.Rechazados.Txt", 0, false},  // today's rejected records
        {"Rendal_20140320.Txt", 0, true},
        {"Rendal_20140314.Txt", 7, false},  // exactly the days kept
        {"Rendal_20140313.Txt", 7, true},
        {"Rendal_20140313.Rechazados.Txt", 7, true},
        {"rendal_20140313.txt", 7, true},  // found whatever its case
        {"Rendal_20131231.Txt", 30, true},  // across a year
        {"Rendal_20140401.Txt", 0, false},  // after today: a clock set back
        {"Rendal_20140230.Txt", 0, false},  // no such day
        {"Rendal_2014031.Txt", 0, false},
        {"Rendal_201403130.Txt", 0, false},
        {"Rendal_20140313.Txt.bak", 0, false},
        {"Rendal_20140313.Otros.Txt", 0, false},
        {"Copia_20140313.Txt", 0, false},
        {"Rendal_2014-3-13.Txt", 0, false},
        {"Rendal_+0140313.Txt", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backupExpired(c.name, today, c.keepDays), c.expired)
            << c.name << " keeping " << c.keepDays;
    }
}

using BackupRetentionTest = ExporterTest;

// Each row writes a fresh CorSetUp.Ini holding only [Exportador]. A missing key leaves the days
// unset with no problem. Spaces around the number are accepted. A huge value is capped at 100 *
// 366 = 36600 days without a problem. A negative or non-numeric value leaves the days unset and
// records a problem under the key's name.
TEST_F(BackupRetentionTest, ReadsTheDaysAndNamesAValueItCannotTake) {
    const struct {
        const char* line;
        std::optional<int> days;
        bool problem;
    } cases[] = {
        {"", std::nullopt, false},
        {"ConservarDias=30\r\n", 30, false},
        {"ConservarDias= 0 \r\n", 0, false},
        {"ConservarDias=99999999999\r\n", 100 * 366, false},
        {"ConservarDias=-1\r\n", std::nullopt, true},
        {"ConservarDias=una semana\r\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        writeBytes("CorSetUp.Ini", std::string("[Exportador]\r\n") + c.line);
        const ExporterSettings settings = readExporterSettings(at("CorSetUp.Ini"));
        EXPECT_EQ(settings.keepBackupDays, c.days) << c.line;
        EXPECT_EQ(settings.problemOf("ConservarDias") != nullptr, c.problem) << c.line;
    }
}

// With 7 days kept, both files of a day twenty days back are removed. Today's file and a file with
// another prefix stay. A link named like an expired backup stays in place, and so does its target.
// The callback gets one line per removed file, with the rejected-records file first.
TEST_F(BackupRetentionTest, RemovesExpiredFilesButNeverThroughALink) {
    writeBytes("Respaldos/Rendal_20140301.Txt", "a");
    writeBytes("Respaldos/Rendal_20140301.Rechazados.Txt", "b");
    writeBytes("Respaldos/Rendal_20140321.Txt", "today");
    writeBytes("Respaldos/Notas_20140101.Txt", "someone else's");
    writeBytes("elsewhere/target.Txt", "kept");
    fs::create_symlink(at("elsewhere/target.Txt"), at("Respaldos/Rendal_20140302.Txt"));
    std::vector<std::string> lines;
    removeExpiredBackups(at("Respaldos"), dayNumber(2014, 3, 21), 7,
                         [&](const std::string& line) { lines.push_back(line); });

    EXPECT_FALSE(fs::exists(at("Respaldos/Rendal_20140301.Txt")));
    EXPECT_FALSE(fs::exists(at("Respaldos/Rendal_20140301.Rechazados.Txt")));
    EXPECT_TRUE(fs::exists(at("Respaldos/Rendal_20140321.Txt")));
    EXPECT_TRUE(fs::exists(at("Respaldos/Notas_20140101.Txt")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("Respaldos/Rendal_20140302.Txt"))));
    EXPECT_TRUE(fs::exists(at("elsewhere/target.Txt")));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find("Rendal_20140301.Rechazados.Txt"), std::string::npos);
    EXPECT_NE(lines[1].find("Rendal_20140301.Txt"), std::string::npos);

    // A link in the folder's place is not followed.
    writeBytes("real/Rendal_20140101.Txt", "a");
    // The folder handed in is itself a link to a folder holding an expired name, and removal does
    // not go through it.
    fs::create_directory_symlink(at("real"), at("linked"));
    removeExpiredBackups(at("linked"), dayNumber(2014, 3, 21), 7,
                         [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(fs::exists(at("real/Rendal_20140101.Txt")));
}

}  // namespace
}  // namespace corwin::exporter::testing
