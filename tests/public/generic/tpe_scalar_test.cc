/*
 * Calls the SQL scalar functions for math, dates and scaled conversion directly and compares both
 * the return code and the output argument. Dates go in as packed words built by word() and come
 * back as tpe_date_t values, which ymd() turns into text. A return of 0 means success; -20052
 * marks a math or range failure, -20229 a bad date or weekday name, and -20008 a refused
 * conversion. Several tests preload the output with a marker, so that a missing or unwanted write
 * shows up.
 */
#include "public/generic/tpe_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numeric.h"

namespace {

// Packs the parts without checking them, so the tests can hand over impossible dates such as 30
// February.
uint32_t word(int y, int m, int d) {
  tpe_date_t v;
  v.year = static_cast<int16_t>(y);
  v.month = static_cast<uint8_t>(m);
  v.day = static_cast<uint8_t>(d);
  return tpe_date_word(v);
}

std::string ymd(const tpe_date_t &d) {
  char b[32];
  snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}

}  // namespace

TEST(ScalarMath, RangeErrorsComeFromErrno) {
  double x = 1000, out = 0;
  EXPECT_EQ(sql_fn_exp(&x, &out), -20052);
  EXPECT_TRUE(std::isinf(out));  // the library's result is written anyway
  x = 0;
  EXPECT_EQ(sql_fn_exp(&x, &out), 0);
  EXPECT_EQ(out, 1.0);
  x = -1;
  EXPECT_EQ(sql_fn_sqrt(&x, &out), -20052);
  x = 0;
  EXPECT_EQ(sql_fn_log(&x, &out), -20052);
  EXPECT_EQ(sql_fn_log10(&x, &out), -20052);
  x = 2;
  EXPECT_EQ(sql_fn_acos(&x, &out), -20052);
  EXPECT_EQ(sql_fn_asin(&x, &out), -20052);
  double zero = 0;
  EXPECT_EQ(sql_fn_mod(&x, &zero, &out), -20052);
  int32_t big = 100000;
  x = 10;
  EXPECT_EQ(sql_fn_power(&x, &big, &out), -20052);
  // A stale errno from before the call does not count.
  errno = ERANGE;
  x = 4;
  EXPECT_EQ(sql_fn_sqrt(&x, &out), 0);
  EXPECT_EQ(out, 2.0);
}

TEST(ScalarMath, Values) {
  struct {
    const char *name;
    int (*fn)(const double *, double *);
    double x, want;
  } unary[] = {
      {"abs", sql_fn_abs, -2.5, 2.5},
      {"floor", sql_fn_floor, -0.5, -1.0},
      {"cos", sql_fn_cos, 0, 1.0},
      {"sin", sql_fn_sin, 0, 0.0},
      {"tan", sql_fn_tan, 0, 0.0},
      {"atan", sql_fn_atan, 1, M_PI / 4},
      {"degrees", sql_fn_degrees, M_PI, 180.0},
      {"radians", sql_fn_radians, 180, M_PI},
      {"log10", sql_fn_log10, 1000, 3.0},
      {"log", sql_fn_log, 1, 0.0},
  };
  for (auto &c : unary) {
    double out = -99;
    EXPECT_EQ(c.fn(&c.x, &out), 0) << c.name;
    EXPECT_DOUBLE_EQ(out, c.want) << c.name;
  }
  double negzero = -0.0, out = 1;
  EXPECT_EQ(sql_fn_abs(&negzero, &out), 0);
  // -0.0 == 0.0 holds, so an equality check would miss a kept minus sign; the sign bit does not.
  EXPECT_FALSE(std::signbit(out));
  double y = 1, x = -1;
  EXPECT_EQ(sql_fn_atan2(&y, &x, &out), 0);
  EXPECT_DOUBLE_EQ(out, 3 * M_PI / 4);
  double a = 7.5, b = 2;
  EXPECT_EQ(sql_fn_mod(&a, &b, &out), 0);
  EXPECT_EQ(out, 1.5);
  EXPECT_EQ(sql_fn_pi(&out), 0);
  EXPECT_EQ(out, 3.141592653589793);
  int32_t n = -2;
  a = 2;
  EXPECT_EQ(sql_fn_power(&a, &n, &out), 0);
  EXPECT_EQ(out, 0.25);
  EXPECT_EQ(sql_fn_false(), 0);
}

