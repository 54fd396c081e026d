// The conversion dispatcher and the converters to CHAR, the integer types,
// REAL, DOUBLE, BIT and BINARY.
//
// Values in caller buffers need not be aligned: every load and store of a
// fixed-size value goes through memcpy.
#include "public/generic/tpconv.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "public/generic/tpe_bigint.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numeric.h"
#include "public/generic/tpe_numfmt.h"
#include "public/generic/tpe_scalar.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {
constexpr int32_t k_max_binary_text = 65500;

template <typename T>
T load(const void *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(void *p, T v) {
  memcpy(p, &v, sizeof v);
}

bool is_text_code(int32_t code) { return code == SQL_CHAR || code == SQL_VARCHAR; }

// --- number texts -------------------------------------------------------------
// The checks run over the text without its trailing blanks, and the readers
// stop at the first blank, so a source text is read in place: no copy, and
// nothing allocated whatever its length.

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading white space skipped; null when nothing else follows, which makes
// empty and all-white texts fail both checks.
const char *skip_leading_white(const char *p, const char *end) {
  while (p < end && is_white(*p)) p++;
  return p < end ? p : nullptr;
}

const char *skip_digits(const char *p, const char *end) {
  while (p < end && is_digit(*p)) p++;
  return p;
}

int check_number_span(const char *p, const char *end) {
  if (!(p = skip_leading_white(p, end))) return TPE_ERR_BAD_NUMBER_TEXT;
  if (*p == '+' || *p == '-') p++;
  p = skip_digits(p, end);
  if (p < end && *p == '.') p = skip_digits(p + 1, end);
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p == end || !is_digit(*p)) return TPE_ERR_BAD_NUMBER_TEXT;
    p = skip_digits(p, end);
  }
  return p == end ? 0 : TPE_ERR_BAD_NUMBER_TEXT;
}

int check_integer_span(const char *p, const char *end) {
  if (!(p = skip_leading_white(p, end))) return TPE_ERR_BAD_NUMBER_TEXT;
  if (*p == '+' || *p == '-') p++;
  p = skip_digits(p, end);
  if (p < end && *p == '.') {
    p++;
    while (p < end && *p == '0') p++;
  }
  return p == end ? 0 : TPE_ERR_BAD_NUMBER_TEXT;
}

const char *end_without_blanks(const char *text) {
  const char *end = text + strlen(text);
  while (end > text && end[-1] == ' ') end--;
  return end;
}

// A text source (1, 21 or 17) checked as a number text, or with
// `integer_form` as BIT's integer text.
int checked_text(const void *src, bool integer_form, const char **text) {
  if (!src) return TPE_ERR_NO_MEMORY;
  const char *s = static_cast<const char *>(src);
  const char *end = end_without_blanks(s);
  int rc = integer_form ? check_integer_span(s, end) : check_number_span(s, end);
  if (rc == 0) *text = s;
  return rc;
}

// Reads the leading integer of a checked text the way os_atoi does (white
// space, sign, digits; anything after them ignored) but without wrapping at
// 32 bits: magnitudes from 10^18 on stop growing, which every range test
// below refuses.
int64_t read_int_wide(const char *text) {
  const char *p = text;
  while (os_isspace(static_cast<unsigned char>(*p))) p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v < 100000000000000000 ? v * 10 + (*p - '0') : v;
  return neg ? -v : v;
}

// The integer of a checked text: os_atoi's reading for CHAR and VARCHAR,
// the C library's for source 17 (both without wrapping).
int64_t text_int(int32_t code, const char *text) {
  return code == SQL_CATCHAR ? strtol(text, nullptr, 10) : read_int_wide(text);
}

double text_double(int32_t code, const char *text) {
  return code == SQL_CATCHAR ? strtod(text, nullptr) : os_atof(text);
}

// The value of an integer-like source (SMALLINT, INTEGER, TINYINT signed,
// BIT unsigned) widened to 64 bits.
bool load_small_int(int32_t code, const void *src, int64_t *out) {
  switch (code) {
    case SQL_SMALLINT:
      *out = load<int16_t>(src);
      return true;
    case SQL_INTEGER:
      *out = load<int32_t>(src);
      return true;
    case SQL_TINYINT:
      *out = load<int8_t>(src);
      return true;
    case SQL_BIT:
      *out = load<uint8_t>(src);
      return true;
    default:
      return false;
  }
}

