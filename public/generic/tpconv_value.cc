// Per-type helpers over the dispatcher: value to text for the row printer,
// text to value, copies and three-way comparisons.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "public/generic/tpconv.h"
#include "public/generic/tpe_compare.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numfmt.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Copies the bytes out with memcpy, so p may be unaligned for T; reading through a cast pointer
// there would be undefined. sizeof(T) bytes must be readable at p.
template <typename T>
T load(const void *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Subtracts two truth values rather than the operands, so nothing can overflow: INT32_MIN against
// 1 gives 0 - 1 = -1, where a - b would leave the range.
template <typename T>
int order(T a, T b) {
  return (a > b) - (a < b);  // 0 for NaN
}

// 1 when the dispatcher converted the value into CHAR text, else 0.
int via_dispatcher(int32_t code, int32_t len, const void *value, int32_t buf_len, char *buf) {
  return tpe_dt_convert(code, len, value, nullptr, SQL_CHAR, buf_len, buf) == 0 ? 1 : 0;
}

// A null text counts as length 0; the callers still hand the null pointer itself to the
// dispatcher.
int32_t text_length(const char *text) { return text ? static_cast<int32_t>(strlen(text)) : 0; }

// The sscanf parsers: one field read, and it must fit the type.
template <typename T>
int scan_int(const char *text, long long lo, long long hi, T *out) {
  // Reading into the widest type first lets the range be tested before narrowing: 40000 for a
  // SMALLINT fails against 32767 instead of wrapping.
  long long v = 0;
  // sscanf skips leading white space and stops at the first character that cannot continue the
  // integer, so "12.9" reads as 12. An empty text reads no field and fails.
  if (!text || !out || sscanf(text, "%lld", &v) != 1 || v < lo || v > hi) return 0;
  *out = static_cast<T>(v);
  return 1;
}

}  // namespace

// --- value to text -------------------------------------------------------------

int tpe_val_to_text_unsupported(const void *, int32_t, char *) { return TPE_ERR_INTERNAL; }

int tpe_char_to_text(const char *value, int32_t n, char *buf) {
  // A negative n would become a huge size_t below and a write in front of buf, so it is taken as
  // 0; one zero byte is still written.
  if (n < 0) n = 0;
  if (!value) {
    // A null value becomes an empty text with the same zero fill that strncpy gives a short one.
    memset(buf, 0, static_cast<size_t>(n) + 1);
    return 1;
  }
  strncpy(buf, value, static_cast<size_t>(n));
  // strncpy writes no terminator when value fills all n bytes: with n = 3, "abcdef" leaves "abc"
  // and this line ends it at buf[3].
  buf[n] = '\0';
  return 1;
}

int tpe_numeric_to_text(const tpe_numeric_t *value, int32_t buf_len, char *buf) {
  return via_dispatcher(SQL_NUMERIC, 20, value, buf_len, buf);
}

int tpe_bit_to_text(const uint8_t *value, int32_t, char *buf) {
  // The width of 1 never pads; the largest value, 255, takes three characters.
  snprintf(buf, 12, "%1d", *value);
  return 1;
}

int tpe_tinyint_to_text(const int8_t *value, int32_t, char *buf) {
  // Width 4 fits the longest value, -128, exactly, so every result is four characters,
  // right-aligned: 7 becomes three blanks and "7".
  snprintf(buf, 12, "%4d", *value);
  return 1;
}

// "%d" text, written directly: the row printer calls these per cell, and a
// formatted print costs several times the conversion.
int tpe_smallint_to_text(const int16_t *value, int32_t, char *buf) {
  int32_t count = 0;
  // Twelve bytes hold the longest text, "-32768", with its zero byte. The character count is
  // required by the call and dropped here.
  tpe_smallint_to_chars(load<int16_t>(value), 12, buf, &count);
  return 1;
}

int tpe_integer_to_text(const int32_t *value, int32_t, char *buf) {
  int32_t count = 0;
  // The longest text, "-2147483648", has 11 characters, so 12 bytes are just enough with the
  // terminator.
  tpe_integer_to_chars(load<int32_t>(value), 12, buf, &count);
  return 1;
}

int tpe_real_to_text(const float *value, int32_t int_pos, int32_t dec_pos, int no_pad, char *buf) {
  tpe_format_real(load<float>(value), buf, int_pos, dec_pos, no_pad);
  return 1;
}

int tpe_double_to_text(const double *value, int32_t int_pos, int32_t dec_pos, int no_pad, char *buf) {
  tpe_format_double(load<double>(value), buf, int_pos, dec_pos, no_pad);
  return 1;
}

int tpe_date_to_text(const tpe_date_t *value, int32_t buf_len, char *buf) {
  return via_dispatcher(SQL_DATE, 4, value, buf_len, buf);
}

int tpe_time_to_text(const tpe_time_t *value, int32_t buf_len, char *buf) {
  return via_dispatcher(SQL_TIME, 6, value, buf_len, buf);
}

