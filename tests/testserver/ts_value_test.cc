// The test server's own conversions against hand-written slot bytes: NUMERIC
// and MONEY in base-100 digits with a biased exponent (negative values in
// complement), DATE, TIME and TIMESTAMP, from SQLite's texts and back to them.
#include "testserver/ts_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the value conversions in both directions against slot bytes written out by hand. The
// from-text tests fill a slot with a marker byte, convert, and compare the result through `hex` or
// `numeric_hex`; the to-text tests build a slot with `bytes_of` and compare the string. A null
// expectation in a table means that the conversion must refuse. Between them stand direct checks
// of the calendar and of the widest precision a scale allows, two limits that the conversions
// depend on.
std::string hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i > 0) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// The bytes in use of a NUMERIC slot: length, exponent and the digits.
std::string numeric_hex(const uint8_t *slot) {
  // The length is little-endian and counts the exponent byte and the digits, at most 1 + 16 = 17.
  // The cap keeps a wrong length from reading past the slot, so such a fault shows up as a
  // mismatch.
  size_t len = slot[0] | (slot[1] << 8);
  return hex(slot, 2 + (len > 17 ? 17 : len));
}

TEST(TsNumeric, FromTextRoundsToTheScaleHalfAwayFromZero) {
  // Exponent C1 puts the first pair just before the decimal point, and each step is a factor of
  // 100. So 100 is the digit 1 at C2, 0.05 is the digit 5 at C0, and 1.5E-3, which is 0.0015, is
  // the digit 15 (0F) at BF. Zero pairs at the end are dropped: 9.995 rounds to 10.00 and keeps
  // only 0A. Zero itself has one form, C1 00, whatever its sign in the text.
  struct {
    const char *text;
    int32_t prec, scale;
    const char *bytes;  // the slot's bytes in use, or null for TS_VAL_RANGE
  } cases[] = {
      {"1", 10, 0, "02 00 C1 01"},
      {"-1", 10, 0, "02 00 3E 63"},
      {"100", 10, 0, "02 00 C2 01"},
      {"1.5", 10, 1, "03 00 C1 01 32"},
      {"0.05", 10, 2, "02 00 C0 05"},
      {"-0.05", 10, 2, "02 00 3F 5F"},
      {"0", 10, 2, "02 00 C1 00"},
      {"-0.00", 10, 2, "02 00 C1 00"},
      {"12345.67", 7, 2, "05 00 C3 01 17 2D 43"},
      {"-12345.67", 7, 2, "05 00 3C 62 4C 36 21"},
      {"  42  ", 5, 0, "02 00 C1 2A"},
      {"+007", 5, 0, "02 00 C1 07"},
      // More decimals than the scale: rounded, half away from zero.
      {"1.005", 10, 2, "03 00 C1 01 01"},
      {"-1.005", 10, 2, "03 00 3E 62 63"},
      {"1.004", 10, 2, "02 00 C1 01"},
      {"9.995", 10, 2, "02 00 C1 0A"},
      {"0.5", 1, 0, "02 00 C1 01"},
      {"-0.5", 1, 0, "02 00 3E 63"},
      {"0.4", 1, 0, "02 00 C1 00"},
      {"2.0000000000000004", 10, 2, "02 00 C1 02"},
      // Exponents.
      {"1.5e3", 10, 0, "02 00 C2 0F"},
      {"1.5E-3", 10, 4, "02 00 BF 0F"},
      {"1e-5", 10, 4, "02 00 C1 00"},
      {"5e-5", 10, 4, "02 00 BF 01"},
      // The integer digits past prec - scale, before or after the rounding.
      {"99.5", 2, 0, nullptr},
      {"100", 4, 2, nullptr},
      {"99.994", 4, 2, "03 00 C1 63 63"},
      {"99.995", 4, 2, nullptr},
      // All 32 digits, and one too many.
      {"12345678901234567890123456789012", 32, 0, "11 00 D0 0C 22 38 4E 5A 0C 22 38 4E 5A 0C 22 38 4E 5A 0C"},
      {"-12345678901234567890123456789012", 32, 0,
       "11 00 2F 57 41 2B 15 09 57 41 2B 15 09 57 41 2B 15 09 58"},
      {"123456789012345678901234567890123", 32, 0, nullptr},
      // 21 integer digits and 11 decimals need 17 pairs; the widest NUMERIC
      // at scale 11 is 31 digits.
      {"123456789012345678901.12345678901", 32, 11, nullptr},
      {"12345678901234567890.12345678901", 31, 11,
       "11 00 CA 0C 22 38 4E 5A 0C 22 38 4E 5A 0C 22 38 4E 5A 0A"},
  };
  for (const auto &c : cases) {
    uint8_t slot[TS_NUMERIC_SLOT];
    // The marker serves both outcomes: after a refusal it must still be there, and after a success
    // the bytes past the digits must have been set to zero, not merely left alone.
    memset(slot, 0xEE, sizeof slot);
    int32_t rc = ts_numeric_from_text(c.text, strlen(c.text), c.prec, c.scale, slot);
    if (c.bytes == nullptr) {
      EXPECT_EQ(rc, TS_VAL_RANGE) << c.text;
      EXPECT_EQ(slot[0], 0xEE) << c.text << ": written on a refusal";
      continue;
    }
    ASSERT_EQ(rc, TS_VAL_OK) << c.text;
    EXPECT_EQ(numeric_hex(slot), c.bytes) << c.text << " (" << c.prec << "," << c.scale << ")";
    // The digits not in use and the spare byte stay zero.
    size_t used = 2 + (slot[0] | (slot[1] << 8));
    for (size_t k = used; k < TS_NUMERIC_SLOT; k++) EXPECT_EQ(slot[k], 0) << c.text << " byte " << k;
  }
}

