#pragma once
// What the sealed record file holds, as its mail describes it: how many
// record lines, and the first and last punch among them. The lines are read
// back from the file's own bytes, so the figures are those of the attachment
// whatever runs wrote it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corwin::exporter {

// A punch's moment as a record line keeps it: day, month, two-digit year,
// hour and minute (no seconds).
struct PunchMoment {
    int year = 0;  // four digits: 2000 + the line's two
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    auto operator<=>(const PunchMoment&) const = default;
};

// "13/12/2026 07:58", as the system writes a date and time.
std::string punchText(const PunchMoment& moment);
// "13/12/2026".
std::string punchDateText(const PunchMoment& moment);

struct RecordFileSpan {
    std::int64_t records = 0;  // its lines that are not empty (a last one without its end counts)
    // The earliest and latest punch; none when no line reads as a record line.
    std::optional<PunchMoment> first;
    std::optional<PunchMoment> last;
};

// The span of the sealed record file's bytes. A line that does not unseal
// to a record line is counted and has no moment.
RecordFileSpan recordFileSpan(std::string_view sealedBytes);

// The moment of one plain record line; none when it is not one. The
// terminal's number may take more than two positions, so the fields are
// found from the line's end.
std::optional<PunchMoment> punchMomentOf(std::string_view plainLine);

}  // namespace corwin::exporter
