/*
 * Drives the value conversions between SQL types, mostly through tpe_dt_convert, which takes the
 * source code, length, value and optional format, then the destination code, capacity and buffer.
 * Tables pair an input with an expected return code and result, and destination buffers are often
 * pre-filled with a marker so that stray or premature writes show. The codes checked are 0 for
 * success, -20232 for malformed number text, -20052 for a value that does not fit, -20008 for a
 * refused pair of types and -20001 for a null value pointer. NUMERIC inputs are themselves made by
 * the text conversion, so a fault there also upsets the MONEY and NUMERIC tests.
 */
#include "public/generic/tpconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A BINARY value: 32-bit count, then the bytes.
std::vector<uint8_t> binary(const std::string &bytes, int32_t count) {
  // The count is passed apart from the bytes so that a test can build a value whose count is
  // negative.
  std::vector<uint8_t> v(4 + bytes.size());
  memcpy(v.data(), &count, 4);
  memcpy(v.data() + 4, bytes.data(), bytes.size());
  return v;
}

std::vector<uint8_t> binary(const std::string &bytes) {
  return binary(bytes, static_cast<int32_t>(bytes.size()));
}

int32_t count_of(const uint8_t *v) {
  int32_t n;
  // Copied out because a byte buffer gives no alignment guarantee for an int32_t.
  memcpy(&n, v, 4);
  return n;
}

}  // namespace