TEST(ScalarMath, IntegerResults) {
  struct {
    double x;
    int32_t ceil_want, floor_want, sign_want;
  } cases[] = {{-0.5, 0, -1, -1},
               {0.5, 1, 0, 1},
               {-0.0, 0, 0, 0},
               {2.0, 2, 2, 1},
               {-2147483648.0, INT32_MIN, INT32_MIN, -1}};
  // For -0.5 rounding up gives 0 while rounding down gives -1. INT32_MIN is the lowest value that
  // still fits and must pass.
  for (auto &c : cases) {
    int32_t out = 99;
    EXPECT_EQ(sql_fn_ceiling(&c.x, &out), 0) << c.x;
    EXPECT_EQ(out, c.ceil_want) << c.x;
    EXPECT_EQ(sql_fn_floor_int(&c.x, &out), 0) << c.x;
    EXPECT_EQ(out, c.floor_want) << c.x;
    EXPECT_EQ(sql_fn_sign(&c.x, &out), 0) << c.x;
    EXPECT_EQ(out, c.sign_want) << c.x;
  }
  // Past the int32 range the cast would be undefined: reported instead.
  for (double x : {2147483648.0, -2147483649.0, 1e300, static_cast<double>(NAN)}) {
    int32_t out = 99;
    EXPECT_EQ(sql_fn_ceiling(&x, &out), -20052) << x;
    // A failing call still writes: INT32_MIN replaces the 99, so only the return code tells this
    // from a real -2147483648.
    EXPECT_EQ(out, INT32_MIN) << x;
    EXPECT_EQ(sql_fn_floor_int(&x, &out), -20052) << x;
  }
  double nan = NAN;
  int32_t sign = 5;
  // NaN is neither above nor below zero, so the sign is 0 and no error is returned.
  EXPECT_EQ(sql_fn_sign(&nan, &sign), 0);
  EXPECT_EQ(sign, 0);
}

