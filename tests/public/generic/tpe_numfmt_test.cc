#include "public/generic/tpe_numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

TEST(IntegerWriters, TextAndRoom) {
  char buf[16];
  int32_t count = -1;
  EXPECT_EQ(tpe_smallint_to_chars(-32768, 6, buf, &count), -20052);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(tpe_smallint_to_chars(-32768, 7, buf, &count), 0);
  EXPECT_STREQ(buf, "-32768");
  // Each writer reads its own width.
  EXPECT_EQ(tpe_tinyint_to_chars(200, 16, buf, &count), 0);
  EXPECT_STREQ(buf, "-56");
  EXPECT_EQ(tpe_smallint_to_chars(70000, 16, buf, &count), 0);
  EXPECT_STREQ(buf, "4464");
  EXPECT_EQ(tpe_integer_to_chars(INT32_MIN, 12, buf, &count), 0);
  EXPECT_STREQ(buf, "-2147483648");
  EXPECT_EQ(tpe_integer_to_chars(0, 2, buf, &count), 0);
  EXPECT_STREQ(buf, "0");
  strcpy(buf, "keep");
  EXPECT_NE(tpe_integer_to_chars(12, 2, buf, &count), 0);
  EXPECT_STREQ(buf, "keep");  // nothing written when it does not fit

  struct {
    int32_t v, want;
  } counts[] = {{0, 1}, {9, 1}, {10, 2}, {-1, 2}, {-10, 3}, {INT32_MAX, 10}, {INT32_MIN, 11}};
  for (auto &c : counts) EXPECT_EQ(tpe_int_digit_count(c.v), c.want) << c.v;
}

TEST(DoubleDigits, ShowTheBinaryExpansion) {
  struct {
    double x;
    const char *digits;
    int32_t point;
  } cases[] = {
      {3.14159, "3141589999999999882", 1},
      {123.456, "1234560000000000030", 3},
      {0.1, "1", 0},
      {0.5, "5", 0},
      {0.01, "1", -1},
      {0.00001, "1", -4},
      {0, "0", 0},
      {-2.5, "25", 1},
      // Outside the range the callers keep to: the integer digits, cut at
      // a - 1, and nothing for infinity or NaN.
      {2147483648.5, "21474836485", 10},
      {1e19, "1000000000000000000", 20},
      {-1e300, "1000000000000000052", 301},
      {std::numeric_limits<double>::infinity(), "", 0},
      {std::nan(""), "", 0},
  };
  for (auto &c : cases) {
    char buf[20];
    int32_t point = 99, neg = 99;
    tpe_double_digits(c.x, 20, &point, &neg, buf);
    EXPECT_STREQ(buf, c.digits) << c.x;
    EXPECT_EQ(point, c.point) << c.x;
    EXPECT_EQ(neg, c.x < 0 ? 1 : 0) << c.x;
  }
}

TEST(DoubleToChars, Layouts) {
  struct {
    double x;
    int32_t n;
    int rc;
    const char *text;
  } cases[] = {
      {3.14159, 35, 0, "3.141589999999999882"},
      {3.14159, 10, 0, "3.1415899"},  // the 9s stop the carry
      {1.449, 4, 0, "1.5"},           // rounded one digit at a time
      {1.03, 4, 0, "1.0"},            // rounding keeps one digit after the point
      {12.04, 5, 0, "12.0"},
      {1.0003, 6, 0, "1.0"},  // zeros the rounding leaves go, down to one
      {0.1003, 5, 0, "0.1"},
      {1e20, 35, 0, "100000000000000000000"},
      {1e20, 10, 0, "1.00E+20"},
      {0.00001, 35, 0, "0.00001"},
      {0.00001, 7, 0, "1E-5"},
      {0.00001, 6, -20052, ""},
      {1e300, 35, 0, "1.000000000000000052504760255E+300"},
      {123.456, 35, 0, "123.456000000000003"},
      {-2.5, 10, 0, "-2.5"},
      {0, 2, 0, "0"},
      {-1e-300, 35, 0, "-9.999999999999992894E-301"},  // 300 products by 10
      {2147483648.0, 35, 0, "2147483648"},
      {0.5, 3, -20129, "0."},  // "0." then no room for the digit
      {12345.0, 5, -20052, ""},
  };
  for (auto &c : cases) {
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    int32_t neg = -1, point = -1, written = -1;
    EXPECT_EQ(tpe_double_to_chars(c.x, c.n, buf, &neg, &point, &written), c.rc) << c.x << " n " << c.n;
    if (c.rc == -20052) continue;
    EXPECT_STREQ(buf, c.text) << c.x << " n " << c.n;
    EXPECT_EQ(written, static_cast<int32_t>(strlen(buf)));
    EXPECT_LT(written, c.n);
    EXPECT_EQ(neg, c.x < 0 ? 1 : 0);
  }
}

