/*
 * Renders the run history into a status report, either as aligned text tables (statusText) or as a
 * JSON document (statusJson). Both walk the history backwards from its newest entry to pick the
 * entries shown and the latest entry of kind Run, skipping checks and tests; the per-terminal rows
 * come from terminalStates() over the whole history. A run still under way adds a note ahead of
 * everything else. The exit status is 0 only when the latest Run ended with status 0. Text columns
 * are padded by UTF-8 characters rather than bytes.
 */
#include "exporter/report/run_status.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "exporter/base/paths.h"
#include "exporter/report/health_json.h"
#include "exporter/report/run_history.h"

namespace corwin::exporter {

namespace {

// In the order a reader expects, not alphabetical.
using Json = nlohmann::ordered_json;
using std::chrono::duration_cast;
using std::chrono::seconds;

// The cell shown for any value that is unknown: no duration, no reported number, no last read, no
// known health.
const std::string kNone = "—";

// The entries shown, newest first.
std::vector<const RunReport*> shownRuns(const std::vector<RunReport>& history, std::size_t runs) {
    // Walks from the newest entry back and stops once `runs` are taken, so runs 0 gives an empty
    // list. A history of 5 entries with runs 3 yields entries 5, 4, 3.
    std::vector<const RunReport*> shown;
    for (auto it = history.rbegin(); it != history.rend() && shown.size() < runs; ++it) {
        shown.push_back(&*it);
    }
    return shown;
}

const RunReport* latestRun(const std::vector<RunReport>& history) {
    // Only kind Run counts, so checks, test mails and test alerts are passed over; the result is
    // nullptr when the history holds no Run.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->kind == RunKind::Run) return &*it;
    }
    return nullptr;
}

// The run whose terminals terminalStates() lists: the latest that reached
// its terminal list.
const RunReport* latestWithTerminals(const std::vector<RunReport>& history) {
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        // Skips Runs whose terminal vector is empty, so a run that stopped before its list does
        // not hide the terminals of the one before it.
        if (it->kind == RunKind::Run && !it->terminals.empty()) return &*it;
    }
    return nullptr;
}

std::string statusCell(const RunReport& report) {
    // A run with no status (it was killed) shows only the meaning; otherwise the code comes first,
    // as in "0 " followed by statusMeaning.
    if (!report.status) return statusMeaning(report);
    return std::to_string(*report.status) + " " + statusMeaning(report);
}

std::string mailText(MailResult mail) {
    // Nothing, and any value not listed, falls through to "sin correo".
    switch (mail) {
        case MailResult::Sent:
            return "enviado";
        case MailResult::NotSent:
            return "NO enviado";
        case MailResult::Unknown:
            return "sin confirmar";
        case MailResult::Waiting:
            return "en espera";
        case MailResult::Nothing:
            break;
    }
    return "sin correo";
}


std::optional<seconds> lengthOf(const RunReport& report) {
    // An entry with no status did not end, so its end is not taken as a length. A negative
    // difference, from a clock set back, is clamped to 0 s.
    if (!report.status) return std::nullopt;
    return std::max(seconds(0), duration_cast<seconds>(report.end - report.start));
}

bool unreadOverADay(const TerminalState& state, WallClock::time_point now) {
    // Marked when the history never saw the terminal read, or when the last read is strictly older
    // than kStatusUnreadLimit; a read exactly at the limit is not marked.
    return !state.lastRead || now - *state.lastRead > kStatusUnreadLimit;
}

