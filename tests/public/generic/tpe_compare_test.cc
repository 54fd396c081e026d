/*
 * Tests the comparison of two stored values, chosen by SQL type code. The dispatching calls take a
 * length and a pointer for each side, return 0 when the type has a rule and write the order to an
 * output argument; other comparers return the order directly. In most tables just the sign of the
 * order is checked, because its size may vary. The last test sets the byte order of packed NUMERIC
 * values against 128-bit integer arithmetic on pseudo-random input.
 */
#include "public/generic/tpe_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "public/generic/tpe_numeric.h"

namespace {

// Reduces an order to -1, 0 or 1, since the size can carry other information, such as the length
// of a remaining tail.
int sign(int v) { return (v > 0) - (v < 0); }

// A NUMERIC value from its stored bytes: exponent byte, then the digit bytes.
tpe_numeric_t numeric(std::initializer_list<uint8_t> bytes) {
  // The length counts the exponent byte as well as the digits, and digit bytes past it are left
  // unset. The list needs at least one byte, as the first is read without a check.
  tpe_numeric_t v;
  v.len = static_cast<int16_t>(bytes.size());
  auto it = bytes.begin();
  v.exp = *it++;
  for (int i = 0; it != bytes.end(); ++it) v.digits[i++] = *it;
  return v;
}

std::vector<uint8_t> binary(const std::string &bytes) {
  std::vector<uint8_t> v(4 + bytes.size());
  int32_t n = static_cast<int32_t>(bytes.size());
  memcpy(v.data(), &n, 4);
  memcpy(v.data() + 4, bytes.data(), bytes.size());
  return v;
}

}  // namespace

TEST(CompareChar, Table) {
  // Trailing blanks do not count, but a later character makes the longer value greater, as in "abc
  // d". Case is ignored with flag 1, while 0 and 2 both respect it.
  struct {
    const char *a;
    int32_t la;
    const char *b;
    int32_t lb;
    int case_flag;
    int want;  // sign of the order
  } cases[] = {
      {"abc", 3, "abc  ", 5, 0, 0}, {"abc  ", 5, "abc", 3, 0, 0},   {"abc", 3, "abcd", 4, 0, -1},
      {"abcd", 4, "abc", 3, 0, 1},  {"abc", 3, "abc  d", 6, 0, -1}, {"ABC", 3, "abc", 3, 1, 0},
      {"ABC", 3, "abc", 3, 0, -1},  {"ABC", 3, "abc", 3, 2, -1},    {"abd", 3, "abc", 3, 0, 1},
      {"", 0, "", 0, 0, 0},         {"", 0, "   ", 3, 0, 0},        {"", 0, " x", 2, 0, -1},
      {"\xe9", 1, "e", 1, 0, 1},  // bytes compare unsigned
  };
  for (auto &c : cases) {
    // The start value is not zero, so an expected order of 0 cannot pass unless the call has
    // written it.
    int out = 99;
    EXPECT_EQ(tpe_compare_by_type(SQL_VARCHAR, c.la, c.a, c.lb, c.b, c.case_flag, &out), 0);
    EXPECT_EQ(sign(out), c.want) << '"' << c.a << "\" vs \"" << c.b << "\" flag " << c.case_flag;
  }
}

TEST(CompareChar, NullValuesAreEmpty) {
  int out = 99;
  // A null pointer is not read even though its length is 4; it counts as an empty value and so
  // equals two blanks.
  EXPECT_EQ(tpe_compare_values(SQL_CHAR, 4, nullptr, 2, "  ", &out), 0);
  EXPECT_EQ(out, 0);
}

TEST(CompareChar, LongerValueOrderIsItsRestFromTheFirstNonBlank) {
  int out = 0;
  // The shared part is equal and the longer value goes on with two blanks. Skipping those leaves
  // "de", whose length of 2 becomes the size of the order, negative because the second value is
  // the longer one.
  tpe_compare_char(3, "abc", 7, "abc  de", 0, &out);
  EXPECT_EQ(out, -2);
  tpe_compare_char_plain(5, "abcde", 3, "abc", &out);
  EXPECT_EQ(out, 2);
}

