// The date built-ins end to end. The runner gets the fixed time zone "EST5" (five hours behind
// UTC, no daylight saving) and the "C" locale, so local results are known; most cases select UTC
// with date_set_timezone(1). Expected dates and calendar facts were computed independently with
// Python's datetime (days since 30 December 1899 = (seconds since 1970 + 0.5) / 86400 + 25569).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/builtin_game.h"

namespace date_builtins_test {

namespace {

using namespace e2e;

std::string Create(int y, int mo, int d, int h, int mi, int s) {
  return Call("date_create_datetime",
              {Real(std::to_string(y)), Real(std::to_string(mo)), Real(std::to_string(d)),
               Real(std::to_string(h)), Real(std::to_string(mi)), Real(std::to_string(s))});
}
// Takes the same components as Create but yields a 1 or 0 answer. The two differ on purpose for
// rolled-over input: Create turns 29 February 2001 into 1 March, while Valid answers 0 for it.
std::string Valid(int y, int mo, int d, int h, int mi, int s) {
  return Call("date_valid_datetime",
              {Real(std::to_string(y)), Real(std::to_string(mo)), Real(std::to_string(d)),
               Real(std::to_string(h)), Real(std::to_string(mi)), Real(std::to_string(s))});
}
// Logs one line for a one-argument built-in. 'date' is the code of an expression, so a variable, a
// Create call or a plain number all fit.
std::string On(const std::string& function, const std::string& date) {
  return Show(Call(function, {date}));
}
// Logs one line for a two-argument built-in and keeps the order of a and b, which the comparisons
// depend on: date_compare_datetime gives 1 for (10.9, 10.1) and -1 for (10.1, 10.9).
std::string Two(const std::string& function, const std::string& a, const std::string& b) {
  return Show(Call(function, {a, b}));
}
// The whole days of a date, then its fraction in units of 1e-9 days (floored).
std::string Exact(const std::string& date) {
  // Two lines are needed because a logged real shows only two decimals, which would hide the half
  // second that dates carry. For noon UTC on 29 February 2000 the value is 36585.5 + 0.5 / 86400 =
  // 36585.500005787, logged as 36585 and 500005787. The code of 'date' is pasted three times, so
  // it must give the same value on each evaluation.
  return Show(Call("floor", {date})) +
         Show(Call("floor",
                   {date + Call("floor", {date}) + "sub.v.v\n" + Real("1e9") + "mul.v.v\n"}));
}
// Month and day of a date, one line each.
std::string MonthDay(const std::string& date) {
  // Pastes the code of 'date' twice, so it must be repeatable. The month comes first: 2 March adds
  // "3\n2\n" to the expected log.
  return On("date_get_month", date) + On("date_get_day", date);
}

// Both variables must be set before ExpectCases starts the runner, since a process takes its
// environment at launch. They are not restored, so they stay set in the test process afterwards.
void RunDateGame(const std::string& setup, const std::vector<Case>& cases) {
  // The runner inherits the environment.
  setenv("TZ", "EST5", 1);
  // LC_ALL outranks LANG and the other LC_ variables, so the expected texts such as "02/29/00" and
  // "Tue Feb 29 12:00:00 2000" do not depend on the machine's settings.
  setenv("LC_ALL", "C", 1);
  ExpectCases(setup, cases);
}

// 29 February 2000 12:00:00 UTC as 'leap' (UTC selected).
std::string UtcSetup() {
  // The zone has to be selected before the date is made. In the other order noon would be taken as
  // EST5, and reading 'leap' back in UTC would give hour 17 instead of 12.
  return Drop(Call("date_set_timezone", {Real("1")})) +
         Store("leap", Create(2000, 2, 29, 12, 0, 0));
}

// Positions in the year mix two bases: days count from 1, hours, minutes and seconds from 0. 29
// February is day 60, its week is 60 / 7 rounded down = 8, and noon is hour 59 * 24 + 12 = 1428,
// minute 85680, second 5140800. So 6 January is still week 0 and 7 January starts week 1. Weekdays
// count from Sunday as 0, which makes this Tuesday 2.
TEST(DateBuiltinsE2E, MakingAndTakingApartInUtc) {
  // Code that reads the variable stored by the setup, so the getters all take apart one and the
  // same value.
  const std::string leap = Var("leap");
  // Each expected text lists one line per logged call, in the order of the calls, so adding or
  // moving a call means changing the text at the same place. The year 2100 cases cover the century
  // rule: it divides by 100 but not by 400, so February has 28 days.
  RunDateGame(
      UtcSetup(),
      {
          {"29 February 2000 12:00 UTC",
           Exact(leap) + On("date_get_year", leap) + On("date_get_month", leap) +
               On("date_get_day", leap) + On("date_get_hour", leap) + On("date_get_minute", leap) +
               On("date_get_second", leap) + On("date_get_weekday", leap),
           "36585\n500005787\n2000\n2\n29\n12\n0\n0\n2\n"},
          {"positions in the year",
           On("date_get_day_of_year", leap) + On("date_get_week", leap) +
               On("date_get_hour_of_year", leap) + On("date_get_minute_of_year", leap) +
               On("date_get_second_of_year", leap),
           "60\n8\n1428\n85680\n5140800\n"},
          {"weeks count whole weeks of days from 1",
           On("date_get_week", Create(2021, 1, 6, 23, 0, 0)) +
               On("date_get_week", Create(2021, 1, 7, 0, 0, 0)) +
               On("date_get_day_of_year", Create(2021, 1, 1, 0, 0, 0)) +
               On("date_get_hour_of_year", Create(2021, 1, 1, 5, 30, 0)) +
               On("date_get_day_of_year", Create(2021, 12, 31, 12, 0, 0)),
           "0\n1\n1\n5\n365\n"},
          {"calendar facts",
           On("date_days_in_month", leap) + On("date_days_in_year", leap) +
               On("date_leap_year", leap) + On("date_days_in_month", Create(2100, 2, 1, 0, 0, 0)) +
               On("date_leap_year", Create(2100, 2, 1, 0, 0, 0)) +
               On("date_days_in_year", Create(2100, 2, 1, 0, 0, 0)) +
               On("date_days_in_month", Create(2001, 4, 10, 0, 0, 0)),
           "29\n366\n1\n28\n0\n365\n30\n"},
          {"out-of-range components are normalised",
           MonthDay(Create(2000, 13, 1, 0, 0, 0)) +
               On("date_get_year", Create(2000, 13, 1, 0, 0, 0)) +
               MonthDay(Create(2001, 2, 29, 0, 0, 0)) +
               On("date_get_hour", Create(2000, 1, 1, 25, 0, 0)),
           "1\n1\n2001\n3\n1\n1\n"},
          {"1 January 1970 00:00 UTC is the first second",
           Exact(Create(1970, 1, 1, 0, 0, 0)) + On("date_get_year", Create(1970, 1, 1, 0, 0, 0)) +
               On("date_get_second", Create(1970, 1, 1, 0, 0, 0)),
           "25569\n5787\n1970\n0\n"},
          {"validity",
           Show(Valid(2100, 2, 29, 0, 0, 0)) + Show(Valid(2000, 2, 29, 0, 0, 0)) +
               Show(Valid(1969, 12, 31, 23, 59, 59)) + Show(Valid(2000, 1, 1, 0, 0, 60)) +
               Show(Valid(2001, 2, 29, 0, 0, 0)) + Show(Valid(2000, 13, 1, 0, 0, 0)) +
               Show(Valid(2000, 4, 31, 0, 0, 0)) + Show(Valid(2000, 12, 31, 23, 59, 59)) +
               Show(Valid(2000, 1, 1, 24, 0, 0)) + Show(Valid(2000, 0, 1, 0, 0, 0)),
           "0\n1\n0\n0\n0\n0\n0\n1\n0\n0\n"},
      });
}

// Month and year shifts keep the day number and then normalise it. 31 January 2001 plus a month is
// 31 February, three days past the 28th, hence 3 March; 29 February 2000 plus a year becomes 1
// March 2001. Minutes cross midnight the same way: noon is minute 720, so -721 lands on 23:59 of
// the 28th.
TEST(DateBuiltinsE2E, ShiftingSpansAndComparisons) {
  const std::string leap = Var("leap");
  // Returns the shifted date as an expression without logging it, so it can be nested in On or
  // MonthDay, or shown directly when the result should be -1.
  auto inc = [](const char* function, const std::string& date, const char* amount) {
    return Call(function, {date, Real(amount)});
  };
  // Spans ignore the order of their arguments and use average lengths: a year is 365.25 days and a
  // month a twelfth of that, 30.4375, so 365.25 days are 12 months. date_compare_date looks at
  // whole days only (10.9 and 10.1 are equal), date_compare_time at fractions only (1.25 is before
  // 7.75). Parts are cut towards zero: -1.5 has the date -1, where rounding down would give -2.
  RunDateGame(UtcSetup(),
              {
                  {"31 January plus a month: 3 March, or 2 March in a leap year",
                   MonthDay(inc("date_inc_month", Create(2001, 1, 31, 0, 0, 0), "1")) +
                       MonthDay(inc("date_inc_month", Create(2000, 1, 31, 0, 0, 0), "1")),
                   "3\n3\n3\n2\n"},
                  {"each field shifted from 29 February 2000 12:00",
                   MonthDay(inc("date_inc_year", leap, "1")) +
                       On("date_get_year", inc("date_inc_year", leap, "1")) +
                       MonthDay(inc("date_inc_week", leap, "1")) +
                       MonthDay(inc("date_inc_day", leap, "-29")) +
                       MonthDay(inc("date_inc_hour", leap, "36")) +
                       On("date_get_hour", inc("date_inc_hour", leap, "36")) +
                       On("date_get_minute", inc("date_inc_minute", leap, "-721")) +
                       On("date_get_day", inc("date_inc_minute", leap, "-721")) +
                       MonthDay(inc("date_inc_second", leap, "86400")),
                   "3\n1\n2001\n3\n7\n1\n31\n3\n2\n0\n59\n28\n3\n1\n"},
                  {"shifting a date that cannot be taken apart gives -1",
                   Show(inc("date_inc_day", Real("20000"), "1")) +
                       Show(inc("date_inc_year", Builtin("NaN"), "1")) +
                       Show(inc("date_inc_month", Real("1e300"), "1")),
                   "-1\n-1\n-1\n"},
                  {"spans are not rounded",
                   Two("date_month_span", Real("1000"), Real("1365.25")) +
                       Two("date_year_span", Real("1365.25"), Real("1000")) +
                       Two("date_week_span", Real("0"), Real("14")) +
                       Two("date_day_span", Real("3"), Real("1.5")) +
                       Two("date_hour_span", Real("0"), Real("0.5")) +
                       Two("date_minute_span", Real("2"), Real("1")) +
                       Two("date_second_span", Real("0"), Real("0.25")) +
                       Two("date_week_span", Real("0"), Real("3.5")),
                   "12\n1\n2\n1.50\n12\n1440\n21600\n0.50\n"},
                  {"comparisons",
                   Two("date_compare_date", Real("10.9"), Real("10.1")) +
                       Two("date_compare_datetime", Real("10.9"), Real("10.1")) +
                       Two("date_compare_datetime", Real("10.1"), Real("10.9")) +
                       Two("date_compare_datetime", Real("5"), Real("5")) +
                       Two("date_compare_datetime", Builtin("NaN"), Real("1")) +
                       Two("date_compare_date", Real("3.9"), Real("4.1")) +
                       Two("date_compare_time", Real("1.25"), Real("7.75")) +
                       Two("date_compare_time", Real("1.5"), Real("2.5")) +
                       Two("date_compare_time", Real("9.75"), Real("2.5")),
                   "0\n1\n-1\n0\n-1\n-1\n-1\n0\n1\n"},
                  {"whole and fractional parts keep the sign",
                   On("date_date_of", Real("36585.75")) + On("date_time_of", Real("36585.75")) +
                       On("date_date_of", Real("-1.5")) + On("date_time_of", Real("-1.25")),
                   "36585\n0.75\n-1\n-0.25\n"},
              });
}

// Starts without selecting a zone, so that the default is tested too. The setting outlasts the
// call that makes it, which is why cases that switch to UTC put 0 back at their end; the next case
// expects local time.
TEST(DateBuiltinsE2E, LocalTimeStringsFailuresAndTheClock) {
  // The stored moment never changes here, only its reading does: hour 12 in local time and 17 once
  // UTC is selected.
  const std::string leap = Var("leap");
  // Lies below 25569, the day number of 1 January 1970. The failure value depends on the function:
  // year, month, day, weekday and week give -1, day of year and days in month 0, days in year 365,
  // and the string is "invalid time".
  const std::string early = Real("20000");  // 3 October 1954
  // The clock case shifts 'now' by two days rather than one: if midnight passes between the two
  // readings, one day ahead would have become today, two days ahead still is not. Day 46000 is 9
  // December 2025, a lower bound that a working clock has already passed.
  RunDateGame(
      Store("leap", Create(2000, 2, 29, 12, 0, 0)),
      {
          {"local time by default: 12:00 in EST5 is 17:00 UTC",
           Show(Call("date_get_timezone")) + On("date_get_hour", leap) +
               Show(Call("date_set_timezone", {Real("5")})) + Show(Call("date_get_timezone")) +
               On("date_get_hour", leap) + Drop(Call("date_set_timezone", {Real("0")})) +
               Show(Call("date_get_timezone")),
           "0\n12\n0\n1\n17\n0\n"},
          {"strings in local time and in UTC",
           On("date_datetime_string", leap) + On("date_date_string", leap) +
               On("date_time_string", leap) + Drop(Call("date_set_timezone", {Real("1")})) +
               On("date_time_string", leap) + Drop(Call("date_set_timezone", {Real("0")})),
           "Tue Feb 29 12:00:00 2000\n02/29/00\n12:00:00\n17:00:00\n"},
          {"dates before 1970 cannot be taken apart",
           On("date_get_year", early) + On("date_get_month", early) + On("date_get_day", early) +
               On("date_get_weekday", early) + On("date_get_week", early) +
               On("date_get_day_of_year", early) + On("date_get_second_of_year", early) +
               On("date_days_in_month", early) + On("date_days_in_year", early) +
               On("date_leap_year", early) + On("date_is_today", early) +
               On("date_date_string", early),
           "-1\n-1\n-1\n-1\n-1\n0\n0\n0\n365\n0\n0\ninvalid time\n"},
          {"not a number and huge dates cannot either",
           On("date_get_year", Builtin("NaN")) + On("date_datetime_string", Builtin("NaN")) +
               On("date_get_year", Real("1e300")) + On("date_get_hour", Real("-1e300")) +
               On("date_time_string", Builtin("infinity")),
           "-1\ninvalid time\n-1\n-1\ninvalid time\n"},
          {"a time the library cannot build is reported",
           Drop(Call("date_set_timezone", {Real("1")})) +
               Caught(Show(Create(1969, 12, 31, 23, 59, 59))) +
               Drop(Call("date_set_timezone", {Real("0")})),
           "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect\n"},
          {"a year far in the future is made and taken apart",
           On("date_get_year", Create(2147483647, 1, 1, 0, 0, 0)), "2147483647\n"},
          {"the clock: today, this year, after 9 December 2025",
           Store("now", Call("date_current_datetime")) + On("date_is_today", Var("now")) +
               On("date_is_today", Call("date_inc_day", {Var("now"), Real("2")})) +
               Show(Call("date_get_year", {Var("now")}) + Builtin("current_year") +
                    "set.v.v eq\nconv.b.v\n") +
               Show(Var("now") + Real("46000") + "set.v.v gt\nconv.b.v\n"),
           "1\n0\n1\n1\n"},
      });
}

// In the local zone EST5 (the default setting): the Part's vectors shifted by five hours, and
// moments before 1970 or beyond the library's range refused rather than handed back as dates.
TEST(DateBuiltinsE2E, LocalZoneVectorsAndRefusedMoments) {
  // Made at noon EST5, which is 17:00 UTC. The fraction is therefore 17 / 24 + 0.5 / 86400 =
  // 0.708339120, while the getters still answer 12 for the hour.
  const std::string local = Var("local");
  // The amount is passed as text straight into the script, so negative and very large values such
  // as 2147483647 need no conversion here.
  auto inc = [](const char* function, const std::string& date, const char* amount) {
    return Call(function, {date, Real(amount)});
  };
  // The limit is the moment in UTC, not the local year: 19:00 on 31 December 1969 is second 0 and
  // is accepted, and shifting it by 0 seconds keeps it valid, while -1 second gives -1. Making a
  // date before the limit raises an error, so those calls sit in Caught; shifting past it only
  // returns -1, as with 2000 - 40 = 1960, and can be shown directly.
  RunDateGame(
      Store("local", Create(2000, 2, 29, 12, 0, 0)),
      {
          {"29 February 2000 12:00 EST5 is 17:00 UTC",
           Exact(local) + On("date_get_day", local) + On("date_get_hour", local) +
               On("date_get_weekday", local) + On("date_get_day_of_year", local),
           "36585\n708339120\n29\n12\n2\n60\n"},
          {"shifts work in UTC and read back in local time",
           MonthDay(inc("date_inc_day", local, "1")) + On("date_get_hour", inc("date_inc_day", local, "1")) +
               MonthDay(inc("date_inc_month", Create(2001, 1, 31, 12, 0, 0), "1")),
           "3\n1\n12\n3\n3\n"},
          {"the first second of 1970 UTC is 19:00 on 31 December 1969 here",
           On("date_get_year", Create(1969, 12, 31, 19, 0, 0)) +
               On("date_get_hour", Create(1969, 12, 31, 19, 0, 0)),
           "1969\n19\n"},
          {"a moment before 1970 is refused, in local time and in UTC",
           Caught(Show(Create(1960, 6, 1, 0, 0, 0))) +
               Drop(Call("date_set_timezone", {Real("1")})) +
               Caught(Show(Create(1969, 1, 1, 0, 0, 0))) +
               Drop(Call("date_set_timezone", {Real("0")})),
           "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect\n"
           "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect\n"},
          {"a shift out of range gives -1, not a date",
           Show(inc("date_inc_year", local, "-40")) +
               Show(inc("date_inc_month", Create(2147483647, 1, 1, 0, 0, 0), "2147483647")) +
               Show(inc("date_inc_second", Create(1969, 12, 31, 19, 0, 0), "-1")) +
               On("date_get_second", inc("date_inc_second", Create(1969, 12, 31, 19, 0, 0), "0")),
           "-1\n-1\n-1\n0\n"},
      });
}

}  // namespace

}  // namespace date_builtins_test
