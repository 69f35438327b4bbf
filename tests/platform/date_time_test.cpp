// Calendar time helpers: leap years and month lengths, seconds within a year, and moments the C
// library cannot represent, which must fail cleanly (expected values worked out by hand and with
// Python's datetime).
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/date_time.h"

namespace date_time_test {

namespace {

// Checks calendar helpers against fixed values, with no state carried between tests. The first two
// tests cover arithmetic on years, months and seconds. The last turns a Unix time into a
// broken-down `std::tm` and builds the same time back from its fields. Bad input has set answers:
// 0 days for month 0 or 13, false for an unrepresentable time, -1 for an impossible date.
TEST(DateTime, LeapYearsAndMonthLengths) {
  const struct {
    int64_t year;
    bool leap;
  } years[] = {{1900, false}, {1970, false}, {1996, true}, {2000, true}, {2023, false},
               {2024, true},  {2100, false}, {2400, true}};
  for (const auto& y : years) {
    EXPECT_EQ(Date_IsLeapYear(y.year), y.leap) << y.year;
    EXPECT_EQ(Date_DaysInMonth(y.year, 2), y.leap ? 29 : 28) << y.year;
  }
  const int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int32_t m = 1; m <= 12; ++m) EXPECT_EQ(Date_DaysInMonth(2023, m), lengths[m - 1]) << m;
  EXPECT_EQ(Date_DaysInMonth(2023, 0), 0);
  EXPECT_EQ(Date_DaysInMonth(2023, 13), 0);
}

TEST(DateTime, SecondsOfYear) {
  EXPECT_EQ(Date_SecondsOfYear(2000, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(Date_SecondsOfYear(2000, 2, 29, 12, 0, 0), 5140800);  // 59 days and 12 hours
  // In a common year March 1 follows 31 + 28 = 59 days; the final argument adds one second.
  EXPECT_EQ(Date_SecondsOfYear(2001, 3, 1, 0, 0, 1), 59 * 86400 + 1);
  EXPECT_EQ(Date_SecondsOfYear(2000, 12, 31, 23, 59, 59), 366LL * 86400 - 1);
  EXPECT_EQ(Date_SecondsOfYear(-5, 6, 1, 0, 0, 0), 0);
}

TEST(DateTime, BreakDownInUtcAndFailures) {
  std::tm parts{};
  ASSERT_TRUE(Date_BreakDown(951825600, false, &parts));  // 2000-02-29 12:00:00 UTC
  EXPECT_EQ(parts.tm_year, 100);
  EXPECT_EQ(parts.tm_mon, 1);
  EXPECT_EQ(parts.tm_mday, 29);
  EXPECT_EQ(parts.tm_hour, 12);
  EXPECT_EQ(parts.tm_wday, 2);
  EXPECT_EQ(parts.tm_yday, 59);
  // Even 2^62 seconds is about 146 billion years, too many for the int tm_year. The earlier
  // success left tm_year at 100, so reading 0 shows that failure clears the result.
  for (const int64_t beyond : {INT64_MAX, INT64_MIN, int64_t{1} << 62}) {
    EXPECT_FALSE(Date_BreakDown(beyond, false, &parts)) << beyond;
    EXPECT_EQ(parts.tm_year, 0);
    EXPECT_FALSE(Date_BreakDown(beyond, true, &parts)) << beyond;
  }
  std::tm back{};
  back.tm_year = 100;
  back.tm_mon = 1;
  back.tm_mday = 29;
  back.tm_hour = 12;
  EXPECT_EQ(Date_Build(&back, false), 951825600);
  // INT32_MAX months carry about 178 million years into a tm_year already at its limit.
  std::tm huge{};
  huge.tm_year = INT32_MAX;
  huge.tm_mon = INT32_MAX;
  EXPECT_EQ(Date_Build(&huge, false), -1);
}

}  // namespace

}  // namespace date_time_test
