/*
 * Checks packing, printing, conversion and arithmetic of tpe_numeric_t, a decimal number held as a
 * length, an exponent byte and up to 16 base-100 digits. Table tests pack a text with num(), run
 * one operation and compare the result as printed text, as raw bytes through hex(), or both; the
 * bytes also prove that a result is in normal form. The randomised tests build their operands
 * digit by digit without the text packer, so an error there cannot hide one in the arithmetic.
 * Sums and products are compared with integer arithmetic encoded by encode(), and quotients with
 * reference_div(), which itself relies on the tested sum. Seeds are fixed, so a failure repeats.
 */
#include "public/generic/tpe_numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "public/generic/tpe_bigint.h"

namespace {

// Packs a text that must be valid. The value is filled with 0xEE first, so bytes the packer leaves
// unset hold an obvious pattern instead of a convenient zero.
tpe_numeric_t num(const char *text) {
  tpe_numeric_t v;
  memset(static_cast<void *>(&v), 0xEE, sizeof v);
  int rc = tpe_to_numeric(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, nullptr, 20, &v);
  EXPECT_EQ(rc, 0) << text;
  return v;
}

// The bytes of the value in use: length, exponent byte, digits.
std::string hex(const tpe_numeric_t &v) {
  std::string s;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
  // len counts the exponent byte and the digits, and the length field itself adds two bytes: len 2
  // prints 4 bytes. A length outside 1 to 17 prints only the first three, so a damaged value
  // cannot lead the loop past the structure.
  int32_t n = v.len >= 1 && v.len <= 17 ? v.len + 2 : 3;
  for (int32_t i = 0; i < n; i++) {
    char b[4];
    snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// Prints into a destination of n bytes, terminator included. One extra byte behind it must still
// hold 'Z' afterwards, which catches an overrun by one. A failure comes back as text such as "rc
// -20052", so a table can list results and errors in one column.
std::string text(const tpe_numeric_t &v, int32_t n = 200) {
  std::vector<char> buf(static_cast<size_t>(n) + 1, 'Z');
  int rc = tpe_numeric_to_native(&v, nullptr, SQL_CHAR, n, buf.data());
  if (rc) return "rc " + std::to_string(rc);
  EXPECT_EQ(buf[static_cast<size_t>(n)], 'Z');
  return buf.data();
}

// Zero has one fixed form, a single zero digit under exponent byte C1. Negative zero, zero
// fractions and zero with an exponent all pack to it.
const char kZero[] = "02 00 C1 00";

}  // namespace

// A value is 0.d1d2... x 100^e with base-100 digits, and a positive exponent byte is 0x80 | (e +
// 64). For 1.5 the digits are 1 and 50 (hex 32) and e is 1, giving C1 01 32. A negative value
// complements the exponent byte and stores 99 - d, but 100 - d in the last place: -1 becomes 3E
// 63. The extremes are 1e125, which is 0.10 x 100^63, and 1e-130, which is 0.01 x 100^-64.
TEST(NumericPack, Bytes) {
  struct {
    const char *text, *bytes;
  } cases[] = {
      {"1.5", "03 00 C1 01 32"},
      {"-1", "02 00 3E 63"},
      {"1", "02 00 C1 01"},
      {"100", "02 00 C2 01"},
      {"0.05", "02 00 C0 05"},
      {"1.5E3", "02 00 C2 0F"},
      {"1.5E-3", "02 00 BF 0F"},
      {"15E3", "03 00 C3 01 32"},
      {"1E-1", "02 00 C0 0A"},
      {"1.e1", "02 00 C1 0A"},
      {"-0.05", "02 00 3F 5F"},
      {"007", "02 00 C1 07"},
      {"0", kZero},
      {"-0", kZero},
      {"0.000", kZero},
      {"+5", "02 00 C1 05"},
      {"-100", "02 00 3D 63"},
      {"-10", "02 00 3E 5A"},
      {"  12", "02 00 C1 0C"},
      {"\t\n12  ", "02 00 C1 0C"},
      {"-.5", "02 00 3F 32"},
      {"-", kZero},
      {".", kZero},
      {"e5", kZero},
      {"0e-200", kZero},
      {"1e125", "02 00 FF 0A"},
      {"1e-128", "02 00 81 01"},
      {"1e-129", "02 00 80 0A"},
      {"1e-130", "02 00 80 01"},
  };
  for (auto &c : cases) EXPECT_EQ(hex(num(c.text)), c.bytes) << '"' << c.text << '"';
}

// Malformed text gives -20232 and a value out of range -20052. The exponent -4294967297 would wrap
// to -1 in 32 bits and look valid, so it has to be caught while it is read.
TEST(NumericPack, Errors) {
  struct {
    const char *text;
    int rc;
  } cases[] = {
      {"abc", -20232},
      {"", -20232},
      {" ", -20232},
      {"1 2", -20232},
      {"1e126", -20052},
      {"1e-131", -20052},
      {"1e99999999999", -20052},
      {"1e-4294967297", -20052},
      {"123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567",
       -20052},
  };
  for (auto &c : cases) {
    tpe_numeric_t v;
    memset(static_cast<void *>(&v), 0xEE, sizeof v);
    EXPECT_EQ(tpe_to_numeric(SQL_VARCHAR, static_cast<int32_t>(strlen(c.text)), c.text, nullptr, 20, &v),
              c.rc)
        << c.text;
    EXPECT_EQ(v.exp, 0xEE) << c.text;  // a failed conversion leaves the destination alone
  }
  tpe_numeric_t v;
  EXPECT_EQ(tpe_to_numeric(SQL_CHAR, 4, nullptr, nullptr, 20, &v), -20001);
  EXPECT_EQ(tpe_to_numeric(SQL_DATE, 4, "abcd", nullptr, 20, &v), -20008);
  EXPECT_EQ(tpe_to_numeric(SQL_CATVARCHAR, 2, "12", nullptr, 20, &v), -20008);
}

// Sixteen base-100 digits hold 32 characters, or 31 when the integer part has an odd number of
// digits, because its first digit then takes a base-100 place alone. Excess digits are cut, not
// rounded.
TEST(NumericPack, DigitLimit) {
  // 33 integer digits keep 31 characters and raise the exponent.
  EXPECT_EQ(text(num("123456789012345678901234567890123")), "123456789012345678901234567890100");
  // 1 integer digit and 40 fraction digits keep 30 of them.
  EXPECT_EQ(text(num("1.2345678901234567890123456789012345678901")), "1.234567890123456789012345678901");
  // Leading zeros count toward the limit.
  EXPECT_EQ(text(num("0000000000000000000000000000000001.5")), "0");
  // Only the source length is read.
  EXPECT_EQ(hex(num("12")), "02 00 C1 0C");
  tpe_numeric_t v;
  ASSERT_EQ(tpe_to_numeric(SQL_CHAR, 2, "1234", nullptr, 20, &v), 0);
  EXPECT_EQ(text(v), "12");
  // A long text is read whole, then its first 256 characters are packed.
  std::string long_text = "1." + std::string(400, '5');
  // A source length of 0 makes the packer read to the terminator, unlike the length of 2 above,
  // which stops it inside "1234".
  ASSERT_EQ(tpe_to_numeric(SQL_CHAR, 0, long_text.c_str(), nullptr, 20, &v), 0);
  EXPECT_EQ(text(v), "1." + std::string(30, '5'));
}

TEST(NumericPack, TextRoundTripAgainstExactDigits) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 3000; iter++) {
    // Up to 32 significant digits placed anywhere within the exponent range.
    int ndig = 1 + static_cast<int>(rng() % 32);
    std::string digits;
    for (int i = 0; i < ndig; i++) digits += static_cast<char>('0' + rng() % 10);
    digits[0] = static_cast<char>('1' + rng() % 9);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Ranges from -30 to 30. With digits "1234" a point of 1 means 1.234, a point of 6 means
    // 123400 and a point of -2 means 0.001234; the three branches below write these forms.
    int point = static_cast<int>(rng() % 61) - 30;  // digits before the point
    bool neg = rng() % 2;
    std::string expect = neg ? "-" : "";
    if (point <= 0) {
      expect += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      expect += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
      expect +=
          digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    // The same number written with an exponent: d.ddd E(point - 1).
    std::string etext =
        (neg ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
    // A text packs exactly when its characters fit 16 base-100 digits: a
    // leading digit that stands alone (odd integer part) takes one, and so
    // does the "0" of a value below 1.
    bool odd = point % 2 != 0;
    // ndig was taken before trailing zeros were stripped, so this length can only be too large,
    // and a text that passes the test fits for certain. For a value below 1 the 2 covers the
    // leading "0", which uses up a base-100 digit.
    int plain_len = point > 0 ? std::max(ndig, point) + (odd ? 1 : 0) : -point + ndig + 2;
    if (plain_len <= 32) {
      EXPECT_EQ(text(num(expect.c_str())), expect);
    }
    // The exponent form has no padding zeros, so many numbers that are too long written out are
    // still checked here.
    if (ndig + (odd ? 1 : 0) <= 32) {
      EXPECT_EQ(text(num(etext.c_str())), expect) << etext;
    }
  }
}

// n includes the terminator, so n 10 leaves 9 characters. A number whose integer part or leading
// zeros do not fit turns to exponent form, and its mantissa is cut, not rounded: 123456789012
// gives 1.234E+11. Three-digit exponents and a minus sign take their room from the mantissa. When
// the form chosen does not fit either, the field is filled with asterisks, and n 1 leaves only the
// terminator.
TEST(NumericText, CharForms) {
  struct {
    const char *value;
    int32_t n;
    const char *text;
  } cases[] = {
      {"1.5", 10, "1.5"},
      {"123456789012", 10, "1.234E+11"},
      {"0.000123456", 10, "1.234E-04"},
      {"1.23456789012", 10, "1.2345678"},
      {"123456789", 8, "*******"},
      {"123456789", 1, ""},
      {"-123456789012", 10, "-1.23E+11"},
      {"0", 2, "0"},
      {"100", 4, "100"},
      {"-0.05", 6, "-0.05"},
      {"1000000000000", 10, "1.000E+12"},
      {"1e120", 10, "1.00E+120"},
      {"-1e120", 10, "-1.0E+120"},
      {"1.5e-120", 11, "1.5E-120"},
  };
  for (auto &c : cases) EXPECT_EQ(text(num(c.value), c.n), c.text) << c.value << " n " << c.n;
  EXPECT_EQ(text(num("-1e120"), 9), "-1.E+120");
}

// The fraction is dropped toward zero before the range is checked, so 2147483647.9 still fits an
// integer and 1.7 fits a bit. SQL_TINYINT is signed, -128 to 127, and SQL_BIT takes only 0 and 1.
TEST(NumericNative, IntegerDestinationsAreRangeChecked) {
  struct {
    const char *value;
    int32_t code;
    int rc;
    int64_t want;
  } cases[] = {
      {"3e9", SQL_INTEGER, -20052, 0},
      {"4294967297", SQL_INTEGER, -20052, 0},  // would wrap to 1 in 32 bits
      {"1e30", SQL_INTEGER, -20052, 0},
      {"2147483647.9", SQL_INTEGER, 0, 2147483647},
      {"-2147483648", SQL_INTEGER, 0, INT32_MIN},
      {"-1.9", SQL_INTEGER, 0, -1},
      {"0.5", SQL_INTEGER, 0, 0},
      {"40000", SQL_SMALLINT, -20052, 0},
      {"-32768", SQL_SMALLINT, 0, -32768},
      {"127", SQL_TINYINT, 0, 127},
      {"128", SQL_TINYINT, -20052, 0},
      {"-128", SQL_TINYINT, 0, -128},
      {"1", SQL_BIT, 0, 1},
      {"1.7", SQL_BIT, 0, 1},
      {"2", SQL_BIT, -20052, 0},
      {"-1", SQL_BIT, -20052, 0},
  };
  for (auto &c : cases) {
    tpe_numeric_t v = num(c.value);
    uint8_t out[8];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(tpe_numeric_to_native(&v, nullptr, c.code, 8, out), c.rc) << c.value;
    // After a refusal there is no value to read back.
    if (c.rc) continue;
    int64_t got = 0;
    // Each type is read back at its own width and widened with its sign, so that one int64_t
    // column can hold every expected value.
    if (c.code == SQL_SMALLINT) {
      int16_t x;
      memcpy(&x, out, 2);
      got = x;
    } else if (c.code == SQL_INTEGER) {
      int32_t x;
      memcpy(&x, out, 4);
      got = x;
    } else if (c.code == SQL_TINYINT) {
      got = static_cast<int8_t>(out[0]);
    } else {
      got = out[0];
    }
    EXPECT_EQ(got, c.want) << c.value;
  }
}

TEST(NumericNative, FloatingAndOtherDestinations) {
  tpe_numeric_t v = num("-1.25");
  double d = 0;
  ASSERT_EQ(tpe_numeric_to_native(&v, nullptr, SQL_DOUBLE, 8, &d), 0);
  // -1.25 is exact in binary, so plain equality is right here, while -1e39 below is not and needs
  // the tolerant comparison.
  EXPECT_EQ(d, -1.25);
  float f = 0;
  ASSERT_EQ(tpe_numeric_to_native(&v, nullptr, SQL_REAL, 4, &f), 0);
  EXPECT_EQ(f, -1.25f);
  // Beyond the float range of about 3.4e38 but well inside that of a double, so the same value
  // fails for one and passes for the other.
  tpe_numeric_t big = num("-1e39");
  EXPECT_EQ(tpe_numeric_to_native(&big, nullptr, SQL_REAL, 4, &f), -20052);
  ASSERT_EQ(tpe_numeric_to_native(&big, nullptr, SQL_DOUBLE, 8, &d), 0);
  EXPECT_DOUBLE_EQ(d, -1e39);

  uint8_t b[8];
  tpe_numeric_t n = num("-4294967296");
  ASSERT_EQ(tpe_numeric_to_native(&n, nullptr, SQL_BIGINT, 8, b), 0);
  tpe_bigint_t r;
  tpe_bigint_load(&r, b);
  EXPECT_EQ(tpe_bigint_value(&r), -4294967296LL);
  tpe_numeric_t too_big = num("9.3e18");
  EXPECT_EQ(tpe_numeric_to_native(&too_big, nullptr, SQL_BIGINT, 8, b), -20052);

  tpe_numeric_t copy;
  ASSERT_EQ(tpe_numeric_to_native(&v, nullptr, SQL_MONEY, 20, &copy), 0);
  EXPECT_EQ(memcmp(&copy, &v, 20), 0);
  EXPECT_EQ(tpe_numeric_to_native(&v, nullptr, SQL_DATE, 4, b), -20008);

  // Damages one field at a time, first the length and then the exponent. Digits run to at most 16,
  // so a length of 18 claims more than the structure holds.
  tpe_numeric_t bad = v;
  bad.len = 18;
  EXPECT_EQ(tpe_numeric_to_native(&bad, nullptr, SQL_DOUBLE, 8, &d), -20052);
  bad.len = 0;
  EXPECT_EQ(tpe_numeric_to_native(&bad, nullptr, SQL_DOUBLE, 8, &d), -20052);
  bad = v;
  bad.exp = 0x7F;
  EXPECT_EQ(tpe_numeric_to_native(&bad, nullptr, SQL_CHAR, 8, b), -20052);
  // The copy to NUMERIC or MONEY refuses a damaged value as well.
  bad.len = 18;
  tpe_numeric_t untouched = num("7");
  EXPECT_EQ(tpe_numeric_to_native(&bad, nullptr, SQL_NUMERIC, 20, &untouched), -20052);
  EXPECT_EQ(text(untouched), "7");
}

TEST(NumericConvert, FromOtherTypes) {
  struct source_t {
    int32_t code;
    std::vector<uint8_t> bytes;
    const char *text;
  };
  // Copies the raw bytes of a native value, so that sources of every width fit one table and the
  // byte count can serve as the source length.
  auto bytes_of = [](const auto &x) {
    std::vector<uint8_t> v(sizeof x);
    memcpy(v.data(), &x, sizeof x);
    return v;
  };
  int16_t s = -5;
  int32_t i = 2147483647;
  int8_t t = -1;
  uint8_t bit = 1;
  float r = 1.5f;
  float r2 = -0.125f;
  double d1 = 0.00001, d2 = 3.14159, d3 = -2.5, d4 = -1.234e23;
  uint8_t big[8];
  tpe_bigint_t bv;
  // The bit pattern with only the top bit set is the smallest 64-bit integer,
  // -9223372036854775808, whose magnitude has no positive counterpart in 64 bits.
  tpe_bigint_from_uint64(&bv, 0x8000000000000000ULL);
  tpe_bigint_store(&bv, big);
  source_t cases[] = {
      {SQL_SMALLINT, bytes_of(s), "-5"},
      {SQL_INTEGER, bytes_of(i), "2147483647"},
      {SQL_TINYINT, bytes_of(t), "-1"},
      {SQL_BIT, bytes_of(bit), "1"},
      {SQL_REAL, bytes_of(r), "1.5"},
      {SQL_DOUBLE, bytes_of(d1), "0.00001"},
      {SQL_DOUBLE, bytes_of(d2), "3.141589999999999882"},
      {SQL_DOUBLE, bytes_of(d3), "-2.5"},
      {SQL_DOUBLE, bytes_of(d4), "-123399999999999997902848"},  // the double's exact digits
      {SQL_REAL, bytes_of(r2), "-0.125"},
      {SQL_BIGINT, std::vector<uint8_t>(big, big + 8), "-9223372036854775808"},
      {SQL_CATCHAR, {'4', '2', ' ', ' ', 0}, "42"},
  };
  for (auto &c : cases) {
    tpe_numeric_t v;
    ASSERT_EQ(tpe_to_numeric(c.code, static_cast<int32_t>(c.bytes.size()), c.bytes.data(), nullptr, 20, &v),
              0)
        << c.text;
    EXPECT_EQ(text(v), c.text);
  }
  double huge = 1e300;
  tpe_numeric_t v;
  EXPECT_EQ(tpe_to_numeric(SQL_DOUBLE, 8, &huge, nullptr, 20, &v), -20052);
  // Infinity has an error code of its own, apart from the -20052 of a finite double that is too
  // large.
  double inf = INFINITY;
  EXPECT_EQ(tpe_to_numeric(SQL_DOUBLE, 8, &inf, nullptr, 20, &v), -20128);
  // NUMERIC and MONEY sources are copied as they are, unnormalised.
  tpe_numeric_t raw = num("5");
  raw.len = 3;
  // A trailing zero digit is something normalisation would remove, so comparing all 20 bytes shows
  // that the copy left it in place.
  raw.digits[1] = 0;
  raw.pad = 7;
  tpe_numeric_t copy;
  ASSERT_EQ(tpe_to_numeric(SQL_MONEY, 20, &raw, nullptr, 20, &copy), 0);
  EXPECT_EQ(memcmp(&copy, &raw, 20), 0);
}

// The third and fourth arguments are a precision and a scale. Floating sources are rounded to the
// scale, so 3.14159 at scale 2 becomes 3.14. An integer is taken as it is: 77 passes with a
// precision of 1. Text sources are refused here although tpe_to_numeric accepts them.
TEST(NumericConvert, Scaled) {
  tpe_numeric_t v;
  double d = 3.14159;
  ASSERT_EQ(tpe_to_numeric_scaled(SQL_DOUBLE, 8, 10, 2, &d, nullptr, 20, &v), 0);
  EXPECT_EQ(text(v), "3.14");
  float f = -2.5f;
  ASSERT_EQ(tpe_to_numeric_scaled(SQL_REAL, 4, 1, 0, &f, nullptr, 20, &v), 0);
  EXPECT_EQ(text(v), "-2");  // printf rounds half to even
  int32_t i = 77;
  ASSERT_EQ(tpe_to_numeric_scaled(SQL_INTEGER, 4, 1, 0, &i, nullptr, 20, &v), 0);
  EXPECT_EQ(text(v), "77");
  double huge = 1e300;
  EXPECT_EQ(tpe_to_numeric_scaled(SQL_DOUBLE, 8, 10, 2, &huge, nullptr, 20, &v), -20052);
  EXPECT_EQ(tpe_to_numeric_scaled(SQL_VARCHAR, 2, 10, 2, "12", nullptr, 20, &v), -20008);
  EXPECT_EQ(tpe_to_numeric_scaled(SQL_DATE, 4, 10, 2, &i, nullptr, 20, &v), -20008);
}

// In a negative value 99 stands for a zero digit and 100 for a zero in the last place. Dropping a
// trailing 100 therefore also changes its neighbour: 5, 100 means 94 and 0, and 94 in last place
// is stored as 6. A last byte of 0 means 100 and carries: 5, 0 is 94 plus 1, stored as 5, and a
// lone 0 under 3E is 100, which becomes 1 one exponent higher, 3D 63.
TEST(NumericForm, Normalize) {
  struct {
    std::vector<uint8_t> in;  // length low byte, exponent byte, digits
    int rc;
    const char *bytes;
  } cases[] = {
      {{0, 0xC1}, 0, kZero},                   // no length
      {{3, 0xC2, 0, 5}, 0, "02 00 C1 05"},     // leading zero digit
      {{4, 0xC1, 7, 0, 0}, 0, "02 00 C1 07"},  // trailing zero digits
      {{2, 0x3E, 100}, 0, kZero},              // negated zero
      {{3, 0x3D, 99, 100}, 0, kZero},          // complement zeros
      {{3, 0x3E, 5, 100}, 0, "02 00 3E 06"},   // trailing complement zero
      {{3, 0x3E, 98, 100}, 0, "02 00 3E 63"},  // -0.0100 x 100^1
      {{3, 0x3E, 99, 95}, 0, "02 00 3F 5F"},   // leading complement zero
      {{3, 0x3E, 5, 0}, 0, "02 00 3E 05"},     // a dropped 17th digit
      {{2, 0x3E, 0}, 0, "02 00 3D 63"},        // -1.00 at the first place
      {{2, 0x00, 5}, 0, "02 00 00 05"},        // -0.95 x 100^63
      {{3, 0x81, 0, 5}, -20052, nullptr},      // below the smallest exponent
      {{3, 0x7F, 99, 50}, -20052, nullptr},
  };
  for (auto &c : cases) {
    tpe_numeric_t v;
    memset(static_cast<void *>(&v), 0, sizeof v);
    v.len = c.in[0];
    v.exp = c.in[1];
    for (size_t i = 2; i < c.in.size(); i++) v.digits[i - 2] = c.in[i];
    EXPECT_EQ(tpe_numeric_normalize(&v), c.rc) << hex(v);
    // Rows that fail have no expected bytes; the content after an error is not checked.
    if (c.bytes) {
      EXPECT_EQ(hex(v), c.bytes);
    }
  }
  tpe_numeric_t v = num("12.34");
  v.len = 30;  // capped at 17
  // The cap leaves 16 digits in use. Clearing the 14 after 12 and 34 makes them trailing zeros,
  // which normalisation then strips down to length 3.
  memset(v.digits + 2, 0, 14);
  EXPECT_EQ(tpe_numeric_normalize(&v), 0);
  EXPECT_EQ(hex(v), "03 00 C1 0C 22");
}

TEST(NumericForm, IsZeroAndDigits) {
  tpe_numeric_t zero = num("0"), neg_zero;
  EXPECT_EQ(tpe_numeric_is_zero(&zero), 1);
  // Negation alone does not normalise: zero becomes a complemented zero, 3E 64, which
  // tpe_numeric_is_zero does not recognise. Code that negates and then tests for zero has to
  // normalise in between.
  tpe_numeric_negate(&zero, &neg_zero);
  EXPECT_EQ(tpe_numeric_is_zero(&neg_zero), 0);
  EXPECT_EQ(hex(neg_zero), "02 00 3E 64");
  // before and after count decimal digits on each side of the point, not base-100 digits. The lone
  // zero in front of 0.05 does not count, while the zeros inside its fraction do.
  struct {
    const char *value;
    int32_t before, after;
  } cases[] = {{"0.05", 0, 2},    {"0.5", 0, 1},  {"1.5", 1, 1},
               {"-123.45", 3, 2}, {"1000", 4, 0}, {"-0.001", 0, 3}};
  for (auto &c : cases) {
    int32_t before = -1, after = -1;
    tpe_numeric_t v = num(c.value);
    EXPECT_EQ(tpe_numeric_digits(&v, &before, &after), 0);
    EXPECT_EQ(before, c.before) << c.value;
    EXPECT_EQ(after, c.after) << c.value;
  }
  tpe_numeric_t bad = num("1");
  bad.len = 18;
  int32_t before, after;
  EXPECT_EQ(tpe_numeric_digits(&bad, &before, &after), -20231);
}

TEST(NumericArith, Negate) {
  tpe_numeric_t v = num("1.5"), n, back;
  EXPECT_EQ(tpe_numeric_negate(&v, &n), 0);
  EXPECT_EQ(hex(n), hex(num("-1.5")));
  tpe_numeric_negate(&n, &back);
  EXPECT_EQ(hex(back), "03 00 C1 01 32");
}

// The larger operand fixes a window of 16 base-100 places. For 1 it ends at 100^-15, or 1e-30, so
// the second digit of 1.5e-30 falls outside. Rounding down turns -1.5e-30 into -2e-30, giving
// ...998, and 1.5e-30 into 1e-30, giving ...001. At a distance of 16 places the smaller operand
// has no effect at all.
TEST(NumericArith, AddAndSub) {
  struct {
    const char *a, *b, *sum;
  } cases[] = {
      {"99", "1", "100"},
      {"1", "-1", "0"},
      {"0.5", "-0.25", "0.25"},
      {"1e30", "1", "1000000000000000000000000000001"},
      {"1e40", "1", "10000000000000000000000000000000000000000"},
      {"-0.5", "-0.5", "-1"},
      {"0.0507", "-0.0607", "-0.01"},
      {"-0.0507", "0.0607", "0.01"},
      {"0", "-3", "-3"},
      {"-3", "0", "-3"},
      {"-99.99", "-0.01", "-100"},
      {"123.456", "-123.456", "0"},
      {"1", "-1e-30", "0.999999999999999999999999999999"},
      {"1", "-1e-31", "1"},                                   // 16 places apart: the larger stands
      {"1", "-1.5e-30", "0.999999999999999999999999999998"},  // the part past 16 places is
      {"1", "1.5e-30", "1.000000000000000000000000000001"},   // dropped toward -infinity
  };
  for (auto &c : cases) {
    tpe_numeric_t a = num(c.a), b = num(c.b), out;
    ASSERT_EQ(tpe_numeric_add(&a, &b, &out), 0) << c.a << " + " << c.b;
    EXPECT_EQ(text(out), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(hex(out), hex(num(c.sum))) << c.a << " + " << c.b;
  }
  tpe_numeric_t a = num("5"), b = num("7.25"), out;
  ASSERT_EQ(tpe_numeric_sub(&a, &b, &out), 0);
  EXPECT_EQ(text(out), "-2.25");
  ASSERT_EQ(tpe_numeric_sub_entry(&b, &a, &out), 0);
  EXPECT_EQ(text(out), "2.25");
  ASSERT_EQ(tpe_numeric_add_fwd(&a, &a, &a), 0);  // the output may be an input
  EXPECT_EQ(text(a), "10");

  // 9.9e125 is 99 x 100^62, already at the top exponent. Doubling it needs one more base-100
  // digit, hence the range error, on the negative side as well.
  tpe_numeric_t big = num("9.9e125");
  EXPECT_EQ(tpe_numeric_add(&big, &big, &out), -20052);
  tpe_numeric_t neg_big = num("-9.9e125");
  EXPECT_EQ(tpe_numeric_add(&neg_big, &neg_big, &out), -20052);
}

TEST(NumericArith, MulAndDiv) {
  struct {
    const char *a, *b, *product;
  } products[] = {
      {"1.5", "1.5", "2.25"},
      {"-2", "3", "-6"},
      {"-2", "-3", "6"},
      {"0", "-3", "0"},
      {"0.01", "0.01", "0.0001"},
      {"99", "99", "9801"},
      {"1e-70", "1e-70", "rc -20052"},
      {"99999999999999999999999999999999", "99999999999999999999999999999999",
       "9999999999999999999999999999999800000000000000000000000000000000"},
  };
  // out starts as a valid zero and is printed only when the call succeeds, so a refused product is
  // compared by its code alone.
  for (auto &c : products) {
    tpe_numeric_t a = num(c.a), b = num(c.b), out = num("0");
    int rc = tpe_numeric_mul_fwd(&a, &b, &out);
    EXPECT_EQ(rc ? "rc " + std::to_string(rc) : text(out), c.product) << c.a << " * " << c.b;
  }
  tpe_numeric_t big = num("1e100");
  tpe_numeric_t out;
  EXPECT_EQ(tpe_numeric_mul(&big, &big, &out), -20052);

  // The quotient comes from 16 base-100 places, the first of which is the integer part of the two
  // digit strings once they are aligned. For 1 / 3 that place is 0 and is dropped, leaving fifteen
  // digits of 33, which is why the length checked at the end is 16. A zero divisor has its own
  // code, apart from the range error.
  struct {
    const char *a, *b, *quotient;
  } quotients[] = {
      {"1", "3", "0.333333333333333333333333333333"},
      {"10", "4", "2.5"},
      {"-7", "2", "-3.5"},
      {"7", "-0.5", "-14"},
      {"0", "5", "0"},
      {"1", "7", "0.142857142857142857142857142857"},
      {"2", "3", "0.666666666666666666666666666666"},  // truncated, not rounded
      // A 16-digit divisor loses its last digit when the sum aligns it under a
      // remainder of 1 or more: the quotient can end below exact truncation,
      // here ...325 and ...751.
      {".45565812181190023369282391476724", ".15776253171207156197353176968988",
       "2.888253103363670902349774482324"},
      {".42397814356103878807062468801874", ".15507421100641996473010357688112",
       "2.734033859075938726681306076748"},
      {"1e120", "1e-10", "rc -20052"},
      {"1", "0", "rc -20236"},
      {"1", "-0", "rc -20236"},
  };
  for (auto &c : quotients) {
    tpe_numeric_t a = num(c.a), b = num(c.b), q = num("0");
    int rc = tpe_numeric_div_fwd(&a, &b, &q);
    EXPECT_EQ(rc ? "rc " + std::to_string(rc) : text(q), c.quotient) << c.a << " / " << c.b;
  }
  tpe_numeric_t one = num("1"), three = num("3"), q;
  ASSERT_EQ(tpe_numeric_div(&one, &three, &q), 0);
  EXPECT_EQ(q.len, 16);  // 15 base-100 digits
}

// p is the total number of decimal digits allowed and s the number after the point, so p - s
// digits remain for the integer part. Rounding moves halves away from zero, truncation moves
// toward zero. Rounding can also overflow the precision: 99.96 at (3,1) becomes 100.0 and is
// refused, while truncation gives 99.9.
TEST(NumericArith, RoundAndTruncate) {
  struct {
    const char *value;
    int32_t p, s;
    int rc;
    const char *round, *trunc;
  } cases[] = {
      {"1.25", 5, 1, 0, "1.3", "1.2"},
      {"-1.25", 5, 1, 0, "-1.3", "-1.2"},
      {"-1.29", 5, 1, 0, "-1.3", "-1.2"},
      {"9.96", 3, 1, 0, "10", "9.9"},
      {"99.96", 3, 1, 0, "rc -20052", "99.9"},
      {"0.5", 5, 0, 0, "1", "0"},
      {"0.4", 5, 0, 0, "0", "0"},
      {"0.125", 5, 2, 0, "0.13", "0.12"},
      {"123.456", 6, 2, 0, "123.46", "123.45"},
      {"1.2", 5, 3, 0, "1.2", "1.2"},
      {"0", 1, 0, 0, "0", "0"},
      {"0.0001", 5, 0, 0, "0", "0"},
      {"99.5", 2, 0, 0, "rc -20052", "99"},
      {"123", 2, 0, -20052, nullptr, nullptr},
      {"1", 0, 0, -20012, nullptr, nullptr},
      {"1", 5, -1, -20013, nullptr, nullptr},
  };
  for (auto &c : cases) {
    tpe_numeric_t r = num(c.value), t = num(c.value);
    int rr = tpe_numeric_round(&r, c.p, c.s), rt = tpe_numeric_truncate(&t, c.p, c.s);
    // A set rc means that both operations must fail. Where only rounding fails, rc is 0 and the
    // expected text carries the code.
    if (c.rc) {
      EXPECT_EQ(rr, c.rc) << c.value;
      EXPECT_EQ(rt, c.rc) << c.value;
      EXPECT_EQ(hex(r), hex(num(c.value)));  // left as it was
      continue;
    }
    EXPECT_EQ(rr ? "rc " + std::to_string(rr) : text(r), c.round) << c.value << " " << c.p << "," << c.s;
    EXPECT_EQ(rt ? "rc " + std::to_string(rt) : text(t), c.trunc) << c.value << " " << c.p << "," << c.s;
    if (!rr) {
      // Packing the printed result again must give the same bytes, which proves that no stray zero
      // digit or unusual zero was left behind.
      EXPECT_EQ(hex(r), hex(num(text(r).c_str())));
    }
    if (!rt) {
      EXPECT_EQ(hex(t), hex(num(text(t).c_str())));
    }
  }
}

// The sum replaces the first value. A double or big integer that would overflow is refused,
// whereas INT32_MAX plus 1 answers 0 and becomes INT32_MIN. SQL_REAL is not handled and answers
// -1.
TEST(NumericArith, Accumulate) {
  tpe_numeric_t acc = num("1.5"), add = num("-0.25");
  EXPECT_EQ(tpe_value_accumulate(SQL_MONEY, &acc, &add, 0, 0), 0);
  EXPECT_EQ(text(acc), "1.25");
  int32_t i = INT32_MAX, one = 1;
  EXPECT_EQ(tpe_value_accumulate(SQL_INTEGER, &i, &one, 0, 0), 0);
  EXPECT_EQ(i, INT32_MIN);
  double d = 1.7e308, more = 1e308, less = -1e308;
  EXPECT_EQ(tpe_value_accumulate(SQL_DOUBLE, &d, &more, 0, 0), -20052);
  EXPECT_EQ(d, 1.7e308);
  EXPECT_EQ(tpe_value_accumulate(SQL_DOUBLE, &d, &less, 0, 0), 0);
  EXPECT_EQ(d, 1.7e308 - 1e308);
  uint8_t b[8], b1[8];
  tpe_bigint_t v;
  tpe_bigint_store(tpe_bigint_from_uint64(&v, INT64_MAX), b);
  tpe_bigint_store(tpe_bigint_from_int(&v, 1), b1);
  EXPECT_EQ(tpe_value_accumulate(SQL_BIGINT, b, b1, 0, 0), -20052);
  tpe_bigint_store(tpe_bigint_from_int(&v, -5), b);
  EXPECT_EQ(tpe_value_accumulate(SQL_BIGINT, b, b1, 0, 0), 0);
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_load(&v, b)), -4);
  float f = 1;
  EXPECT_EQ(tpe_value_accumulate(SQL_REAL, &f, &f, 0, 0), -1);
}

// --- cross-check against exact arithmetic -------------------------------------------

namespace {

using i128 = __int128;

struct exact_t {
  i128 m = 0;     // signed integer mantissa
  int32_t q = 0;  // value = m x 100^q
};

// A random value in normal form, with the digits and exponent it was made of.
struct sample_t {
  tpe_numeric_t v;
  // The true magnitude digits, before any complement, so reference code can use them whatever the
  // sign.
  std::vector<int> digits;
  int32_t e = 0;
  bool neg = false;
};

// The exponent limits are inclusive and must stay within -64 to 63, or e + 64 would no longer fit
// the seven bits below the sign.
sample_t random_value(std::mt19937 &rng, int32_t max_digits, int32_t emin, int32_t emax,
                      int32_t min_digits = 1) {
  sample_t s;
  int32_t nd = min_digits + static_cast<int32_t>(rng() % static_cast<uint32_t>(max_digits - min_digits + 1));
  static const int kEdges[] = {0, 1, 50, 98, 99};
  for (int32_t i = 0; i < nd; i++) {
    // About a third of the digits come from the edge list, because carries, borrows and
    // complements go wrong most easily near 0 and 99.
    int d = rng() % 3 == 0 ? kEdges[rng() % 5] : static_cast<int>(rng() % 100);
    s.digits.push_back(d);
  }
  // Normal form allows no zero at either end, so such digits are drawn again from 1 to 99.
  if (s.digits.front() == 0) s.digits.front() = 1 + static_cast<int>(rng() % 99);
  if (s.digits.back() == 0) s.digits.back() = 1 + static_cast<int>(rng() % 99);
  s.e = emin + static_cast<int32_t>(rng() % static_cast<uint32_t>(emax - emin + 1));
  s.neg = rng() % 2;
  // Unused digit places stay zero, which reference_div() needs when it extends the shorter operand
  // to the length of the longer one.
  memset(static_cast<void *>(&s.v), 0, sizeof s.v);
  s.v.len = static_cast<int16_t>(nd + 1);
  uint8_t x = static_cast<uint8_t>(0x80 | (s.e + 64));
  s.v.exp = s.neg ? static_cast<uint8_t>(~x) : x;
  for (int32_t i = 0; i < nd; i++) {
    int d = s.digits[static_cast<size_t>(i)];
    // For -1.25 the digits 1 and 25 are stored as 98 and 75, since only the last place is taken
    // from 100.
    s.v.digits[i] = static_cast<uint8_t>(!s.neg ? d : i == nd - 1 ? 100 - d : 99 - d);
  }
  return s;
}

// k may be at most 19: 100^19 is 1e38, and the next power no longer fits a signed 128-bit integer.
i128 pow100(int32_t k) {
  i128 p = 1;
  for (int32_t i = 0; i < k; i++) p *= 100;
  return p;
}

// floor(x / 100^k) for k >= 0.
i128 floor_div(i128 x, int32_t k) {
  i128 p = pow100(k);
  i128 q = x / p;
  // C++ division cuts toward zero, so a negative inexact quotient is one too high: -150 / 100
  // gives -1, and the floor is -2.
  if (x % p != 0 && x < 0) q--;
  return q;
}

// The value in units of 100^(unit), truncated toward minus infinity.
i128 in_units(const sample_t &s, int32_t unit) {
  i128 m = 0;
  for (int d : s.digits) m = m * 100 + d;
  if (s.neg) m = -m;
  // q is the exponent of the last digit. Digits 1 and 50 with e = 1 give m = 150 and q = -1, which
  // is 1.5. Moving to a smaller unit is exact, and moving to a larger one rounds down.
  int32_t q = s.e - static_cast<int32_t>(s.digits.size());
  return q >= unit ? m * pow100(q - unit) : floor_div(m, unit - q);
}

// The normal form of m x 100^q; false when the exponent does not fit.
bool encode(i128 m, int32_t q, tpe_numeric_t *v) {
  memset(static_cast<void *>(v), 0, sizeof *v);
  // Zero must leave here, because the loop that strips trailing zeros would never end on it.
  if (m == 0) {
    v->len = 2;
    v->exp = 0xC1;
    return true;
  }
  bool neg = m < 0;
  if (neg) m = -m;
  while (m % 100 == 0) {
    m /= 100;
    q++;
  }
  std::vector<int> digits;
  for (; m > 0; m /= 100) digits.insert(digits.begin(), static_cast<int>(m % 100));
  int32_t nd = static_cast<int32_t>(digits.size());
  // With m = 150 and q = -1 there are two digits, so e is 1 again: this undoes the step taken in
  // in_units().
  int32_t e = q + nd;
  if (e > 63 || e < -64 || nd > 16) return false;
  v->len = static_cast<int16_t>(nd + 1);
  uint8_t x = static_cast<uint8_t>(0x80 | (e + 64));
  v->exp = neg ? static_cast<uint8_t>(~x) : x;
  for (int32_t i = 0; i < nd; i++) {
    int d = digits[static_cast<size_t>(i)];
    v->digits[i] = static_cast<uint8_t>(!neg ? d : i == nd - 1 ? 100 - d : 99 - d);
  }
  return true;
}

// Base-100 magnitude product, most significant digit first.
std::vector<int> product_digits(const std::vector<int> &a, const std::vector<int> &b) {
  // The product of digits i and j lands in place i + j + 1, leaving place 0 for the last carry.
  // 1.5 x 1.5 first gives 0, 1, 100, 2500, and the carry pass turns that into 0, 2, 25, 0. Sixteen
  // products of at most 9801 fit an int easily, so carrying can wait until the end.
  std::vector<int> p(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); i++)
    for (size_t j = 0; j < b.size(); j++) p[i + j + 1] += a[i] * b[j];
  for (size_t k = p.size() - 1; k > 0; k--) {
    p[k - 1] += p[k] / 100;
    p[k] %= 100;
  }
  return p;
}

}  // namespace

