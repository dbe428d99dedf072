/*
 * Reads section [Exportador] into an ExporterSettings. readExporterSettings starts from the
 * struct's defaults and calls one reader per key in a fixed order, which is the order in which
 * problems are listed. Each reader takes the trimmed value through SectionReader and returns on an
 * empty one, so the default stays. On a value it does not accept, a reader leaves the setting
 * untouched and records a SettingProblem through notTaken. parseMailSchedule and parseContact do
 * the parsing for their keys and return their own problem text, which the readers pass on.
 */
#include "exporter/config/exporter_settings.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "exporter/base/failure.h"
#include "exporter/base/input_file.h"
#include "exporter/base/time_zone.h"
#include "exporter/config/command_words.h"
#include "runtime/file_system.h"
#include "runtime/profile.h"
#include "runtime/text.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// A whole number written in decimal digits alone, held to `most`; none for
// anything else.
std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t most) {
    // Only digits are accepted, so a sign, blank or decimal point gives none; leading zeros are
    // fine ("007" is 7).
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int64 is clamped rather than refused: "99999999999999999999" with
    // `most` 36600 gives 36600.
    if (ec == std::errc::result_out_of_range || value > most) value = most;
    return value;
}

std::optional<int> twoDigits(std::string_view text, int most) {
    // Exactly two digits are required, so "7" is refused and "07" gives 7.
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    const int n = (text[0] - '0') * 10 + (text[1] - '0');
    if (n > most) return std::nullopt;
    return n;
}

// Reads the keys of [Exportador] one by one, each trimmed, noting the values
// not taken.
class SectionReader {
  public:
    // Holds references to the path and the settings, so the reader must not outlive either.
    SectionReader(const fs::path& config, ExporterSettings& settings)
        : config_(config), settings_(settings) {}

    // The value of `key`, trimmed; empty when absent.
    std::string value(const char* key) const {
        return Trim(toolbox::readIniStr(config_, kExporterSection, key, ""));
    }
    void notTaken(const char* key, std::string text) {
        settings_.problems.push_back({key, std::move(text)});
    }

  private:
    const fs::path& config_;
    ExporterSettings& settings_;
};

void readSimultaneous(SectionReader& section, ExporterSettings& settings) {
    const std::string text = section.value("Simultaneos");
    if (text.empty()) return;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus and stops at the first non-digit. "-3" therefore parses
    // but fails the range check, and "4x" fails the end check.
    if (ec == std::errc() && end == text.data() + text.size() && value >= 1 &&
        value <= kMostSimultaneousVisits) {
        settings.simultaneous = value;
        return;
    }
    section.notTaken("Simultaneos", "Simultaneos=" + text + " de [" + kExporterSection +
                                        "] no es un número de 1 a " +
                                        std::to_string(kMostSimultaneousVisits) + "; se visitan " +
                                        std::to_string(kDefaultSimultaneousVisits) +
                                        " relojes a la vez");
}

void readVisitLimit(SectionReader& section, ExporterSettings& settings) {
    const std::string text = section.value("LimiteReloj");
    if (text.empty()) return;
    // Longer limits are held to a century: a number too large to count
    // still means "as long as it takes".
    constexpr std::int64_t kMostMinutes = 100LL * 366 * 24 * 60;
    if (const auto minutes = wholeNumber(text, kMostMinutes); minutes && *minutes >= 1) {
        settings.visitLimit = std::chrono::minutes(*minutes);
        return;
    }
    section.notTaken("LimiteReloj",
                     "LimiteReloj=" + text +
                         " de [Exportador] no es un número entero de minutos de 1 o más; cada "
                         "visita a un reloj dura a lo más " +
                         std::to_string(kDefaultVisitLimitMinutes) + " minutos");
}

void readMailTimes(SectionReader& section, ExporterSettings& settings) {
    MailScheduleSetting schedule = parseMailSchedule(section.value("Envio"));
    settings.mailTimes = std::move(schedule.minutes);
    if (!schedule.problem.empty()) section.notTaken("Envio", std::move(schedule.problem));
}

void readBackupDays(SectionReader& section, ExporterSettings& settings) {
    const std::string text = section.value("ConservarDias");
    if (text.empty()) return;
    // More than a century is a century: the files are kept about as long.
    constexpr int kMostDays = 100 * 366;
    if (const auto days = wholeNumber(text, kMostDays)) {
        settings.keepBackupDays = static_cast<int>(*days);
        return;
    }
    section.notTaken("ConservarDias",
                     "ConservarDias=" + text +
                         " de [Exportador] no es un número entero de días de 0 o más; se "
                         "conservan todos los respaldos");
}