TEST(TsNumeric, FreeScaleKeepsEveryDigitOrRefuses) {
  uint8_t slot[TS_NUMERIC_SLOT] = {};
  ASSERT_EQ(ts_numeric_from_text("3.14159", 7, 32, -1, slot), TS_VAL_OK);
  // A scale of -1 takes the scale from the text. The decimals 14159 are paired from the point, so
  // the last one is filled up with a zero: 14, 15, 90, or 0E 0F 5A.
  EXPECT_EQ(numeric_hex(slot), "05 00 C1 03 0E 0F 5A");
  // Zeros at the end of the decimals cost nothing: only 1.25 has to be stored, although the text
  // is longer than 32 digits.
  ASSERT_EQ(ts_numeric_from_text("1.2500000000000000000000000000000000000", 39, 32, -1, slot), TS_VAL_OK);
  EXPECT_EQ(numeric_hex(slot), "03 00 C1 01 19");
  // Here all 34 digits matter, and with no scale to round to, the text is refused instead of
  // shortened.
  EXPECT_EQ(ts_numeric_from_text("1.234567890123456789012345678901234", 35, 32, -1, slot), TS_VAL_RANGE);
  EXPECT_EQ(ts_numeric_from_text("1e200", 5, 32, -1, slot), TS_VAL_RANGE);
}

TEST(TsNumeric, TextThatIsNoNumber) {
  // Several of these would get through a conversion built on `strtod`, which accepts "inf", "nan"
  // and "0x10" and stops quietly after the first number in "1 2" or "1,5".
  for (const char *t : {"", " ", "abc", "1e", ".", "-", "1.2.3", "inf", "nan", "1 2", "0x10", "1,5", "--1"}) {
    uint8_t slot[TS_NUMERIC_SLOT] = {};
    EXPECT_EQ(ts_numeric_from_text(t, strlen(t), 10, 2, slot), TS_VAL_NOT_NUMBER) << '"' << t << '"';
  }
}

TEST(TsNumeric, WidestPrecisionOfAScale) {
  // The 16 pairs are aligned on the decimal point, so an odd scale wastes half a pair. Scale 11
  // occupies 6 pairs, which leaves 10 pairs or 20 integer digits: 20 + 11 = 31. Scale 33 would
  // need a 17th pair, and 0 says that no precision works.
  struct {
    int32_t scale, prec;
  } cases[] = {{0, 32}, {1, 31}, {2, 32}, {10, 32}, {11, 31}, {31, 31}, {32, 32}, {33, 0}};
  for (const auto &c : cases) EXPECT_EQ(ts_numeric_max_prec(c.scale), c.prec) << c.scale;
}

// `strtoul` stops at the space after a pair, and the pointer then moves by two characters, so each
// byte must be written with exactly two digits.
std::vector<uint8_t> bytes_of(const char *h) {
  std::vector<uint8_t> v;
  for (const char *p = h; *p != 0;) {
    v.push_back(static_cast<uint8_t>(strtoul(p, nullptr, 16)));
    p += 2;
    while (*p == ' ') p++;
  }
  return v;
}