TEST(NumericArith, AddMatchesExactArithmetic) {
  std::mt19937 rng(2024);
  int checked = 0;
  for (int iter = 0; iter < 40000; iter++) {
    sample_t a = random_value(rng, 16, -20, 20);
    // Exponents close enough to overlap often, sometimes far apart.
    int32_t spread = iter % 4 == 0 ? 20 : 4;
    sample_t b = random_value(rng, 16, a.e - spread, a.e + spread);
    if (b.e < -64 || b.e > 63) continue;
    tpe_numeric_t out;
    int rc = tpe_numeric_add(&a.v, &b.v, &out);
    tpe_numeric_t want;
    int32_t t = a.e > b.e ? a.e : b.e;
    // The window is 16 places wide, so at this distance the smaller operand lies wholly below it
    // and the larger one is expected back unchanged.
    if (a.e - b.e >= 16) {
      want = a.v;
    } else if (b.e - a.e >= 16) {
      want = b.v;
    } else {
      // Each operand keeps 16 places below the larger exponent; a carry into
      // a 17th place drops the lowest one. Both drops round toward -infinity.
      i128 s = in_units(a, t - 16) + in_units(b, t - 16);
      i128 limit = pow100(16);
      int32_t unit = t - 16;
      // Reaching 100^16 means a 17th digit. The lowest one is dropped by a second floor, and the
      // unit rises by one so that the value keeps its size.
      if (s >= limit || s <= -limit) {
        s = floor_div(s, 1);
        unit++;
      }
      ASSERT_TRUE(encode(s, unit, &want));
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(hex(out), hex(want)) << text(a.v) << " + " << text(b.v);
    checked++;
  }
  // Guards the test itself: if too many samples were skipped, it would pass while proving little.
  EXPECT_GT(checked, 30000);
}

TEST(NumericArith, MulMatchesExactArithmetic) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 40000; iter++) {
    sample_t a = random_value(rng, 16, -30, 30), b = random_value(rng, 16, -30, 30);
    tpe_numeric_t out;
    int rc = tpe_numeric_mul(&a.v, &b.v, &out);
    // The magnitude's first 16 significant base-100 digits, cut toward zero.
    std::vector<int> p = product_digits(a.digits, b.digits);
    int32_t q = a.e + b.e - static_cast<int32_t>(p.size());
    // Both leading digits are at least 1, so at most one leading zero can appear in the product.
    // It must not take up one of the 16 places kept.
    size_t first = p[0] == 0 ? 1 : 0;
    std::vector<int> kept(p.begin() + static_cast<long>(first), p.end());
    if (kept.size() > 16) {
      // Each digit cut off the end makes the unit one power of 100 larger. Cutting the magnitude
      // before the sign is applied rounds toward zero, unlike the sum, which rounds down.
      q += static_cast<int32_t>(kept.size() - 16);
      kept.resize(16);
    }
    i128 m = 0;
    for (int d : kept) m = m * 100 + d;
    if (a.neg != b.neg) m = -m;
    tpe_numeric_t want;
    bool fits = encode(m, q, &want) && a.e + b.e <= 63 && a.e + b.e >= -64;
    if (!fits) {
      EXPECT_EQ(rc, -20052) << text(a.v) << " * " << text(b.v);
      continue;
    }
    ASSERT_EQ(rc, 0) << text(a.v) << " * " << text(b.v);
    ASSERT_EQ(hex(out), hex(want)) << text(a.v) << " * " << text(b.v);
  }
}

