// The test server's readers of texts that come from a client or from SQLite:
// the expression typer over any SQL text, and its own value writers over any
// value text. Choice bytes: the reader; for NUMERIC the precision and scale.
//
// Whatever the text, the typer answers one entry per result column and never
// runs the statement; a value a writer accepts reads back through its text
// form to the very same slot.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "testserver/ts_expr.h"
#include "testserver/ts_value.h"

namespace {

sqlite3 *database() {
  static sqlite3 *db = [] {
    sqlite3 *d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(
        d,
        "create table emp (empno integer, ename varchar(10), sal numeric(7,2), comm money, hired date,"
        " r real, b bigint, s smallint)",
        nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

void typer(const std::string &sql) {
  sqlite3 *db = database();
  sqlite3_stmt *st = nullptr;
  size_t ncols = 2;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) == SQLITE_OK &&
      st != nullptr)
    ncols = static_cast<size_t>(sqlite3_column_count(st));
  sqlite3_finalize(st);
  std::vector<ts_col_t> cols;
  std::vector<bool> typed;
  ts_expr_types(db, sql, ncols, &cols, &typed);
  if (cols.size() != ncols || typed.size() != ncols)
    fuzz::fail("typer columns", static_cast<long>(cols.size()), 0);
  for (size_t i = 0; i < ncols; i++)
    if (typed[i] && cols[i].type == 0) fuzz::fail("typed without a type", static_cast<long>(i), 0);
}

void numeric(const std::string &t, int32_t prec, int32_t scale) {
  uint8_t slot[TS_NUMERIC_SLOT] = {};
  if (ts_numeric_from_text(t.data(), t.size(), prec, scale, slot) != TS_VAL_OK) return;
  char text[300];
  if (!ts_numeric_to_text(slot, text, sizeof text)) fuzz::fail("numeric text of a written slot", prec, scale);
  uint8_t again[TS_NUMERIC_SLOT] = {};
  if (ts_numeric_from_text(text, strlen(text), 32, -1, again) != TS_VAL_OK ||
      memcmp(slot, again, sizeof slot) != 0)
    fuzz::fail("numeric round trip", prec, scale);
}

template <bool (*from)(const char *, size_t, uint8_t *), bool (*to)(const uint8_t *, char *, size_t)>
void datetime(const std::string &t) {
  uint8_t slot[TS_TIMESTAMP_SLOT] = {};
  if (!from(t.data(), t.size(), slot)) return;
  char text[32];
  if (!to(slot, text, sizeof text)) fuzz::fail("date or time text of a written slot", 0, 0);
  uint8_t again[TS_TIMESTAMP_SLOT] = {};
  if (!from(text, strlen(text), again) || memcmp(slot, again, sizeof slot) != 0)
    fuzz::fail("date or time round trip", 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::input_t input(data, size);
  uint32_t which = input.pick(5);
  int32_t prec = 0, scale = 0;
  if (which == 1) {
    prec = static_cast<int32_t>(1 + input.pick(32));
    scale = static_cast<int32_t>(input.pick(34)) - 1;  // -1 keeps every digit
  }
  std::string text(reinterpret_cast<const char *>(input.pos), input.left());
  if (fuzz::tracing()) fprintf(stderr, "reader %u: %s\n", which, text.c_str());
  switch (which) {
    case 0:
      typer(text);
      break;
    case 1:
      numeric(text, prec, scale);
      break;
    case 2:
      datetime<ts_date_from_text, ts_date_to_text>(text);
      break;
    case 3:
      datetime<ts_time_from_text, ts_time_to_text>(text);
      break;
    default:
      datetime<ts_timestamp_from_text, ts_timestamp_to_text>(text);
  }
  return 0;
}
