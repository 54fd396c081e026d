// Number formatting and binary literals.
#include "public/generic/tpe_numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {
constexpr int kOutOfRange = -20128;
constexpr int32_t kMaxBinaryBytes = 65500;

const char kDigitTable[] = "0123456789";

int write_integer(int64_t value, int32_t n, char *buf, int32_t *count) {
  char tmp[24];
  char *end = tmp + sizeof tmp;
  char *p = end;
  uint64_t m = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (m >= 100) {
    p -= 2;
    memcpy(p, tpe_digit_pairs + 2 * (m % 100), 2);
    m /= 100;
  }
  if (m >= 10) {
    p -= 2;
    memcpy(p, tpe_digit_pairs + 2 * m, 2);
  } else {
    *--p = kDigitTable[m];
  }
  if (value < 0) *--p = '-';
  int32_t len = static_cast<int32_t>(end - p);
  if (count) *count = len;
  if (n < len + 1) return TPE_ERR_OVERFLOW;
  memcpy(buf, p, static_cast<size_t>(len));
  buf[len] = '\0';
  return 0;
}

// Digits of a REAL or DOUBLE value before layout: the exact binary value's
// significant digits (at most 340), the first of them when the layout needs
// no more, or the 19 of tpe_double_digits below 2e9.
struct digit_string_t {
  char d[400] = {};
  int32_t count = 0;
  int32_t point = 0;
  bool negative = false;
};

constexpr int32_t kExactDigits = 340;

// Exact decimal digits of |x| >= 2e9: glibc prints the exact binary value, so
// "%.339e" gives 340 correctly rounded significant digits and "%.0f" every
// integer digit (a value this large has no fraction a REAL can hold). Slow for
// large magnitudes; the road every shorter one must agree with.
void exact_digits(double x, bool real, digit_string_t *ds) {
  char tmp[420];
  double v = std::fabs(x);
  if (real) {
    int len = snprintf(tmp, sizeof tmp, "%.0f", v);
    memcpy(ds->d, tmp, static_cast<size_t>(len));
    ds->count = len;
    ds->point = len;
    return;
  }
  snprintf(tmp, sizeof tmp, "%.339e", v);
  // "d.ddd...e+XXX": the first digit, the point, 339 digits, the exponent.
  ds->d[0] = tmp[0];
  memcpy(ds->d + 1, tmp + 2, 339);
  ds->count = kExactDigits;
  ds->point = atoi(tmp + 2 + 339 + 1) + 1;
}

// The whole exact expansion of 2e9 <= v < 2^128 by integer arithmetic: the
// integer part in blocks of 19 digits, then the fraction, which below 2^53
// has at most 22 bits, so each product by 10 is exact and the digits end
// after at most 22 of them.
void integer_digits(double v, digit_string_t *ds) {
  constexpr uint64_t kBlock = 10000000000000000000ULL;  // 10^19
  unsigned __int128 m = static_cast<unsigned __int128>(v);
  char tmp[48];
  char *end = tmp + sizeof tmp;
  char *q = end;
  while (m >= kBlock) {
    uint64_t low = static_cast<uint64_t>(m % kBlock);
    m /= kBlock;
    for (int i = 0; i < 19; i++, low /= 10) *--q = kDigitTable[low % 10];
  }
  uint64_t high = static_cast<uint64_t>(m);
  do {
    *--q = kDigitTable[high % 10];
    high /= 10;
  } while (high != 0);
  int32_t len = static_cast<int32_t>(end - q);
  memcpy(ds->d, q, static_cast<size_t>(len));
  ds->count = len;
  ds->point = len;
  double f = v - std::floor(v);
  while (f > 0 && ds->count < kExactDigits) {
    f *= 10;
    int digit = static_cast<int>(f);
    ds->d[ds->count++] = kDigitTable[digit];
    f -= digit;
  }
}

