/*
 * Reads the Simultaneos key and keeps the default visits for an absent or empty value.
 */
#include "exporter/config/simultaneous_setting.h"

#include <charconv>

#include "runtime/text.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

SimultaneousSetting readSimultaneous(const std::filesystem::path& config) {
    SimultaneousSetting setting;
    const std::string text = Trim(toolbox::readIniStr(config, kExporterSection, "Simultaneos", ""));
    if (text.empty()) return setting;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed, so "4x" and "+4" are refused; "-1", "0" and
    // overflowing digits fail the range or error check.
    if (ec == std::errc() && end == text.data() + text.size() && value >= 1 &&
        value <= kMostSimultaneousVisits) {
        setting.visits = value;
        return setting;
    }
    setting.problem = "Simultaneos=" + text + " de [" + kExporterSection +
                      "] no es un número de 1 a " + std::to_string(kMostSimultaneousVisits) +
                      "; se visitan " + std::to_string(kDefaultSimultaneousVisits) +
                      " relojes a la vez";
    return setting;
}

}  // namespace corwin::exporter
