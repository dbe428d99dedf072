#pragma once
// The exporter's own settings, section [Exportador] of CorSetUp.Ini, read in
// one place: once at a run's start (and by --check, which says what a run
// would take) and handed down to the parts that use them. A value that is
// not taken as written gives its setting's default, and the reason joins
// the settings' problems, one line each, which the run logs and --check
// shows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/settings.h"

namespace corwin::exporter {

// A value of [Exportador] that was not taken.
struct SettingProblem {
    std::string key;   // "Simultaneos"
    std::string text;  // "Simultaneos=x de [Exportador] no es un número de 1 a 64; ..."

    bool operator==(const SettingProblem&) const = default;
};

struct ExporterSettings {
    // "Simultaneos": how many terminals are visited at the same time, a
    // whole number from 1 to kMostSimultaneousVisits.
    int simultaneous = kDefaultSimultaneousVisits;
    // "LimiteReloj": how many minutes the talk with one terminal may last in
    // a visit, a whole number from 1 up (held to a century).
    std::chrono::minutes visitLimit{kDefaultVisitLimitMinutes};
    // "Envio": the times of day the record file is mailed, minutes after
    // midnight, ascending, without repeats; empty: every run mails.
    std::vector<int> mailTimes;
    // "ConservarDias": the days a backup file is kept after its day, a whole
    // number from 0 up (held to a century); none keeps every file.
    std::optional<int> keepBackupDays;
    // "AvisoRepetir": a whole number of hours (held to a century), 0 never.
    std::chrono::hours alertRepeat = kDefaultAlertRepeat;
    // "DiferenciaMaxima", "LlenadoMaximo" and "AjustarHora".
    HealthLimits health;
    // "ZonaHoraria": the time zone of the terminals whose list lines name
    // none, an IANA name; empty: the host's own.
    std::string timeZone;
    // "Metricas": the metrics file, a relative name below the install root.
    std::optional<std::filesystem::path> metricsFile;
    // "Pagina": the status page, an HTML file; a relative name is below the
    // install root.
    std::optional<std::filesystem::path> statusPage;
    // "Aviso": the address (or list) the alert goes to.
    std::optional<std::string> alertAddress;
    // "AvisoComando": the program the alert is also given to, and its
    // arguments; empty when absent or when it cannot be split (a problem).
    std::vector<std::string> alertCommand;
    // How long that program may take: fixed for a run, shorter in tests.
    std::chrono::milliseconds alertCommandLimit = kAlertCommandLimit;

    // Whether an alert has anywhere to go.
    bool alerts() const { return alertAddress || !alertCommand.empty(); }
    // "Contacto": the office's contact lines in the payroll mail, '|'
    // between them, each trimmed, empty ones dropped, at most
    // kMostContactLines; empty: the mail names its sender account and host.
    std::vector<std::string> contact;

    // The values not taken, in the order of the keys above.
    std::vector<SettingProblem> problems;
    // The problem of `key`; none when its value was taken or absent.
    const SettingProblem* problemOf(std::string_view key) const;
};

// Reads [Exportador] of `config`; a missing file or key gives the default.
// A file that cannot be read raises as the configuration reader does.
ExporterSettings readExporterSettings(const std::filesystem::path& config);
// The same, for what a process does without a run's start (the records of a
// run that did not get the lock, or stopped before it read its settings): a
// configuration file the run refuses (configFileProblem) or cannot read
// gives the defaults.
ExporterSettings readExporterSettingsOrDefaults(const std::filesystem::path& config);

// The value of "Envio": "HH:MM[,HH:MM...]", 24-hour clock, blanks around
// each time allowed.
struct MailScheduleSetting {
    // Minutes after midnight, ascending, without repeats; empty: every run mails.
    std::vector<int> minutes;
    // Why the value written was not taken (every run then mails); empty when
    // it was taken or empty.
    std::string problem;
};
MailScheduleSetting parseMailSchedule(std::string_view text);

// The value of "Contacto": lines separated by '|'.
struct ContactSetting {
    std::vector<std::string> lines;
    // Why the value written was not taken (the mail then names its sender);
    // empty when it was taken or empty.
    std::string problem;
};
ContactSetting parseContact(std::string_view text);

}  // namespace corwin::exporter
