/*
 * Decides when collected records are due to be mailed, from a list of daily times given as minutes
 * after midnight, and keeps a one-number file in the journal folder holding the moment collection
 * began. Times are computed in local time through mktime, so each day's times follow the clock
 * across daylight-saving changes. The schedule functions take the minutes as sorted ascending,
 * which upper_bound and the front and back gap need.
 */
#include "exporter/records/mail_schedule.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "exporter/base/settings.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// The moment of `minute` after midnight on the local day of `day`.
std::time_t atMinute(std::time_t day, int minute) {
    std::tm local{};
    ::localtime_r(&day, &local);
    local.tm_hour = minute / 60;
    local.tm_min = minute % 60;
    local.tm_sec = 0;
    // -1 lets mktime decide daylight saving for that local time.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The same local time of day, `days` days later.
std::time_t daysLater(std::time_t moment, int days) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    // mktime normalises an overflowing day of the month into the next month.
    local.tm_mday += days;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

fs::path sinceFile(const fs::path& journal) {
    return journal / std::string(kCollectingSinceName);
}

}  // namespace

bool mailTimeCame(const std::vector<int>& minutes, std::time_t since, std::time_t now) {
    // An empty schedule mails every time, and so does a clock set back before `since`.
    if (minutes.empty() || since > now) return true;
    if (now == since) return false;
    // Each local day from the one of `since` to the one of `now`.
    for (std::time_t day = since; atMinute(day, 0) <= now; day = daysLater(day, 1)) {
        for (const int minute : minutes) {
            const std::time_t at = atMinute(day, minute);
            if (at > since && at <= now) return true;
        }
    }
    return false;
}

std::chrono::seconds longestMailWait(const std::vector<int>& minutes) {
    if (minutes.empty()) return std::chrono::seconds(0);
    // The gap from the last time of a day to the first of the next one too.
    int gap = minutes.front() + kMinutesPerDay - minutes.back();
    for (std::size_t i = 1; i < minutes.size(); ++i)
        gap = std::max(gap, minutes[i] - minutes[i - 1]);
    return std::chrono::minutes(kMinutesPerDay + gap);
}

bool mailOverdue(const std::vector<int>& minutes, std::time_t since, std::time_t now) {
    // Requiring now > since means a clock set back is never overdue.
    return !minutes.empty() && now > since && now - since > longestMailWait(minutes).count();
}

std::string nextMailTime(const std::vector<int>& minutes, std::time_t now) {
    if (minutes.empty()) return {};
    std::tm local{};
    ::localtime_r(&now, &local);
    const int current = local.tm_hour * 60 + local.tm_min;
    // Takes the first time strictly after the current minute: at 08:00 with {480, 1020} the next
    // is 1020, written "17:00". Past the last time, it wraps to the first.
    auto next = std::upper_bound(minutes.begin(), minutes.end(), current);
    const int minute = next == minutes.end() ? minutes.front() : *next;
    const int m = minute % kMinutesPerDay;
    std::string text(5, '0');
    text[0] = static_cast<char>('0' + m / 600);
    text[1] = static_cast<char>('0' + (m / 60) % 10);
    text[2] = ':';
    text[3] = static_cast<char>('0' + (m % 60) / 10);
    text[4] = static_cast<char>('0' + m % 10);
    return text;
}

std::optional<std::time_t> readCollectingSince(const fs::path& journal) {
    std::string bytes;
    const fs::path file = sinceFile(journal);
    std::error_code ec;
    // symlink_status makes a link count as present; reading with links refused then fails and
    // gives none.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    if (failureOf([&] { bytes = readFileBytes(file, Links::Refuse); })) return std::nullopt;
    // One number and its line end.
    std::string_view text = bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    long long seconds = 0;
    const auto [end, ec2] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Empty text, or anything after the number, gives none.
    if (text.empty() || ec2 != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<std::time_t>(seconds);
}

void noteCollectingSince(const fs::path& journal, std::time_t since) {
    // Owner read and write, group read only.
    constexpr fs::perms kPrivate =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    replaceFileAtomically(sinceFile(journal), std::to_string(static_cast<long long>(since)) + "\n",
                          Links::Refuse, kPrivate);
}

void forgetCollectingSince(const fs::path& journal) {
    const fs::path file = sinceFile(journal);
    // unlink removes a link itself, not its target; an already missing file counts as done.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        raiseFileError(err::PathFileAccessError, file);
    }
}

}  // namespace corwin::exporter
