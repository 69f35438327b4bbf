// Calendar time for the date built-ins and the current-date variables: the local-or-UTC setting,
// conversions between seconds since 1970 and broken-down time that fail cleanly instead of
// handing back a null record, and the seconds of a date within its year. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

// Whether dates are taken apart and built in local time (true, the start value) or in UTC.
extern bool g_DateLocalTime;

// 'seconds' since 1970 broken down in local time ('local') or UTC into 'out'; false, leaving
// 'out' zeroed, when the library cannot represent it.
bool Date_BreakDown(int64_t seconds, bool local, std::tm* out);
// The seconds since 1970 of 'parts' (normalised in place) in local time or UTC; -1 when the
// library cannot represent them (as the library itself reports).
int64_t Date_Build(std::tm* parts, bool local);
// The clock's current seconds broken down by the setting.
std::tm Date_CurrentTime();
// Whole seconds from 1 January 00:00 of 'year' to the given moment (month 1 to 12); months
// outside 1..12 count no months before; 0 for a negative year.
int64_t Date_SecondsOfYear(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                           int64_t second);
// Whether 'year' (a full year such as 2000) is a leap year.
bool Date_IsLeapYear(int64_t year);
// Days of 'month' (1 to 12) in 'year'; 0 for another month.
int32_t Date_DaysInMonth(int64_t year, int64_t month);
