// Reading dates from text: day/month/year (or year-month-day), an optional
// time of day, or a time alone.
#include <string>

#include "runtime/convert.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t';
}
bool isDateSeparator(char c) {
    return c == '/' || c == '-' || c == '.';
}

struct Field {
    int value = 0;
    int digits = 0;
};

// Reads 1 to maxDigits digits at s[i].
bool readField(std::string_view s, size_t& i, int maxDigits, Field& f) {
    f = {};
    while (i < s.size() && isDigit(s[i])) {
        if (++f.digits > maxDigits) return false;
        f.value = f.value * 10 + (s[i++] - '0');
    }
    return f.digits > 0;
}

// Two-digit years: 0-29 are 2000-2029, 30-99 are 1930-1999.
int fullYear(const Field& year) {
    if (year.digits > 2) return year.value;
    return year.value < 30 ? 2000 + year.value : 1900 + year.value;
}

// "15/03/2000", "5-3-12", "15.03.2000", or "2000-03-15" when the first number
// has four digits. Stops after the date.
bool readDatePart(std::string_view s, size_t& i, DateParts& parts) {
    Field first, second, third;
    if (!readField(s, i, 4, first) || i >= s.size() || !isDateSeparator(s[i++])) return false;
    if (!readField(s, i, 2, second) || i >= s.size() || !isDateSeparator(s[i++])) return false;
    if (!readField(s, i, 4, third)) return false;
    if (first.digits == 4) {
        if (third.digits > 2) return false;
        parts.year = first.value, parts.month = second.value, parts.day = third.value;
    } else {
        if (first.digits > 2) return false;
        parts.day = first.value, parts.month = second.value, parts.year = fullYear(third);
    }
    return isValidDay(parts.year, parts.month, parts.day);
}

// An am/pm designator without blanks and points, lower case: "am", "pm" or "".
std::string designatorKey(std::string_view text) {
    std::string key;
    for (char c : LCase(text))
        if (c != ' ' && c != '.') key += c;
    return key;
}

// 0 for no designator, 1 morning, 2 afternoon, -1 for a text that is none.
int readDesignator(std::string_view text) {
    const std::string key = designatorKey(text);
    if (key.empty()) return 0;
    if (key == "am" || key == designatorKey(regional().amDesignator)) return 1;
    if (key == "pm" || key == designatorKey(regional().pmDesignator)) return 2;
    return -1;
}

// "10:05", "10:05:07", "10:05 p. m.", "10pm"; the rest of the text.
bool readTimePart(std::string_view s, size_t i, DateParts& parts) {
    Field hour, minute, second;
    if (!readField(s, i, 2, hour)) return false;
    const bool hasColon = i < s.size() && s[i] == ':';
    if (hasColon && !readField(s, ++i, 2, minute)) return false;
    if (hasColon && i < s.size() && s[i] == ':' && !readField(s, ++i, 2, second)) return false;
    const int designator = readDesignator(s.substr(i));
    if (designator < 0 || (!hasColon && designator == 0)) return false;
    if (minute.value > 59 || second.value > 59) return false;
    if (designator == 0 && hour.value > 23) return false;
    if (designator != 0 && hour.value > 12) return false;
    parts.hour = hour.value % (designator == 0 ? 24 : 12) + (designator == 2 ? 12 : 0);
    parts.minute = minute.value;
    parts.second = second.value;
    return true;
}

}  // namespace

bool parseDate(std::string_view text, Date& out) {
    const std::string_view s = trimAny(text, " \t");
    DateParts parts;
    size_t i = 0;
    if (readDatePart(s, i, parts)) {
        if (i < s.size()) {
            // A blank separates the time.
            if (!isSpace(s[i])) return false;
            while (i < s.size() && isSpace(s[i])) ++i;
            if (!readTimePart(s, i, parts)) return false;
        }
    } else {
        // A time alone is on day 0.
        parts = DateParts{};
        if (!readTimePart(s, 0, parts)) return false;
    }
    try {
        out = makeDate(parts);
    } catch (const VbError&) {
        return false;
    }
    return true;
}

}  // namespace corwin