// Columns are padded by characters, not bytes: the Spanish texts hold
// letters of two bytes.
std::size_t widthOf(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "leído" is 6 bytes and
    // counts as 5.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `headings` go on lines of their own before the rows of their index, and
// take no part in the columns' widths.
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                const std::string& indent,
                const std::map<std::size_t, std::string>& headings = {}) {
    // Widths are taken over every row, the header included, and grow to the longest row when rows
    // differ in length.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], widthOf(row[c]));
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A heading keyed by a row index prints on its own line, at the same indent, just before
        // that row.
        if (const auto heading = headings.find(r); heading != headings.end()) {
            out << indent << heading->second << "\n";
        }
        const auto& row = rows[r];
        std::string line = indent;
        // Every cell but the last is padded to its column's width plus two spaces: with widths[c]
        // = 6, "Tipo" (width 4) gets 4 spaces. The last cell is not padded, and trailing blanks
        // are trimmed so empty final cells leave none.
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - widthOf(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
}

Json runJson(const RunReport& r) {
    // end and duration_seconds are null for an entry that did not end; "failed" counts the names
    // failedNames() gives.
    const std::optional<seconds> length = lengthOf(r);
    return Json{{"kind", kindCode(r.kind)},
                {"start", isoMoment(r.start)},
                {"end", r.status ? Json(isoMoment(r.end)) : Json(nullptr)},
                {"ended", r.status.has_value()},
                {"status", r.status ? Json(*r.status) : Json(nullptr)},
                {"meaning", statusMeaning(r)},
                {"duration_seconds", length ? Json(length->count()) : Json(nullptr)},
                {"declared", r.declared},
                {"read", r.read()},
                {"failed", r.failedNames().size()},
                {"records", r.records()},
                {"set_aside", r.setAside()},
                {"mail", mailCode(r.mail)},
                {"mail_error", r.mailFailure},
                {"mail_overdue", r.mailOverdue},
                {"problems", r.problems}};
}

Json terminalJson(const TerminalState& s, WallClock::time_point now) {
    // Describes the terminal from the state's last report, but number and last_read come from the
    // state itself; seconds_since_read goes through sinceThen, so it is never negative.
    const TerminalReport& t = s.last;
    return Json{{"position", t.position},
                {"line", t.line},
                {"name", t.name},
                {"address", t.address},
                {"site", t.site},
                {"zone", t.zone},
                {"description", t.description},
                {"number", s.number ? Json(*s.number) : Json(nullptr)},
                {"outcome", outcomeCode(t.outcome)},
                {"outcome_text", outcomeText(t.outcome)},
                {"reason", t.reason},
                {"records", t.records},
                {"set_aside", t.setAside},
                {"left", t.left ? Json(*t.left) : Json(nullptr)},
                {"last_read", s.lastRead ? Json(isoMoment(*s.lastRead)) : Json(nullptr)},
                {"seconds_since_read",
                 s.lastRead ? Json(sinceThen(*s.lastRead, now).count()) : Json(nullptr)},
                {"unread_over_a_day", unreadOverADay(s, now)},
                {"health", healthJson(t.health)}};
}

}  // namespace

std::string localMinute(WallClock::time_point moment) {
    // The moment is taken in the host's local time through POSIX localtime_r and cut to the
    // minute; its seconds are dropped.
    const std::time_t whole = WallClock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&whole, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

seconds sinceThen(WallClock::time_point then, WallClock::time_point now) {
    // A clock set back shows nothing negative.
    return std::max(seconds(0), duration_cast<seconds>(now - then));
}

// The terminals grouped by site, each group in list order and the groups in
// the order their first terminal comes in the list; terminals under no site
// make a group of their own.
std::vector<std::vector<const TerminalState*>> bySite(const std::vector<TerminalState>& states) {
    // groupOf maps a site to its group's index, and try_emplace adds one only the first time a
    // site is seen. The empty site is a key like any other, so sites A, "", A, B give the groups
    // [1, 3], [2], [4] by position.
    std::vector<std::vector<const TerminalState*>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const TerminalState& s : states) {
        const auto [it, fresh] = groupOf.try_emplace(s.last.site, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&s);
    }
    return groups;
}

// "Sitio Norte (2 relojes), zona America/Tijuana:", "Sin sitio (1 reloj), zona
// del equipo:"; a site whose terminals keep different zones names each.
std::string siteHeading(const std::vector<const TerminalState*>& group) {
    // The group must not be empty (front()). Zones keep the order they are first seen without
    // repeats; an empty zone reads "del equipo", and more than one zone turns "zona" into "zonas".
    const std::string& site = group.front()->last.site;
    std::vector<std::string> zones;
    for (const TerminalState* s : group) {
        const std::string zone = s->last.zone.empty() ? "del equipo" : s->last.zone;
        if (std::find(zones.begin(), zones.end(), zone) == zones.end()) zones.push_back(zone);
    }
    std::string zoneText = zones.size() == 1 ? "zona " : "zonas ";
    for (std::size_t i = 0; i < zones.size(); ++i) zoneText += (i ? ", " : "") + zones[i];
    return (site.empty() ? std::string("Sin sitio") : "Sitio " + site) + " (" +
           std::to_string(group.size()) + (group.size() == 1 ? " reloj" : " relojes") + "), " +
           zoneText + ":";
}

