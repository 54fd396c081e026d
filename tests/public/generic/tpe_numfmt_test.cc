/*
 * Checks number-to-text conversion, fixed-width report columns and binary literals through literal
 * tables, boundary values and random input. The writers share one contract: a capacity that
 * includes the terminating zero, a return code of 0 or a negative error, and results handed back
 * through pointers. Buffers are mostly prefilled with a marker byte, so a missing terminator or a
 * write past the end shows up. Fast paths for floating-point text are held against the exact
 * variants by one comparison helper, which the table-driven and the random tests both use.
 */
#include "public/generic/tpe_numfmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The capacity counts the terminating zero: "-32768" has 6 characters, so 6 is refused and 7 is
// enough. On refusal count still receives the 6 characters the text has.
TEST(IntegerWriters, TextAndRoom) {
  char buf[16];
  int32_t count = -1;
  EXPECT_EQ(tpe_smallint_to_chars(-32768, 6, buf, &count), -20052);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(tpe_smallint_to_chars(-32768, 7, buf, &count), 0);
  EXPECT_STREQ(buf, "-32768");
  // Each writer reads its own width.
  EXPECT_EQ(tpe_tinyint_to_chars(200, 16, buf, &count), 0);
  // Only the low 8 bits count, read as signed: 200 - 256 = -56. In the same way the 16-bit writer
  // below turns 70000 into 70000 - 65536 = 4464.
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
  // The count includes the minus sign, so -10 gives 3, but not a terminator: a buffer for
  // INT32_MIN needs 11 + 1 bytes.
  for (auto &c : counts) EXPECT_EQ(tpe_int_digit_count(c.v), c.want) << c.v;
}

// The digits go out in pairs: every digit count, odd and even, and both
// sides of each power of ten must still read as printf's "%d".
TEST(IntegerWriters, AgreeWithPrintfAcrossDigitCounts) {
  // Held in 64 bits because 9 * p + 9 passes INT32_MAX at the top powers and must be filtered out,
  // not wrapped. INT32_MIN is listed by hand, since mirroring values up to INT32_MAX cannot reach
  // it.
  std::vector<int64_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int64_t p = 1; p <= 1000000000; p *= 10)
    for (int64_t v : {p - 1, p, p + 1, 2 * p + 7, 9 * p + 9})
      if (v <= INT32_MAX) values.insert(values.end(), {v, -v});
  // A step of 37 varies the last two digits from value to value, so many different pairs are
  // written.
  for (int64_t v = -1000; v <= 100000; v += 37) values.push_back(v);
  for (int64_t v : values) {
    char buf[16], want[16];
    int32_t count = 0;
    snprintf(want, sizeof want, "%d", static_cast<int32_t>(v));
    ASSERT_EQ(tpe_integer_to_chars(static_cast<int32_t>(v), sizeof buf, buf, &count), 0) << v;
    EXPECT_STREQ(buf, want);
    EXPECT_EQ(count, static_cast<int32_t>(strlen(want)));
  }
}

// The digits and point stand for 0.DIGITS x 10^point: "1" with -4 is 0.1 x 10^-4 = 0.00001, and
// "25" with 1 is 2.5. The sign is reported apart, through neg.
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
    // 99 is no expected result, so an output the call forgets to set fails the checks below.
    int32_t point = 99, neg = 99;
    // The size of 20 includes the terminator, which is why the longest digit strings in the table
    // have 19 digits.
    tpe_double_digits(c.x, 20, &point, &neg, buf);
    EXPECT_STREQ(buf, c.digits) << c.x;
    EXPECT_EQ(point, c.point) << c.x;
    EXPECT_EQ(neg, c.x < 0 ? 1 : 0) << c.x;
  }
}

// The capacity n picks the form. 0.00001 takes 7 characters plus a terminator, so it is written
// out at n = 35, turns into "1E-5" at n = 7 and is refused at n = 6. Rounding step by step differs
// from rounding once: 1.449 becomes 1.45, then 1.5.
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
    // After -20052 neither the text nor the outputs are checked. -20129 is different: it leaves a
    // terminated partial text, so the checks below apply to it too.
    if (c.rc == -20052) continue;
    EXPECT_STREQ(buf, c.text) << c.x << " n " << c.n;
    EXPECT_EQ(written, static_cast<int32_t>(strlen(buf)));
    // Strictly less, because the terminator takes one of the n bytes.
    EXPECT_LT(written, c.n);
    EXPECT_EQ(neg, c.x < 0 ? 1 : 0);
  }
}