TEST(DoubleToChars, EveryWidthStaysInItsBuffer) {
  const double values[] = {3.14159,       -1e-300, 1e300,  0.00001,
                           123456789.125, -4e9,    5e-324, 1.7976931348623157e308};
  for (double x : values) {
    for (int32_t n = 1; n <= 40; n++) {
      std::vector<char> buf(static_cast<size_t>(n) + 8, 'Z');
      int32_t neg, point, written = 0;
      int rc = tpe_double_to_chars(x, n, buf.data(), &neg, &point, &written);
      EXPECT_TRUE(rc == 0 || rc == -20052 || rc == -20129) << x << " n " << n << " rc " << rc;
      EXPECT_EQ(buf[static_cast<size_t>(n)], 'Z') << x << " n " << n;
      if (rc != -20052) {
        EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(written));
      }
    }
  }
}

TEST(DoubleToChars, InfinityAndNanAreOutOfRange) {
  char buf[40] = "x";
  int32_t neg, point, written;
  EXPECT_EQ(tpe_double_to_chars(std::numeric_limits<double>::infinity(), 40, buf, &neg, &point, &written),
            -20128);
  EXPECT_EQ(tpe_double_to_chars(std::nan(""), 40, buf, &neg, &point, &written), -20128);
  EXPECT_EQ(tpe_real_to_chars(-std::numeric_limits<float>::infinity(), 40, buf, &neg, &point, &written),
            -20128);
  EXPECT_STREQ(buf, "");
}

TEST(RealToChars, Layouts) {
  struct {
    float x;
    int32_t n;
    const char *text;
  } cases[] = {
      {1.5f, 35, "1.5"},       {1e20f, 35, "100000002004087734272"},  // the float's exact integer value
      {1e20f, 10, "1.00E+20"}, {-3e9f, 35, "-3000000000"},           {0.1f, 35, "0.1000000014901161193"},
  };
  for (auto &c : cases) {
    char buf[64];
    int32_t neg, point, written;
    EXPECT_EQ(tpe_real_to_chars(c.x, c.n, buf, &neg, &point, &written), 0) << c.x;
    EXPECT_STREQ(buf, c.text) << c.x;
  }
}

TEST(FormatFloat, ReportColumns) {
  struct {
    double x;
    bool real;
    int32_t i, d;
    int no_pad;
    const char *text;
  } cases[] = {
      {1234.5, true, 7, 11, 0, "    1234.50000000000"},
      {1234.5, true, 7, 11, 1, "1234.500"},
      {1.5e9, true, 6, 2, 0, "#######.##"},
      {1.5e9, true, 7, 11, 0, "       1.500000e+009"},
      {-1.5e9, true, 7, 11, 0, "      -1.500000e+009"},
      {3.25, false, 5, 2, 0, "     3.25"},
      {-3.25, false, 5, 2, 0, "    -3.25"},
      {0.05, true, 3, 4, 0, "   0.0500"},
      {0.5, true, 0, 3, 0, " .500"},
      {-0.5, true, 0, 3, 0, "-.500"},
      {1234.5, true, 7, 0, 0, "    1234 "},
      {0.5, true, 3, 0, 0, "####"},  // below 1 with no decimals
      {1e21, false, 3, 20, 0, "    1.00000000000000e+021"},
      {1e-5, false, 5, 3, 0, "######.###"},
      {-1234.5, false, -1, 2, 0, ""},
  };
  for (auto &c : cases) {
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    if (c.real)
      tpe_format_real(static_cast<float>(c.x), buf, c.i, c.d, c.no_pad);
    else
      tpe_format_double(c.x, buf, c.i, c.d, c.no_pad);
    EXPECT_STREQ(buf, c.text) << c.x << " " << c.i << "," << c.d;
  }
}

