// The date built-ins. A date is a real counting days since 30 December 1899 00:00 UTC, the
// fraction being the time of day. Dates become seconds since 1970 (truncated) to be taken apart
// with the C library, by the local-or-UTC setting except where a built-in says UTC; a date the
// library cannot take apart (before 1970, beyond its range, not a number) gives each built-in's
// failure value, never a crash.
#include "data/date_builtins.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <ctime>

#include <locale.h>
#include <time.h>

#include "platform/date_time.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

constexpr double kUnixEpochDate = 25569.0;  // 1 January 1970 00:00 UTC
constexpr double kSecondsPerDay = 86400.0;
// Seconds beyond this are past any year the library represents and past the int64 range.
constexpr double kSecondsLimit = 9.0e18;

void SetReal(RValue& result, double d) { RValue_SetReal(&result, d); }

double DateArg(int32_t argc, RValue* args, int32_t index) { return ArgGetReal(argc, args, index); }
int32_t IntArg(int32_t argc, RValue* args, int32_t index) { return ArgGetInt32(argc, args, index); }

int ClampToInt(int64_t v) {
  return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
}

// The half second makes the conversion back land inside the same second.
double DateFromSeconds(int64_t seconds) {
  return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDate;
}

// Whole seconds since 1970 of 'date' (truncated toward zero); false when there are none.
bool SecondsFromDate(double date, int64_t* seconds) {
  const double s = (date - kUnixEpochDate) * kSecondsPerDay;
  if (!(std::fabs(s) < kSecondsLimit)) return false;  // NaN fails too
  *seconds = static_cast<int64_t>(s);
  return true;
}

// 'date' broken down (UTC unless 'local'); false for moments before 1970 and those the library
// cannot represent.
bool BreakDown(double date, bool local, std::tm* parts) {
  int64_t seconds = 0;
  if (!SecondsFromDate(date, &seconds) || seconds < 0) {
    *parts = std::tm{};
    return false;
  }
  return Date_BreakDown(seconds, local, parts);
}

// Argument 0 broken down by the setting.
bool BreakDownArg(int32_t argc, RValue* args, std::tm* parts) {
  return BreakDown(DateArg(argc, args, 0), g_DateLocalTime, parts);
}

int64_t FullYear(const std::tm& parts) { return static_cast<int64_t>(parts.tm_year) + 1900; }

// Seconds of the broken-down moment within its year; 'dayOffset' 1 counts days from 1.
int64_t SecondsOfYear(const std::tm& parts, int32_t dayOffset) {
  return Date_SecondsOfYear(FullYear(parts), parts.tm_mon + 1,
                            static_cast<int64_t>(parts.tm_mday) + dayOffset, parts.tm_hour,
                            parts.tm_min, parts.tm_sec);
}

// ---- Shifting ----

enum class Field { kYear, kMonth, kDay, kHour, kMinute, kSecond };

// Adds 'amount' to one field of the date taken apart in UTC and rebuilds it (the library
// normalises); -1 when the date cannot be taken apart, and also when the shifted moment falls
// before 1970 or beyond the library's range: a failed rebuild is never handed back as a date.
void Shift(RValue& result, int32_t argc, RValue* args, Field field, int64_t factor) {
  std::tm parts{};
  if (!BreakDown(DateArg(argc, args, 0), false, &parts)) {
    SetReal(result, -1);
    return;
  }
  const int64_t amount = static_cast<int64_t>(IntArg(argc, args, 1)) * factor;
  int* target = nullptr;
  switch (field) {
    case Field::kYear: target = &parts.tm_year; break;
    case Field::kMonth: target = &parts.tm_mon; break;
    case Field::kDay: target = &parts.tm_mday; break;
    case Field::kHour: target = &parts.tm_hour; break;
    case Field::kMinute: target = &parts.tm_min; break;
    case Field::kSecond: target = &parts.tm_sec; break;
  }
  *target = ClampToInt(*target + amount);
  const int64_t seconds = Date_Build(&parts, false);
  SetReal(result, seconds < 0 ? -1 : DateFromSeconds(seconds));
}

// ---- Taking apart ----

// One number from the date broken down by the setting, or 'failure'.
template <typename Read>
void Getter(RValue& result, int32_t argc, RValue* args, double failure, Read read) {
  std::tm parts{};
  SetReal(result, BreakDownArg(argc, args, &parts) ? static_cast<double>(read(parts)) : failure);
}

// ---- Spans and comparisons ----

void Span(RValue& result, int32_t argc, RValue* args, double factor) {
  SetReal(result, std::fabs(DateArg(argc, args, 0) - DateArg(argc, args, 1)) * factor);
}

double Compare(double a, double b) {
  if (a == b) return 0;
  return a > b ? 1 : -1;  // a NaN on either side gives -1
}

double FractionOf(double date) {
  double whole = 0;
  return std::modf(date, &whole);
}

// ---- Text ----

// The user's default time locale (the POSIX one when the environment names none that exists),
// made once. Formatting through it never changes the process locale, which other threads read.
locale_t UserTimeLocale() {
  static const locale_t locale = [] {
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    return user != static_cast<locale_t>(nullptr)
               ? user
               : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

// strftime of 'format' in the user's default time locale; "invalid time" for a date that cannot
// be taken apart.
void DateText(RValue& result, int32_t argc, RValue* args, const char* format) {
  std::tm parts{};
  if (!BreakDownArg(argc, args, &parts)) {
    RValueSetRefString(&result, "invalid time");
    return;
  }
  char text[1024];
  const locale_t locale = UserTimeLocale();
  const size_t length = locale != static_cast<locale_t>(nullptr)
                            ? strftime_l(text, sizeof(text), format, &parts, locale)
                            : std::strftime(text, sizeof(text), format, &parts);
  text[length < sizeof(text) ? length : sizeof(text) - 1] = '\0';
  RValueSetRefString(&result, text);
}

}  // namespace

// ---- Making ----

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, DateFromSeconds(static_cast<int64_t>(std::time(nullptr))));
}

