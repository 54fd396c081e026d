// Statements and cursors: statement identifiers, cursor names, the statement
// record and the DECLARE, OPEN, FETCH, CLOSE and DESCRIBE INPUT bodies with
// their end-of-data rules.
#include <climits>
#include <cstdio>
#include <cstring>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_env.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tpe_sql.h"
#include "public/generic/tpe_env.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/tpe_errcode.h"

namespace {

constexpr char kForUpdate[] = "SELECT FOR UPDATE";

// g_clock starts with this function and sql_set_clock falls back to it for null, so sql_now never
// calls through a null pointer.
time_t system_clock(time_t *out) { return os_time(out); }
sql_clock_t g_clock = system_clock;

// Each counter belongs to one of the two id functions, so numbers rise within one function but can
// repeat between them.
uint32_t g_last_number = 0;
uint32_t g_last_number_ex = 0;

// The number is the clock in seconds unless that would not rise. With a last number of 1000, a
// clock of 1005 gives 1005, and a second call in the same second gives 1006.
void make_id(sql_stmt_id_t *id, uint32_t *last, uint16_t process) {
  *id = sql_stmt_id_t();
  uint32_t now = static_cast<uint32_t>(sql_now());
  // Numbers never fall, even when the clock goes back.
  *last = now > *last ? now : *last + 1;
  id->number = *last;
  id->process = process;
  id->kind = 2;
  id->one = 1;
}

// These types make FETCH set long_cols, which permits a re-open before fetching and sends CLOSE to
// the server even after end of data.
bool is_long_type(uint16_t type) { return type == 14 || type == 15 || (type >= 22 && type <= 25); }

// The code must be stored first, because tpe_sqlca_set_errmsg is given nothing but the area to
// work from.
int32_t fail(sql_ca_t *ca, int32_t code) {
  ca->sqlcode = code;
  return tpe_sqlca_set_errmsg(ca);
}

// The pointer is cleared because DECLARE allocates a new copy only when it finds null here.
void release_declared(sql_stmt_t *stmt) {
  sqlda_free(stmt->declared);
  stmt->declared = nullptr;
}

}  // namespace

// Returns the clock in force before, so a caller can put it back later; null selects the system
// clock.
sql_clock_t sql_set_clock(sql_clock_t clock) {
  sql_clock_t old = g_clock;
  g_clock = clock != nullptr ? clock : system_clock;
  return old;
}

// Both statement numbers and generated cursor names take their time from here, so a replaced clock
// changes both.
time_t sql_now() { return g_clock(nullptr); }

int32_t tpe_new_stmt_id(sql_stmt_id_t *id) {
  if (id == nullptr) return TPE_ERR_BAD_ARGS;
  // The process id is cut to 16 bits: 70000 is stored as 4464.
  make_id(id, &g_last_number, static_cast<uint16_t>(os_getpid()));
  return 0;
}

// Differs from tpe_new_stmt_id in two ways: the caller supplies the process field, and a separate
// counter is used.
int32_t tpe_new_stmt_id_ex(sql_stmt_id_t *id, uint16_t value) {
  if (id == nullptr) return TPE_ERR_BAD_ARGS;
  make_id(id, &g_last_number_ex, value);
  return 0;
}

