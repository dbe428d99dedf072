#pragma once
// What the payroll mail tells of the record file it carries: the file's own
// figures (its records, the first and last punch), the runs that collected
// them since the last mail and the terminals those runs did not read. With
// Envio= one mail carries the lines of many runs; the last run's summary
// line alone would describe a fraction of the attachment.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "exporter/records/record_file_span.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

// The runs whose lines a record file not yet mailed may hold: the history's
// runs after the last one whose mail was sent and, when the file's start of
// collecting is known (Envio=), none that started before it; oldest first
// (checks and test mails are passed over). A run that sent a copy of an
// earlier file and then kept its own lines for later tells only the latter
// in its entry: the start of collecting leaves out what went before.
std::vector<RunReport> runsSinceLastMail(const std::vector<RunReport>& history,
                                         std::optional<std::time_t> collectingSince);

struct RecordFileDescription {
    // After the subject's words: " — del 13/12/2026 al 14/12/2026", one
    // day " — 14/12/2026", with the site's name first (" — Norte, del ...")
    // when every terminal that wrote records in `runs` lies in that one
    // site; empty when no line gives a punch's moment.
    std::string period;
    // The lines after the mail's body, joined by CR LF:
    //   Archivo DIVerivi.Zkm: 1093 registros, del 13/12/2026 07:58 al 14/12/2026 18:02.
    //   Juntados en 4 corridas, del 13/12/2026 08:30 al 14/12/2026 18:30.
    //   Relojes no leídos en esas corridas:
    //      127.0.0.7 (Norte): 13/12/2026 12:30.
    // then, when `runLine` is given, a blank line, "Corrida del envío
    // (14/12/2026 18:30):" and `runLine`.
    std::string summary;
};

// `runs`: those that collected the file, oldest first (the mailing run
// last, when it collected too); `historyProblem`: why the history could not
// be read (the runs are then unknown), empty when it was.
RecordFileDescription describeRecordFile(const RecordFileSpan& span,
                                         const std::vector<RunReport>& runs,
                                         const std::string& historyProblem,
                                         const std::string& runLine,
                                         WallClock::time_point mailingRun);

// "14/12/2026 18:30", in local time.
std::string localMinuteText(WallClock::time_point moment);

}  // namespace corwin::exporter
