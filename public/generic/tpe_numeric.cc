// NUMERIC values and arithmetic.
//
// Layout (20 bytes): int16 L = 1 + digits in use (1..17); exponent byte X;
// 16 base-100 digit bytes, most significant first; one pad byte. Value
// 0.d1d2... x 100^e. Zero and positive values: X = 0x80 | (e + 64). Negative
// values store the positive form's X complemented and each digit as 99 - d,
// the last one as 100 - d: the digit string is the 100's complement of the
// magnitude, which is what lets addition run on it without sign cases.
#include "public/generic/tpe_numeric.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_bigint.h"
#include "public/generic/tpe_numfmt.h"
#include "public/generic/tpe_scalar.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digit blocks are read as little-endian words");

namespace {
constexpr int kBadPrecision = -20012;
constexpr int kBadScale = -20013;
constexpr int kBadNumber = -20231;

constexpr int32_t kMaxLen = 17;     // exponent byte + 16 digits
constexpr int32_t kMaxDigits = 16;  // base-100 digits kept
constexpr int32_t kMaxTextChars = 256;

// Working copy of a value with room for the digit a carry adds.
struct num_t {
  int32_t len = 0;
  uint8_t x = 0;
  uint8_t d[20] = {};
};

bool positive(uint8_t x) { return (x & 0x80) != 0; }
int32_t exponent_of(uint8_t x) { return positive(x) ? (x & 0x7F) - 64 : ((~x) & 0x7F) - 64; }
uint8_t encode(int32_t e, bool pos) {
  uint8_t x = static_cast<uint8_t>(0x80 | (e + 64));
  return pos ? x : static_cast<uint8_t>(~x);
}

int32_t digit_count(const num_t &w) {
  int32_t n = (w.len > kMaxLen ? kMaxLen : w.len) - 1;
  return n < 0 ? 0 : n;
}

num_t load(const tpe_numeric_t *v) {
  num_t w;
  w.len = v->len;
  w.x = v->exp;
  // Bytes past the digits in use take no part, whatever a sender left there:
  // masked off eight at a time (the digit bytes are in memory order).
  int32_t nd = digit_count(w);
  uint64_t lo, hi;
  memcpy(&lo, v->digits, 8);
  memcpy(&hi, v->digits + 8, 8);
  lo &= nd >= 8 ? ~0ULL : (1ULL << (8 * nd)) - 1;
  hi &= nd <= 8 ? 0 : nd >= 16 ? ~0ULL : (1ULL << (8 * (nd - 8))) - 1;
  memcpy(w.d, &lo, 8);
  memcpy(w.d + 8, &hi, 8);
  return w;
}

void store(const num_t &w, tpe_numeric_t *v) {
  tpe_numeric_t out;
  out.len = static_cast<int16_t>(w.len);
  out.exp = w.x;
  memcpy(out.digits, w.d, kMaxDigits);
  out.pad = 0;
  *v = out;
}

void set_zero(num_t &w) {
  w = num_t();
  w.len = 2;
  w.x = 0xC1;
}

bool is_zero(const num_t &w) { return w.len == 2 && w.x == 0xC1 && w.d[0] == 0; }

// Magnitude digit of a stored digit: complement digits read back.
int32_t magnitude_digit(const num_t &w, int32_t i, int32_t nd) {
  if (positive(w.x)) return w.d[i];
  return i == nd - 1 ? 100 - w.d[i] : 99 - w.d[i];
}

void negate(num_t &w) {
  int32_t nd = digit_count(w);
  w.x = static_cast<uint8_t>(~w.x);
  for (int32_t i = 0; i < nd; i++) w.d[i] = static_cast<uint8_t>(99 - w.d[i]);
  // digit_count keeps nd within kMaxDigits; the bound spelled out here lets
  // the optimizer see the write stays inside d.
  if (nd > 0 && nd <= kMaxDigits) w.d[nd - 1]++;
}

void shift_left(num_t &w, int32_t nd) {
  for (int32_t i = 0; i < nd - 1; i++) w.d[i] = w.d[i + 1];
  w.d[nd - 1] = 0;
}

int normalize(num_t &w) {
  if (w.len > kMaxLen) w.len = kMaxLen;
  if (w.len <= 0) {
    set_zero(w);
    return 0;
  }
  int32_t nd = w.len - 1;
  for (int32_t i = nd; i < static_cast<int32_t>(sizeof w.d); i++) w.d[i] = 0;
  // An exponent byte of 0 is a negative value's largest exponent, not a stray
  // byte: reading it as 0x80 would turn -9.9E125 into a tiny positive value.
  bool pos = positive(w.x);
  int32_t e = exponent_of(w.x);
  int rc = 0;
  if (pos) {
    while (nd > 1 && w.d[nd - 1] == 0) nd--;
    while (nd > 1 && w.d[0] == 0) {
      if (e - 1 < -63) {
        rc = TPE_ERR_OVERFLOW;
        break;
      }
      shift_left(w, nd);
      nd--;
      e--;
    }
    bool zero = true;
    for (int32_t i = 0; i < nd; i++) zero = zero && w.d[i] == 0;
    if (zero) {
      set_zero(w);
      return 0;
    }
  } else {
    // A trailing stored 0 is the complement's way of writing one place less
    // (.., a, 0 over m places equals .., a over m - 1): sums whose 17th digit
    // was dropped leave it, and the text form cannot read it.
    while (nd > 1 && w.d[nd - 1] == 0) nd--;
    if (nd == 1 && w.d[0] == 0) {
      if (e + 1 > 63) return TPE_ERR_OVERFLOW;
      w.d[0] = 99;
      e++;
    }
    while (nd >= 2 && w.d[nd - 1] == 100 && w.d[nd - 2] == 99) {
      w.d[nd - 2] = 100;
      w.d[nd - 1] = 0;
      nd--;
    }
    while (nd > 1 && w.d[0] == 99) {
      if (e == -64) {
        rc = TPE_ERR_OVERFLOW;
        break;
      }
      shift_left(w, nd);
      nd--;
      e--;
    }
    while (nd > 1 && w.d[nd - 1] == 100) {
      w.d[nd - 1] = 0;
      nd--;
      w.d[nd - 1]++;
    }
    bool zero = nd == 0 || w.d[nd - 1] == 100;
    for (int32_t i = 0; zero && i < nd - 1; i++) zero = w.d[i] == 99;
    if (zero) {
      set_zero(w);
      return 0;
    }
  }
  w.len = nd + 1;
  w.x = encode(e, pos);
  return rc;
}

// Digit sums from place `last` up to the first, carry-in `carry`; returns the
// carry out of the first place.
int32_t add_places(const uint8_t *a, const uint8_t *b, uint8_t *r, int32_t last, int32_t carry) {
  for (int32_t i = last; i >= 0; i--) {
    int32_t s = a[i] + b[i] + carry;
    if (s > 200) s = 200;
    carry = s >= 100 ? 1 : 0;
    r[i] = static_cast<uint8_t>(s - 100 * carry);
  }
  return carry;
}

// The digit strings of a valid working value are zero past its digit count,
// which lets the copies below move whole 16-byte blocks.
int add(const num_t &a0, const num_t &b0, num_t &out) {
  if (is_zero(a0)) {
    out = b0;
    return normalize(out);
  }
  if (is_zero(b0)) {
    out = a0;
    return 0;
  }
  int32_t na = digit_count(a0), nb = digit_count(b0);
  bool pa = a0.len <= 0 || positive(a0.x), pb = b0.len <= 0 || positive(b0.x);
  int32_t ea = a0.len <= 0 ? 0 : exponent_of(a0.x), eb = b0.len <= 0 ? 0 : exponent_of(b0.x);
  if (ea - eb >= kMaxDigits) {
    out = a0;
    return 0;
  }
  if (eb - ea >= kMaxDigits) {
    out = b0;
    return 0;
  }
  uint8_t a[kMaxDigits], b[kMaxDigits];
  memcpy(a, a0.d, kMaxDigits);
  memcpy(b, b0.d, kMaxDigits);
  // Align the smaller exponent: sign-extend on the left, drop past place 16.
  if (ea != eb) {
    bool a_lower = ea < eb;
    uint8_t *lo = a_lower ? a : b;
    int32_t &nlo = a_lower ? na : nb;
    int32_t k = a_lower ? eb - ea : ea - eb;
    uint8_t fill = (a_lower ? pa : pb) ? 0 : 99;
    // As one little-endian 128-bit word, moving digits k places toward the
    // end is a left shift by k bytes; the fill goes into the low k bytes.
    unsigned __int128 word, fills;
    memcpy(&word, lo, kMaxDigits);
    memset(&fills, fill, sizeof fills);
    unsigned __int128 low_bytes = (static_cast<unsigned __int128>(1) << (8 * k)) - 1;
    word = (word << (8 * k)) | (fills & low_bytes);
    memcpy(lo, &word, kMaxDigits);
    nlo = nlo + k < kMaxDigits ? nlo + k : kMaxDigits;
  }
  int32_t t = ea > eb ? ea : eb;
  int32_t v = na > nb ? na : nb;
  // Digits go straight to out (a and b are copies by now); reading them back
  // as a block right after byte stores would stall.
  memset(out.d, 0, sizeof out.d);
  uint8_t *r = out.d;
  int32_t carry = 0;
  if (v > 0) {
    int32_t last = v - 1;
    int32_t s = a[last] + b[last];
    if (s == 100 && !(pa && pb)) {
      // A last digit of 100 is how a negative result writes its last place.
      // Operands of different signs give 0 and a carry when the positive one
      // is at least as large, which is when that carry reaches the front.
      r[last] = 0;
      carry = pa != pb ? add_places(a, b, r, last - 1, 1) : 0;
      if (!carry) {
        r[last] = 100;
        carry = add_places(a, b, r, last - 1, 0);
      }
    } else {
      carry = add_places(a, b, r, last, 0);
    }
  }
  bool pos = pa == pb ? pa : carry != 0;
  if (pa == pb && ((pa && carry) || (!pa && !carry))) {
    if (t + 1 > 63) return TPE_ERR_OVERFLOW;
    for (int32_t k = v; k > 0; k--) r[k] = r[k - 1];
    r[0] = pa ? 1 : 98;
    t++;
    out.len = v + 2;
  } else {
    out.len = v + 1;
  }
  out.x = encode(t, pos);
  return normalize(out);
}

int multiply(const num_t &a0, const num_t &b0, num_t &out) {
  if (is_zero(a0)) {
    out = a0;
    return 0;
  }
  if (is_zero(b0)) {
    out = b0;
    return 0;
  }
  num_t a = a0, b = b0;
  bool na_neg = a.len > 0 && !positive(a.x), nb_neg = b.len > 0 && !positive(b.x);
  if (na_neg) negate(a);
  if (nb_neg) negate(b);
  int32_t na = digit_count(a), nb = digit_count(b);
  uint32_t p[2 * kMaxDigits + 2] = {};
  for (int32_t i = 0; i < na; i++)
    for (int32_t j = 0; j < nb; j++) p[i + j + 1] += static_cast<uint32_t>(a.d[i]) * b.d[j];
  for (int32_t k = na + nb - 1; k > 0; k--) {
    p[k - 1] += p[k] / 100;
    p[k] %= 100;
  }
  int32_t skip = p[0] == 0 ? 1 : 0;
  int32_t ea = a.len > 0 ? exponent_of(a.x) : 0, eb = b.len > 0 ? exponent_of(b.x) : 0;
  int32_t e = ea + eb;
  if (e < -64 || e > 63) return TPE_ERR_OVERFLOW;
  e -= skip;
  if (e < -64) return TPE_ERR_OVERFLOW;
  int32_t la = a.len > kMaxLen ? kMaxLen : a.len, lb = b.len > kMaxLen ? kMaxLen : b.len;
  int32_t len = la + lb - 1;
  if (len > kMaxLen) len = kMaxLen;
  num_t w;
  for (int32_t i = 0; i < len - 1; i++) w.d[i] = static_cast<uint8_t>(p[skip + i]);
  w.len = len;
  w.x = encode(e, true);
  if (na_neg != nb_neg) negate(w);
  int rc = normalize(w);
  out = w;
  return rc;
}

// The digits 0.d1d2... of a mantissa as a count of 100^-16 units.
unsigned __int128 mantissa_units(const num_t &w) {
  unsigned __int128 v = 0;
  for (int32_t i = 0; i < kMaxDigits; i++) v = v * 100 + w.d[i];
  return v;
}

int divide(const num_t &a0, const num_t &b0, num_t &out) {
  if (is_zero(b0)) return TPE_ERR_DIVIDE_BY_ZERO;
  if (is_zero(a0)) {
    out = a0;
    return 0;
  }
  num_t b = b0;
  int rc = normalize(b);
  if (rc) return rc;
  if (is_zero(b)) return TPE_ERR_DIVIDE_BY_ZERO;  // a zero written in another form
  num_t a = a0;
  int32_t ea = a.len > 0 ? exponent_of(a.x) : 0, eb = exponent_of(b.x);
  if (ea - eb > 64 || eb - ea > 64) return TPE_ERR_OVERFLOW;
  bool a_neg = a.len > 0 && !positive(a.x), b_neg = !positive(b.x);
  if (a_neg) negate(a);
  if (b_neg) negate(b);
  // Both mantissas between 0.01 and 1, over the same number of digits.
  int32_t n = digit_count(a) > digit_count(b) ? digit_count(a) : digit_count(b);
  a.len = b.len = n + 1;
  a.x = b.x = encode(0, true);
  // Quotient digits by repeated subtraction of b through the sum above, in
  // closed form. Each such subtraction is exact on its operands as the sum
  // aligns them. Below 1 (exponent 0 or less) the remainder loses b itself.
  // From 1 up (exponent 1) the sum aligns -b one place right; over 16 digits
  // that drops its last stored digit, 100 - d16, which takes off one unit of
  // 100^-15 more than b rounded down there (a whole unit when d16 is 0).
  // Counted in 100^-16 units, every remainder stays below 100^17 < 2^128.
  using u128 = unsigned __int128;
  const u128 one = static_cast<u128>(10000000000000000ULL) * 10000000000000000ULL;  // 100^16
  u128 bv = mantissa_units(b);
  u128 b_up = n == kMaxDigits ? bv - bv % 100 + 100 : bv;
  u128 rem = mantissa_units(a);
  uint8_t q[kMaxDigits] = {};
  int32_t nq = 0;
  while (nq < kMaxDigits) {
    u128 count = 0;
    bool exact = false;
    if (rem >= one) {
      u128 floor = one > b_up ? one : b_up;  // subtractions go on while rem >= both
      if (rem >= floor) {
        u128 k = (rem - floor) / b_up + 1;
        count += k;
        rem -= k * b_up;
        exact = rem == 0;
      }
    }
    if (!exact && rem < one) {
      u128 k = rem / bv;
      count += k;
      rem -= k * bv;
      exact = k > 0 && rem == 0;  // a difference of exactly zero ends it
    }
    if (count > 99) return kBadNumber;
    q[nq++] = static_cast<uint8_t>(count);
    if (exact) break;
    rem *= 100;
  }
  int32_t e = ea - eb + 1;
  if (e > 63) return TPE_ERR_OVERFLOW;
  num_t w;
  memcpy(w.d, q, static_cast<size_t>(nq));
  w.len = nq + 1;
  w.x = encode(e, true);
  if (a_neg != b_neg) negate(w);
  rc = normalize(w);
  out = w;
  return rc;
}

// --- text to NUMERIC ---------------------------------------------------------------

// The exponent of a number text. More digits than any exponent needs would
// wrap a 32-bit reader into a wrong, even opposite, exponent: such texts are
// held at a value past every limit instead.
int32_t read_exponent(const char *p) {
  const char *q = p;
  if (*q == '+' || *q == '-') q++;
  while (*q == '0') q++;
  int32_t digits = 0;
  while (q[digits] >= '0' && q[digits] <= '9') digits++;
  if (digits > 7) return *p == '-' ? -10000000 : 10000000;
  return os_atoi(p);
}

// Packs a number text (sign, digits, point, exponent; no white space).
int pack_text(const char *text, num_t &w) {
  char buf[kMaxTextChars + 4];
  size_t len = strlen(text);
  if (len > kMaxTextChars) len = kMaxTextChars;
  memcpy(buf, text, len);
  buf[len] = '\0';

  char *s = buf;
  bool neg = false;
  if (*s == '-') {
    neg = true;
    s++;
  } else if (*s == '+') {
    s++;
  }
  int32_t x = 0;
  char *ep = strchr(s, 'E');
  if (!ep) ep = strchr(s, 'e');
  if (ep) {
    x = read_exponent(ep + 1);
    *ep = '\0';
  }
  char *pt = strchr(s, '.');
  int32_t n = static_cast<int32_t>(pt ? pt - s : strlen(s));
  int32_t j = pt ? static_cast<int32_t>(strlen(pt + 1)) : 0;
  if (x % 2 != 0) {
    // One digit moves in front of the point so the exponent is even.
    if (!pt) {
      s[n] = '0';
      s[n + 1] = '\0';
    } else if (j == 0) {
      *pt = '0';
      pt = nullptr;
    } else {
      pt[0] = pt[1];
      pt[1] = '.';
      pt++;
      j--;
    }
    n++;
    x--;
  }
  int32_t u = x / 2;
  if (static_cast<int64_t>(n) + 2 * static_cast<int64_t>(u) + 128 >= 255) return TPE_ERR_OVERFLOW;
  const char *ip = s;
  const char *fp = pt ? pt + 1 : "";
  if (n < 32 && n + j > 32) {
    j = 32 - n;
  } else if (n >= 32) {
    j = 0;
    int32_t keep = n % 2 ? 31 : 32;
    u += (n - keep) / 2;
    n = keep;
  }
  auto digit = [](char c, int32_t *v) {
    if (c < '0' || c > '9') return false;
    *v = c - '0';
    return true;
  };
  w = num_t();
  int32_t nd = 0, hi = 0, lo = 0, i = 0;
  if (n % 2 == 1) {
    if (!digit(ip[0], &hi)) return TPE_ERR_BAD_NUMBER_TEXT;
    w.d[nd++] = static_cast<uint8_t>(hi);
    i = 1;
  }
  for (; i < n && nd < kMaxDigits; i += 2) {
    if (!digit(ip[i], &hi) || !digit(ip[i + 1], &lo)) return TPE_ERR_BAD_NUMBER_TEXT;
    w.d[nd++] = static_cast<uint8_t>(hi * 10 + lo);
  }
  int32_t int_digits = (n + 1) / 2;
  for (int32_t k = 0; k < j && nd < kMaxDigits; k += 2) {
    lo = 0;
    if (!digit(fp[k], &hi) || (k + 1 < j && !digit(fp[k + 1], &lo))) return TPE_ERR_BAD_NUMBER_TEXT;
    w.d[nd++] = static_cast<uint8_t>(hi * 10 + lo);
  }
  int64_t e = static_cast<int64_t>(u) + int_digits;
  if (e < -64) {
    // Below the smallest exponent: only a zero has a form there.
    for (int32_t k = 0; k < nd; k++)
      if (w.d[k] != 0) return TPE_ERR_OVERFLOW;
    set_zero(w);
    return 0;
  }
  if (neg) {
    for (int32_t k = 0; k < nd; k++) w.d[k] = static_cast<uint8_t>(99 - w.d[k]);
    if (nd > 0) w.d[nd - 1]++;
  }
  w.x = encode(static_cast<int32_t>(e), !neg);
  w.len = nd + 1;
  return normalize(w);
}

// Prepares a text source: trailing blanks cut, checked, leading white space
// skipped (the same white space the check admits), at most 256 characters.
int pack_text_source(int32_t code, int32_t src_len, const char *src, num_t &w) {
  if (!src) return TPE_ERR_NO_MEMORY;
  size_t len = src_len > 0 ? strnlen(src, static_cast<size_t>(src_len)) : strlen(src);
  char local[kMaxTextChars + 2];
  char *copy = local;
  scratch_buf_t holder;
  if (len + 2 > sizeof local) {
    scratch_buf_init(&holder, &copy, len + 2);
    if (!copy) return TPE_ERR_NO_MEMORY;
  }
  memcpy(copy, src, len);
  copy[len] = '\0';
  if (code == SQL_CATCHAR)
    tpe_trim_blanks(copy);
  else
    tpe_trim_number_text(copy);
  if (tpe_check_number_text(copy) != 0) return TPE_ERR_BAD_NUMBER_TEXT;
  char *p = const_cast<char *>(tpe_skip_blanks(copy));
  if (strlen(p) > kMaxTextChars) p[kMaxTextChars] = '\0';
  tpe_trim_number_text(p);
  return pack_text(p, w);
}

int to_numeric(int32_t code, int32_t src_len, const void *src, num_t &w) {
  char text[48];
  int32_t neg = 0, point = 0, written = 0, count = 0;
  int rc;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR:
      return pack_text_source(code, src_len, static_cast<const char *>(src), w);
    case SQL_SMALLINT: {
      int16_t v;
      memcpy(&v, src, sizeof v);
      tpe_integer_to_chars(v, sizeof text, text, &count);
      break;
    }
    case SQL_INTEGER: {
      int32_t v;
      memcpy(&v, src, sizeof v);
      tpe_integer_to_chars(v, sizeof text, text, &count);
      break;
    }
    case SQL_TINYINT:
    case SQL_BIT:
      tpe_integer_to_chars(*static_cast<const int8_t *>(src), sizeof text, text, &count);
      break;
    case SQL_REAL: {
      float v;
      memcpy(&v, src, sizeof v);
      rc = tpe_real_to_chars(v, 35, text, &neg, &point, &written);
      if (rc < 0) return rc;
      break;
    }
    case SQL_DOUBLE: {
      double v;
      memcpy(&v, src, sizeof v);
      rc = tpe_double_to_chars(v, 35, text, &neg, &point, &written);
      if (rc < 0) return rc;
      break;
    }
    case SQL_BIGINT: {
      tpe_bigint_t v;
      tpe_bigint_load(&v, src);
      rc = tpe_bigint_to_chars(&v, text, 33, nullptr);
      if (rc) return rc;
      break;
    }
    default:
      return TPE_ERR_BAD_TYPES;
  }
  return pack_text(text, w);
}

