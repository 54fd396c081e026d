/*
 * Checks the type-by-type converters and comparers on raw values, with expected text and bytes
 * written out by hand. To-text and from-text calls return 1 on success, and from-text calls return
 * 0 for text they reject, whereas the copy helpers and the date dispatcher return 0 on success.
 * Comparers return -1, 0 or 1. Many tests first fill the target with a known pattern, so that
 * bytes a call must leave alone are checked along with those it writes. The two builders at the
 * top supply binary values as a count followed by its bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_datetime.h"

namespace {

// The count is passed apart from the bytes so that a test can make the two disagree, for example a
// count of -5 with no bytes behind it.
std::vector<uint8_t> binary(const std::string &bytes, int32_t count) {
  std::vector<uint8_t> v(4 + bytes.size());
  memcpy(v.data(), &count, 4);
  memcpy(v.data() + 4, bytes.data(), bytes.size());
  return v;
}

std::vector<uint8_t> binary(const std::string &bytes) {
  return binary(bytes, static_cast<int32_t>(bytes.size()));
}

}  // namespace

TEST(ValueText, Integers) {
  // The longest text here, "-2147483648", takes 11 characters plus the terminator, so 16 bytes are
  // enough. The zero length passed to these writers does not shorten their output.
  char buf[16];
  int8_t t = -5;
  // TINYINT text is right-aligned in four columns: -5 gets two blanks in front, while -128 fills
  // the field exactly. The wider integer types below are written without padding.
  EXPECT_EQ(tpe_tinyint_to_text(&t, 0, buf), 1);
  EXPECT_STREQ(buf, "  -5");
  t = -128;
  tpe_tinyint_to_text(&t, 0, buf);
  EXPECT_STREQ(buf, "-128");
  uint8_t b = 1;
  EXPECT_EQ(tpe_bit_to_text(&b, 0, buf), 1);
  EXPECT_STREQ(buf, "1");
  // A BIT is printed as the unsigned number in its byte, so 200 is not reduced to 1.
  b = 200;
  tpe_bit_to_text(&b, 0, buf);
  EXPECT_STREQ(buf, "200");
  int16_t s = -32768;
  EXPECT_EQ(tpe_smallint_to_text(&s, 0, buf), 1);
  EXPECT_STREQ(buf, "-32768");
  int32_t i = INT32_MIN;
  EXPECT_EQ(tpe_integer_to_text(&i, 0, buf), 1);
  EXPECT_STREQ(buf, "-2147483648");
  for (int32_t v : {0, -1, 7, 1000000, INT32_MAX}) {
    tpe_integer_to_text(&v, 0, buf);
    EXPECT_EQ(std::string(buf), std::to_string(v));
  }
  for (int16_t v : {0, -1, 32767}) {
    tpe_smallint_to_text(&v, 0, buf);
    EXPECT_EQ(std::string(buf), std::to_string(v));
  }
}

TEST(ValueText, CharCopiesNBytesAndTerminates) {
  char buf[8];
  memset(buf, '#', sizeof buf);
  // Three bytes are copied and a zero is put at index 3, so the target needs n + 1 bytes; the '#'
  // at index 4 proves that nothing beyond is touched.
  EXPECT_EQ(tpe_char_to_text("abcdef", 3, buf), 1);
  EXPECT_EQ(std::string(buf, 5), std::string("abc\0#", 5));
  memset(buf, '#', sizeof buf);
  tpe_char_to_text("ab", 4, buf);  // strncpy pads
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0#", 6));
}

TEST(ValueText, Binary) {
  auto v = binary(std::string("\x00\xab\xff", 3));
  // The length includes the terminator and is counted in characters, not in whole bytes. A length
  // of 6 leaves room for five digits, so the last byte is cut in half to "00abf", and a length of
  // 1 leaves just the terminator.
  struct {
    int32_t buf_len;
    const char *want;
  } cases[] = {{7, "00abff"}, {5, "00ab"}, {6, "00abf"}, {1, ""}, {100, "00abff"}};
  for (auto &c : cases) {
    char buf[100];
    EXPECT_EQ(tpe_binary_to_text(v.data(), c.buf_len, buf), 1);
    EXPECT_STREQ(buf, c.want) << c.buf_len;
  }
  // With length 0 there is no room even for a terminator, so the single guard byte must survive.
  char guard = '#';
  EXPECT_EQ(tpe_binary_to_text(v.data(), 0, &guard), 1);
  EXPECT_EQ(guard, '#');
  // A negative count is treated as no bytes, and the result is still terminated.
  auto negative = binary("", -5);
  char buf[4] = "xyz";
  tpe_binary_to_text(negative.data(), 4, buf);
  EXPECT_STREQ(buf, "");
}

TEST(ValueText, UnsupportedWritesNothing) {
  char buf[4] = "old";
  EXPECT_EQ(tpe_val_to_text_unsupported("x", 1, buf), -20000);
  EXPECT_STREQ(buf, "old");
}

TEST(ValueOps, IsShort) {
  for (int32_t c = -1; c <= 28; c++) {
    bool want = (c >= 1 && c <= 13) || c == 16 || c == 17 || c == 18 || c == 21 || c == 26;
    EXPECT_EQ(sql_type_is_short(c), want ? 1 : 0) << c;
  }
}

TEST(ValueOps, CopyValue) {
  // What the length means depends on the type. INTEGER, NUMERIC and TIMESTAMP ignore it, the two
  // binary types copy twice as many bytes (5 gives 10), and CHAR and BLOB copy exactly that many.
  // The CAT types stop after the terminator or at the length, whichever comes first. Codes without
  // a rule and a negative length copy nothing, yet the call still returns 0.
  struct {
    int32_t code, length;
    size_t want;  // bytes copied
  } cases[] = {{SQL_INTEGER, 99, 4},
               {SQL_NUMERIC, 0, 20},
               {SQL_TIMESTAMP, 0, 10},
               {SQL_BINARY, 5, 10},
               {SQL_VARBINARY, 3, 6},
               {SQL_CHAR, 7, 7},
               {SQL_BLOB, 12, 12},
               {SQL_CATCHAR, 20, 4},
               {SQL_CATVARCHAR, 2, 2},
               {SQL_CATCHAR, 0, 0},
               {SQL_TYPE19, 8, 0},
               {27, 8, 0},
               {0, 8, 0},
               {SQL_CHAR, -3, 0}};
  // The zero at index 3 tells the two kinds of copy apart: CATCHAR with length 20 stops after 4
  // bytes, while CHAR with length 7 runs past it. The source has no '#', which the count below
  // relies on.
  const char src[32] = "abc\0defghijklmnopqrstuvwxyz";
  for (auto &c : cases) {
    char dst[32];
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(tpe_copy_value(c.code, c.length, src, dst), 0);
    size_t n = 0;
    while (n < sizeof dst && dst[n] != '#') n++;
    EXPECT_EQ(n, c.want) << c.code << " " << c.length;
    EXPECT_EQ(memcmp(dst, src, c.want), 0);
  }
}

TEST(ValueOps, MemHelpers) {
  char buf[4] = "abc";
  EXPECT_EQ(tpe_mem_fill(buf, 'x', 2), buf);
  EXPECT_STREQ(buf, "xxc");
  tpe_mem_fill(buf, 'y', -1);
  EXPECT_STREQ(buf, "xxc");
  // The source comes first and the target second, the reverse of memcpy. Two bytes go to index 1,
  // so the terminator at index 3 stays.
  EXPECT_EQ(tpe_mem_copy("12", buf + 1, 2), 0);
  EXPECT_STREQ(buf, "x12");
  tpe_pair32_t p{3, -9};
  EXPECT_EQ(tpe_pair_second(&p), -9);
}

TEST(TextToValue, Scanned) {
  // A start value of 77 shows that rejected text leaves the target as it was.
  int32_t i = 77;
  EXPECT_EQ(tpe_text_to_integer("", 0, &i), 0);
  EXPECT_EQ(i, 77);
  EXPECT_EQ(tpe_text_to_integer("x1", 0, &i), 0);
  // Leading blanks are skipped and the scan stops at the first character that is no digit, so the
  // trailing letters do no harm.
  EXPECT_EQ(tpe_text_to_integer(" -42abc", 0, &i), 1);
  EXPECT_EQ(i, -42);
  // One past INT32_MAX is refused rather than wrapped or clamped, and the earlier -42 stays.
  // SMALLINT follows the same rule with 32768.
  EXPECT_EQ(tpe_text_to_integer("2147483648", 0, &i), 0);
  EXPECT_EQ(i, -42);
  int16_t s = 5;
  EXPECT_EQ(tpe_text_to_smallint("32767", 0, &s), 1);
  EXPECT_EQ(s, 32767);
  EXPECT_EQ(tpe_text_to_smallint("32768", 0, &s), 0);
  EXPECT_EQ(s, 32767);
  int8_t t = 0;
  EXPECT_EQ(tpe_text_to_tinyint("-128", 0, &t), 1);
  EXPECT_EQ(t, -128);
  EXPECT_EQ(tpe_text_to_tinyint("300", 0, &t), 0);
  uint8_t b = 9;
  EXPECT_EQ(tpe_text_to_bit("1", 0, &b), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(tpe_text_to_bit(nullptr, 0, &b), 0);
}

TEST(TextToValue, Floating) {
  float f = 0;
  EXPECT_EQ(tpe_text_to_real("1.5e2", 0, &f), 1);
  EXPECT_EQ(f, 150.0f);
  double d = 1;
  // Unlike the integer scans, text without a number succeeds here and stores 0. Starting d at 1
  // proves that the zero was written.
  EXPECT_EQ(tpe_text_to_double("junk", 0, &d), 1);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(tpe_text_to_double("-0.25", 0, &d), 1);
  EXPECT_EQ(d, -0.25);
}

TEST(TextToValue, CharCopiesUpToTheTerminator) {
  char out[8];
  memset(out, '#', sizeof out);
  EXPECT_EQ(tpe_text_to_char("ab", 8, out), 1);
  EXPECT_EQ(std::string(out, 4), std::string("ab\0#", 4));
  memset(out, '#', sizeof out);
  // When the text reaches the limit no terminator is added, so the result is not a C string.
  // Shorter text, as above, gets its terminator but no padding.
  EXPECT_EQ(tpe_text_to_char("abcdef", 3, out), 1);
  EXPECT_EQ(std::string(out, 4), "abc#");
}

TEST(TextToValue, BinaryUsesTheCountAsCapacity) {
  uint8_t out[4 + 8];
  // The count field works in both directions: before the call it holds the room behind it,
  // afterwards the number of bytes stored. It must therefore be set again before the target is
  // reused.
  int32_t capacity = 8;
  memcpy(out, &capacity, 4);
  EXPECT_EQ(tpe_text_to_binary("hi there", 0, out), 1);
  int32_t n;
  memcpy(&n, out, 4);
  EXPECT_EQ(n, 8);
  memcpy(out, &capacity, 4);
  EXPECT_EQ(tpe_text_to_binary("much too long", 0, out), 0);
}

TEST(Cmp, Text) {
  // Trailing blanks and tabs are dropped before the limit is applied. That is why "a c" against
  // "a" with limit 2 gives 1: the blank inside the limit is not trailing in the full text. A limit
  // of zero or less makes any pair here equal, and bytes compare unsigned.
  struct {
    const char *a, *b;
    int32_t n;
    int want;
  } cases[] = {
      {"abc \t ", "abc", 10, 0}, {"abc", "abc\t", 10, 0}, {"abc", "abd", 10, -1}, {"abc", "abd", 2, 0},
      {"ab", "abc", 10, -1},     {"b", "abc", 10, 1},     {"x", "y", 0, 0},       {"x", "y", -5, 0},
      {"\xe9", "e", 5, 1},       {"a c", "a", 2, 1},
  };
  for (auto &c : cases) {
    // The comparer writes into its first argument, so the literal has to be copied to a writable
    // array.
    char a[32];
    strcpy(a, c.a);
    EXPECT_EQ(tpe_cmp_text(a, c.b, c.n), c.want) << '"' << c.a << "\" \"" << c.b << "\" " << c.n;
  }
  char a[] = "ab \t";
  tpe_cmp_text(a, "", 1);
  EXPECT_EQ(std::string(a, 4), std::string("ab\0\0", 4));  // trimmed in place
  std::string longer(400, 'a'), other = longer + "b";
  std::vector<char> buf(longer.begin(), longer.end());
  buf.push_back('\0');
  EXPECT_EQ(tpe_cmp_text(buf.data(), other.c_str(), 400), 0);
  // At 400 characters both texts agree; the next position sets the terminator against 'b', so the
  // shorter text sorts first.
  EXPECT_EQ(tpe_cmp_text(buf.data(), other.c_str(), 401), -1);
}

TEST(Cmp, Binary) {
  // Values that differ only after a zero byte, and values longer than any
  // fixed scratch area, are ordered by their bytes.
  auto a = binary(std::string("\x00\x01", 2)), b = binary(std::string("\x00\x02", 2));
  EXPECT_EQ(tpe_cmp_binary(a.data(), b.data()), -1);
  auto big1 = binary(std::string(300, 'q') + "a"), big2 = binary(std::string(300, 'q') + "b");
  EXPECT_EQ(tpe_cmp_binary(big2.data(), big1.data()), 1);
  // Trailing blanks in the longer value do not count, even though the data is binary.
  auto padded = binary(std::string("\x00\x01  ", 4));
  EXPECT_EQ(tpe_cmp_binary(a.data(), padded.data()), 0);
  auto bad = binary("", -1);
  EXPECT_EQ(tpe_cmp_binary(bad.data(), a.data()), -1);
  EXPECT_EQ(tpe_cmp_binary(a.data(), bad.data()), 1);
}

TEST(Cmp, Native) {
  int8_t t1 = -1, t2 = 1;
  EXPECT_EQ(tpe_cmp_tinyint(&t1, &t2), -1);
  int16_t s1 = 300, s2 = 300;
  EXPECT_EQ(tpe_cmp_smallint(&s1, &s2), 0);
  int32_t i1 = 5, i2 = -5;
  EXPECT_EQ(tpe_cmp_integer(&i1, &i2), 1);
  float f1 = NAN, f2 = 1;
  EXPECT_EQ(tpe_cmp_real(&f1, &f2), 0);
  // The difference of these two would become 0 if it were converted to int, so the order has to
  // come from comparing the values themselves.
  double d1 = -1e-300, d2 = 0;
  EXPECT_EQ(tpe_cmp_double(&d1, &d2), -1);
}

TEST(ValueText, DatesGoThroughTheDispatcher) {
  tpe_date_t d{2020, 11, 20};
  tpe_time_t t{10, 5, 7, 0, 42};
  tpe_timestamp_t ts{d, t};
  char got[40], want[40];
  EXPECT_EQ(tpe_date_to_text(&d, sizeof got, got), 1);
  // The date writer takes the packed word from tpe_date_word, while the time and timestamp writers
  // take a pointer. A null format must give the same text as the call without a format.
  tpe_date_to_text_fmt(tpe_date_word(d), nullptr, sizeof want, want);
  EXPECT_STREQ(got, want);
  EXPECT_EQ(tpe_time_to_text(&t, sizeof got, got), 1);
  tpe_time_to_text_fmt(&t, nullptr, sizeof want, want);
  EXPECT_STREQ(got, want);
  EXPECT_EQ(tpe_timestamp_to_text(&ts, sizeof got, got), 1);
  tpe_timestamp_to_text_fmt(&ts, nullptr, sizeof want, want);
  EXPECT_STREQ(got, want);
  // The format reaches the writer.
  EXPECT_EQ(tpe_dt_convert(SQL_DATE, 4, &d, "DD.MM.YYYY", SQL_CHAR, sizeof got, got), 0);
  EXPECT_STREQ(got, "20.11.2020");
}

TEST(TextToValue, Dates) {
  tpe_date_t d{};
  EXPECT_EQ(tpe_text_to_date("2020-11-20", 0, &d), 1);
  EXPECT_EQ(d.year, 2020);
  EXPECT_EQ(d.month, 11);
  EXPECT_EQ(d.day, 20);
  // 2021 is not a leap year, so the day is checked against the month and year, not just against
  // 31.
  EXPECT_EQ(tpe_text_to_date("2021-02-29", 0, &d), 0);
  tpe_time_t t{};
  EXPECT_EQ(tpe_text_to_time("10:05:07", 0, &t), 1);
  EXPECT_EQ(t.minute, 5);
  tpe_timestamp_t ts{};
  EXPECT_EQ(tpe_text_to_timestamp("2020-11-20 10:05:07", 0, &ts), 1);
  EXPECT_EQ(ts.date.day, 20);
  EXPECT_EQ(ts.time.second, 7);
}

TEST(Cmp, DatesByDayNumber) {
  tpe_date_t invalid{2021, 2, 29}, day0{1899, 12, 31}, before{1899, 12, 30}, after{1900, 1, 1},
      julian{1752, 9, 2}, gregorian{1752, 9, 14};
  EXPECT_EQ(tpe_cmp_date(&invalid, &day0), 0);  // an invalid date counts as day 0
  EXPECT_EQ(tpe_cmp_date(&before, &invalid), -1);
  EXPECT_EQ(tpe_cmp_date(&after, &invalid), 1);
  EXPECT_EQ(tpe_cmp_date(&julian, &gregorian), -1);
  // An hour of 25 makes the time invalid, and it then counts as midnight. A result of 0 therefore
  // does not prove that both values hold the same fields.
  tpe_time_t bad{25, 0, 0, 0, 0}, midnight{0, 0, 0, 0, 0}, ms{0, 0, 0, 0, 1}, late{23, 59, 59, 0, 999};
  EXPECT_EQ(tpe_cmp_time(&bad, &midnight), 0);
  EXPECT_EQ(tpe_cmp_time(&bad, &ms), -1);
  EXPECT_EQ(tpe_cmp_time(&late, &ms), 1);
}

TEST(ValueText, RealAndDoubleColumns) {
  char buf[64];
  float f = 1234.5f;
  EXPECT_EQ(tpe_real_to_text(&f, 7, 11, 0, buf), 1);
  // The column is 7 + 11 + 2 = 20 characters wide, so the 16 characters of the number get four
  // blanks in front. With the flag set to 1 the padding goes and seven digits remain in all.
  EXPECT_STREQ(buf, "    1234.50000000000");
  EXPECT_EQ(tpe_real_to_text(&f, 7, 11, 1, buf), 1);
  EXPECT_STREQ(buf, "1234.500");
  double d = -2.25;
  EXPECT_EQ(tpe_double_to_text(&d, 3, 2, 0, buf), 1);
  EXPECT_STREQ(buf, "  -2.25");  // i + d + 2 characters
}

TEST(Cmp, NumericThroughDouble) {
  tpe_numeric_t a, b, bad;
  // The conversions must succeed before anything is compared, since the comparisons below would
  // otherwise read unset values.
  ASSERT_EQ(tpe_text_to_numeric("1.5", 0, &a), 1);
  ASSERT_EQ(tpe_text_to_numeric("-2", 0, &b), 1);
  bad.len = 0;  // no valid value
  EXPECT_EQ(tpe_cmp_numeric_approx(&a, &b), 1);
  EXPECT_EQ(tpe_cmp_numeric_approx_entry(&b, &a), -1);
  EXPECT_EQ(tpe_cmp_numeric_approx(&a, &a), 0);
  EXPECT_EQ(tpe_cmp_numeric_approx(&bad, &a), -1);
  EXPECT_EQ(tpe_cmp_numeric_approx(&a, &bad), 1);
}

TEST(TextToValue, RealBeyondTheFloatRangeIsInfinite) {
  float f = 0;
  // Too large a magnitude is accepted and becomes infinity with its sign, whereas the integer
  // conversions refuse it.
  EXPECT_EQ(tpe_text_to_real("-1e39", 0, &f), 1);
  EXPECT_TRUE(std::isinf(f) && f < 0);
  EXPECT_EQ(tpe_text_to_real("3.4028235e38", 0, &f), 1);  // rounds to the largest float
  EXPECT_EQ(f, 3.4028234663852886e38f);
}