namespace {

int visitedOf(const RunReport& report) {
    // Counts every terminal whose outcome has left the default NotVisited; for a run under way,
    // that is the terminals visited so far.
    return static_cast<int>(
        std::count_if(report.terminals.begin(), report.terminals.end(),
                      [](const TerminalReport& t) { return t.outcome != TerminalOutcome::NotVisited; }));
}

// The line of a run's note.
std::string underWayLine(const RunUnderWay& underWay) {
    // A pid of 0 or less is treated as unknown, here and in the JSON.
    const std::string process =
        underWay.pid > 0 ? "proceso " + std::to_string(underWay.pid) : "proceso desconocido";
    // A living process means the run is still going. Otherwise its process is gone and the report
    // stays unfinished until the next run starts.
    if (underWay.alive) {
        return "Corrida en curso: empezó el " + localMinute(underWay.report.start) + " (" +
               process + "); " + std::to_string(visitedOf(underWay.report)) + " de " +
               std::to_string(underWay.report.declared) + " relojes visitados hasta ahora.";
    }
    return "Corrida sin terminar: la que empezó el " + localMinute(underWay.report.start) + " (" +
           process +
           ", que ya no existe) no terminó; queda así en el historial cuando empiece la "
           "siguiente corrida.";
}

Json underWayJson(const std::optional<RunUnderWay>& underWay) {
    // null when no run is under way.
    if (!underWay) return Json(nullptr);
    return Json{{"start", isoMoment(underWay->report.start)},
                {"pid", underWay->pid > 0 ? Json(underWay->pid) : Json(nullptr)},
                {"running", underWay->alive},
                {"declared", underWay->report.declared},
                {"visited", visitedOf(underWay->report)}};
}

}  // namespace

int statusExitCode(const std::vector<RunReport>& history) {
    const RunReport* last = latestRun(history);
    // Returns 1 when the history has no Run, when its latest Run was killed (an empty optional
    // never equals 0), or when that Run ended with a nonzero status.
    return last && last->status == 0 ? 0 : 1;
}

std::string agoText(seconds elapsed) {
    // Negative input is clamped to 0. Under a minute it shows seconds, under an hour whole
    // minutes, and under a day hours plus any leftover minutes; beyond that it shows whole days.
    // 5400 s gives "hace 1 h 30 min" and 90000 s gives "hace 1 día".
    const long long s = std::max<long long>(0, elapsed.count());
    if (s < 60) return "hace " + std::to_string(s) + " s";
    if (s < 3600) return "hace " + std::to_string(s / 60) + " min";
    if (s < 86400) {
        const long long minutes = s % 3600 / 60;
        return "hace " + std::to_string(s / 3600) + " h" +
               (minutes ? " " + std::to_string(minutes) + " min" : "");
    }
    const long long days = s / 86400;
    return "hace " + std::to_string(days) + (days == 1 ? " día" : " días");
}

std::string durationText(seconds length) {
    // Like agoText, but it has no days and keeps leftover seconds within the minutes: 125 s gives
    // "2 min 5 s" and 90000 s gives "25 h".
    const long long s = std::max<long long>(0, length.count());
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) {
        return std::to_string(s / 60) + " min" +
               (s % 60 ? " " + std::to_string(s % 60) + " s" : "");
    }
    const long long minutes = s % 3600 / 60;
    return std::to_string(s / 3600) + " h" +
           (minutes ? " " + std::to_string(minutes) + " min" : "");
}