// Leading blanks, tabs and newlines are skipped, but a carriage return is not, and nothing may
// trail the number. Digits are optional in the mantissa, so "-", "." and "e5" pass, while an
// exponent needs at least one: "1e" and "1e+" fail.
TEST(NumberText, Check) {
  struct {
    const char *text;
    int want;
  } cases[] = {
      {"12", 0},        {" \t\n-12.5", 0}, {"+.5e-3", 0},     {"1e3", 0},       {"-", 0},
      {".", 0},         {"e5", 0},         {"1.", 0},         {"1E+07", 0},     {"", -20232},
      {" ", -20232},    {"\t\n", -20232},  {"1e", -20232},    {"1e+", -20232},  {"12a", -20232},
      {"1 2", -20232},  {"--1", -20232},   {"1.2.3", -20232}, {"12\t", -20232}, {"\r1", -20232},
      {"0x10", -20232},
  };
  for (auto &c : cases) EXPECT_EQ(tpe_check_number_text(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(tpe_check_number_text(nullptr), -20232);
}

// The stricter grammar takes no exponent, and a fraction may hold zeros alone: "1.000" passes,
// "1.0001" does not. A lone sign is still accepted.
TEST(NumberText, IntegerCheck) {
  struct {
    const char *text;
    int want;
  } cases[] = {{"1", 0},     {" -0", 0},      {"1.000", 0},       {"1.", 0},
               {"+", 0},     {"1.5", -20232}, {"1.0001", -20232}, {"1e0", -20232},
               {"", -20232}, {"\n ", -20232}, {"1 ", -20232},     {"x", -20232}};
  for (auto &c : cases) EXPECT_EQ(tpe_check_integer_text(c.text), c.want) << '"' << c.text << '"';
}

TEST(NumberText, TrimOnlyBlanks) {
  char a[] = "12 \t  ";
  // Trimming works in place from the end and stops at the first character that is not a blank, so
  // the tab stays and protects the blank before it.
  EXPECT_EQ(tpe_trim_number_text(a), a);
  EXPECT_STREQ(a, "12 \t");
  char b[] = "   ";
  tpe_trim_blanks(b);
  EXPECT_STREQ(b, "");
  EXPECT_EQ(tpe_trim_number_text(nullptr), nullptr);
}

// Text to the fixed-size numeric destinations through the dispatcher.
TEST(TextToNumber, Table) {
  // Integer destinations cut the fraction, "-12.5" giving -12, and accept an exponent. BIT uses
  // the stricter integer grammar: "1.5" and "1e0" are malformed there, not out of range. The
  // expected value is a double because it holds each 32-bit integer and each float exactly, which
  // makes the equality test exact.
  struct {
    int32_t src_code;
    const char *text;
    int32_t dst_code;
    int want_rc;
    double want;  // value on success
  } cases[] = {
      {SQL_CHAR, "-12.5", SQL_INTEGER, 0, -12},
      {SQL_CHAR, "2147483647", SQL_INTEGER, 0, 2147483647},
      {SQL_CHAR, "2147483648", SQL_INTEGER, -20052, 0},
      {SQL_CHAR, "-2147483648", SQL_INTEGER, 0, -2147483648.0},
      {SQL_CHAR, "1e3", SQL_INTEGER, 0, 1000},
      // An exponent is part of the number, for every integer type.
      {SQL_CHAR, "1e3", SQL_SMALLINT, 0, 1000},
      {SQL_CHAR, "-1.5E1  ", SQL_SMALLINT, 0, -15},
      {SQL_CHAR, "1e5", SQL_SMALLINT, -20052, 0},
      {SQL_CHAR, "1e2", SQL_TINYINT, 0, 100},
      {SQL_CHAR, "1e3", SQL_TINYINT, -20052, 0},
      {SQL_CHAR, "5e-1", SQL_TINYINT, 0, 0},
      {SQL_CHAR, "12   ", SQL_SMALLINT, 0, 12},
      {SQL_VARCHAR, " \t-32768", SQL_SMALLINT, 0, -32768},
      {SQL_CHAR, "32768", SQL_SMALLINT, -20052, 0},
      // Values that wrap to small ones at 32 bits are still out of range.
      {SQL_CHAR, "4294967297", SQL_SMALLINT, -20052, 0},
      {SQL_CHAR, "4294967296", SQL_TINYINT, -20052, 0},
      {SQL_CHAR, "-4294967295", SQL_BIT, -20052, 0},
      {SQL_CHAR, "99999999999999999999999", SQL_SMALLINT, -20052, 0},
      {SQL_CHAR, "-128", SQL_TINYINT, 0, -128},
      {SQL_CHAR, "128", SQL_TINYINT, -20052, 0},
      {SQL_CHAR, "abc", SQL_INTEGER, -20232, 0},
      {SQL_CHAR, "", SQL_SMALLINT, -20232, 0},
      {SQL_CHAR, "   ", SQL_DOUBLE, -20232, 0},
      {SQL_CHAR, "1", SQL_BIT, 0, 1},
      {SQL_CHAR, "1.000  ", SQL_BIT, 0, 1},
      {SQL_CHAR, "2", SQL_BIT, -20052, 0},
      {SQL_CHAR, "1.5", SQL_BIT, -20232, 0},
      {SQL_CHAR, "1e0", SQL_BIT, -20232, 0},
      {SQL_CHAR, "0", SQL_DOUBLE, 0, 0.0},
      {SQL_CHAR, "-2.5e-3", SQL_DOUBLE, 0, -2.5e-3},
      {SQL_CHAR, "1e309", SQL_DOUBLE, -20052, 0},
      {SQL_CHAR, "1e-308", SQL_DOUBLE, -20052, 0},  // below the smallest normal double
      {SQL_CHAR, "3.4e38", SQL_REAL, 0, 3.4e38f},
      {SQL_CHAR, "-3.5e38", SQL_REAL, -20052, 0},
      {SQL_CATCHAR, "300", SQL_TINYINT, -20052, 0},
      {SQL_CATCHAR, "99999999999", SQL_SMALLINT, -20052, 0},
      {SQL_CATCHAR, "-7.9", SQL_INTEGER, 0, -7},
      {SQL_CATCHAR, "1e400", SQL_DOUBLE, 0, HUGE_VAL},  // no range test for this source
      {SQL_CATCHAR, "0.0", SQL_BIT, 0, 0},
      {SQL_CATVARCHAR, "1", SQL_INTEGER, -20008, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.dst_code));
    uint8_t out[8];
    // The marker shows whether a refused conversion touched its destination.
    memset(out, 0xA5, sizeof out);
    // The source length includes the terminator, hence the + 1.
    int rc = tpe_dt_convert(c.src_code, static_cast<int32_t>(strlen(c.text)) + 1, c.text, nullptr, c.dst_code,
                            0, out);
    ASSERT_EQ(rc, c.want_rc);
    double got = 0;
    switch (c.dst_code) {
      case SQL_INTEGER: {
        int32_t v;
        memcpy(&v, out, 4);
        got = v;
        break;
      }
      case SQL_SMALLINT: {
        int16_t v;
        memcpy(&v, out, 2);
        got = v;
        break;
      }
      case SQL_TINYINT:
        // TINYINT is signed and BIT unsigned, so the same byte has to be read back differently for
        // the two.
        got = static_cast<int8_t>(out[0]);
        break;
      case SQL_BIT:
        got = out[0];
        break;
      case SQL_REAL: {
        float v;
        memcpy(&v, out, 4);
        got = v;
        break;
      }
      case SQL_DOUBLE:
        memcpy(&got, out, 8);
        break;
    }
    // DOUBLE is exempt from the untouched check because an out-of-range number reaches its
    // destination before the refusal.
    if (rc == 0) {
      EXPECT_EQ(got, c.want);
    } else if (c.dst_code != SQL_DOUBLE) {
      EXPECT_EQ(out[0], 0xA5) << "a failed conversion wrote its destination";
    }
  }
}

TEST(TextToNumber, DoubleIsStoredBeforeItsRangeTest) {
  // Starts from an ordinary value so the infinity can only come from the call. Callers must look
  // at the return code and not count on the old value being kept.
  double out = 5;
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 6, "1e309", nullptr, SQL_DOUBLE, 8, &out), -20052);
  EXPECT_TRUE(std::isinf(out));
}

TEST(TextToNumber, LongTextsAreCheckedWhole) {
  // The digits start at offset 400 and blanks follow, 702 characters in all, so a conversion
  // through a short scratch buffer would lose the 42. The source length of 0 shows that number
  // conversion reads up to the terminator.
  std::string t(400, '0');
  t += "42";
  t += std::string(300, ' ');
  int32_t v = 0;
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 0, t.c_str(), nullptr, SQL_INTEGER, 4, &v), 0);
  EXPECT_EQ(v, 42);
  // A bad character behind 300 blanks still has to be found, so the blanks cannot simply end the
  // scan.
  t += "x";
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 0, t.c_str(), nullptr, SQL_INTEGER, 4, &v), -20232);
}

