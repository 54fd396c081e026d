// The test server's value slots for DATE and NUMERIC, filled from what
// SQLite holds: the text forms a DATE column may carry, and NUMERIC values
// stored as REAL, INTEGER or TEXT; and the parameters that the echo_params
// procedure declares in its call text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "testserver/ts_sql.h"

namespace {

struct db_t {
  sqlite3 *db = nullptr;
  sqlite3_stmt *st = nullptr;
  db_t() {
    sqlite3_open(":memory:", &db);
    sqlite3_prepare_v2(db, "select ?", -1, &st, nullptr);
  }
  ~db_t() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  // Steps `select ?` with the value bound by `bind` and fills one slot.
  template <typename F>
  int16_t put(F bind, int32_t type, int32_t length, uint8_t *slot) {
    sqlite3_reset(st);
    bind(st);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    return ts_put_slot(slot, type, length, st, 0, [](sqlite3_stmt *, int) { return std::string(); });
  }
};

TEST(TsPutSlot, DateTextsAreReadAsYearMonthDay) {
  struct {
    const char *text;
    int16_t ind;
    int year, month, day;
  } cases[] = {
      {"2024-02-29", 0, 2024, 2, 29},
      {"1-1-1", 0, 1, 1, 1},
      {" 2024-1-5", 0, 2024, 1, 5},
      {"+2024-01-05", 0, 2024, 1, 5},
      {"2024-01-05 10:11:12", 0, 2024, 1, 5},  // a timestamp's date part
      {"9999-12-31", 0, 9999, 12, 31},
      {"2024/01/05", -1, 0, 0, 0},
      {"2024-13-01", -1, 0, 0, 0},
      {"2024-00-01", -1, 0, 0, 0},
      {"2024-01-32", -1, 0, 0, 0},
      {"0-01-01", -1, 0, 0, 0},
      {"10000-01-01", -1, 0, 0, 0},
      {"-2024-01-01", -1, 0, 0, 0},
      {"99999999999999999999-1-1", -1, 0, 0, 0},
      {"2024-01-", -1, 0, 0, 0},
      {"2024--01-01", -1, 0, 0, 0},
      {"", -1, 0, 0, 0},
      {"today", -1, 0, 0, 0},
  };
  db_t d;
  for (const auto &c : cases) {
    uint8_t slot[4] = {};
    int16_t ind = d.put([&](sqlite3_stmt *st) { sqlite3_bind_text(st, 1, c.text, -1, SQLITE_TRANSIENT); },
                        SQL_DATE, 4, slot);
    EXPECT_EQ(ind, c.ind) << c.text;
    if (ind != 0) continue;
    tpe_date_t got;
    memcpy(&got, slot, sizeof got);
    EXPECT_EQ(got.year, c.year) << c.text;
    EXPECT_EQ(got.month, c.month) << c.text;
    EXPECT_EQ(got.day, c.day) << c.text;
  }
}

// A NUMERIC slot holds the value of the stored text; a stored REAL counts
// with its 15 significant digits, as SQLite's own text of it does.
TEST(TsPutSlot, NumericFromRealIntegerAndText) {
  struct {
    int kind;  // 0 REAL, 1 INTEGER, 2 TEXT
    double real;
    int64_t integer;
    const char *text;
    const char *want;  // the expected value as text, or null for NULL
  } cases[] = {
      {0, 1.25, 0, nullptr, "1.25"},
      {0, 124998.75, 0, nullptr, "124998.75"},
      {0, -0.5, 0, nullptr, "-0.5"},
      {0, 0.1 + 0.2, 0, nullptr, "0.3"},
      {0, 2.0, 0, nullptr, "2"},
      {0, 123456789012345.6, 0, nullptr, "123456789012346"},
      {0, 1e20, 0, nullptr, "1e20"},
      {0, 1.5e-7, 0, nullptr, "0.00000015"},
      {1, 0, 9007199254740993, nullptr, "9007199254740993"},
      {1, 0, -42, nullptr, "-42"},
      {2, 0, 0, "3.14159", "3.14159"},
      {2, 0, 0, "not a number", nullptr},
  };
  db_t d;
  for (const auto &c : cases) {
    uint8_t slot[20] = {};
    int16_t ind = d.put(
        [&](sqlite3_stmt *st) {
          if (c.kind == 0) sqlite3_bind_double(st, 1, c.real);
          if (c.kind == 1) sqlite3_bind_int64(st, 1, c.integer);
          if (c.kind == 2) sqlite3_bind_text(st, 1, c.text, -1, SQLITE_TRANSIENT);
        },
        SQL_NUMERIC, 20, slot);
    std::string what =
        c.text ? c.text : std::to_string(c.kind == 0 ? c.real : static_cast<double>(c.integer));
    if (c.want == nullptr) {
      EXPECT_EQ(ind, -1) << what;
      continue;
    }
    ASSERT_EQ(ind, 0) << what;
    uint8_t want[20] = {};
    ASSERT_EQ(tpe_dt_convert(SQL_CHAR, static_cast<int32_t>(strlen(c.want)) + 1, c.want, nullptr, SQL_NUMERIC,
                             20, want),
              0)
        << c.want;
    EXPECT_EQ(memcmp(slot, want, 19), 0) << what << " should hold " << c.want;
  }
}

// Infinity has no NUMERIC value: the slot is NULL, as it was through
// SQLite's text of it.
TEST(TsPutSlot, NumericFromInfinityIsNull) {
  db_t d;
  uint8_t slot[20] = {};
  EXPECT_EQ(d.put([](sqlite3_stmt *st) { sqlite3_bind_double(st, 1, 1e308 * 10); }, SQL_NUMERIC, 20, slot),
            -1);
}

}  // namespace

TEST(TsEchoParams, DeclarationsInTheCallText) {
  std::vector<ts_col_t> p;
  ASSERT_TRUE(ts_echo_params("call echo_params(inout integer, OUT time,numeric(8, 2), in varchar(10))", &p));
  ASSERT_EQ(p.size(), 4u);
  const struct {
    int32_t type, length, prec;
    int16_t scale, mode;
  } want[] = {{SQL_INTEGER, 4, 4, 0, 2},
              {SQL_TIME, 6, 6, 0, 4},
              {SQL_NUMERIC, 20, 8, 2, 1},
              {SQL_VARCHAR, 11, 10, 0, 1}};
  for (size_t j = 0; j < p.size(); j++) {
    EXPECT_EQ(p[j].type, want[j].type) << j;
    EXPECT_EQ(p[j].length, want[j].length) << j;
    EXPECT_EQ(p[j].prec, want[j].prec) << j;
    EXPECT_EQ(p[j].scale, want[j].scale) << j;
    EXPECT_EQ(p[j].mode, want[j].mode) << j;
    EXPECT_EQ(p[j].nullable, 1) << j;
  }
  ASSERT_TRUE(ts_echo_params("call echo_params()", &p));
  EXPECT_TRUE(p.empty());
  for (const char *bad :
       {"call echo_params(inout)", "call echo_params(inout widget)", "call echo_params(integer,)",
        "call echo_params(sideways integer)", "call echo_params"})
    EXPECT_FALSE(ts_echo_params(bad, &p)) << bad;
  EXPECT_EQ(ts_builtin_of("CALL Echo_Params (inout time)"), TS_BUILTIN_ECHO);
  EXPECT_EQ(ts_builtin_of("select echo_params(1)"), TS_BUILTIN_NONE);
}
