#pragma once
// What the download run makes of one record a terminal returned: the line it
// writes, or the rejection it sets aside, and the run-log lines that tell it.
// A pure step: no device, file, log or window is touched; the run does the
// effects around it (record_writer.cpp, terminal_visit.cpp). The records'
// two forms are the terminal's (terminal_link.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exporter/base/terminal_values.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

// The terminal the record came from.
struct RecordSource {
    std::string twoDigit;  // the terminal number, two digits at least
    std::int16_t type = 0;
};

struct [[nodiscard]] RecordStep {
    std::string key;  // every field, for the delivery journal
    // False for a full-form record without an enrolment number: it is set
    // aside without a log line and is not counted on the bar.
    bool counted = true;
    // A short-form date text that is no date and time: a failure the run
    // reports (as any harmless failed step) before the log lines.
    std::optional<VbError> conversionFailure;
    // "Bajando Registro Tipo: ...", "Registro con ... Caracteres.", in order.
    std::vector<std::string> logLines;
    // The plain record line; none when the record is rejected.
    std::optional<std::string> line;
    // The line of the rejected-records file, when there is no record line.
    std::string rejection;
    // Why the record was set aside (an impossible date, an unknown state
    // code, no enrolment number, one the line cannot hold); empty for a line.
    std::string setAsideReason;
};

// The largest enrolment number a record line holds: six digits. A larger one
// is never cut to its last six digits, which would credit the punch to
// another employee.
inline constexpr std::int64_t kLargestEnrolment = 999999;

// The record's key in the delivery journal: every field the terminal gave.
std::string recordKey(const ShortFormRecord& record);
std::string recordKey(const FullFormRecord& record);

RecordStep shortFormStep(const ShortFormRecord& record, const RecordSource& source);
RecordStep fullFormStep(const FullFormRecord& record, const RecordSource& source);

}  // namespace corwin::exporter
