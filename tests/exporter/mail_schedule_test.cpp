#include "exporter/records/mail_schedule.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "exporter/config/exporter_settings.h"

namespace corwin::exporter {
namespace {

// A local moment, as the administrator's clock shows it.
std::time_t local(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(MailSchedule, ReadsTimesOfDayAndRefusesAnythingElse) {
    const struct {
        const char* text;
        std::vector<int> minutes;
        bool problem;
    } cases[] = {
        {"", {}, false},
        {"07:00", {420}, false},
        {" 13:30 , 07:00,07:00 ", {420, 810}, false},
        {"00:00,23:59", {0, 1439}, false},
        {"7:00", {}, true},
        {"24:00", {}, true},
        {"07:60", {}, true},
        {"07:00,", {}, true},
        {"siete", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MailScheduleSetting setting = parseMailSchedule(c.text);
        EXPECT_EQ(setting.minutes, c.minutes);
        EXPECT_EQ(!setting.problem.empty(), c.problem) << setting.problem;
    }
}

// A run mails when one of the times of day came after the file began
// collecting, up to now; a file that was due and did not go stays due.
TEST(MailSchedule, TheFileGoesOnceOneOfItsTimesHasCome) {
    const std::vector<int> morning{7 * 60};
    const std::vector<int> twice{7 * 60, 15 * 60};
    const struct {
        const char* name;
        std::vector<int> minutes;
        std::time_t since;
        std::time_t now;
        bool due;
        const char* next;
    } cases[] = {
        {"before the first time", morning, local(2026, 12, 14, 0, 10), local(2026, 12, 14, 6, 59),
         false, "07:00"},
        {"at the time", morning, local(2026, 12, 14, 0, 10), local(2026, 12, 14, 7, 0), true,
         "07:00"},
        {"begun after the time", morning, local(2026, 12, 14, 7, 30), local(2026, 12, 14, 23, 30),
         false, "07:00"},
        {"across midnight", morning, local(2026, 12, 14, 22, 0), local(2026, 12, 15, 7, 5), true,
         "07:00"},
        {"across midnight, too early", morning, local(2026, 12, 14, 22, 0),
         local(2026, 12, 15, 0, 30), false, "07:00"},
        {"the second time of a day", twice, local(2026, 12, 14, 8, 0), local(2026, 12, 14, 15, 0),
         true, "07:00"},
        {"between the two times", twice, local(2026, 12, 14, 8, 0), local(2026, 12, 14, 14, 59),
         false, "15:00"},
        {"a failed mail: still due a run later", morning, local(2026, 12, 14, 0, 10),
         local(2026, 12, 14, 7, 30), true, "07:00"},
        {"days without a run", morning, local(2026, 12, 10, 9, 0), local(2026, 12, 14, 6, 0),
         true, "07:00"},
        {"no schedule: every run", {}, local(2026, 12, 14, 0, 10), local(2026, 12, 14, 0, 11),
         true, ""},
        // Kept by a run while the host's clock was a year ahead: no due time
        // would come after it for a year.
        {"kept while the clock was ahead", morning, local(2027, 12, 14, 9, 0),
         local(2026, 12, 14, 9, 0), true, "07:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mailTimeCame(c.minutes, c.since, c.now), c.due);
        EXPECT_EQ(nextMailTime(c.minutes, c.now), c.next);
    }
}

// A file may collect for a day beyond the longest gap between two due times
// (one day for a single time) before its wait is a warning.
TEST(MailSchedule, AFileThatWaitedBeyondADayPastItsLongestGapIsOverdue) {
    const struct {
        const char* name;
        std::vector<int> minutes;
        std::time_t since;
        std::time_t now;
        long long longestHours;
        bool overdue;
    } cases[] = {
        {"one time, within two days",
         {7 * 60},
         local(2026, 12, 12, 7, 30),
         local(2026, 12, 14, 7, 0),
         48,
         false},
        {"one time, past two days",
         {7 * 60},
         local(2026, 12, 12, 7, 30),
         local(2026, 12, 14, 8, 0),
         48,
         true},
        {"twice a day, the night gap the longest",
         {7 * 60, 15 * 60},
         local(2026, 12, 13, 8, 0),
         local(2026, 12, 15, 0, 30),
         40,
         true},
        {"kept while the clock was ahead",
         {7 * 60},
         local(2027, 12, 14, 9, 0),
         local(2026, 12, 14, 9, 0),
         48,
         false},
        {"no schedule", {}, local(2026, 12, 1, 7, 30), local(2026, 12, 14, 8, 0), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(longestMailWait(c.minutes).count(), c.longestHours * 3600);
        EXPECT_EQ(mailOverdue(c.minutes, c.since, c.now), c.overdue);
    }
}

}  // namespace
}  // namespace corwin::exporter
