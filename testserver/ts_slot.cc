/*
 * Converts single values between SQLite and the fixed-size slots of columns and parameters.
 * ts_put_slot() picks a conversion by column type, and the helpers below it then go by the kind of
 * value SQLite holds; the outcome is a TS_PUT_ code, which ts_slot_refusal() turns into an SQL
 * code, state and message. ts_bind_slot() goes the other way and fills in its error itself. Both
 * directions compare the slot's size with slot_need() before they touch a fixed-size value.
 * Nothing is kept between calls.
 */
#include "testserver/ts_slot.h"

#include <sqlite3.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/generic/sql_types.h"
#include "testserver/ts_sql.h"
#include "testserver/ts_value.h"

namespace {

constexpr size_t TS_BINARY_MAX = 65500;  // the value codec copies no more of one BINARY value
// 2^63 is exact as a double while INT64_MAX is not, so range tests use "below 2^63" in place of
// "at most INT64_MAX".
constexpr double TWO_63 = 9223372036854775808.0;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A whole integer text (blanks around it, an optional sign): TS_PUT_VALUE, or
// TS_PUT_RANGE past 64 bits, or TS_PUT_TYPE.
int32_t int_of_text(const char *t, size_t n, int64_t *out) {
  const char *p = t, *end = t + n;
  while (p < end && is_blank(*p)) p++;
  while (end > p && is_blank(end[-1])) end--;
  // std::from_chars reads a minus sign but not a plus, so " +42 " becomes "42" before it is
  // parsed.
  if (p < end && *p == '+') p++;
  std::from_chars_result r = std::from_chars(p, end, *out);
  // Only a text made up of digits to its end is out of range; twenty nines followed by "x" is a
  // type error instead.
  if (r.ec == std::errc::result_out_of_range && r.ptr == end) return TS_PUT_RANGE;
  return r.ec == std::errc() && r.ptr == end && p != end ? TS_PUT_VALUE : TS_PUT_TYPE;
}

// A whole number text read as a double.
int32_t double_of_text(const char *t, size_t n, double *out) {
  // strtod needs a terminator, which the copy adds; the longest text that fits is 127 bytes.
  char buf[128];
  if (n >= sizeof buf) return TS_PUT_TYPE;  // no number SQLite keeps as text is that long
  memcpy(buf, t, n);
  buf[n] = 0;
  char *end = nullptr;
  *out = strtod(buf, &end);
  while (end != buf && *end != 0 && is_blank(*end)) end++;
  // end == buf means no number was read at all. "1.5 " passes, since the trailing blank was
  // skipped, and "1.5x" does not.
  return end != buf && *end == 0 ? TS_PUT_VALUE : TS_PUT_TYPE;
}

// The value as an integer of lo..hi.
int32_t int_of(sqlite3_value *val, int vt, int64_t lo, int64_t hi, int64_t *out) {
  int64_t v = 0;
  switch (vt) {
    case SQLITE_INTEGER:
      v = sqlite3_value_int64(val);
      break;
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(val);
      if (std::isnan(d)) return TS_PUT_TYPE;
      // Tested before the cast below, because converting a double outside the int64_t range is
      // undefined.
      if (!(d >= -TWO_63 && d < TWO_63)) return TS_PUT_RANGE;
      // 3.0 goes on as 3, while 3.5 is refused rather than cut.
      if (d != std::trunc(d)) return TS_PUT_TYPE;  // a fraction no integer type holds
      v = static_cast<int64_t>(d);
      break;
    }
    case SQLITE_TEXT: {
      int32_t rc = int_of_text(reinterpret_cast<const char *>(sqlite3_value_text(val)),
                               static_cast<size_t>(sqlite3_value_bytes(val)), &v);
      if (rc != TS_PUT_VALUE) return rc;
      break;
    }
    default:
      return TS_PUT_TYPE;
  }
  // Every source ends at this one range test: 40000 for a SMALLINT is refused whether it came as
  // integer, real or text. `out` is written only on success.
  if (v < lo || v > hi) return TS_PUT_RANGE;
  *out = v;
  return TS_PUT_VALUE;
}

// Sets *out to the rounded value even when it returns TS_PUT_RANGE for an integer; the REAL case
// of ts_put_slot() relies on that.
int32_t double_of(sqlite3_value *val, int vt, double *out) {
  switch (vt) {
    case SQLITE_FLOAT:
      *out = sqlite3_value_double(val);
      return TS_PUT_VALUE;
    case SQLITE_INTEGER: {
      // 2^53 + 1 = 9007199254740993 becomes 9007199254740992 as a double, so casting back shows
      // the loss. The test against 2^63 has to come first: INT64_MAX rounds up to 2^63, and
      // casting that back would be undefined.
      int64_t v = sqlite3_value_int64(val);
      *out = static_cast<double>(v);
      // An integer past 2^53 that a double would round.
      if (*out >= TWO_63 || static_cast<int64_t>(*out) != v) return TS_PUT_RANGE;
      return TS_PUT_VALUE;
    }
    case SQLITE_TEXT:
      return double_of_text(reinterpret_cast<const char *>(sqlite3_value_text(val)),
                            static_cast<size_t>(sqlite3_value_bytes(val)), out);
    default:
      return TS_PUT_TYPE;
  }
}

