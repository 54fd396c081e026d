/*
 * Checks how models such as "DD-Mon-YY" steer the conversion between texts and date, time or
 * timestamp values. It first cuts models into their elements, then writes values through models,
 * including refused models and short buffers, and then reads texts back. Dates are compared as the
 * packed word from tpe_date_word, which lets the tables hold plain numbers. Two-digit years depend
 * on a cutoff, so the tests that read them call tpe_y2k_cutoff(50) before converting.
 */
#include "public/generic/tpe_datefmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_env.h"

namespace {

// Narrows the numbers without checking them, so that impossible dates such as month 13 or February
// 30 can be built for the refusal cases.
uint32_t word(int y, int m, int d) {
  tpe_date_t v;
  v.year = static_cast<int16_t>(y);
  v.month = static_cast<uint8_t>(m);
  v.day = static_cast<uint8_t>(d);
  return tpe_date_word(v);
}

tpe_time_t clock_time(int h, int mi, int s, int ms) {
  tpe_time_t t;
  t.hour = static_cast<uint8_t>(h);
  t.minute = static_cast<uint8_t>(mi);
  t.second = static_cast<uint8_t>(s);
  t.ms = static_cast<uint16_t>(ms);
  return t;
}

// The elements of a model as "kind:text" items.
std::vector<std::string> cut(const char *model) {
  std::vector<std::string> out;
  // The loop stops at the terminator because date_format_token returns -1 for an empty model and
  // gives no length to move on by.
  for (const char *m = model; *m;) {
    int32_t chars = 0, width = 0;
    int32_t kind = date_format_token(m, &chars, &width);
    out.push_back(std::to_string(kind) + ":" + std::string(m, static_cast<size_t>(chars)));
    m += chars;
  }
  return out;
}

// n is the size reported to the converter and must not exceed the 64 bytes of buf. The buffer
// starts zeroed, so a call that writes nothing yields an empty string.
std::string date_text(uint32_t w, const char *fmt, int32_t n = 64, int *rc = nullptr) {
  char buf[64] = {};
  int r = tpe_date_to_text_fmt(w, fmt, n, buf);
  if (rc) *rc = r;
  return buf;
}

}  // namespace

// At each position the longest spelling wins: "DDDDDD" becomes two DDD, and seven S become SSSSS
// and SS. Each expected item is the element's kind, a colon and the model characters it used.
TEST(DateFormatToken, CutsModels) {
  using v = std::vector<std::string>;
  EXPECT_EQ(cut("mm/dd/yyyy HH24:MI:SS:MLS"),
            (v{"12:mm", "15:/", "8:dd", "15:/", "26:yyyy", "15: ", "57:HH24", "15::", "58:MI",
               "15::", "59:SS", "15::", "61:MLS"}));
  // Mixed case breaks an element apart. Yyyy is not a spelling of YYYY, so Y is taken alone and
  // yyy follows as an element of three digits.
  EXPECT_EQ(cut("Yyyy"), (v{"22:Y", "25:yyy"}));
  EXPECT_EQ(cut("Am"), (v{"15:A", "27:m"}));
  EXPECT_EQ(cut("DAY-DY-DDD-DD-D"),
            (v{"7:DAY", "15:-", "10:DY", "15:-", "9:DDD", "15:-", "8:DD", "15:-", "6:D"}));
  EXPECT_EQ(cut("DDDDDD"), (v{"9:DDD", "9:DDD"}));
  // After MONTH and MON the rest is "MMMIMLSM", which splits into MM, MI, MLS and a single M.
  EXPECT_EQ(cut("MONTHMONMMMIMLSM"), (v{"14:MONTH", "13:MON", "12:MM", "58:MI", "61:MLS", "27:M"}));
  EXPECT_EQ(cut("SCCSYYYYSSSSSSS"), (v{"17:SCC", "18:SYYYY", "60:SSSSS", "59:SS"}));
  EXPECT_EQ(cut("Y,YYY-YYYY-YYY-YY-Y"),
            (v{"23:Y,YYY", "15:-", "26:YYYY", "15:-", "25:YYY", "15:-", "24:YY", "15:-", "22:Y"}));
  // The last point of A.D. may be missing: both forms have kind 2 and differ only in length, 4 and
  // 3. The form without points is a kind of its own.
  EXPECT_EQ(cut("A.D.A.Da.m.P.M.B.C.ad"), (v{"2:A.D.", "2:A.D", "53:a.m.", "54:P.M.", "4:B.C.", "1:ad"}));
  EXPECT_EQ(cut("HH12hh24HH"), (v{"56:HH12", "57:hh24", "55:HH"}));
  // Letters that begin no complete spelling, and quoted text, are literal.
  EXPECT_EQ(cut("HxT\"DD at\" P.M"), (v{"15:HxT\"DD at\" P.", "27:M"}));
  // A quote that is never closed makes the rest of the model literal.
  EXPECT_EQ(cut("\"open"), (v{"15:\"open"}));
  EXPECT_EQ(cut("ThWWwJjQq"), (v{"19:Th", "21:WW", "20:w", "11:J", "11:j", "16:Q", "16:q"}));
  int32_t chars = 9, width = 9;
  EXPECT_EQ(date_format_token("", &chars, &width), -1);
  EXPECT_EQ(date_format_token(nullptr, &chars, &width), -1);
  EXPECT_EQ(date_format_token("Month", &chars, &width), 14);
  EXPECT_EQ(chars, 5);
  // chars counts characters of the model and width counts positions in the output. Month names
  // take nine positions, the length of "September".
  EXPECT_EQ(width, 9);
}

