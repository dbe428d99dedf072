// Regional settings and the date texts written with the platform's patterns.
#include "runtime/regional.h"

#include <atomic>
#include <cstdio>

namespace corwin {

namespace {

// A function-local static, built on first use with the RegionalSettings defaults. setRegional
// replaces it in a single assignment.
RegionalSettings& current() {
    static RegionalSettings settings;
    return settings;
}

// An atomic counter, so regionalRevision can be read while another thread calls setRegional.
std::atomic<std::uint64_t>& revision() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

std::string padded(int value, int width) {
    char buffer[16];
    // Zero-pads to at least `width` digits and never truncates: padded(7, 2) is "07", and
    // padded(123, 2) is "123".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Length of the run of the character at pattern[i].
size_t runLength(const std::string& pattern, size_t i) {
    // In "dddd, d" the run at index 0 has length 4, and the run at index 6 has length 1.
    size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == pattern[i]) ++n;
    return n;
}

int hour12(int hour) {
    // 0 and 12 both become 12, and 13 becomes 1.
    return hour % 12 == 0 ? 12 : hour % 12;
}

struct PlatformFields {
    DateParts parts;
    // weekday runs from 1 to 7, and the name arrays are indexed with weekday - 1.
    int weekday = 1;  // 1 = Sunday
};

// One field of a platform pattern: letter repeated n times.
std::string platformField(const PlatformFields& f, char letter, size_t n) {
    const RegionalSettings& r = regional();
    const DateParts& p = f.parts;
    // One letter prints without padding. Two or more letters print at least two digits.
    const int width = n >= 2 ? 2 : 1;
    switch (letter) {
        case 'd':
            if (n == 3) return r.abbreviatedDayNames[f.weekday - 1];
            if (n >= 4) return r.dayNames[f.weekday - 1];
            return padded(p.day, width);
        case 'M':
            if (n == 3) return r.abbreviatedMonthNames[p.month - 1];
            if (n >= 4) return r.monthNames[p.month - 1];
            return padded(p.month, width);
        case 'y':
            // Three or more y letters give the full year with at least four digits. One or two
            // give the last two digits.
            if (n >= 3) return padded(p.year, 4);
            return padded(p.year % 100, width);
        case 'h':
            return padded(hour12(p.hour), width);
        case 'H':
            return padded(p.hour, width);
        case 'm':
            return padded(p.minute, width);
        case 's':
            return padded(p.second, width);
        default: {  // 't': the first character of the designator, or all of it
            const std::string& designator = p.hour < 12 ? r.amDesignator : r.pmDesignator;
            return n == 1 ? designator.substr(0, 1) : designator;
        }
    }
}

bool isPlatformLetter(char c) {
    // Any other character outside quotes is copied into the text unchanged.
    return c == 'd' || c == 'M' || c == 'y' || c == 'h' || c == 'H' || c == 'm' || c == 's' ||
           c == 't';
}

// 'quoted text' starting at pattern[i] (the opening quote); '' inside or
// outside quotes is one quote.
size_t appendQuoted(const std::string& pattern, size_t i, std::string& out) {
    ++i;
    // An opening quote followed at once by another quote gives one literal quote.
    if (i < pattern.size() && pattern[i] == '\'') {
        out += '\'';
        return i + 1;
    }
    while (i < pattern.size()) {
        if (pattern[i] == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Returns the index just past the closing quote. A quote left open runs to the end of
            // the pattern.
            return i + 1;
        }
        out += pattern[i++];
    }
    return i;
}

}  // namespace

const RegionalSettings& regional() {
    return current();
}

void setRegional(const RegionalSettings& settings) {
    current() = settings;
    ++revision();
}

std::uint64_t regionalRevision() {
    return revision().load();
}

std::string formatPlatformPattern(const Date& value, const std::string& pattern) {
    // The date is split once and the weekday found once, whatever the pattern holds.
    const PlatformFields fields{splitDate(value), Weekday(value)};
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            i = appendQuoted(pattern, i, out);
        } else if (isPlatformLetter(c)) {
            const size_t n = runLength(pattern, i);
            // With the default long date, "dddd" becomes the full day name, "d" the unpadded day,
            // and "'de'" the literal "de".
            out += platformField(fields, c, n);
            i += n;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string shortDateText(const Date& value) {
    return formatPlatformPattern(value, regional().shortDate);
}

std::string longTimeText(const Date& value) {
    return formatPlatformPattern(value, regional().longTime);
}

std::string longDateText(const Date& value) {
    return formatPlatformPattern(value, regional().longDate);
}

std::string generalDateText(const Date& value) {
    const DateParts p = splitDate(value);
    // The day-zero check comes first, so a value that is day zero and midnight gives the long time
    // alone. With the defaults that is "12:00:00 a. m.", since hour 0 prints as 12 and the hour is
    // below 12.
    const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    if (dayZero) return longTimeText(value);
    if (midnight) return shortDateText(value);
    return shortDateText(value) + " " + longTimeText(value);
}

}  // namespace corwin
