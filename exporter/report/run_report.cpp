/*
 * Turns a run's report into the codes and Spanish words that logs, summaries and the metrics use,
 * and back. Terminal outcomes map both ways through one fixed table, and mail results through a
 * switch plus a fixed list. Run kinds and exit statuses get their own codes and phrases.
 * RunReport's counters (read, failedNames, records, setAside) each walk its terminals, and
 * summaryLine joins them into one line. isoMoment writes a moment as local time with its UTC
 * offset, and parseIsoMoment reads that form, or one ending in Z, back to a time point to the
 * second.
 */
#include "exporter/report/run_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace corwin::exporter {

namespace {

// One row per outcome: the code that labels and stored text use, and the Spanish phrase for logs
// and summaries.
struct OutcomeNames {
    TerminalOutcome outcome;
    std::string_view code;
    std::string_view text;
};

// Row order counts: allOutcomes keeps it, and outcomeFromCode returns the first row whose code
// matches.
constexpr std::array<OutcomeNames, 10> kOutcomes{{
    {TerminalOutcome::Read, "read", "leído y borrado"},
    {TerminalOutcome::NotCleared, "not_cleared", "NO se borra"},
    {TerminalOutcome::Refused, "refused", "rechazó la conexión"},
    {TerminalOutcome::NoAnswer, "no_answer", "NO contesta"},
    {TerminalOutcome::LinkFailed, "link_failed", "falló la conexión"},
    {TerminalOutcome::InvalidAddress, "invalid_address", "dirección no válida"},
    {TerminalOutcome::NameNotResolved, "name_not_resolved", "nombre no resuelto"},
    {TerminalOutcome::Unregistered, "unregistered", "NO registrado"},
    {TerminalOutcome::NotVisited, "not_visited", "no se visitó"},
    {TerminalOutcome::Answered, "answered", "contesta"},
}};

// A linear search over the ten rows, dereferenced directly, so every outcome passed here has to
// have a row in kOutcomes.
const OutcomeNames& namesOf(TerminalOutcome outcome) {
    return *std::find_if(kOutcomes.begin(), kOutcomes.end(),
                         [&](const OutcomeNames& n) { return n.outcome == outcome; });
}

// The failed terminals the summary names before "y N más".
constexpr std::size_t kNamedFailures = 10;

}  // namespace

std::string_view outcomeCode(TerminalOutcome outcome) {
    return namesOf(outcome).code;
}

// The match is exact and case-sensitive, so "READ" or any code without a row gives nullopt.
std::optional<TerminalOutcome> outcomeFromCode(std::string_view code) {
    for (const OutcomeNames& n : kOutcomes) {
        if (n.code == code) return n.outcome;
    }
    return std::nullopt;
}

// Passes the terminal's position, name, description and number, with `of` unchanged, to the
// overload that takes them one by one.
std::string terminalLabel(const TerminalReport& terminal, int of) {
    return terminalLabel(terminal.position, terminal.name, terminal.description, terminal.number,
                         of);
}

// The outcome's phrase plus its detail. Read and NotCleared add the reason, the record count, and
// the set-aside and left counts when each is above zero. Unregistered adds a fixed note, and every
// other outcome adds the reason in parentheses. Example: Read with no reason, 120 records, 2 set
// aside and 0 left gives "leído y borrado, 120 registros, 2 apartados".
std::string visitText(const TerminalReport& terminal) {
    std::string text(outcomeText(terminal.outcome));
    switch (terminal.outcome) {
        case TerminalOutcome::Read:
        case TerminalOutcome::NotCleared:
            if (!terminal.reason.empty()) text += ": " + terminal.reason;
            text += ", " + std::to_string(terminal.records) + " registros";
            if (terminal.setAside > 0) text += ", " + std::to_string(terminal.setAside) + " apartados";
            // `left` is optional: both no value and zero add nothing.
            if (terminal.left && *terminal.left > 0)
                text += ", " + std::to_string(*terminal.left) + " quedan en el reloj";
            break;
        case TerminalOutcome::Unregistered:
            text += ", no se lee ni se borra";
            break;
        default:
            if (!terminal.reason.empty()) text += " (" + terminal.reason + ")";
            break;
    }
    return text;
}

// Only three causes have outcomes of their own. Every other cause, None included, breaks out of
// the switch and lands on LinkFailed.
TerminalOutcome linkOutcome(LinkCause cause) {
    switch (cause) {
        case LinkCause::Refused:
            return TerminalOutcome::Refused;
        case LinkCause::NoAnswer:
            return TerminalOutcome::NoAnswer;
        case LinkCause::NameNotResolved:
            return TerminalOutcome::NameNotResolved;
        case LinkCause::None:
        case LinkCause::HungUp:
        case LinkCause::PasswordWanted:
        case LinkCause::BadReply:
        case LinkCause::Unreachable:
        case LinkCause::Broken:
            break;
    }
    return TerminalOutcome::LinkFailed;
}