// The first `precision` significant digits of v >= 2^128, rounded by printf.
// Such a value is an integer, so the layout never rounds its digits: it reads
// the point and at most the first m digits as they are. Rounding down leaves
// every digit exact; rounding up adds one to the last digit that is not a 9
// and turns the 9s after it into zeros, so the first m are exact unless only
// zeros follow them. False when the digits cannot tell.
bool rounded_digits(double v, int32_t m, int32_t precision, digit_string_t *ds) {
  char tmp[kExactDigits + 16];
  snprintf(tmp, sizeof tmp, "%.*e", precision - 1, v);
  // "d.ddd...e+XXX" as in exact_digits.
  ds->d[0] = tmp[0];
  memcpy(ds->d + 1, tmp + 2, static_cast<size_t>(precision - 1));
  ds->count = precision;
  ds->point = atoi(tmp + precision + 2) + 1;
  if (precision >= ds->point) return true;  // every digit of the integer: nothing was rounded
  for (int32_t i = m; i < precision; i++)
    if (ds->d[i] != '0') return true;
  return false;
}

// Digits of |x| >= 2e9 for a layout of at most m digits: the same text as
// the exact expansion gives, at a cost that grows with m instead of with the
// magnitude. Below 2^128 the expansion itself; above, three guard digits
// settle nearly every value, and a run of 0s past m (or of 9s a carry made
// zeros) takes a longer form, then the exact road.
void leading_digits(double x, bool real, int32_t m, digit_string_t *ds) {
  double v = std::fabs(x);
  if (v < 0x1p128) {
    integer_digits(v, ds);
    return;
  }
  if (m < 1) m = 1;
  if (m < kExactDigits - 30) {
    if (rounded_digits(v, m, m + 3, ds)) return;
    // No more than the integer's own digits, which need no rounding.
    if (rounded_digits(v, m, m + 27 < ds->point ? m + 27 : ds->point, ds)) return;
  }
  exact_digits(x, real, ds);
}

int float_to_chars(double x, bool real, bool full, int32_t n, char *buf, int32_t *negative, int32_t *point,
                   int32_t *written) {
  if (negative) *negative = 0;
  if (point) *point = 0;
  if (written) *written = 0;
  if (n < 1) return TPE_ERR_TRUNCATED;
  buf[0] = '\0';
  if (!std::isfinite(x)) return kOutOfRange;

  digit_string_t ds;
  ds.negative = x < 0;
  if (x > -2e9 && x < 2e9) {
    int32_t neg = 0;
    tpe_double_digits(x, 20, &ds.point, &neg, ds.d);
    ds.count = static_cast<int32_t>(strlen(ds.d));
  } else if (full) {
    exact_digits(x, real, &ds);
  } else {
    // The layout below reads at most the first r - 1 digits as they are (r
    // counts the characters after the sign); past them it only rounds, which
    // the integers that take the C library's digits never need.
    int32_t r = n - 1 - (ds.negative ? 1 : 0);
    leading_digits(x, real, r - 1, &ds);
  }
  int32_t p = ds.point;
  if (negative) *negative = ds.negative ? 1 : 0;
  if (point) *point = p >= 0 ? p : 0;
  if (real ? (p < -98 || p > 100) : (p < -998 || p > 1000)) return kOutOfRange;

  char out[420];
  int32_t len = 0;
  int32_t r = n - 1;
  if (ds.negative) {
    out[len++] = '-';
    r--;
  }
  char *dig = ds.d;
  int32_t cnt = ds.count;
  while (cnt > p && cnt > 0 && dig[cnt - 1] == '0') cnt--;

  int32_t k = real ? cnt - std::abs(p) : cnt - p;
  int32_t room = p <= 0 ? r - 2 : r - p - 1;
  // When the zeros after the point already fill the room, rounding could only
  // drop every digit: leave them for the exponent form instead.
  bool zeros_fill_room = p < 0 && -p >= room;
  if (k > room && room > 0 && !zeros_fill_room) {
    while (k > room && cnt > 1) {
      char dropped = dig[--cnt];
      // Each digit rounds the one before it; a 9 stops the carry.
      if (dropped >= '5' && dig[cnt - 1] != '9') dig[cnt - 1]++;
      k--;
    }
    // Zeros left at the end by the rounding go, but one digit of the room
    // stays, so a rounded value still shows its point ("1.0" for 1.03).
    while (k > 1 && cnt > 1 && dig[cnt - 1] == '0') {
      cnt--;
      k--;
    }
  }

  int rc = 0;
  bool fixed = p >= 0 ? cnt <= r - 1 : -p + cnt <= r - 2;
  if (fixed) {
    int32_t limit = len + (r > 0 ? r : 0);  // characters this text may reach
    auto put = [&](char c) {
      if (len >= limit) {
        rc = TPE_ERR_TRUNCATED;
        return false;
      }
      out[len++] = c;
      return true;
    };
    int32_t i = 0;
    bool ok = true;
    if (p <= 0) {
      ok = put('0');
    } else {
      for (; i < p && ok; i++) ok = put(dig[i]);
    }
    if (ok && i < cnt) {
      ok = put('.');
      for (int32_t z = 0; ok && z < -p; z++) ok = put('0');
      for (; ok && i < cnt; i++) ok = put(dig[i]);
    }
  } else {
    if (r - 5 < 1) return TPE_ERR_OVERFLOW;
    r -= 6;
    out[len++] = cnt > 0 ? dig[0] : '0';
    if (cnt > 1) {
      if (r >= 2) {
        out[len++] = '.';
        r--;
        for (int32_t i = 1; i < cnt && r > 0; i++, r--) out[len++] = dig[i];
      } else {
        rc = TPE_ERR_TRUNCATED;
      }
    }
    out[len++] = 'E';
    if (p > 0) out[len++] = '+';
    len += snprintf(out + len, sizeof out - static_cast<size_t>(len), "%d", p - 1);
  }
  if (len > n - 1) len = n - 1;  // the layout rules keep within r; stay safe
  memcpy(buf, out, static_cast<size_t>(len));
  buf[len] = '\0';
  if (written) *written = len;
  return rc;
}

