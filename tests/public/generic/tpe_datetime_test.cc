/*
 * Tests the date and time conversions that need no model: calendar arithmetic, free-form texts,
 * default layouts and the small text helpers. Day numbers count from 1899-12-31 as day 0, and the
 * calendar changes from Julian to Gregorian in September 1752, where the 14th follows the 2nd.
 * Parsing and default output both depend on the global tpe_date_order, so a test that changes it
 * does so through order_guard_t. Errors are negative: -20229 for a date that does not exist,
 * -20230 for an unreadable date, -20233 for a time out of range, -20234 for an unreadable time and
 * -20008 for a source type that is not accepted.
 */
#include "public/generic/tpe_datetime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "public/generic/tpe_env.h"

namespace {

// Builds the packed word without any check, so the tables can also hold dates that do not exist,
// such as month 13 or year -5.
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

// Puts a point before the milliseconds, whereas the library's default text has a colon there.
// Expected values in this form are therefore not default output texts.
std::string hms(const tpe_time_t &t) {
  char b[32];
  snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.ms);
  return b;
}

// Sets the date order for one test and puts it back.
struct order_guard_t {
  // The member initializer runs before the constructor body, so the old order is saved before it
  // is overwritten.
  uint8_t saved = tpe_date_order;
  explicit order_guard_t(uint8_t o) { tpe_date_order = o; }
  // Runs even when a failed ASSERT leaves the test early, so a changed order cannot reach later
  // tests.
  ~order_guard_t() { tpe_date_order = saved; }
};

// A null fmt selects the free forms. The length leaves out the terminator, and 4 is the size given
// for the destination; the time and timestamp helpers pass 6 and 10.
int parse_date(const char *text, tpe_date_t *out, const char *fmt = nullptr) {
  return tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, fmt, 4, out);
}
int parse_time(const char *text, tpe_time_t *out, const char *fmt = nullptr) {
  return tpe_to_time(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, fmt, 6, out);
}
// Passes SQL_VARCHAR where the two helpers above pass SQL_CHAR, so both text types are exercised.
int parse_ts(const char *text, tpe_timestamp_t *out, const char *fmt = nullptr) {
  return tpe_to_timestamp(SQL_VARCHAR, static_cast<int32_t>(strlen(text)), text, fmt, 10, out);
}

}  // namespace