const std::vector<TerminalOutcome>& allOutcomes() {
    // Built once, on the first call, from the table in its order. Answered is left out, which
    // leaves nine outcomes.
    static const std::vector<TerminalOutcome> all = [] {
        std::vector<TerminalOutcome> v;
        for (const OutcomeNames& n : kOutcomes) {
            if (n.outcome != TerminalOutcome::Answered) v.push_back(n.outcome);
        }
        return v;
    }();
    return all;
}

std::string_view outcomeText(TerminalOutcome outcome) {
    return namesOf(outcome).text;
}

// Nothing breaks out and gets "none", as does any value outside the five listed.
std::string_view mailCode(MailResult mail) {
    switch (mail) {
        case MailResult::Sent:
            return "sent";
        case MailResult::NotSent:
            return "not_sent";
        case MailResult::Unknown:
            return "unknown";
        case MailResult::Waiting:
            return "waiting";
        case MailResult::Nothing:
            break;
    }
    return "none";
}

// mailFromCode tries the results in this order.
const std::vector<MailResult>& allMailResults() {
    static const std::vector<MailResult> all{MailResult::Nothing, MailResult::Sent,
                                             MailResult::NotSent, MailResult::Unknown,
                                             MailResult::Waiting};
    return all;
}

// Inverse of mailCode: a code that none of the five results gives returns nullopt.
std::optional<MailResult> mailFromCode(std::string_view code) {
    for (const MailResult m : allMailResults()) {
        if (mailCode(m) == code) return m;
    }
    return std::nullopt;
}

// There is no percentage unless both counts are known and the capacity is above zero. `stored` is
// widened to 64 bits so that multiplying by 100 cannot overflow an int. The division truncates:
// 1999 of 3000 gives 199900 / 3000 = 66.
std::optional<int> TerminalHealth::fillPercent() const {
    if (!stored || !capacity || *capacity <= 0) return std::nullopt;
    return static_cast<int>(std::int64_t{*stored} * 100 / *capacity);
}

// Only Read counts here; a terminal read but NotCleared does not.
int RunReport::read() const {
    return static_cast<int>(std::count_if(terminals.begin(), terminals.end(), [](const auto& t) {
        return t.outcome == TerminalOutcome::Read;
    }));
}

std::vector<std::string> RunReport::failedNames() const {
    std::vector<std::string> names;
    for (const TerminalReport& t : terminals) {
        // A terminal the run never reached is not one that failed.
        if (t.outcome != TerminalOutcome::Read && t.outcome != TerminalOutcome::NotVisited) {
            names.push_back(t.name);
        }
    }
    return names;
}

// Summed in 64 bits, since the count over many terminals can pass an int.
std::int64_t RunReport::records() const {
    std::int64_t sum = 0;
    for (const TerminalReport& t : terminals) sum += t.records;
    return sum;
}

std::int64_t RunReport::setAside() const {
    std::int64_t sum = 0;
    for (const TerminalReport& t : terminals) sum += t.setAside;
    return sum;
}

// The terminal count comes from `declared`, not from the size of `terminals`. Example: 30
// declared, 27 read and 12 failures names the first ten failures, then " y 2 más".
std::string summaryLine(const RunReport& report, MailResult mail) {
    const std::vector<std::string> failed = report.failedNames();
    std::string text = "Resumen: " + std::to_string(report.declared) + " relojes, " +
                       std::to_string(report.read()) + " leídos, " +
                       std::to_string(static_cast<std::int64_t>(failed.size())) + " con falla";
    if (!failed.empty()) {
        // Ten are named at most: a long list of failures keeps the line short.
        const std::size_t named = std::min(failed.size(), kNamedFailures);
        text += " (";
        for (std::size_t i = 0; i < named; ++i) {
            if (i > 0) text += ", ";
            text += failed[i];
        }
        if (failed.size() > named) {
            text += " y " + std::to_string(static_cast<std::int64_t>(failed.size() - named)) + " más";
        }
        text += ")";
    }
    text += ", " + std::to_string(report.records()) + " registros, " + std::to_string(report.setAside()) +
            " apartados, ";
    switch (mail) {
        case MailResult::Sent:
            text += "correo enviado";
            break;
        case MailResult::NotSent:
            text += "correo NO enviado";
            break;
        case MailResult::Unknown:
            text += "correo sin confirmar (se envía de nuevo sin cambios)";
            break;
        case MailResult::Waiting:
            // A Waiting result without a time shows "?".
            text += "correo a las " + (report.mailAt.empty() ? std::string("?") : report.mailAt);
            break;
        case MailResult::Nothing:
            text += "sin correo";
            break;
    }
    // Unclaimed journal entries are listed the same way, at most ten by name. The wording is
    // singular only for exactly one entry.
    if (const auto left = report.unclaimed.size(); left > 0) {
        text += ", " + std::to_string(static_cast<std::int64_t>(left)) +
                (left == 1 ? " entrada del Diario sin reclamar ("
                           : " entradas del Diario sin reclamar (");
        const std::size_t named = std::min(left, kNamedFailures);
        for (std::size_t i = 0; i < named; ++i) text += (i > 0 ? ", " : "") + report.unclaimed[i];
        if (left > named) text += " y " + std::to_string(static_cast<std::int64_t>(left - named)) + " más";
        text += ")";
    }
    return text;
}

