// The date built-ins: dates as days since 30 December 1899, made, taken apart, shifted,
// compared and printed. Registered with the miscellaneous group.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Declares free functions that share one signature, so a registration table can hold them as
// interchangeable handlers. Script arguments arrive as an array with its count, and since the
// functions return nothing, an outcome travels back through the result reference. A date crosses
// this interface as a plain number on one day scale, which lets the output of one handler serve as
// an argument of another. The two instance pointers belong to the common handler shape, and a
// forward declaration is enough for them here.
class CInstance;

void F_DateCurrentDatetime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// On this day scale 30 December 1899 is 0, 1 January 1900 is 2 and 1 January 1970 is 25569; a noon
// falls half a day further on, at 25569.5 for the last one.
void F_DateCreateDatetime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateValidDatetime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Years last 365 or 366 days and months 28 to 31, so a calendar shift has no fixed size on the day
// scale, unlike a week, which is exactly 7.
void F_DateIncYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIncMonth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIncWeek(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIncDay(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// One hour is 1/24 of a day, a minute 1/1440 and a second 1/86400. None of these is exact in
// binary floating point, so repeated small shifts can gather rounding error, while 6 hours, 0.25,
// is exact.
void F_DateIncHour(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIncMinute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIncSecond(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetMonth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetWeek(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetDay(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetHour(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetMinute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetSecond(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetWeekday(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetDayOfYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetHourOfYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetMinuteOfYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetSecondOfYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateYearSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateMonthSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateWeekSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDaySpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateHourSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateMinuteSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateSecondSpan(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// For dates from the epoch on, the whole part of the number holds the day and the fraction the
// time: 2.25 and 3.25 are different days at the same time, 06:00.
void F_DateCompareDatetime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateCompareDate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateCompareTime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDateOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateTimeOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDatetimeString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDateString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateTimeString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDaysInMonth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateDaysInYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateLeapYear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateIsToday(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateSetTimezone(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DateGetTimezone(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
