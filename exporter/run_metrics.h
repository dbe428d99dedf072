/*
 * Declares the metrics text of the last run and its terminals, and the writing of its file.
 */
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "exporter/run_history.h"
namespace corwin::exporter {
std::string metricsText(const RunReport& lastRun, const std::vector<TerminalState>& terminals);
void writeMetricsFile(const std::filesystem::path& file, std::string_view text);
}
