#include "testserver/ts_value.h"

#include <cstdio>
#include <cstring>

#include "net/dsn_msh.h"

// NUMERIC slot, in memory:
//   int16 L (1 + the digit bytes in use, 1..17); byte X; 16 digit bytes; 1 spare.
// value = 0.d1 d2 ... x 100^e with base-100 digits d1..d(L-1). A value of 0
// or above has X = 192 + e (bit 7 set) and the digits as they are; a negative
// one has X = 63 - e and the digits of its magnitude as 99 - d, the last one
// as 100 - d. Zero is L 2, X 0xC1, d1 0. e runs from -64 to 63.
//
// DATE slot: int16 year, byte month, byte day. TIME slot: bytes hour,
// minute, second, a pad byte, uint16 milliseconds. TIMESTAMP: DATE, TIME.

namespace {

constexpr int32_t MAX_DIGITS = 2 * TS_NUMERIC_PAIRS;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a decimal text's mantissa, the point left out.
struct mantissa_t {
  const char *int_p = nullptr;
  size_t int_n = 0;
  const char *frac_p = nullptr;
  size_t frac_n = 0;
  size_t size() const { return int_n + frac_n; }
  int at(size_t k) const { return (k < int_n ? int_p[k] : frac_p[k - int_n]) - '0'; }
};

void put_zero(uint8_t *slot) {
  memset(slot, 0, TS_NUMERIC_SLOT);
  dsn_set_mem16(slot, 2);
  slot[2] = 0xC1;
}

// Packs sign x 0.d[0..nd) x 10^point (nd >= 1, d[0] and d[nd-1] not 0).
int32_t pack(bool neg, const uint8_t *d, int32_t nd, int64_t point, uint8_t *slot) {
  // The point falls between base-100 digits: an odd count before it gains a leading 0.
  int32_t lead = point % 2 != 0 ? 1 : 0;
  point += lead;
  int32_t pairs = (lead + nd + 1) / 2;
  int64_t e = point / 2;
  if (pairs > TS_NUMERIC_PAIRS || e > 63 || e < -64) return TS_VAL_RANGE;
  memset(slot, 0, TS_NUMERIC_SLOT);
  dsn_set_mem16(slot, static_cast<uint16_t>(1 + pairs));
  slot[2] = static_cast<uint8_t>(neg ? 63 - e : 192 + e);
  for (int32_t i = 0; i < pairs; i++) {
    int32_t hi = 2 * i - lead, lo = hi + 1;
    int32_t v = (hi >= 0 && hi < nd ? d[hi] : 0) * 10 + (lo >= 0 && lo < nd ? d[lo] : 0);
    if (neg) v = i == pairs - 1 ? 100 - v : 99 - v;
    slot[3 + i] = static_cast<uint8_t>(v);
  }
  return TS_VAL_OK;
}

// Reads 1 to `most` digits -> the value, or -1.
int32_t read_digits(const char **at, const char *end, int most) {
  const char *p = *at;
  int32_t v = 0;
  int n = 0;
  while (p < end && is_digit(*p) && n < most) v = v * 10 + (*p++ - '0'), n++;
  if (n == 0 || (p < end && is_digit(*p))) return -1;
  *at = p;
  return v;
}

// "Y-M-D" at *at -> true with the fields, *at after the day.
bool read_date(const char **at, const char *end, int32_t *y, int32_t *m, int32_t *d) {
  const char *p = *at;
  while (p < end && is_blank(*p)) p++;
  if (p < end && *p == '+') p++;
  if ((*y = read_digits(&p, end, 4)) < 0 || p == end || *p++ != '-') return false;
  if ((*m = read_digits(&p, end, 2)) < 0 || p == end || *p++ != '-') return false;
  if ((*d = read_digits(&p, end, 2)) < 0) return false;
  *at = p;
  return ts_date_exists(*y, *m, *d);
}

void put_date(uint8_t *slot, int32_t y, int32_t m, int32_t d) {
  dsn_set_mem16(slot, static_cast<uint16_t>(y));
  slot[2] = static_cast<uint8_t>(m);
  slot[3] = static_cast<uint8_t>(d);
}

// "H:M[:S[.fraction]]" and trailing blanks, the whole rest of the text.
bool read_time(const char *p, const char *end, uint8_t *slot) {
  int32_t h = read_digits(&p, end, 2), mi = -1, s = 0, ms = 0;
  if (h < 0 || p == end || *p++ != ':' || (mi = read_digits(&p, end, 2)) < 0) return false;
  if (p < end && *p == ':') {
    p++;
    if ((s = read_digits(&p, end, 2)) < 0) return false;
    if (p < end && *p == '.') {
      p++;
      const char *f = p;
      while (p < end && is_digit(*p)) p++;
      if (p == f) return false;
      // Decimal places: ".5" is 500 ms; digits past the millisecond are
      // dropped, as the client drops them from a parameter's text.
      for (int k = 0; k < 3; k++) ms = ms * 10 + (f + k < p ? f[k] - '0' : 0);
    }
  }
  while (p < end && is_blank(*p)) p++;
  if (p != end || h > 23 || mi > 59 || s > 59) return false;
  slot[0] = static_cast<uint8_t>(h);
  slot[1] = static_cast<uint8_t>(mi);
  slot[2] = static_cast<uint8_t>(s);
  slot[3] = 0;
  dsn_set_mem16(slot + 4, static_cast<uint16_t>(ms));
  return true;
}

bool time_of_slot(const uint8_t *slot, int32_t *h, int32_t *m, int32_t *s, int32_t *ms) {
  *h = slot[0];
  *m = slot[1];
  *s = slot[2];
  *ms = dsn_mem16(slot + 4);
  return *h <= 23 && *m <= 59 && *s <= 59 && *ms <= 999;
}

int put_time_text(char *out, size_t room, int32_t h, int32_t m, int32_t s, int32_t ms) {
  return ms != 0 ? snprintf(out, room, "%02d:%02d:%02d.%03d", h, m, s, ms)
                 : snprintf(out, room, "%02d:%02d:%02d", h, m, s);
}

}  // namespace

