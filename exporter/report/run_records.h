#pragma once
// What a run leaves for the administrator beside its log: its entry in the
// run history (run_history.h), the metrics file of `Metricas=`, the status
// page of `Pagina=` (status_page.h) and the alert
// mail of `Aviso=` (section [Exportador] of the configuration file). Each is
// a rendering of the run's report, held to the settings the run read. None
// of them changes how the run ends: a failure is logged and told on the
// diagnostics stream, and that is all.

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "exporter/config/exporter_settings.h"
#include "exporter/mail/mail_dispatch.h"
#include "exporter/report/alert_mails.h"
#include "exporter/report/alert_state.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

// Before the run visits anything (and while it holds the run lock): the note
// a killed run left becomes its history entry, marked as not ended, and this
// run's note is written.
void beginRunRecords(const RunReport& report, std::ostream& diagnostics);

// While the run goes: its note is brought up to date, so the entry a kill
// leaves tells the terminals, records and mail as far as they went. A note
// that cannot be written changes nothing else.
void noteRunProgress(const RunReport& report);

// After the run: its history entry (the note goes), then for a download run
// the metrics file and, with Aviso= or AvisoComando=, the alert its end
// calls for, told through each (see alert_channels.h and alert_state.h):
// an alert when the run ends otherwise than 0, 7 and 8 and
// otherwise than the run of the outstanding alert, a reminder when the same
// end lasts AvisoRepetir= hours (default 24, 0 never), a recovery mail for
// the first run that ends 0 after an alert. An alert no channel took stays
// outstanding as not told; the next run that can tell anything tells it,
// marked "(no se pudo enviar el <moment>)", and then the recovery when that
// run needs none. The run log says which went out, or why none did. Each is
// written on its own: the metrics do not wait on the history file.
//
// `note` says whether the note of a run under way is this process's to take
// away: a run that did not get the run lock leaves it alone (it is another
// run's, or a killed run's that the next run turns into its entry).
enum class RunNote { Owned, NotOwned };
void keepRunRecords(const RunReport& report, const ExporterSettings& settings, RecordMailer& mailer,
                    std::ostream& diagnostics, RunNote note = RunNote::Owned);

}  // namespace corwin::exporter