void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::tm parts{};
  const int64_t yearsSince1900 = static_cast<int64_t>(IntArg(argc, args, 0)) - 1900;
  parts.tm_year = ClampToInt(yearsSince1900 < 0 ? 0 : yearsSince1900);
  parts.tm_mon = ClampToInt(static_cast<int64_t>(IntArg(argc, args, 1)) - 1);
  parts.tm_mday = IntArg(argc, args, 2);
  parts.tm_hour = IntArg(argc, args, 3);
  parts.tm_min = IntArg(argc, args, 4);
  parts.tm_sec = IntArg(argc, args, 5);
  parts.tm_isdst = -1;
  // Moments before 1970 are refused like those the library cannot build: dates are only taken
  // apart from 1970 on, so such a date could never be read back.
  const int64_t seconds = Date_Build(&parts, g_DateLocalTime);
  if (seconds < 0) {
    SetReal(result, 0);
    ReportError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    return;
  }
  SetReal(result, DateFromSeconds(seconds));
}

void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t year = IntArg(argc, args, 0);
  const int32_t month = IntArg(argc, args, 1);
  const int32_t day = IntArg(argc, args, 2);
  const int32_t hour = IntArg(argc, args, 3);
  const int32_t minute = IntArg(argc, args, 4);
  const int32_t second = IntArg(argc, args, 5);
  const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 &&
                     day <= Date_DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
                     minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  SetReal(result, valid ? 1 : 0);
}

// ---- Shifting ----

void F_DateIncYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kYear, 1);
}
void F_DateIncMonth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kMonth, 1);
}
void F_DateIncWeek(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kDay, 7);
}
void F_DateIncDay(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kDay, 1);
}
void F_DateIncHour(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kHour, 1);
}
void F_DateIncMinute(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kMinute, 1);
}
void F_DateIncSecond(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Shift(result, argc, args, Field::kSecond, 1);
}

// ---- Taking apart ----

void F_DateGetYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return FullYear(p); });
}
void F_DateGetMonth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_mon + 1; });
}
void F_DateGetWeek(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return SecondsOfYear(p, 1) / 86400 / 7; });
}
void F_DateGetDay(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_mday; });
}
void F_DateGetHour(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_hour; });
}
void F_DateGetMinute(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_min; });
}
void F_DateGetSecond(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_sec; });
}
void F_DateGetWeekday(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, -1, [](const std::tm& p) { return p.tm_wday; });
}
void F_DateGetDayOfYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0, [](const std::tm& p) { return SecondsOfYear(p, 1) / 86400; });
}
void F_DateGetHourOfYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0, [](const std::tm& p) { return SecondsOfYear(p, 0) / 3600; });
}
void F_DateGetMinuteOfYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0, [](const std::tm& p) { return SecondsOfYear(p, 0) / 60; });
}
void F_DateGetSecondOfYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0, [](const std::tm& p) { return SecondsOfYear(p, 0); });
}

// ---- Spans ----

void F_DateYearSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 0.0027378507871321013);  // 1 / 365.25
}
void F_DateMonthSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 0.03285420944558522);  // 12 / 365.25
}
void F_DateWeekSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, std::fabs(DateArg(argc, args, 0) - DateArg(argc, args, 1)) / 7.0);
}
void F_DateDaySpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 1);
}
void F_DateHourSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 24);
}
void F_DateMinuteSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 1440);
}
void F_DateSecondSpan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Span(result, argc, args, 86400);
}

// ---- Comparisons and parts ----

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Compare(DateArg(argc, args, 0), DateArg(argc, args, 1)));
}
void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Compare(IntArg(argc, args, 0), IntArg(argc, args, 1)));
}
void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Compare(FractionOf(DateArg(argc, args, 0)), FractionOf(DateArg(argc, args, 1))));
}
void F_DateDateOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, IntArg(argc, args, 0));
}
void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, FractionOf(DateArg(argc, args, 0)));
}

// ---- Text ----

void F_DateDatetimeString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DateText(result, argc, args, "%c");
}
void F_DateDateString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DateText(result, argc, args, "%x");
}
void F_DateTimeString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DateText(result, argc, args, "%X");
}

// ---- Calendar facts ----

void F_DateDaysInMonth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0,
         [](const std::tm& p) { return Date_DaysInMonth(FullYear(p), p.tm_mon + 1); });
}
void F_DateDaysInYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::tm parts{};
  const bool leap = BreakDownArg(argc, args, &parts) && Date_IsLeapYear(FullYear(parts));
  SetReal(result, leap ? 366 : 365);
}
void F_DateLeapYear(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Getter(result, argc, args, 0,
         [](const std::tm& p) { return Date_IsLeapYear(FullYear(p)) ? 1 : 0; });
}
void F_DateIsToday(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::tm now = Date_CurrentTime();
  Getter(result, argc, args, 0, [&now](const std::tm& p) {
    return p.tm_year == now.tm_year && p.tm_mon == now.tm_mon && p.tm_yday == now.tm_yday ? 1 : 0;
  });
}

// ---- The setting ----

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_DateLocalTime = IntArg(argc, args, 0) == 0;
  SetReal(result, 0);
}
void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, g_DateLocalTime ? 0 : 1);
}