// --- NUMERIC to text ---------------------------------------------------------------

// Plain decimal text: sign, integer digits, point, fraction digits, one extra
// '0'. Longest: '-', 126 integer digits or "0." and 128 zeros, 32 digits.
constexpr size_t kPlainTextSize = 200;

int plain_text(const num_t &w, char *t, int32_t *length) {
  if (w.len <= 0 || w.len >= 18 || w.x == 0x7F) return TPE_ERR_OVERFLOW;
  int32_t nd = w.len - 1;
  int32_t e = exponent_of(w.x);
  char *p = t;
  if (!positive(w.x)) *p++ = '-';
  int32_t i = 0;
  auto pair = [&](int32_t m, bool first) {
    if (m < 0 || m > 99) return false;  // not a digit: a damaged value
    if (first && m < 10) {
      *p++ = static_cast<char>('0' + m);
    } else {
      memcpy(p, tpe_digit_pairs + 2 * m, 2);
      p += 2;
    }
    return true;
  };
  if (e > 0) {
    for (; i < e; i++)
      if (!pair(i < nd ? magnitude_digit(w, i, nd) : 0, i == 0)) return TPE_ERR_OVERFLOW;
    *p++ = '.';
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int32_t k = 0; k < -e; k++) {
      *p++ = '0';
      *p++ = '0';
    }
  }
  for (; i < nd; i++)
    if (!pair(magnitude_digit(w, i, nd), false)) return TPE_ERR_OVERFLOW;
  *p++ = '0';
  *p = '\0';
  *length = static_cast<int32_t>(p - t);
  return 0;
}

