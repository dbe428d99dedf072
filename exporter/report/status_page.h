#pragma once
// The status page of Pagina= ([Exportador]): one self-contained HTML file,
// rewritten at the end of every run, --check and test mail, for the office's
// own web server to serve to the people who look after the terminals. It
// tells the latest run, each terminal of the latest list site by site, the
// last mails, the outstanding alert and a chart of the records read per day,
// and when it was written, so that a page nobody rewrites any more shows its
// age. No script, no file beside it, no font from elsewhere.
//
// The page is a function of the history, the alert state, the settings and
// the moment taken as now, so a test can fix them; the writer replaces the
// file atomically.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/config/exporter_settings.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_history.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

// The days the chart shows, ending with the day of writing.
inline constexpr int kStatusPageChartDays = 30;
// The mails the page lists, newest first.
inline constexpr std::size_t kStatusPageMails = 8;

// `text` as HTML text or attribute value: & < > " ' as references, bytes
// that are not UTF-8 as U+FFFD.
std::string htmlEscaped(std::string_view text);

// The chart as one <svg> element: a row per terminal of `terminals`, a bar
// (class "barra") per local day of the last `days` on which its runs wrote
// any of its records, each row to its own scale, its highest day written
// beside it. A terminal is followed through the history by its address, or
// its list line when it has none, as terminalStates() does.
std::string recordsChartSvg(const std::vector<RunReport>& history,
                            const std::vector<TerminalState>& terminals,
                            WallClock::time_point now, int days = kStatusPageChartDays);

// The whole page, in Spanish. `host` is the machine's name as the page shows it.
std::string statusPageHtml(const std::vector<RunReport>& history, const AlertStateReading& alert,
                           const ExporterSettings& settings, WallClock::time_point now,
                           std::string_view host);

// Replaces `file` atomically: a reader or a web server sees the old page or
// the new one, never part of one, whenever the process is stopped. A new file
// is 0644 whatever the umask; a link in its place is refused. The temporary
// files of earlier writers that were killed are removed first. Raises VbError.
void writeStatusPageFile(const std::filesystem::path& file, std::string_view html);

}  // namespace corwin::exporter