// Rewrites glibc's exponent ("e+09") with at least three digits ("e+009"),
// the width the column layouts count on. Returns the new length.
int widen_exponent(char *text, int len) {
  char *e = strchr(text, 'e');
  if (!e) return len;
  char *digits = e + 2;
  int nd = static_cast<int>(strlen(digits));
  if (nd >= 3) return len;
  int shift = 3 - nd;
  memmove(digits + shift, digits, static_cast<size_t>(nd) + 1);
  memset(digits, '0', static_cast<size_t>(shift));
  return len + shift;
}

void format_float(double value, int significant, int threshold, int exp_len, char *buf, int32_t i, int32_t d,
                  int no_pad) {
  if (!std::isfinite(value)) {
    if (i < 0 || d < 0) {
      buf[0] = '\0';
      return;
    }
    tpe_fill_hashes(buf, i, d);
    return;
  }
  char text[48];
  int len = snprintf(text, sizeof text, "%.*e", significant - 1, value);
  widen_exponent(text, len);
  tpe_format_float_text(text, buf, i, d, threshold, significant, exp_len, no_pad);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void store_i32(void *dst, int32_t v) { memcpy(dst, &v, sizeof v); }
int32_t load_i32(const void *src) {
  int32_t v;
  memcpy(&v, src, sizeof v);
  return v;
}

}  // namespace

// --- integer writers ----------------------------------------------------------

int tpe_tinyint_to_chars(int32_t value, int32_t n, char *buf, int32_t *count) {
  return write_integer(static_cast<int8_t>(value), n, buf, count);
}

int tpe_smallint_to_chars(int32_t value, int32_t n, char *buf, int32_t *count) {
  return write_integer(static_cast<int16_t>(value), n, buf, count);
}

int tpe_integer_to_chars(int32_t value, int32_t n, char *buf, int32_t *count) {
  return write_integer(value, n, buf, count);
}

int32_t tpe_int_digit_count(int32_t value) {
  int32_t count = value < 0 ? 2 : 1;
  uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  while (m >= 10) {
    m /= 10;
    count++;
  }
  return count;
}

// --- REAL and DOUBLE text -------------------------------------------------------