// Brings each kind of value to text first, so ts_numeric_from_text() alone applies precision and
// scale. The longest 64-bit integer takes 20 characters and fits the buffer.
int32_t put_numeric(uint8_t *slot, const ts_slot_col_t &col, sqlite3_value *val, int vt) {
  char text[32];
  const char *t = text;
  size_t n = 0;
  if (vt == SQLITE_INTEGER) {
    n = static_cast<size_t>(std::to_chars(text, text + sizeof text, sqlite3_value_int64(val)).ptr - text);
  } else if (vt == SQLITE_FLOAT) {
    // SQLite's own text of a REAL: 15 significant digits.
    double r = sqlite3_value_double(val);
    if (!std::isfinite(r)) return TS_PUT_TYPE;
    // Fifteen digits hide binary noise: the sum 0.1 + 0.2, held as 0.30000000000000004, is written
    // as "0.3".
    n = static_cast<size_t>(std::to_chars(text, text + sizeof text, r, std::chars_format::general, 15).ptr -
                            text);
  } else if (vt == SQLITE_TEXT) {
    t = reinterpret_cast<const char *>(sqlite3_value_text(val));
    n = static_cast<size_t>(sqlite3_value_bytes(val));
  } else {
    return TS_PUT_TYPE;
  }
  switch (ts_numeric_from_text(t, n, col.prec, col.scale, slot)) {
    case TS_VAL_OK:
      return TS_PUT_VALUE;
    case TS_VAL_RANGE:
      return TS_PUT_RANGE;
    default:
      return TS_PUT_TYPE;
  }
}

// A date or time from its ISO text; any other value, or a text that does not
// read, is NULL.
template <bool (*from_text)(const char *, size_t, uint8_t *)>
int32_t put_datetime(uint8_t *slot, sqlite3_value *val, int vt) {
  if (vt != SQLITE_TEXT) return TS_PUT_NULL;
  const char *t = reinterpret_cast<const char *>(sqlite3_value_text(val));
  return from_text(t, static_cast<size_t>(sqlite3_value_bytes(val)), slot) ? TS_PUT_VALUE : TS_PUT_NULL;
}

// int_of() has already limited the value to the type's range, so the unsigned casts keep its bits:
// -2 as a SMALLINT is stored as FFFE. TINYINT is signed, so 200 is refused, and BIT takes 0 and 1
// only.
int32_t put_int(uint8_t *slot, const ts_slot_col_t &col, sqlite3_value *val, int vt) {
  int64_t v = 0;
  int32_t rc;
  switch (col.type) {
    case SQL_SMALLINT:
      if ((rc = int_of(val, vt, INT16_MIN, INT16_MAX, &v)) == TS_PUT_VALUE)
        dsn_set_mem16(slot, static_cast<uint16_t>(v));
      return rc;
    case SQL_INTEGER:
      if ((rc = int_of(val, vt, INT32_MIN, INT32_MAX, &v)) == TS_PUT_VALUE)
        dsn_set_mem32(slot, static_cast<uint32_t>(v));
      return rc;
    case SQL_TINYINT:
      if ((rc = int_of(val, vt, INT8_MIN, INT8_MAX, &v)) == TS_PUT_VALUE) slot[0] = static_cast<uint8_t>(v);
      return rc;
    case SQL_BIT:
      if ((rc = int_of(val, vt, 0, 1, &v)) == TS_PUT_VALUE) slot[0] = static_cast<uint8_t>(v);
      return rc;
    // ts_put_slot() sends only the five integer types here, which leaves BIGINT for the default.
    default:  // BIGINT
      if ((rc = int_of(val, vt, INT64_MIN, INT64_MAX, &v)) == TS_PUT_VALUE) memcpy(slot, &v, 8);
      return rc;
  }
}

// The smallest slot each fixed-size type needs.
size_t slot_need(int32_t type) {
  switch (type) {
    case SQL_SMALLINT:
      return 2;
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_DATE:
      return 4;
    case SQL_TIME:
      return TS_TIME_SLOT;
    case SQL_BIGINT:
    case SQL_DOUBLE:
      return 8;
    case SQL_TIMESTAMP:
      return TS_TIMESTAMP_SLOT;
    case SQL_NUMERIC:
    case SQL_MONEY:
      return TS_NUMERIC_SLOT;
    // One byte is the room for a text's terminator. BINARY also lands here, so its 4-byte length
    // prefix is checked separately where it is used.
    default:
      return 1;
  }
}