TEST(DateCalendar, DayNumbers) {
  // 1752-09-02 and 1752-09-14 have neighbouring numbers, -53799 and -53798, and the eleven days
  // between them are refused. 1700-02-29 exists under the Julian rule, while 1800 and 1900 are
  // common years under the Gregorian one.
  struct {
    int y, m, d;
    int rc;
    int32_t day;
  } cases[] = {
      {2020, 11, 20, 0, 44154},   {1900, 1, 1, 0, 1},       {1899, 12, 31, 0, 0},
      {1752, 9, 2, 0, -53799},    {1752, 9, 14, 0, -53798}, {1, 1, 1, 0, -693596},
      {9999, 12, 31, 0, 2958464}, {1700, 2, 29, 0, -72978}, {2000, 2, 29, 0, 36584},
      {1752, 9, 10, -20229, 0},   {1752, 9, 3, -20229, 0},  {1752, 9, 13, -20229, 0},
      {1800, 2, 29, -20229, 0},   {1900, 2, 29, -20229, 0}, {2019, 2, 29, -20229, 0},
      {0, 1, 1, -20229, 0},       {10000, 1, 1, -20229, 0}, {-5, 1, 1, -20229, 0},
      {2020, 0, 1, -20229, 0},    {2020, 13, 1, -20229, 0}, {2020, 4, 31, -20229, 0},
      {2020, 1, 0, -20229, 0},
  };
  for (auto &c : cases) {
    // The failing rows expect 0 here and not 12345: this function stores 0 on error, unlike the
    // text conversions, which leave their destination alone.
    int32_t out = 12345;
    EXPECT_EQ(tpe_date_to_daynum(word(c.y, c.m, c.d), &out), c.rc) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(out, c.day) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateCalendar, JulianYearsCountFromDayOne) {
  // 1700 is a Julian leap year: March 1 follows February 29 directly.
  int32_t feb29 = 0, mar1 = 0;
  // This call fails if the Gregorian leap year rule is applied to years before the change, because
  // 1700 would then have no February 29.
  ASSERT_EQ(tpe_date_to_daynum(word(1700, 2, 29), &feb29), 0);
  ASSERT_EQ(tpe_date_to_daynum(word(1700, 3, 1), &mar1), 0);
  EXPECT_EQ(mar1, feb29 + 1);
}

// The Gregorian day numbers against the C library's own calendar.
TEST(DateCalendar, GregorianYearsMatchTheCLibrary) {
  // tm_year counts from 1900 and tm_mon from 0, so these fields mean 1899-12-31, which is day 0.
  struct tm base = {};
  base.tm_year = 1899 - 1900;
  base.tm_mon = 11;
  base.tm_mday = 31;
  // timegm works in UTC, so each day has exactly 86400 seconds and no daylight saving change
  // disturbs the division below.
  const time_t day0 = timegm(&base);
  // Starts with the first full year after the change. The C library applies Gregorian rules to
  // earlier dates too and would disagree there.
  for (int y = 1753; y <= 9999; y++)
    for (int m = 1; m <= 12; m++)
      for (int d = 1; d <= tpe_days_in_month(y, m); d++) {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        int32_t want = static_cast<int32_t>((timegm(&t) - day0) / 86400);
        int32_t got = 0;
        // ASSERT stops at the first wrong day; the loop covers about three million of them.
        ASSERT_EQ(tpe_date_to_daynum(word(y, m, d), &got), 0) << y << "-" << m << "-" << d;
        ASSERT_EQ(got, want) << y << "-" << m << "-" << d;
      }
}

// Every day number of the range maps to a date that maps back, and the next
// day number is the calendar's next day (across the 1752 gap as well).
TEST(DateCalendar, DayNumbersRoundTripOverTheWholeRange) {
  tpe_date_t prev;
  ASSERT_EQ(tpe_daynum_to_date(TPE_DAYNUM_MIN, &prev), 0);
  EXPECT_EQ(ymd(prev), "0001-01-01");
  for (int32_t dn = TPE_DAYNUM_MIN + 1; dn <= TPE_DAYNUM_MAX; dn++) {
    tpe_date_t d;
    ASSERT_EQ(tpe_daynum_to_date(dn, &d), 0) << dn;
    int32_t back = 0;
    ASSERT_EQ(tpe_date_to_daynum(tpe_date_word(d), &back), 0) << dn;
    ASSERT_EQ(back, dn);
    // Exactly three steps are allowed: the next day of the same month, the jump from 2 to 14
    // September 1752, and day 1 after the last day of a month, which includes the turn of the
    // year.
    bool next_in_month = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    bool gap = d.year == 1752 && d.month == 9 && d.day == 14 && prev.day == 2;
    bool next_month = d.day == 1 && prev.day == tpe_days_in_month(prev.year, prev.month) &&
                      ((d.year == prev.year && d.month == prev.month + 1) ||
                       (d.year == prev.year + 1 && d.month == 1 && prev.month == 12));
    ASSERT_TRUE(next_in_month || gap || next_month) << ymd(prev) << " then " << ymd(d);
    prev = d;
  }
  EXPECT_EQ(ymd(prev), "9999-12-31");
  tpe_date_t d;
  // One step beyond either end must be refused, so the limits themselves, 0001-01-01 and
  // 9999-12-31, are the last valid days.
  EXPECT_EQ(tpe_daynum_to_date(TPE_DAYNUM_MIN - 1, &d), -20229);
  EXPECT_EQ(tpe_daynum_to_date(TPE_DAYNUM_MAX + 1, &d), -20229);
}

// The weekday agrees with the day number modulo 7: 44154 = 7 * 6307 + 5 gives 5 for Friday.
// Weekdays therefore run on across the 1752 gap, from Wednesday the 2nd to Thursday the 14th. An
// error is negative and cannot be taken for a weekday.
TEST(DateCalendar, Weekdays) {
  EXPECT_EQ(tpe_date_weekday(word(2020, 11, 20)), 5);  // Friday
  EXPECT_EQ(tpe_date_weekday(word(1900, 1, 1)), 1);    // Monday
  EXPECT_EQ(tpe_date_weekday(word(1752, 9, 2)), 3);    // Wednesday
  EXPECT_EQ(tpe_date_weekday(word(1752, 9, 14)), 4);   // Thursday
  EXPECT_EQ(tpe_date_weekday(word(1, 1, 1)), 6);
  EXPECT_EQ(tpe_date_weekday(word(2020, 2, 30)), -20229);
  EXPECT_EQ(tpe_date_weekday2(word(2020, 11, 20)), 5);
}

TEST(DateCalendar, TimeAndMilliseconds) {
  tpe_time_t t;
  t.hour = 23, t.minute = 59, t.second = 59, t.ms = 999;
  int32_t ms = 0;
  ASSERT_EQ(tpe_time_to_ms(&t, &ms), 0);
  // The last millisecond of a day is 24 * 3600 * 1000 - 1. The next value, 86400000, is refused
  // below and does not wrap to midnight.
  EXPECT_EQ(ms, 86399999);
  tpe_time_t back;
  ASSERT_EQ(tpe_ms_to_time(ms, &back), 0);
  EXPECT_EQ(hms(back), "23:59:59.999");
  EXPECT_EQ(tpe_ms_to_time(86400000, &back), -20233);
  EXPECT_EQ(tpe_ms_to_time(-1, &back), -20233);
  // Each value puts one field just past its limit; the milliseconds are the last member.
  for (auto bad : {tpe_time_t{24, 0, 0, 0, 0}, tpe_time_t{0, 60, 0, 0, 0}, tpe_time_t{0, 0, 60, 0, 0},
                   tpe_time_t{0, 0, 0, 0, 1000}})
    EXPECT_EQ(tpe_time_to_ms(&bad, &ms), -20233);
}

TEST(DateText, PlainForms) {
  tpe_y2k_cutoff(50);
  // A four-digit first field is read as the year whatever the order says, and otherwise the order
  // decides. One or two year digits go through the cutoff, so 49 gives 2049 and 50 gives 1950.
  // Three digits are refused, and "0020" means the year 20. Behind the date a blank or a dash may
  // start other text, but a letter may not. "2020-11-201" is readable and fails as day 201, while
  // five digits are not readable at all.
  struct {
    uint8_t order;
    const char *text;
    int rc;
    const char *want;
  } cases[] = {
      {0, "11/20/2020", 0, "2020-11-20"},
      {1, "20/11/2020", 0, "2020-11-20"},
      {0, "2020/11/20", 0, "2020-11-20"},
      {1, "2020-11-20", 0, "2020-11-20"},
      {2, "20/11/20", 0, "2020-11-20"},
      {0, "1-2-2021", 0, "2021-01-02"},
      {0, " \t\n11/20/2020", 0, "2020-11-20"},
      {0, "20-Nov-2020", 0, "2020-11-20"},
      {0, "Nov-20-2020", 0, "2020-11-20"},
      {0, "2020-NOV-20", 0, "2020-11-20"},
      {0, "nOv/20/2020", 0, "2020-11-20"},
      {0, "20-Xyz-2020", -20230, ""},
      {0, "11/20/49", 0, "2049-11-20"},
      {0, "11/20/50", 0, "1950-11-20"},
      {0, "11/20/5", 0, "2005-11-20"},
      {0, "11/20/020", -20230, ""},
      {0, "11/20/0020", 0, "0020-11-20"},
      {0, "0005-01-01", 0, "0005-01-01"},
      {0, "2020-11-20 10:30", 0, "2020-11-20"},
      {0, "2020-11-20-junk", 0, "2020-11-20"},
      {0, "2020-11-20x", -20230, ""},
      {0, "2020-11-201", -20229, ""},
      {0, "2020-11-20123", -20230, ""},
      {0, "11/20", -20230, ""},
      {0, "2020", -20230, ""},
      {0, "", -20230, ""},
      {0, "   ", -20230, ""},
      {0, "xy", -20230, ""},
      {0, "11.20.2020", -20230, ""},
      {0, "2020-02-30", -20229, ""},
      {0, "1752-09-10", -20229, ""},
      {0, "13/20/2020", -20229, ""},
      {0, "2019-02-29", -20229, ""},
  };
  for (auto &c : cases) {
    // Made anew for each row, so the order goes back to its old value before the next one.
    order_guard_t g(c.order);
    tpe_date_t d;
    d.year = 7;
    EXPECT_EQ(parse_date(c.text, &d), c.rc) << c.text;
    if (c.rc == 0)
      EXPECT_EQ(ymd(d), c.want) << c.text;
    else
      EXPECT_EQ(d.year, 7) << c.text;  // the destination is written only on success
  }
}

TEST(DateText, SourcesAndBounds) {
  tpe_date_t d;
  // A CHAR column is not terminated: the length bounds the text.
  const char col[] = {'2', '0', '2', '0', '-', '1', '1', '-', '2', '0', '7', '7'};
  // The array goes on with "77" and has no terminator. Reading past the ten characters would find
  // 2020-11-2077 and fail.
  ASSERT_EQ(tpe_to_date(SQL_CHAR, 10, col, nullptr, 4, &d), 0);
  EXPECT_EQ(ymd(d), "2020-11-20");
  // A text longer than the stack scratch goes to the heap.
  std::string long_text = std::string(300, ' ') + "2020-11-20";
  ASSERT_EQ(parse_date(long_text.c_str(), &d), 0);
  EXPECT_EQ(ymd(d), "2020-11-20");

  tpe_timestamp_t ts;
  ts.date.year = 1999, ts.date.month = 12, ts.date.day = 31, ts.time.hour = 23;
  // Only the date part of the timestamp is taken; the hour 23 has no effect.
  ASSERT_EQ(tpe_to_date(SQL_TIMESTAMP, 10, &ts, nullptr, 4, &d), 0);
  EXPECT_EQ(ymd(d), "1999-12-31");
  ASSERT_EQ(tpe_to_date(SQL_DATE, 4, &ts.date, nullptr, 4, &d), 0);
  EXPECT_EQ(ymd(d), "1999-12-31");
  int32_t i = 5;
  // The refusal must come from the type code alone, since each code is passed with the same four
  // bytes.
  for (int32_t code : {SQL_INTEGER, SQL_TIME, SQL_NUMERIC, SQL_CATCHAR, SQL_LVARCHAR})
    EXPECT_EQ(tpe_to_date(code, 4, &i, nullptr, 4, &d), -20008) << code;
  // A null pointer with length 0 is treated like an empty text.
  EXPECT_EQ(tpe_to_date(SQL_CHAR, 0, nullptr, nullptr, 4, &d), -20230);
}

TEST(TimeText, Forms) {
  tpe_y2k_cutoff(50);
  // Fraction digits are decimal places: ".05" is 50 ms and ".5" is 500 ms, and digits after the
  // third are dropped. PM adds 12 only to hours below 12, so "12 PM" stays 12:00, and "12:30 AM"
  // stays 12:30 here, unlike with an HH12 model. An hour alone needs a marker: "10 PM" is read but
  // "10" is refused. A text with only a date gives midnight, and a date in front of a time is
  // checked too.
  struct {
    const char *text;
    int rc;
    const char *want;
  } cases[] = {
      {"10:30", 0, "10:30:00.000"},
      {" 1:2", 0, "01:02:00.000"},
      {"10:30 PM", 0, "22:30:00.000"},
      {"10:30  p.m.", 0, "22:30:00.000"},
      {"10:30PM", 0, "22:30:00.000"},
      {"10 PM", 0, "22:00:00.000"},
      {"12 PM", 0, "12:00:00.000"},
      {"12:30 AM", 0, "12:30:00.000"},
      {"13:00 AM", -20233, ""},
      {"10:30:15", 0, "10:30:15.000"},
      {"10:30:15 ", 0, "10:30:15.000"},
      {"10:30:15.5", 0, "10:30:15.500"},  // the digits after the point are decimal places
      {"10:30:15.25", 0, "10:30:15.250"},
      {"10:30:15.05", 0, "10:30:15.050"},
      {"10:30:15.500", 0, "10:30:15.500"},
      {"10:30:15.0005", 0, "10:30:15.000"},  // below a millisecond: dropped, not rounded
      {"10:30:15.9999", 0, "10:30:15.999"},
      {"10:30:15:500", 0, "10:30:15.500"},
      {"10:30:15.123 pm", 0, "22:30:15.123"},
      {"10:30:15.1234 pm", 0, "22:30:15.123"},  // the marker after a long fraction still counts
      {"10:30:15.4294967296", 0, "10:30:15.429"},
      {"24:00", -20233, ""},
      {"10:60", -20233, ""},
      {"10:30:60", -20233, ""},
      {"2020-11-20", 0, "00:00:00.000"},
      {"2020-11-20 10:30", 0, "10:30:00.000"},
      {"20-Nov-2020 10:30:15.5 PM", 0, "22:30:15.500"},
      {"2020-13-20 10:30", -20229, ""},
      {"", -20234, ""},
      {"  ", -20234, ""},
      {"10", -20234, ""},
      {"10:", -20234, ""},
      {"10:3x", -20234, ""},
      // A blank before a non-marker splits off a date part, which must read.
      {"10:30 :15", -20230, ""},
      {"10:30:15.", -20234, ""},
      {"10:30:15.5x", -20234, ""},
      {"10:30:15.5 x", -20230, ""},
      {"10:30 PM x", -20230, ""},
      {"abc", -20234, ""},
  };
  for (auto &c : cases) {
    tpe_time_t t;
    // 77 is no valid hour and must still be there after a refused text.
    t.hour = 77;
    EXPECT_EQ(parse_time(c.text, &t), c.rc) << c.text;
    if (c.rc == 0)
      EXPECT_EQ(hms(t), c.want) << c.text;
    else
      EXPECT_EQ(t.hour, 77) << c.text;
  }
}

TEST(TimeText, TrailingFieldIsBounded) {
  // Fraction digits past the three that are read reach the trailing word.
  std::string text = "10:30:15:500" + std::string(200, '0');
  tpe_time_t t;
  ASSERT_EQ(parse_time(text.c_str(), &t), 0);
  EXPECT_EQ(hms(t), "10:30:15.500");
}

TEST(TimeText, Sources) {
  tpe_timestamp_t ts;
  ts.time.hour = 8, ts.time.minute = 9, ts.time.second = 10, ts.time.ms = 11;
  tpe_time_t t;
  // The time part is copied with its milliseconds, and the date part of the source is not needed.
  ASSERT_EQ(tpe_to_time(SQL_TIMESTAMP, 10, &ts, nullptr, 6, &t), 0);
  EXPECT_EQ(hms(t), "08:09:10.011");
  ASSERT_EQ(tpe_to_time(SQL_TIME, 6, &ts.time, nullptr, 6, &t), 0);
  EXPECT_EQ(hms(t), "08:09:10.011");
  // A DATE value is refused as a source, although a text that contains only a date is accepted and
  // gives midnight.
  EXPECT_EQ(tpe_to_time(SQL_DATE, 4, &ts, nullptr, 6, &t), -20008);
  EXPECT_EQ(tpe_to_time(SQL_DOUBLE, 8, &ts, nullptr, 6, &t), -20008);
}

TEST(TimestampText, Forms) {
  tpe_y2k_cutoff(50);
  // The time may be missing and becomes midnight, but the date may not, so "10:30" alone fails
  // with a date error. The code tells which half was wrong: -20233 for 25:00 and -20229 for
  // February 30.
  struct {
    const char *text;
    int rc;
    const char *want;
  } cases[] = {
      {"2020-11-20", 0, "2020-11-20 00:00:00.000"},
      {"2020-11-20 ", 0, "2020-11-20 00:00:00.000"},
      {" 2020-11-20 \t 10:30:15.5", 0, "2020-11-20 10:30:15.500"},
      {"11/20/20 10:30 PM", 0, "2020-11-20 22:30:00.000"},
      {"2020-11-20 25:00", -20233, ""},
      {"2020-11-20 10:x", -20234, ""},
      {"2020-02-30 10:00", -20229, ""},
      {"", -20230, ""},
      {"10:30", -20230, ""},
  };
  for (auto &c : cases) {
    tpe_timestamp_t ts;
    ts.date.year = 7;
    int rc = parse_ts(c.text, &ts);
    EXPECT_EQ(rc, c.rc) << c.text;
    // In "2020-11-20 25:00" the date half is good, yet the year must still be 7: nothing is stored
    // unless both halves succeed.
    if (rc || c.rc) {
      EXPECT_EQ(ts.date.year, 7) << c.text;
      continue;
    }
    EXPECT_EQ(ymd(ts.date) + " " + hms(ts.time), c.want) << c.text;
  }
  tpe_date_t d;
  d.year = 2020, d.month = 11, d.day = 20;
  tpe_timestamp_t ts;
  // Preset so that the midnight expected below proves that a DATE source also overwrites the time.
  ts.time.hour = 9;
  ASSERT_EQ(tpe_to_timestamp(SQL_DATE, 4, &d, nullptr, 10, &ts), 0);
  EXPECT_EQ(ymd(ts.date) + " " + hms(ts.time), "2020-11-20 00:00:00.000");
  EXPECT_EQ(tpe_to_timestamp(SQL_TIME, 6, &d, nullptr, 10, &ts), -20008);
}

TEST(DateTimeOut, DefaultAndNamedLayouts) {
  uint32_t nov20 = word(2020, 11, 20);
  // A null or blank model selects the default layout, which follows the date order, while a model
  // that is spelled out ignores the order. n includes the terminator: with 6 there is room for
  // "2020/", and the month is left out whole and not cut.
  struct {
    uint8_t order;
    const char *fmt;
    int32_t n;
    const char *want;
  } cases[] = {
      {0, nullptr, 11, "11/20/2020"},      {1, nullptr, 11, "20/11/2020"},
      {2, nullptr, 11, "2020/11/20"},      {2, nullptr, 6, "2020/"},
      {2, " \t", 11, "2020/11/20"},        {0, nullptr, 64, "11/20/2020"},
      {2, "YYYY-MM-DD", 11, "2020-11-20"}, {2, "yyyy-mm-dd", 11, "2020-11-20"},
      {2, "MM/DD/YYYY", 11, "11/20/2020"}, {0, "dd/mm/yyyy", 11, "20/11/2020"},
      {0, "YYYY/MM/DD", 11, "2020/11/20"},
  };
  for (auto &c : cases) {
    order_guard_t g(c.order);
    char buf[64];
    // Filled with a letter so that a missing terminator would show up as extra characters.
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(tpe_date_to_text_fmt(nov20, c.fmt, c.n, buf), 0);
    EXPECT_STREQ(buf, c.want) << c.fmt << " " << c.n;
  }
  char buf[32] = "keep";
  // A size of 1 leaves the buffer as it is and does not even store an empty string.
  EXPECT_EQ(tpe_date_to_text_fmt(nov20, nullptr, 1, buf), 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(tpe_date_to_text_fmt(word(5, 1, 2), "YYYY-MM-DD", 32, buf), 0);
  EXPECT_STREQ(buf, "0005-01-02");

  tpe_timestamp_t ts;
  ts.date.year = 2020, ts.date.month = 11, ts.date.day = 20;
  ts.time.hour = 10, ts.time.minute = 30, ts.time.second = 0, ts.time.ms = 7;
  ASSERT_EQ(tpe_time_to_text_fmt(&ts.time, nullptr, 32, buf), 0);
  EXPECT_STREQ(buf, "10:30:00:007");
  // Five characters and the terminator fill the six bytes, so the text ends before the second
  // colon.
  ASSERT_EQ(tpe_time_to_text_fmt(&ts.time, "", 6, buf), 0);
  EXPECT_STREQ(buf, "10:30");
  ASSERT_EQ(tpe_timestamp_to_text_fmt(&ts, nullptr, 32, buf), 0);
  EXPECT_STREQ(buf, "2020-11-20 10:30:00:007");
  // The date needs ten characters and the terminator, which uses up all eleven bytes; the time is
  // left out.
  ASSERT_EQ(tpe_timestamp_to_text_fmt(&ts, nullptr, 11, buf), 0);
  EXPECT_STREQ(buf, "2020-11-20");
}

// Date fields are written two digits at a time with zeros in front: every
// year and each month and day must read as printf's zero-padded fields.
TEST(DateTimeOut, FieldsAgreeWithPrintfForEveryYear) {
  order_guard_t g(2);
  for (int y = 1; y <= 9999; y++) {
    // Gives months 1 to 12 and days 1 to 28, so each date exists in its month. For 2020 both
    // remainders are 4, which makes 2020-05-05.
    int m = y % 12 + 1, d = y % 28 + 1;
    char buf[32], want[32];
    snprintf(want, sizeof want, "%04d-%02d-%02d", y, m, d);
    ASSERT_EQ(tpe_date_to_text_fmt(word(y, m, d), "YYYY-MM-DD", sizeof buf, buf), 0);
    ASSERT_STREQ(buf, want);
  }
}

// Fields beyond their width (a year past 9999 or below 0, a month or day past
// 99, as a damaged word may carry) grow as printf's would, in every layout.
TEST(DateTimeOut, FieldsPastTheirWidthAgreeWithPrintf) {
  // 255 and 32767 are the largest values that the month, day and year fields can store. Output
  // with number fields does not check the calendar, so these must print and not fail; -5 prints as
  // "-005".
  struct {
    int y, m, d;
  } cases[] = {{0, 0, 0}, {9999, 99, 99}, {10000, 100, 100}, {32767, 255, 255}, {-5, 1, 2}, {12345, 7, 101}};
  for (uint8_t order = 0; order < 3; order++) {
    order_guard_t g(order);
    for (auto &c : cases) {
      char buf[64], want[64];
      if (order == 0)
        snprintf(want, sizeof want, "%02d/%02d/%04d", c.m, c.d, c.y);
      else if (order == 1)
        snprintf(want, sizeof want, "%02d/%02d/%04d", c.d, c.m, c.y);
      else
        snprintf(want, sizeof want, "%04d/%02d/%02d", c.y, c.m, c.d);
      ASSERT_EQ(tpe_date_to_text_fmt(word(c.y, c.m, c.d), nullptr, sizeof buf, buf), 0);
      EXPECT_STREQ(buf, want) << int{order};
    }
  }
}

// The default text of every form reads back as the same value.
TEST(DateTimeOut, DefaultTextsReadBack) {
  for (uint8_t order = 0; order < 3; order++) {
    // The same guard covers writing and reading. A text such as 11/20/2020 reads back correctly
    // only under the order that produced it.
    order_guard_t g(order);
    for (uint32_t w : {word(2020, 11, 20), word(1, 1, 1), word(9999, 12, 31), word(1752, 9, 14)}) {
      char buf[32];
      ASSERT_EQ(tpe_date_to_text_fmt(w, nullptr, sizeof buf, buf), 0);
      tpe_date_t d;
      ASSERT_EQ(parse_date(buf, &d), 0) << buf;
      EXPECT_EQ(tpe_date_word(d), w) << buf;
    }
  }
  tpe_timestamp_t ts;
  ts.date.year = 1752, ts.date.month = 9, ts.date.day = 14;
  ts.time.hour = 23, ts.time.minute = 59, ts.time.second = 58, ts.time.ms = 999;
  char buf[32];
  ASSERT_EQ(tpe_timestamp_to_text_fmt(&ts, nullptr, sizeof buf, buf), 0);
  tpe_timestamp_t back;
  ASSERT_EQ(parse_ts(buf, &back), 0) << buf;
  // Compares raw bytes, so the tpe_time_t member that is not set above must agree too, not only
  // the fields that print.
  EXPECT_EQ(memcmp(&back, &ts, sizeof ts), 0) << buf;
}

// A model adds its width to the number passed in and returns the total, while a default layout
// returns its own width and leaves the number at 100.
TEST(DateTimeOut, Widths) {
  int32_t w = 100;
  EXPECT_EQ(tpe_date_text_width(nullptr, &w), 10);
  EXPECT_EQ(tpe_time_text_width("  ", &w), 8);
  EXPECT_EQ(tpe_timestamp_text_width(nullptr, &w), 24);
  EXPECT_EQ(w, 100);
  // "Day" and "Month" count nine positions each for the padded names, so the model adds 23 and the
  // result is 123.
  EXPECT_EQ(tpe_date_text_width("Day, DD Month", &w), 100 + 9 + 2 + 2 + 1 + 9);
  w = 0;
  // HH24 has four letters in the model but prints two digits, so the width is 2 + 1 + 2.
  EXPECT_EQ(tpe_time_text_width("HH24:MI", &w), 5);
  EXPECT_EQ(w, 5);
}

TEST(DateTextHelpers, MonthsMarkersChecks) {
  const char *months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; i++) EXPECT_EQ(tpe_month_from_name(months[i]), i + 1);
  // Only lower case names are known here, so a caller has to lower the text first. The error is
  // negative and cannot be mistaken for a month from 1 to 12.
  EXPECT_EQ(tpe_month_from_name("Jan"), -20230);
  EXPECT_EQ(tpe_month_from_name2("xyz"), -20230);

  // The result is the length of the marker without leading blanks, so "  a.m." gives 4, and 0
  // means no marker. The marker must end the text: a blank or letter behind it gives 0, and so
  // does a missing last point.
  struct {
    const char *text;
    int len, pm;
  } markers[] = {{"AM", 2, 0},  {"pm", 2, 1},  {"  a.m.", 4, 0}, {"P.m.", 4, 1}, {"PM ", 0, 0},
                 {"P.M", 0, 0}, {"AMX", 0, 0}, {"", 0, 0},       {"x", 0, 0}};
  for (auto &m : markers) {
    int pm = -1;
    EXPECT_EQ(tpe_ampm_marker(m.text, &pm), m.len) << m.text;
    // pm has a meaning only when a marker was found, so it is not checked otherwise.
    if (m.len) {
      EXPECT_EQ(pm, m.pm) << m.text;
    }
  }

  // This check takes number fields only: a month name is refused although tpe_to_date reads it.
  // Blanks may surround the date, but other text after it is an error.
  struct {
    const char *text;
    int rc;
  } checks[] = {{"11/20/2020", 0},
                {" 1-2-3  ", 0},
                {"11/20/2020x", -20230},
                {"111/20/2020", -20230},
                {"11/20/", -20230},
                {"Nov-20-2020", -20230},
                {"", -20230}};
  for (auto &c : checks) {
    EXPECT_EQ(tpe_check_date_text(c.text), c.rc) << c.text;
    EXPECT_EQ(tpe_check_date_text2(c.text), c.rc) << c.text;
  }
}

TEST(DateTextHelpers, TimeCompletionStaysInItsBuffer) {
  // Five characters, seven written zeros and the literal's own terminator make 13 bytes, exactly
  // what the 12 characters of the completed text need.
  char exact[] = "10:30\0\0\0\0\0\0\0";  // room for ":00:000" and the terminator
  EXPECT_EQ(tpe_time_text_complete(exact, sizeof exact), 0);
  EXPECT_STREQ(exact, "10:30:00:000");
  // Only 11 bytes here, so the completion must refuse and not write past the end.
  char tight[] = "10:30\0\0\0\0\0";
  EXPECT_EQ(tpe_time_text_complete(tight, sizeof tight), -20234);
  // The trailing blanks are replaced by the milliseconds, and the one-digit hour is not padded.
  char sec[16] = "1:02:03  ";
  EXPECT_EQ(tpe_time_text_complete(sec, sizeof sec), 0);
  EXPECT_STREQ(sec, "1:02:03:000");
}