void readAlertRepeat(SectionReader& section, ExporterSettings& settings) {
    const std::string text = section.value("AvisoRepetir");
    if (text.empty()) return;
    // Longer spans are held to a century: a number too large to count
    // still means "hardly ever".
    constexpr std::int64_t kMostHours = 100LL * 366 * 24;
    if (const auto hours = wholeNumber(text, kMostHours)) {
        settings.alertRepeat = std::chrono::hours(*hours);
        return;
    }
    section.notTaken("AvisoRepetir",
                     "AvisoRepetir=" + text +
                         " de [Exportador] no es un número entero de horas de 0 o más; el aviso "
                         "se repite a las " +
                         std::to_string(kDefaultAlertRepeat.count()) + " h");
}

void readHealth(SectionReader& section, ExporterSettings& settings) {
    HealthLimits& limits = settings.health;
    // The three keys are read independently, so a bad value for one still lets the others be
    // taken.
    if (const std::string text = section.value("DiferenciaMaxima"); !text.empty()) {
        // A tolerance of more than a century is a century: no clock is ever
        // that far off.
        constexpr std::int64_t kMostSeconds = 100LL * 366 * 24 * 60 * 60;
        if (const auto seconds = wholeNumber(text, kMostSeconds)) {
            limits.clockTolerance = *seconds;
        } else {
            section.notTaken(
                "DiferenciaMaxima",
                "DiferenciaMaxima=" + text +
                    " de [Exportador] no es un número entero de segundos de 0 o más; se avisa de "
                    "una diferencia de más de " +
                    std::to_string(kDefaultClockToleranceSeconds) + " segundos");
        }
    }
    if (const std::string text = section.value("LlenadoMaximo"); !text.empty()) {
        // The cap of 1000 only bounds the parse; "5000" clamps to 1000 and is then refused by the
        // 1–100 check.
        const auto percent = wholeNumber(text, 1000);
        if (percent && *percent >= 1 && *percent <= 100) {
            limits.fillLimit = static_cast<int>(*percent);
        } else {
            section.notTaken("LlenadoMaximo",
                             "LlenadoMaximo=" + text +
                                 " de [Exportador] no es un porcentaje entero de 1 a 100; se "
                                 "avisa de una memoria de registros al " +
                                 std::to_string(kDefaultFillLimitPercent) + " % o más");
        }
    }
    if (const std::string text = section.value("AjustarHora"); !text.empty()) {
        // Matching ignores case, and both "si" and "sí" are accepted.
        if (equalsNoCase(text, "no")) {
            limits.adjustment = ClockAdjustment::Never;
        } else if (equalsNoCase(text, "si") || equalsNoCase(text, "sí")) {
            limits.adjustment = ClockAdjustment::WhenSynchronised;
        } else if (equalsNoCase(text, "siempre")) {
            limits.adjustment = ClockAdjustment::Always;
        } else {
            section.notTaken("AjustarHora", "AjustarHora=" + text +
                                                " de [Exportador] no es no, si ni siempre; no se "
                                                "ajusta la hora de ningún reloj");
        }
    }
}

void readTimeZone(SectionReader& section, ExporterSettings& settings) {
    const std::string text = section.value("ZonaHoraria");
    if (text.empty()) return;
    const ZoneLookup lookup = findTimeZone(text);
    // Only the name is stored, and only once the zone has been found; the lookup result itself is
    // not kept here.
    if (lookup.zone) {
        settings.timeZone = text;
        return;
    }
    section.notTaken("ZonaHoraria",
                     "ZonaHoraria=" + text + " de [Exportador] " + lookup.problem +
                         "; los relojes sin zona en la lista se comparan con la hora del equipo");
}

void readOutlets(SectionReader& section, ExporterSettings& settings) {
    if (const std::string metrics = section.value("Metricas"); !metrics.empty()) {
        const fs::path file(metrics);
        // A relative name is below the install root.
        settings.metricsFile = file.is_absolute() ? file : installRoot() / file;
    }
    if (const std::string page = section.value("Pagina"); !page.empty()) {
        const fs::path file(page);
        settings.statusPage = file.is_absolute() ? file : installRoot() / file;
    }
    // The address is taken as written, with no check of its form.
    if (std::string address = section.value("Aviso"); !address.empty()) {
        settings.alertAddress = std::move(address);
    }
}

void readAlertCommand(const fs::path& config, SectionReader& section, ExporterSettings& settings) {
    // A command line may be longer than the other values: it often holds a
    // web address and a header or two.
    constexpr std::size_t kMostCharacters = 4096;
    // The value is read directly rather than through SectionReader so that a line longer than the
    // other values can be read; the read is allowed one character past the limit.
    std::string text = profile::readString(config, kExporterSection, "AvisoComando", "",
                                           kMostCharacters + 1);
    // NUL characters are removed before trimming, so they can neither cut the command short nor
    // reach the split.
    std::erase(text, '\0');
    text = Trim(text);
    if (text.empty()) return;
    // Captures `text` by reference, so the message shows the trimmed value.
    const auto notTaken = [&](const std::string& why) {
        section.notTaken("AvisoComando", "AvisoComando=" + text + " de [Exportador] " + why +
                                             "; los avisos no se entregan a ninguna orden");
    };
    // Anything of kMostCharacters or more is refused, so the longest command taken is 4095
    // characters, the number the message gives.
    if (Len(text) >= static_cast<long>(kMostCharacters)) {
        notTaken("tiene más de " + std::to_string(kMostCharacters - 1) + " caracteres");
        return;
    }
    CommandWords split = splitCommandWords(text);
    if (!split.problem.empty()) {
        notTaken("no se puede separar en palabras: " + split.problem);
        return;
    }
    settings.alertCommand = std::move(split.words);
}