// Fixed-size sources into the fixed-size destinations.
TEST(NativeToNative, Table) {
  // NaN compares false with both limits, so a range test written as "below the minimum or above
  // the maximum" would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Floating sources are tested against the limits before the fraction is cut: 32766.9 becomes
  // 32766, but 32767.5 is refused although cutting it would give 32767. The same holds for -128.5
  // to TINYINT and for 1.5 and -0.5 to BIT, while 0.7 to BIT gives 0.
  struct {
    int32_t src_code;
    double src;  // stored in the source type's layout
    int32_t dst_code;
    int want_rc;
    double want;
  } cases[] = {
      {SQL_DOUBLE, 0.7, SQL_BIT, 0, 0},
      {SQL_DOUBLE, 1.0, SQL_BIT, 0, 1},
      {SQL_DOUBLE, 1.5, SQL_BIT, -20052, 0},
      {SQL_REAL, -0.5, SQL_BIT, -20052, 0},
      {SQL_DOUBLE, nan, SQL_BIT, -20052, 0},
      {SQL_DOUBLE, nan, SQL_INTEGER, -20052, 0},
      {SQL_REAL, nan, SQL_TINYINT, -20052, 0},
      {SQL_DOUBLE, 2147483647.0, SQL_INTEGER, 0, 2147483647},
      {SQL_DOUBLE, 2147483647.5, SQL_INTEGER, -20052, 0},
      {SQL_DOUBLE, -2147483648.5, SQL_INTEGER, -20052, 0},
      {SQL_DOUBLE, -1.9, SQL_INTEGER, 0, -1},
      {SQL_DOUBLE, 32766.9, SQL_SMALLINT, 0, 32766},
      {SQL_DOUBLE, 32767.5, SQL_SMALLINT, -20052, 0},
      {SQL_DOUBLE, 32768, SQL_SMALLINT, -20052, 0},
      {SQL_DOUBLE, -127.9, SQL_TINYINT, 0, -127},
      {SQL_DOUBLE, -128.5, SQL_TINYINT, -20052, 0},
      {SQL_BIGINT, 2147483648.0, SQL_INTEGER, -20052, 0},
      {SQL_BIGINT, -2147483648.0, SQL_INTEGER, 0, -2147483648.0},
      {SQL_BIGINT, -32768, SQL_SMALLINT, 0, -32768},
      {SQL_BIGINT, 128, SQL_TINYINT, -20052, 0},
      {SQL_BIGINT, 1, SQL_BIT, 0, 1},
      {SQL_BIGINT, -1, SQL_BIT, -20052, 0},
      {SQL_BIGINT, 9007199254740993.0, SQL_DOUBLE, 0, 9007199254740992.0},
      {SQL_TINYINT, -1, SQL_SMALLINT, 0, -1},
      {SQL_BIT, 200, SQL_SMALLINT, 0, 200},  // BIT widens unsigned
      {SQL_BIT, 200, SQL_INTEGER, 0, 200},
      {SQL_SMALLINT, 128, SQL_TINYINT, -20052, 0},
      {SQL_INTEGER, -129, SQL_TINYINT, -20052, 0},
      {SQL_INTEGER, 40000, SQL_SMALLINT, -20052, 0},
      {SQL_INTEGER, -32768, SQL_SMALLINT, 0, -32768},
      {SQL_BIT, 1, SQL_TINYINT, 0, 1},
      {SQL_TINYINT, -1, SQL_BIT, -20052, 0},  // read as the unsigned 255
      {SQL_INTEGER, 2, SQL_BIT, -20052, 0},
      {SQL_SMALLINT, 0, SQL_BIT, 0, 0},
      {SQL_TINYINT, -5, SQL_DOUBLE, 0, -5},
      {SQL_BIT, 255, SQL_DOUBLE, 0, 255},
      {SQL_REAL, 0.25, SQL_DOUBLE, 0, 0.25},
      {SQL_DOUBLE, 1e39, SQL_REAL, -20052, 0},
      {SQL_DOUBLE, -1e39, SQL_REAL, -20052, 0},
      {SQL_DOUBLE, 0.1, SQL_REAL, 0, 0.1f},
      {SQL_INTEGER, 16777217, SQL_REAL, 0, 16777216},
      {SQL_DATE, 0, SQL_INTEGER, -20008, 0},
      {SQL_BINARY, 0, SQL_DOUBLE, -20008, 0},
      {SQL_LVARCHAR, 0, SQL_REAL, -20008, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.src_code) + " " + std::to_string(c.src) + " to " +
                 std::to_string(c.dst_code));
    // Eight zeroed bytes hold the widest source used here; the types refused outright also get a
    // readable buffer.
    uint8_t src[8] = {};
    switch (c.src_code) {
      case SQL_DOUBLE:
        memcpy(src, &c.src, 8);
        break;
      case SQL_REAL: {
        float f = static_cast<float>(c.src);
        memcpy(src, &f, 4);
        break;
      }
      case SQL_BIGINT: {
        int64_t v = static_cast<int64_t>(c.src);
        // 2^53 + 1 has no double, so the table's literal is already rounded to 2^53. The odd
        // integer is stored by hand, which leaves the rounding to the conversion under test.
        if (c.src == 9007199254740993.0) v = 9007199254740993LL;
        memcpy(src, &v, 8);
        break;
      }
      case SQL_INTEGER: {
        int32_t v = static_cast<int32_t>(c.src);
        memcpy(src, &v, 4);
        break;
      }
      case SQL_SMALLINT: {
        int16_t v = static_cast<int16_t>(c.src);
        memcpy(src, &v, 2);
        break;
      }
      default:
        // Goes through int because converting a negative double straight to an unsigned type is
        // undefined; -5 becomes 251, the byte of a signed -5.
        src[0] = static_cast<uint8_t>(static_cast<int>(c.src));
    }
    uint8_t out[8];
    memset(out, 0xA5, sizeof out);
    // Both lengths are 0: fixed-size types take their size from the code.
    int rc = tpe_dt_convert(c.src_code, 0, src, nullptr, c.dst_code, 0, out);
    ASSERT_EQ(rc, c.want_rc);
    if (rc != 0) {
      // Unlike the text source, no failing row may touch its destination here.
      EXPECT_EQ(out[0], 0xA5);
      continue;
    }
    double got = 0;
    if (c.dst_code == SQL_INTEGER) {
      int32_t v;
      memcpy(&v, out, 4);
      got = v;
    } else if (c.dst_code == SQL_SMALLINT) {
      int16_t v;
      memcpy(&v, out, 2);
      got = v;
    } else if (c.dst_code == SQL_TINYINT) {
      got = static_cast<int8_t>(out[0]);
    } else if (c.dst_code == SQL_BIT) {
      got = out[0];
    } else if (c.dst_code == SQL_REAL) {
      float v;
      memcpy(&v, out, 4);
      got = v;
    } else {
      memcpy(&got, out, 8);
    }
    // Precision loss is not an error: 16777217 to REAL comes back as 16777216, since a float holds
    // 24 significant bits.
    EXPECT_EQ(got, c.want);
  }
}