const char *type_name(int32_t type) {
  switch (type) {
    case SQL_SMALLINT:
      return "SMALLINT";
    case SQL_INTEGER:
      return "INTEGER";
    case SQL_TINYINT:
      return "TINYINT";
    case SQL_BIT:
      return "BIT";
    case SQL_BIGINT:
      return "BIGINT";
    case SQL_REAL:
      return "REAL";
    case SQL_DOUBLE:
      return "DOUBLE";
    case SQL_NUMERIC:
      return "NUMERIC";
    case SQL_MONEY:
      return "MONEY";
    case SQL_DATE:
      return "DATE";
    case SQL_TIME:
      return "TIME";
    case SQL_TIMESTAMP:
      return "TIMESTAMP";
    case SQL_BINARY:
    case SQL_VARBINARY:
      return "BINARY";
    // The texts share this name, and so does any type not listed above.
    default:
      return "CHARACTER";
  }
}

}  // namespace

int32_t ts_put_slot(uint8_t *slot, const ts_slot_col_t &col, sqlite3_value *val) {
  int vt = sqlite3_value_type(val);
  size_t len = col.length > 0 ? static_cast<size_t>(col.length) : 0;
  // A zero or negative length counts as 0, which is below every slot_need(), so such a column gets
  // NULL and nothing is written.
  if (vt == SQLITE_NULL || len < slot_need(col.type)) return TS_PUT_NULL;
  switch (col.type) {
    case SQL_CHAR:
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
    case SQL_VARCHAR: {
      // The text must be fetched before its byte count: for a number this call makes the text, and
      // the count then belongs to it.
      const unsigned char *t = sqlite3_value_text(val);
      size_t n = static_cast<size_t>(sqlite3_value_bytes(val));
      // One byte is kept for the terminator, so a 10-byte slot takes 9 bytes of text. len is at
      // least 1 here, so the subtraction cannot wrap.
      if (n > len - 1) return TS_PUT_LONG;
      if (n > 0) memcpy(slot, t, n);
      slot[n] = 0;
      return TS_PUT_VALUE;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      if (len < 4) return TS_PUT_NULL;
      const void *b = sqlite3_value_blob(val);
      size_t n = static_cast<size_t>(sqlite3_value_bytes(val));
      // The first 4 bytes hold the length, so a 104-byte slot takes 100 bytes of data. A value
      // that is too long is refused, not cut.
      if (n > len - 4 || n > TS_BINARY_MAX) return TS_PUT_LONG;
      dsn_set_mem32(slot, static_cast<uint32_t>(n));
      if (n > 0) memcpy(slot + 4, b, n);
      return TS_PUT_VALUE;
    }
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_BIGINT:
      return put_int(slot, col, val, vt);
    case SQL_REAL: {
      double d = 0;
      int32_t rc = double_of(val, vt, &d);
      // d already holds the rounded integer at this point, because double_of() stores it before it
      // reports the range.
      if (rc == TS_PUT_RANGE) rc = TS_PUT_VALUE;  // a REAL rounds any integer anyway
      if (rc != TS_PUT_VALUE) return rc;
      // 1e39 is above FLT_MAX, about 3.4e38, and is refused; an infinity is stored as a float
      // infinity.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return TS_PUT_RANGE;
      float f = static_cast<float>(d);
      memcpy(slot, &f, 4);
      return TS_PUT_VALUE;
    }
    case SQL_DOUBLE: {
      double d = 0;
      int32_t rc = double_of(val, vt, &d);
      // Unlike REAL, a DOUBLE keeps the range refusal for integers it would round.
      if (rc == TS_PUT_VALUE) memcpy(slot, &d, 8);
      return rc;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
      return put_numeric(slot, col, val, vt);
    case SQL_DATE:
      return put_datetime<ts_date_from_text>(slot, val, vt);
    case SQL_TIME:
      return put_datetime<ts_time_from_text>(slot, val, vt);
    case SQL_TIMESTAMP:
      return put_datetime<ts_timestamp_from_text>(slot, val, vt);
    default:
      return TS_PUT_NULL;
  }
}

// Meant for a failing code only: whatever is neither TS_PUT_LONG nor TS_PUT_RANGE is reported as a
// value that cannot be read as the type.
void ts_slot_refusal(int32_t put, int32_t number, const ts_slot_col_t &col, ts_ca_t *ca) {
  char msg[160];
  const char *name = type_name(col.type);
  if (put == TS_PUT_LONG) {
    // Subtracts the same overhead as ts_put_slot(): a 10-byte text slot is reported as 9 bytes, a
    // 104-byte BINARY slot as 100.
    int32_t room = col.length - (col.type == SQL_BINARY || col.type == SQL_VARBINARY ? 4 : 1);
    snprintf(msg, sizeof msg, "value of column %d is longer than its %d bytes", number, room);
    ca->sqlcode = TS_SQL_TOO_LONG;
    ca->state = "22001";
  } else if (put == TS_PUT_RANGE) {
    if (col.type == SQL_NUMERIC || col.type == SQL_MONEY)
      snprintf(msg, sizeof msg, "value of column %d does not fit %s(%d,%d)", number, name, col.prec,
               col.scale);
    else
      snprintf(msg, sizeof msg, "value of column %d does not fit %s", number, name);
    ca->sqlcode = TS_SQL_RANGE;
    ca->state = "22003";
  } else {
    snprintf(msg, sizeof msg, "value of column %d cannot be read as %s", number, name);
    ca->sqlcode = TS_SQL_NOT_TYPE;
    ca->state = "22018";
  }
  ca->msg = msg;
}

// Returns SQLite's own result code, or -1 with `ca` filled in when the slot holds no valid value.
// SQLite's codes are not negative, so the two cannot be confused.
int ts_bind_slot(sqlite3_stmt *st, int number, const ts_param_t &p, ts_ca_t *ca) {
  const uint8_t *v = p.slot.data();
  size_t size = p.slot.size();
  if (p.null || size == 0) return sqlite3_bind_null(st, number);
  char text[320];
  // A slot shorter than its type skips the switch and ends in the error below, so no read goes
  // past its end.
  bool ok = size >= slot_need(p.type);
  if (ok) {
    switch (p.type) {
      case SQL_SMALLINT:
        // The signed cast undoes the unsigned store of put_int(): FFFE is bound as -2, not 65534.
        return sqlite3_bind_int(st, number, static_cast<int16_t>(dsn_mem16(v)));
      case SQL_INTEGER:
        return sqlite3_bind_int(st, number, static_cast<int32_t>(dsn_mem32(v)));
      case SQL_TINYINT:
        return sqlite3_bind_int(st, number, static_cast<int8_t>(v[0]));
      case SQL_BIT:
        return sqlite3_bind_int(st, number, v[0]);
      case SQL_BIGINT: {
        int64_t x = 0;
        // Copied rather than read through a pointer, since the bytes of a slot need not be aligned
        // for the type.
        memcpy(&x, v, 8);
        return sqlite3_bind_int64(st, number, x);
      }
      case SQL_REAL: {
        float f = 0;
        memcpy(&f, v, 4);
        return sqlite3_bind_double(st, number, f);
      }
      case SQL_DOUBLE: {
        double d = 0;
        memcpy(&d, v, 8);
        return sqlite3_bind_double(st, number, d);
      }
      case SQL_BINARY:
      case SQL_VARBINARY: {
        // The length comes from the slot itself and is checked against the bytes present: in a
        // 104-byte slot 100 passes and 101 is an error. An empty value binds as a zero-length
        // blob, not NULL, because the pointer is not null.
        uint32_t n = size < 4 ? 0 : dsn_mem32(v);
        ok = size >= 4 && n <= size - 4;
        if (ok) return sqlite3_bind_blob(st, number, v + 4, static_cast<int>(n), SQLITE_TRANSIENT);
        break;
      }
      case SQL_NUMERIC:
      case SQL_MONEY:
        // This case and the date and time cases leave their result in `text`, which the last line
        // of the function binds.
        ok = ts_numeric_to_text(v, text, sizeof text);
        break;
      case SQL_DATE:
        ok = ts_date_to_text(v, text, sizeof text);
        break;
      case SQL_TIME:
        ok = ts_time_to_text(v, text, sizeof text);
        break;
      case SQL_TIMESTAMP:
        ok = ts_timestamp_to_text(v, text, sizeof text);
        break;
      // strnlen stops at the end of the slot if there is no terminator, and the terminator itself
      // is not bound.
      default:  // texts: terminated within their slot
        return sqlite3_bind_text(st, number, reinterpret_cast<const char *>(v),
                                 static_cast<int>(strnlen(reinterpret_cast<const char *>(v), size)),
                                 SQLITE_TRANSIENT);
    }
  }
  if (!ok) {
    char msg[96];
    snprintf(msg, sizeof msg, "parameter %d holds no valid %s value", number, type_name(p.type));
    ca->sqlcode = TS_SQL_BAD_PARAM;
    ca->msg = msg;
    ca->state = "22023";
    return -1;
  }
  // `text` is a local buffer, so SQLite has to take its own copy before the function returns; -1
  // has it measure up to the terminator.
  return sqlite3_bind_text(st, number, text, -1, SQLITE_TRANSIENT);
}