int to_char(char *t, int32_t len, int32_t n, char *dst) {
  if (n <= 0) return 0;
  memset(dst, 0, static_cast<size_t>(n));
  char *point = strchr(t, '.');
  while (len > 0 && t[len - 1] == '0' && point && t + len - 1 > point) len--;
  if (point && t + len - 1 == point) len--;
  t[len] = '\0';
  if (n >= len + 1) {
    memcpy(dst, t, static_cast<size_t>(len) + 1);
    return 0;
  }
  if (n <= 8) {
    memset(dst, '*', static_cast<size_t>(n - 1));
    return 0;
  }
  const char *p = t;
  int32_t out = 0;
  if (*p == '-') dst[out++] = *p++;
  // Position of the point among the digits, and the first significant digit.
  const char *pt = strchr(p, '.');
  int32_t int_chars = static_cast<int32_t>(pt ? pt - p : strlen(p));
  const char *first = p;
  while (*first == '0' || *first == '.') first++;
  if (!*first) {  // no significant digit: a zero the plain text wrote long
    dst[out++] = '0';
    return 0;
  }
  int32_t exp10;
  if (!pt || first < pt)
    exp10 = int_chars - static_cast<int32_t>(first - p) - 1;
  else
    exp10 = -static_cast<int32_t>(first - pt);
  char exp_text[16] = "";
  int32_t exp_len = 0;
  if (exp10 != 0)
    exp_len =
        snprintf(exp_text, sizeof exp_text, "E%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
  int32_t limit = n - 1 - exp_len;
  dst[out++] = *first;
  dst[out++] = '.';
  for (const char *q = first + 1; *q && out < limit; q++)
    if (*q != '.') dst[out++] = *q;
  memcpy(dst + out, exp_text, static_cast<size_t>(exp_len));
  return 0;
}

// Integer part of the plain text, truncated toward zero; false when it has
// more digits than any integer destination takes.
bool integer_part(const char *t, int64_t *out) {
  const char *p = t;
  bool neg = *p == '-';
  if (neg) p++;
  int64_t v = 0;
  int32_t digits = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (v == 0 && *p == '0') continue;
    if (++digits > 18) return false;
    v = v * 10 + (*p - '0');
  }
  *out = neg ? -v : v;
  return true;
}