TEST(DateFormatOut, DateElements) {
  uint32_t nov20 = word(2020, 11, 20);
  // For 2020-11-20, DDD is 305 days up to the end of October plus 20 = 325, and WW is 324 / 7 + 1
  // = 47 in whole numbers. D counts Sunday as 1, so Friday is 6. SCC and SYYYY keep a blank for
  // the sign. Full names are padded to nine positions. TH turns the day's leading zero into a
  // blank and follows the day, so 1 gives " 1ST" but 11 gives "11TH"; its letter case is kept, as
  // in "21St".
  struct {
    uint32_t date;
    const char *model;
    const char *want;
  } cases[] = {
      {nov20, "Day, DDTH Month YYYY", "Friday   , 20TH November  2020"},
      {nov20, "dy mon yy", "fri nov 20"},
      {nov20, "DAY|Dy|MONTH|month", "FRIDAY   |Fri|NOVEMBER |november "},
      {nov20, "D Q W WW DDD J CC SCC SYYYY Y Y,YYY", "6 4 3 47 325 00044154 21  21  2020 0 2,020"},
      {nov20, "AD A.D. bc b.c. A.D", "AD A.D. AD A.D. A.D"},
      {word(999, 3, 1), "Y,YYY DDD", "00999 060"},
      {word(1900, 3, 1), "DDD", "060"},  // 1900 is a common year
      {word(2020, 11, 1), "DDTH", " 1ST"},
      {word(2020, 11, 2), "DDTH", " 2ND"},
      {word(2020, 11, 3), "DDTH", " 3RD"},
      {word(2020, 11, 4), "DDth", " 4th"},
      {word(2020, 11, 11), "DDTH", "11TH"},
      {word(2020, 11, 12), "DDTH", "12TH"},
      {word(2020, 11, 13), "DDTH", "13TH"},
      {word(2020, 11, 21), "DDTh", "21St"},
      {word(2020, 11, 22), "\"the\" DDTH", "the 22ND"},
      {nov20, "TH", "TH"},
      {nov20, "MM'' \"YYYY\"", "11' YYYY"},
      {nov20, "M", "1"},  // one position: the first digit of the month
  };
  for (auto &c : cases) {
    int rc = 1;
    EXPECT_EQ(date_text(c.date, c.model, 64, &rc), c.want) << c.model;
    EXPECT_EQ(rc, 0) << c.model;
  }
}

