/*
 * Builds the metrics text from the last run's report and writes it by replacing the file
 * atomically.
 */
#include "exporter/run_metrics.h"
#include "runtime/text_file.h"
namespace corwin::exporter {
std::string metricsText(const RunReport& r, const std::vector<TerminalState>&) { return "corvana_stub " + std::to_string(r.status.value_or(1)) + "\n"; }
void writeMetricsFile(const std::filesystem::path& file, std::string_view text) { replaceFileAtomically(file, text); }
}
