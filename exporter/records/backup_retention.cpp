/*
 * Finds and deletes dated backup files that have outlived a retention window. backupNameDay turns
 * a name of the fixed backup pattern into a day number, and backupExpired compares that day with
 * today and the window. removeExpiredBackups walks one folder, gathers every expired regular file
 * first and only then removes them, logging each removal or failure. Because gathering ends before
 * any removal, a folder that cannot be listed to its end loses nothing.
 */
#include "exporter/records/backup_retention.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/base/settings.h"
#include "runtime/date.h"
#include "runtime/text.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// Empty text is not a number here, so a name with no digits never passes.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass only text that allDigits accepted, at most four digits long, so the sum cannot
// overflow; "0315" gives 315.
int number(std::string_view digits) {
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

std::optional<std::int64_t> backupNameDay(std::string_view name) {
    constexpr std::string_view kStart = "Rendal_";
    constexpr std::string_view kEnd = ".Txt";
    // Seven prefix bytes, eight digits and four end bytes make 19, the shortest possible name;
    // shorter names stop here, before any substr.
    if (name.size() < kStart.size() + 8 + kEnd.size()) return std::nullopt;
    if (!equalsNoCaseAscii(name.substr(0, kStart.size()), kStart)) return std::nullopt;
    const std::string_view digits = name.substr(kStart.size(), 8);
    if (!allDigits(digits)) return std::nullopt;
    const std::string_view rest = name.substr(kStart.size() + 8);
    const bool backup = equalsNoCaseAscii(rest, kEnd);
    const bool rejected = equalsNoCaseAscii(rest, std::string(kRejectedInfix) + std::string(kEnd));
    // After the digits, only the plain end or the rejected infix followed by the end may come; any
    // other tail is not a backup.
    if (!backup && !rejected) return std::nullopt;
    const int year = number(digits.substr(0, 4));
    const int month = number(digits.substr(4, 2));
    const int day = number(digits.substr(6, 2));
    if (!isValidDay(year, month, day)) return std::nullopt;
    return dayNumber(year, month, day);
}

bool backupExpired(std::string_view name, std::int64_t today, int keepDays) {
    const auto day = backupNameDay(name);
    if (!day) return false;
    // Today's files, and files dated after today (a clock set back), stay.
    if (*day >= today) return false;
    // Strictly more than keepDays: with today 100 and keepDays 10, a file of day 90 stays and one
    // of day 89 goes.
    return today - *day > keepDays;
}

void removeExpiredBackups(const fs::path& folder, std::int64_t today, int keepDays,
                          const std::function<void(const std::string&)>& log) {
    std::error_code ec;
    // A link in the folder's place is not followed.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    std::vector<fs::path> expired;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!backupExpired(path.filename().string(), today, keepDays)) continue;
        std::error_code statusError;
        // A status error counts as not a regular file, so the entry is skipped rather than
        // removed.
        if (!fs::is_regular_file(fs::symlink_status(path, statusError))) continue;
        expired.push_back(path);
    }
    if (ec) {
        log("Los respaldos de " + folder.string() + " no se pueden recorrer (" + ec.message() +
            "); no se borra ninguno ...");
        return;
    }
    std::sort(expired.begin(), expired.end());
    for (const fs::path& path : expired) {
        std::error_code removeError;
        // remove() takes the entry itself: a link put in its place since the
        // look above goes, never what it points to.
        if (fs::remove(path, removeError)) {
            log("Respaldo " + path.filename().string() + " borrado: tiene más de " +
                std::to_string(keepDays) + " días (ConservarDias) ...");
        } else if (removeError) {
            log("El respaldo " + path.filename().string() + " NO se pudo borrar (" +
                removeError.message() + ") ...");
        }
    }
}

}  // namespace corwin::exporter
