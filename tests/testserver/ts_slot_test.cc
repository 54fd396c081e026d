// The test server's value slots filled from what SQLite holds, and its
// parameters bound back: every value arrives as it is held or is refused,
// never cut, wrapped or rounded past its column's scale; dates and times that
// do not read arrive as NULL.
#include "testserver/ts_slot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "public/generic/sql_types.h"
#include "testserver/ts_sql.h"
#include "testserver/ts_value.h"

namespace {

// Drives `ts_put_slot` and `ts_bind_slot` with real SQLite values and checks the bytes, return
// codes and messages that come out. For the put direction, `db_t` owns an in-memory database with
// a prepared `select ?`; a `value_t` row is bound to it, stepped, and the resulting column value
// goes to the slot writer, whose bytes `hex` turns into text for comparison. For the bind
// direction, slot bytes written as hex are bound to a statement that reports the storage class and
// text SQLite then holds. A value from `db_t::value` lasts only until that statement is reset,
// stepped again or finalized, so it must be used before the next call.
struct db_t {
  sqlite3 *db = nullptr;
  sqlite3_stmt *st = nullptr;
  db_t() {
    sqlite3_open(":memory:", &db);
    sqlite3_prepare_v2(db, "select ?", -1, &st, nullptr);
  }
  ~db_t() {
    // The statement goes first: `sqlite3_close` refuses with SQLITE_BUSY while a prepared
    // statement is still open, and the connection would stay behind.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // `select ?` with the value bound by `bind`, stepped.
  template <typename F>
  sqlite3_value *value(F bind) {
    // A statement that has been stepped must be reset before it is bound again, or the bind fails
    // with SQLITE_MISUSE and the previous value would be read once more. The reset keeps old
    // bindings, so `bind` has to set the parameter itself, to NULL as well.
    sqlite3_reset(st);
    bind(st);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    return sqlite3_column_value(st, 0);
  }
};

// Gives two upper-case digits per byte with single spaces between, so n bytes make 3n - 1
// characters. The put test relies on that to work out n from the expected text.
std::string hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i > 0) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// A SQLite value of one of its storage classes.
struct value_t {
  // Selects which one of the fields below counts; the helpers leave the others at zero or null.
  int kind;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB
  int64_t i;
  double r;
  const char *t;
};
value_t I(int64_t v) { return {SQLITE_INTEGER, v, 0, nullptr}; }
value_t R(double v) { return {SQLITE_FLOAT, 0, v, nullptr}; }
value_t T(const char *v) { return {SQLITE_TEXT, 0, 0, v}; }
value_t B(const char *v) { return {SQLITE_BLOB, 0, 0, v}; }

// Text and blob lengths both come from the terminating zero, so a test value cannot contain a zero
// byte. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string need not outlive the
// call.
void bind(sqlite3_stmt *st, const value_t &v) {
  if (v.kind == SQLITE_INTEGER) sqlite3_bind_int64(st, 1, v.i);
  if (v.kind == SQLITE_FLOAT) sqlite3_bind_double(st, 1, v.r);
  if (v.kind == SQLITE_TEXT) sqlite3_bind_text(st, 1, v.t, -1, SQLITE_TRANSIENT);
  if (v.kind == SQLITE_BLOB) sqlite3_bind_blob(st, 1, v.t, static_cast<int>(strlen(v.t)), SQLITE_TRANSIENT);
}

// Labels a value in failure messages. A kind other than integer, real or text is shown as a blob,
// and `t` must then be non-null.
std::string what(const value_t &v) {
  if (v.kind == SQLITE_INTEGER) return "integer " + std::to_string(v.i);
  if (v.kind == SQLITE_FLOAT) return "real " + std::to_string(v.r);
  return std::string(v.kind == SQLITE_TEXT ? "text '" : "blob '") + v.t + "'";
}

TEST(TsPutSlot, EveryTypeFromEveryStorageClass) {
  // NUMERIC rows read as a two-byte length, an exponent byte and base-100 digits. 12345.678 at
  // scale 2 becomes 12345.68, split from the decimal point into 01 23 45 . 68: digits 01 17 2D 44,
  // exponent C3 for three integer pairs, length 5 for the exponent and four digits. A character
  // slot's length includes the ending zero, so VARCHAR length 6 takes "hello" but not "hello!". A
  // VARBINARY slot spends four bytes on its count, so length 6 leaves two for data.
  struct {
    ts_slot_col_t col;
    value_t v;
    int32_t put;
    const char *bytes;  // the slot's first bytes after TS_PUT_VALUE
  } cases[] = {
      // Integers: the value, or a refusal past the type's range, for a
      // fraction, and for a text that is no integer.
      {{SQL_SMALLINT, 2, 0, 0}, I(-2), TS_PUT_VALUE, "FE FF"},
      {{SQL_SMALLINT, 2, 0, 0}, I(32767), TS_PUT_VALUE, "FF 7F"},
      {{SQL_SMALLINT, 2, 0, 0}, I(32768), TS_PUT_RANGE, nullptr},
      {{SQL_SMALLINT, 2, 0, 0}, I(-32769), TS_PUT_RANGE, nullptr},
      {{SQL_INTEGER, 4, 0, 0}, I(-2147483648LL), TS_PUT_VALUE, "00 00 00 80"},
      {{SQL_INTEGER, 4, 0, 0}, I(2147483648LL), TS_PUT_RANGE, nullptr},
      {{SQL_INTEGER, 4, 0, 0}, R(7.0), TS_PUT_VALUE, "07 00 00 00"},
      {{SQL_INTEGER, 4, 0, 0}, R(3.85), TS_PUT_TYPE, nullptr},
      {{SQL_INTEGER, 4, 0, 0}, T(" 12 "), TS_PUT_VALUE, "0C 00 00 00"},
      {{SQL_INTEGER, 4, 0, 0}, T("abc"), TS_PUT_TYPE, nullptr},
      {{SQL_INTEGER, 4, 0, 0}, B("ab"), TS_PUT_TYPE, nullptr},
      {{SQL_TINYINT, 1, 0, 0}, I(-128), TS_PUT_VALUE, "80"},
      {{SQL_TINYINT, 1, 0, 0}, I(128), TS_PUT_RANGE, nullptr},
      {{SQL_BIT, 1, 0, 0}, I(1), TS_PUT_VALUE, "01"},
      {{SQL_BIT, 1, 0, 0}, I(2), TS_PUT_RANGE, nullptr},
      {{SQL_BIGINT, 8, 0, 0}, I(INT64_MIN), TS_PUT_VALUE, "00 00 00 00 00 00 00 80"},
      {{SQL_BIGINT, 8, 0, 0}, I(INT64_MAX), TS_PUT_VALUE, "FF FF FF FF FF FF FF 7F"},
      {{SQL_BIGINT, 8, 0, 0}, R(9.3e18), TS_PUT_RANGE, nullptr},
      {{SQL_BIGINT, 8, 0, 0}, T("99999999999999999999"), TS_PUT_RANGE, nullptr},
      // Floating point: a DOUBLE refuses an integer it would round.
      {{SQL_DOUBLE, 8, 0, 0}, I(9007199254740992LL), TS_PUT_VALUE, "00 00 00 00 00 00 40 43"},
      {{SQL_DOUBLE, 8, 0, 0}, I(9007199254740993LL), TS_PUT_RANGE, nullptr},
      {{SQL_DOUBLE, 8, 0, 0}, T("2.5"), TS_PUT_VALUE, "00 00 00 00 00 00 04 40"},
      {{SQL_DOUBLE, 8, 0, 0}, T("x"), TS_PUT_TYPE, nullptr},
      {{SQL_REAL, 4, 0, 0}, R(1.5), TS_PUT_VALUE, "00 00 C0 3F"},
      {{SQL_REAL, 4, 0, 0}, R(1e39), TS_PUT_RANGE, nullptr},
      // NUMERIC at the column's scale, from SQLite's text of a REAL (15
      // significant digits), of an INTEGER, or of a TEXT.
      {{SQL_NUMERIC, 20, 10, 2}, R(1.005), TS_PUT_VALUE, "03 00 C1 01 01"},
      {{SQL_NUMERIC, 20, 12, 2}, R(0.1 + 0.2), TS_PUT_VALUE, "02 00 C0 1E"},
      {{SQL_NUMERIC, 20, 12, 2}, R(124998.75), TS_PUT_VALUE, "05 00 C3 0C 31 62 4B"},
      {{SQL_NUMERIC, 20, 32, 0}, I(9007199254740993LL), TS_PUT_VALUE, "09 00 C8 5A 07 13 5C 36 4A 09 5D"},
      {{SQL_MONEY, 20, 15, 2}, I(-42), TS_PUT_VALUE, "02 00 3E 3A"},
      {{SQL_NUMERIC, 20, 7, 2}, T("12345.678"), TS_PUT_VALUE, "05 00 C3 01 17 2D 44"},
      {{SQL_NUMERIC, 20, 7, 2}, T("123456.7"), TS_PUT_RANGE, nullptr},
      {{SQL_NUMERIC, 20, 7, 2}, T("not a number"), TS_PUT_TYPE, nullptr},
      {{SQL_NUMERIC, 20, 7, 2}, R(1e308 * 10), TS_PUT_TYPE, nullptr},
      {{SQL_NUMERIC, 20, 32, -1}, T("3.14159"), TS_PUT_VALUE, "05 00 C1 03 0E 0F 5A"},
      {{SQL_NUMERIC, 19, 7, 2}, I(1), TS_PUT_NULL, nullptr},  // a slot too small for the type
      // Texts and byte strings up to their length, never cut.
      {{SQL_VARCHAR, 6, 0, 0}, T("hello"), TS_PUT_VALUE, "68 65 6C 6C 6F 00"},
      {{SQL_VARCHAR, 6, 0, 0}, T("hello!"), TS_PUT_LONG, nullptr},
      {{SQL_CHAR, 5, 0, 0}, T("\xC3\xA9\xC3\xA9"), TS_PUT_VALUE, "C3 A9 C3 A9 00"},
      {{SQL_CHAR, 5, 0, 0}, T("a\xC3\xA9\xC3\xA9"), TS_PUT_LONG, nullptr},
      {{SQL_VARCHAR, 3, 0, 0}, I(42), TS_PUT_VALUE, "34 32 00"},
      {{SQL_VARBINARY, 6, 0, 0}, B("ab"), TS_PUT_VALUE, "02 00 00 00 61 62"},
      {{SQL_VARBINARY, 6, 0, 0}, B("abc"), TS_PUT_LONG, nullptr},
      // Dates and times: from their texts only.
      {{SQL_DATE, 4, 0, 0}, T("2021-02-30"), TS_PUT_NULL, nullptr},
      {{SQL_DATE, 4, 0, 0}, I(2459000), TS_PUT_NULL, nullptr},
      {{SQL_DATE, 4, 0, 0}, T("2020-11-20"), TS_PUT_VALUE, "E4 07 0B 14"},
      {{SQL_TIME, 6, 0, 0}, T("10:30:15.5"), TS_PUT_VALUE, "0A 1E 0F 00 F4 01"},
      {{SQL_TIMESTAMP, 10, 0, 0}, T("2020-11-20 10:30:15.5"), TS_PUT_VALUE, "E4 07 0B 14 0A 1E 0F 00 F4 01"},
  };
  // One connection serves all the rows; `value` resets the statement between them.
  db_t d;
  for (const auto &c : cases) {
    // The slot is exactly as long as the column says, so a write past its end leaves the
    // allocation instead of landing in spare room.
    std::vector<uint8_t> slot(static_cast<size_t>(c.col.length), 0);
    int32_t put = ts_put_slot(slot.data(), c.col, d.value([&](sqlite3_stmt *st) { bind(st, c.v); }));
    EXPECT_EQ(put, c.put) << what(c.v) << " as type " << c.col.type;
    // A refused row has no bytes to compare. This also skips a row whose code was wrong, which the
    // line above has already reported.
    if (put != TS_PUT_VALUE || c.bytes == nullptr) continue;
    // Undoes the 3n - 1 of `hex`: "FE FF" has 5 characters, and (5 + 1) / 3 = 2 bytes. Only that
    // many leading bytes are compared, so a 20-byte NUMERIC slot is checked up to its last listed
    // digit.
    size_t n = (strlen(c.bytes) + 1) / 3;
    EXPECT_EQ(hex(slot.data(), n), c.bytes) << what(c.v) << " as type " << c.col.type;
  }
}

TEST(TsPutSlot, NullIsNullForEveryType) {
  db_t d;
  for (int32_t type :
       {SQL_CHAR, SQL_NUMERIC, SQL_SMALLINT, SQL_INTEGER, SQL_REAL, SQL_DOUBLE, SQL_DATE, SQL_MONEY, SQL_TIME,
        SQL_TIMESTAMP, SQL_TINYINT, SQL_BINARY, SQL_BIT, SQL_BIGINT, SQL_VARCHAR}) {
    // Larger than the length of 20 passed below. The same length, precision and scale go with all
    // the types, whether or not they suit them, since a NULL has to be recognised in any case.
    uint8_t slot[32] = {};
    EXPECT_EQ(
        ts_put_slot(slot, {type, 20, 10, 2}, d.value([](sqlite3_stmt *st) { sqlite3_bind_null(st, 1); })),
        TS_PUT_NULL)
        << type;
  }
}

TEST(TsPutSlot, RefusalsNameTheColumnAndItsType) {
  // The byte count in the two "longer than" messages is the room for data, not the slot length:
  // VARCHAR 11 less the ending zero and BINARY 14 less the four-byte count both give 10. Only
  // NUMERIC is named with its precision and scale.
  struct {
    int32_t put;
    ts_slot_col_t col;
    int32_t sqlcode;
    const char *state, *msg;
  } cases[] = {
      {TS_PUT_RANGE,
       {SQL_NUMERIC, 20, 7, 2},
       TS_SQL_RANGE,
       "22003",
       "value of column 3 does not fit NUMERIC(7,2)"},
      {TS_PUT_RANGE,
       {SQL_SMALLINT, 2, 0, 0},
       TS_SQL_RANGE,
       "22003",
       "value of column 3 does not fit SMALLINT"},
      {TS_PUT_LONG,
       {SQL_VARCHAR, 11, 0, 0},
       TS_SQL_TOO_LONG,
       "22001",
       "value of column 3 is longer than its 10 bytes"},
      {TS_PUT_LONG,
       {SQL_BINARY, 14, 0, 0},
       TS_SQL_TOO_LONG,
       "22001",
       "value of column 3 is longer than its 10 bytes"},
      {TS_PUT_TYPE,
       {SQL_INTEGER, 4, 0, 0},
       TS_SQL_NOT_TYPE,
       "22018",
       "value of column 3 cannot be read as INTEGER"},
  };
  for (const auto &c : cases) {
    // A fresh area for each row, so that no code or text from the row before can satisfy the
    // checks.
    ts_ca_t ca;
    ts_slot_refusal(c.put, 3, c.col, &ca);
    EXPECT_EQ(ca.sqlcode, c.sqlcode) << c.msg;
    EXPECT_EQ(ca.state, c.state) << c.msg;
    EXPECT_EQ(ca.msg, c.msg);
  }
}

// A parameter goes in as the value SQLite then holds: `typeof(?) || ':' || ?`.
TEST(TsBindSlot, ParametersGoInAsTheirValueOrAreRefused) {
  // The refused rows each break one rule: a NUMERIC digit of 64 hex, which is 100 and no base-100
  // digit; 30 February; minute 60 (3C); and a VARBINARY count of 9 with two bytes following. The
  // negative NUMERIC is stored in complement: 3C is FF - C3, 62 4C 36 are 99 less 1, 23 and 45,
  // and the last digit 21 is 100 less 67, giving -12345.67.
  struct {
    int32_t type;
    const char *bytes;
    const char *held;  // null: refused
  } cases[] = {
      {SQL_TINYINT, "FF", "integer:-1"},
      {SQL_SMALLINT, "FE FF", "integer:-2"},
      {SQL_BIGINT, "00 00 00 00 00 00 00 80", "integer:-9223372036854775808"},
      {SQL_NUMERIC, "05 00 3C 62 4C 36 21 00 00 00 00 00 00 00 00 00 00 00 00 00", "text:-12345.67"},
      {SQL_MONEY, "02 00 C0 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "text:0.05"},
      {SQL_NUMERIC, "02 00 C1 64 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
      {SQL_DATE, "E4 07 0B 14", "text:2020-11-20"},
      {SQL_DATE, "E4 07 02 1E", nullptr},
      {SQL_TIME, "0A 1E 0F 00 F4 01", "text:10:30:15.500"},
      {SQL_TIME, "0A 3C 0F 00 00 00", nullptr},
      {SQL_TIMESTAMP, "D8 06 09 0E 00 00 00 00 00 00", "text:1752-09-14 00:00:00"},
      {SQL_VARBINARY, "02 00 00 00 61 62", "blob:ab"},
      {SQL_VARBINARY, "09 00 00 00 61 62", nullptr},
  };
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt *st = nullptr;
  // `?1` appears twice but is one parameter, so a single bind feeds both uses. The `typeof` prefix
  // tells a number held as text from one held as an integer, which the cast alone would hide.
  sqlite3_prepare_v2(db, "select typeof(?1) || ':' || cast(?1 as text)", -1, &st, nullptr);
  for (const auto &c : cases) {
    ts_param_t p;
    p.type = c.type;
    // Steps over two digits and the space after them. The last pair has the ending zero at `h[2]`,
    // so it moves by 2 and lands on that zero, where the loop stops.
    for (const char *h = c.bytes; *h != 0; h += h[2] == ' ' ? 3 : 2)
      p.slot.push_back(static_cast<uint8_t>(strtoul(std::string(h, 2).c_str(), nullptr, 16)));
    sqlite3_reset(st);
    ts_ca_t ca;
    int rc = ts_bind_slot(st, 1, p, &ca);
    // A refused row must not reach the step below: the reset kept the binding of an earlier row,
    // and that is what would be read.
    if (c.held == nullptr) {
      EXPECT_EQ(rc, -1) << c.bytes;
      EXPECT_EQ(ca.sqlcode, TS_SQL_BAD_PARAM) << c.bytes;
      EXPECT_EQ(ca.state, "22023") << c.bytes;
      continue;
    }
    ASSERT_EQ(rc, SQLITE_OK) << c.bytes;
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), c.held) << c.bytes;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
