#pragma once
// Dates: a double counting days from 30 December 1899, the time of day as the
// fraction. Before that day the integer part counts back and the fraction still
// adds time forward in the day (-1.25 is 29 December 1899 06:00).

#include <compare>
#include <cstdint>

namespace corwin {

struct Date {
    double serial = 0;
    friend auto operator<=>(const Date&, const Date&) = default;
};

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateParts&, const DateParts&) = default;
};

// Days from 30 December 1899 to a day of the (proleptic Gregorian) calendar.
std::int64_t dayNumber(int year, int month, int day);
bool isLeapYear(int year);
int daysInMonth(int year, int month);
// A calendar date is representable from 1 January 100 to 31 December 9999.
bool isValidDay(int year, int month, int day);

// Builds a date; months and days outside their range roll over into the next or
// previous month or year. Two-digit years 0-29 mean 2000-2029, 30-99 mean 1930-1999.
// A result outside 100..9999 is an invalid argument.
Date DateSerial(int year, int month, int day);
// A time of day as a fraction; hours beyond 24 roll into days.
Date TimeSerial(int hour, int minute, int second);
Date makeDate(const DateParts& parts);

// Splits a date into its parts, the time rounded to the nearest second.
DateParts splitDate(Date d);
int Year(Date d);
int Month(Date d);
int Day(Date d);
int Hour(Date d);
int Minute(Date d);
int Second(Date d);
// 1 = Sunday ... 7 = Saturday.
int Weekday(Date d);
// The date part alone / the time part alone.
Date DateValue(Date d);
Date TimeValue(Date d);
// Adds whole days and seconds, keeping the negative-date convention right.
Date addSeconds(Date d, double seconds);
// A date as a linear count of seconds, and back.
double toLinearSeconds(Date d);
Date fromLinearSeconds(double seconds);

}  // namespace corwin