TEST(DateFormatOut, TimeAndTimestampElements) {
  tpe_time_t t = clock_time(22, 5, 9, 7);
  // SSSSS is the second of the day: 22 * 3600 + 5 * 60 + 9 = 79509. A marker in the model gives
  // only the style, with the hour choosing AM or PM, so "A.M." prints "P.M." at 22:05. HH without
  // a number prints the 24-hour value.
  struct {
    const char *model;
    const char *want;
  } cases[] = {
      {"HH12:MI A.M.", "10:05 P.M."}, {"SSSSS.MLS", "79509.007"},   {"HH24 hh pm a.m", "22 22 pm p.m"},
      {"HH:MI:SS AM", "22:05:09 PM"}, {"\"at\" HH24TH", "at 22ND"},
  };
  char buf[64];
  for (auto &c : cases) {
    ASSERT_EQ(tpe_time_to_text_fmt(&t, c.model, sizeof buf, buf), 0) << c.model;
    EXPECT_STREQ(buf, c.want) << c.model;
  }
  // The reverse case: nine in the morning prints "A.M." although the model says "P.M.".
  tpe_time_t morning = clock_time(9, 0, 0, 0);
  ASSERT_EQ(tpe_time_to_text_fmt(&morning, "HH12 P.M.", sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "09 A.M.");

  tpe_timestamp_t ts;
  ts.date.year = 2020, ts.date.month = 11, ts.date.day = 20;
  ts.time = t;
  ASSERT_EQ(tpe_timestamp_to_text_fmt(&ts, "mm/dd/yyyy HH24:MI:SS:MLS", sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "11/20/2020 22:05:09:007");
  ASSERT_EQ(tpe_timestamp_to_text_fmt(&ts, "Dy HH12 am", sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "Fri 10 pm");
}

// A model is refused with -20238 when it asks for a part the value lacks, such as an hour from a
// DATE or a year from a TIME. "Yyyy" fails as well, because it contains the three-digit yyy, which
// is refused on its own.
TEST(DateFormatOut, Refusals) {
  uint32_t nov20 = word(2020, 11, 20);
  tpe_time_t t = clock_time(10, 0, 0, 0);
  char buf[64];
  struct {
    int kind;  // 7 DATE, 9 TIME
    const char *model;
    int rc;
  } cases[] = {
      {7, "Yyyy", -20238},    {7, "YYY", -20238},   {7, "YYYY HH24", -20238}, {7, "DD AM", -20238},
      {9, "HH YYYY", -20238}, {9, "HH DD", -20238}, {9, "MON", -20238},
  };
  for (auto &c : cases) {
    int rc = c.kind == 7 ? tpe_date_to_text_fmt(nov20, c.model, sizeof buf, buf)
                         : tpe_time_to_text_fmt(&t, c.model, sizeof buf, buf);
    EXPECT_EQ(rc, c.rc) << c.model;
  }
  // Names and numbers that an invalid date does not have.
  EXPECT_EQ(tpe_date_to_text_fmt(word(2020, 13, 1), "MONTH", sizeof buf, buf), -20229);
  EXPECT_EQ(tpe_date_to_text_fmt(word(2020, 2, 30), "DAY", sizeof buf, buf), -20229);
  EXPECT_EQ(tpe_date_to_text_fmt(word(2020, 0, 1), "DDD", sizeof buf, buf), -20229);
}

// Elements are not cut: one that does not fit is left out, and a later one
// that still fits is written.
TEST(DateFormatOut, ShortBuffersLeaveOutWhatDoesNotFit) {
  uint32_t nov20 = word(2020, 11, 20);
  // With n = 10 there is room for nine characters: "11/20/" takes six, the year would make ten and
  // is left out, and the final blank still fits. With n = 2 only a single slash fits. With n = 1
  // the buffer is not touched at all.
  struct {
    int32_t n;
    const char *want;
  } cases[] = {{1, "unchanged"}, {2, "/"},        {3, "11"},         {4, "11/"},
               {6, "11/20"},     {10, "11/20/ "}, {11, "11/20/2020"}};
  for (auto &c : cases) {
    char buf[16];
    strcpy(buf, "unchanged");
    ASSERT_EQ(tpe_date_to_text_fmt(nov20, "MM/DD/YYYY ", c.n, buf), 0);
    EXPECT_STREQ(buf, c.want) << c.n;
    // For n = 1 the buffer still holds "unchanged", so its length is checked against the real
    // array size.
    EXPECT_LT(strlen(buf), static_cast<size_t>(c.n > 1 ? c.n : 16)) << c.n;
  }
  // A literal longer than any element text.
  std::string model = "\"" + std::string(150, 'x') + "\" YYYY";
  char big[200];
  ASSERT_EQ(tpe_date_to_text_fmt(nov20, model.c_str(), sizeof big, big), 0);
  EXPECT_EQ(std::string(big), std::string(150, 'x') + " 2020");
  ASSERT_EQ(tpe_date_to_text_fmt(nov20, model.c_str(), 100, big), 0);
  // The blank behind the closing quote belongs to the literal and is dropped with it, so the year
  // stands without a blank in front.
  EXPECT_STREQ(big, "2020");  // the literal does not fit, the year does

  char buf[12];
  // The padded name needs nine positions and a terminator, which is exactly ten bytes. One byte
  // less gives an empty text and not a shortened name.
  ASSERT_EQ(tpe_date_to_text_fmt(nov20, "Day", 10, buf), 0);
  EXPECT_STREQ(buf, "Friday   ");
  ASSERT_EQ(tpe_date_to_text_fmt(nov20, "Day", 9, buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(DateFormatIn, DateModels) {
  tpe_y2k_cutoff(50);
  // Three codes are told apart: -20238 when text and model do not match or the model is not
  // usable, -20230 when a year or month name cannot be read, and -20229 when the result is no
  // calendar date. "M D Y" fails because D is the day of the week, while DD accepts the single
  // digit 1. The year 70000 would wrap to 4464, a valid year, so it must be refused before it is
  // narrowed.
  struct {
    const char *text, *model;
    int rc;
    uint32_t want;
  } cases[] = {
      {"20 November 2020", "DD MONTH YYYY", 0, word(2020, 11, 20)},
      {"2,020-11-20", "Y,YYY-MM-DD", 0, word(2020, 11, 20)},
      {"20nov20", "DDMONYY", 0, word(2020, 11, 20)},
      {"20TH Nov 1999", "DDTH Mon YYYY", 0, word(1999, 11, 20)},
      {"1/2/2020", "M/DD/YYYY", 0, word(2020, 1, 2)},
      {"11/20/2020 junk", "MM/DD/YYYY", 0, word(2020, 11, 20)},  // the model is used up first
      {"3 1 9", "M D Y", -20238, 0},
      {"3 1 9", "M DD Y", 0, word(2009, 3, 1)},
      {" 20201120", "YYYYMMDD", 0, word(2020, 11, 20)},
      {"2020-11-20", "YYY-MM-DD", -20230, 0},
      {"20 Xyz 2020", "DD MON YYYY", -20230, 0},
      {"20 No 2020", "DD MON YYYY", -20230, 0},
      {"2020/11/20", "YYYY-MM-DD", -20238, 0},
      {"2020-11-20", "YYYY-MM-DD HH24", 0, word(2020, 11, 20)},  // the text is used up first
      {"2020-11-20 10", "YYYY-MM-DD HH24", -20238, 0},
      {"-020-11-20", "YYYY-MM-DD", -20238, 0},
      {"2020-11-31", "YYYY-MM-DD", -20229, 0},
      {"70000-11-20", "SYYYY-MM-DD", -20229, 0},  // no 16-bit wrap into the calendar
      {"11-20", "MM-DD", -20229, 0},
  };
  for (auto &c : cases) {
    tpe_date_t d;
    int rc = tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(c.text)), c.text, c.model, 4, &d);
    EXPECT_EQ(rc, c.rc) << c.text << " / " << c.model;
    // d is set only by a successful call, so it is compared only when both the actual and the
    // expected code are 0.
    if (rc == 0 && c.rc == 0) {
      EXPECT_EQ(tpe_date_word(d), c.want) << c.text << " / " << c.model;
    }
  }
}

TEST(DateFormatIn, TimeModels) {
  // The marker in the model decides and the one in the text is ignored, so "10:05 PM" read with AM
  // gives 10:05. With HH12 and AM, 12:30 becomes 00:30. A date element is refused only when it is
  // reached: "HH24:MI YYY" works because the text ends before YYY.
  struct {
    const char *text, *model;
    int rc;
    int h, mi, s, ms;
  } cases[] = {
      {"22:05:09", "HH24:MI:SS", 0, 22, 5, 9, 0},  {"79509.007", "SSSSS.MLS", 0, 22, 5, 9, 7},
      {"10:05 xx", "HH12:MI PM", 0, 22, 5, 0, 0},  // the model's marker decides
      {"10:05 PM", "HH12:MI AM", 0, 10, 5, 0, 0},  {"12:30 AM", "HH12:MI AM", 0, 0, 30, 0, 0},
      {"12:30 PM", "HH12:MI PM", 0, 12, 30, 0, 0}, {"10TH", "HHTH", 0, 10, 0, 0, 0},
      {"99:00", "HH24:MI", -20233, 0, 0, 0, 0},    {"10:00", "HH24-MI", -20238, 0, 0, 0, 0},
      {"2020 10", "YYYY HH", -20238, 0, 0, 0, 0},  {"10:00", "HH24:MI YYY", 0, 10, 0, 0, 0},
  };
  for (auto &c : cases) {
    tpe_time_t t;
    int rc = tpe_to_time(SQL_CHAR, static_cast<int32_t>(strlen(c.text)), c.text, c.model, 6, &t);
    EXPECT_EQ(rc, c.rc) << c.text << " / " << c.model;
    if (rc || c.rc) continue;
    EXPECT_EQ(t.hour, c.h) << c.text;
    EXPECT_EQ(t.minute, c.mi) << c.text;
    EXPECT_EQ(t.second, c.s) << c.text;
    EXPECT_EQ(t.ms, c.ms) << c.text;
  }
}

TEST(DateFormatIn, TimestampModels) {
  tpe_timestamp_t ts;
  const char *model = "YYYY-MM-DD HH24:MI:SS:MLS";
  // A single blank in the model matches the whole run of blanks and tabs between the date and the
  // time.
  const char *text = "2020-11-20 \t  10:30:15:007";
  ASSERT_EQ(tpe_to_timestamp(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, model, 10, &ts), 0);
  EXPECT_EQ(tpe_date_word(ts.date), word(2020, 11, 20));
  EXPECT_EQ(ts.time.hour, 10);
  EXPECT_EQ(ts.time.second, 15);
  EXPECT_EQ(ts.time.ms, 7);

  // DD takes two digits at most, so "2020-11-2010:30" stops after 20, where the blank of the model
  // finds no partner. Unlike tpe_to_date, this function answers -20238 to YYY.
  struct {
    const char *text, *model;
    int rc;
  } cases[] = {
      {"Fri 20-NOV-2020 10", "DY DD-MON-YYYY HH24", 0},
      {"2020-11-2010:30", "YYYY-MM-DD HH24:MI", -20238},  // a model blank needs one in the text
      {"10:30", "HH24:MI", -20229},                       // no date elements
      {"2020-11-20 24:00", "YYYY-MM-DD HH24:MI", -20233},
      {"2020-02-30 10:00", "YYYY-MM-DD HH24:MI", -20229},
      {"2020-11-20", "YYY-MM-DD", -20238},
      {"", "YYYY", -20230},
  };
  for (auto &c : cases)
    EXPECT_EQ(tpe_to_timestamp(SQL_CHAR, static_cast<int32_t>(strlen(c.text)), c.text, c.model, 10, &ts),
              c.rc)
        << c.text << " / " << c.model;
}

// A date written through a model reads back through the same model (models
// without padded names or a signed year, which do not read back).
TEST(DateFormatIn, ModelTextsReadBack) {
  // With a cutoff of 50, YY covers 1950 to 2049. The dates below stay inside that window, with
  // 2049 as its last year; a date outside it would read back in another century through
  // "DD-Mon-YY".
  tpe_y2k_cutoff(50);
  const char *models[] = {"Y,YYY-MM-DD", "yyyymmdd", "DD-Mon-YY", "DDTH MON YYYY", "MM/DD/YYYY"};
  for (const char *model : models)
    for (uint32_t w : {word(2020, 11, 20), word(1999, 1, 31), word(2049, 12, 31)}) {
      char buf[64];
      ASSERT_EQ(tpe_date_to_text_fmt(w, model, sizeof buf, buf), 0) << model;
      tpe_date_t d;
      ASSERT_EQ(tpe_to_date(SQL_CHAR, static_cast<int32_t>(strlen(buf)), buf, model, 4, &d), 0)
          << buf << " / " << model;
      EXPECT_EQ(tpe_date_word(d), w) << buf << " / " << model;
    }
}