TEST(TsNumeric, ToTextOfSlots) {
  // The refused rows have a length of 0, a length of 18 (12 hex) where 17 is the most, and a digit
  // byte of 64 hex, once in a positive and once in a negative value.
  struct {
    const char *bytes;
    const char *text;  // null: no valid value
  } cases[] = {
      {"02 00 C1 01", "1"},
      {"02 00 3E 63", "-1"},
      {"03 00 C1 01 32", "1.5"},
      {"02 00 C0 05", "0.05"},
      {"02 00 3F 5F", "-0.05"},
      {"02 00 C2 01", "100"},
      {"02 00 C1 00", "0"},
      {"05 00 3C 62 4C 36 21", "-12345.67"},
      {"02 00 BF 01", "0.0001"},
      {"02 00 C2 0F", "1500"},
      {"11 00 D0 0C 22 38 4E 5A 0C 22 38 4E 5A 0C 22 38 4E 5A 0C", "12345678901234567890123456789012"},
      {"00 00 C1", nullptr},
      {"12 00 C1 01", nullptr},
      {"02 00 C1 64", nullptr},  // a digit of 100
      {"03 00 3E 64 63", nullptr},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> b = bytes_of(c.bytes);
    // The converter is given no size, so the vector is filled up to a whole slot before its
    // pointer is handed over.
    b.resize(TS_NUMERIC_SLOT, 0);
    char out[300];
    bool ok = ts_numeric_to_text(b.data(), out, sizeof out);
    if (c.text == nullptr) {
      EXPECT_FALSE(ok) << c.bytes;
      continue;
    }
    ASSERT_TRUE(ok) << c.bytes;
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
  // The largest exponent: 10^124 in plain digits.
  std::vector<uint8_t> big = bytes_of("02 00 FF 01");
  big.resize(TS_NUMERIC_SLOT, 0);
  char out[300];
  ASSERT_TRUE(ts_numeric_to_text(big.data(), out, sizeof out));
  // FF lies 62 steps above C1, and 100^62 is 10^124: 125 characters and the ending zero, which fit
  // into 300 bytes.
  EXPECT_EQ(std::string(out), "1" + std::string(124, '0'));
  // The same value needs 126 bytes, so a buffer of 100 must be refused rather than given a cut
  // number.
  EXPECT_FALSE(ts_numeric_to_text(big.data(), out, 100));
}

TEST(TsDate, CalendarOfTheSwitchYear) {
  // Before September 1752 every fourth year is a leap year, so 29 February exists in 1700 but not
  // in 1800 or 1900. The change of calendar leaves out 3 to 13 September 1752; the 2nd is followed
  // by the 14th. Years run from 1 to 9999.
  struct {
    int32_t y, m, d;
    bool exists;
  } cases[] = {
      {2024, 2, 29, true},  {2021, 2, 30, false}, {2023, 2, 29, false}, {1900, 2, 29, false},
      {2000, 2, 29, true},  {1800, 2, 29, false}, {1700, 2, 29, true},  {2020, 4, 31, false},
      {1752, 9, 2, true},   {1752, 9, 3, false},  {1752, 9, 5, false},  {1752, 9, 13, false},
      {1752, 9, 14, true},  {1, 1, 1, true},      {9999, 12, 31, true}, {0, 1, 1, false},
      {10000, 1, 1, false}, {2020, 13, 1, false}, {2020, 0, 1, false},  {2020, 1, 0, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ts_date_exists(c.y, c.m, c.d), c.exists) << c.y << "-" << c.m << "-" << c.d;
}

TEST(TsDate, DateTimeAndTimestampFromText) {
  // Decimals of a second are cut to milliseconds, not rounded: .1235 gives 123 (7B), and
  // 23:59:59.9996 stays at 999 (E7 03) so that it cannot carry into the next day. A DATE accepts a
  // time after it and drops it, while a TIMESTAMP without a time gets midnight.
  struct {
    int kind;  // 0 DATE, 1 TIME, 2 TIMESTAMP
    const char *text;
    const char *bytes;  // null: no value (NULL)
  } cases[] = {
      {0, "2020-11-20", "E4 07 0B 14"},
      {0, "0001-01-01", "01 00 01 01"},
      {0, " +2024-1-5", "E8 07 01 05"},
      {0, "2020-11-20 10:11:12", "E4 07 0B 14"},
      {0, "1752-09-14", "D8 06 09 0E"},
      {0, "2021-02-30", nullptr},
      {0, "1752-09-05", nullptr},
      {0, "2020-11-20x", nullptr},
      {0, "2020/11/20", nullptr},
      {0, "20201-01-01", nullptr},
      {0, "", nullptr},
      {0, "1-1-1", "01 00 01 01"},
      {0, "2024-13-01", nullptr},
      {0, "2024-00-01", nullptr},
      {0, "2024-01-32", nullptr},
      {0, "0-01-01", nullptr},
      {0, "10000-01-01", nullptr},
      {0, "-2024-01-01", nullptr},
      {0, "99999999999999999999-1-1", nullptr},
      {0, "2024-01-", nullptr},
      {0, "2024--01-01", nullptr},
      {0, "today", nullptr},
      {1, "10:30:15.5", "0A 1E 0F 00 F4 01"},
      {1, "10:30:15.05", "0A 1E 0F 00 32 00"},
      {1, "10:30:15.123456", "0A 1E 0F 00 7B 00"},
      {1, "10:30:15.1235", "0A 1E 0F 00 7B 00"},
      {1, "10:30:59.9995", "0A 1E 3B 00 E7 03"},
      {1, "23:59:59.9996", "17 3B 3B 00 E7 03"},
      {1, "10:30", "0A 1E 00 00 00 00"},
      {1, "1:2:3 ", "01 02 03 00 00 00"},
      {1, "24:00", nullptr},
      {1, "10:60", nullptr},
      {1, "10:30:15.", nullptr},
      {1, "10:30:15.5x", nullptr},
      {1, "10", nullptr},
      {1, "123:00", nullptr},
      {2, "2020-11-20 10:30:15.5", "E4 07 0B 14 0A 1E 0F 00 F4 01"},
      {2, "2020-11-20T10:30", "E4 07 0B 14 0A 1E 00 00 00 00"},
      {2, "2020-11-20", "E4 07 0B 14 00 00 00 00 00 00"},
      {2, "2020-11-20 25:00", nullptr},
      {2, "2021-02-30 10:00", nullptr},
      {2, "2020-11-20 junk", nullptr},
  };
  for (const auto &c : cases) {
    uint8_t slot[TS_TIMESTAMP_SLOT];
    // With the marker underneath, fields that are zero, such as the time of a bare date, pass only
    // if the conversion writes them.
    memset(slot, 0xEE, sizeof slot);
    size_t n = strlen(c.text);
    bool ok = c.kind == 0   ? ts_date_from_text(c.text, n, slot)
              : c.kind == 1 ? ts_time_from_text(c.text, n, slot)
                            : ts_timestamp_from_text(c.text, n, slot);
    if (c.bytes == nullptr) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    size_t size = c.kind == 0 ? TS_DATE_SLOT : c.kind == 1 ? TS_TIME_SLOT : TS_TIMESTAMP_SLOT;
    EXPECT_EQ(hex(slot, size), c.bytes) << c.text;
  }
}

TEST(TsDate, SlotsToIsoText) {
  // Milliseconds appear only when they are not zero, and then with three digits: 07 00 gives
  // ".007". Refused are 5 September 1752, month 13, hour 24 (18 hex), 1000 milliseconds (E8 03)
  // and 30 February.
  struct {
    int kind;
    const char *bytes;
    const char *text;  // null: no valid value
  } cases[] = {
      {0, "E4 07 0B 14", "2020-11-20"},
      {0, "01 00 01 01", "0001-01-01"},
      {0, "D8 06 09 05", nullptr},
      {0, "E4 07 0D 01", nullptr},
      {1, "0A 1E 0F 00 F4 01", "10:30:15.500"},
      {1, "0A 1E 0F 00 00 00", "10:30:15"},
      {1, "18 00 00 00 00 00", nullptr},
      {1, "0A 1E 0F 00 E8 03", nullptr},
      {2, "E4 07 0B 14 0A 1E 0F 00 07 00", "2020-11-20 10:30:15.007"},
      {2, "E4 07 0B 14 00 00 00 00 00 00", "2020-11-20 00:00:00"},
      {2, "E5 07 02 1E 00 00 00 00 00 00", nullptr},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> b = bytes_of(c.bytes);
    // The longest text here, a timestamp with milliseconds, has 23 characters and an ending zero.
    char out[32];
    bool ok = c.kind == 0   ? ts_date_to_text(b.data(), out, sizeof out)
              : c.kind == 1 ? ts_time_to_text(b.data(), out, sizeof out)
                            : ts_timestamp_to_text(b.data(), out, sizeof out);
    if (c.text == nullptr) {
      EXPECT_FALSE(ok) << c.bytes;
      continue;
    }
    ASSERT_TRUE(ok) << c.bytes;
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
}

}  // namespace
