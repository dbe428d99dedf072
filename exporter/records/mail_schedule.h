#pragma once
// "Envio" of [Exportador]: the times of day the record file is mailed
// ("07:00" or "07:00,13:30"). Without it every run that has lines mails them.
// With it a run mails the record file only when one of these times has come
// since the file began collecting (its first line after the last mail); any
// other run collects and keeps the lines for that time. A file that was due
// and did not go stays due, so every later run tries it again.
//
// When the file began collecting is kept in Diario/EnvioDesde.Txt (seconds
// since the epoch), written when a run first finds unmailed lines and
// removed when the file is mailed.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corwin::exporter {

inline constexpr std::string_view kCollectingSinceName = "EnvioDesde.Txt";

// True when one of `minutes` (local time of day) falls after `since` and at
// or before `now`, or when `since` lies after `now`: a moment kept while the
// clock was ahead, which no due time would ever follow until real time
// caught up with it.
bool mailTimeCame(const std::vector<int>& minutes, std::time_t since, std::time_t now);

// The longest a file may collect under `minutes` before something is wrong:
// a day (a due time whose mail failed is tried again at the next, and the
// runs may be that far apart) plus the longest gap between two due times.
// Zero without a schedule.
std::chrono::seconds longestMailWait(const std::vector<int>& minutes);

// Whether a file that began collecting at `since` has waited past
// longestMailWait by `now`.
bool mailOverdue(const std::vector<int>& minutes, std::time_t since, std::time_t now);

// The first of `minutes` after `now`, as "HH:MM".
std::string nextMailTime(const std::vector<int>& minutes, std::time_t now);

// Diario/EnvioDesde.Txt below `journal`: read (none when missing or
// unreadable), written atomically (0640, never through a link), removed.
std::optional<std::time_t> readCollectingSince(const std::filesystem::path& journal);
void noteCollectingSince(const std::filesystem::path& journal, std::time_t since);
void forgetCollectingSince(const std::filesystem::path& journal);

}  // namespace corwin::exporter