int to_native(const num_t &w, int32_t code, int32_t n, void *dst) {
  char t[kPlainTextSize];
  int32_t len = 0;
  int rc = plain_text(w, t, &len);
  if (rc) return rc;
  switch (code) {
    case SQL_CHAR:
      return to_char(t, len, n, static_cast<char *>(dst));
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    case SQL_BIT: {
      int64_t v;
      if (!integer_part(t, &v)) return TPE_ERR_OVERFLOW;
      if (code == SQL_SMALLINT) {
        if (v < INT16_MIN || v > INT16_MAX) return TPE_ERR_OVERFLOW;
        int16_t s = static_cast<int16_t>(v);
        memcpy(dst, &s, sizeof s);
      } else if (code == SQL_INTEGER) {
        if (v < INT32_MIN || v > INT32_MAX) return TPE_ERR_OVERFLOW;
        int32_t s = static_cast<int32_t>(v);
        memcpy(dst, &s, sizeof s);
      } else if (code == SQL_TINYINT) {
        if (v < INT8_MIN || v > INT8_MAX) return TPE_ERR_OVERFLOW;
        *static_cast<int8_t *>(dst) = static_cast<int8_t>(v);
      } else {
        if (v != 0 && v != 1) return TPE_ERR_OVERFLOW;
        *static_cast<uint8_t *>(dst) = static_cast<uint8_t>(v);
      }
      return 0;
    }
    case SQL_REAL: {
      double x = os_atof(t), magnitude = 0;
      rc = sql_fn_abs(&x, &magnitude);
      if (rc) return rc;
      if (magnitude > 3.4028234663852886e38) return TPE_ERR_OVERFLOW;
      float f = static_cast<float>(x);
      memcpy(dst, &f, sizeof f);
      return 0;
    }
    case SQL_DOUBLE: {
      double x = os_atof(t);
      memcpy(dst, &x, sizeof x);
      return 0;
    }
    case SQL_BIGINT: {
      double x = os_atof(t);
      if (!(x < 9.223372036854775807e18 && x >= -9.223372036854775808e18)) return TPE_ERR_OVERFLOW;
      tpe_bigint_t v;
      tpe_bigint_from_uint64(&v, static_cast<uint64_t>(static_cast<int64_t>(x)));
      return tpe_bigint_store(&v, dst);
    }
    default:
      return TPE_ERR_BAD_TYPES;
  }
}