// --- NUMERIC --------------------------------------------------------------------------------

int32_t ts_numeric_max_prec(int32_t scale) {
  if (scale < 0) scale = 0;
  int32_t int_pairs = TS_NUMERIC_PAIRS - (scale + 1) / 2;
  return int_pairs < 0 ? 0 : 2 * int_pairs + scale;
}

int32_t ts_numeric_from_text(const char *t, size_t n, int32_t prec, int32_t scale, uint8_t *slot) {
  bool free_scale = scale < 0;
  if (prec > MAX_DIGITS || free_scale) prec = MAX_DIGITS;
  if (free_scale) scale = MAX_DIGITS;
  if (scale > prec) scale = prec;
  const char *p = t, *end = t + n;
  while (p < end && is_blank(*p)) p++;
  while (end > p && is_blank(end[-1])) end--;
  bool neg = false;
  if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
  mantissa_t m;
  m.int_p = p;
  while (p < end && is_digit(*p)) p++, m.int_n++;
  m.frac_p = p;
  if (p < end && *p == '.') {
    m.frac_p = ++p;
    while (p < end && is_digit(*p)) p++, m.frac_n++;
  }
  if (m.size() == 0) return TS_VAL_NOT_NUMBER;
  int64_t x = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    bool x_neg = false;
    if (p < end && (*p == '+' || *p == '-')) x_neg = *p++ == '-';
    if (p == end || !is_digit(*p)) return TS_VAL_NOT_NUMBER;
    for (; p < end && is_digit(*p); p++)
      if (x < 1000000) x = x * 10 + (*p - '0');  // far past any range: the tests below decide
    if (x_neg) x = -x;
  }
  if (p != end) return TS_VAL_NOT_NUMBER;
  // From the first significant digit: how many stand before the point.
  size_t first = 0;
  while (first < m.size() && m.at(first) == 0) first++;
  size_t avail = m.size() - first;
  int64_t point = static_cast<int64_t>(m.int_n) + x - static_cast<int64_t>(first);
  if (free_scale) {
    // Every digit, or none: what the wire form cannot hold is refused, not rounded.
    while (avail > 0 && m.at(first + avail - 1) == 0) avail--;
    if (avail > static_cast<size_t>(MAX_DIGITS) + 1) return TS_VAL_RANGE;
    scale = static_cast<int32_t>(static_cast<int64_t>(avail) - point);
    prec = MAX_DIGITS + (scale > 0 ? scale : 0);
  }
  int64_t keep = point + scale;  // digits up to the last decimal place of the scale
  if (avail == 0 || keep < 0) {
    put_zero(slot);
    return TS_VAL_OK;
  }
  if (point > prec - scale) return TS_VAL_RANGE;
  // keep <= prec <= MAX_DIGITS here.
  uint8_t d[MAX_DIGITS + 1];
  int32_t nd = static_cast<int32_t>(static_cast<size_t>(keep) < avail ? static_cast<size_t>(keep) : avail);
  for (int32_t k = 0; k < nd; k++) d[k] = static_cast<uint8_t>(m.at(first + static_cast<size_t>(k)));
  // Half away from zero: the first dropped digit alone decides.
  if (static_cast<size_t>(keep) < avail && m.at(first + static_cast<size_t>(keep)) >= 5) {
    int32_t k = nd;
    while (k > 0 && d[k - 1] == 9) d[--k] = 0;
    if (k == 0) {
      d[0] = 1;
      nd = 1;
      point++;
      if (point > prec - scale) return TS_VAL_RANGE;
    } else {
      d[k - 1]++;
    }
  }
  while (nd > 0 && d[nd - 1] == 0) nd--;
  if (nd == 0) {
    put_zero(slot);
    return TS_VAL_OK;
  }
  return pack(neg, d, nd, point, slot);
}

