// Value comparison on the stored layouts.
#include "public/generic/tpe_compare.h"

#include <strings.h>

#include <cstring>

namespace {

// Orders two SQL values of one type by their stored bytes. tpe_compare_by_type picks the rule from
// the type code, hands the order back through out and keeps its return value for the status, so a
// caller must test the status before it reads out. Fixed-size numbers are copied out with load,
// because the pointers may be unaligned, and then go through order. Dates and times go field by
// field, while CHAR, NUMERIC and binary values have byte rules of their own. No state is kept
// between calls.
template <typename T>
T load(const void *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Each test gives 1 or 0, so the difference is 1, 0 or -1. Subtracting the values themselves could
// overflow, for example INT32_MIN - 1.
template <typename T>
int order(T a, T b) {
  return (a > b) - (a < b);  // 0 for NaN
}

// Zero needs its own test because its exponent byte 0xC1 has the high bit set: by bytes alone, a
// positive value with exponent byte 0xC0 would sort below zero.
bool canonical_zero(const tpe_numeric_t *v) { return v->len == 2 && v->exp == 0xC1 && v->digits[0] == 0; }

// Bytes in use from the exponent byte on, bounded by the record's size.
int32_t numeric_bytes(const tpe_numeric_t *v) {
  // With at most 17 bytes, numeric_byte reads digits[15] at the furthest, whatever the stored
  // length says.
  int32_t n = v->len;
  return n < 0 ? 0 : n > 17 ? 17 : n;
}

// A byte past the value's length reads as 0, so a shorter value compares as if padded with zero
// digits, and leftover bytes behind its length have no effect.
uint8_t numeric_byte(const tpe_numeric_t *v, int32_t n, int32_t i) {
  if (i >= n) return 0;
  return i == 0 ? v->exp : v->digits[i - 1];
}

// Equal prefixes of `common` bytes: a blank rest of the longer value makes
// the values equal (when pad is set), anything else makes it the greater.
int tail_order(const uint8_t *a, int32_t la, const uint8_t *b, int32_t lb, int32_t common, bool pad) {
  if (la == lb) return 0;
  const uint8_t *rest = la > lb ? a : b;
  int32_t len = la > lb ? la : lb;
  // With pad, "ab" equals "ab" plus two blanks. "ab" plus a tab is greater than "ab", although a
  // tab is a smaller byte than a blank.
  if (pad) {
    int32_t i = common;
    while (i < len && rest[i] == ' ') i++;
    if (i == len) return 0;
  }
  return la > lb ? 1 : -1;
}

int binary_order(const uint8_t *a, int32_t la, const uint8_t *b, int32_t lb, bool pad) {
  if (la < 0) la = 0;
  if (lb < 0) lb = 0;
  int32_t common = la < lb ? la : lb;
  // memcmp compares unsigned bytes, so 0x80 is above 0x7F. Its result may be any nonzero number,
  // hence the reduction to -1 or 1.
  int c = common > 0 ? memcmp(a, b, static_cast<size_t>(common)) : 0;
  if (c) return c < 0 ? -1 : 1;
  return tail_order(a, la, b, lb, common, pad);
}

}  // namespace

int tpe_compare_char(int32_t len_a, const char *a, int32_t len_b, const char *b, int case_flag, int *out) {
  // A null pointer becomes an empty value, which then equals a value made only of blanks.
  if (!a || len_a < 0) len_a = 0;
  if (!b || len_b < 0) len_b = 0;
  int32_t n = len_a < len_b ? len_a : len_b;
  if (n > 0) {
    int c =
        case_flag == 1 ? strncasecmp(a, b, static_cast<size_t>(n)) : strncmp(a, b, static_cast<size_t>(n));
    if (c) {
      *out = c < 0 ? -1 : 1;
      return 0;
    }
  }
  // Only the longer value has a rest to scan. For "ab" against "ab cde", n is 2, i stops at 3 and
  // len is 6, so out becomes -3.
  const char *rest = len_a > len_b ? a : b;
  int32_t len = len_a > len_b ? len_a : len_b;
  int32_t i = n;
  while (i < len && rest[i] == ' ') i++;
  *out = i == len ? 0 : len_a > len_b ? len - i : -(len - i);
  return 0;
}

int tpe_compare_char_plain(int32_t len_a, const char *a, int32_t len_b, const char *b, int *out) {
  return tpe_compare_char(len_a, a, len_b, b, 0, out);
}

int tpe_numeric_compare(int32_t, const tpe_numeric_t *a, int32_t, const tpe_numeric_t *b, int *out) {
  bool za = canonical_zero(a), zb = canonical_zero(b);
  if (za && zb) {
    *out = 0;
    return 0;
  }
  if (za || zb) {
    // Zero is below a positive value and above a negative one.
    const tpe_numeric_t *other = za ? b : a;
    // The high bit of the exponent byte is set for positive values. If a is zero and b has
    // exponent byte 0x3E, sign is -1 and out becomes 1: zero is above the negative value.
    int sign = (other->exp & 0x80) ? 1 : -1;
    *out = za ? -sign : sign;
    return 0;
  }
  int32_t na = numeric_bytes(a), nb = numeric_bytes(b);
  int32_t n = na > nb ? na : nb;
  // The exponent byte is compared first and carries the sign, so a negative value falls below a
  // positive one before any digit is looked at.
  for (int32_t i = 0; i < n; i++) {
    uint8_t x = numeric_byte(a, na, i), y = numeric_byte(b, nb, i);
    if (x != y) {
      *out = x < y ? -1 : 1;
      return 0;
    }
  }
  *out = 0;
  return 0;
}

int tpe_compare_bigint(const void *a, const void *b) { return order(load<int64_t>(a), load<int64_t>(b)); }

int tpe_compare_date(const tpe_date_t *a, const tpe_date_t *b) {
  // A nonzero order counts as true and ends the comparison, so a later field matters only when all
  // earlier ones are equal: 2023-12-31 is below 2024-01-01 by the year alone.
  if (int c = order(a->year, b->year)) return c;
  if (int c = order(a->month, b->month)) return c;
  return order(a->day, b->day);
}

int tpe_compare_time(const tpe_time_t *a, const tpe_time_t *b) {
  if (int c = order(a->hour, b->hour)) return c;
  if (int c = order(a->minute, b->minute)) return c;
  if (int c = order(a->second, b->second)) return c;
  return order(a->ms, b->ms);
}

int tpe_compare_timestamp(const tpe_timestamp_t *a, const tpe_timestamp_t *b) {
  if (int c = tpe_compare_date(&a->date, &b->date)) return c;
  return tpe_compare_time(&a->time, &b->time);
}

int tpe_compare_binary(const void *a, const void *b) {
  const uint8_t *pa = static_cast<const uint8_t *>(a), *pb = static_cast<const uint8_t *>(b);
  // The data starts after a 4-byte count, which is copied out with load because the value may lie
  // at any address.
  return binary_order(pa + 4, load<int32_t>(pa), pb + 4, load<int32_t>(pb), true);
}

int tpe_compare_bytes(const void *a, int32_t len_a, const void *b, int32_t len_b, int pad) {
  // This test comes before the null test, so a null string of length 0 equals a non-null empty
  // one. A null against blanks still gives -1, even with pad set.
  if (len_a <= 0 && len_b <= 0) return 0;
  if (!a || !b) return !a && !b ? 0 : !a ? -1 : 1;
  return binary_order(static_cast<const uint8_t *>(a), len_a, static_cast<const uint8_t *>(b), len_b,
                      pad != 0);
}

int tpe_compare_real_value(float a, float b) { return order(a, b); }
int tpe_compare_double_value(double a, double b) { return order(a, b); }
int tpe_compare_smallint_value(int16_t a, int16_t b) { return order(a, b); }
int tpe_compare_integer_value(int32_t a, int32_t b) { return order(a, b); }
int tpe_compare_tinyint_value(int8_t a, int8_t b) { return order(a, b); }
int tpe_compare_bit_value(uint8_t a, uint8_t b) { return order(a, b); }

int tpe_compare_by_type(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b,
                        int case_flag, int *out) {
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      return tpe_compare_char(len_a, static_cast<const char *>(a), len_b, static_cast<const char *>(b),
                              case_flag, out);
    case SQL_NUMERIC:
    case SQL_MONEY:
      return tpe_numeric_compare(len_a, static_cast<const tpe_numeric_t *>(a), len_b,
                                 static_cast<const tpe_numeric_t *>(b), out);
    case SQL_SMALLINT:
      *out = order(load<int16_t>(a), load<int16_t>(b));
      return 0;
    case SQL_INTEGER:
      *out = order(load<int32_t>(a), load<int32_t>(b));
      return 0;
    case SQL_TINYINT:
      *out = order(load<int8_t>(a), load<int8_t>(b));
      return 0;
    case SQL_BIT:
      *out = order(load<uint8_t>(a), load<uint8_t>(b));
      return 0;
    case SQL_REAL:
      *out = order(load<float>(a), load<float>(b));
      return 0;
    case SQL_DOUBLE:
      *out = order(load<double>(a), load<double>(b));
      return 0;
    case SQL_DATE:
      *out = tpe_compare_date(static_cast<const tpe_date_t *>(a), static_cast<const tpe_date_t *>(b));
      return 0;
    case SQL_TIME:
      *out = tpe_compare_time(static_cast<const tpe_time_t *>(a), static_cast<const tpe_time_t *>(b));
      return 0;
    case SQL_TIMESTAMP:
      *out = tpe_compare_timestamp(static_cast<const tpe_timestamp_t *>(a),
                                   static_cast<const tpe_timestamp_t *>(b));
      return 0;
    // The count inside each value is used here; len_a and len_b are ignored.
    case SQL_BINARY:
    case SQL_VARBINARY:
      *out = tpe_compare_binary(a, b);
      return 0;
    case SQL_BIGINT:
      *out = tpe_compare_bigint(a, b);
      return 0;
    default:
      return -1;
  }
}

int tpe_compare_by_type_entry(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b,
                              int case_flag, int *out) {
  return tpe_compare_by_type(code, len_a, a, len_b, b, case_flag, out);
}

int tpe_compare_values(int32_t code, int32_t len_a, const void *a, int32_t len_b, const void *b, int *out) {
  return tpe_compare_by_type(code, len_a, a, len_b, b, 0, out);
}