TEST(ToChar, TextSourceLengthCountsTheTerminator) {
  char out[10];
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 4, "abc", nullptr, SQL_CHAR, 10, out), 0);
  EXPECT_STREQ(out, "abc");
  // One less than the length is copied, so 3 gives two characters even though the text has three.
  EXPECT_EQ(tpe_dt_convert(SQL_VARCHAR, 3, "abc", nullptr, SQL_CHAR, 10, out), 0);
  EXPECT_STREQ(out, "ab");
  // The capacity also counts the terminator: 5 leaves room for four characters. A text cut this
  // way is still a success.
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 40, "abcdefghijkl", nullptr, SQL_VARCHAR, 5, out), 0);
  EXPECT_STREQ(out, "abcd");
}

TEST(ToChar, EmptyCapacityOrSourceStaysInsideTheBuffer) {
  // The calls write at buf + 1, so buf[0] catches a terminator placed at index -1, where a length
  // of 0 minus one would put it.
  char buf[6] = {'#', '#', '#', '#', '#', '#'};
  // Source length 0: the empty text, nothing before the buffer.
  EXPECT_EQ(tpe_to_char(SQL_CHAR, 0, "abc", nullptr, 4, buf + 1), 0);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_EQ(buf[2], '#');
  // Destination length 0: nothing written at all.
  memset(buf, '#', sizeof buf);
  for (int32_t code : {SQL_CHAR, SQL_BIT}) {
    uint8_t one = 1;
    const void *src = code == SQL_CHAR ? static_cast<const void *>("abc") : &one;
    EXPECT_EQ(tpe_to_char(code, 4, src, nullptr, 0, buf + 1), 0);
    EXPECT_EQ(std::string(buf, 6), "######");
  }
}

TEST(ToChar, Bit) {
  // Any value but zero is expected to print as "1", so a 7 is used instead of a 1.
  uint8_t v = 7;
  char out[4] = "xyz";
  // Capacity 1 has room for the terminator alone; the digit is dropped without an error.
  EXPECT_EQ(tpe_dt_convert(SQL_BIT, 1, &v, nullptr, SQL_CHAR, 1, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(tpe_dt_convert(SQL_BIT, 1, &v, nullptr, SQL_CHAR, 2, out), 0);
  EXPECT_STREQ(out, "1");
  v = 0;
  EXPECT_EQ(tpe_dt_convert(SQL_BIT, 1, &v, nullptr, SQL_CHAR, 4, out), 0);
  EXPECT_STREQ(out, "0");
}

TEST(ToChar, BinaryBytesAreCopiedRaw) {
  auto v = binary("ABCDE");
  char out[8];
  memset(out, '#', sizeof out);
  // Capacity 4 takes three of the five bytes and a terminator; the marker in the fifth place must
  // survive.
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 5, v.data(), nullptr, SQL_CHAR, 4, out), 0);
  EXPECT_EQ(std::string(out, 5), std::string("ABC\0#", 5));
  EXPECT_EQ(tpe_dt_convert(SQL_VARBINARY, 5, v.data(), nullptr, SQL_CHAR, 8, out), 0);
  EXPECT_STREQ(out, "ABCDE");
  // A negative count would turn into a huge length if it were used for copying, so it has to be
  // refused first.
  auto bad = binary("", -1);
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 0, bad.data(), nullptr, SQL_CHAR, 8, out), -20052);
  auto empty = binary("");
  // A zero capacity is an error for BINARY even when the value is empty, whereas text and BIT
  // sources report success and write nothing.
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 0, empty.data(), nullptr, SQL_CHAR, 0, out), -20052);
}