// --- precision and scale -------------------------------------------------------------

int digits_of(const num_t &w, int32_t *before, int32_t *after) {
  if (w.len < 1 || w.len > kMaxLen) return kBadNumber;
  int32_t nd = w.len - 1;
  int32_t e = exponent_of(w.x);
  *before = 0;
  *after = 0;
  if (nd == 0) return 0;
  int32_t first = magnitude_digit(w, 0, nd), last = magnitude_digit(w, nd - 1, nd);
  if (e > 0) *before = 2 * e - (first < 10 ? 1 : 0);
  int32_t a = 2 * (nd - e) - (last % 10 == 0 ? 1 : 0);
  *after = a < 0 ? 0 : a;
  return 0;
}

// Rounds (or truncates) a positive normal value to `scale` decimals.
int fit_scale(num_t &m, int32_t precision, int32_t scale, bool round) {
  int32_t before = 0, after = 0;
  int rc = digits_of(m, &before, &after);
  if (rc) return rc;
  if (before > precision - scale) return TPE_ERR_OVERFLOW;
  if (after <= scale) return 1;  // unchanged
  int32_t nd = m.len - 1;
  int32_t e = exponent_of(m.x);
  // Base-100 fraction place holding decimal place `scale` (and the next one).
  int32_t keep_place = (scale + 1) / 2;
  if (round) {
    // Half a unit of the last kept decimal: 50 or 5 in its base-100 place.
    int32_t half_place = (scale + 2) / 2;
    int32_t idx = e - 1 + half_place;
    int32_t carry = scale % 2 == 0 ? 50 : 5;
    for (int32_t i = idx; i >= 0 && carry; i--) {
      int32_t s = (i < nd ? m.d[i] : 0) + carry;
      m.d[i] = static_cast<uint8_t>(s % 100);
      carry = s / 100;
      if (i >= nd) nd = i + 1;
    }
    if (carry) {
      if (e + 1 > 63) return TPE_ERR_OVERFLOW;
      memmove(m.d + 1, m.d, static_cast<size_t>(nd < kMaxDigits ? nd : kMaxDigits - 1));
      m.d[0] = static_cast<uint8_t>(carry);
      nd = nd < kMaxDigits ? nd + 1 : kMaxDigits;
      e++;
    }
    m.len = nd + 1;
    m.x = encode(e, true);
    rc = digits_of(m, &before, &after);
    if (rc) return rc;
    if (before > precision - scale) return TPE_ERR_OVERFLOW;
  }
  int32_t last = e - 1 + keep_place;  // index of the last digit kept
  if (last < 0) {
    set_zero(m);
    return 0;
  }
  if (last < nd) {
    if (scale % 2 == 1) m.d[last] = static_cast<uint8_t>(m.d[last] - m.d[last] % 10);
    memset(m.d + last + 1, 0, sizeof m.d - static_cast<size_t>(last) - 1);
    m.len = last + 2;
  }
  return normalize(m);
}

