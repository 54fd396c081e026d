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

#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_scalar.h"
#include "public/os/os_mem.h"

namespace {

constexpr int k_no_memory = -20001;
constexpr int k_inconsistent_types = -20008;
constexpr int k_overflow = -20052;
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

// A private copy of a number text with its trailing blanks cut: texts that
// fit stay on the stack, so the per-row conversions allocate nothing.
struct number_text_t {
  char small[256];  // filled before use; left uninitialised on the hot path
  char *heap = nullptr;
  char *text = nullptr;

  number_text_t() = default;
  number_text_t(const number_text_t &) = delete;
  number_text_t &operator=(const number_text_t &) = delete;
  ~number_text_t() { os_free(heap); }
};

int copy_text(const void *src, number_text_t *t) {
  if (!src) return k_no_memory;
  const char *s = static_cast<const char *>(src);
  size_t n = strlen(s);
  if (n < sizeof t->small) {
    memcpy(t->small, s, n + 1);
    t->text = t->small;
  } else {
    t->heap = os_strdup(s);
    if (!t->heap) return k_no_memory;
    t->text = t->heap;
  }
  tpe_trim_number_text(t->text);
  return 0;
}

// Copy, trim and check a number text (source 1, 21 or 17).
int load_number_text(const void *src, number_text_t *t) {
  int rc = copy_text(src, t);
  return rc ? rc : tpe_check_number_text(t->text);
}

// Reads the leading integer of a checked text the way os_atoi does (white
// space, sign, digits; anything after them ignored) but without wrapping at
// 32 bits: magnitudes beyond 10^18 saturate there, which every range test
// below refuses.
int64_t read_int_wide(const char *text) {
  const char *p = text;
  while (os_isspace(static_cast<unsigned char>(*p))) p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v < 1000000000000000000 ? v * 10 + (*p - '0') : v;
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

// --- the NUMERIC, BIGINT, date/time and number-text modules ---------------
// Conversions those modules own; reached only through these four.

int tpconv_numeric_native(const void *, const char *, int32_t, int32_t, void *) {
  return k_inconsistent_types;
}

int tpconv_char_other(int32_t code, const void *, const char *, int32_t, char *) {
  switch (code) {
    default:
      return k_inconsistent_types;
  }
}

int tpconv_other_dest(int32_t, int32_t, const void *, const char *, int32_t, int32_t, void *) {
  return k_inconsistent_types;
}

}  // namespace

// ---------------------------------------------------------------------------
// INTEGER, SMALLINT, TINYINT

namespace {

// Shared by the three integer destinations: everything but the NUMERIC
// sources, the byte copies and the text reading, which differ by type.
// `text_as_double` selects os_atof (INTEGER) over os_atoi (SMALLINT, TINYINT).
int to_int_common(int32_t code, const void *src, int64_t lo, int64_t hi, bool text_as_double, int64_t *out) {
  if (is_text_code(code) || code == SQL_CATCHAR) {
    number_text_t t;
    int rc = load_number_text(src, &t);
    if (rc) return rc;
    if (text_as_double) {
      double x = text_double(code, t.text);
      if (!in_range(x, static_cast<double>(lo), static_cast<double>(hi))) return k_overflow;
      *out = static_cast<int64_t>(x);
      return 0;
    }
    int64_t v = text_int(code, t.text);
    if (v < lo || v > hi) return k_overflow;
    *out = v;
    return 0;
  }
  if (code == SQL_REAL || code == SQL_DOUBLE) {
    double x = code == SQL_REAL ? load<float>(src) : load<double>(src);
    if (!in_range(x, static_cast<double>(lo), static_cast<double>(hi))) return k_overflow;
    *out = static_cast<int64_t>(x);  // truncates toward zero
    return 0;
  }
  if (code == SQL_BIGINT) {
    int64_t v = load<int64_t>(src);
    if (v < lo || v > hi) return k_overflow;
    *out = v;
    return 0;
  }
  int64_t v = 0;
  if (!load_small_int(code, src, &v)) return k_inconsistent_types;
  if (v < lo || v > hi) return k_overflow;
  *out = v;
  return 0;
}

}  // namespace

int tpe_to_integer(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return k_no_memory;
  if (code == SQL_NUMERIC || code == SQL_MONEY)
    return tpconv_numeric_native(src, fmt, SQL_INTEGER, dst_len, dst);
  int64_t v = 0;
  int rc = to_int_common(code, src, INT32_MIN, INT32_MAX, true, &v);
  if (rc == 0) store(dst, static_cast<int32_t>(v));
  return rc;
}

int tpe_to_smallint(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return k_no_memory;
  if (code == SQL_NUMERIC || code == SQL_MONEY)
    return tpconv_numeric_native(src, fmt, SQL_SMALLINT, dst_len, dst);
  int64_t v = 0;
  int rc = to_int_common(code, src, INT16_MIN, INT16_MAX, false, &v);
  if (rc == 0) store(dst, static_cast<int16_t>(v));
  return rc;
}

int tpe_to_tinyint(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return k_no_memory;
  switch (code) {
    case SQL_NUMERIC:
    case SQL_MONEY:
      return tpconv_numeric_native(src, fmt, SQL_TINYINT, dst_len, dst);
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
  if (!src || !dst) return k_no_memory;
  int64_t v = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR: {
      number_text_t t;
      int rc = copy_text(src, &t);
      if (rc) return rc;
      if ((rc = tpe_check_integer_text(t.text)) != 0) return rc;
      v = text_int(code, t.text);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY: {
      uint8_t b = 0;
      int rc = tpconv_numeric_native(src, fmt, SQL_BIT, dst_len, &b);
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
      if (!in_range(x, 0.0, 1.0)) return k_overflow;
      v = static_cast<int64_t>(x);  // 0.5 gives 0
      break;
    }
    case SQL_BIGINT: {
      double x = static_cast<double>(load<int64_t>(src));
      if (!in_range(x, 0.0, 1.0)) return k_overflow;
      v = static_cast<int64_t>(x);
      break;
    }
    default:
      return k_inconsistent_types;
  }
  if (v != 0 && v != 1) return k_overflow;
  store(dst, static_cast<uint8_t>(v));
  return 0;
}

// ---------------------------------------------------------------------------
// REAL and DOUBLE

int tpe_to_real(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return k_no_memory;
  double x = 0;
  bool test = true;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_CATCHAR: {
      number_text_t t;
      int rc = load_number_text(src, &t);
      if (rc) return rc;
      x = text_double(code, t.text);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      return tpconv_numeric_native(src, fmt, SQL_REAL, dst_len, dst);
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
      if (!load_small_int(code, src, &v)) return k_inconsistent_types;
      x = static_cast<double>(v);
      test = false;
      break;
    }
  }
  if (test) {
    double m = 0;
    int rc = sql_fn_abs(&x, &m);
    if (rc) return rc;
    if (m > 3.4028234663852886e38) return k_overflow;
  }
  store(dst, static_cast<float>(x));
  return 0;
}

int tpe_to_double(int32_t code, int32_t, const void *src, const char *fmt, int32_t dst_len, void *dst) {
  if (!src || !dst) return k_no_memory;
  double x = 0;
  switch (code) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      number_text_t t;
      int rc = load_number_text(src, &t);
      if (rc) return rc;
      x = os_atof(t.text);
      store(dst, x);  // stored before the range test, which callers see
      if (x < -DBL_MAX || x > DBL_MAX || (x != 0 && x > -DBL_MIN && x < DBL_MIN)) return k_overflow;
      return 0;
    }
    case SQL_CATCHAR: {
      number_text_t t;
      int rc = load_number_text(src, &t);
      if (rc) return rc;
      x = strtod(t.text, nullptr);
      break;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      return tpconv_numeric_native(src, fmt, SQL_DOUBLE, dst_len, dst);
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
      if (!load_small_int(code, src, &v)) return k_inconsistent_types;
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
  if (!src || !dst) return k_no_memory;
  uint8_t *bytes = static_cast<uint8_t *>(dst) + 4;
  if (is_text_code(code) || code == SQL_CATCHAR) {
    // Text is taken byte for byte; its trailing blanks are not part of the value.
    if (src_len < 0) return k_overflow;
    const char *s = static_cast<const char *>(src);
    int32_t k = static_cast<int32_t>(strnlen(s, static_cast<size_t>(src_len)));
    if (k > k_max_binary_text) return k_overflow;
    int32_t kept = k;
    while (kept > 0 && s[kept - 1] == ' ') kept--;
    if (kept > dst_len) return k_overflow;  // never past the destination
    memcpy(bytes, s, static_cast<size_t>(kept));
    int32_t blanks = (k < dst_len ? k : dst_len) - kept;
    if (blanks > 0) memset(bytes + kept, 0, static_cast<size_t>(blanks));
    store(dst, kept);
    return 0;
  }
  if (code == SQL_BINARY || code == SQL_VARBINARY) {
    if (dst_len <= 3) return k_overflow;
    int32_t count = load<int32_t>(src);
    int32_t k = count < dst_len ? count : dst_len;
    if (k < 0) return k_overflow;
    memmove(bytes, static_cast<const uint8_t *>(src) + 4, static_cast<size_t>(k));
    store(dst, k);
    return 0;
  }
  return k_inconsistent_types;
}

// ---------------------------------------------------------------------------
// CHAR and VARCHAR

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// MONEY text: a fixed number of decimals d after a NUMERIC text's point
// (".2" or ".4" select it; by default 4, or 2 when the text had at most 2),
// missing places filled with '0', further decimals cut without rounding.
void money_decimals(char *text, int32_t n, const char *fmt) {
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
  if (!src || !dst) return k_no_memory;
  char *out = static_cast<char *>(dst);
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
      return tpconv_numeric_native(src, fmt, SQL_CHAR, dst_len, dst);
    case SQL_MONEY: {
      int rc = tpconv_numeric_native(src, fmt, SQL_CHAR, dst_len, dst);
      if (rc == 0) money_decimals(out, dst_len, fmt);
      return rc;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      int32_t k = load<int32_t>(src);
      if (k >= dst_len) k = dst_len - 1;
      if (k < 0) return k_overflow;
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
    case SQL_DATE:
      return tpe_date_to_text_fmt(tpe_date_word(*static_cast<const tpe_date_t *>(src)), fmt, dst_len, out);
    case SQL_TIME:
      return tpe_time_to_text_fmt(static_cast<const tpe_time_t *>(src), fmt, dst_len, out);
    case SQL_TIMESTAMP:
      return tpe_timestamp_to_text_fmt(static_cast<const tpe_timestamp_t *>(src), fmt, dst_len, out);
    default:
      return tpconv_char_other(code, src, fmt, dst_len, out);
  }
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
      // CHAR text itself, bounded by the destination length.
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
    case SQL_BIGINT:
      return tpconv_other_dest(src_code, src_len, src, fmt, dst_code, dst_len, dst);
    default:
      return k_inconsistent_types;
  }
}

int tpe_dt_convert_entry(int32_t src_code, int32_t src_len, const void *src, const char *fmt,
                         int32_t dst_code, int32_t dst_len, void *dst) {
  return tpe_dt_convert(src_code, src_len, src, fmt, dst_code, dst_len, dst);
}