TEST(ScalarMath, RandReseeds) {
  uint8_t reseed = 1, keep = 2;
  int32_t seed = 42;
  double first = 0, second = 0, third = 0;
  // A flag of 1 seeds the generator again, so two calls with seed 42 give the same number; 2
  // leaves it running.
  EXPECT_EQ(sql_fn_rand(&reseed, &seed, &first), 0);
  EXPECT_EQ(sql_fn_rand(&reseed, &seed, &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(sql_fn_rand(&keep, &seed, &third), 0);
  EXPECT_NE(third, first);  // no reseed: the sequence goes on
  EXPECT_GE(first, 0.0);
  EXPECT_LE(first, RAND_MAX * 1.123456789);
}

TEST(ScalarDates, NextDay) {
  // 20 November 2020 is a Friday. Asking for friday gives the 27th, so the result is strictly
  // later; monday is three days on, the 23rd.
  uint32_t fri = word(2020, 11, 20);
  struct {
    const char *name;
    int rc;
    const char *want;
  } cases[] = {
      {"friday", 0, "2020-11-27"},   {"monday", 0, "2020-11-23"}, {"Saturday", 0, "2020-11-21"},
      {"THURSDAY", 0, "2020-11-26"}, {"fri", -20229, ""},         {"", -20229, ""},
      {"fridays", -20229, ""},
  };
  for (auto &c : cases) {
    // The function changes the name in place, so it needs a writable copy; the longest name here
    // has 8 characters.
    char name[16];
    strcpy(name, c.name);
    tpe_date_t out;
    out.year = 7;
    EXPECT_EQ(sql_fn_next_day(fri, name, &out), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(ymd(out), c.want) << c.name;
    } else {
      EXPECT_EQ(out.year, 7) << c.name;
    }
  }
  char name[] = "sunday";
  tpe_date_t out;
  EXPECT_EQ(sql_fn_next_day(fri, name, &out), 0);
  EXPECT_STREQ(name, "SUNDAY");  // upper-cased in place
  // name already holds SUNDAY from the call above. 2 September 1752 was a Wednesday, followed by
  // Thursday the 14th, so Sunday is the 17th.
  EXPECT_EQ(sql_fn_next_day(word(1752, 9, 2), name, &out), 0);
  EXPECT_EQ(ymd(out), "1752-09-17");  // across the calendar switch
  EXPECT_EQ(sql_fn_next_day(word(2020, 2, 30), name, &out), -20229);
  EXPECT_EQ(sql_fn_next_day(word(9999, 12, 31), name, &out), -20229);
}

TEST(ScalarDates, AddMonths) {
  // A month's last day maps to the last day of the target month: 30 April plus 1 gives 31 May, and
  // 28 February 2019 plus 12 gives 29 February 2020. A day too large is cut, as 31 January plus 1
  // shows. 5 August 1752 plus 1 fails because 5 September fell in the days dropped at the calendar
  // switch.
  struct {
    uint32_t date;
    int32_t n;
    int rc;
    const char *want;
  } cases[] = {
      {word(2020, 1, 31), 1, 0, "2020-02-29"},   {word(2019, 2, 28), 12, 0, "2020-02-29"},
      {word(2020, 4, 30), 1, 0, "2020-05-31"},   {word(2020, 1, 31), -2, 0, "2019-11-30"},
      {word(2020, 2, 29), 12, 0, "2021-02-28"},  {word(2021, 2, 28), -12, 0, "2020-02-29"},
      {word(2020, 1, 31), 3, 0, "2020-04-30"},   {word(2020, 3, 31), 1, 0, "2020-04-30"},
      {word(2020, 1, 15), 0, 0, "2020-01-15"},   {word(2020, 12, 15), 1, 0, "2021-01-15"},
      {word(2020, 1, 15), -1, 0, "2019-12-15"},  {word(2020, 1, 15), -25, 0, "2017-12-15"},
      {word(2020, 5, 31), -3, 0, "2020-02-29"},  {word(1700, 1, 31), 1, 0, "1700-02-29"},
      {word(2020, 2, 30), 1, -20229, ""},        {word(9999, 12, 31), 1, -20229, ""},
      {word(1, 1, 1), -1, -20229, ""},           {word(1752, 8, 5), 1, -20229, ""},
      {word(2020, 1, 1), INT32_MAX, -20229, ""},
  };
  for (auto &c : cases) {
    tpe_date_t out;
    out.year = 7;
    int rc = sql_fn_add_months(c.date, c.n, &out);
    EXPECT_EQ(rc, c.rc) << c.n << " " << c.want;
    if (c.rc == 0) {
      EXPECT_EQ(ymd(out), c.want) << c.n;
    } else {
      EXPECT_EQ(out.year, 7);
    }
  }
}

TEST(ScalarDates, LastDayAndMonthsBetween) {
  // 1700 has a 29 February because the Julian calendar, used before the 1752 switch, made it a
  // leap year; 1900 follows the Gregorian rule and has none.
  struct {
    uint32_t date;
    const char *want;
  } last[] = {{word(2020, 2, 3), "2020-02-29"},
              {word(1900, 2, 3), "1900-02-28"},
              {word(1700, 2, 3), "1700-02-29"},
              {word(2020, 4, 1), "2020-04-30"},
              {word(2020, 12, 31), "2020-12-31"}};
  for (auto &c : last) {
    tpe_date_t out;
    ASSERT_EQ(sql_fn_last_day(c.date, &out), 0);
    EXPECT_EQ(ymd(out), c.want);
  }
  tpe_date_t out;
  EXPECT_EQ(sql_fn_last_day(word(2020, 13, 1), &out), -20229);

  int16_t months = 0;
  // Only year and month count, the day does not: (2020 - 2019) * 12 + (11 - 12) = 11.
  EXPECT_EQ(sql_fn_months_between(word(2020, 11, 20), word(2019, 12, 31), &months), 0);
  EXPECT_EQ(months, 11);
  EXPECT_EQ(sql_fn_months_between(word(2019, 12, 31), word(2020, 11, 1), &months), 0);
  EXPECT_EQ(months, -11);
  // The 5 must survive the failing calls below, whether the first date, the second date or the
  // range is at fault.
  months = 5;
  EXPECT_EQ(sql_fn_months_between(word(2020, 11, 20), word(2019, 2, 29), &months), -20229);
  EXPECT_EQ(sql_fn_months_between(word(2019, 2, 29), word(2020, 11, 20), &months), -20229);
  EXPECT_EQ(months, 5);
  // The count must fit the 16-bit result instead of wrapping.
  EXPECT_EQ(sql_fn_months_between(word(9999, 12, 31), word(1, 1, 1), &months), -20052);
  EXPECT_EQ(sql_fn_months_between(word(1, 1, 1), word(9999, 12, 31), &months), -20052);
  EXPECT_EQ(months, 5);
  // (2731 - 1) * 12 + (8 - 1) = 32767, the largest 16-bit result; one month more is refused.
  EXPECT_EQ(sql_fn_months_between(word(2731, 8, 1), word(1, 1, 1), &months), 0);
  EXPECT_EQ(months, 32767);
  EXPECT_EQ(sql_fn_months_between(word(2731, 9, 1), word(1, 1, 1), &months), -20052);
}

TEST(ScalarConvert, PrecisionAndScale) {
  double x = 3.14159;
  tpe_numeric_t num;
  ASSERT_EQ(tpe_dt_convert_scaled(SQL_DOUBLE, 8, 10, 2, &x, nullptr, SQL_NUMERIC, 20, &num), 0);
  char text[32];
  ASSERT_EQ(tpe_numeric_to_native(&num, nullptr, SQL_CHAR, sizeof text, text), 0);
  EXPECT_STREQ(text, "3.14");  // printed with the scale before packing
  // Scale 4 rounds 3.14159 up to 3.1416. The money destination is read back as a numeric, just
  // like the one above.
  ASSERT_EQ(tpe_dt_convert_scaled(SQL_DOUBLE, 8, 10, 4, &x, nullptr, SQL_MONEY, 20, &num), 0);
  ASSERT_EQ(tpe_numeric_to_native(&num, nullptr, SQL_CHAR, sizeof text, text), 0);
  EXPECT_STREQ(text, "3.1416");

  tpe_date_t d;
  EXPECT_EQ(tpe_dt_convert_scaled(SQL_DATE, 4, 10, 2, &d, nullptr, SQL_NUMERIC, 20, &num), -20008);
  for (int32_t dst : {0, 14, 15, 18, 21, 25, 27})
    EXPECT_EQ(tpe_dt_convert_scaled(SQL_DOUBLE, 8, 10, 2, &x, nullptr, dst, sizeof text, text), -20008)
        << dst;

  // Other destinations are the plain conversion.
  int32_t i = 0;
  ASSERT_EQ(tpe_dt_convert_scaled(SQL_DOUBLE, 8, 10, 2, &x, nullptr, SQL_INTEGER, 4, &i), 0);
  EXPECT_EQ(i, 3);
  const char *when = "2020-11-20";
  ASSERT_EQ(tpe_dt_convert_scaled(SQL_CHAR, 10, 0, 0, when, nullptr, SQL_DATE, 4, &d), 0);
  EXPECT_EQ(ymd(d), "2020-11-20");
}