int tpe_timestamp_to_text(const tpe_timestamp_t *value, int32_t buf_len, char *buf) {
  return via_dispatcher(SQL_TIMESTAMP, 10, value, buf_len, buf);
}

int tpe_bigint_to_text(const int64_t *value, int32_t buf_len, char *buf) {
  return via_dispatcher(SQL_BIGINT, 8, value, buf_len, buf);
}

// Written straight into the buffer: the row printer calls this per cell.
int tpe_binary_to_text(const void *value, int32_t buf_len, char *buf) {
  static const char hex[] = "0123456789abcdef";
  // Without room for even the zero byte, buf stays untouched, yet the result is still 1.
  if (buf_len <= 0) return 1;
  const uint8_t *bytes = static_cast<const uint8_t *>(value) + 4;
  // A zero or negative count never enters the loop and gives an empty text.
  int32_t count = load<int32_t>(value);
  // One byte is held back for the terminator. With buf_len 4 and the bytes AB CD, room is 3 and
  // the result is "abc".
  int32_t room = buf_len - 1, w = 0;
  for (int32_t i = 0; i < count && w < room; i++) {
    buf[w++] = hex[bytes[i] >> 4];
    // room may be odd, so the second digit of a byte needs its own test; a cut can fall in the
    // middle of a byte.
    if (w < room) buf[w++] = hex[bytes[i] & 15];
  }
  buf[w] = '\0';
  return 1;
}

// --- small value operations ------------------------------------------------------

int sql_type_is_short(int32_t code) {
  return (code >= SQL_CHAR && code <= SQL_BIT) || code == SQL_BIGINT || code == SQL_CATCHAR ||
         code == SQL_CATVARCHAR || code == SQL_VARCHAR || code == SQL_VARBINARY;
}

// dst must have room for the computed size, and the two areas must not overlap. Null pointers and
// sizes of zero or less copy nothing and also return 0, so the result does not tell whether a copy
// took place.
int tpe_copy_value(int32_t code, int32_t length, const void *src, void *dst) {
  if (!src || !dst) return 0;
  size_t n = 0;
  if (code == SQL_CATCHAR || code == SQL_CATVARCHAR) {
    if (length <= 0) return 0;
    n = strnlen(static_cast<const char *>(src), static_cast<size_t>(length));
    // With length 10, "abc" copies 4 bytes. When no zero byte lies within length, exactly length
    // bytes are copied and dst gets no terminator.
    if (n < static_cast<size_t>(length)) n++;  // the terminator
  } else {
    int32_t size = sql_type_size(code, length);  // 2 x length for BINARY
    if (size <= 0) return 0;
    n = static_cast<size_t>(size);
  }
  memcpy(dst, src, n);
  return 0;
}

void *tpe_mem_fill(void *buf, int byte, int32_t n) {
  // A negative n would turn into an enormous size_t, so it is treated as nothing to fill.
  if (n > 0) memset(buf, byte, static_cast<size_t>(n));
  return buf;
}

int tpe_mem_copy(const void *src, void *dst, int32_t n) {
  if (n > 0) memcpy(dst, src, static_cast<size_t>(n));
  return 0;
}

int32_t tpe_pair_second(const tpe_pair32_t *pair) { return pair->second; }

// --- text to value -----------------------------------------------------------------

int tpe_text_to_char(const char *text, int32_t length, char *out) {
  // A null text or a length of zero or less counts as success and leaves out unwritten.
  if (!text || length <= 0) return 1;
  size_t n = strnlen(text, static_cast<size_t>(length));
  // The terminator is copied only if it lies within length; a text that fills length leaves out
  // unterminated.
  if (n < static_cast<size_t>(length)) n++;
  memcpy(out, text, n);
  return 1;
}

int tpe_text_to_numeric(const char *text, int32_t, tpe_numeric_t *out) {
  // The dispatcher's 0 for success becomes 1 here, and its negative codes collapse to 0, so the
  // caller cannot tell why a text was refused.
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_NUMERIC, 20, out) == 0;
}

int tpe_text_to_numeric_entry(const char *text, int32_t length, tpe_numeric_t *out) {
  return tpe_text_to_numeric(text, length, out);
}

int tpe_text_to_bit(const char *text, int32_t, uint8_t *out) {
  return scan_int(text, INT8_MIN, INT8_MAX, out);
}

int tpe_text_to_tinyint(const char *text, int32_t, int8_t *out) {
  return scan_int(text, INT8_MIN, INT8_MAX, out);
}

int tpe_text_to_smallint(const char *text, int32_t, int16_t *out) {
  return scan_int(text, INT16_MIN, INT16_MAX, out);
}

int tpe_text_to_integer(const char *text, int32_t, int32_t *out) {
  return scan_int(text, INT32_MIN, INT32_MAX, out);
}

