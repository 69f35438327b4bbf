// Calendar time over the C library's reentrant 64-bit time functions. The library returns null
// for moments whose year does not fit its record; every caller gets a failure flag instead.
#include "platform/date_time.h"

#include <cstring>
#include <ctime>

bool g_DateLocalTime = true;

namespace {

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

bool Date_BreakDown(int64_t seconds, bool local, std::tm* out) {
  std::memset(out, 0, sizeof(*out));
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  std::tm* parts = local ? localtime_r(&t, out) : gmtime_r(&t, out);
  if (parts == nullptr) {
    std::memset(out, 0, sizeof(*out));
    return false;
  }
  return true;
}

int64_t Date_Build(std::tm* parts, bool local) {
  const std::time_t t = local ? std::mktime(parts) : timegm(parts);
  return static_cast<int64_t>(t);
}

std::tm Date_CurrentTime() {
  std::tm parts{};
  Date_BreakDown(static_cast<int64_t>(std::time(nullptr)), g_DateLocalTime, &parts);
  return parts;
}

bool Date_IsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

int32_t Date_DaysInMonth(int64_t year, int64_t month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

int64_t Date_SecondsOfYear(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                           int64_t second) {
  if (year < 0) return 0;
  int64_t days = day - 1;
  for (int64_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}