int round_or_truncate(tpe_numeric_t *value, int32_t precision, int32_t scale, bool round) {
  if (precision < 1) return kBadPrecision;
  if (scale < 0) return kBadScale;
  num_t w = load(value);
  if (is_zero(w)) return 0;
  bool neg = w.len > 0 && !positive(w.x);
  if (neg) negate(w);
  int rc = normalize(w);
  if (rc) return rc;
  rc = fit_scale(w, precision, scale, round);
  if (rc == 1) return 0;
  if (rc) return rc;
  if (neg && !is_zero(w)) negate(w);
  store(w, value);
  return 0;
}

}  // namespace

// --- conversions -------------------------------------------------------------------

int tpe_to_numeric(int32_t src_code, int32_t src_len, const void *src, const char *, int32_t, void *dst) {
  if (src_code == SQL_NUMERIC || src_code == SQL_MONEY) {
    memcpy(dst, src, sizeof(tpe_numeric_t));
    return 0;
  }
  num_t w;
  int rc = to_numeric(src_code, src_len, src, w);
  if (rc) return rc;
  tpe_numeric_t out;
  store(w, &out);
  memcpy(dst, &out, sizeof out);
  return 0;
}

int tpe_to_numeric_scaled(int32_t src_code, int32_t src_len, int32_t precision, int32_t scale,
                          const void *src, const char *fmt, int32_t dst_len, void *dst) {
  switch (src_code) {
    case SQL_REAL:
    case SQL_DOUBLE: {
      double x;
      if (src_code == SQL_REAL) {
        float f;
        memcpy(&f, src, sizeof f);
        x = f;
      } else {
        memcpy(&x, src, sizeof x);
      }
      if (!std::isfinite(x)) return TPE_ERR_OVERFLOW;
      char text[258];
      int len = snprintf(text, sizeof text, "%*.*f", precision, scale, x);
      // A cut text would be another number.
      if (len < 0 || len >= static_cast<int>(sizeof text)) return TPE_ERR_OVERFLOW;
      return tpe_to_numeric(SQL_CHAR, len, text, fmt, dst_len, dst);
    }
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_MONEY:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_BIGINT:
    case SQL_CATCHAR:
      return tpe_to_numeric(src_code, src_len, src, fmt, dst_len, dst);
    default:
      return TPE_ERR_BAD_TYPES;
  }
}