TEST(CompareNumeric, Table) {
  // The digit bytes hold two decimal digits each, so 1.5 is stored as 1, 50. Negative values are
  // stored as complements, -1.5 as 98, 50, which lets a plain byte comparison put -2 (98) before
  // -1.5 and -1.5 before -1 (99). The exponent byte comes first, so 100 ranks above 99.99 whatever
  // the digits are.
  const tpe_numeric_t zero = numeric({0xC1, 0}), one = numeric({0xC1, 1}), minus_one = numeric({0x3E, 99}),
                      hundredth = numeric({0xC0, 1}), one_half = numeric({0xC1, 1, 50}),
                      two = numeric({0xC1, 2}), minus_two = numeric({0x3E, 98}),
                      minus_one_half = numeric({0x3E, 98, 50}), hundred = numeric({0xC2, 1}),
                      nines = numeric({0xC1, 99, 99}), minus_hundred = numeric({0x3D, 99});
  struct {
    const tpe_numeric_t *a, *b;
    int want;
  } cases[] = {
      {&minus_one, &zero, -1},
      {&zero, &hundredth, -1},
      {&one_half, &two, -1},
      {&minus_two, &minus_one_half, -1},
      {&hundred, &nines, 1},
      {&zero, &zero, 0},
      {&one, &one, 0},
      {&zero, &minus_one, 1},
      {&minus_hundred, &minus_two, -1},
      {&one, &one_half, -1},
      {&minus_one_half, &minus_one, -1},
      {&hundredth, &one, -1},
  };
  for (auto &c : cases) {
    int out = 99;
    EXPECT_EQ(tpe_compare_values(SQL_NUMERIC, 20, c.a, 20, c.b, &out), 0);
    EXPECT_EQ(sign(out), c.want);
    // The swapped pair must give the opposite sign, and passing it as MONEY shows that this type
    // follows the same rule.
    EXPECT_EQ(tpe_compare_values(SQL_MONEY, 20, c.b, 20, c.a, &out), 0);
    EXPECT_EQ(sign(out), -c.want);
  }
}

TEST(CompareNumeric, DamagedLengthStaysInsideTheValue) {
  tpe_numeric_t a = numeric({0xC1, 1}), b = numeric({0xC1, 1});
  // Neither length is valid, one being far too large and the other negative. The call still
  // succeeds, and the value with the larger length ranks higher.
  a.len = 300;
  b.len = -4;
  int out = 0;
  EXPECT_EQ(tpe_numeric_compare(0, &a, 0, &b, &out), 0);
  EXPECT_GT(out, 0);
}

