#include "exporter/program/installation_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/account_names.h"
#include "exporter/base/cancel_token.h"
#include "exporter/base/failure.h"
#include "exporter/base/input_file.h"
#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/base/system_error_text.h"
#include "exporter/config/exporter_settings.h"
#include "exporter/config/list_directives.h"
#include "exporter/config/terminal_list.h"
#include "exporter/config/terminal_register.h"
#include "exporter/mail/mail_settings.h"
#include "exporter/mail/record_mail.h"
#include "exporter/program/startup.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_records.h"
#include "exporter/run/terminal_health.h"
#include "exporter/terminal/protocol.h"
#include "exporter/run/visit_decision.h"
#include "exporter/run/visit_log.h"
#include "exporter/terminal/terminal_fetch.h"
#include "runtime/file_system.h"
#include "runtime/journal_stream.h"
#include "runtime/posix_file.h"
#include "runtime/quoted_text.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/config_access.h"

namespace corwin::exporter {

namespace {

constexpr const char* kSettingsSection = "SetUp.System";

class Report {
  public:
    Report(std::ostream& out, RunReport* findings) : out_(out), findings_(findings) {}
    // One finding: on the output and in the run log; an error or a warning
    // is also one of the check's reasons.
    void line(const std::string& text, LogPriority priority = LogPriority::Info) {
        out_ << logPriority(priority) << text << "\n";
        logEntry(text);
        if (findings_ && priority != LogPriority::Info) findings_->problems.push_back(text);
    }