TEST(ToChar, RefusedSources) {
  char out[16];
  uint8_t v[16] = {};
  // The refusal depends on the code alone. Catalog text is refused here although SQL_CATCHAR is
  // accepted for numeric destinations.
  for (int32_t code :
       std::initializer_list<int32_t>{SQL_LVARCHAR, SQL_LVARBINARY, SQL_CATCHAR, SQL_CATVARCHAR, SQL_TYPE19,
                                      SQL_TYPE20, SQL_BLOB, SQL_CLOB, SQL_NLVARCHAR, SQL_NCLOB, 0, 27})
    EXPECT_EQ(tpe_dt_convert(code, 4, v, nullptr, SQL_CHAR, 16, out), -20008) << code;
}

TEST(Dispatcher, RefusedDestinations) {
  uint8_t out[64];
  int32_t v = 1;
  // The source is a plain INTEGER with plenty of room, so the destination code is the one possible
  // cause. The codes 0, 27 and -1 lie outside the named types.
  for (int32_t code : std::initializer_list<int32_t>{SQL_LVARCHAR, SQL_LVARBINARY, SQL_TYPE19, SQL_TYPE20,
                                                     SQL_BLOB, SQL_CLOB, SQL_NLVARCHAR, SQL_NCLOB, 0, 27, -1})
    EXPECT_EQ(tpe_dt_convert_entry(SQL_INTEGER, 4, &v, nullptr, code, 64, out), -20008) << code;
}

TEST(Dispatcher, NullValuesAreRefused) {
  int32_t v = 1;
  char out[8];
  // The other null in these calls is the optional format, which is allowed; a null source or
  // destination value is not.
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 0, nullptr, nullptr, SQL_INTEGER, 4, &v), -20001);
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &v, nullptr, SQL_DOUBLE, 8, nullptr), -20001);
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 4, nullptr, nullptr, SQL_CHAR, 8, out), -20001);
}

TEST(Dispatcher, CatalogTextDestinationsAreBoundedNarrowCopies) {
  char out[8];
  memset(out, '#', sizeof out);
  // Nine letters into capacity 5 leave four and a terminator, with the marker behind them intact.
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 20, "catalogue", nullptr, SQL_CATCHAR, 5, out), 0);
  EXPECT_EQ(std::string(out, 6), std::string("cata\0#", 6));
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 20, "abc", nullptr, SQL_CATVARCHAR, 8, out), 0);
  EXPECT_STREQ(out, "abc");
  int32_t v = 0;
  EXPECT_EQ(tpe_dt_convert(SQL_CATCHAR, 4, "abc", nullptr, SQL_CATVARCHAR, 8, &v), -20008);
  // A failed conversion still leaves a text behind: the empty one.
  int32_t wide = 123456;
  memset(out, '#', sizeof out);
  // "123456" needs 7 bytes and gets 4. A single terminator is written, so code that ignores the
  // error reads an empty text; the same failure with SQL_CHAR leaves the buffer untouched.
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &wide, nullptr, SQL_CATCHAR, 4, out), -20052);
  EXPECT_EQ(std::string(out, 2), std::string("\0#", 2));
}

TEST(ToBinary, FromText) {
  uint8_t out[4 + 16];
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 100, "ab c  ", nullptr, SQL_BINARY, 16, out), 0);
  // Trailing blanks do not count, but the one between the letters does: "ab c" is 4.
  EXPECT_EQ(count_of(out), 4);
  // The places of the two dropped blanks are zeroed, and the marker returns at data offset 6, so
  // nothing past the source text is filled.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 4), 6), std::string("ab c\0\0", 6));
  EXPECT_EQ(out[4 + 6], 0xEE);
  // The source length cuts the text.
  EXPECT_EQ(tpe_dt_convert(SQL_VARCHAR, 2, "abcdef", nullptr, SQL_VARBINARY, 16, out), 0);
  // For a binary destination the source length does not include a terminator: 2 gives two bytes,
  // where a CHAR destination would get one.
  EXPECT_EQ(count_of(out), 2);
  EXPECT_EQ(tpe_dt_convert(SQL_CATCHAR, 3, "xyz", nullptr, SQL_BINARY, 16, out), 0);
  EXPECT_EQ(count_of(out), 3);
  EXPECT_EQ(memcmp(out + 4, "xyz", 3), 0);
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, -1, "xyz", nullptr, SQL_BINARY, 16, out), -20052);
}

