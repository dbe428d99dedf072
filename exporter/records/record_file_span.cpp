/*
 * Counts the lines of the sealed record file and finds the earliest and latest punch among them,
 * for the description that goes with its mail. recordFileSpan splits the bytes into lines,
 * converts each from Windows-1252 and unseals it with the toolbox cipher, then hands the plain
 * line to punchMomentOf. punchMomentOf reads the date and time from fixed places counted from the
 * line's end, and punchText and punchDateText format such a moment.
 */
#include "exporter/records/record_file_span.h"

#include "runtime/text.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter {

namespace {

std::string twoDigitText(int n) {
    // Keeps only the last two digits, zero-filled: 7 gives "07", 123 gives "23".
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::optional<int> digits(std::string_view text) {
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string punchDateText(const PunchMoment& moment) {
    return twoDigitText(moment.day) + "/" + twoDigitText(moment.month) + "/" +
           std::to_string(moment.year);
}

std::string punchText(const PunchMoment& moment) {
    return punchDateText(moment) + " " + twoDigitText(moment.hour) + ":" +
           twoDigitText(moment.minute);
}

std::optional<PunchMoment> punchMomentOf(std::string_view line) {
    // From the end: "dd-mm-yy" "001" "hhmm" and the state letter, after at
    // least the terminal's two digits, "0", six digits and "00000".
    constexpr std::size_t kTail = 16;  // "dd-mm-yy001hhmmS"
    // 14 leading characters (two terminal digits, "0", six enrolment digits, "00000") plus the 16
    // of the tail make the 30-character minimum.
    if (line.size() < 14 + kTail) return std::nullopt;
    const std::string_view tail = line.substr(line.size() - kTail);
    // Layout "dd-mm-yy001hhmmS": dashes at 2 and 5, "001" at 8, hour at 11, minute at 13; the
    // state letter at 15 is not checked.
    if (tail[2] != '-' || tail[5] != '-' || tail.substr(8, 3) != "001") return std::nullopt;
    const auto day = digits(tail.substr(0, 2));
    const auto month = digits(tail.substr(3, 2));
    const auto year = digits(tail.substr(6, 2));
    const auto hour = digits(tail.substr(11, 2));
    const auto minute = digits(tail.substr(13, 2));
    if (!day || !month || !year || !hour || !minute) return std::nullopt;
    if (*day < 1 || *day > 31 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59)
        return std::nullopt;
    return PunchMoment{2000 + *year, *month, *day, *hour, *minute};
}

RecordFileSpan recordFileSpan(std::string_view bytes) {
    RecordFileSpan span;
    const auto take = [&](std::string_view sealed) {
        if (sealed.empty()) return;
        ++span.records;
        std::string plain;
        // A line that does not unseal is counted, without a moment.
        if (failureOf([&] { plain = toolbox::DesEncripta(cp1252ToUtf8(sealed)); })) return;
        const auto moment = punchMomentOf(plain);
        if (!moment) return;
        // The defaulted ordering compares year, month, day, hour, then minute, so "31/12/2025
        // 23:59" sorts before "01/01/2026 00:00".
        if (!span.first || *moment < *span.first) span.first = moment;
        if (!span.last || *moment > *span.last) span.last = moment;
    };
    // Lines end with CR LF; a lone CR or LF ends one too, as the suite reads text.
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        take(bytes.substr(start, i - start));
        // Example "a\r\n\r\nb": "a" is taken and the LF after its CR skipped, the empty line
        // between is dropped by take, and "b" with no line end is taken after the loop, for 2
        // records.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) take(bytes.substr(start));
    return span;
}

}  // namespace corwin::exporter
