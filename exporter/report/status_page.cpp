/*
 * Builds the HTML status page from the run history, the alert state and the settings, as one
 * self-contained document with its style inline. statusPageHtml computes the terminal states once
 * and hands them, with the history and `now`, to the parts in page order: header, last run,
 * terminals, mails, alerts and chart. Each part returns a whole section, including the text it
 * shows when it has nothing to show. A Mark selects both a CSS class coloured by kStyle and the
 * word a badge prints. Text taken from the history or the settings goes through htmlEscaped before
 * it is placed in markup.
 */
#include "exporter/report/status_page.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <sstream>

#include "exporter/report/health_json.h"
#include "exporter/report/run_status.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// A row's or a value's state, in words for the reader and as its colour's class.
enum class Mark { Good, Attention, Failure, Plain };

// Gives the CSS class that kStyle colours. Plain has no class, so its cell or row takes no colour.
const char* markClass(Mark mark) {
    switch (mark) {
        case Mark::Good:
            return "bien";
        case Mark::Attention:
            return "atencion";
        case Mark::Failure:
            return "falla";
        case Mark::Plain:
            break;
    }
    return "";
}

// Gives the default word of a badge; Plain gives empty text.
const char* markWord(Mark mark) {
    switch (mark) {
        case Mark::Good:
            return "Bien";
        case Mark::Attention:
            return "Atención";
        case Mark::Failure:
            return "Falla";
        case Mark::Plain:
            break;
    }
    return "";
}

// A mark's word on its colour: the word says it for readers who do not see
// the colour.
std::string badge(Mark mark, std::string_view words = {}) {
    return std::string("<span class=\"marca ") + markClass(mark) + "\">" +
           htmlEscaped(words.empty() ? std::string_view(markWord(mark)) : words) + "</span>";
}

// Formats a moment in the machine's local zone with a strftime format.
std::string localText(WallClock::time_point moment, const char* format) {
    const std::time_t whole = WallClock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&whole, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Scans from the back and returns the last entry of kind run, or nullptr when the history has
// none.
const RunReport* latestRun(const std::vector<RunReport>& history) {
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->kind == RunKind::Run) return &*it;
    }
    return nullptr;
}

// A run without a status did not end, so it counts as a failure. Status 0 is good unless the
// records file is overdue for mailing, which only draws attention.
Mark runMark(const RunReport& report) {
    if (!report.status) return Mark::Failure;
    if (*report.status == 0) return report.mailOverdue ? Mark::Attention : Mark::Good;
    return Mark::Failure;
}

// Status 6 gives "estado 6: " followed by its meaning. A run that did not end shows only the
// meaning.
std::string statusWords(const RunReport& report) {
    if (!report.status) return statusMeaning(report);
    return "estado " + std::to_string(*report.status) + ": " + statusMeaning(report);
}

std::string cell(std::string_view html, Mark mark = Mark::Plain) {
    if (mark == Mark::Plain) return "<td>" + std::string(html) + "</td>";
    return std::string("<td class=\"") + markClass(mark) + "\">" + std::string(html) + "</td>";
}

// A cell of text that may run long: wide enough to stay a few lines high.
std::string textCell(std::string_view html, Mark mark = Mark::Plain) {
    // A Plain mark gives the class "texto" alone; any other mark adds a space and its own class,
    // as in "texto falla".
    return std::string("<td class=\"texto") + (mark == Mark::Plain ? "" : " ") + markClass(mark) +
           "\">" + std::string(html) + "</td>";
}

// ---- the parts of the page

const char* const kStyle = R"(
:root{color-scheme:light}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0;padding:12px;
  color:#1a1a1a;background:#f6f7f9;line-height:1.4;font-size:16px}