// Long division as the design writes it: repeated subtraction through the
// public sum, one quotient digit at a time.
int reference_div(tpe_numeric_t a, tpe_numeric_t b, tpe_numeric_t *out) {
  if (tpe_numeric_is_zero(&b)) return -20236;
  if (tpe_numeric_is_zero(&a)) {
    *out = a;
    return 0;
  }
  int rc = tpe_numeric_normalize(&b);
  if (rc) return rc;
  auto neg = [](const tpe_numeric_t &v) { return (v.exp & 0x80) == 0; };
  // A clear top bit marks a negative value, whose exponent byte has to be complemented before the
  // offset of 64 is taken off.
  auto exp_of = [&](const tpe_numeric_t &v) { return neg(v) ? ((~v.exp) & 0x7F) - 64 : (v.exp & 0x7F) - 64; };
  int32_t ea = exp_of(a), eb = exp_of(b);
  if (std::abs(ea - eb) > 64) return -20052;
  bool a_neg = neg(a), b_neg = neg(b);
  if (a_neg) tpe_numeric_negate(&a, &a);
  if (b_neg) tpe_numeric_negate(&b, &b);
  int16_t n = std::max(a.len, b.len);
  a.len = b.len = n;
  // Puts both magnitudes on exponent 0 with one length, so only their digits are compared; the
  // true exponents return in e at the end.
  a.exp = b.exp = 0xC0;
  tpe_numeric_t minus_b, rem = a;
  tpe_numeric_negate(&b, &minus_b);
  tpe_numeric_t q;
  memset(static_cast<void *>(&q), 0, sizeof q);
  int32_t nq = 0;
  while (nq < 16) {
    int count = 0;
    bool exact = false;
    for (;;) {
      tpe_numeric_t diff;
      rc = tpe_numeric_add(&rem, &minus_b, &diff);
      if (rc) return rc;
      // A negative difference means one subtraction too many. It is thrown away, and rem and count
      // keep the state before it.
      if (neg(diff)) break;
      if (++count > 99) return -20231;
      rem = diff;
      if (tpe_numeric_is_zero(&diff)) {
        exact = true;
        break;
      }
    }
    q.digits[nq++] = static_cast<uint8_t>(count);
    if (exact) break;
    // Multiplies the remainder by 100 for the next place. For 10 / 4 the first place counts 2 and
    // leaves 0.02; times 100 that is 2, which holds 0.04 exactly 50 times, so the digits are 2 and
    // 50.
    rem.exp++;
  }
  // The first counted digit is a whole number and not a fraction, hence the extra 1. In 10 / 4
  // both exponents are 1, so e is 1 and 0.0250 x 100 is 2.5. A first digit of 0 is removed by the
  // normalisation below.
  int32_t e = ea - eb + 1;
  if (e > 63) return -20052;
  q.len = static_cast<int16_t>(nq + 1);
  q.exp = static_cast<uint8_t>(0x80 | (e + 64));
  if (a_neg != b_neg) tpe_numeric_negate(&q, &q);
  rc = tpe_numeric_normalize(&q);
  *out = q;
  return rc;
}