TEST(ToBinary, TextBeyondTheCapacityIsRefused) {
  uint8_t out[4 + 8 + 4];
  memset(out, 0xEE, sizeof out);
  const char *text = "0123456789";
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 11, text, nullptr, SQL_BINARY, 8, out), -20052);
  // The refusal comes before the first write, so even the count in front is unchanged.
  for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
  // Blanks past the capacity are not part of the value.
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 20, "01234567      ", nullptr, SQL_BINARY, 8, out), 0);
  EXPECT_EQ(count_of(out), 8);
  // Offset 12 is the first byte past the 4-byte count and the 8 data bytes.
  EXPECT_EQ(out[12], 0xEE);
}

TEST(ToBinary, TextLimit) {
  // The capacity is 70000 in both calls, so the refusal comes from a separate limit on text: 65501
  // characters fail and 65500 pass.
  std::string t(65501, 'x');
  std::vector<uint8_t> out(4 + 70000);
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 70000, t.c_str(), nullptr, SQL_BINARY, 70000, out.data()), -20052);
  t.pop_back();
  EXPECT_EQ(tpe_dt_convert(SQL_CHAR, 70000, t.c_str(), nullptr, SQL_BINARY, 70000, out.data()), 0);
  EXPECT_EQ(count_of(out.data()), 65500);
}

TEST(ToBinary, FromBinary) {
  auto v = binary("hello");
  uint8_t out[4 + 8];
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 5, v.data(), nullptr, SQL_VARBINARY, 3, out), -20052);
  // Binary sources are cut where text sources are refused: five bytes into capacity 4 give "hell"
  // with a count of 4. A capacity of 3 is refused.
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 5, v.data(), nullptr, SQL_VARBINARY, 4, out), 0);
  EXPECT_EQ(count_of(out), 4);
  EXPECT_EQ(memcmp(out + 4, "hell", 4), 0);
  EXPECT_EQ(out[8], 0xEE);
  auto bad = binary("", -3);
  EXPECT_EQ(tpe_dt_convert(SQL_BINARY, 0, bad.data(), nullptr, SQL_BINARY, 8, out), -20052);
  auto empty = binary("");
  // An empty value is valid and still writes its count, 0.
  EXPECT_EQ(tpe_dt_convert(SQL_VARBINARY, 0, empty.data(), nullptr, SQL_BINARY, 8, out), 0);
  EXPECT_EQ(count_of(out), 0);
  int32_t i = 5;
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &i, nullptr, SQL_BINARY, 8, out), -20008);
}

namespace {

// Makes a NUMERIC from text. A failure is recorded with the text but does not stop the caller, so
// look at this message first when later checks fail too.
tpe_numeric_t numeric_of(const char *text) {
  tpe_numeric_t v;
  EXPECT_EQ(
      tpe_dt_convert(SQL_CHAR, static_cast<int32_t>(strlen(text)) + 1, text, nullptr, SQL_NUMERIC, 20, &v), 0)
      << text;
  return v;
}

}  // namespace