bool in_range(double x, double lo, double hi) { return x >= lo && x <= hi; }  // false for NaN

int numeric_native(const void *src, const char *fmt, int32_t dst_code, int32_t dst_len, void *dst) {
  return tpe_numeric_to_native(static_cast<const tpe_numeric_t *>(src), fmt, dst_code, dst_len, dst);
}

}  // namespace

// ---------------------------------------------------------------------------
// number-text checks and trims

int tpe_check_number_text(const char *text) {
  return text ? check_number_span(text, text + strlen(text)) : TPE_ERR_BAD_NUMBER_TEXT;
}

int tpe_check_integer_text(const char *text) {
  return text ? check_integer_span(text, text + strlen(text)) : TPE_ERR_BAD_NUMBER_TEXT;
}

char *tpe_trim_number_text(char *text) {
  if (!text) return text;
  for (size_t n = strlen(text); n > 0 && text[n - 1] == ' '; n--) text[n - 1] = '\0';
  return text;
}

char *tpe_trim_blanks(char *text) { return tpe_trim_number_text(text); }

// ---------------------------------------------------------------------------
// INTEGER, SMALLINT, TINYINT

namespace {

// A checked number text with an exponent: its leading integer is not its value.
bool has_exponent(const char *text) { return strpbrk(text, "eE") != nullptr; }

// Shared by the three integer destinations: everything but the NUMERIC
// sources, the byte copies and the text reading, which differ by type.
// `text_as_double` selects os_atof (INTEGER) over os_atoi (SMALLINT, TINYINT);
// a text with an exponent is read as a double by all three, so 1e3 is 1000
// (or out of range), never the 1 before its 'e'.
int to_int_common(int32_t code, const void *src, int64_t lo, int64_t hi, bool text_as_double, int64_t *out) {
  if (is_text_code(code) || code == SQL_CATCHAR) {
    const char *text = nullptr;
    int rc = checked_text(src, false, &text);
    if (rc) return rc;
    if (text_as_double || has_exponent(text)) {
      double x = text_double(code, text);
      if (!in_range(x, static_cast<double>(lo), static_cast<double>(hi))) return TPE_ERR_OVERFLOW;
      *out = static_cast<int64_t>(x);
      return 0;
    }
    int64_t v = text_int(code, text);
    if (v < lo || v > hi) return TPE_ERR_OVERFLOW;
    *out = v;
    return 0;
  }
  if (code == SQL_REAL || code == SQL_DOUBLE) {
    double x = code == SQL_REAL ? load<float>(src) : load<double>(src);
    if (!in_range(x, static_cast<double>(lo), static_cast<double>(hi))) return TPE_ERR_OVERFLOW;
    *out = static_cast<int64_t>(x);  // truncates toward zero
    return 0;
  }
  if (code == SQL_BIGINT) {
    int64_t v = load<int64_t>(src);
    if (v < lo || v > hi) return TPE_ERR_OVERFLOW;
    *out = v;
    return 0;
  }
  int64_t v = 0;
  if (!load_small_int(code, src, &v)) return TPE_ERR_BAD_TYPES;
  if (v < lo || v > hi) return TPE_ERR_OVERFLOW;
  *out = v;
  return 0;
}

}  // namespace

int tpe_to_integer(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  if (code == SQL_NUMERIC || code == SQL_MONEY) return numeric_native(src, fmt, SQL_INTEGER, dst_len, dst);
  int64_t v = 0;
  int rc = to_int_common(code, src, INT32_MIN, INT32_MAX, true, &v);
  if (rc == 0) store(dst, static_cast<int32_t>(v));
  return rc;
}

int tpe_to_smallint(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  if (code == SQL_NUMERIC || code == SQL_MONEY) return numeric_native(src, fmt, SQL_SMALLINT, dst_len, dst);
  int64_t v = 0;
  int rc = to_int_common(code, src, INT16_MIN, INT16_MAX, false, &v);
  if (rc == 0) store(dst, static_cast<int16_t>(v));
  return rc;
}

int tpe_to_tinyint(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  switch (code) {
    case SQL_NUMERIC:
    case SQL_MONEY:
      return numeric_native(src, fmt, SQL_TINYINT, dst_len, dst);
    case SQL_TINYINT:
    case SQL_BIT:
      store(dst, load<uint8_t>(src));  // the byte as it is
      return 0;
    default:
      break;
  }
  int64_t v = 0;
  int rc = to_int_common(code, src, INT8_MIN, INT8_MAX, false, &v);
  if (rc == 0) store(dst, static_cast<int8_t>(v));
  return rc;
}

