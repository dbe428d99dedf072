/*
 * Reads LimiteReloj from the exporter section and turns it into a visit limit in minutes, or keeps
 * the default and records why.
 */
#include "exporter/config/visit_limit_setting.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "runtime/text.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

VisitLimitSetting readVisitLimit(const std::filesystem::path& config) {
    VisitLimitSetting setting;
    const std::string text = Trim(toolbox::readIniStr(config, kExporterSection, "LimiteReloj", ""));
    // An absent or blank key keeps the default with no problem text.
    if (text.empty()) return setting;
    const bool digits =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        // Longer limits are held to a century: a number too large to count
        // still means "as long as it takes".
        constexpr std::int64_t kMostMinutes = 100LL * 366 * 24 * 60;
        std::int64_t minutes = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
        // The cap is 52,704,000 minutes. A digit string too long for std::int64_t reports out of
        // range and is capped the same way.
        if (ec == std::errc::result_out_of_range || minutes > kMostMinutes) minutes = kMostMinutes;
        // Only digit strings reach this point, so 0 or "000" is the only numeric text that falls
        // through to the problem.
        if (minutes >= 1) {
            setting.limit = std::chrono::minutes(minutes);
            return setting;
        }
    }
    setting.problem = "LimiteReloj=" + text +
                      " de [Exportador] no es un número entero de minutos de 1 o más; cada "
                      "visita a un reloj dura a lo más " +
                      std::to_string(kDefaultVisitLimitMinutes) + " minutos";
    return setting;
}

}  // namespace corwin::exporter
