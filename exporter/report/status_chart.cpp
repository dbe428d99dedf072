/*
 * Draws, as an SVG string for the status page, a chart of the records each terminal gave per day.
 * recordsChartSvg first sums the records from the run entries of the history, for each local day
 * of a window that ends on the day of `now`. The sums are keyed by each terminal's address, or by
 * its list line when it has none. It then draws one row per terminal state, in the order given: a
 * label, the row's highest day and total, a baseline, and one bar for each day that had records.
 * Each row is scaled to its own highest day, and the first and last days of the window are written
 * under the rows.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "exporter/report/status_page.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace {

// Converts a moment to its calendar day in the machine's local zone, so runs are grouped by the
// day the administrator lived, not by the UTC day.
std::chrono::sys_days localDay(WallClock::time_point moment) {
    const std::time_t whole = WallClock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&whole, &local);
    return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} /
                                 std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                 std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// Writes a day as year-month-day with zero-padded month and day.
std::string dayText(std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Identifies a terminal across runs by its address, or by its list line when it has no address.
// The prefixes keep an address from matching a line that has the same text.
std::string terminalKey(const TerminalReport& t) {
    return t.address.empty() ? "line:" + t.line : "address:" + t.address;
}

// A terminal's name in the chart: "Reloj 2 · Almacén", or its list line
// when the line says nothing after its address.
std::string chartLabel(const TerminalReport& t) {
    return "Reloj " + std::to_string(t.position) + " · " +
           (t.description.empty() ? (t.name.empty() ? t.line : t.name) : t.description);
}

// A row's name in the chart leaves room for its figures: at most
// kChartLabelLength characters, the rest in the bars' titles.
constexpr std::size_t kChartLabelLength = 34;
// Counts characters as code points, not bytes, so an accented name is never cut inside a
// character. A 40-character label becomes its first 33 characters plus the ellipsis, 34 in all.
std::string shortLabel(const std::string& label) {
    const std::u32string text = toU32(label);
    if (text.size() <= kChartLabelLength) return label;
    return toUtf8(text.substr(0, kChartLabelLength - 1)) + "…";
}

}  // namespace

std::string recordsChartSvg(const std::vector<RunReport>& history,
                            const std::vector<TerminalState>& terminals, WallClock::time_point now,
                            int days) {
    const std::chrono::sys_days last = localDay(now);
    // The window is `days` local days ending on today: with days 7, first is six days before last.
    const std::chrono::sys_days first = last - std::chrono::days(days - 1);
    // Records per terminal and day index.
    std::map<std::string, std::map<int, std::int64_t>> perDay;
    for (const RunReport& run : history) {
        // Only entries of kind run carry readings. Each run counts on the day it started, even if
        // it ended on the next day.
        if (run.kind != RunKind::Run) continue;
        const std::chrono::sys_days day = localDay(run.start);
        if (day < first || day > last) continue;
        // The day index counts from 0 at first: a run started the day before last gets index 5 in
        // a 7-day window.
        const int index = static_cast<int>((day - first).count());
        for (const TerminalReport& t : run.terminals) {
            // Terminals with no records add no entry, so every terminal found in perDay has a
            // highest count above zero.
            if (t.records > 0) perDay[terminalKey(t)][index] += t.records;
        }
    }

    constexpr int kWidth = 420;
    constexpr int kLabel = 18;  // the row's name above its bars
    constexpr int kBars = 40;   // the tallest bar
    constexpr int kGap = 10;
    constexpr int kRow = kLabel + kBars + kGap;
    constexpr int kAxis = 20;
    // Each day gets an equal share of the width: with 7 days a slot is 60 units, a bar is 42, and
    // the bar is centred 9 units into its slot. A bar never goes below 1 unit however many days
    // there are.
    const double slot = static_cast<double>(kWidth) / days;
    const double barWidth = std::max(1.0, slot * 0.7);
    // Each terminal takes kRow (68) units, plus the axis strip: three terminals give 3*68+20 =
    // 224.
    const int height = static_cast<int>(terminals.size()) * kRow + kAxis;

    std::ostringstream svg;
    svg.setf(std::ios::fixed);
    svg.precision(1);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << kWidth << " " << height
        << "\" width=\"" << kWidth << "\" height=\"" << height
        << "\" role=\"img\" aria-label=\"Registros leídos por día y por reloj, del "
        << dayText(first) << " al " << dayText(last) << "\" font-size=\"12\" "
        << "font-family=\"system-ui,sans-serif\">\n";
    for (std::size_t row = 0; row < terminals.size(); ++row) {
        // Rows follow the given terminal states. The label comes from each state's last report,
        // while the counts come from the whole window of the history.
        const TerminalReport& t = terminals[row].last;
        const int top = static_cast<int>(row) * kRow;
        const int base = top + kLabel + kBars;
        const auto found = perDay.find(terminalKey(t));
        std::int64_t highest = 0;
        std::int64_t total = 0;
        if (found != perDay.end()) {
            for (const auto& [index, count] : found->second) {
                highest = std::max(highest, count);
                total += count;
            }
        }
        svg << "<g class=\"reloj\"><text x=\"0\" y=\"" << top + 13 << "\" fill=\"#1a1a1a\">"
            << htmlEscaped(shortLabel(chartLabel(t))) << "</text>"
            << "<text x=\"" << kWidth << "\" y=\"" << top + 13
            << "\" text-anchor=\"end\" fill=\"#444\">"
            << (highest > 0
                    ? "máx. " + std::to_string(highest) + " · total " + std::to_string(total)
                    : std::string("sin registros"))
            << "</text>\n<line x1=\"0\" y1=\"" << base << "\" x2=\"" << kWidth << "\" y2=\"" << base
            << "\" stroke=\"#9aa1ab\" stroke-width=\"1\"/>\n";
        if (found != perDay.end()) {
            for (const auto& [index, count] : found->second) {
                // A bar's height is its count against the row's highest: 5 of 20 gives 10 units,
                // and a tiny count still shows at 1 unit. highest is above zero here because only
                // positive counts were stored.
                const double h = std::max(
                    1.0, static_cast<double>(count) * kBars / static_cast<double>(highest));
                // x centres the bar in its day's slot. The title repeats the full label, which the
                // row's heading may have shortened.
                svg << "<rect class=\"barra\" x=\"" << index * slot + (slot - barWidth) / 2
                    << "\" y=\"" << base - h << "\" width=\"" << barWidth << "\" height=\"" << h
                    << "\" fill=\"#1f5fa8\"><title>"
                    << htmlEscaped(chartLabel(t) + ", " +
                                   dayText(first + std::chrono::days(index)) + ": " +
                                   std::to_string(count) + " registros")
                    << "</title></rect>\n";
            }
        }
        svg << "</g>\n";
    }
    // The dates go in the kAxis strip under the last row, 14 units down.
    const int axis = static_cast<int>(terminals.size()) * kRow + 14;
    svg << "<text x=\"0\" y=\"" << axis << "\" fill=\"#444\">" << dayText(first) << "</text>"
        << "<text x=\"" << kWidth << "\" y=\"" << axis << "\" text-anchor=\"end\" fill=\"#444\">"
        << dayText(last) << "</text>\n</svg>";
    return svg.str();
}

}  // namespace corwin::exporter