// Walks the capacity through every value from 1 to 40, so each change of form and each refusal is
// met at its exact edge.
TEST(DoubleToChars, EveryWidthStaysInItsBuffer) {
  const double values[] = {3.14159,       -1e-300, 1e300,  0.00001,
                           123456789.125, -4e9,    5e-324, 1.7976931348623157e308};
  for (double x : values) {
    for (int32_t n = 1; n <= 40; n++) {
      // The 8 spare bytes keep a small overrun inside the allocation, where the marker at index n,
      // the first byte past the capacity, can reveal it.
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
  // Starts non-empty, so the empty text expected at the end must have been written by one of the
  // calls.
  char buf[40] = "x";
  int32_t neg, point, written;
  EXPECT_EQ(tpe_double_to_chars(std::numeric_limits<double>::infinity(), 40, buf, &neg, &point, &written),
            -20128);
  EXPECT_EQ(tpe_double_to_chars(std::nan(""), 40, buf, &neg, &point, &written), -20128);
  EXPECT_EQ(tpe_real_to_chars(-std::numeric_limits<float>::infinity(), 40, buf, &neg, &point, &written),
            -20128);
  EXPECT_STREQ(buf, "");
}

// A float shows the digits of its own binary value, not those of the decimal it was written as:
// 0.1f reads 0.1000000014901161193.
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

// Values of 2e9 and above take only the digits their text can show, from
// integer arithmetic below 2^128 and a short printf form above; every text
// must be the one the full exact expansion gives.
testing::AssertionResult same_as_exact(double x, bool real, int32_t n) {
  // The buffers must hold the largest n a caller passes, which is 400. Both get the same fill, so
  // comparing them whole also compares the bytes after the terminator.
  char fast[420], exact[420];
  memset(fast, 'Z', sizeof fast);
  memset(exact, 'Z', sizeof exact);
  // Equal starting values on both sides: an output that only one of the two functions sets then
  // counts as a difference.
  int32_t fn = -1, fp = -1, fw = -1, en = -1, ep = -1, ew = -1;
  int frc, erc;
  if (real) {
    // Callers with real set pass a widened float, so narrowing it again loses nothing.
    float f = static_cast<float>(x);
    frc = tpe_real_to_chars(f, n, fast, &fn, &fp, &fw);
    erc = tpe_real_to_chars_exact(f, n, exact, &en, &ep, &ew);
  } else {
    frc = tpe_double_to_chars(x, n, fast, &fn, &fp, &fw);
    erc = tpe_double_to_chars_exact(x, n, exact, &en, &ep, &ew);
  }
  if (frc == erc && fn == en && fp == ep && fw == ew && memcmp(fast, exact, sizeof fast) == 0)
    return testing::AssertionSuccess();
  char value[40];
  // 17 significant digits are enough to identify a double, so the failing value can be rebuilt
  // from the message.
  snprintf(value, sizeof value, "%.17g", x);
  // The lengths are bounded because a failing text may lack its terminator.
  return testing::AssertionFailure() << (real ? "REAL " : "DOUBLE ") << value << " n " << n << ": rc " << frc
                                     << " \"" << std::string(fast, strnlen(fast, sizeof fast))
                                     << "\" against rc " << erc << " \""
                                     << std::string(exact, strnlen(exact, sizeof exact)) << "\"";
}

// The nearest double to a decimal text: long runs of one digit survive in
// its exact expansion for about 17 digits, then the binary value shows.
double nearest(const std::string &text) { return strtod(text.c_str(), nullptr); }

TEST(DoubleToChars, ShortDigitsGiveTheExactTexts) {
  std::vector<double> values = {
      2e9,
      2147483648.0,
      2e9 + 0.5,
      std::nextafter(2e9, 3e9),  // 22 fraction digits
      std::nextafter(4294967296.0, 0.0),
      4503599627370495.5,   // the last doubles with a fraction
      4503599627370496.25,  // not representable: the nearest is an integer
      9007199254740992.0,
      18446744073709549568.0,  // the largest double below 2^64
      18446744073709551616.0,  // 2^64
      std::nextafter(0x1p128, 0.0),
      0x1p128,
      1e20,
      1e21,
      1e22,  // the last power of ten a double holds exactly
      1e23,  // 9.99999999999999991611392E+22: a run of 9s
      9.999999999999999e22,
      1.5e300,
      1e300,
      1.7976931348623157e308,
      0.5,
      2.5,
      5e-324,
      2.2250738585072014e-308,
      3.14159,
      ldexp(1.0, 70) * 1220703125.0 * 1220703125.0,  // 2^70 x 5^26: a tail of zeros
      nearest("1.44444444444444444444444444e40"),
      nearest("4.4999999999999999999999999e100"),
      nearest("1.2345000000000000000000001e200"),
      nearest("9.9999999999999999999999e250"),
      nearest("5.5555555555555555555e33"),
  };
  // 1e308 is the largest power of ten a double can hold. Most of these are not exact, so their
  // expansions open with a long run of 0s or 9s.
  for (int e = 10; e <= 308; e++) values.push_back(nearest("1e" + std::to_string(e)));
  for (int e = 31; e <= 1023; e += 3) values.push_back(ldexp(1.0, e));
  for (double x : values) {
    for (double v : {x, -x}) {
      for (int32_t n = 1; n <= 40; n++) EXPECT_TRUE(same_as_exact(v, false, n));
      // The largest double has 309 integer digits, so 300 is too narrow to write it out in full,
      // while the widths from 318 up have room for it.
      for (int32_t n : {64, 300, 318, 336, 345, 400}) EXPECT_TRUE(same_as_exact(v, false, n));
    }
  }

  // The two values near 1.84e19 straddle 2^64: the first rounds to the float just below it, the
  // second to 2^64 itself. 3.4028235e38f is the largest finite float.
  const float reals[] = {2e9f, 3e9f, 1e20f, 1.8446743e19f, 1.8446744e19f, 3.4028235e38f, 1e38f};
  for (float f : reals)
    for (int32_t n = 1; n <= 45; n++) EXPECT_TRUE(same_as_exact(f, true, n));
}

TEST(DoubleToChars, ShortDigitsAgreeOnRandomValues) {
  // The fixed seed makes a failure repeatable with the same standard library. The algorithm behind
  // uniform_int_distribution is left to the library, and it draws from the same generator, so
  // values can differ between platforms.
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<int32_t> width(1, 40);
  // Any bit pattern: every exponent, subnormals, infinity and NaN.
  for (int i = 0; i < 60000; i++) {
    uint64_t bits = rng();
    double x;
    memcpy(&x, &bits, sizeof x);
    // ASSERT ends the test at the first mismatch, where EXPECT could print thousands of similar
    // failures.
    ASSERT_TRUE(same_as_exact(x, false, width(rng)));
  }
  for (int i = 0; i < 60000; i++) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    memcpy(&f, &bits, sizeof f);
    ASSERT_TRUE(same_as_exact(f, true, width(rng)));
  }
  // Nearest doubles to decimals with a run of 0s, 4s, 5s or 9s at a random
  // place, where printf's rounding of a short form could mislead.
  const char runs[] = "04599";
  for (int i = 0; i < 30000; i++) {
    std::string text;
    // Builds texts such as "3.7000004e10": 1 to 20 nonzero digits, a run of 5 to 29 equal digits,
    // then one random digit. The point goes after the first digit, which is never 0.
    int lead = 1 + static_cast<int>(rng() % 20);
    for (int k = 0; k < lead; k++) text += static_cast<char>('1' + rng() % 9);
    text += std::string(5 + rng() % 25, runs[rng() % 5]);
    text += static_cast<char>('0' + rng() % 10);
    text.insert(1, ".");
    // Exponents run from 10 to 308. With a large leading part at 308 strtod returns infinity, and
    // the two functions must agree on that as well.
    text += "e" + std::to_string(10 + rng() % 299);
    ASSERT_TRUE(same_as_exact(nearest(text), false, width(rng)));
  }
  // Integers with many trailing zeros: m x 10^k held exactly.
  for (int i = 0; i < 10000; i++) {
    int k = static_cast<int>(rng() % 23);
    // The shift shrinks m as 5^k grows: 53 bits remain at k = 0 and only 2 at k = 22. ldexp then
    // supplies the 2^k that completes 10^k, times a further random power of two.
    double m = static_cast<double>(rng() >> (11 + 2 * k + k / 3));
    double x = ldexp(m * pow(5.0, k), k + static_cast<int>(rng() % 900));
    if (!std::isfinite(x)) continue;
    ASSERT_TRUE(same_as_exact(x, false, width(rng)));
  }
}

// The digits must be cut, not rounded. 1e23 is stored as 99999999999999991611392, so a = 5 gives
// "9999" with point 23, where rounding would give a 1.
TEST(DoubleDigits, LargeValuesGiveTheirLeadingIntegerDigits) {
  const double values[] = {9.2e18,
                           18446744073709549568.0,
                           18446744073709551616.0,
                           1e20,
                           1e23,
                           1e300,
                           1.7976931348623157e308,
                           nearest("1.0000000000000000000000001e40")};
  for (double x : values) {
    char all[320];
    int len = snprintf(all, sizeof all, "%.0f", x);
    // a = 1 leaves room for the terminator alone and expects an empty string. 320 and 340 exceed
    // the 309 digits of the largest double, so there the number's own length ends the text.
    for (int32_t a : {1, 2, 5, 17, 21, 30, 60, 320, 340}) {
      std::vector<char> buf(static_cast<size_t>(a) + 1, 'Z');
      int32_t point = 0, neg = 0;
      tpe_double_digits(x, a, &point, &neg, buf.data());
      EXPECT_EQ(point, len) << x;
      EXPECT_EQ(std::string(buf.data()), std::string(all, static_cast<size_t>(std::min(len, a - 1))))
          << x << " a " << a;
      EXPECT_EQ(buf[static_cast<size_t>(a)], 'Z');
    }
  }
}

// A padded column has i + 1 integer places, one of them for a sign, then the point and d decimals:
// i + d + 2 characters. 1.5e9 has too many digits for either of its columns. The 20-wide one has
// room for the 13 characters of the exponent form, the 10-wide one fills with marks. With d = 0 a
// blank takes the place of the point.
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
    // The flag also changes the precision: the exponent form shows 7 significant digits for a real
    // and 15 for a double.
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
  // The width is 7 + 1 + 2 = 10, so the terminator sits at index 10 and index 11 is the first byte
  // that must stay untouched.
  EXPECT_EQ(buf[11], 'Z');
  // Integer positions beyond the mantissa are zeros.
  std::vector<char> wide(420, 'Z');
  tpe_format_double(1e300, wide.data(), 400, 0, 0);
  std::string text = wide.data();
  // 400 + 0 + 2 characters: 401 integer places hold 100 blanks and the 301 digits of 1e300, and
  // the blank in place of the point comes last. Without padding both kinds of blank go.
  ASSERT_EQ(text.size(), 402u);
  EXPECT_EQ(text, std::string(100, ' ') + "1" + std::string(300, '0') + " ");
  tpe_format_double(1e300, wide.data(), 400, 0, 1);
  EXPECT_EQ(std::string(wide.data()), "1" + std::string(300, '0'));
}

