/*
 * Exercises a 64-bit integer held as two 32-bit halves whose order in memory is chosen by a flag.
 * Inputs are built from an int64_t or from NUMERIC text, one operation runs, and the result is
 * read back as a plain int64_t. Failures come back as negative codes: -20052 for a value out of
 * range, -20236 for a zero divisor, -20232 for text without a number and -20129 for a length that
 * is too small. Where a result can fail, the target starts out as a sentinel, which must still be
 * there after the failure.
 */
#include "public/generic/tpe_bigint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "public/generic/tpe_numeric.h"

namespace {

// The cast to unsigned keeps the two's complement bits, so negative values arrive unchanged.
tpe_bigint_t big(int64_t v) {
  tpe_bigint_t r;
  tpe_bigint_from_uint64(&r, static_cast<uint64_t>(v));
  return r;
}

// Going through text rather than a double keeps all 19 digits of values near the 64-bit limits. A
// failed conversion is reported but does not stop the calling test.
tpe_numeric_t num(const char *text) {
  tpe_numeric_t v;
  EXPECT_EQ(tpe_to_numeric(SQL_CHAR, static_cast<int32_t>(strlen(text)), text, nullptr, 20, &v), 0) << text;
  return v;
}

// None of the expected results equals this pattern, so finding it in the target means that nothing
// was written.
const tpe_bigint_t kSentinel = big(0x5A5A5A5A5A5A5A5ALL);

}  // namespace

TEST(Bigint, StoredFormIsLowHalfFirst) {
  // The least significant byte comes first, so 0x88 at the end is the top byte and makes the value
  // negative.
  const uint8_t stored[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  tpe_bigint_t v;
  tpe_bigint_load(&v, stored);
  EXPECT_EQ(tpe_bigint_value(&v), static_cast<int64_t>(0x8807060504030201ULL));
  EXPECT_EQ(tpe_bigint_get_low(&v), 0x04030201u);
  EXPECT_EQ(tpe_bigint_get_high(&v), 0x88070605u);
  uint8_t back[8];
  EXPECT_EQ(tpe_bigint_store(&v, back), 0);
  EXPECT_EQ(memcmp(back, stored, 8), 0);

  // With the flag 1 the high half comes first; the store still writes low first.
  tpe_bigint_t swapped;
  // The flag has to be set before the halves, because it decides which slot each one goes to. With
  // 1, the low half lives in half[1].
  swapped.order = 1;
  tpe_bigint_set_halves(&swapped, 0x88070605u, 0x04030201u);
  EXPECT_EQ(tpe_bigint_get_low(&swapped), 0x04030201u);
  tpe_bigint_store(&swapped, back);
  EXPECT_EQ(memcmp(back, stored, 8), 0);
  tpe_bigint_set_low(&swapped, 7);
  tpe_bigint_set_high(&swapped, 0);
  EXPECT_EQ(swapped.half[1], 7u);
  EXPECT_EQ(tpe_bigint_value(&swapped), 7);

  tpe_bigint_t c;
  // The sign is extended into the high half: -2 gives all ones there.
  tpe_bigint_from_int(&c, -2);
  EXPECT_EQ(tpe_bigint_value(&c), -2);
  EXPECT_EQ(tpe_bigint_get_high(&c), 0xFFFFFFFFu);
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_clear(&c)), 0);
  tpe_bigint_t d;
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_copy(&d, &v)), tpe_bigint_value(&v));
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_from_uint64_entry(&d, 5)), 5);
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_from_uint64_entry2(&d, ~0ULL)), -1);
}

