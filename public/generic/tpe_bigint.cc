// BIGINT values and arithmetic.
#include "public/generic/tpe_bigint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "public/generic/tpe_numeric.h"
#include "public/os/tpe_errcode.h"

namespace {

// Both limits as doubles: 2^63 (the nearest double to 2^63 - 1) and -2^63.
constexpr double kTwo63 = 9.223372036854775807e18;
// This limit is itself a valid BIGINT and is accepted, while 2^63 is one past the largest and must
// be refused; hence the unequal comparisons where the two are used.
constexpr double kMinusTwo63 = -9.223372036854775808e18;

// Rebuilds the record with the low half first and order 0, whatever layout out had before.
// Splitting an unsigned copy keeps the shift free of sign effects.
tpe_bigint_t *set(tpe_bigint_t *out, int64_t v) {
  uint64_t bits = static_cast<uint64_t>(v);
  out->half[0] = static_cast<uint32_t>(bits);
  out->half[1] = static_cast<uint32_t>(bits >> 32);
  out->order = 0;
  return out;
}

// A nonzero order means the high half comes first: the halves {1, 0} read as 1 with order 0 and as
// 2^32 with order 1.
uint64_t bits_of(const tpe_bigint_t *v) {
  uint32_t low = v->order ? v->half[1] : v->half[0];
  uint32_t high = v->order ? v->half[0] : v->half[1];
  return (static_cast<uint64_t>(high) << 32) | low;
}

int64_t value_of(const tpe_bigint_t *v) { return static_cast<int64_t>(bits_of(v)); }

// Reports rc both ways, so that each exit of a conversion is a single return; code may be null.
int finish(int *code, int rc) {
  if (code) *code = rc;
  return rc;
}

// The NUMERIC range limits, packed once for the life of the process.
struct numeric_limits_t {
  tpe_numeric_t max;
  tpe_numeric_t min;
  int rc = 0;
  numeric_limits_t() {
    static const char kMax[] = "9.223372036854775807e+18";
    static const char kMin[] = "-9.223372036854775808e+18";
    // sizeof counts the closing zero byte, so 1 is taken off to get the text length. The first
    // failure stays in rc, and min is then not built.
    rc = tpe_to_numeric(SQL_CHAR, sizeof kMax - 1, kMax, nullptr, 20, &max);
    if (rc == 0) rc = tpe_to_numeric(SQL_CHAR, sizeof kMin - 1, kMin, nullptr, 20, &min);
  }
};

const numeric_limits_t &numeric_limits() {
  // Built on the first call, not at program start, so the NUMERIC conversion does not run during
  // static initialization. The language makes this first use thread-safe.
  static const numeric_limits_t limits;
  return limits;
}

// The top bit of exp carries the sign: clear means below zero.
bool numeric_negative(const tpe_numeric_t *v) { return (v->exp & 0x80) == 0; }

}  // namespace

// --- building and reading records ------------------------------------------------

tpe_bigint_t *tpe_bigint_load(tpe_bigint_t *out, const void *stored) {
  const uint8_t *p = static_cast<const uint8_t *>(stored);
  uint64_t bits = 0;
  // The stored form has its lowest byte first. Building it byte by byte works for any alignment
  // and host byte order: 01 02 followed by zeros gives 0x0201 = 513.
  for (int i = 7; i >= 0; i--) bits = (bits << 8) | p[i];
  return set(out, static_cast<int64_t>(bits));
}

int tpe_bigint_store(const tpe_bigint_t *v, void *stored) {
  uint64_t bits = bits_of(v);
  uint8_t *p = static_cast<uint8_t *>(stored);
  // The mirror of tpe_bigint_load: byte i takes bits 8*i to 8*i+7, whichever order the record
  // uses.
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(bits >> (8 * i));
  return 0;
}

// The widening keeps the sign: -1 fills both halves with ones.
tpe_bigint_t *tpe_bigint_from_int(tpe_bigint_t *out, int32_t value) { return set(out, value); }
tpe_bigint_t *tpe_bigint_clear(tpe_bigint_t *out) { return set(out, 0); }

tpe_bigint_t *tpe_bigint_from_uint64(tpe_bigint_t *out, uint64_t bits) {
  // Keeps the bit pattern, so values from 2^63 up become negative; all ones reads as -1.
  return set(out, static_cast<int64_t>(bits));
}
tpe_bigint_t *tpe_bigint_from_uint64_entry(tpe_bigint_t *out, uint64_t bits) {
  return tpe_bigint_from_uint64(out, bits);
}
tpe_bigint_t *tpe_bigint_from_uint64_entry2(tpe_bigint_t *out, uint64_t bits) {
  return tpe_bigint_from_uint64(out, bits);
}

// Takes over the order field as well, so out gets the layout of v, unlike the results built
// through set.
tpe_bigint_t *tpe_bigint_copy(tpe_bigint_t *out, const tpe_bigint_t *v) {
  *out = *v;
  return out;
}