main{max-width:1100px;margin:0 auto}
h1{font-size:1.4em;margin:0 0 4px}
h2{font-size:1.15em;margin:0 0 8px}
h3{font-size:1em;margin:12px 0 6px}
section{background:#fff;border:1px solid #d6d9de;border-radius:8px;padding:12px;margin:12px 0}
.escrita{color:#333;margin:0}
.tabla{overflow-x:auto;-webkit-overflow-scrolling:touch}
table{border-collapse:collapse;min-width:100%;font-size:.9em}
th,td{text-align:left;padding:6px 8px;border-bottom:1px solid #e2e4e8;vertical-align:top}
th{background:#eef0f3;white-space:nowrap}
td.num{text-align:right;white-space:nowrap}
td.texto{min-width:11em}
td.fecha{white-space:nowrap}
tr.falla td:first-child{border-left:4px solid #b42318}
tr.atencion td:first-child{border-left:4px solid #a15c00}
tr.bien td:first-child{border-left:4px solid #1e7b34}
.marca{display:inline-block;padding:1px 8px;border-radius:10px;font-weight:600;white-space:nowrap}
.bien{color:#14532d;background:#dcf2e3}
.atencion{color:#5c3300;background:#fdf0d0}
.falla{color:#7f1d1d;background:#fde2e1}
td.bien,td.atencion,td.falla{font-weight:600}
dl{display:grid;grid-template-columns:max-content 1fr;gap:4px 12px;margin:0}
dt{color:#444}
dd{margin:0;overflow-wrap:anywhere}
ul{margin:4px 0;padding-left:20px}
li{overflow-wrap:anywhere}
svg{width:100%;height:auto;max-width:720px;display:block}
footer{color:#444;font-size:.85em;margin:12px 0;overflow-wrap:anywhere}
)";

// Writes the moment twice: as ISO in the datetime attribute for machines, and in local time with
// its UTC offset for the reader. The entry named is the last one in the history, of any kind.
std::string headerPart(const std::vector<RunReport>& history, WallClock::time_point now,
                       std::string_view host) {
    std::string html =
        "<header><h1>Estado de los relojes</h1>\n<p class=\"escrita\">Página escrita el <time "
        "datetime=\"" +
        htmlEscaped(isoMoment(now)) + "\">" +
        htmlEscaped(localText(now, "%Y-%m-%d %H:%M:%S (UTC%z)")) + "</time> en " +
        htmlEscaped(host);
    if (!history.empty()) {
        const RunReport& writer = history.back();
        html += ", al terminar la " + htmlEscaped(kindText(writer.kind)) + " que empezó el " +
                htmlEscaped(localMinute(writer.start));
    }
    html +=
        ". Se escribe de nuevo al final de cada corrida: si esta hora es antigua, las "
        "corridas dejaron de hacerlo.</p></header>\n";
    return html;
}

std::string lastRunPart(const std::vector<RunReport>& history) {
    std::string html = "<section id=\"corrida\"><h2>Última corrida</h2>\n";
    const RunReport* last = latestRun(history);
    if (!last) {
        html += "<p>" + badge(Mark::Attention, "Sin corridas") +
                " El historial no tiene ninguna corrida todavía.</p></section>\n";
        return html;
    }
    html += "<dl>\n<dt>Estado</dt><dd>" + badge(runMark(*last), statusWords(*last)) + "</dd>\n";
    html += "<dt>Inicio</dt><dd>" + htmlEscaped(localMinute(last->start)) + "</dd>\n";
    // A status is present only when the run ended, so the end time and the duration are shown only
    // then.
    if (last->status) {
        html += "<dt>Fin</dt><dd>" + htmlEscaped(localMinute(last->end)) + " (" +
                htmlEscaped(durationText(sinceThen(last->start, last->end))) + ")</dd>\n";
    } else {
        html += "<dt>Fin</dt><dd>no terminó</dd>\n";
    }
    html += "<dt>Resumen</dt><dd>" + htmlEscaped(summaryLine(*last)) + "</dd>\n</dl>\n";
    // The list appears only when it has something in it: a problem, a mail failure or an overdue
    // mail.
    if (!last->problems.empty() || !last->mailFailure.empty() || last->mailOverdue) {
        html += "<h3>Lo que detuvo o estorbó la corrida</h3>\n<ul>\n";
        for (const std::string& problem : last->problems) {
            html += "<li>" + htmlEscaped(problem) + "</li>\n";
        }
        if (!last->mailFailure.empty()) {
            html += "<li>Correo NO enviado: " + htmlEscaped(last->mailFailure) + "</li>\n";
        }
        if (last->mailOverdue) {
            html +=
                "<li>El archivo de registros lleva sin enviarse más de lo que permite "
                "Envio= de [Exportador].</li>\n";
        }
        html += "</ul>\n";
    }
    return html + "</section>\n";
}

// The row's mark and the words that say what is wrong with the terminal.
struct TerminalVerdict {
    // Starts Good; only the worsen step in verdictOf lowers it.
    Mark mark = Mark::Good;
    std::vector<std::string> why;
};

TerminalVerdict verdictOf(const TerminalState& s, WallClock::time_point now) {
    TerminalVerdict verdict;
    const TerminalReport& t = s.last;
    // A failure always takes the mark, while an attention only replaces Good, so it never softens
    // a failure. Every reason is kept: a terminal that was not visited and never read ends as
    // Failure with both reasons.
    const auto worsen = [&](Mark mark, std::string why) {
        if (mark == Mark::Failure || verdict.mark == Mark::Good) verdict.mark = mark;
        verdict.why.push_back(std::move(why));
    };
    // Not visited only draws attention; any outcome other than Read is a failure.
    if (t.outcome == TerminalOutcome::NotVisited) {
        worsen(Mark::Attention, "no se visitó");
    } else if (t.outcome != TerminalOutcome::Read) {
        worsen(Mark::Failure, "no se leyó");
    }
    // lastRead spans the whole history, so a terminal skipped in this run but read within
    // kStatusUnreadLimit (24 hours) passes this check.
    if (!s.lastRead) {
        worsen(Mark::Failure, "nunca leído en el historial");
    } else if (now - *s.lastRead > kStatusUnreadLimit) {
        worsen(Mark::Failure, "sin leer hace más de un día");
    }
    // Health problems only draw attention, whatever the outcome was.
    const TerminalHealth& h = t.health;
    if (h.clockWarning) worsen(Mark::Attention, "hora fuera del límite");
    if (h.clockFailure) worsen(Mark::Attention, "hora no leída");
    if (h.storageWarning) worsen(Mark::Attention, "memoria casi llena");
    if (h.storageFailure) worsen(Mark::Attention, "memoria no leída");
    return verdict;
}

std::string clockCell(const TerminalHealth& h) {
    // A failed read wins over any offset. The adjusted offset is shown only when the clock was set
    // and its new offset is known.
    if (h.clockFailure)
        return cell("no se pudo leer: " + htmlEscaped(*h.clockFailure), Mark::Attention);
    if (!h.clock) return cell("—");
    std::string text = offsetText(h.clock->offset);
    if (h.clockSet && h.offsetAfter) text += " (ajustada: " + offsetText(*h.offsetAfter) + ")";
    return cell(htmlEscaped(text), h.clockWarning ? Mark::Attention : Mark::Plain);
}

std::string storageCell(const TerminalHealth& h) {
    if (h.storageFailure) {
        return cell("no se pudo leer: " + htmlEscaped(*h.storageFailure), Mark::Attention);
    }
    std::string text;
    // With a fill percentage, the stored and capacity counts are shown beside it. With only a
    // stored count, just that count is shown; with neither, a dash.
    if (const auto fill = h.fillPercent()) {
        text = std::to_string(*fill) + " % (" + std::to_string(*h.stored) + " de " +
               std::to_string(*h.capacity) + ")";
    } else if (h.stored) {
        text = std::to_string(*h.stored) + " registros";
    } else {
        return cell("—");
    }
    return cell(htmlEscaped(text), h.storageWarning ? Mark::Attention : Mark::Plain);
}

std::string terminalRow(const TerminalState& s, WallClock::time_point now) {
    const TerminalReport& t = s.last;
    const TerminalVerdict verdict = verdictOf(s, now);
    std::string state = badge(verdict.mark);
    // The badge word comes from the mark, and each reason follows on its own line.
    for (const std::string& why : verdict.why) state += "<br/>" + htmlEscaped(why);

    std::string outcome = htmlEscaped(outcomeText(t.outcome));
    if (!t.reason.empty()) outcome += ": " + htmlEscaped(t.reason);
    const bool read = t.outcome == TerminalOutcome::Read;

    std::string lastRead = "nunca";
    if (s.lastRead) {
        lastRead = htmlEscaped(localMinute(*s.lastRead)) + "<br/>" +
                   htmlEscaped(agoText(sinceThen(*s.lastRead, now)));
    }
    std::string html = std::string("<tr class=\"") + markClass(verdict.mark) + "\">";
    html += cell(state);
    html += cell(std::to_string(t.position), Mark::Plain);
    html += textCell(htmlEscaped(t.description.empty() ? "—" : t.description));
    // The address stands for the terminal; the list line takes its place when there is no address.
    html += cell(htmlEscaped(t.address.empty() ? t.line : t.address));
    html += textCell(outcome, read ? Mark::Plain : Mark::Failure);
    // A missing lastRead always adds a reason, so this cell is marked as a failure exactly when
    // the terminal was never read.
    html += cell(lastRead, verdict.why.empty() || s.lastRead ? Mark::Plain : Mark::Failure);
    html += "<td class=\"num\">" + std::to_string(t.records) + "</td>";
    html += "<td class=\"num\">" + (t.left ? std::to_string(*t.left) : std::string("—")) + "</td>";
    html += clockCell(t.health);
    html += storageCell(t.health);
    html += textCell(htmlEscaped(t.line));
    return html + "</tr>\n";
}

std::string terminalsPart(const std::vector<RunReport>& history,
                          const std::vector<TerminalState>& states, WallClock::time_point now) {
    std::string html = "<section id=\"relojes\"><h2>Relojes</h2>\n";
    if (states.empty()) {
        return html + "<p>Ninguna corrida del historial llegó a visitar relojes.</p></section>\n";
    }
    const RunReport* listed = nullptr;
    // The note names the latest run that reached any terminals, since the rows show the state that
    // run left them in.
    for (auto it = history.rbegin(); it != history.rend() && !listed; ++it) {
        if (it->kind == RunKind::Run && !it->terminals.empty()) listed = &*it;
    }
    if (listed) {
        html += "<p>Como los dejó la corrida del " + htmlEscaped(localMinute(listed->start)) +
                "; «Última lectura» viene de todo el historial.</p>\n";
    }
    const std::vector<std::vector<const TerminalState*>> groups = bySite(states);
    // Site headings are shown only when the list names sites: either there is more than one group,
    // or the one group's terminals have a site. A list with no sites gives one plain table.
    const bool sites = groups.size() > 1 || (!groups.empty() && !groups[0][0]->last.site.empty());
    for (const std::vector<const TerminalState*>& group : groups) {
        if (sites) {
            std::string heading = siteHeading(group);
            // siteHeading ends in a colon for the console; the page heading drops it.
            if (!heading.empty() && heading.back() == ':') heading.pop_back();
            html += "<h3>" + htmlEscaped(heading) + "</h3>\n";
        }
        html +=
            "<div class=\"tabla\"><table>\n<thead><tr><th>Estado</th><th>Reloj</th>"
            "<th>Descripción</th><th>Dirección</th><th>Resultado</th>"
            "<th>Última lectura</th><th>Registros leídos</th><th>Registros restantes</th>"
            "<th>Diferencia de hora</th><th>Memoria</th><th>Línea de la lista</th></tr></thead>\n"
            "<tbody>\n";
        for (const TerminalState* s : group) html += terminalRow(*s, now);
        html += "</tbody></table></div>\n";
    }
    return html + "</section>\n";
}

// Waiting names the hour it waits for when the entry has one. Nothing falls through to "sin
// correo", though mailsPart leaves such entries out.
std::pair<Mark, std::string> mailWords(const RunReport& r) {
    switch (r.mail) {
        case MailResult::Sent:
            return {Mark::Good, "enviado"};
        case MailResult::NotSent:
            return {Mark::Failure, "NO enviado"};
        case MailResult::Unknown:
            return {Mark::Attention, "sin confirmar (se envía de nuevo)"};
        case MailResult::Waiting:
            return {Mark::Attention, r.mailAt.empty() ? std::string("en espera")
                                                      : "en espera hasta las " + r.mailAt};
        case MailResult::Nothing:
            break;
    }
    return {Mark::Plain, "sin correo"};
}

std::string mailsPart(const std::vector<RunReport>& history) {
    std::string html = "<section id=\"correos\"><h2>Últimos correos</h2>\n";
    std::vector<const RunReport*> mails;
    // Takes entries newest first, of any kind, skipping those with no mail, up to kStatusPageMails
    // of them.
    for (auto it = history.rbegin(); it != history.rend() && mails.size() < kStatusPageMails;
         ++it) {
        if (it->mail != MailResult::Nothing) mails.push_back(&*it);
    }
    if (mails.empty())
        return html + "<p>Ninguna entrada del historial envió correo.</p></section>\n";
    html +=
        "<div class=\"tabla\"><table>\n<thead><tr><th>Fecha</th><th>Tipo</th><th>Correo</th>"
        "<th>Detalle</th></tr></thead>\n<tbody>\n";
    for (const RunReport* r : mails) {
        const auto [mark, words] = mailWords(*r);
        html += "<tr><td class=\"fecha\">" + htmlEscaped(localMinute(r->start)) + "</td>" +
                cell(htmlEscaped(kindText(r->kind))) + cell(badge(mark, words)) +
                textCell(htmlEscaped(r->mailFailure.empty() ? "—" : r->mailFailure)) + "</tr>\n";
    }
    return html + "</tbody></table></div></section>\n";
}

std::string alertPart(const AlertStateReading& alert, const ExporterSettings& settings) {
    std::string html = "<section id=\"avisos\"><h2>Avisos</h2>\n<p>";
    // Says where alerts go even when none is pending. Of AvisoComando=, only the first item, the
    // command, is shown.
    if (settings.alertAddress) {
        html += "Los avisos van a " + htmlEscaped(*settings.alertAddress) +
                " (Aviso= de [Exportador]).";
    } else {
        html += "No se envían avisos por correo (Aviso= de [Exportador] está vacío).";
    }
    if (!settings.alertCommand.empty()) {
        html += " También se dan a la orden " + htmlEscaped(settings.alertCommand.front()) +
                " (AvisoComando= de [Exportador]).";
    }
    html += "</p>\n";
    // An unreadable alert state is reported as such, and the section ends before the pending alert
    // is looked at.
    if (!alert.problem.empty()) {
        return html + "<p>" + badge(Mark::Attention, "Sin leer") +
               " El estado de los avisos no se pudo leer: " + htmlEscaped(alert.problem) +
               "</p></section>\n";
    }
    if (!alert.state) {
        return html + "<p>" + badge(Mark::Good, "Sin aviso pendiente") + "</p></section>\n";
    }
    const AlertState& state = *alert.state;
    // A report holding only the status lets statusMeaning word the alerted status the same way it
    // does for runs.
    RunReport alerted;
    alerted.status = state.status;
    html += "<p>" + badge(Mark::Failure, "Aviso pendiente") + " De la corrida con estado " +
            std::to_string(state.status) + " (" + htmlEscaped(statusMeaning(alerted)) + ")";
    if (!state.told) {
        // No channel took it: nobody has been told yet.
        html += ", NO se pudo enviar el " + htmlEscaped(localMinute(state.missed)) +
                "; lo envía la próxima corrida que pueda";
    } else {
        html += ", enviado el " + htmlEscaped(localMinute(state.alerted));
        // A reminder is named only when one went out after the first alert.
        if (state.reminded != state.alerted) {
            html += "; último recordatorio el " + htmlEscaped(localMinute(state.reminded));
        }
    }
    html += ".</p>\n";
    // A channel that missed the alert matters only once someone was told. The channels are joined
    // with " ni ", as in "el correo de Aviso= ni la orden de AvisoComando=".
    if (state.told && !state.missedBy.empty()) {
        std::string channels;
        for (const AlertChannel channel : state.missedBy) {
            if (!channels.empty()) channels += " ni ";
            channels +=
                channel == AlertChannel::Mail ? "el correo de Aviso=" : "la orden de AvisoComando=";
        }
        html += "<p>" + badge(Mark::Attention, "Canal sin aviso") + " No lo recibió " +
                htmlEscaped(channels) + " (falló el " + htmlEscaped(localMinute(state.missed)) +
                "); lo recibe cuando vuelva a funcionar.</p>\n";
    }
    if (!state.terminals.empty() || state.mailOverdue) {
        html += "<ul>\n";
        for (const AlertedTerminal& t : state.terminals) {
            // Alerted terminals are labelled by their position and address only.
            std::string line = terminalLabel(t.position, t.address, {}, std::nullopt) + ": " +
                               std::string(outcomeText(t.outcome));
            if (t.clockWarning) line += "; hora fuera del límite";
            if (t.storageWarning) line += "; memoria casi llena";
            html += "<li>" + htmlEscaped(line) + "</li>\n";
        }
        if (state.mailOverdue) {
            html +=
                "<li>El archivo de registros lleva sin enviarse más de lo que permite "
                "Envio=.</li>\n";
        }
        html += "</ul>\n";
    }
    return html + "</section>\n";
}

std::string chartPart(const std::vector<RunReport>& history,
                      const std::vector<TerminalState>& states, WallClock::time_point now) {
    std::string html = "<section id=\"grafica\"><h2>Registros leídos por día, últimos " +
                       std::to_string(kStatusPageChartDays) + " días</h2>\n";
    // Without terminals there are no rows, so no chart is drawn.
    if (states.empty()) return html + "<p>Sin relojes que mostrar.</p></section>\n";
    html +=
        "<p>Una barra por día con registros; cada reloj a su propia escala, su día más alto "
        "a la derecha.</p>\n";
    return html + recordsChartSvg(history, states, now) + "\n</section>\n";
}

}  // namespace

// Invalid UTF-8 is re-encoded first so the page stays valid. Then the five characters that have
// meaning in markup become entities, so the result fits both element text and quoted attribute
// values.
std::string htmlEscaped(std::string_view text) {
    // A byte that does not begin a well-formed sequence reads as U+FFFD.
    const std::string valid = isValidUtf8(text) ? std::string(text) : toUtf8(toU32(text));
    std::string html;
    html.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                // Control characters other than tab and line ends have no place in a page.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    // Replaces the byte with a space so the words on either side stay apart.
                    html += ' ';
                } else {
                    html += c;
                }
        }
    }
    return html;
}

std::string statusPageHtml(const std::vector<RunReport>& history, const AlertStateReading& alert,
                           const ExporterSettings& settings, WallClock::time_point now,
                           std::string_view host) {
    // The terminal states are computed once and shared by the terminals table and the chart, so
    // both show the same terminals in the same order.
    const std::vector<TerminalState> states = terminalStates(history);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
        "<title>Estado de los relojes · Pakto_eMail en " +
        htmlEscaped(host) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<main>\n";
    html += headerPart(history, now, host);
    html += lastRunPart(history);
    html += terminalsPart(history, states, now);
    html += mailsPart(history);
    html += alertPart(alert, settings);
    html += chartPart(history, states, now);
    html +=
        "<footer>Pakto_eMail escribe esta página (Pagina= de [Exportador]) al final de cada "
        "corrida, revisión (--check) y prueba de correo, con el historial de corridas; "
        "--status da lo mismo en la consola.</footer>\n</main>\n</body>\n</html>\n";
    return html;
}


}  // namespace corwin::exporter