TEST(FormatFloat, WritesNoMoreThanItsWidth) {
  // A 15-digit mantissa in a column of one decimal: cut at the width, and
  // nothing written past it.
  std::vector<char> buf(64, 'Z');
  tpe_format_double(1234.5678901234, buf.data(), 7, 1, 0);
  EXPECT_STREQ(buf.data(), "    1234.5");
  EXPECT_EQ(buf[11], 'Z');
  // Integer positions beyond the mantissa are zeros.
  std::vector<char> wide(420, 'Z');
  tpe_format_double(1e300, wide.data(), 400, 0, 0);
  std::string text = wide.data();
  ASSERT_EQ(text.size(), 402u);
  EXPECT_EQ(text, std::string(100, ' ') + "1" + std::string(300, '0') + " ");
  tpe_format_double(1e300, wide.data(), 400, 0, 1);
  EXPECT_EQ(std::string(wide.data()), "1" + std::string(300, '0'));
}

TEST(FormatFloat, InfinityAndNanShowMarks) {
  char buf[32];
  tpe_format_double(std::numeric_limits<double>::infinity(), buf, 3, 2, 0);
  EXPECT_STREQ(buf, "####.##");
  tpe_format_real(std::nanf(""), buf, 2, 0, 0);
  EXPECT_STREQ(buf, "###");
}

TEST(BinaryLiteral, Forms) {
  struct {
    const char *text;
    int32_t capacity;
    int rc;
    std::vector<uint8_t> bytes;
    int32_t count;
  } cases[] = {
      {"xABC", 10, 0, {0x0A, 0xBC}, 2},
      {"b101", 10, 0, {0x05}, 1},
      {"b100000001", 10, 0, {0x01, 0x01}, 2},
      {"ABC", 10, 0, {0x0A, 0xBC}, 2},
      {"0aff", 10, 0, {0x0A, 0xFF}, 2},
      {"x", 10, 0, {}, 0},
      {"", 10, 0, {}, 0},
      {"xABCD", 1, 0, {0xAB}, 1},  // cut at the capacity, which stays
      {"XAB", 10, -20008, {}, -1},
      {"b102", 10, -20008, {}, -1},
      {"xG1", 10, -20008, {}, -1},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> dst(4 + 16, 0xEE);
    memcpy(dst.data(), &c.capacity, 4);
    EXPECT_EQ(tpe_binary_literal(static_cast<int32_t>(strlen(c.text)), c.text, dst.data()), c.rc) << c.text;
    int32_t count;
    memcpy(&count, dst.data(), 4);
    if (c.rc) {
      EXPECT_EQ(count, c.capacity) << c.text;
      continue;
    }
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 4, dst.begin() + 4 + c.bytes.size()), c.bytes) << c.text;
    EXPECT_EQ(dst[4 + c.bytes.size()], 0xEE) << c.text;
  }
}

TEST(BinaryLiteral, LongLiterals) {
  std::string hex(200, '7');
  std::vector<uint8_t> dst(4 + 60, 0xEE);
  int32_t capacity = 50;
  memcpy(dst.data(), &capacity, 4);
  EXPECT_EQ(tpe_binary_literal_entry(200, hex.c_str(), dst.data()), 0);
  int32_t count;
  memcpy(&count, dst.data(), 4);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(dst[4], 0x77);
  EXPECT_EQ(dst[4 + 49], 0x77);
  EXPECT_EQ(dst[4 + 50], 0xEE);

  std::string at_limit(131000, 'f'), past_limit(131001, 'f');
  std::vector<uint8_t> big(4 + 65500);
  capacity = 65500;
  memcpy(big.data(), &capacity, 4);
  EXPECT_EQ(tpe_binary_literal(131000, at_limit.c_str(), big.data()), 0);
  EXPECT_EQ(big[4 + 65499], 0xFF);
  EXPECT_EQ(tpe_binary_literal(131001, past_limit.c_str(), big.data()), -20052);
  std::string bits = "b" + std::string(8 * 65501, '1');
  EXPECT_EQ(tpe_binary_literal(static_cast<int32_t>(bits.size()), bits.c_str(), big.data()), -20052);
}
