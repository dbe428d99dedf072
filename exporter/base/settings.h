#pragma once
// The three settings of section "SetUp.System" and the exporter's own of
// section "Exportador", read once at start-up.

#include <chrono>
#include <optional>
#include <vector>
#include <string>

namespace corwin::exporter {

// The section of the configuration file that holds the exporter's own settings.
inline constexpr const char* kExporterSection = "Exportador";

inline constexpr int kDefaultSimultaneousVisits = 8;
inline constexpr int kMostSimultaneousVisits = 64;
inline constexpr int kDefaultVisitLimitMinutes = 10;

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
};

}  // namespace corwin::exporter