TEST(CompareFixed, Table) {
  // Fields are compared from the largest unit down: 9:59:59 stays before 10:00 despite its larger
  // minutes and seconds. s1 and s2 share a date, so the time decides, whereas s3 has the later
  // time but the earlier date. A negative year sorts first.
  tpe_date_t d1{2020, 11, 20}, d2{2020, 2, 29}, d3{-1, 12, 31};
  tpe_time_t t1{10, 0, 0, 0, 1}, t2{10, 0, 0, 0, 0}, t3{9, 59, 59, 0, 999};
  tpe_timestamp_t s1{d1, t2}, s2{d1, t1}, s3{d2, t1};
  int16_t sa = -2, sb = 1;
  // Subtracting these two would overflow an int, so the order cannot be taken from a difference.
  int32_t ia = INT32_MIN, ib = INT32_MAX;
  int8_t ta = -1, tb = 1;
  uint8_t ba = 255, bb = 1;
  float ra = -0.5f, rb = NAN;
  double da = 2.5, db = 1e300;
  int64_t ga = INT64_MIN, gb = -1;
  struct {
    int32_t code;
    const void *a, *b;
    int want;
  } cases[] = {
      {SQL_DATE, &d1, &d2, 1},       {SQL_DATE, &d3, &d2, -1},     {SQL_DATE, &d1, &d1, 0},
      {SQL_TIME, &t1, &t2, 1},       {SQL_TIME, &t3, &t2, -1},     {SQL_TIMESTAMP, &s1, &s2, -1},
      {SQL_TIMESTAMP, &s3, &s1, -1}, {SQL_SMALLINT, &sa, &sb, -1}, {SQL_INTEGER, &ia, &ib, -1},
      {SQL_TINYINT, &ta, &tb, -1},   {SQL_BIT, &ba, &bb, 1},       {SQL_REAL, &ra, &rb, 0},
      {SQL_REAL, &ra, &ra, 0},       {SQL_DOUBLE, &db, &da, 1},    {SQL_BIGINT, &ga, &gb, -1},
      {SQL_BIGINT, &gb, &gb, 0},
  };
  for (auto &c : cases) {
    int out = 99;
    // Both lengths are 0, which is allowed because these types have a fixed size.
    EXPECT_EQ(tpe_compare_values(c.code, 0, c.a, 0, c.b, &out), 0) << c.code;
    EXPECT_EQ(sign(out), c.want) << c.code;
  }
}

TEST(CompareBinary, Table) {
  // Trailing 0x20 bytes count as padding, but a trailing zero byte does not and makes the value
  // longer. A 0x20 also counts when another byte follows it. Zero bytes inside a value do not end
  // the comparison.
  struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"", "", 0},
      {std::string("\x01\x02", 2), std::string("\x01\x02\x20", 3), 0},
      {std::string("\x01\x02", 2), std::string("\x01\x02\x00", 3), -1},
      {std::string("\x01\x02\x20\x21", 4), std::string("\x01\x02", 2), 1},
      {std::string("\x00\x05", 2), std::string("\x00\x04", 2), 1},  // past a zero byte
      {std::string("\xff", 1), std::string("\x01", 1), 1},
      {"", "  ", 0},
      {std::string(300, 'a') + "b", std::string(300, 'a') + "c", -1},
  };
  for (auto &c : cases) {
    auto a = binary(c.a), b = binary(c.b);
    int out = 99;
    EXPECT_EQ(tpe_compare_values(SQL_VARBINARY, 0, a.data(), 0, b.data(), &out), 0);
    EXPECT_EQ(sign(out), c.want);
    // This call returns the order itself, already as -1, 0 or 1, so no sign reduction is needed.
    EXPECT_EQ(tpe_compare_binary(b.data(), a.data()), -c.want);
  }
}

TEST(CompareValues, TypesWithoutARuleLeaveOutAlone) {
  char v[8] = "abc";
  for (int32_t code : {14, 15, 17, 18, 19, 20, 22, 23, 24, 25, 0, 27}) {
    int out = 77;
    // Here -1 means that the type has no rule, not that the first value is smaller. A caller has
    // to check the return value before reading the order, which is left unchanged.
    EXPECT_EQ(tpe_compare_values(code, 3, v, 3, v, &out), -1) << code;
    EXPECT_EQ(tpe_compare_by_type_entry(code, 3, v, 3, v, 1, &out), -1) << code;
    EXPECT_EQ(out, 77);
  }
}