std::string statusText(const std::vector<RunReport>& history, const std::filesystem::path& file,
                       std::size_t runs, WallClock::time_point now,
                       const std::optional<RunUnderWay>& underWay) {
    // The parts come in this order: the under-way note, the latest Run, the table of shown
    // entries, that Run's problems, the overdue warning, the terminal table and the unread
    // warning.
    std::ostringstream out;
    if (underWay) out << underWayLine(*underWay) << "\n";
    // An empty history reports exit status 1, which agrees with statusExitCode.
    if (history.empty()) {
        out << "El historial de corridas " << file.string()
            << " no tiene ninguna entrada (no existe o está vacío): "
            << (underWay && underWay->alive ? "la primera corrida todavía no termina.\n"
                                            : "todavía no hay corridas que mostrar.\n")
            << "Última corrida: ninguna; estado de salida 1.\n";
        return out.str();
    }

    const RunReport* last = latestRun(history);
    // last is null when the history holds only checks and tests; the entry table is still printed.
    if (!last) {
        out << "Última corrida: ninguna en el historial (solo revisiones con --check).\n";
    } else {
        out << "Última corrida: " << localMinute(last->start) << ", " << statusCell(*last) << ".\n";
    }

    const std::vector<const RunReport*> shown = shownRuns(history, runs);
    out << "\n"
        << (shown.size() == 1 ? std::string("La última entrada")
                              : "Las últimas " + std::to_string(shown.size()) + " entradas")
        << " del historial " << file.string() << " (la más reciente primero):\n";
    std::vector<std::vector<std::string>> rows{
        {"Inicio", "Duración", "Tipo", "Estado", "Relojes", "Registros", "Apartados", "Correo"}};
    for (const RunReport* r : shown) {
        const std::optional<seconds> length = lengthOf(*r);
        rows.push_back({localMinute(r->start), length ? durationText(*length) : kNone,
                        std::string(kindText(r->kind)), statusCell(*r),
                        std::to_string(r->read()) + "/" + std::to_string(r->declared),
                        std::to_string(r->records()), std::to_string(r->setAside()),
                        mailText(r->mail)});
    }
    printTable(out, rows, "  ");
    out << "  (Relojes: leídos/declarados.)\n";

    // The problems listed are the latest Run's only, with its mail failure after them.
    if (last && (!last->problems.empty() || !last->mailFailure.empty())) {
        out << "\nLo que detuvo o estorbó la última corrida:\n";
        for (const std::string& problem : last->problems) out << "  " << problem << "\n";
        if (!last->mailFailure.empty()) out << "  Correo NO enviado: " << last->mailFailure << "\n";
    }

    if (last && last->mailOverdue) {
        out << "\nATENCIÓN: el Archivo " << kRecordFileName
            << " lleva sin enviarse más de lo que permite Envio= de [Exportador] (vea arriba desde "
               "cuándo).\n";
    }

    // The states are drawn from the whole history, while the heading dates the table by the latest
    // Run that reached its terminal list.
    const std::vector<TerminalState> states = terminalStates(history);
    const RunReport* listed = latestWithTerminals(history);
    if (!listed) {
        out << "\nNinguna corrida del historial llegó a visitar relojes.\n";
        return out.str();
    }
    out << "\nRelojes de la corrida del " << localMinute(listed->start)
        << " (! = sin leer hace más de un día, o nunca en el historial):\n";
    std::vector<std::vector<std::string>> terminals{
        {"!", "Reloj", "Línea", "Número", "Última lectura", "Hace", "Hora; memoria",
         "Resultado"}};
    std::vector<std::string> unread;
    // A list that names sites is shown site by site; one that names none, as
    // one table.
    const std::vector<std::vector<const TerminalState*>> groups = bySite(states);
    // The table is grouped when there is more than one group, or when the single group has a site.
    // A list with no site at all gives one group under the empty site, and so a single table with
    // no heading. bySite never makes an empty group, so groups[0][0] exists.
    const bool sites = groups.size() > 1 || (!groups.empty() && !groups[0][0]->last.site.empty());
    std::map<std::size_t, std::string> headings;
    for (const std::vector<const TerminalState*>& group : groups) {
        // The heading is keyed by the index the group's first row is about to take; row 0 is the
        // column header.
        if (sites) headings[terminals.size()] = siteHeading(group);
        for (const TerminalState* s : group) {
            const TerminalReport& t = s->last;
            const bool mark = unreadOverADay(*s, now);
            if (mark) {
                // The label falls back to the list line when the terminal has no name.
                unread.push_back(terminalLabel(t.position, t.name.empty() ? t.line : t.name,
                                               t.description, s->number) +
                                 (t.site.empty() ? "" : ", sitio " + t.site));
            }
            std::string outcome(outcomeText(t.outcome));
            if (!t.reason.empty()) outcome += ": " + t.reason;
            // A row carries the mark, the position, the list line, the number, the last read and
            // how long ago it was, the health text and the outcome, with its reason after a colon.
            terminals.push_back({mark ? "!" : "", std::to_string(t.position), t.line,
                                 s->number ? std::to_string(*s->number) : kNone,
                                 s->lastRead ? localMinute(*s->lastRead) : "nunca",
                                 s->lastRead ? agoText(sinceThen(*s->lastRead, now)) : kNone,
                                 healthKnown(t.health) ? healthText(t.health) : kNone, outcome});
        }
    }
    printTable(out, terminals, "  ", headings);
    if (!unread.empty()) {
        out << "\nATENCIÓN: " << unread.size()
            << (unread.size() == 1 ? " reloj no se leyó" : " relojes no se leyeron")
            << " en más de un día, o nunca en el historial: ";
        for (std::size_t i = 0; i < unread.size(); ++i) out << (i ? "; " : "") << unread[i];
        out << ".\n";
    }
    return out.str();
}

std::string statusJson(const std::vector<RunReport>& history, const std::filesystem::path& file,
                       std::size_t runs, WallClock::time_point now,
                       const std::optional<RunUnderWay>& underWay) {
    // Unlike the text, an empty history still yields a document: empty arrays, a null last_run and
    // exit_status 1. Terminals are listed whether or not any Run reached its list.
    Json shown = Json::array();
    for (const RunReport* r : shownRuns(history, runs)) shown.push_back(runJson(*r));
    Json terminals = Json::array();
    for (const TerminalState& s : terminalStates(history))
        terminals.push_back(terminalJson(s, now));
    const RunReport* last = latestRun(history);
    const Json document{{"history", file.string()},
                        {"now", isoMoment(now)},
                        {"exit_status", statusExitCode(history)},
                        {"last_run", last ? runJson(*last) : Json(nullptr)},
                        {"under_way", underWayJson(underWay)},
                        {"runs", std::move(shown)},
                        {"terminals", std::move(terminals)}};
    // Texts from the terminal list may hold bytes that are not UTF-8.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace corwin::exporter