TEST(ToChar, MoneyDecimals) {
  // Without a format one decimal is padded to two and three are padded to four, and anything past
  // the fourth is cut. ".2" and ".4" fix the number instead. Padding is skipped when it would not
  // fit: "12.3450" and its terminator need 8 bytes, so with 7 the text stays "12.345", while
  // "0.5000" needs just 7. The twelve-digit value does not fit in 10 bytes and comes out in
  // exponent form.
  struct {
    const char *value, *fmt;
    int32_t n;
    const char *want;
  } cases[] = {
      {"12.5", nullptr, 10, "12.50"},
      {"12.345", nullptr, 10, "12.3450"},
      {"12.34567", nullptr, 10, "12.3456"},  // cut, not rounded
      {"12.345", ".2", 10, "12.34"},
      {"12.5", ".4", 10, "12.5000"},
      {"-3.1", nullptr, 10, "-3.10"},
      {"0.5", ".2", 10, "0.50"},
      {"12", nullptr, 10, "12"},  // no point: the NUMERIC text stands
      {"123456789012", nullptr, 10, "1.234E+11"},
      {"12.5", nullptr, 7, "12.50"},
      {"12.5", nullptr, 6, "12.5"},  // point + 4 decimals reach the end of the buffer
      // The terminator after the fourth decimal would land on byte 7 of 7.
      {"12.345", nullptr, 7, "12.345"},
      {"12.5", ".4", 7, "12.5"},
      {"0.5", ".4", 7, "0.5000"},
  };
  for (auto &c : cases) {
    tpe_numeric_t v = numeric_of(c.value);
    char buf[24];
    // The buffer is larger than any capacity in the table, so the bytes from n to its end can show
    // an overrun.
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(tpe_dt_convert(SQL_MONEY, 20, &v, c.fmt, SQL_CHAR, c.n, buf), 0);
    EXPECT_STREQ(buf, c.want) << c.value << " " << (c.fmt ? c.fmt : "-") << " " << c.n;
    for (size_t i = static_cast<size_t>(c.n); i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << "written past n";
  }
}

TEST(ToChar, NumericAndIntegers) {
  char buf[40];
  tpe_numeric_t v = numeric_of("1.5");
  EXPECT_EQ(tpe_dt_convert(SQL_NUMERIC, 20, &v, nullptr, SQL_CHAR, 10, buf), 0);
  EXPECT_STREQ(buf, "1.5");
  // Called directly, the helper reports success as 1, the reverse of the dispatcher, where 0 is
  // success.
  EXPECT_EQ(tpe_numeric_to_text(&v, 10, buf), 1);
  EXPECT_STREQ(buf, "1.5");

  // The longest int32_t text has 11 characters, so 12 bytes are just enough and 11 must fail with
  // the buffer unchanged.
  int32_t i = INT32_MIN;
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &i, nullptr, SQL_CHAR, 12, buf), 0);
  EXPECT_STREQ(buf, "-2147483648");
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &i, nullptr, SQL_VARCHAR, 11, buf), -20052);
  EXPECT_EQ(buf[0], '#');
  int16_t s = -32768;
  // "-32768" has six characters; with its terminator it needs 7.
  EXPECT_EQ(tpe_dt_convert(SQL_SMALLINT, 2, &s, nullptr, SQL_CHAR, 6, buf), -20052);
  EXPECT_EQ(tpe_dt_convert(SQL_SMALLINT, 2, &s, nullptr, SQL_CHAR, 7, buf), 0);
  EXPECT_STREQ(buf, "-32768");
  int8_t t = -128;
  EXPECT_EQ(tpe_dt_convert(SQL_TINYINT, 1, &t, nullptr, SQL_CHAR, 5, buf), 0);
  EXPECT_STREQ(buf, "-128");

  int64_t g = -42;
  EXPECT_EQ(tpe_dt_convert(SQL_BIGINT, 8, &g, nullptr, SQL_CHAR, 4, buf), 0);
  EXPECT_STREQ(buf, "-42");
  // "-42" needs 4 bytes; the direct helper reports the lack of room as 0.
  EXPECT_EQ(tpe_bigint_to_text(&g, 3, buf), 0);
  // The longest int64_t text has 20 characters, so 21 bytes pass and 20 fail.
  g = INT64_MIN;
  EXPECT_EQ(tpe_dt_convert(SQL_BIGINT, 8, &g, nullptr, SQL_CHAR, 21, buf), 0);
  EXPECT_STREQ(buf, "-9223372036854775808");
  EXPECT_EQ(tpe_dt_convert(SQL_BIGINT, 8, &g, nullptr, SQL_CHAR, 20, buf), -20052);
}

TEST(ToChar, RealAndDouble) {
  // The capacity picks the form: 0.00001 needs 8 bytes in plain notation, so at 7 it turns into
  // "1E-5", and at 6 it is refused. With plenty of room the stored binary value shows, which is
  // why 3.14159 prints as 3.141589999999999882.
  struct {
    double x;
    int32_t n;
    int want_rc;
    const char *want;
  } cases[] = {
      {3.14159, 35, 0, "3.141589999999999882"},
      {0.00001, 35, 0, "0.00001"},
      {0.00001, 7, 0, "1E-5"},
      {0.00001, 6, -20052, nullptr},
      {1e20, 10, 0, "1.00E+20"},
      {-2.5, 10, 0, "-2.5"},
  };
  for (auto &c : cases) {
    char buf[40];
    EXPECT_EQ(tpe_dt_convert(SQL_DOUBLE, 8, &c.x, nullptr, SQL_CHAR, c.n, buf), c.want_rc)
        << c.x << " " << c.n;
    // Refused rows have no expected text, and their buffer was not initialized, so it is not read.
    if (c.want) {
      EXPECT_STREQ(buf, c.want);
    }
  }
  float f = 0.5f;
  char buf[8];
  EXPECT_EQ(tpe_dt_convert(SQL_REAL, 4, &f, nullptr, SQL_CHAR, 8, buf), 0);
  EXPECT_STREQ(buf, "0.5");
}

TEST(ToNumeric, ThroughTheDispatcher) {
  tpe_numeric_t v = numeric_of("1.5");
  const uint8_t want[] = {3, 0, 0xC1, 1, 50, 0};
  // Only the leading bytes listed in the array are compared, as the rest of the structure is not
  // part of the expectation.
  EXPECT_EQ(memcmp(&v, want, sizeof want), 0);
  int32_t i = -1;
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &i, nullptr, SQL_MONEY, 20, &v), 0);
  const uint8_t minus_one[] = {2, 0, 0x3E, 0x63};
  EXPECT_EQ(memcmp(&v, minus_one, sizeof minus_one), 0);
  // These direct calls return 0 for bad text and 1 for success, so their results must not be read
  // like the dispatcher's.
  EXPECT_EQ(tpe_text_to_numeric("abc", 0, &v), 0);
  EXPECT_EQ(tpe_text_to_numeric_entry("-0.05", 0, &v), 1);
  EXPECT_EQ(v.exp, 0x3F);
}

