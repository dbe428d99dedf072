/*
 * Reads the three health keys of the exporter section into a HealthSettings whose limits start at
 * their defaults. Each key is trimmed. An absent or empty key is passed over silently, a valid one
 * replaces its limit, and an invalid one leaves the limit as it was and adds one Spanish line to
 * problems.
 */
#include "exporter/config/health_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "runtime/text.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace {

// A whole number written in decimal digits alone, held to `most`; none for
// anything else.
std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t most) {
    // Only ASCII digits pass, so a sign, a blank, a decimal point or empty text gives none: "-5"
    // and "1.5" are both rejected.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits that overflow int64 are clamped the same way as any value over most. A twenty-digit
    // text becomes most instead of failing.
    if (ec == std::errc::result_out_of_range || value > most) value = most;
    return value;
}

std::string setting(const std::filesystem::path& config, const char* key) {
    return Trim(toolbox::readIniStr(config, kExporterSection, key, ""));
}

}  // namespace

HealthSettings readHealthSettings(const std::filesystem::path& config) {
    HealthSettings read;
    HealthLimits& limits = read.limits;

    if (const std::string text = setting(config, "DiferenciaMaxima"); !text.empty()) {
        // A tolerance of more than a century is a century: no clock is ever
        // that far off.
        constexpr std::int64_t kMostSeconds = 100LL * 366 * 24 * 60 * 60;
        if (const auto seconds = wholeNumber(text, kMostSeconds)) {
            limits.clockTolerance = *seconds;
        } else {
            read.problems.push_back(
                "DiferenciaMaxima=" + text +
                " de [Exportador] no es un número entero de segundos de 0 o más; se avisa de "
                "una diferencia de más de " +
                std::to_string(kDefaultClockToleranceSeconds) + " segundos");
        }
    }

    if (const std::string text = setting(config, "LlenadoMaximo"); !text.empty()) {
        // The cap of 1000 only keeps the number small: "5000" becomes 1000 and the range check
        // below then rejects it, as it rejects "0"; "0100" reads as 100 and is taken.
        const auto percent = wholeNumber(text, 1000);
        if (percent && *percent >= 1 && *percent <= 100) {
            limits.fillLimit = static_cast<int>(*percent);
        } else {
            read.problems.push_back("LlenadoMaximo=" + text +
                                    " de [Exportador] no es un porcentaje entero de 1 a 100; se "
                                    "avisa de una memoria de registros al " +
                                    std::to_string(kDefaultFillLimitPercent) + " % o más");
        }
    }

    if (const std::string text = setting(config, "AjustarHora"); !text.empty()) {
        // Matched without regard to case, so "No" and "SIEMPRE" are taken too; any other word
        // keeps the adjustment as it was.
        if (equalsNoCase(text, "no")) {
            limits.adjustment = ClockAdjustment::Never;
        } else if (equalsNoCase(text, "si") || equalsNoCase(text, "sí")) {
            limits.adjustment = ClockAdjustment::WhenSynchronised;
        } else if (equalsNoCase(text, "siempre")) {
            limits.adjustment = ClockAdjustment::Always;
        } else {
            read.problems.push_back("AjustarHora=" + text +
                                    " de [Exportador] no es no, si ni siempre; no se ajusta la "
                                    "hora de ningún reloj");
        }
    }
    return read;
}

}  // namespace corwin::exporter