// Creates a record when *pstmt is null and otherwise resets the one passed in, so a record can
// serve one statement after another. The two unnamed handles play no part.
int32_t tpe_env_sqlstmt_init(sql_env_t *env, tm_hdl_t *, db_hdl_t *, sql_stmt_t **pstmt, sql_stmt_id_t *id,
                             int32_t flags, char *text, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (env == nullptr) return ca->sqlcode = SQL_ERR_NO_ENV;
  tpe_clear_sqlca(ca);
  if (pstmt == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  if (*pstmt == nullptr) {
    *pstmt = new sql_stmt_t();
    if (*pstmt == nullptr) return fail(ca, TPE_ERR_NO_MEMORY);
  }
  sql_stmt_t *stmt = *pstmt;
  // The area a previous DECLARE copied is the record's own.
  release_declared(stmt);
  stmt->cursor[0] = '\0';
  if (id == nullptr || text == nullptr) {
    // The reset below still runs after this error. The id, flags and text keep their former
    // values, and the last line turns the code into the reported result.
    ca->sqlcode = TPE_ERR_BAD_ARGS;
  } else {
    // Only the pointers to the id and the text are kept, so both must stay valid for as long as
    // later calls use the record.
    stmt->id = id;
    stmt->flags = flags;
    stmt->text = text;
  }
  stmt->for_update = 0;
  sql_env_t::free_fetchbuf(stmt->fetch_buf);
  stmt->fetch_buf = nullptr;
  stmt->reopen = 0;
  // Lets the next FETCH look through its SQLDA for long column types.
  stmt->first_fetch = 1;
  stmt->long_cols = 0;
  stmt->eod = 0;
  return tpe_sqlca_set_errmsg(ca);
}

int32_t tpe_sqlstmt_init(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t **stmt, sql_stmt_id_t *id, int32_t flags,
                         char *text, sql_ca_t *ca) {
  return tpe_env_sqlstmt_init(sql_env_get(), tm, handle, stmt, id, flags, text, ca);
}

// Without a usable name one is generated from the clock: at 1700000000 seconds it is
// "Sys1700000000".
int32_t tpe_sqlset_cursorname(sql_stmt_t *stmt, const char *name, sql_ca_t *ca) {
  if (stmt == nullptr) return ca != nullptr ? fail(ca, TPE_ERR_BAD_ARGS) : TPE_ERR_BAD_ARGS;
  if (name != nullptr && name[0] != '\0') {
    size_t n = strnlen(name, SQL_STMT_CURSOR_SIZE);
    std::memcpy(stmt->cursor, name, n);
    // A name that fills the whole array gets no terminator inside it, so readers must bound their
    // access by the array size.
    if (n < sizeof stmt->cursor) stmt->cursor[n] = '\0';
    stmt->name_end = 0;
  } else {
    std::snprintf(stmt->cursor, sizeof stmt->cursor, "Sys%d", static_cast<int>(sql_now()));
  }
  if (ca != nullptr) ca->sqlcode = 0;
  return 0;
}

// Takes the address of the caller's pointer so that it can be set to null, which makes a second
// call do nothing.
void tpe_sqlstmt_free(sql_stmt_t **stmt) {
  sql_env_get();
  if (stmt == nullptr || *stmt == nullptr) return;
  release_declared(*stmt);
  sql_env_t::free_fetchbuf((*stmt)->fetch_buf);
  delete *stmt;
  *stmt = nullptr;
}

// Without the mark the next FETCH asks the server again instead of answering from the record.
void tpe_sqlstmt_reset_eod(sql_stmt_t *stmt) {
  if (stmt != nullptr) stmt->eod = 0;
}

// A zero flag leaves an earlier request in place rather than cancelling it. The end-of-data mark
// has to go too, or FETCH could answer from it. The re-open happens only if long_cols is also set.
void tpe_sqlstmt_set_reopen(sql_stmt_t *stmt, int32_t flag) {
  if (stmt == nullptr || flag == 0) return;
  stmt->reopen = 1;
  stmt->eod = 0;
}

uint16_t tpe_stmt_id_get_extra(const sql_stmt_id_t *id) { return id != nullptr ? id->extra : 0; }

int32_t tpe_stmt_id_set_extra(sql_stmt_id_t *id, uint16_t extra) {
  if (id == nullptr) return TPE_ERR_BAD_ARGS;
  id->extra = extra;
  return 0;
}

uint16_t tpe_sqlstmt_get_extra(const sql_stmt_t *stmt) {
  return stmt != nullptr ? tpe_stmt_id_get_extra(stmt->id) : 0;
}

// Builds a complete ten-row buffer shaped like `da` before touching the statement, so a failure
// leaves the old fetch buffer in place.
int32_t tpe_sqlstmt_build_fetchbuf(sql_stmt_t *stmt, const sqlda_t *da, sql_ca_t *ca) {
  constexpr int32_t kRows = 10;
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  tpe_clear_sqlca(ca);
  if (stmt == nullptr || da == nullptr || da->columns <= 0) return fail(ca, TPE_ERR_BAD_ARGS);
  sqlda_t *area = sqlda_alloc(da->columns, 0);
  if (area == nullptr) return fail(ca, TPE_ERR_NO_MEMORY);
  for (int16_t j = 0; j < da->columns; ++j) {
    int32_t length = da->length[j] > 0 ? da->length[j] : 0;
    // A length this large could not travel anyway; refuse it rather than wrap the size.
    if (length > INT32_MAX / kRows) {
      // free_fetchbuf walks all columns, so leaving midway relies on the columns not yet reached
      // holding null pointers.
      sql_env_t::free_fetchbuf(area);
      return fail(ca, TPE_ERR_BAD_ARGS);
    }
    // The extra byte keeps the request above zero for a column without length. A length of 20
    // gives 201 bytes.
    area->data[j] = os_calloc(static_cast<size_t>(length) * kRows + 1);
    area->indicator[j] = static_cast<int16_t *>(os_calloc(kRows * sizeof(int16_t)));
    if (area->data[j] == nullptr || area->indicator[j] == nullptr) {
      sql_env_t::free_fetchbuf(area);
      return fail(ca, TPE_ERR_NO_MEMORY);
    }
    area->buflen[j] = da->buflen[j];
    area->length[j] = da->length[j];
    area->type[j] = da->type[j];
    area->attr5[j] = da->attr5[j];
    area->attr6[j] = da->attr6[j];
    area->attr9[j] = da->attr9[j];
  }
  area->used = da->used;
  area->rows = kRows;
  sql_env_t::free_fetchbuf(stmt->fetch_buf);
  stmt->fetch_buf = area;
  return tpe_sqlca_set_errmsg(ca);
}

// Frees the column buffers as well as the area, so it may only be given areas that own them. The
// DECLARE copy does not, which is why release_declared calls sqlda_free alone.
void sql_env_t::free_fetchbuf(sqlda_t *area) {
  if (area == nullptr) return;
  for (int16_t j = 0; j < area->columns; ++j) {
    if (area->data != nullptr) os_free(area->data[j]);
    if (area->indicator != nullptr) os_free(area->indicator[j]);
  }
  sqlda_free(area);
}

// --- the bodies -------------------------------------------------------------------------
namespace {

// Reset, current connection, SQLDA validation. Nonzero ends the body.
int32_t common_checks(sql_env_t *env, sqlda_t *da, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (env->check_curdbhdl(ca) != 0) return ca->sqlcode;
  if (env->validate != 0) {
    int32_t rc = sqlda_validate(da);
    if (rc != 0) return fail(ca, rc);
  }
  return 0;
}

void read_charset() {
  char charset[64];
  tpe_get_charset_name(charset, sizeof charset);
}

}  // namespace

// Works on the record alone and sends nothing through the handle. The handle is only required to
// be non-null.
int32_t sql_env_t::declare(tm_hdl_t *, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  if (validate != 0) {
    int32_t rc = sqlda_validate(da);
    if (rc != 0) return fail(ca, rc);
  }
  if (stmt == nullptr || stmt->id == nullptr || stmt->text == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  // A statement without an SQLDA is valid: nothing is copied, and a copy made earlier stays.
  if (da == nullptr) return tpe_sqlca_set_errmsg(ca);
  if (stmt->declared == nullptr) {
    stmt->declared = sqlda_alloc(da->columns, 0);
    if (stmt->declared == nullptr) return fail(ca, TPE_ERR_NO_MEMORY);
  }
  sqlda_t *own = stmt->declared;
  // A repeated DECLARE reuses the copy, so the column count must not change in between: 3 columns
  // followed by 4 ends here. tpe_env_sqlstmt_init drops the copy and so allows a new count.
  if (own->columns != da->columns) {
    tpe_panic(-1, "tpe_sqldeclare", "task data garbled", 0);
    return ca->sqlcode = TPE_ERR_INTERNAL;
  }
  for (int16_t j = 0; j < da->columns; ++j) {
    // Data and indicator pointers are shared with the caller's area, so the buffers behind them
    // remain the caller's.
    own->data[j] = da->data[j];
    own->indicator[j] = da->indicator[j];
    own->type[j] = da->type[j];
    own->length[j] = da->length[j];
    own->buflen[j] = da->buflen[j];
  }
  own->used = da->used;
  own->rows = da->rows;
  return tpe_sqlca_set_errmsg(ca);
}

int32_t sql_env_t::open(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  if (common_checks(this, da, ca) != 0) return ca->sqlcode;
  if (stmt == nullptr) return fail(ca, SQL_ERR_NOT_OPEN);
  if (stmt->id == nullptr || stmt->text == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  read_charset();
  handle->open(tm, stmt, da, ca);
  if (ca->sqlcode == TPE_SQL_NO_MORE_ROWS) {
    // The cursor is open and already at its end: the FETCH answers locally.
    stmt->eod = TPE_SQL_NO_MORE_ROWS;
    // Must come before the message is set, so that OPEN reports success and the end of data first
    // shows at FETCH.
    ca->sqlcode = 0;
  } else {
    stmt->eod = 0;
  }
  tpe_sqlca_set_errmsg(ca);
  // Can only be judged after handle->open has had the chance to fill these fields. FETCH uses the
  // result to decide whether it may reduce the row count.
  stmt->for_update = (std::strcmp(ca->command_function, kForUpdate) == 0 ||
                      std::strcmp(ca->dynamic_function, kForUpdate) == 0)
                         ? 1
                         : 0;
  // A buffer left from an earlier use of the record must not serve the new cursor.
  free_fetchbuf(stmt->fetch_buf);
  stmt->fetch_buf = nullptr;
  stmt->fetched = 1;
  stmt->rows = 0;
  return ca->sqlcode;
}

// Runs in a fixed order: look for long columns, re-open if asked, answer a remembered end of data
// locally, and only then go to the server.
int32_t sql_env_t::fetch(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  if (common_checks(this, da, ca) != 0) return ca->sqlcode;
  if (stmt == nullptr) return fail(ca, SQL_ERR_NOT_OPEN);
  if (stmt->id == nullptr || stmt->text == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  if (cur_dbhdl == nullptr) return fail(ca, TPE_ERR_NO_ACTIVE_CONN);

  if (stmt->first_fetch == 1 && da != nullptr && da->type != nullptr) {
    for (int16_t j = 0; j < da->used && j < da->columns; ++j)
      if (is_long_type(da->type[j])) stmt->long_cols = 1;
  }
  if (stmt->long_cols != 0 && stmt->reopen != 0) {
    handle->open(tm, stmt, da, ca);
    if (ca->sqlcode == TPE_SQL_NO_MORE_ROWS) {
      // With long_cols cleared and the end marked, CLOSE can finish without a call to the server.
      stmt->long_cols = 0;
      stmt->eod = TPE_SQL_NO_MORE_ROWS;
    }
  }
  bool remembered = (stmt->flags & SQL_STMT_EOD_NOT_KEPT) == 0;
  if (remembered && stmt->eod == TPE_SQL_NO_MORE_ROWS) {
    ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
    if (stmt->first_fetch == 1) {
      stmt->first_fetch = 0;
      stmt->long_cols = 0;
    }
    // With eod_not_sticky set, the remembered end is given once and the following FETCH goes to
    // the server.
    if (eod_not_sticky != 0) stmt->eod = 0;
    return TPE_SQL_NO_MORE_ROWS;
  }
  stmt->first_fetch = 0;
  // A failed re-open leaves its code here, so the fetch is skipped and that code is what the
  // caller gets.
  if (ca->sqlcode == 0) {
    handle->fetch(tm, stmt, da, ca);
    if (ca->sqlcode == TPE_SQL_NO_MORE_ROWS && eod_not_sticky == 0) stmt->eod = TPE_SQL_NO_MORE_ROWS;
    // A re-open request lasts for one fetch; left set, it would open the cursor again before every
    // further fetch of long columns.
    stmt->reopen = 0;
    stmt->fetched = 1;
    stmt->rows = ca->sqlerrd[3];
    // The record keeps the full count while a caller with a one-row area sees one: a count of 10
    // gives stmt->rows 10 and sqlerrd[3] 1. FOR UPDATE cursors report the count unchanged.
    if (stmt->for_update == 0 && da != nullptr && da->rows == 1 && ca->sqlerrd[3] != 0) ca->sqlerrd[3] = 1;
  }
  return tpe_sqlca_set_errmsg(ca);
}

int32_t sql_env_t::close(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  if (check_curdbhdl(ca) != 0) return ca->sqlcode;
  if (stmt == nullptr) return fail(ca, SQL_ERR_NOT_OPEN);
  if (stmt->id == nullptr || stmt->text == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  if (cur_dbhdl == nullptr) return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  // All three conditions are needed: a long-column cursor, or one whose end of data is not kept,
  // is closed through the handle even after its last row.
  if (stmt->long_cols == 0 && stmt->eod == TPE_SQL_NO_MORE_ROWS &&
      (stmt->flags & SQL_STMT_EOD_NOT_KEPT) == 0) {
    // The server closed the cursor itself when it reported the end.
    stmt->eod = 0;
    ca->sqlcode = 0;
  } else {
    handle->close(tm, stmt, ca);
    free_fetchbuf(stmt->fetch_buf);
    stmt->fetch_buf = nullptr;
    tpe_sqlca_set_errmsg(ca);
  }
  // Runs on both paths and whatever the close returned, so the next OPEN and FETCH start with
  // fresh marks.
  stmt->first_fetch = 1;
  stmt->long_cols = 0;
  stmt->reopen = 0;
  return ca->sqlcode;
}

int32_t sql_env_t::describe_param(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                                  sql_ca_t *ca) {
  // The early failures clear the area first, so that nothing from a previous statement mixes with
  // the error reported.
  if (handle == nullptr) {
    tpe_clear_sqlca(ca);
    return fail(ca, SQL_ERR_NULL_HANDLE);
  }
  if (check_curdbhdl(ca) != 0) return ca->sqlcode;
  if (stmt == nullptr || stmt->id == nullptr || stmt->text == nullptr) {
    tpe_clear_sqlca(ca);
    return fail(ca, TPE_ERR_BAD_ARGS);
  }
  handle->describe_param(tm, stmt, da, ca);
  return tpe_sqlca_set_errmsg(ca);
}