  private:
    std::ostream& out_;
    RunReport* findings_;
};

// What a check holds each terminal to, and the clock it compares theirs with.
struct CheckLimits {
    LinkLimits link;
    HealthLimits health;
    const HostClock& hostClock;
    std::int32_t port;
};

// Checks one terminal of the list; true when it answered, is registered and
// has a number of its own. Its clock and storage are said, and warned of,
// but leave it good.
// What a terminal that answered said: its number, model, register entry,
// count and health, and a number another terminal of the list has too. True
// when it is registered and its number is its own.
bool reportAnswer(Report& report, const std::string& name, const std::string& address,
                  const VisitDecision& decision, const HealthLimits& limits,
                  TerminalNumbers& numbers, TerminalReport& found) {
    found.number = decision.number;
    found.left = decision.count;
    found.health = decision.health;
    bool good = false;
    std::string entry;
    std::string advice;
    if (const Failure* unread = decision.failureAt(VisitStage::Register)) {
        entry = "el registro de relojes no se puede leer; " + failureText(*unread);
    } else if (decision.unregistered) {
        found.outcome = TerminalOutcome::Unregistered;
        found.reason =
            "su modelo «" + quotedText(decision.model) + "» no está registrado en [Relojes]";
        entry = "NO registrado en [Relojes]";
        advice = registerEntryAdvice(decision.model, decision.registerSize);
    } else {
        entry = "registrado, tipo " + std::to_string(decision.type);
        found.outcome = TerminalOutcome::Answered;
        good = true;
    }
    report.line(name + ": número " + std::to_string(decision.number) + ", modelo «" +
                    decision.model + "», " + entry + ", " + std::to_string(decision.count) +
                    " registros",
                good ? LogPriority::Info : LogPriority::Error);
    // Its number told, the terminal's lines name it too.
    const std::string known = terminalLabel(found);
    if (!advice.empty()) report.line(known + ": " + advice, LogPriority::Error);
    if (const auto health = healthLine(known, found.health)) report.line(*health);
    for (const std::string& warning : healthWarnings(known, found.health, limits)) {
        report.line(warning, LogPriority::Warning);
    }
    if (decision.sameNumberAs) {
        report.line(known + ": el " + *decision.sameNumberAs + " tiene el mismo número " +
                        std::to_string(decision.number) +
                        "; en el archivo de registros no se distingue qué registro viene de "
                        "cuál (asigne a cada reloj un número propio)",
                    LogPriority::Warning);
        good = false;
    }
    numbers.note(decision.number, address,
                 terminalLabel(found.position, found.name, found.description, std::nullopt));
    return good;
}

bool checkTerminal(TerminalLink& device, const CheckLimits& limits, Report& report,
                   const TerminalEntry& entry, const RegisterView& registerView,
                   TerminalNumbers& numbers, TerminalReport& found) {
    const int i = entry.position;
    const std::string& line = entry.line;
    found.position = i;
    found.line = quotedText(line);
    found.name = quotedText(lineName(line));
    found.description = quotedText(lineDescription(line));
    found.outcome = TerminalOutcome::InvalidAddress;
    if (const auto& problem = entry.problem) {
        found.reason = *problem;
        report.line(invalidAddressText(entry), LogPriority::Error);
        return false;
    }
    if (const auto& unreadable = entry.unreadable) {
        found.name = quotedText(addressToken(line));
        found.reason = "la dirección no se puede leer";
        report.line("Reloj " + std::to_string(i) + ": línea «" + quotedText(line) +
                        "», la dirección no se puede leer; " + failureText(*unreadable),
                    LogPriority::Error);
        return false;
    }
    const std::string& address = entry.address;
    found.address = address;
    found.name = address;
    found.outcome = TerminalOutcome::LinkFailed;
    found.site = quotedText(entry.site);
    found.zone = entry.zone;
    const std::string name = terminalLabel(found);
    report.line("Reloj " + std::to_string(i) + ": línea «" + quotedText(line) + "», dirección " +
                address);
    if (const auto scope = scopeText(entry)) {
        report.line(name + ": " + *scope);
    }
    if (entry.zoneProblem) report.line(zoneProblemText(entry), LogPriority::Error);
    // The run's own conversation, up to the record count: nothing is loaded.
    // The fetch is given no register, so the counters are asked also of a
    // terminal it does not know; the run's decision looks it up.
    const CancelToken never;
    const TerminalTarget target{address, entry.host, entry.port.value_or(limits.port),
                                entry.kind == AddressKind::Name};
    Fetch fetch = fetchTerminal(LinkHandle(device), target, limits.link, std::nullopt,
                                FetchDepth::Counters, never, limits.hostClock,
                                systemNameResolver());
    nameFailures(fetch.value, name);
    readHostTimeIn(fetch.value, entry.timeZone.get());
    const FetchedTerminal& fetched = fetch.value;
    if (!fetched.resolvedTo.empty()) {
        report.line(name + ": " + fetched.hostName + " es " + fetched.resolvedTo);
    }
    const VisitDecision decision =
        decideVisit(fetched, registerView, limits.health, {numbers, 0}, {});
    // The first failure that ends the check of this terminal: the log that
    // cannot take its connection, then the link's, the identity's, the count's.
    std::optional<Failure> failure = logConnection(fetched, name);
    for (const VisitStage stage : {VisitStage::Connection, VisitStage::Identity, VisitStage::Count}) {
        if (const Failure* f = fetched.failureAt(stage); f && !failure) failure = *f;
        if (stage == VisitStage::Connection && !failure && !fetched.connected) break;
    }
    bool good = false;
    if (failure) {
        found.outcome = TerminalOutcome::LinkFailed;
        found.reason = failureText(*failure);
        report.line(name + ": " + failureText(*failure), LogPriority::Error);
    } else if (!fetched.connected) {
        found.outcome = decision.outcome;
        found.reason = fetched.linkFailure.reason;
        if (fetched.linkFailure.cause == LinkCause::NameNotResolved) {
            report.line(name + ": " + fetched.linkFailure.reason, LogPriority::Error);
            return false;
        }
        report.line(name + ": NO contesta", LogPriority::Error);
        report.line(name + ": Conexión FALLIDA, causa: " + fetched.linkFailure.reason,
                    LogPriority::Error);
    } else {
        good = reportAnswer(report, name, address, decision, limits.health, numbers, found);
        const auto& clock = decision.health.clock;
        if (entry.zone.empty() && clock && decision.health.clockWarning &&
            looksLikeZoneMismatch(clock->offset)) {
            report.line("AVISO: " + terminalLabel(found) +
                            ": la diferencia parece de zona horaria, no de reloj: el equipo está "
                            "en la zona " + hostTimeZoneName() +
                            "; indique la del reloj con «# Zona: <zona IANA>» en la lista de "
                            "relojes o con ZonaHoraria= en [Exportador]",
                        LogPriority::Warning);
        }
    }
    // A zone that names none is an error of its lines: they are read, but
    // their clocks cannot be compared in their zone.
    if (entry.zoneProblem) good = false;
    // A close that fails changes nothing the check found; a close that went
    // is logged as the run logs it.
    if (fetched.connected && fetch.link.close().ok()) {
        logEntry(kDisconnectedLine);
    }
    return good;
}

// Warns, one line per file, about the files with attendance records (the
// record file, the backups and the rejected records), the run log and a
// configuration file holding the mail password that every user may read.
// Files the exporter makes are private; older ones keep the modes they had.
void checkFileModes(Report& report) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path config = configFilePath();
    bool holdsPassword = false;
    // An unreadable configuration is reported by the mail check below.
    ignoreFailure([&] { holdsPassword = !mail::readMailSettings(config).sealedPassword.empty(); });
    if (holdsPassword) files.push_back(config);
    files.push_back(underFolder(recordFolder(), kRecordFileName));
    const std::filesystem::path backups = backupFolder();
    for (const std::string& name : dirLookup((backups / "Rendal_*.Txt").string(), DirKind::Files))
        files.push_back(backups / name);
    files.push_back(logFilePath());
    for (const std::filesystem::path& file : files) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH))
            continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        report.line("AVISO: " + file.string() + " lo puede leer cualquier usuario (permisos " +
                        mode + "); quíteles la lectura a los demás con: chmod o-rwx " +
                        file.string(),
                    LogPriority::Warning);
    }
}