int tpe_numeric_to_native(const tpe_numeric_t *value, const char *, int32_t dst_code, int32_t dst_len,
                          void *dst) {
  // A damaged length or exponent byte is refused before any destination,
  // the copy included.
  if (value->len <= 0 || value->len >= 18 || value->exp == 0x7F) return TPE_ERR_OVERFLOW;
  if (dst_code == SQL_NUMERIC || dst_code == SQL_MONEY) {
    memmove(dst, value, sizeof(tpe_numeric_t));
    return 0;
  }
  return to_native(load(value), dst_code, dst_len, dst);
}

// --- form ----------------------------------------------------------------------------

int tpe_numeric_normalize(tpe_numeric_t *value) {
  num_t w = load(value);
  int rc = normalize(w);
  store(w, value);
  return rc;
}

int tpe_numeric_is_zero(const tpe_numeric_t *value) { return is_zero(load(value)) ? 1 : 0; }

int tpe_numeric_digits(const tpe_numeric_t *value, int32_t *before, int32_t *after) {
  return digits_of(load(value), before, after);
}

// --- arithmetic ----------------------------------------------------------------------

int tpe_numeric_negate(const tpe_numeric_t *a, tpe_numeric_t *out) {
  tpe_numeric_t v = *a;
  int32_t nd = (v.len > kMaxLen ? kMaxLen : v.len) - 1;
  v.exp = static_cast<uint8_t>(~v.exp);
  for (int32_t i = 0; i < nd; i++) v.digits[i] = static_cast<uint8_t>(99 - v.digits[i]);
  if (nd > 0) v.digits[nd - 1]++;
  *out = v;
  return 0;
}

