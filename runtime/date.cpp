/*
 * Converts between calendar dates and serial day counts whose fraction holds the time of day, and
 * does time arithmetic on them. daysFromCivil and civilFromDays map calendar days to a linear day
 * count and back; subtracting or adding kEpoch rebases that count so 30 December 1899 is day 0.
 * splitSerial turns a serial into whole days and rounded seconds for the part readers. addSeconds
 * goes through toLinearSeconds and fromLinearSeconds, so a negative serial's fraction keeps
 * counting forward into its day.
 */
#include "runtime/date.h"

#include <cmath>

#include "runtime/vb_error.h"

namespace corwin {

namespace {

// Days since 1 March of year 0 (civil-from-days algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, so a leap day falls at
    // the end of the year being counted.
    y -= m <= 2;
    // The division is floored for negative years, so each 400-year era starts on a multiple of
    // 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: (153*mp+2)/5 adds up the month lengths from March. For example, 1 April
    // gives mp 1, (153+2)/5 = 31, plus 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Only differences from kEpoch are used, so the fixed offset inside daysFromCivil cancels out and
// dayNumber(1899, 12, 30) is 0.
const std::int64_t kEpoch = daysFromCivil(1899, 12, 30);
constexpr double kMinSerial = -657434.0;      // 1 January 100
// DateSerial compares whole day numbers against this bound, so 2958465 is the last day accepted.
constexpr double kMaxSerial = 2958465.99999;  // 31 December 9999, end of day

// Splits a serial into whole days (signed) and seconds into the day, rounded.
void splitSerial(double serial, std::int64_t& days, std::int64_t& seconds) {
    const double whole = std::trunc(serial);
    // The fraction is taken without its sign, so it adds time forward even on a negative day:
    // -1.25 gives day -1 and 21600 seconds.
    double frac = std::fabs(serial - whole);
    days = static_cast<std::int64_t>(whole);
    seconds = std::llround(frac * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        // Rounding up into the next day moves forward in time.
        days += 1;
    }
}

}  // namespace

std::int64_t dayNumber(int year, int month, int day) {
    // For example, 1 January 1900 gives 2.
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return kDays[(month - 1) % 12];
}

bool isValidDay(int year, int month, int day) {
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

Date DateSerial(int year, int month, int day) {
    // Only 0 to 99 are mapped. Negative years stay as they are and fail the range check below.
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    // Roll months into years, then days are added to the first of the month.
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    // This is a floor division of the zero-based month. Month 0 gives m0 = -1, which means one
    // year back and December; month 14 means one year on and February.
    std::int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    if (y < 100 || y > 9999) raise(err::InvalidProcedureCall);
    const std::int64_t days =
        dayNumber(static_cast<int>(y), static_cast<int>(m0) + 1, 1) + (day - 1);
    if (days < kMinSerial || days > kMaxSerial) raise(err::InvalidProcedureCall);
    return Date{static_cast<double>(days)};
}

Date TimeSerial(int hour, int minute, int second) {
    const double secs = hour * 3600.0 + minute * 60.0 + second;
    // A negative total falls on a negative day: -3600 seconds gives about -1.9583, which is 23:00
    // on 29 December 1899.
    return fromLinearSeconds(secs);
}

Date makeDate(const DateParts& p) {
    const Date day = DateSerial(p.year, p.month, p.day);
    return addSeconds(day, p.hour * 3600.0 + p.minute * 60.0 + p.second);
}

double toLinearSeconds(Date d) {
    std::int64_t days = 0, secs = 0;
    splitSerial(d.serial, days, secs);
    return static_cast<double>(days) * 86400.0 + static_cast<double>(secs);
}

Date fromLinearSeconds(double seconds) {
    // Example: -64800 seconds floors to day -1 with 21600 seconds left, which gives -1.25, the
    // serial that toLinearSeconds(-1.25) started from.
    const double days = std::floor(seconds / 86400.0);
    const double rest = seconds - days * 86400.0;
    const double frac = rest / 86400.0;
    if (days >= 0) return Date{days + frac};
    // Negative dates keep the time as a positive offset into the day.
    return Date{days - frac};
}

Date addSeconds(Date d, double seconds) {
    return fromLinearSeconds(toLinearSeconds(d) + seconds);
}

DateParts splitDate(Date d) {
    std::int64_t days = 0, secs = 0;
    splitSerial(d.serial, days, secs);
    DateParts p;
    // Rounding in splitSerial can carry into the next day, so 23:59:59.6 reads as 00:00:00 of the
    // following date.
    civilFromDays(days + kEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    return p;
}

int Year(Date d) {
    return splitDate(d).year;
}
int Month(Date d) {
    return splitDate(d).month;
}
int Day(Date d) {
    return splitDate(d).day;
}
int Hour(Date d) {
    return splitDate(d).hour;
}
int Minute(Date d) {
    return splitDate(d).minute;
}
int Second(Date d) {
    return splitDate(d).second;
}

int Weekday(Date d) {
    std::int64_t days = 0, secs = 0;
    // Day 0 gives (6 % 7 + 7) % 7 + 1 = 7, day 1 gives Sunday (1), and day -1 gives Friday (6).
    // The added 7 keeps the remainder non-negative before the epoch.
    splitSerial(d.serial, days, secs);
    // 30 December 1899 was a Saturday (7).
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

Date DateValue(Date d) {
    const DateParts p = splitDate(d);
    // Only the calendar day is kept, taken after the time has been rounded to the nearest second.
    return Date{static_cast<double>(dayNumber(p.year, p.month, p.day))};
}

Date TimeValue(Date d) {
    const DateParts p = splitDate(d);
    // The time is placed on day 0, as a fraction from 0 up to just under 1.
    return Date{(p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0};
}

}  // namespace corwin
