#pragma once
// The exporter's start: the first run-log line, the working folders, the
// settings, then the main window's load sequence, which performs the run.

#include <filesystem>
#include <optional>
#include <string>

#include "exporter/base/exit_status.h"
#include "exporter/base/settings.h"
#include "exporter/config/exporter_settings.h"
#include "exporter/run/download_run.h"

namespace corwin::exporter {

// Reads the three settings from section "SetUp.System" of the configuration
// file, and those of [Exportador] into `exporterSettings`, logging each value
// not taken. When the file is missing, asks whether to go on: Yes goes on
// with empty settings (nothing is created, `exporterSettings` stays empty);
// any other answer throws RunStopped{ConfigurationRefused}.
Settings LoadSettings(std::optional<ExporterSettings>& exporterSettings);
// The same, for a caller that needs only the run's settings.
Settings LoadSettings();

// One complete run below the install root; returns the exit status. Nothing
// in it ends the process. A stop request (stop_request.h) during the start
// ends it with Interrupted after the step under way.
ExitStatus Main(RunServices services);

}  // namespace corwin::exporter