TEST(FromNumeric, NativeDestinations) {
  struct {
    const char *value;
    int32_t dst_code;
    int want_rc;
    double want;
  } cases[] = {
      {"3e9", SQL_INTEGER, -20052, 0},
      {"40000", SQL_SMALLINT, -20052, 0},
      {"-1.9", SQL_INTEGER, 0, -1},
      {"-128", SQL_TINYINT, 0, -128},
      {"1", SQL_BIT, 0, 1},
      {"2", SQL_BIT, -20052, 0},
      {"0.25", SQL_DOUBLE, 0, 0.25},
      {"1e39", SQL_REAL, -20052, 0},
      {"-7.5", SQL_REAL, 0, -7.5},
  };
  for (auto &c : cases) {
    tpe_numeric_t v = numeric_of(c.value);
    uint8_t out[8];
    memset(out, 0xA5, sizeof out);
    ASSERT_EQ(tpe_dt_convert(SQL_NUMERIC, 20, &v, nullptr, c.dst_code, 8, out), c.want_rc) << c.value;
    if (c.want_rc) continue;
    double got = 0;
    // SMALLINT needs no branch because its one row is refused and skipped above; a row that
    // succeeds would need one, or its two bytes would be read as a double.
    if (c.dst_code == SQL_INTEGER) {
      int32_t x;
      memcpy(&x, out, 4);
      got = x;
    } else if (c.dst_code == SQL_TINYINT) {
      got = static_cast<int8_t>(out[0]);
    } else if (c.dst_code == SQL_BIT) {
      got = out[0];
    } else if (c.dst_code == SQL_REAL) {
      float x;
      memcpy(&x, out, 4);
      got = x;
    } else {
      memcpy(&got, out, 8);
    }
    EXPECT_EQ(got, c.want) << c.value;
  }
}

TEST(ToBigint, Table) {
  // Both limits of int64_t must come out exactly. A double cannot hold INT64_MAX, so a conversion
  // that passed through one would miss it. One more than the maximum is refused, and "-5.7" loses
  // its fraction as with the smaller types.
  struct {
    int32_t src_code;
    const void *src;
    int want_rc;
    int64_t want;
  } cases[] = {
      {SQL_CHAR, "9223372036854775807", 0, INT64_MAX},
      {SQL_VARCHAR, "-9223372036854775808  ", 0, INT64_MIN},
      {SQL_CHAR, "9223372036854775808", -20052, 0},
      {SQL_CHAR, "-5.7", 0, -5},
      {SQL_CHAR, "12x", -20232, 0},
      {SQL_CATCHAR, "123", 0, 123},
      {SQL_CATVARCHAR, "123", -20008, 0},
  };
  for (auto &c : cases) {
    // 77 is no row's result, so finding it after an error proves that the destination was not
    // written.
    int64_t out = 77;
    ASSERT_EQ(tpe_dt_convert(c.src_code, 64, c.src, nullptr, SQL_BIGINT, 8, &out), c.want_rc)
        << static_cast<const char *>(c.src);
    EXPECT_EQ(out, c.want_rc ? 77 : c.want);
  }
  // 9.3e18 lies just above the int64_t maximum of about 9.22e18, while -1.5 tests cutting toward
  // zero.
  double d = 9.3e18, h = -1.5;
  float f = 2.5f;
  int8_t t = -1;
  uint8_t b = 255;
  int16_t s = -300;
  int32_t i = INT32_MIN;
  int64_t g = INT64_MAX, out = 0;
  // -2^32 has zeros in its low 32 bits, so a conversion by way of int32_t would give 0.
  tpe_numeric_t n = numeric_of("-4294967296");
  EXPECT_EQ(tpe_dt_convert(SQL_DOUBLE, 8, &d, nullptr, SQL_BIGINT, 8, &out), -20052);
  EXPECT_EQ(tpe_dt_convert(SQL_DOUBLE, 8, &h, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(tpe_dt_convert(SQL_REAL, 4, &f, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(tpe_dt_convert(SQL_TINYINT, 1, &t, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, -1);
  // BIT widens unsigned to 255, where the TINYINT with the same bit pattern gave -1.
  EXPECT_EQ(tpe_dt_convert(SQL_BIT, 1, &b, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, 255);
  EXPECT_EQ(tpe_dt_convert(SQL_SMALLINT, 2, &s, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, -300);
  EXPECT_EQ(tpe_dt_convert(SQL_INTEGER, 4, &i, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, INT32_MIN);
  EXPECT_EQ(tpe_dt_convert(SQL_BIGINT, 8, &g, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, INT64_MAX);
  // The value was built as NUMERIC and is read as MONEY, which works because the two share one
  // layout.
  EXPECT_EQ(tpe_dt_convert(SQL_MONEY, 20, &n, nullptr, SQL_BIGINT, 8, &out), 0);
  EXPECT_EQ(out, -4294967296LL);
  tpe_date_t date{2020, 1, 1};
  EXPECT_EQ(tpe_dt_convert(SQL_DATE, 4, &date, nullptr, SQL_BIGINT, 8, &out), -20008);
  EXPECT_EQ(tpe_text_to_bigint("-12", 0, &out), 1);
  EXPECT_EQ(out, -12);
}
