#pragma once
// The metrics file: the last run and the state of each terminal in the text
// format a monitoring system scrapes (through the node exporter's text-file
// collector, which reads the *.prom files of one folder). Written at the end
// of each run when [Exportador] Metricas= names the file.
//
// The names are what dashboards and alerts refer to: keep them. Every metric
// is a gauge holding a value of the last run (nothing here counts across
// runs, so no name ends in _total); times are Unix seconds.
//
// The last run:
//   corvana_exporter_last_run_status                    the exit status (0 = all went well)
//   corvana_exporter_last_run_start_timestamp_seconds   when it started
//   corvana_exporter_last_run_end_timestamp_seconds     when it ended
//   corvana_exporter_last_run_duration_seconds          end minus start
//   corvana_exporter_last_run_terminals                 terminals in the list
//   corvana_exporter_last_run_terminals_read            terminals read and cleared
//   corvana_exporter_last_run_records_written           records written from all terminals
//   corvana_exporter_last_run_records_set_aside         records set aside
//   corvana_exporter_last_run_mail_sent                 1 when the mail went out, else 0
//   corvana_exporter_last_run_mail_result{result}       1 for the mail's result ("none",
//                                                       "sent", "not_sent"), 0 for the others
//   corvana_exporter_last_run_problems                  problems that stopped the run or kept
//                                                       it from its work
//
// Each terminal of the last run, labelled {position, address, number, site,
// description}:
//   corvana_exporter_terminal_last_read_timestamp_seconds  when it was last read and cleared
//                                                          (no sample when it never was)
//   corvana_exporter_terminal_listed_since_timestamp_seconds  when the oldest run of the history
//                                                          that listed it ended: how long one
//                                                          never read has gone unread
//   corvana_exporter_terminal_outcome{..., outcome}        1 for how its last visit ended
//                                                          ("read", "not_cleared", "refused",
//                                                          "no_answer", "link_failed",
//                                                          "invalid_address", "unregistered",
//                                                          "not_visited"), 0 for the others
//   corvana_exporter_terminal_records_written              records written from it
//   corvana_exporter_terminal_records_set_aside            its records set aside
//   corvana_exporter_terminal_records_left                 records left on it for the next run:
//                                                          those it reported beyond the ones
//                                                          read, and those read but not
//                                                          written (no sample when none of
//                                                          its records were read)
//   corvana_exporter_terminal_clock_offset_seconds         its clock less the host's (after a
//                                                          clock set, as read back)
//   corvana_exporter_terminal_records_stored               records it held, before its clear
//   corvana_exporter_terminal_records_capacity             records it can hold
//   corvana_exporter_terminal_clock_warning                1 when its clock was beyond
//                                                          DiferenciaMaxima= (before any set)
//   corvana_exporter_terminal_storage_warning              1 when its storage was at or above
//                                                          LlenadoMaximo=
//                                                          (the health figures: no sample where
//                                                          the last visit did not learn them)
//
// Labels: `address` is the terminal's address ("" for a list line without a
// readable one); `number` the number the terminal last told, in this run or
// an earlier one ("" while it never told one); `position` its line in the
// terminal list, given only where the address alone does not tell the
// terminals apart (a line without an address, an address listed twice) and
// "" otherwise, so that moving a line in the list does not make a new series.
// `site` is the site its list line is under and `description` the line's text
// after the address ("" for none), each cut to kListTextLabelLimit characters
// (the last one "…") with control characters and bytes that are not UTF-8 as
// '?'. All of them come from the list and from what the terminal told, never
// from how its visit went, so a terminal keeps its series from run to run
// while its line in the list stays as it is.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/report/run_history.h"
#include "exporter/report/run_report.h"

namespace corwin::exporter {

// The most characters of a label taken from the terminal list.
inline constexpr std::size_t kListTextLabelLimit = 64;

// The metrics of `lastRun` (the latest run that ended; never a --check) and of
// the terminals as the history tells them (terminalStates), in the text
// exposition format, each line ended by LF. A run without an exit status
// renders without its status, end and duration.
std::string metricsText(const RunReport& lastRun, const std::vector<TerminalState>& terminals);

// Replaces `file` with `text` atomically: the text goes to a temporary file
// beside it, whose name does not end in ".prom", and is renamed over it, so
// the collector reads the old file or the new one, never half of one. A new
// file is readable by all (0644) whatever the umask, since the node exporter
// runs as another user; an existing file keeps its permission bits. A
// symbolic link in the file's place is refused. Raises VbError naming the
// file (75 for an access error or a full disk, 76 for a missing folder); the
// old file then stays as it was.
void writeMetricsFile(const std::filesystem::path& file, std::string_view text);

}  // namespace corwin::exporter