int64_t tpe_bigint_value(const tpe_bigint_t *v) { return value_of(v); }
// Exact up to a magnitude of 2^53; larger values round to the nearest double.
double tpe_bigint_to_double(const tpe_bigint_t *v) { return static_cast<double>(value_of(v)); }

// Stores by position and leaves order alone, so out->order must already be set: it decides which
// of the two is the high half.
tpe_bigint_t *tpe_bigint_set_halves(tpe_bigint_t *out, uint32_t first, uint32_t second) {
  out->half[0] = first;
  out->half[1] = second;
  return out;
}

// The four half accessors pick the half by rank, not position, and the setters leave the other
// half as it is.
void tpe_bigint_set_high(tpe_bigint_t *v, uint32_t high) { v->half[v->order ? 0 : 1] = high; }
void tpe_bigint_set_low(tpe_bigint_t *v, uint32_t low) { v->half[v->order ? 1 : 0] = low; }
uint32_t tpe_bigint_get_high(const tpe_bigint_t *v) { return v->half[v->order ? 0 : 1]; }
uint32_t tpe_bigint_get_low(const tpe_bigint_t *v) { return v->half[v->order ? 1 : 0]; }

int8_t tpe_bigint_low_byte(const tpe_bigint_t *v) { return static_cast<int8_t>(bits_of(v) & 0xFF); }
// The low cuts drop the upper bits without a range test: 70000 gives 4464 as a 16-bit value.
int16_t tpe_bigint_low_int16(const tpe_bigint_t *v) { return static_cast<int16_t>(bits_of(v) & 0xFFFF); }
int32_t tpe_bigint_low_int32(const tpe_bigint_t *v) { return static_cast<int32_t>(bits_of(v) & 0xFFFFFFFFu); }
int8_t tpe_bigint_low_byte_entry(const tpe_bigint_t *v) { return tpe_bigint_low_byte(v); }
int16_t tpe_bigint_low_int16_entry(const tpe_bigint_t *v) { return tpe_bigint_low_int16(v); }
int32_t tpe_bigint_low_int32_entry(const tpe_bigint_t *v) { return tpe_bigint_low_int32(v); }

int tpe_bigint_to_integer(const tpe_bigint_t *v, int32_t *out) {
  double x = tpe_bigint_to_double(v);
  // Both limits are exact as doubles, and a BIGINT large enough to be rounded is far outside them,
  // so the test is exact. On overflow out stays unwritten.
  if (x > 2147483647.0 || x < -2147483648.0) return TPE_ERR_OVERFLOW;
  *out = static_cast<int32_t>(value_of(v));
  return 0;
}

int tpe_bigint_compare(const tpe_bigint_t *a, const tpe_bigint_t *b) {
  // Compares the assembled values, so records with different order fields compare correctly.
  int64_t x = value_of(a), y = value_of(b);
  return (x > y) - (x < y);
}

// --- conversions -----------------------------------------------------------------

int tpe_bigint_from_double(tpe_bigint_t *out, double x, int *code) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. Past
  // this test the cast is defined and cuts toward zero: -2.7 gives -2.
  if (!(x < kTwo63 && x >= kMinusTwo63)) return finish(code, TPE_ERR_OVERFLOW);
  set(out, static_cast<int64_t>(x));
  return finish(code, 0);
}

// The form without an error code: NaN gives 0 and values out of range stop at the nearer limit,
// because casting them would be undefined.
tpe_bigint_t *tpe_bigint_from_double_raw(tpe_bigint_t *out, double x) {
  if (x != x) return set(out, 0);
  if (x >= kTwo63) return set(out, INT64_MAX);
  if (x < kMinusTwo63) return set(out, INT64_MIN);
  return set(out, static_cast<int64_t>(x));
}

int tpe_bigint_from_text(tpe_bigint_t *out, const char *text, int *code) {
  tpe_numeric_t v;
  int32_t len = text ? static_cast<int32_t>(strlen(text)) : 0;
  // Going through NUMERIC lets exponents and fractions be read without the rounding of a double:
  // "1.5e3" gives 1500.
  int rc = tpe_to_numeric(SQL_CHAR, len, text, " ", 20, &v);
  if (rc) return finish(code, rc);
  return tpe_bigint_from_numeric(out, &v, code);
}