TEST(NumericArith, DivMatchesRepeatedSubtraction) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 20000; iter++) {
    // Full 16-digit divisors are the case where the sum drops b's last digit.
    sample_t a = random_value(rng, 16, -40, 40), b = random_value(rng, 16, -30, 30, iter % 3 ? 1 : 16);
    tpe_numeric_t q, want;
    int rc = tpe_numeric_div(&a.v, &b.v, &q);
    int want_rc = reference_div(a.v, b.v, &want);
    // Error codes are compared too: the exponents can differ by as much as 70, so some quotients
    // are refused for their range.
    ASSERT_EQ(rc, want_rc) << text(a.v) << " / " << text(b.v);
    if (rc) continue;
    ASSERT_EQ(hex(q), hex(want)) << text(a.v) << " / " << text(b.v);
    // |q x b| <= |a|: the remainder a - q x b has a's sign or is zero.
    tpe_numeric_t back, diff;
    // The check needs a product and a difference that can be represented; when either call fails,
    // this sample is left with the comparison above.
    if (tpe_numeric_mul(&q, &b.v, &back) || tpe_numeric_sub(&a.v, &back, &diff)) continue;
    if (!tpe_numeric_is_zero(&diff)) {
      EXPECT_EQ((diff.exp & 0x80) == 0, a.neg) << text(a.v) << " / " << text(b.v);
    }
  }
}