bool ts_numeric_to_text(const uint8_t *slot, char *out, size_t room) {
  int32_t len = static_cast<int16_t>(dsn_mem16(slot));
  if (len < 1 || len > 1 + TS_NUMERIC_PAIRS || room < 2) return false;
  int32_t nd = len - 1;
  bool neg = (slot[2] & 0x80) == 0;
  int32_t e = neg ? 63 - (slot[2] & 0x7F) : (slot[2] & 0x7F) - 64;
  uint8_t v[TS_NUMERIC_PAIRS];
  bool zero = true;
  for (int32_t i = 0; i < nd; i++) {
    int32_t b = slot[3 + i];
    if (neg) b = i == nd - 1 ? 100 - b : 99 - b;
    if (b < 0 || b > 99) return false;
    v[i] = static_cast<uint8_t>(b);
    zero = zero && b == 0;
  }
  if (zero) {
    out[0] = '0';
    out[1] = 0;
    return true;
  }
  // Digit k of the decimal expansion from the point's left: pair k / 2 at 100^(e - 1 - k/2).
  char buf[2 * 128 + 2 * TS_NUMERIC_PAIRS + 4];
  size_t w = 0;
  if (neg) buf[w++] = '-';
  size_t int_start = w;
  for (int32_t i = 0; i < e; i++) {
    int32_t pair = i < nd ? v[i] : 0;
    buf[w++] = static_cast<char>('0' + pair / 10);
    buf[w++] = static_cast<char>('0' + pair % 10);
  }
  // No leading zeros, but one 0 before a point.
  size_t lead = int_start;
  while (lead < w && buf[lead] == '0') lead++;
  memmove(buf + int_start, buf + lead, w - lead);
  w -= lead - int_start;
  if (w == int_start) buf[w++] = '0';
  size_t before_point = w;
  buf[w++] = '.';
  for (int32_t i = e; i < 0; i++) buf[w++] = '0', buf[w++] = '0';
  for (int32_t i = e < 0 ? 0 : e; i < nd; i++) {
    buf[w++] = static_cast<char>('0' + v[i] / 10);
    buf[w++] = static_cast<char>('0' + v[i] % 10);
  }
  while (w > before_point + 1 && buf[w - 1] == '0') w--;
  if (w == before_point + 1) w--;  // no decimals: no point
  if (w + 1 > room) return false;
  memcpy(out, buf, w);
  out[w] = 0;
  return true;
}

// --- dates and times --------------------------------------------------------------------------

bool ts_date_exists(int32_t year, int32_t month, int32_t day) {
  static const int8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  if (month == 2 && day == 29) {
    // Julian up to 1752: every fourth year; Gregorian after it.
    bool leap = year % 4 == 0 && (year <= 1752 || year % 100 != 0 || year % 400 == 0);
    if (!leap) return false;
  }
  return !(year == 1752 && month == 9 && day >= 3 && day <= 13);
}

bool ts_date_from_text(const char *t, size_t n, uint8_t *slot) {
  const char *p = t, *end = t + n;
  int32_t y, m, d;
  if (!read_date(&p, end, &y, &m, &d)) return false;
  if (p != end && *p != ' ' && *p != 'T') return false;
  put_date(slot, y, m, d);
  return true;
}

bool ts_time_from_text(const char *t, size_t n, uint8_t *slot) { return read_time(t, t + n, slot); }

bool ts_timestamp_from_text(const char *t, size_t n, uint8_t *slot) {
  const char *p = t, *end = t + n;
  int32_t y, m, d;
  if (!read_date(&p, end, &y, &m, &d)) return false;
  uint8_t time[TS_TIME_SLOT] = {};
  if (p != end) {
    if (*p != ' ' && *p != 'T') return false;
    p++;
    while (p < end && is_blank(*p)) p++;
    if (p != end && !read_time(p, end, time)) return false;
  }
  put_date(slot, y, m, d);
  memcpy(slot + TS_DATE_SLOT, time, TS_TIME_SLOT);
  return true;
}

bool ts_date_to_text(const uint8_t *slot, char *out, size_t room) {
  int32_t y = static_cast<int16_t>(dsn_mem16(slot)), m = slot[2], d = slot[3];
  if (!ts_date_exists(y, m, d)) return false;
  int w = snprintf(out, room, "%04d-%02d-%02d", y, m, d);
  return w > 0 && static_cast<size_t>(w) < room;
}

bool ts_time_to_text(const uint8_t *slot, char *out, size_t room) {
  int32_t h, m, s, ms;
  if (!time_of_slot(slot, &h, &m, &s, &ms)) return false;
  int w = put_time_text(out, room, h, m, s, ms);
  return w > 0 && static_cast<size_t>(w) < room;
}

bool ts_timestamp_to_text(const uint8_t *slot, char *out, size_t room) {
  if (!ts_date_to_text(slot, out, room)) return false;
  size_t used = strlen(out);
  int32_t h, m, s, ms;
  if (!time_of_slot(slot + TS_DATE_SLOT, &h, &m, &s, &ms) || used + 1 >= room) return false;
  out[used++] = ' ';
  int w = put_time_text(out + used, room - used, h, m, s, ms);
  return w > 0 && static_cast<size_t>(w) < room - used;
}