// Metricas= of [Exportador]: whether the run's user can make a file in the
// metrics file's folder, as each run does (the file is written beside and
// renamed into place). False, with a warning that names the setfacl line of
// the README, when it cannot; true when it can or the setting is absent.
bool checkMetricsFolder(Report& report, const ExporterSettings& settings) {
    const auto& file = settings.metricsFile;
    if (!file) return true;
    const std::filesystem::path folder = file->parent_path();
    const std::filesystem::path probe =
        folder / ("." + file->filename().string() + ".revision" + std::to_string(::getpid()));
    posix::FileDescriptor fd =
        posix::FileDescriptor::open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0640);
    int error = fd.valid() ? 0 : errno;
    if (fd.valid()) {
        error = fd.close();
        // The probe goes whatever its close said; a probe left behind is no
        // *.prom file, so no collector reads it.
        [[maybe_unused]] const bool removed = ::unlink(probe.c_str()) == 0;
    }
    if (error == 0) {
        report.line("Métricas: " + file->string() +
                    " (Metricas= de [Exportador]): su carpeta admite el archivo");
        return true;
    }
    const std::string user = userName(::geteuid());
    std::string advice;
    if (error == ENOENT || error == ENOTDIR) {
        advice = "; cree la carpeta o corrija Metricas=";
    } else if (error == EACCES || error == EPERM) {
        advice = "; dele permiso como en la línea setfacl de la instalación del README: sudo "
                 "setfacl -m u:" + user + ":rwx " + folder.string();
    }
    report.line("AVISO: el archivo de métricas " + file->string() +
                    " (Metricas= de [Exportador]) NO se puede escribir: el usuario " + user +
                    " no puede crear archivos en " + folder.string() + ": " +
                    systemErrorText(error) + advice,
                LogPriority::Warning);
    return false;
}

// Warns about each address of the payroll list (MailTo) and of the alert
// (Aviso=) that is not a plain local@domain address: the server would refuse
// it, or read it as something else, only when a run mails.
void checkAddresses(Report& report, const ExporterSettings& settings) {
    const std::filesystem::path config = configFilePath();
    const struct {
        std::string list;
        const char* setting;
    } lists[] = {
        {toolbox::readIniStr(config, kSettingsSection, "Opción 0  ", ""),
         "Opción 0 de [SetUp.System]"},
        {settings.alertAddress.value_or(""), "Aviso= de [Exportador]"},
    };
    for (const auto& l : lists) {
        for (const std::string& address : mail::splitRecipients(l.list)) {
            if (mail::isPlainMailAddress(mail::envelopeAddress(address))) continue;
            report.line("AVISO: la dirección de correo «" + quotedText(address) + "» (" +
                            l.setting +
                            ") no es una dirección simple nombre@dominio; el "
                            "servidor de correo puede rechazarla",
                        LogPriority::Warning);
        }
    }
}

bool checkMail(mail::MailTransport& transport, Report& report, std::optional<bool>& login) {
    const std::filesystem::path config = configFilePath();
    const std::string recipients = toolbox::readIniStr(config, kSettingsSection, "Opción 0  ", "");
    const mail::MailSettings account = mail::readMailSettings(config);
    bool good = true;
    if (Trim(recipients).empty()) {
        report.line("Correo: NO hay destinatario en [SetUp.System] Opción 0", LogPriority::Error);
        good = false;
    } else {
        report.line("Correo: destinatarios " + recipients);
    }
    report.line(mail::passwordSourceText(account));
    if (const std::string bad = mail::badEncryptionText(account); !bad.empty()) {
        report.line("Correo: ERROR: " + bad, LogPriority::Error);
        good = false;
    }
    const mail::SendResult tried = transport.login(account);
    login = tried.sent();
    if (tried.sent()) {
        report.line("Correo: acceso correcto a " + account.server + ":" +
                    std::to_string(account.port) + " como " + account.user);
    } else {
        report.line("Correo: el acceso a " + account.server + ":" + std::to_string(account.port) +
                        " falló; " + failureText(*tried.failure),
                    LogPriority::Error);
        good = false;
    }
    return good;
}

}  // namespace

