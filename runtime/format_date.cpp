// Format() for dates: day, month, year, hour, minute and second fields,
// names from the regional settings, 12-hour clock with a designator.
#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/format.h"
#include "runtime/format_pattern.h"
#include "runtime/regional.h"
#include "runtime/text.h"

namespace corwin {

namespace {

namespace fp = format_pattern;

// clang-format off
enum class Field {
    Literal,
    Day, Day2, DayAbbrev, DayName, ShortDate, LongDate, WeekDay, WeekOfYear,
    Month, Month2, MonthAbbrev, MonthName, Quarter, DayOfYear, Year2, Year4,
    Hour, Hour2, Minute, Minute2, Second, Second2,
    RegionalDesignator, WrittenDesignator, GeneralDate, LongTime,
};
// clang-format on

struct Item {
    Field field;
    std::string text;       // a literal, or the morning form of a written designator
    std::string afternoon;  // the afternoon form of a written designator
};

// Counts the letters from s[i] that repeat s[i], ignoring case, so "Dd" is a run of two; the
// result is at least 1.
size_t runLength(std::string_view s, size_t i) {
    size_t n = 1;
    while (i + n < s.size() && lowerAscii(s[i + n]) == lowerAscii(s[i])) ++n;
    return n;
}

// The longest field a run of a letter starts with, and how many letters it takes.
Field letterField(char letter, size_t run, size_t& used) {
    struct Choice {
        char letter;
        size_t length;
        Field field;
    };
    static constexpr Choice kChoices[] = {
        {'d', 6, Field::LongDate},  {'d', 5, Field::ShortDate},   {'d', 4, Field::DayName},
        {'d', 3, Field::DayAbbrev}, {'d', 2, Field::Day2},        {'d', 1, Field::Day},
        {'m', 4, Field::MonthName}, {'m', 3, Field::MonthAbbrev}, {'m', 2, Field::Month2},
        {'m', 1, Field::Month},     {'y', 4, Field::Year4},       {'y', 2, Field::Year2},
        {'y', 1, Field::DayOfYear}, {'h', 2, Field::Hour2},       {'h', 1, Field::Hour},
        {'n', 2, Field::Minute2},   {'n', 1, Field::Minute},      {'s', 2, Field::Second2},
        {'s', 1, Field::Second},    {'w', 2, Field::WeekOfYear},  {'w', 1, Field::WeekDay},
        {'q', 1, Field::Quarter},   {'c', 1, Field::GeneralDate}, {'t', 5, Field::LongTime},
    };
    for (const Choice& c : kChoices) {
        if (c.letter == letter && run >= c.length) {
            used = c.length;
            return c.field;
        }
    }
    used = 0;
    return Field::Literal;
}

// Merges neighbouring literal text into one item, so rendering appends one string per stretch of
// literal characters.
void addLiteral(std::vector<Item>& items, std::string text) {
    if (!items.empty() && items.back().field == Field::Literal)
        items.back().text += text;
    else
        items.push_back({Field::Literal, std::move(text), {}});
}

// AMPM (regional designators), AM/PM and A/P (as written) at s[i].
bool readDesignator(std::string_view s, size_t& i, std::vector<Item>& items) {
    if (fp::startsWithNoCase(s, i, "AM/PM")) {
        // Both forms keep the letters as written, so "am/pm" renders "am" or "pm".
        items.push_back({Field::WrittenDesignator, std::string(s.substr(i, 2)),
                         std::string(s.substr(i + 3, 2))});
        i += 5;
    } else if (fp::startsWithNoCase(s, i, "A/P")) {
        items.push_back({Field::WrittenDesignator, std::string(s.substr(i, 1)),
                         std::string(s.substr(i + 2, 1))});
        i += 3;
    } else if (fp::startsWithNoCase(s, i, "AMPM")) {
        items.push_back({Field::RegionalDesignator, {}, {}});
        i += 4;
    } else {
        return false;
    }
    return true;
}

// Literals are tried first so quoted or escaped letters never become fields. Designators come
// before letter runs so the M of AM/PM is not read as a month. Any other character is copied whole
// as literal text.
std::vector<Item> readDatePattern(std::string_view s) {
    std::vector<Item> items;
    for (size_t i = 0; i < s.size();) {
        std::string literal;
        if (fp::readLiteral(s, i, literal)) {
            addLiteral(items, literal);
            continue;
        }
        if (readDesignator(s, i, items)) continue;
        size_t used = 0;
        const Field field = letterField(lowerAscii(s[i]), runLength(s, i), used);
        if (field != Field::Literal) {
            items.push_back({field, {}, {}});
            i += used;
            continue;
        }
        fp::copyCharacter(s, i, literal);
        addLiteral(items, literal);
    }
    return items;
}

bool isHour(Field f) {
    return f == Field::Hour || f == Field::Hour2;
}
bool isSecond(Field f) {
    return f == Field::Second || f == Field::Second2;
}

// m and mm mean minutes right after an hour or right before seconds.
void resolveMinutes(std::vector<Item>& items) {
    // previous holds the last non-literal item, taken after resolution, so a ':' between "h" and
    // "mm" does not break the link.
    Field previous = Field::Literal;
    for (size_t k = 0; k < items.size(); ++k) {
        Item& item = items[k];
        if (item.field == Field::Literal) continue;
        if (item.field == Field::Month || item.field == Field::Month2) {
            // Looks ahead past literals to the next field; in "mm:ss" that is Second2, so mm
            // becomes Minute2.
            Field next = Field::Literal;
            for (size_t j = k + 1; j < items.size() && next == Field::Literal; ++j)
                next = items[j].field;
            if (isHour(previous) || isSecond(next))
                item.field = item.field == Field::Month ? Field::Minute : Field::Minute2;
        }
        previous = item.field;
    }
}

// `value` in decimal, zeros after its sign up to `width` characters in all.
std::string number(int value, int width) {
    char digits[16];
    const auto magnitude = static_cast<unsigned>(value < 0 ? -static_cast<long>(value) : value);
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    // The sign counts toward width: number(-5, 3) has used 2, gets one zero and yields "-05", and
    // number(7, 2) yields "07".
    const int used = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
    std::string out;
    if (value < 0) out += '-';
    if (used < width) out.append(static_cast<std::size_t>(width - used), '0');
    out.append(digits, static_cast<std::size_t>(end - digits));
    return out;
}

// The value's parts are computed once per formatDate call and shared by every item's rendering.
// twelveHour is set when the pattern holds any designator.
struct Moment {
    Date date;
    DateParts parts;
    int weekday;
    bool twelveHour;
};

int dayOfYear(const DateParts& p) {
    return static_cast<int>(dayNumber(p.year, p.month, p.day) - dayNumber(p.year, 1, 1)) + 1;
}

// Week 1 holds 1 January; weeks start on Sunday.
int weekOfYear(const Moment& m) {
    const int firstWeekday = Weekday(Date{static_cast<double>(dayNumber(m.parts.year, 1, 1))});
    // With 1 January on weekday 1, days 1 to 7 give week 1 and day 8 gives (8 + 1 - 2) / 7 + 1 =
    // 2. With 1 January on weekday 3, week 2 starts on day 6.
    return (dayOfYear(m.parts) + firstWeekday - 2) / 7 + 1;
}

int clockHour(const Moment& m) {
    if (!m.twelveHour) return m.parts.hour;
    // On the 12-hour clock hours 0 and 12 show as 12, and 13 as 1.
    return m.parts.hour % 12 == 0 ? 12 : m.parts.hour % 12;
}

std::string renderField(const Item& item, const Moment& m) {
    const RegionalSettings& r = regional();
    const DateParts& p = m.parts;
    // Noon and later count as afternoon for both kinds of designator.
    const bool morning = p.hour < 12;
    switch (item.field) {
        case Field::Literal:
            return item.text;
        case Field::Day:
            return number(p.day, 1);
        case Field::Day2:
            return number(p.day, 2);
        case Field::DayAbbrev:
            // weekday and month are 1-based, so each index into a regional name table subtracts
            // one.
            return r.abbreviatedDayNames[m.weekday - 1];
        case Field::DayName:
            return r.dayNames[m.weekday - 1];
        case Field::ShortDate:
            return shortDateText(m.date);
        case Field::LongDate:
            return longDateText(m.date);
        case Field::WeekDay:
            return number(m.weekday, 1);
        case Field::WeekOfYear:
            return number(weekOfYear(m), 1);
        case Field::Month:
            return number(p.month, 1);
        case Field::Month2:
            return number(p.month, 2);
        case Field::MonthAbbrev:
            return r.abbreviatedMonthNames[p.month - 1];
        case Field::MonthName:
            return r.monthNames[p.month - 1];
        case Field::Minute:
            return number(p.minute, 1);
        case Field::Minute2:
            return number(p.minute, 2);
        case Field::Quarter:
            // Months 1 to 3 give quarter 1 and months 10 to 12 give quarter 4.
            return number((p.month - 1) / 3 + 1, 1);
        case Field::DayOfYear:
            return number(dayOfYear(p), 1);
        case Field::Year2:
            // Year2 keeps the last two digits, so 2005 gives "05".
            return number(p.year % 100, 2);
        case Field::Year4:
            return number(p.year, 4);
        case Field::Hour:
            return number(clockHour(m), 1);
        case Field::Hour2:
            return number(clockHour(m), 2);
        case Field::Second:
            return number(p.second, 1);
        case Field::Second2:
            return number(p.second, 2);
        case Field::RegionalDesignator:
            return morning ? r.amDesignator : r.pmDesignator;
        case Field::WrittenDesignator:
            return morning ? item.text : item.afternoon;
        case Field::GeneralDate:
            return generalDateText(m.date);
        case Field::LongTime:
            return longTimeText(m.date);
    }
    return {};
}

bool hasDesignator(const std::vector<Item>& items) {
    for (const Item& item : items)
        if (item.field == Field::RegionalDesignator || item.field == Field::WrittenDesignator)
            return true;
    return false;
}

// A pattern's items, read once per thread: a run formats the same few
// patterns for every record. The items depend on the pattern alone. Shared,
// so that a pattern pushed out while its items are in use keeps them.
std::shared_ptr<const std::vector<Item>> patternItems(std::string_view pattern) {
    // Keeps up to kKept patterns per thread. A hit does not move its entry, so the entry erased is
    // always the one read earliest.
    thread_local std::vector<std::pair<std::string, std::shared_ptr<const std::vector<Item>>>> read;
    for (const auto& [text, items] : read) {
        if (text == pattern) return items;
    }
    constexpr std::size_t kKept = 16;
    if (read.size() == kKept) read.erase(read.begin());
    std::vector<Item> items = readDatePattern(pattern);
    resolveMinutes(items);
    auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    read.emplace_back(std::string(pattern), shared);
    return shared;
}

}  // namespace

// Runs through the same cache, so Format's check leaves the items ready for formatDate with that
// pattern.
bool format_pattern::isDatePattern(std::string_view pattern) {
    for (const Item& item : *patternItems(pattern))
        if (item.field != Field::Literal) return true;
    return false;
}

std::string formatDate(Date value, std::string_view pattern) {
    if (pattern.empty()) return generalDateText(value);
    // held keeps the items alive for the whole loop, even if the pattern is pushed out of the
    // cache meanwhile.
    const auto held = patternItems(pattern);
    const std::vector<Item>& items = *held;
    const Moment moment{value, splitDate(value), Weekday(value), hasDesignator(items)};
    std::string out;
    for (const Item& item : items) out += renderField(item, moment);
    return out;
}

}  // namespace corwin
