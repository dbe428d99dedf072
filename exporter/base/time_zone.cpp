/*
 * Reads compiled zone files (TZif) and answers, for a Unix second, the zone's offset from UTC and
 * the local civil time. The constructor reads the header through Bytes and keeps three things: the
 * transition times, the type of each, and each type's offset. For version 2 files and later it
 * also parses the footer's POSIX rule with RuleText, which covers instants after the last
 * transition. utcOffset picks a transition by binary search or falls back to that rule.
 * findTimeZone reads each name once and caches it behind a mutex, failures included.
 */
#include "exporter/base/time_zone.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace corwin::exporter {

namespace {

constexpr std::int64_t kDay = 86400;

bool isLeap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthDays(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// Turns a day count from 1970-01-01 into a Gregorian date, counting years from March so that
// February's leap day ends each counted year; 0 gives 1970-01-01 and -1 gives 1969-12-31.
Civil civilFromDays(std::int64_t days) {
    days += 719468;
    // Rounds the 400-year era down for negative counts, since plain division truncates toward
    // zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {era * 400 + yoe + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Division rounding toward negative infinity: floorDiv(-1, 86400) is -1 where -1 / 86400 is 0,
    // so instants before 1970 fall on the right day.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Reads big-endian integers off the zone file, and remembers running short.
class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    // Once short_ is set every check fails, so later reads give 0 and skips do nothing; the caller
    // tests isShort once after all reads instead of after each.
    bool has(std::size_t n) const { return !short_ && bytes_.size() - at_ >= n; }
    std::int64_t number(std::size_t width) {
        if (!has(width)) {
            short_ = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < width; ++k)
            value = value << 8 | static_cast<unsigned char>(bytes_[at_ + k]);
        at_ += width;
        // Sign-extend the four- and eight-byte fields.
        if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        if (width == 8) return static_cast<std::int64_t>(value);
        return static_cast<std::int64_t>(value);
    }
    void skip(std::size_t n) {
        if (!has(n)) {
            short_ = true;
            return;
        }
        at_ += n;
    }
    std::string_view rest() const { return short_ ? std::string_view() : bytes_.substr(at_); }
    bool isShort() const { return short_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

struct Header {
    char version = 0;
    std::int64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

std::optional<Header> readHeader(Bytes& in) {
    // 44 bytes are the magic "TZif", one version byte, 15 reserved bytes and six four-byte counts;
    // the skip of 20 passes the first three.
    if (!in.has(44)) return std::nullopt;
    std::string_view rest = in.rest();
    if (rest.substr(0, 4) != "TZif") return std::nullopt;
    Header h;
    h.version = rest[4];
    in.skip(20);
    h.isutcnt = in.number(4);
    h.isstdcnt = in.number(4);
    h.leapcnt = in.number(4);
    h.timecnt = in.number(4);
    h.typecnt = in.number(4);
    h.charcnt = in.number(4);
    // Counts are bounded before they drive any loop or skip, and at least one type is required,
    // since a zone with no type has no offset to give.
    const auto bad = [](std::int64_t n) { return n < 0 || n > 100000; };
    if (bad(h.isutcnt) || bad(h.isstdcnt) || bad(h.leapcnt) || bad(h.timecnt) ||
        h.typecnt < 1 || bad(h.typecnt) || bad(h.charcnt))
        return std::nullopt;
    return h;
}

// The POSIX TZ text of a zone file's footer, read as far as the reader needs.
class RuleText {
  public:
    explicit RuleText(std::string_view text) : t_(text) {}

    // A name is either <...> up to the closing bracket, as in "<-03>", or at least three ASCII
    // letters; anything else fails the parse.
    bool name() {
        if (at('<')) {
            const std::size_t close = t_.find('>', i_);
            if (close == t_.npos) return false;
            i_ = close + 1;
            return true;
        }
        const std::size_t start = i_;
        while (i_ < t_.size() && ((t_[i_] >= 'A' && t_[i_] <= 'Z') || (t_[i_] >= 'a' && t_[i_] <= 'z')))
            ++i_;
        return i_ - start >= 3;
    }
    // "[+-]hh[:mm[:ss]]" in seconds.
    std::optional<std::int32_t> time(int mostHours) {
        // "6" gives 21600 and "-3:30" gives -12600; at most four digits are read per field, so no
        // part can overflow.
        int sign = 1;
        if (at('+')) {
            ++i_;
        } else if (at('-')) {
            sign = -1;
            ++i_;
        }
        const auto hours = number();
        if (!hours || *hours > mostHours) return std::nullopt;
        std::int32_t seconds = *hours * 3600;
        for (int factor : {60, 1}) {
            if (!at(':')) break;
            ++i_;
            const auto part = number();
            if (!part || *part > 59) return std::nullopt;
            seconds += *part * factor;
        }
        return sign * seconds;
    }
    std::optional<int> number() {
        const std::size_t start = i_;
        int value = 0;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9' && i_ - start < 4)
            value = value * 10 + (t_[i_++] - '0');
        if (i_ == start) return std::nullopt;
        return value;
    }
    bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    bool done() const { return i_ == t_.size(); }

  private:
    std::string_view t_;
    std::size_t i_ = 0;
};

// Reads one change day: "Mm.w.d" (week 1 to 5, 5 meaning the last; weekday 0 to 6 from Sunday),
// "Jn" (1 to 365) or a bare n (0 to 365), with an optional "/time".
std::optional<TimeZone::Rule::Day> ruleDay(RuleText& text) {
    TimeZone::Rule::Day day;
    if (text.take('M')) {
        const auto month = text.number();
        if (!month || !text.take('.')) return std::nullopt;
        const auto week = text.number();
        if (!week || !text.take('.')) return std::nullopt;
        const auto weekday = text.number();
        if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6)
            return std::nullopt;
        day.kind = 'M';
        day.month = *month;
        day.week = *week;
        day.weekday = *weekday;
    } else {
        day.kind = text.take('J') ? 'J' : 'n';
        const auto number = text.number();
        if (!number || *number > 365 || (day.kind == 'J' && *number < 1)) return std::nullopt;
        day.number = *number;
    }
    if (text.take('/')) {
        // A change time may run past one day, so its hours go above 24.
        const auto time = text.time(167);
        if (!time) return std::nullopt;
        day.time = *time;
    }
    return day;
}

// For "CST6CDT,M3.2.0,M11.1.0": name CST, standard -21600, name CDT, daylight -18000 (one hour
// ahead by default), then the start and end days. "<-03>3" gives standard -10800 with no daylight.
std::optional<TimeZone::Rule> parseRule(std::string_view footer) {
    RuleText text(footer);
    TimeZone::Rule rule;
    if (!text.name()) return std::nullopt;
    const auto standard = text.time(24);
    if (!standard) return std::nullopt;
    rule.standard = -*standard;  // POSIX counts west of Greenwich as positive
    if (text.done()) {
        rule.daylight = rule.standard;
        return rule;
    }
    if (!text.name()) return std::nullopt;
    rule.hasDaylight = true;
    rule.daylight = rule.standard + 3600;
    if (!text.at(',')) {
        const auto daylight = text.time(24);
        if (!daylight) return std::nullopt;
        rule.daylight = -*daylight;
    }
    if (!text.take(',')) return std::nullopt;  // no rule: nothing to go by
    const auto start = ruleDay(text);
    if (!start || !text.take(',')) return std::nullopt;
    const auto end = ruleDay(text);
    if (!end || !text.done()) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
}

// The day number of a rule's day in `year`.
std::int64_t ruleDayNumber(const TimeZone::Rule::Day& day, std::int64_t year) {
    // Days since 1970-01-01 of the change day. For M3.2.0 in 2024, March 1 is a Friday (5), so
    // date = 1 + (0 - 5 + 7) % 7 + 7 = 10, the second Sunday.
    const std::int64_t first = daysFromCivil(static_cast<int>(year), 1, 1);
    switch (day.kind) {
        case 'J':  // 1 to 365, February 29 never counted
            // In 2024, J60 gives first + 60, March 1, because February 29 is skipped.
            return first + day.number - 1 + (isLeap(year) && day.number >= 60 ? 1 : 0);
        case 'n':  // 0 to 365, February 29 counted
            return first + day.number;
        default: {
            const std::int64_t monthStart = daysFromCivil(static_cast<int>(year), day.month, 1);
            // 1970-01-01 was a Thursday (4).
            const int startWeekday = static_cast<int>(((monthStart % 7) + 11) % 7);
            // Week 5 means the last such weekday: a date past the month's end steps back one week.
            std::int64_t date = 1 + (day.weekday - startWeekday + 7) % 7 + (day.week - 1) * 7;
            while (date > monthDays(year, day.month)) date -= 7;
            return monthStart + date - 1;
        }
    }
}

// Compares UTC instants: the year comes from local standard time, and each change day's local wall
// time becomes UTC through the offset in force just before it.
std::int32_t ruleOffset(const TimeZone::Rule& rule, std::int64_t unixSeconds) {
    if (!rule.hasDaylight) return rule.standard;
    const std::int64_t year =
        civilFromDays(floorDiv(unixSeconds + rule.standard, kDay)).year;
    // The change to daylight time happens at the standard time given, the
    // change back at the daylight time given.
    const std::int64_t start =
        ruleDayNumber(rule.start, year) * kDay + rule.start.time - rule.standard;
    const std::int64_t end = ruleDayNumber(rule.end, year) * kDay + rule.end.time - rule.daylight;
    // When start is not before end, as in the southern hemisphere, daylight wraps through the new
    // year, so it is everything outside [end, start).
    const bool daylight = start < end ? unixSeconds >= start && unixSeconds < end
                                      : !(unixSeconds >= end && unixSeconds < start);
    return daylight ? rule.daylight : rule.standard;
}

}  // namespace

// Inverse of civilFromDays: daysFromCivil(1970, 1, 1) is 0.
std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// On any problem the constructor returns early with problem set and the tables partly filled;
// readZone then returns no zone.
TimeZone::TimeZone(std::string name, std::string_view bytes, std::string& problem)
    : name_(std::move(name)) {
    problem.clear();
    Bytes in(bytes);
    auto header = readHeader(in);
    if (!header) {
        problem = "no es un archivo de zona horaria";
        return;
    }
    std::size_t width = 4;
    if (header->version >= '2') {
        // The first block, with 32-bit times, is passed over for the second.
        const Header& h = *header;
        // Each version 1 transition is a four-byte time plus a one-byte type, each type 6 bytes,
        // and each leap record two four-byte fields.
        in.skip(h.timecnt * 5 + h.typecnt * 6 + h.charcnt + h.leapcnt * 8 + h.isstdcnt +
                h.isutcnt);
        header = readHeader(in);
        if (!header) {
            problem = "archivo de zona horaria incompleto";
            return;
        }
        width = 8;
    }
    const Header& h = *header;
    transitions_.reserve(static_cast<std::size_t>(h.timecnt));
    for (std::int64_t k = 0; k < h.timecnt; ++k) transitions_.push_back(in.number(width));
    for (std::int64_t k = 0; k < h.timecnt; ++k)
        typeAt_.push_back(static_cast<std::uint8_t>(in.number(1)));
    for (std::int64_t k = 0; k < h.typecnt; ++k) {
        offsets_.push_back(static_cast<std::int32_t>(in.number(4)));
        // Each type's daylight flag and abbreviation index follow its offset and are not kept.
        in.skip(2);
    }
    in.skip(h.charcnt + h.leapcnt * (width + 4) + h.isstdcnt + h.isutcnt);
    if (in.isShort()) {
        problem = "archivo de zona horaria incompleto";
        return;
    }
    for (const std::uint8_t type : typeAt_) {
        if (type >= offsets_.size()) {
            problem = "archivo de zona horaria dañado";
            return;
        }
    }
    // The binary search in utcOffset needs the times in order.
    if (!std::is_sorted(transitions_.begin(), transitions_.end())) {
        problem = "archivo de zona horaria dañado";
        return;
    }
    if (width == 8) {
        const std::string_view rest = in.rest();
        // The footer sits between two newlines after the 64-bit data. A footer that does not parse
        // leaves hasRule_ false, so late instants keep the last transition's offset.
        if (rest.size() >= 2 && rest.front() == '\n') {
            const std::size_t close = rest.find('\n', 1);
            const std::string_view footer = rest.substr(1, close == rest.npos ? close : close - 1);
            if (const auto rule = parseRule(footer)) {
                rule_ = *rule;
                hasRule_ = true;
            }
        }
    }
}

std::int32_t TimeZone::utcOffset(std::int64_t unixSeconds) const {
    // after is the first transition later than the instant, so the one before it is in force, and
    // an instant equal to a transition already has its new type. With times {100, 200} and instant
    // 150, transition 100's type applies.
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds);
    if (after == transitions_.end() && hasRule_) return ruleOffset(rule_, unixSeconds);
    // Before the first change the zone keeps its first type.
    if (after == transitions_.begin()) return offsets_.empty() ? 0 : offsets_.front();
    return offsets_[typeAt_[static_cast<std::size_t>(after - transitions_.begin() - 1)]];
}

TerminalTime TimeZone::civilTime(std::int64_t unixSeconds) const {
    // floorDiv keeps the second of day in 0 to 86399 even before 1970: a local -1 becomes
    // 31/12/1969 23:59:59.
    const std::int64_t local = unixSeconds + utcOffset(unixSeconds);
    const std::int64_t days = floorDiv(local, kDay);
    const std::int64_t second = local - days * kDay;
    const Civil day = civilFromDays(days);
    return {static_cast<int>(day.year), day.month, day.day, static_cast<int>(second / 3600),
            static_cast<int>(second / 60 % 60), static_cast<int>(second % 60)};
}

namespace {

std::filesystem::path zoneFolder() {
    const char* folder = std::getenv("TZDIR");
    return folder && *folder ? folder : "/usr/share/zoneinfo";
}

// A zone's name is a path below the zone folder, made of the characters the
// database uses: nothing that climbs out of it.
bool isZoneName(std::string_view name) {
    // Dots are not allowed, so ".." cannot appear. A leading '/' would make folder / name an
    // absolute path, and a leading '-' is refused as well.
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/')
        return false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '/' && c != '_' && c != '-' && c != '+') return false;
    }
    return name.find("//") == name.npos && name.front() != '-';
}

ZoneLookup readZone(const std::string& name) {
    const std::filesystem::path folder = zoneFolder();
    if (!isZoneName(name))
        return {nullptr, "no es el nombre de una zona horaria (p. ej. America/Mexico_City)"};
    const std::filesystem::path file = folder / name;
    std::error_code error;
    // The error_code overload reports an unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(file, error))
        return {nullptr, "no existe en " + folder.string()};
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    // Zone files are a few kilobytes; anything far bigger is no zone file.
    bytes.resize(1 << 16);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string problem;
    auto zone = std::make_shared<const TimeZone>(name, bytes, problem);
    if (!problem.empty()) return {nullptr, problem + " (" + file.string() + ")"};
    return {std::move(zone), {}};
}

}  // namespace

