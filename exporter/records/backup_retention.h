#pragma once
// "ConservarDias" of [Exportador]: how many days the backup and rejected-record
// files of Respaldos are kept. Without it every file is kept; with it, the end
// of a run removes the files whose name's date is more than that many days
// before today. Only names of the backup pattern are looked at, never today's,
// and never a symbolic link or what it points to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corwin::exporter {

// The day (see dayNumber) in a name "Rendal_yyyymmdd.Txt" or
// "Rendal_yyyymmdd.Rechazados.Txt", whatever its case; none for any other
// name or an impossible date.
std::optional<std::int64_t> backupNameDay(std::string_view name);

// True when `name` is a backup name whose date is more than `keepDays` days
// before `today` (a day as dayNumber counts it). A run that goes past
// midnight passes the day of its own files, which are then never expired.
bool backupExpired(std::string_view name, std::int64_t today, int keepDays);

// Removes the expired files of `folder` (see backupExpired), each removal and
// each failure told to `log` as a line. A folder that is a link, or missing,
// is left alone.
void removeExpiredBackups(const std::filesystem::path& folder, std::int64_t today, int keepDays,
                          const std::function<void(const std::string&)>& log);

}  // namespace corwin::exporter