// The marks follow the column: i + 1 of them, then a point and d more when there are decimals.
// With d = 0 neither the point nor a trailing blank appears.
TEST(FormatFloat, InfinityAndNanShowMarks) {
  char buf[32];
  tpe_format_double(std::numeric_limits<double>::infinity(), buf, 3, 2, 0);
  EXPECT_STREQ(buf, "####.##");
  tpe_format_real(std::nanf(""), buf, 2, 0, 0);
  EXPECT_STREQ(buf, "###");
}

// The destination is a 4-byte count followed by the data. On entry the count holds the capacity,
// on success the number of bytes written. Digits fill from the right, so "xABC" gives 0A BC and
// nine bits give two bytes. A leading b means binary even though it is also a hex digit: "b101" is
// 05, not 0B 10 1.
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
      // A rejected literal leaves the capacity in the header, so the count of -1 in those table
      // rows is never compared.
      EXPECT_EQ(count, c.capacity) << c.text;
      continue;
    }
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 4, dst.begin() + 4 + c.bytes.size()), c.bytes) << c.text;
    // The byte right after the result must keep its fill, also when the literal was cut at the
    // capacity.
    EXPECT_EQ(dst[4 + c.bytes.size()], 0xEE) << c.text;
  }
}

TEST(BinaryLiteral, LongLiterals) {
  std::string hex(200, '7');
  std::vector<uint8_t> dst(4 + 60, 0xEE);
  int32_t capacity = 50;
  memcpy(dst.data(), &capacity, 4);
  // 200 hex digits make 100 bytes, and the 50 that fit are kept with a return code of 0.
  EXPECT_EQ(tpe_binary_literal_entry(200, hex.c_str(), dst.data()), 0);
  int32_t count;
  memcpy(&count, dst.data(), 4);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(dst[4], 0x77);
  EXPECT_EQ(dst[4 + 49], 0x77);
  EXPECT_EQ(dst[4 + 50], 0xEE);

  // 131000 hex digits make exactly 65500 bytes. One digit more needs 65501, which is refused with
  // -20052, not cut as an ordinary excess over the capacity is.
  std::string at_limit(131000, 'f'), past_limit(131001, 'f');
  std::vector<uint8_t> big(4 + 65500);
  capacity = 65500;
  memcpy(big.data(), &capacity, 4);
  EXPECT_EQ(tpe_binary_literal(131000, at_limit.c_str(), big.data()), 0);
  EXPECT_EQ(big[4 + 65499], 0xFF);
  // The header needs no reset here: the successful call left a count of 65500, the same number as
  // the capacity.
  EXPECT_EQ(tpe_binary_literal(131001, past_limit.c_str(), big.data()), -20052);
  // 8 x 65501 bits come to 65501 bytes, one above the largest hex result accepted here, and are
  // refused in the same way.
  std::string bits = "b" + std::string(8 * 65501, '1');
  EXPECT_EQ(tpe_binary_literal(static_cast<int32_t>(bits.size()), bits.c_str(), big.data()), -20052);
}