void readContact(SectionReader& section, ExporterSettings& settings) {
    // An empty value gives no lines and no problem; only too many lines is a problem.
    ContactSetting contact = parseContact(section.value("Contacto"));
    settings.contact = std::move(contact.lines);
    if (!contact.problem.empty()) section.notTaken("Contacto", std::move(contact.problem));
}

}  // namespace

// Returns the first problem with that key. The pointer is into `problems`, so it is invalidated
// when that vector changes.
const SettingProblem* ExporterSettings::problemOf(std::string_view key) const {
    const auto it = std::find_if(problems.begin(), problems.end(),
                                 [&](const SettingProblem& p) { return p.key == key; });
    return it == problems.end() ? nullptr : &*it;
}

ExporterSettings readExporterSettings(const fs::path& config) {
    ExporterSettings settings;
    SectionReader section(config, settings);
    readSimultaneous(section, settings);
    readVisitLimit(section, settings);
    readMailTimes(section, settings);
    readBackupDays(section, settings);
    readAlertRepeat(section, settings);
    readHealth(section, settings);
    readTimeZone(section, settings);
    readOutlets(section, settings);
    readAlertCommand(config, section, settings);
    readContact(section, settings);
    return settings;
}

ExporterSettings readExporterSettingsOrDefaults(const fs::path& config) {
    ExporterSettings settings;
    // A file that configFileProblem rejects gives the defaults without any read.
    if (configFileProblem(config)) return settings;
    // Any failure of the read is swallowed. Since `settings` is assigned only when
    // readExporterSettings returns, a read that fails partway leaves every default in place, and a
    // missing file does the same.
    [[maybe_unused]] const auto unreadable = failureIn([&] {
        if (fileExists(config)) settings = readExporterSettings(config);
    });
    return settings;
}

MailScheduleSetting parseMailSchedule(std::string_view text) {
    MailScheduleSetting setting;
    const std::string trimmed = Trim(std::string(text));
    if (trimmed.empty()) return setting;
    std::vector<int> minutes;
    std::string_view rest = trimmed;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Each item is cut at the first colon, and both halves must be exactly two digits. "07:30"
        // gives 450, while "7:30", "08:00:00" and the empty item after a trailing comma are all
        // refused.
        const std::string item = Trim(std::string(rest.substr(0, comma)));
        const std::size_t colon = item.find(':');
        const auto hour = colon == std::string::npos
                              ? std::nullopt
                              : twoDigits(std::string_view(item).substr(0, colon), 23);
        const auto minute = colon == std::string::npos
                                ? std::nullopt
                                : twoDigits(std::string_view(item).substr(colon + 1), 59);
        // One bad item drops the whole list: `minutes` stays empty, so every run mails.
        if (!hour || !minute) {
            setting.problem = "Envio=" + trimmed +
                              " de [Exportador] no es una lista de horas HH:MM separadas por "
                              "comas; cada corrida envía el archivo";
            return setting;
        }
        minutes.push_back(*hour * 60 + *minute);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // Sorting and removing repeats turns "18:00, 08:00,08:00" into [480, 1080].
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    setting.minutes = std::move(minutes);
    return setting;
}

ContactSetting parseContact(std::string_view text) {
    ContactSetting setting;
    std::vector<std::string> lines;
    // `start` runs up to and including the end so the text after the last bar is read. find
    // returning npos is clamped to the end, so "a||b|" gives ["a", "b"].
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t bar = std::min(text.find('|', start), text.size());
        if (std::string line = Trim(text.substr(start, bar - start)); !line.empty())
            lines.push_back(std::move(line));
        start = bar + 1;
    }
    // The count is checked after empty lines are dropped. When it is too high, no lines are kept
    // at all.
    if (lines.size() > kMostContactLines) {
        setting.problem = "Contacto=" + Trim(text) + " de [Exportador] tiene " + std::to_string(lines.size()) +
                          " líneas, más de las " + std::to_string(kMostContactLines) +
                          " que caben en el correo; el correo nombra la cuenta que lo envía y "
                          "el equipo";
        return setting;
    }
    setting.lines = std::move(lines);
    return setting;
}

}  // namespace corwin::exporter