// ---------------------------------------------------------------------------
// BIT

int tpe_to_bit(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  int64_t v = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR: {
      const char *text = nullptr;
      int rc = checked_text(src, true, &text);
      if (rc) return rc;
      v = text_int(code, text);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY: {
      uint8_t b = 0;
      int rc = numeric_native(src, fmt, SQL_BIT, dst_len, &b);
      if (rc) return rc;
      v = b;
      break;
    }
    case SQL_SMALLINT:
    case SQL_INTEGER:
      load_small_int(code, src, &v);
      break;
    case SQL_TINYINT:
    case SQL_BIT:
      v = load<uint8_t>(src);
      break;
    case SQL_REAL:
    case SQL_DOUBLE: {
      double x = code == SQL_REAL ? load<float>(src) : load<double>(src);
      if (!in_range(x, 0.0, 1.0)) return TPE_ERR_OVERFLOW;
      v = static_cast<int64_t>(x);  // 0.5 gives 0
      break;
    }
    case SQL_BIGINT: {
      double x = static_cast<double>(load<int64_t>(src));
      if (!in_range(x, 0.0, 1.0)) return TPE_ERR_OVERFLOW;
      v = static_cast<int64_t>(x);
      break;
    }
    default:
      return TPE_ERR_BAD_TYPES;
  }
  if (v != 0 && v != 1) return TPE_ERR_OVERFLOW;
  store(dst, static_cast<uint8_t>(v));
  return 0;
}

// ---------------------------------------------------------------------------
// REAL and DOUBLE

int tpe_to_real(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  double x = 0;
  bool test = true;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR: {
      const char *text = nullptr;
      int rc = checked_text(src, false, &text);
      if (rc) return rc;
      x = text_double(code, text);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      return numeric_native(src, fmt, SQL_REAL, dst_len, dst);
    case SQL_REAL:
      store(dst, load<float>(src));
      return 0;
    case SQL_DOUBLE:
      x = load<double>(src);
      break;
    case SQL_BIGINT:
      x = static_cast<double>(load<int64_t>(src));
      test = false;
      break;
    default: {
      int64_t v = 0;
      if (!load_small_int(code, src, &v)) return TPE_ERR_BAD_TYPES;
      x = static_cast<double>(v);
      test = false;
      break;
    }
  }
  if (test) {
    double m = 0;
    int rc = sql_fn_abs(&x, &m);
    if (rc) return rc;
    if (m > 3.4028234663852886e38) return TPE_ERR_OVERFLOW;
  }
  store(dst, static_cast<float>(x));
  return 0;
}

int tpe_to_double(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  double x = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      const char *text = nullptr;
      int rc = checked_text(src, false, &text);
      if (rc) return rc;
      x = os_atof(text);
      store(dst, x);  // stored before the range test, which callers see
      if (x < -DBL_MAX || x > DBL_MAX || (x != 0 && x > -DBL_MIN && x < DBL_MIN)) return TPE_ERR_OVERFLOW;
      return 0;
    }
    case SQL_CATCHAR: {
      const char *text = nullptr;
      int rc = checked_text(src, false, &text);
      if (rc) return rc;
      x = strtod(text, nullptr);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      return numeric_native(src, fmt, SQL_DOUBLE, dst_len, dst);
    case SQL_REAL:
      x = load<float>(src);
      break;
    case SQL_DOUBLE:
      x = load<double>(src);
      break;
    case SQL_BIGINT:
      x = static_cast<double>(load<int64_t>(src));
      break;
    default: {
      int64_t v = 0;
      if (!load_small_int(code, src, &v)) return TPE_ERR_BAD_TYPES;
      x = static_cast<double>(v);
      break;
    }
  }
  store(dst, x);
  return 0;
}

// ---------------------------------------------------------------------------
// BINARY and VARBINARY

