/*
 * Turns a record file and the run history into the text that describes that file in its mail.
 * runsSinceLastMail reduces the history to the runs whose lines are still in the file.
 * describeRecordFile then writes the lines of the summary, in this order: the record count and its
 * punch span, the runs that collected it, the terminals those runs did not read, and the mailing
 * run's own line. It also gives a short period text alongside the summary.
 */
#include "exporter/run/mail_summary.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "exporter/base/paths.h"

namespace corwin::exporter {

namespace {

// Terminals and moments named at most: a long outage keeps the mail short.
constexpr std::size_t kNamedTerminals = 5;
constexpr std::size_t kNamedRuns = 5;

// Only a count of exactly 1 takes the singular. Any other count, 0 included, takes the plural:
// plural(0, "registro", "registros") gives "0 registros".
std::string plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A terminal as the summary names it: its name, and its site in brackets.
std::string terminalText(const TerminalReport& terminal) {
    return terminal.site.empty() ? terminal.name : terminal.name + " (" + terminal.site + ")";
}

// The one site of every terminal that wrote records; empty when there are
// several, or one of them lies in none.
std::string onlySite(const std::vector<RunReport>& runs) {
    std::string site;
    bool any = false;
    for (const RunReport& run : runs) {
        for (const TerminalReport& terminal : run.terminals) {
            if (terminal.records == 0) continue;
            if (terminal.site.empty() || (any && terminal.site != site)) return {};
            site = terminal.site;
            any = true;
        }
    }
    return site;
}

}  // namespace

// Gives local time to the minute, day first. The 32-byte buffer holds the 16 characters this
// format yields for four-digit years.
std::string localMinuteText(WallClock::time_point moment) {
    const std::time_t seconds = WallClock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
    return text;
}

// Only entries of kind Run count, and with collectingSince only those starting at or after it. A
// Sent entry empties the list and is itself left out. For example, entries R1 NotSent, R2 Sent, R3
// NotSent, met in that order, give [R3].
std::vector<RunReport> runsSinceLastMail(const std::vector<RunReport>& history,
                                         std::optional<std::time_t> collectingSince) {
    std::vector<RunReport> runs;
    for (const RunReport& entry : history) {
        if (entry.kind != RunKind::Run) continue;
        if (collectingSince && WallClock::to_time_t(entry.start) < *collectingSince) continue;
        if (entry.mail == MailResult::Sent) {
            // Its lines went with that mail.
            runs.clear();
            continue;
        }
        runs.push_back(entry);
    }
    return runs;
}

RecordFileDescription describeRecordFile(const RecordFileSpan& span,
                                         const std::vector<RunReport>& runs,
                                         const std::string& historyProblem,
                                         const std::string& runLine,
                                         WallClock::time_point mailingRun) {
    RecordFileDescription out;
    std::vector<std::string> lines;
    std::string file = "Archivo " + std::string(kRecordFileName) + ": " +
                       plural(span.records, "registro", "registros");
    if (span.first && span.last) {
        const std::string first = punchDateText(*span.first);
        const std::string last = punchDateText(*span.last);
        // When the history could not be read, the runs are unknown, so no site is named in the
        // period.
        const std::string site = historyProblem.empty() ? onlySite(runs) : std::string();
        // Equal date texts are written once. Otherwise the period reads "del first al last", led
        // by the site when one is known.
        out.period = " — " + (site.empty() ? std::string() : site + ", ") +
                     (first == last ? first : "del " + first + " al " + last);
        // The punches themselves are compared here, not their date texts, so two punches on the
        // same day still read as a range.
        file += *span.first == *span.last
                    ? ", del " + punchText(*span.first)
                    : ", del " + punchText(*span.first) + " al " + punchText(*span.last);
    }
    lines.push_back(file + ".");

    if (!historyProblem.empty()) {
        lines.push_back("Las corridas que lo juntaron no se conocen: " + historyProblem + ".");
    } else if (!runs.empty()) {
        const std::string first = localMinuteText(runs.front().start);
        lines.push_back(
            "Juntados en " + plural(static_cast<std::int64_t>(runs.size()), "corrida", "corridas") +
            (runs.size() == 1 ? ", la del " + first
                              : ", del " + first + " al " + localMinuteText(runs.back().start)) +
            ".");
        // Each terminal not read, by its address (or its list line), in the
        // order of its first miss, with the runs that missed it.
        std::vector<std::string> order;
        // Misses are keyed by address, or by list line when there is no address, so one terminal
        // gathers the start moments of every run that missed it. The map sorts by key, so order
        // keeps the first-miss sequence.
        std::map<std::string, std::pair<std::string, std::vector<std::string>>> missed;
        for (const RunReport& run : runs) {
            for (const TerminalReport& terminal : run.terminals) {
                if (terminal.outcome == TerminalOutcome::Read) continue;
                const std::string key = terminal.address.empty() ? terminal.line : terminal.address;
                auto [at, added] =
                    missed.try_emplace(key, terminalText(terminal), std::vector<std::string>{});
                if (added) order.push_back(key);
                at->second.second.push_back(localMinuteText(run.start));
            }
        }
        if (order.empty()) {
            lines.push_back("Relojes no leídos en esas corridas: ninguno.");
        } else {
            lines.push_back("Relojes no leídos en esas corridas:");
            // The caps hold the text short. With seven terminals missed, five are named and "y 2
            // relojes más." follows. A terminal missed in eight runs lists five moments and then "
            // y 3 más".
            for (std::size_t i = 0; i < std::min(order.size(), kNamedTerminals); ++i) {
                const auto& [name, moments] = missed.at(order[i]);
                std::string text = "   " + name + ": ";
                for (std::size_t m = 0; m < std::min(moments.size(), kNamedRuns); ++m)
                    text += (m > 0 ? ", " : "") + moments[m];
                if (moments.size() > kNamedRuns)
                    text += " y " + std::to_string(moments.size() - kNamedRuns) + " más";
                lines.push_back(text + ".");
            }
            if (order.size() > kNamedTerminals)
                lines.push_back("   y " +
                                plural(static_cast<std::int64_t>(order.size() - kNamedTerminals),
                                       "reloj más.", "relojes más."));
        }
    }
    // An empty runLine adds neither the blank line nor the mailing-run heading.
    if (!runLine.empty()) {
        lines.push_back("");
        lines.push_back("Corrida del envío (" + localMinuteText(mailingRun) + "):");
        lines.push_back(runLine);
    }
    // Lines are joined with CRLF, and no line break follows the last one.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.summary += "\r\n";
        out.summary += lines[i];
    }
    return out;
}

}  // namespace corwin::exporter