TEST(Bigint, NarrowingAndCompare) {
  // These calls keep the low bits and check no range: the low byte 0xF0 comes out as -16.
  tpe_bigint_t v = big(0x123456789ABCDEF0LL);
  EXPECT_EQ(tpe_bigint_low_byte(&v), static_cast<int8_t>(0xF0));
  EXPECT_EQ(tpe_bigint_low_int16(&v), static_cast<int16_t>(0xDEF0));
  EXPECT_EQ(tpe_bigint_low_int32(&v), static_cast<int32_t>(0x9ABCDEF0));
  EXPECT_EQ(tpe_bigint_low_byte_entry(&v), tpe_bigint_low_byte(&v));
  EXPECT_EQ(tpe_bigint_low_int16_entry(&v), tpe_bigint_low_int16(&v));
  EXPECT_EQ(tpe_bigint_low_int32_entry(&v), tpe_bigint_low_int32(&v));

  int32_t i = 0;
  // Unlike the narrowing calls above, this conversion checks the range. -2147483648 still fits,
  // and 2147483648 is one too many.
  tpe_bigint_t in = big(-2147483648LL), out = big(2147483648LL);
  EXPECT_EQ(tpe_bigint_to_integer(&in, &i), 0);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(tpe_bigint_to_integer(&out, &i), -20052);

  tpe_bigint_t lo = big(INT64_MIN), hi = big(INT64_MAX), minus = big(-1);
  EXPECT_EQ(tpe_bigint_compare(&lo, &hi), -1);
  // This pair needs a signed comparison of the high halves, 0x7FFFFFFF and 0xFFFFFFFF; taken as
  // unsigned, -1 would rank above INT64_MAX.
  EXPECT_EQ(tpe_bigint_compare(&hi, &minus), 1);
  EXPECT_EQ(tpe_bigint_compare(&minus, &minus), 0);
  EXPECT_EQ(tpe_bigint_to_double(&lo), -9223372036854775808.0);
}

TEST(Bigint, FromNumericIsExact) {
  // The range is checked before the fraction is cut off, so 9223372036854775807.5 fails although
  // its whole part would fit. Within the range the fraction is dropped toward zero: -5.7 gives -5,
  // and -9223372036854775807.9 gives -INT64_MAX.
  struct {
    const char *value;
    int rc;
    int64_t want;
  } cases[] = {
      {"9223372036854775807", 0, INT64_MAX},
      {"9223372036854775808", -20052, 0},
      {"9223372036854775807.5", -20052, 0},
      {"-9223372036854775808", 0, INT64_MIN},
      {"-9223372036854775809", -20052, 0},
      {"-9223372036854775808.5", -20052, 0},
      {"-9223372036854775807.9", 0, -INT64_MAX},
      {"9007199254740993", 0, 9007199254740993LL},  // not a double
      {"-5.7", 0, -5},
      {"4294967296", 0, 4294967296LL},
      {"-4294967296", 0, -4294967296LL},
      {"-1", 0, -1},
      {"0.5", 0, 0},
      {"0", 0, 0},
      {"1e30", -20052, 0},
      {"-1e-30", 0, 0},
  };
  for (auto &c : cases) {
    tpe_numeric_t v = num(c.value);
    tpe_bigint_t out = kSentinel;
    // A start value of 1 is neither success nor an error code used here, so it shows that the call
    // stores its result code as well as returning it.
    int code = 1;
    EXPECT_EQ(tpe_bigint_from_numeric(&out, &v, &code), c.rc) << c.value;
    EXPECT_EQ(code, c.rc);
    EXPECT_EQ(tpe_bigint_value(&out), c.rc ? tpe_bigint_value(&kSentinel) : c.want) << c.value;
  }
  tpe_bigint_t h = kSentinel;
  int code;
  // Negating 2^32 leaves the low half at zero and must carry into the high half, which becomes all
  // ones.
  tpe_numeric_t v = num("-4294967296");
  tpe_bigint_from_numeric(&h, &v, &code);
  EXPECT_EQ(tpe_bigint_get_high(&h), 0xFFFFFFFFu);
  EXPECT_EQ(tpe_bigint_get_low(&h), 0u);
}