void tpe_double_digits(double x, int32_t a, int32_t *point, int32_t *negative, char *buf) {
  *negative = x < 0 ? 1 : 0;
  *point = 0;
  if (a < 1) return;
  memset(buf, 0, static_cast<size_t>(a));
  double v = std::fabs(x);
  // Infinity and NaN have no digits; the buffer stays zero.
  if (!std::isfinite(v)) return;
  int32_t nd = 0;
  double f;
  if (v >= 1) {
    // Beyond the documented range only the integer digits are right. Past
    // the 64-bit range they are the exact expansion's (such a double has no
    // fraction): an integer part there would overflow the digit step below.
    if (v < 9.2e18) {
      char tmp[24];
      int32_t len = 0;
      int64_t m = static_cast<int64_t>(v);
      write_integer(m, sizeof tmp, tmp, &len);
      f = v - static_cast<double>(m);
      for (int32_t i = 0; i < len && nd < a - 1; i++) buf[nd++] = tmp[i];
      *point = len;
    } else {
      digit_string_t ds;
      leading_digits(v, false, a - 1, &ds);
      for (int32_t i = 0; i < ds.point && nd < a - 1; i++) buf[nd++] = ds.d[i];
      *point = ds.point;
      f = 0;
    }
  } else if (v > 0) {
    int32_t zeros = 0;
    while (static_cast<int64_t>(v * 10) == 0) {
      v *= 10;
      zeros++;
    }
    *point = -zeros;
    f = v;
  } else {
    if (a > 1) buf[0] = '0';
    return;
  }
  while (f > 0 && nd < a - 1) {
    f *= 10;
    int digit = static_cast<int>(f);
    buf[nd++] = kDigitTable[digit];
    f -= digit;
  }
}

int tpe_double_to_chars(double x, int32_t n, char *buf, int32_t *negative, int32_t *point, int32_t *written) {
  return float_to_chars(x, false, false, n, buf, negative, point, written);
}

int tpe_real_to_chars(float x, int32_t n, char *buf, int32_t *negative, int32_t *point, int32_t *written) {
  return float_to_chars(x, true, false, n, buf, negative, point, written);
}

int tpe_double_to_chars_exact(double x, int32_t n, char *buf, int32_t *negative, int32_t *point,
                              int32_t *written) {
  return float_to_chars(x, false, true, n, buf, negative, point, written);
}

int tpe_real_to_chars_exact(float x, int32_t n, char *buf, int32_t *negative, int32_t *point,
                            int32_t *written) {
  return float_to_chars(x, true, true, n, buf, negative, point, written);
}

// --- report column layout -------------------------------------------------------

void tpe_format_real(float value, char *buf, int32_t i, int32_t d, int no_pad) {
  format_float(value, 7, 11, 13, buf, i, d, no_pad);
}

void tpe_format_double(double value, char *buf, int32_t i, int32_t d, int no_pad) {
  format_float(value, 15, 19, 21, buf, i, d, no_pad);
}

void tpe_fill_hashes(char *buf, int32_t i, int32_t d) {
  char *p = buf;
  for (int32_t k = 0; k < i + 1; k++) *p++ = '#';
  if (d >= 1) {
    *p++ = '.';
    for (int32_t k = 0; k < d; k++) *p++ = '#';
  }
  *p = '\0';
}