ExitStatus CheckInstallation(TerminalLink& device, mail::MailTransport& transport,
                             std::ostream& out, RunReport* findings, const HostClock& hostClock,
                             std::int32_t port) {
    if (const LogWrite failure = writeLog(LogMode::Start,
                                          "Revisión de la instalación (--check): no se lee ni "
                                          "se borra ningún registro ...")) {
        out << logPriority(LogPriority::Error) << "Pakto_eMail: no se puede escribir el LOG "
            << logFilePath().string() << "; " << failureText(*failure) << "\n";
        return ExitStatus::Stopped;
    }
    Report report(out, findings);
    CheckFindings figures;
    if (findings) findings->check = figures;
    const std::filesystem::path config = configFilePath();
    if (!lookupFinds(config, kConfigFileName)) {
        report.line("NO existe AscFile de Control: [" + config.string() + "]", LogPriority::Error);
        return ExitStatus::ConfigurationRefused;
    }
    if (const auto problem = configFileProblem(config)) {
        report.line(*problem, LogPriority::Error);
        return ExitStatus::ConfigurationRefused;
    }
    report.line("AscFile de Control: " + config.string());
    // Each value of [Exportador] a run would not take as written: the run
    // goes on with its default, so the check ends SettingNotTaken on it.
    int notTaken = 0;
    const auto notTakenLine = [&](const std::string& problem) {
        if (problem.empty()) return;
        report.line("AVISO: " + problem, LogPriority::Warning);
        ++notTaken;
    };
    const ExporterSettings settings = readExporterSettings(config);
    for (const SettingProblem& problem : settings.problems) notTakenLine(problem.text);
    if (!checkMetricsFolder(report, settings)) ++notTaken;
    // The check talks with each terminal as a run would, held to the same limits.
    CheckLimits limits{{}, settings.health, hostClock, port};
    limits.link.visit = settings.visitLimit;
    checkFileModes(report);
    checkAddresses(report, settings);
    std::string listProblem;
    const ScopedList scoped = readScopedTerminalList(listProblem);
    const std::vector<std::string>& list = scoped.lines;
    report.line("Lista de relojes: " + terminalListPath().string() + ", " +
                std::to_string(list.size()) + " relojes");
    if (!listProblem.empty()) report.line(listProblem, LogPriority::Error);
    if (list.empty()) {
        report.line("NO hay Relojes Declarados", LogPriority::Error);
        return ExitStatus::NoTerminals;
    }
    std::vector<TerminalEntry> entries = terminalEntries(list);
    applyScopes(entries, scoped.scopes, settings.timeZone);
    for (const RepeatedTerminal& repeated : repeatedTerminals(entries)) {
        report.line("AVISO: " + repeatedTerminalText(repeated, list), LogPriority::Warning);
    }
    int good = 0;
    // The register as it is now, read once for every terminal.
    const RegisterView registerView = readRegisterView();
    TerminalNumbers numbers;
    std::vector<TerminalReport> found(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (checkTerminal(device, limits, report, entries[i], registerView, numbers, found[i]))
            ++good;
        const TerminalOutcome outcome = found[i].outcome;
        if (outcome == TerminalOutcome::Answered || outcome == TerminalOutcome::Unregistered ||
            found[i].number) {
            ++figures.answering;
        }
        if (outcome == TerminalOutcome::Answered) ++figures.registered;
    }
    const bool mailGood = checkMail(transport, report, figures.mailLogin);
    if (findings) {
        findings->declared = static_cast<int>(list.size());
        findings->terminals = std::move(found);
        findings->check = figures;
    }
    const bool allGood = good == static_cast<int>(list.size()) && mailGood;
    report.line("Revisión: " + std::to_string(list.size()) + " relojes, " + std::to_string(good) +
                    " correctos, correo " + (mailGood ? "correcto" : "con falla"),
                allGood && notTaken == 0 ? LogPriority::Info : LogPriority::Warning);
    // A deployment that trusts the check must not get policies other than
    // the ones typed: a value not taken outweighs a terminal that is away.
    if (notTaken > 0) {
        report.line("Revisión: " + std::to_string(notTaken) +
                        (notTaken == 1 ? " valor de [Exportador] no se toma"
                                       : " valores de [Exportador] no se toman") +
                        " como está escrito (vea cada AVISO); la revisión termina con " +
                        std::to_string(static_cast<int>(ExitStatus::SettingNotTaken)),
                    LogPriority::Warning);
        return ExitStatus::SettingNotTaken;
    }
    return allGood ? ExitStatus::Finished : ExitStatus::Incomplete;
}

}  // namespace corwin::exporter