TEST(Bigint, FromDoubleAndText) {
  // INT64_MAX has no exact double, and the nearest one is 2^63, already out of range. The upper
  // limit therefore excludes 2^63 while the lower one includes -2^63. NaN is refused too.
  struct {
    double x;
    int rc;
    int64_t want;
  } doubles[] = {
      {9.3e18, -20052, 0},    {9223372036854775808.0, -20052, 0}, {-9223372036854775808.0, 0, INT64_MIN},
      {-1.5, 0, -1},          {1e18, 0, 1000000000000000000LL},   {NAN, -20052, 0},
      {-INFINITY, -20052, 0},
  };
  for (auto &c : doubles) {
    tpe_bigint_t out = kSentinel;
    int code = 1;
    EXPECT_EQ(tpe_bigint_from_double(&out, c.x, &code), c.rc) << c.x;
    EXPECT_EQ(code, c.rc);
    EXPECT_EQ(tpe_bigint_value(&out), c.rc ? tpe_bigint_value(&kSentinel) : c.want) << c.x;
  }
  // The raw form has no result code, so it clamps instead of failing: 1e300 gives INT64_MAX and
  // NaN gives 0.
  tpe_bigint_t raw;
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_from_double_raw(&raw, -7.9)), -7);
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_from_double_raw(&raw, 1e300)), INT64_MAX);
  EXPECT_EQ(tpe_bigint_value(tpe_bigint_from_double_raw(&raw, NAN)), 0);

  // Blanks on both sides, exponents and fractions are accepted. Text without a number gets a
  // different code from a number that is too large.
  struct {
    const char *text;
    int rc;
    int64_t want;
  } texts[] = {
      {"123", 0, 123},    {" -42 ", 0, -42}, {"1e3", 0, 1000},    {"\t7.9", 0, 7},
      {"abc", -20232, 0}, {"", -20232, 0},   {"1e19", -20052, 0}, {"-9223372036854775808", 0, INT64_MIN},
  };
  for (auto &c : texts) {
    tpe_bigint_t out = kSentinel;
    int code = 1;
    EXPECT_EQ(tpe_bigint_from_text(&out, c.text, &code), c.rc) << c.text;
    EXPECT_EQ(code, c.rc);
    EXPECT_EQ(tpe_bigint_value(&out), c.rc ? tpe_bigint_value(&kSentinel) : c.want) << c.text;
  }
}

TEST(Bigint, ToChars) {
  char buf[32];
  tpe_bigint_t v = big(-42);
  // The length leaves out the terminator: 3 is enough for "-42" and 20 for INT64_MIN, so the
  // buffer must have one byte more than the length passed.
  EXPECT_EQ(tpe_bigint_to_chars(&v, buf, 3, nullptr), 0);
  EXPECT_STREQ(buf, "-42");
  EXPECT_EQ(tpe_bigint_to_chars(&v, buf, 2, "ignored"), -20129);
  v = big(INT64_MIN);
  EXPECT_EQ(tpe_bigint_to_chars(&v, buf, 20, nullptr), 0);
  EXPECT_STREQ(buf, "-9223372036854775808");
}