int tpe_to_binary(int32_t code, int32_t src_len, const void *src, const char *, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  uint8_t *bytes = static_cast<uint8_t *>(dst) + 4;
  if (is_text_code(code) || code == SQL_CATCHAR) {
    // Text is taken byte for byte; its trailing blanks are not part of the value.
    if (src_len < 0) return TPE_ERR_OVERFLOW;
    const char *s = static_cast<const char *>(src);
    int32_t k = static_cast<int32_t>(strnlen(s, static_cast<size_t>(src_len)));
    if (k > k_max_binary_text) return TPE_ERR_OVERFLOW;
    int32_t kept = k;
    while (kept > 0 && s[kept - 1] == ' ') kept--;
    if (kept > dst_len) return TPE_ERR_OVERFLOW;  // never past the destination
    memcpy(bytes, s, static_cast<size_t>(kept));
    int32_t blanks = (k < dst_len ? k : dst_len) - kept;
    if (blanks > 0) memset(bytes + kept, 0, static_cast<size_t>(blanks));
    store(dst, kept);
    return 0;
  }
  if (code == SQL_BINARY || code == SQL_VARBINARY) {
    if (dst_len <= 3) return TPE_ERR_OVERFLOW;
    int32_t count = load<int32_t>(src);
    int32_t k = count < dst_len ? count : dst_len;
    if (k < 0) return TPE_ERR_OVERFLOW;
    memmove(bytes, static_cast<const uint8_t *>(src) + 4, static_cast<size_t>(k));
    store(dst, k);
    return 0;
  }
  return TPE_ERR_BAD_TYPES;
}

// ---------------------------------------------------------------------------
// CHAR and VARCHAR

namespace {

// MONEY text: a fixed number of decimals d after a NUMERIC text's point
// (".2" or ".4" select it; by default 4, or 2 when the text had at most 2),
// missing places filled with '0', further decimals cut without rounding.
void money_decimals(char *text, int32_t n, const char *fmt) {
  // Nothing was written into a destination without room (a report column of
  // width 0), so there is no text to read.
  if (n <= 0) return;
  if (strpbrk(text, "eE")) return;
  const char *pt = strchr(text, '.');
  if (!pt) return;
  int32_t point = static_cast<int32_t>(pt - text);
  int32_t len = static_cast<int32_t>(strlen(text));
  bool selected = fmt && fmt[0] == '.' && (fmt[1] == '2' || fmt[1] == '4');
  int32_t d = selected && fmt[1] == '2' ? 2 : 4;
  if (point + d >= n) return;
  if (!selected && !(point + 3 < len && is_digit(text[point + 3]))) d = 2;
  // The terminator after the last decimal must lie inside the buffer too.
  if (point + d + 1 >= n) return;
  for (int32_t i = point + 1; i <= point + d; i++)
    if (i >= len || !is_digit(text[i])) text[i] = '0';
  text[point + d + 1] = '\0';
}

}  // namespace

int tpe_to_char(int32_t code, int32_t src_len, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  char *out = static_cast<char *>(dst);
  int32_t count = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      // The source length counts the terminator: k - 1 characters survive.
      if (dst_len <= 0) return 0;
      int32_t k = src_len < dst_len ? src_len : dst_len;
      if (k <= 0) {
        out[0] = '\0';
        return 0;
      }
      strncpy(out, static_cast<const char *>(src), static_cast<size_t>(k));
      out[k - 1] = '\0';
      return 0;
    }
    case SQL_NUMERIC:
      return numeric_native(src, fmt, SQL_CHAR, dst_len, dst);
    case SQL_MONEY: {
      int rc = numeric_native(src, fmt, SQL_CHAR, dst_len, dst);
      if (rc == 0) money_decimals(out, dst_len, fmt);
      return rc;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      int32_t k = load<int32_t>(src);
      if (k >= dst_len) k = dst_len - 1;
      if (k < 0) return TPE_ERR_OVERFLOW;
      memcpy(out, static_cast<const char *>(src) + 4, static_cast<size_t>(k));
      out[k] = '\0';
      return 0;
    }
    case SQL_BIT:
      if (dst_len <= 0) return 0;
      if (dst_len < 2) {
        out[0] = '\0';
        return 0;
      }
      out[0] = load<uint8_t>(src) ? '1' : '0';
      out[1] = '\0';
      return 0;
    case SQL_SMALLINT:
      return tpe_smallint_to_chars(load<int16_t>(src), dst_len, out, &count);
    case SQL_INTEGER:
      return tpe_integer_to_chars(load<int32_t>(src), dst_len, out, &count);
    case SQL_TINYINT:
      return tpe_tinyint_to_chars(load<int8_t>(src), dst_len, out, &count);
    case SQL_REAL:
    case SQL_DOUBLE: {
      int32_t negative = 0, point = 0;
      int rc = code == SQL_REAL
                   ? tpe_real_to_chars(load<float>(src), dst_len, out, &negative, &point, &count)
                   : tpe_double_to_chars(load<double>(src), dst_len, out, &negative, &point, &count);
      return rc < 0 ? rc : 0;
    }
    case SQL_BIGINT: {
      tpe_bigint_t v;
      char text[32];
      int rc = tpe_bigint_to_chars(tpe_bigint_load(&v, src), text, sizeof text - 1, fmt);
      if (rc) return rc;
      size_t len = strlen(text);
      if (dst_len < 0 || static_cast<size_t>(dst_len) < len + 1) return TPE_ERR_OVERFLOW;
      memcpy(out, text, len + 1);
      return 0;
    }
    case SQL_DATE:
      return tpe_date_to_text_fmt(tpe_date_word(*static_cast<const tpe_date_t *>(src)), fmt, dst_len, out);
    case SQL_TIME:
      return tpe_time_to_text_fmt(static_cast<const tpe_time_t *>(src), fmt, dst_len, out);
    case SQL_TIMESTAMP:
      return tpe_timestamp_to_text_fmt(static_cast<const tpe_timestamp_t *>(src), fmt, dst_len, out);
    default:
      return TPE_ERR_BAD_TYPES;
  }
}