// Magnitudes that round past the largest float become infinity, as the
// hardware narrows them, without leaving the conversion undefined.
int tpe_text_to_real(const char *text, int32_t, float *out) {
  double x = os_atof(text);
  // The limit lies halfway between the largest float and 2^128. From there on rounding goes up to
  // infinity, while anything below still rounds to the largest float. "1e39" therefore gives
  // infinity; a NaN fails the test and takes the plain cast.
  if (std::fabs(x) >= 0x1.ffffffp127)
    *out = x > 0 ? HUGE_VALF : -HUGE_VALF;
  else
    *out = static_cast<float>(x);
  return 1;
}

int tpe_text_to_double(const char *text, int32_t, double *out) {
  *out = os_atof(text);
  return 1;
}

int tpe_text_to_date(const char *text, int32_t, tpe_date_t *out) {
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_DATE, 4, out) == 0;
}

int tpe_text_to_time(const char *text, int32_t, tpe_time_t *out) {
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_TIME, 6, out) == 0;
}

int tpe_text_to_timestamp(const char *text, int32_t, tpe_timestamp_t *out) {
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_TIMESTAMP, 10, out) == 0;
}

int tpe_text_to_bigint(const char *text, int32_t, int64_t *out) {
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_BIGINT, 8, out) == 0;
}

int tpe_text_to_binary(const char *text, int32_t, void *out) {
  // Must be read before the call, because the count of the converted value goes into these same 32
  // bits.
  int32_t capacity = load<int32_t>(out);
  return tpe_dt_convert(SQL_CHAR, text_length(text), text, nullptr, SQL_BINARY, capacity, out) == 0;
}

// --- three-way comparisons -----------------------------------------------------------

int tpe_cmp_text(char *a, const char *b, int32_t n) {
  // b is const, so its trailing blanks are only left out of lb, while those of a are really
  // overwritten.
  int32_t la = text_length(a), lb = text_length(b);
  while (la > 0 && (a[la - 1] == ' ' || a[la - 1] == '\t')) a[--la] = '\0';
  while (lb > 0 && (b[lb - 1] == ' ' || b[lb - 1] == '\t')) lb--;
  // Comes after the trim, so a is changed even when nothing is compared.
  if (n <= 0) return 0;
  // Cutting after the trim can leave a blank at the end: "ab cd" cut to 3 is "ab " and sorts after
  // "ab".
  if (la > n) la = n;
  if (lb > n) lb = n;
  for (int32_t i = 0;; i++) {
    // Positions past the end read as 0, so a shorter text sorts before its extensions and the loop
    // is sure to end. The unsigned cast puts bytes from 0x80 up after the ASCII letters, whatever
    // the sign of char.
    unsigned char x = i < la ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < lb ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int tpe_cmp_numeric_approx(const tpe_numeric_t *a, const tpe_numeric_t *b) {
  double x = 0, y = 0;
  // a is converted first, so two failing values give -1. DOUBLE holds about 15 to 17 digits, so
  // NUMERIC values that differ only beyond that can compare equal.
  if (tpe_dt_convert(SQL_NUMERIC, 20, a, nullptr, SQL_DOUBLE, 8, &x) != 0) return -1;
  if (tpe_dt_convert(SQL_NUMERIC, 20, b, nullptr, SQL_DOUBLE, 8, &y) != 0) return 1;
  return order(x, y);
}

int tpe_cmp_numeric_approx_entry(const tpe_numeric_t *a, const tpe_numeric_t *b) {
  return tpe_cmp_numeric_approx(a, b);
}

int tpe_cmp_tinyint(const int8_t *a, const int8_t *b) { return order(*a, *b); }
int tpe_cmp_smallint(const int16_t *a, const int16_t *b) { return order(load<int16_t>(a), load<int16_t>(b)); }
int tpe_cmp_integer(const int32_t *a, const int32_t *b) { return order(load<int32_t>(a), load<int32_t>(b)); }
int tpe_cmp_real(const float *a, const float *b) { return order(load<float>(a), load<float>(b)); }
int tpe_cmp_double(const double *a, const double *b) { return order(load<double>(a), load<double>(b)); }

int tpe_cmp_date(const tpe_date_t *a, const tpe_date_t *b) {
  int32_t x = 0, y = 0;
  tpe_date_to_daynum(tpe_date_word(*a), &x);  // an invalid date leaves 0
  tpe_date_to_daynum(tpe_date_word(*b), &y);
  return order(x, y);
}

int tpe_cmp_time(const tpe_time_t *a, const tpe_time_t *b) {
  int32_t x = 0, y = 0;
  // The reset makes the outcome independent of anything a failed call may have left in x.
  if (tpe_time_to_ms(a, &x) != 0) x = 0;
  if (tpe_time_to_ms(b, &y) != 0) y = 0;
  return order(x, y);
}

int tpe_cmp_binary(const void *a, const void *b) {
  // Negative counts are settled before the byte comparison, which thus gets only counts of zero or
  // more. If both are negative, a decides and the result is -1.
  if (load<int32_t>(a) < 0) return -1;
  if (load<int32_t>(b) < 0) return 1;
  return tpe_compare_binary(a, b);
}