TEST(Bigint, ArithmeticOverflowIsExact) {
  const int64_t two62 = int64_t{1} << 62, two32 = int64_t{1} << 32, two31 = int64_t{1} << 31;
  enum op_t { ADD, SUB, MUL, DIV, MOD };
  // The sums and products sit right at the limits; 3037000500 is the smallest positive number
  // whose square no longer fits. Division truncates toward zero and a remainder takes the sign of
  // the dividend. INT64_MIN with -1 is an overflow for the remainder as well, although the
  // remainder itself would be 0, because the quotient is 2^63.
  struct {
    op_t op;
    int64_t a, b;
    int rc;
    int64_t want;
  } cases[] = {
      {ADD, two62, two62, -20052, 0},  // exactly 2^63
      {ADD, two62, two62 - 1, 0, INT64_MAX},
      {ADD, -two62, -two62, 0, INT64_MIN},
      {ADD, INT64_MIN, -1, -20052, 0},
      {SUB, INT64_MIN, 1, -20052, 0},
      {SUB, 0, INT64_MIN, -20052, 0},
      {SUB, -1, INT64_MAX, 0, INT64_MIN},
      {MUL, two32, two31, -20052, 0},  // exactly 2^63
      {MUL, -two32, two31, 0, INT64_MIN},
      {MUL, INT64_MIN, -1, -20052, 0},
      {MUL, 3037000500LL, 3037000500LL, -20052, 0},
      {DIV, 7, -2, 0, -3},
      {DIV, INT64_MAX, 1, 0, INT64_MAX},  // exact, not through a double
      {DIV, 9007199254740993LL, 1, 0, 9007199254740993LL},
      {DIV, INT64_MIN, -1, -20052, 0},
      {DIV, 1, 0, -20236, 0},
      {MOD, -7, 2, 0, -1},
      {MOD, 7, -2, 0, 1},
      {MOD, INT64_MIN, -1, -20052, 0},
      {MOD, 5, 0, -20236, 0},
  };
  for (auto &c : cases) {
    tpe_bigint_t a = big(c.a), b = big(c.b), out = kSentinel;
    int rc = 0;
    switch (c.op) {
      case ADD:
        rc = tpe_bigint_add(&out, &a, &b);
        break;
      case SUB:
        rc = tpe_bigint_sub(&out, &a, &b);
        break;
      case MUL:
        rc = tpe_bigint_mul(&out, &a, &b);
        break;
      case DIV:
        rc = tpe_bigint_div(&out, &a, &b);
        break;
      case MOD:
        rc = tpe_bigint_mod(&out, &a, &b);
        break;
    }
    EXPECT_EQ(rc, c.rc) << c.op << ": " << c.a << ", " << c.b;
    EXPECT_EQ(tpe_bigint_value(&out), c.rc ? tpe_bigint_value(&kSentinel) : c.want) << c.op << ": " << c.a;
  }
  tpe_bigint_t a = big(INT64_MAX), out = kSentinel;
  // The failed addition must leave the sentinel in place, so it runs before the one that succeeds
  // on the same target.
  EXPECT_EQ(tpe_bigint_add_int(&out, &a, 1), -20052);
  EXPECT_EQ(tpe_bigint_value(&out), tpe_bigint_value(&kSentinel));
  EXPECT_EQ(tpe_bigint_add_int(&out, &a, -1), 0);
  EXPECT_EQ(tpe_bigint_value(&out), INT64_MAX - 1);
}

TEST(Bigint, ParseAndTextHelpers) {
  struct {
    const char *text;
    int64_t want;
  } cases[] = {
      {"-12", -12},
      {"+7", 7},
      {"x12", 0},
      {" \t\r\n\v\f42abc", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775807", -INT64_MAX},
      {"92233720368547758079", INT64_MAX},  // a 20th digit cannot be taken
      {"--5", 0},
  };
  // Parsing reports no error: it takes one sign, stops at the first character that is no digit and
  // gives 0 when no digit was read. A digit that would overflow is left out instead of wrapping
  // the value.
  for (auto &c : cases) EXPECT_EQ(tpe_bigint_parse(c.text), c.want) << c.text;
  EXPECT_EQ(tpe_bigint_parse(nullptr), 0);

  EXPECT_STREQ(tpe_skip_blanks(" \t\n x "), "x ");
  // A carriage return is not skipped here, although the parser above does skip it.
  EXPECT_STREQ(tpe_skip_blanks("\rx"), "\rx");

  char key[] = "Az\xC1~";
  tpe_key_invert(key);
  EXPECT_EQ(static_cast<uint8_t>(key[0]), 'A' ^ 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(key[2]), 0xC1 ^ 0x7F);  // bit 7 kept
  EXPECT_EQ(static_cast<uint8_t>(key[3]), 0x01);
  // Flipping the same seven bits twice restores the key, so one function both inverts and reverts.
  tpe_key_invert_entry(key);
  EXPECT_STREQ(key, "Az\xC1~");
  char all[] =
      "\x7F"
      "ab";  // the first byte becomes 0; the rest is still inverted
  // The end of the key has to be judged by the byte before it is flipped; otherwise the new zero
  // would end the loop at once. Read as a C string, the result now looks empty.
  tpe_key_invert(all);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(static_cast<uint8_t>(all[1]), 'a' ^ 0x7F);
}