int tpe_numeric_add(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  num_t w;
  int rc = add(load(a), load(b), w);
  if (rc == 0) store(w, out);
  return rc;
}

int tpe_numeric_sub(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  tpe_numeric_t minus_b;
  tpe_numeric_negate(b, &minus_b);
  return tpe_numeric_add(a, &minus_b, out);
}

int tpe_numeric_sub_entry(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  return tpe_numeric_sub(a, b, out);
}

int tpe_numeric_mul(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  num_t w;
  int rc = multiply(load(a), load(b), w);
  if (rc == 0) store(w, out);
  return rc;
}

int tpe_numeric_div(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  num_t w;
  int rc = divide(load(a), load(b), w);
  if (rc == 0) store(w, out);
  return rc;
}

int tpe_numeric_add_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  return tpe_numeric_add(a, b, out);
}

int tpe_numeric_mul_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  return tpe_numeric_mul(a, b, out);
}

int tpe_numeric_div_fwd(const tpe_numeric_t *a, const tpe_numeric_t *b, tpe_numeric_t *out) {
  return tpe_numeric_div(a, b, out);
}

int tpe_numeric_round(tpe_numeric_t *value, int32_t precision, int32_t scale) {
  return round_or_truncate(value, precision, scale, true);
}

int tpe_numeric_truncate(tpe_numeric_t *value, int32_t precision, int32_t scale) {
  return round_or_truncate(value, precision, scale, false);
}

int tpe_value_accumulate(int32_t code, void *accumulator, const void *addend, int32_t, int32_t) {
  switch (code) {
    case SQL_NUMERIC:
    case SQL_MONEY: {
      tpe_numeric_t acc, add_v, sum;
      memcpy(&acc, accumulator, sizeof acc);
      memcpy(&add_v, addend, sizeof add_v);
      num_t w = load(&acc);  // kept when the sum fails before it is formed
      int rc = add(load(&acc), load(&add_v), w);
      store(w, &sum);
      memcpy(accumulator, &sum, sizeof sum);
      return rc;
    }
    case SQL_INTEGER: {
      int32_t acc, v;
      memcpy(&acc, accumulator, sizeof acc);
      memcpy(&v, addend, sizeof v);
      acc = static_cast<int32_t>(static_cast<uint32_t>(acc) + static_cast<uint32_t>(v));
      memcpy(accumulator, &acc, sizeof acc);
      return 0;
    }
    case SQL_DOUBLE: {
      double acc, v;
      memcpy(&acc, accumulator, sizeof acc);
      memcpy(&v, addend, sizeof v);
      if ((acc < 0) == (v < 0) && std::fabs(v) > 1.7976931348623157e308 - std::fabs(acc))
        return TPE_ERR_OVERFLOW;
      acc += v;
      memcpy(accumulator, &acc, sizeof acc);
      return 0;
    }
    case SQL_BIGINT: {
      tpe_bigint_t acc, v, sum;
      tpe_bigint_load(&acc, accumulator);
      tpe_bigint_load(&v, addend);
      int rc = tpe_bigint_add(&sum, &acc, &v);
      if (rc == 0) tpe_bigint_store(&sum, accumulator);
      return rc;
    }
    default:
      return -1;
  }
}