int tpe_bigint_from_numeric(tpe_bigint_t *out, const tpe_numeric_t *v, int *code) {
  const numeric_limits_t &limits = numeric_limits();
  if (limits.rc) return finish(code, limits.rc);
  tpe_numeric_t d1, d2;
  // The range is tested by the signs of max - v and v - min. It applies before the fraction is
  // cut, so 9223372036854775807.5 overflows.
  int rc = tpe_numeric_sub(&limits.max, v, &d1);
  if (rc == 0) rc = tpe_numeric_sub(v, &limits.min, &d2);
  if (rc) return finish(code, rc);
  if (numeric_negative(&d1) || numeric_negative(&d2)) return finish(code, TPE_ERR_OVERFLOW);
  if (tpe_numeric_is_zero(&d2)) {
    set(out, INT64_MIN);
    return finish(code, 0);
  }
  // In range: read the integer digits of the magnitude exactly.
  tpe_numeric_t m = *v;
  bool negative = numeric_negative(&m);
  // The digit loop needs the digits of a positive number; the sign was saved first because m is
  // overwritten here.
  if (negative) tpe_numeric_negate(v, &m);
  rc = tpe_numeric_normalize(&m);
  if (rc) return finish(code, rc);
  int32_t nd = m.len - 1;
  // The low seven bits hold the exponent plus 64. e is the number of base-100 digits before the
  // point, and is zero or less for magnitudes below 1.
  int32_t e = (m.exp & 0x7F) - 64;
  uint64_t magnitude = 0;
  // 12345.67 has the digits 1, 23, 45, 67 and e = 3, so the loop gives 1, 123, 12345 and drops the
  // fraction. Where the digits run out, zeros follow: the digit 1 with e = 4 gives 1000000. The
  // range test above keeps e small enough for 64 bits.
  for (int32_t i = 0; i < e; i++) magnitude = magnitude * 100 + (i < nd ? m.digits[i] : 0);
  set(out, negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
  return finish(code, 0);
}

int tpe_bigint_to_chars(const tpe_bigint_t *v, char *out, int32_t limit, const char *) {
  // The longest text, "-9223372036854775808", takes 20 characters and a zero byte.
  char text[24];
  int len = snprintf(text, sizeof text, "%" PRId64, value_of(v));
  // limit counts characters without the terminator, so out needs limit + 1 bytes. A text that is
  // too long writes nothing.
  if (len > limit) return TPE_ERR_TRUNCATED;
  memcpy(out, text, static_cast<size_t>(len) + 1);
  return 0;
}

// --- arithmetic --------------------------------------------------------------------

int tpe_bigint_add(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b) {
  int64_t r;
  // Both operands are read before out is written, so out may be the same record as a or b. On
  // overflow it keeps its old value; the other operations work likewise.
  if (__builtin_add_overflow(value_of(a), value_of(b), &r)) return TPE_ERR_OVERFLOW;
  set(out, r);
  return 0;
}

int tpe_bigint_add_int(tpe_bigint_t *out, const tpe_bigint_t *a, int32_t b) {
  int64_t r;
  if (__builtin_add_overflow(value_of(a), static_cast<int64_t>(b), &r)) return TPE_ERR_OVERFLOW;
  set(out, r);
  return 0;
}

int tpe_bigint_sub(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b) {
  int64_t r;
  if (__builtin_sub_overflow(value_of(a), value_of(b), &r)) return TPE_ERR_OVERFLOW;
  set(out, r);
  return 0;
}

int tpe_bigint_mul(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b) {
  int64_t r;
  // The product is tested before it is stored: 2^32 times 2^31 is 2^63, one past the largest
  // value, and overflows.
  if (__builtin_mul_overflow(value_of(a), value_of(b), &r)) return TPE_ERR_OVERFLOW;
  set(out, r);
  return 0;
}

int tpe_bigint_div(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b) {
  int64_t x = value_of(a), y = value_of(b);
  if (y == 0) return TPE_ERR_DIVIDE_BY_ZERO;
  // The quotient would be 2^63, which has no BIGINT form, and the division itself would be
  // undefined. Other quotients cut toward zero: -7 / 2 gives -3.
  if (x == INT64_MIN && y == -1) return TPE_ERR_OVERFLOW;
  set(out, x / y);
  return 0;
}

int tpe_bigint_mod(tpe_bigint_t *out, const tpe_bigint_t *a, const tpe_bigint_t *b) {
  int64_t x = value_of(a), y = value_of(b);
  if (y == 0) return TPE_ERR_DIVIDE_BY_ZERO;
  // The remainder would be 0, but C++ leaves it undefined when the quotient does not fit.
  // Otherwise the sign follows the dividend: -7 % 3 gives -1.
  if (x == INT64_MIN && y == -1) return TPE_ERR_OVERFLOW;
  set(out, x % y);
  return 0;
}

// --- text helpers ------------------------------------------------------------------

int64_t tpe_bigint_parse(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || (*p >= 9 && *p <= 13)) p++;
  bool negative = false;
  // Steps over either sign but remembers only a minus; a second sign ends the number at once and
  // gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    int64_t r;
    if (!__builtin_mul_overflow(v, 10, &r)) v = r;
    if (!__builtin_add_overflow(v, static_cast<int64_t>(*p - '0'), &r)) v = r;
  }
  return negative ? -v : v;
}

const char *tpe_skip_blanks(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') text++;
  return text;
}

char *tpe_key_invert(char *text) {
  // Measured before the loop, because a byte 0x7F turns into zero and would end a search for the
  // terminator too early.
  size_t len = strlen(text);
  // The exclusive-or flips the low seven bits, which reverses the order of ASCII characters: 'a'
  // (0x61) becomes 0x1E and 'b' (0x62) the smaller 0x1D.
  for (size_t i = 0; i < len; i++) text[i] = static_cast<char>(text[i] ^ 0x7F);
  return text;
}

char *tpe_key_invert_entry(char *text) { return tpe_key_invert(text); }
