#pragma once
// The three settings of section "SetUp.System" and those of the exporter's
// own section "Exportador" that the run uses, read once at start-up (see
// config/exporter_settings.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>

namespace corwin::exporter {

// The section of the configuration file that holds the exporter's own settings.
inline constexpr const char* kExporterSection = "Exportador";

inline constexpr int kDefaultSimultaneousVisits = 8;
inline constexpr int kMostSimultaneousVisits = 64;
inline constexpr int kDefaultVisitLimitMinutes = 10;
inline constexpr std::int64_t kDefaultClockToleranceSeconds = 120;
inline constexpr int kDefaultFillLimitPercent = 80;
// "AvisoRepetir": after how many hours the same alert goes out again.
inline constexpr std::chrono::hours kDefaultAlertRepeat{24};
// "AvisoComando": how long the alert's command may take before it is killed.
inline constexpr std::chrono::seconds kAlertCommandLimit{30};

// "AjustarHora" of [Exportador]: when a visit writes the host's time into a
// terminal whose clock is beyond the tolerance.
enum class ClockAdjustment {
    Never,             // "no": a terminal's clock is never written
    WhenSynchronised,  // "si": only while the host's own clock is synchronised
    Always,            // "siempre": whatever the host's clock
};

// What a visit holds a terminal's health to.
struct HealthLimits {
    // "DiferenciaMaxima": the seconds a terminal's clock may differ from the
    // host's before it is a warning.
    std::int64_t clockTolerance = kDefaultClockToleranceSeconds;
    // "LlenadoMaximo": the fill of its record storage, in percent, that is a
    // warning.
    int fillLimit = kDefaultFillLimitPercent;
    ClockAdjustment adjustment = ClockAdjustment::Never;
};

// The most contact lines (Contacto= of [Exportador]) the payroll mail takes:
// they fill the body's lines from the 15th, before the two empty lines that
// keep the closing texts in their places.
inline constexpr std::size_t kMostContactLines = 6;

struct Settings {
    std::string MailTo;      // "Opción 0": the address (or list) the record file goes to
    std::string ClientName;  // "Opción 1": the client's name, in the mail body
    std::string SenderName;  // "Opción 2": the sender's name, in the mail body
    // "Simultaneos" of [Exportador]: how many terminals are visited at the
    // same time (1: one after another).
    int simultaneous = kDefaultSimultaneousVisits;
    // "LimiteReloj" of [Exportador], in minutes there: how long the talk with
    // one terminal may last in a visit before it fails (NetworkTerminal).
    std::chrono::milliseconds visitLimit = std::chrono::minutes(kDefaultVisitLimitMinutes);
    // "ConservarDias" of [Exportador]: the days a backup file is kept after
    // its day; none keeps every file.
    std::optional<int> keepBackupDays{};
    // Envio= of [Exportador]: the times of day (minutes after midnight) the
    // record file is mailed; empty: every run mails.
    std::vector<int> mailTimes{};
    // DiferenciaMaxima=, LlenadoMaximo= and AjustarHora= of [Exportador].
    HealthLimits health{};
    // ZonaHoraria= of [Exportador]: the terminals' time zone where the list
    // names none; empty: the host's own.
    std::string timeZone{};
    // Contacto= of [Exportador]: the office's contact lines in the payroll
    // mail; empty: the mail names its sender account and host instead.
    std::vector<std::string> contact{};
};

}  // namespace corwin::exporter