TEST(CompareBytes, PaddingAndNulls) {
  // With both lengths zero the pointers make no difference, even if one is null. Otherwise a null
  // ranks below a value. The pad flag decides whether trailing blanks count: "ab" equals "ab  "
  // with 1 and sorts before it with 0.
  struct {
    const char *a;
    int32_t la;
    const char *b;
    int32_t lb;
    int pad, want;
  } cases[] = {
      {nullptr, 0, nullptr, 0, 0, 0}, {"", 0, "x", 0, 0, 0},      {nullptr, 1, "x", 1, 0, -1},
      {"x", 1, nullptr, 1, 0, 1},     {"ab", 2, "ab  ", 4, 1, 0}, {"ab", 2, "ab  ", 4, 0, -1},
      {"ab x", 4, "ab", 2, 1, 1},     {"b", 1, "ab", 2, 1, 1},
  };
  for (auto &c : cases) EXPECT_EQ(tpe_compare_bytes(c.a, c.la, c.b, c.lb, c.pad), c.want);
}

TEST(CompareByValue, NanIsEqualToEverything) {
  // Equality with NaN does not carry over: 1 and 2 both equal NaN but not each other, so values
  // that include NaN have no consistent sort order.
  EXPECT_EQ(tpe_compare_double_value(NAN, 1.0), 0);
  EXPECT_EQ(tpe_compare_real_value(1.0f, NAN), 0);
  EXPECT_EQ(tpe_compare_double_value(-0.0, 0.0), 0);
  EXPECT_EQ(tpe_compare_smallint_value(-32768, 32767), -1);
  EXPECT_EQ(tpe_compare_integer_value(5, -5), 1);
  EXPECT_EQ(tpe_compare_tinyint_value(-128, 127), -1);
  EXPECT_EQ(tpe_compare_bit_value(255, 1), 1);
}

// The byte order of packed NUMERIC values against exact arithmetic: values
// k x 10^e with |k| < 10^9 and |e| <= 12 are integers of at most 33 digits
// once scaled by 10^12.
TEST(CompareNumeric, AgreesWithExactOrderOnRandomValues) {
  // A fixed start value makes the same sequence on each run, so a failure can be repeated. It must
  // not be zero, because shifts and exclusive-ors would then yield nothing but zeros.
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  auto scaled = [](int64_t k, int e) {
    __int128 v = k;
    // Multiplying by 10^(e + 12) makes both values whole numbers on one scale, so 128-bit integers
    // compare them without rounding. It needs e to be at least -12.
    for (int i = 0; i < e + 12; i++) v *= 10;
    return v;
  };
  for (int round = 0; round < 20000; round++) {
    int64_t k[2];
    int e[2];
    for (int j = 0; j < 2; j++) {
      k[j] = static_cast<int64_t>(next() % 2000000001ULL) - 1000000000;
      if (next() % 8 == 0) k[j] = 0;
      e[j] = static_cast<int>(next() % 25) - 12;
    }
    // Random pairs would hardly ever be equal, so each fifth round writes one value in two ways,
    // such as 25E3 and 250E2. The remainder keeps the tenfold number below 10^9, and raising an
    // exponent of -12 first keeps the second one from falling to -13.
    if (round % 5 == 0) {  // the same value written another way
      k[0] %= 100000000;
      if (e[0] == -12) e[0] = -11;
      k[1] = k[0] * 10;
      e[1] = e[0] - 1;
    }
    tpe_numeric_t v[2];
    for (int j = 0; j < 2; j++) {
      char text[40];
      snprintf(text, sizeof text, "%lldE%d", static_cast<long long>(k[j]), e[j]);
      // The length passed here includes the terminator. The assertion ends the test at the first
      // text that fails, since the comparison below needs both values.
      ASSERT_EQ(tpe_to_numeric(SQL_CHAR, static_cast<int32_t>(strlen(text)) + 1, text, nullptr, 20, &v[j]), 0)
          << text;
    }
    __int128 x = scaled(k[0], e[0]), y = scaled(k[1], e[1]);
    int want = (x > y) - (x < y), out = 99;
    ASSERT_EQ(tpe_numeric_compare(20, &v[0], 20, &v[1], &out), 0);
    ASSERT_EQ(sign(out), want) << k[0] << "E" << e[0] << " vs " << k[1] << "E" << e[1];
  }
}