// Run gets "run" through the break after the switch.
std::string_view kindCode(RunKind kind) {
    switch (kind) {
        case RunKind::Run:
            break;
        case RunKind::Check:
            return "check";
        case RunKind::TestMail:
            return "test_mail";
        case RunKind::TestAlert:
            return "test_alert";
    }
    return "run";
}

// Any code other than the three listed reads as Run.
RunKind kindFromCode(std::string_view code) {
    if (code == "check") return RunKind::Check;
    if (code == "test_mail") return RunKind::TestMail;
    if (code == "test_alert") return RunKind::TestAlert;
    return RunKind::Run;
}

std::string_view kindText(RunKind kind) {
    switch (kind) {
        case RunKind::Run:
            break;
        case RunKind::Check:
            return "revisión";
        case RunKind::TestMail:
            return "prueba de correo";
        case RunKind::TestAlert:
            return "prueba de aviso";
    }
    return "corrida";
}

// A report without a status did not end. The two test kinds have their own words only for 0 and 5,
// and their other statuses fall through to the general table. A check changes the words for 0, 5
// and 6. A number the table lacks gives "estado desconocido".
std::string statusMeaning(const RunReport& report) {
    if (!report.status) return "no terminó";
    const bool check = report.kind == RunKind::Check;
    if (report.kind == RunKind::TestMail) {
        if (*report.status == 0) return "correo aceptado";
        if (*report.status == 5) return "falló el correo";
    }
    if (report.kind == RunKind::TestAlert) {
        if (*report.status == 0) return "aviso tomado";
        if (*report.status == 5) return "falló el aviso";
    }
    switch (*report.status) {
        case 0:
            return check ? "sin fallas" : "terminada";
        case 1:
            return "otra detención";
        case 2:
            return "falta la configuración";
        case 3:
            return "sin relojes";
        case 4:
            return "reloj no registrado";
        case 5:
            return check ? "falló el acceso al correo" : "falló el correo";
        case 6:
            return check ? "con fallas" : "incompleta";
        case 7:
            return "ya había otra corrida";
        case 8:
            return "detenida por una señal";
        case 9:
            return "valor de [Exportador] no tomado";
        default:
            return "estado desconocido";
    }
}

// to_time_t drops any fraction of a second. tm_gmtoff, the seconds east of UTC that localtime_r
// fills in, becomes minutes, then a sign, hours and minutes. Example: -10800 s becomes -180 min,
// which is "-03:00".
std::string isoMoment(WallClock::time_point moment) {
    const std::time_t seconds = WallClock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;
    const long hours = (offset < 0 ? -offset : offset) / 60;
    const long minutes = (offset < 0 ? -offset : offset) % 60;
    char zone[24];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', hours, minutes);
    return std::string(text) + zone;
}

// Only two lengths are taken: 20 characters ending in Z, or 25 ending in ±HH:MM with its colon.
// Any other text, including trailing characters, gives nullopt.
std::optional<WallClock::time_point> parseIsoMoment(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM / -HH:MM.
    const auto number = [&](std::size_t at, std::size_t digits, int& out) {
        if (at + digits > text.size()) return false;
        const char* first = text.data() + at;
        const auto [end, ec] = std::from_chars(first, first + digits, out);
        return ec == std::errc() && end == first + digits;
    };
    const auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(0, 4, year) || !is(4, '-') || !number(5, 2, month) || !is(7, '-') ||
        !number(8, 2, day) || !is(10, 'T') || !number(11, 2, hour) || !is(13, ':') ||
        !number(14, 2, minute) || !is(16, ':') || !number(17, 2, second)) {
        return std::nullopt;
    }
    long offsetSeconds = 0;
    if (is(19, 'Z') && text.size() == 20) {
        offsetSeconds = 0;
    } else if ((is(19, '+') || is(19, '-')) && text.size() == 25 && is(22, ':')) {
        int oh = 0, om = 0;
        if (!number(20, 2, oh) || !number(23, 2, om)) return std::nullopt;
        // The offset is subtracted, not added: in "10:00:00+02:00" it is +7200 s, so the moment is
        // 08:00 UTC.
        offsetSeconds = (oh * 60L + om) * 60L * (is(19, '-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // A second of 60 passes, allowing for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm takes the fields as UTC, unlike mktime, which would apply the host's zone a second
    // time.
    const std::time_t seconds = ::timegm(&utc);
    return WallClock::from_time_t(seconds - offsetSeconds);
}

}  // namespace corwin::exporter