// ---------------------------------------------------------------------------
// BIGINT

int tpe_to_bigint(int32_t code, int32_t, const void *src, const char *, int32_t, void *dst) {
  if (!src || !dst) return TPE_ERR_NO_MEMORY;
  tpe_bigint_t v;
  int rc = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR: {
      const char *text = nullptr;
      if ((rc = checked_text(src, false, &text)) != 0) return rc;
      tpe_bigint_from_text(&v, text, &rc);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      tpe_bigint_from_numeric(&v, static_cast<const tpe_numeric_t *>(src), &rc);
      break;
    case SQL_REAL:
      tpe_bigint_from_double(&v, load<float>(src), &rc);
      break;
    case SQL_DOUBLE:
      tpe_bigint_from_double(&v, load<double>(src), &rc);
      break;
    case SQL_BIGINT:
      tpe_bigint_load(&v, src);
      break;
    default: {
      int64_t w = 0;
      if (!load_small_int(code, src, &w)) return TPE_ERR_BAD_TYPES;
      tpe_bigint_from_uint64(&v, static_cast<uint64_t>(w));
      break;
    }
  }
  if (rc == 0) tpe_bigint_store(&v, dst);
  return rc;
}

// ---------------------------------------------------------------------------
// dispatcher

int tpe_dt_convert(int32_t src_code, int32_t src_len, const void *src, const char *fmt, int32_t dst_code,
                   int32_t dst_len, void *dst) {
  switch (dst_code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      return tpe_to_char(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
      // Wide text is narrow here (wchar_t has 4 bytes on this platform): the
      // CHAR text itself, bounded by the destination length. Callers read
      // the destination as a text even when the conversion failed, so it
      // starts out empty.
      if (dst && dst_len > 0) static_cast<char *>(dst)[0] = '\0';
      return tpe_to_char(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_SMALLINT:
      return tpe_to_smallint(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_INTEGER:
      return tpe_to_integer(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_REAL:
      return tpe_to_real(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_DOUBLE:
      return tpe_to_double(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_TINYINT:
      return tpe_to_tinyint(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_BINARY:
    case SQL_VARBINARY:
      return tpe_to_binary(src_code, src_len, src, nullptr, dst_len, dst);
    case SQL_BIT:
      return tpe_to_bit(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_DATE:
      return tpe_to_date(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_TIME:
      return tpe_to_time(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_TIMESTAMP:
      return tpe_to_timestamp(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_NUMERIC:
    case SQL_MONEY:
      return tpe_to_numeric(src_code, src_len, src, fmt, dst_len, dst);
    case SQL_BIGINT:
      return tpe_to_bigint(src_code, src_len, src, nullptr, dst_len, dst);
    default:
      return TPE_ERR_BAD_TYPES;
  }
}

int tpe_dt_convert_entry(int32_t src_code, int32_t src_len, const void *src, const char *fmt,
                         int32_t dst_code, int32_t dst_len, void *dst) {
  return tpe_dt_convert(src_code, src_len, src, fmt, dst_code, dst_len, dst);
}