void tpe_format_float_text(const char *text, char *buf, int32_t i, int32_t d, int32_t t, int32_t c,
                           int32_t len, int no_pad) {
  buf[0] = '\0';
  if (i < 0 || d < 0) return;
  int32_t s = text[0] == '-' ? 1 : 0;
  // A text too short to hold c mantissa digits and an exponent has no layout.
  if (c < 1 || static_cast<int32_t>(strlen(text)) < s + c + 3) {
    tpe_fill_hashes(buf, i, d);
    return;
  }
  int16_t g = static_cast<int16_t>(os_atoi(text + s + c + 2));
  int32_t w = i + d + 2;

  if (-d <= g && g < i && !(g < 0 && d == 0)) {
    char mant[32];
    int32_t nm = c < 31 ? c : 31;
    mant[0] = text[s];
    for (int32_t k = 1; k < nm; k++) mant[k] = text[s + 1 + k];
    // Written straight into buf and cut at w while writing, so a long
    // fraction never passes the width the caller sized buf for.
    int32_t limit = no_pad ? INT32_MAX : w;
    int32_t n = 0;
    auto put = [&](char ch) {
      if (n < limit) buf[n++] = ch;
    };
    int32_t taken = g + 1 < nm ? g + 1 : nm;  // integer digits from the mantissa
    int32_t int_chars = g >= 0 ? taken + (g - nm + 1 > 0 ? g - nm + 1 : 0) : 1;
    int32_t blanks = g >= 0 ? i + 1 - s - int_chars : i - s;
    if (!no_pad)
      for (int32_t k = 0; k < blanks; k++) put(' ');
    if (s) put('-');
    if (i == 0) {
      if (!s) put(' ');
    } else if (g >= 0) {
      for (int32_t k = 0; k < taken; k++) put(mant[k]);
      for (int32_t k = 0; k < g - nm + 1; k++) put('0');
    } else {
      put('0');
    }
    bool point = d >= 1;
    if (point) {
      put('.');
      if (g >= 0) {
        if (taken == nm) put('0');
        for (int32_t k = taken; k < nm; k++) put(mant[k]);
      } else {
        int32_t zeros = -g - 1;
        int32_t shown = zeros > d - nm ? d + g + 1 : nm;
        for (int32_t k = 0; k < zeros; k++) put('0');
        for (int32_t k = 0; k < shown; k++) put(mant[k]);
      }
    }
    if (!no_pad)
      while (n < w) put(point ? '0' : ' ');
    buf[n] = '\0';
    return;
  }
  if (d < t) {
    tpe_fill_hashes(buf, i, d);
    return;
  }
  int32_t n = 0;
  for (int32_t k = 0; k < w - s - len; k++) buf[n++] = ' ';
  for (const char *q = text; *q && n < w; q++) buf[n++] = *q;
  while (n < w) buf[n++] = ' ';
  buf[n] = '\0';
}

// --- binary literals -----------------------------------------------------------

int tpe_binary_literal(int32_t n, const char *text, void *dst) {
  if (n < 0 || (n > 0 && !text)) return TPE_ERR_BAD_TYPES;
  const char *digits = text;
  int32_t nd = n;
  bool bits = false;
  if (n > 0 && (text[0] == 'x' || text[0] == 'b')) {
    bits = text[0] == 'b';
    digits++;
    nd--;
  }
  int64_t count = bits ? (static_cast<int64_t>(nd) + 7) / 8 : (static_cast<int64_t>(nd) + 1) / 2;
  if (count > kMaxBinaryBytes) return TPE_ERR_OVERFLOW;
  for (int32_t k = 0; k < nd; k++) {
    bool ok = bits ? (digits[k] == '0' || digits[k] == '1') : hex_value(digits[k]) >= 0;
    if (!ok) return TPE_ERR_BAD_TYPES;
  }
  int32_t capacity = load_i32(dst);
  int32_t copied = capacity < 0 ? 0 : (count < capacity ? static_cast<int32_t>(count) : capacity);
  uint8_t *out = static_cast<uint8_t *>(dst) + sizeof(int32_t);
  // Right-aligned packing: the first byte takes what the full bytes leave.
  int32_t per_byte = bits ? 8 : 2;
  int32_t first = nd % per_byte == 0 ? per_byte : nd % per_byte;
  int32_t pos = 0;
  for (int32_t b = 0; b < copied; b++) {
    int32_t take = b == 0 ? first : per_byte;
    uint32_t v = 0;
    for (int32_t k = 0; k < take; k++, pos++)
      v = bits ? (v << 1) | static_cast<uint32_t>(digits[pos] - '0') : (v << 4) | hex_value(digits[pos]);
    out[b] = static_cast<uint8_t>(v);
  }
  if (count <= capacity) store_i32(dst, static_cast<int32_t>(count));
  return 0;
}

int tpe_binary_literal_entry(int32_t n, const char *text, void *dst) {
  return tpe_binary_literal(n, text, dst);
}