// Failures are cached too, so a missing or bad name gives the same text on every call without
// touching the disk again. std::less<> lets a string_view find std::string keys.
ZoneLookup findTimeZone(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, ZoneLookup, std::less<>> zones;
    std::lock_guard lock(mutex);
    const auto known = zones.find(name);
    if (known != zones.end()) return known->second;
    ZoneLookup lookup = readZone(std::string(name));
    zones.emplace(std::string(name), lookup);
    return lookup;
}

// Takes the name from TZ first, then from the first line of /etc/timezone when that is a zone
// name, then from the /etc/localtime link, and finally falls back to "UTC".
std::string hostTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // ":/usr/share/zoneinfo/Europe/Madrid" gives "Europe/Madrid"; TZ's text is not passed
        // through isZoneName.
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        const std::string prefix = zoneFolder().string() + "/";
        if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
        if (!name.empty()) return name;
    }
    std::ifstream timezone("/etc/timezone");
    std::string line;
    if (std::getline(timezone, line) && isZoneName(line)) return line;
    char target[PATH_MAX];
    // readlink writes no closing zero, so exactly n bytes are taken, and a plain file instead of a
    // link gives no n above 0. "../usr/share/zoneinfo/America/Mexico_City" gives
    // "America/Mexico_City".
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        const std::string link(target, static_cast<std::size_t>(n));
        const std::size_t at = link.find("zoneinfo/");
        if (at != link.npos) return link.substr(at + 9);
        return link;
    }
    return "UTC";
}

}  // namespace corwin::exporter
