/*
 * Carries the front end's database calls to the tpe_sql runtime, with one statement record for all
 * user statements. A statement goes through prepare, an optional describe and describe_param, then
 * execute, and for a result set on through fetch, get_data and close. Prepare and describe leave
 * marks in file-level variables, and execute reads them to choose between running the statement
 * and opening a cursor, so this order matters. Each operation works on the runtime's current
 * connection and transaction handle, looked up again at every call, and reports through sqlcode in
 * the caller's sql_ca_t.
 */
#include "frontend/db_esql_if.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_env.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tpe_sql.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_state.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Holds no data of its own: statement, text and marks are file-level, so two objects would act on
// the same statement. Only commit and rollback use the connection record they are given.
class db_esql_if_t : public db_if_t {
 public:
  int connect(const char *database, const char *user, const char *password, const char *conn_name,
              const char *options, qrun_conn_rec_t *rec, sql_ca_t *ca) override;
  int disconnect(qrun_conn_rec_t *rec, int kind, const char *name, sql_ca_t *ca) override;
  int set_autocommit(qrun_conn_rec_t *rec, bool flag) override;
  int set_isolation(qrun_conn_rec_t *rec, int level, sql_ca_t *ca) override;
  int prepare(qrun_conn_rec_t *rec, const char *text, sql_ca_t *ca) override;
  int describe(qrun_conn_rec_t *rec, sqlda_t *area, bool is_call, sql_ca_t *ca) override;
  int get_column_count(qrun_conn_rec_t *rec, int16_t *count, sql_ca_t *ca) override;
  int describe_param(qrun_conn_rec_t *rec, sqlda_t *area, sql_ca_t *ca) override;
  int execute(qrun_conn_rec_t *rec, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) override;
  int fetch(qrun_conn_rec_t *rec, sqlda_t *area, sql_ca_t *ca) override;
  int get_data(qrun_conn_rec_t *rec, const char *value, int32_t offset, int32_t column, int32_t type,
               char *buffer, int32_t size, int32_t *length, sql_ca_t *ca) override;
  int close(qrun_conn_rec_t *rec, sql_ca_t *ca, bool close) override;
  int commit(qrun_conn_rec_t *rec, sql_ca_t *ca) override;
  int rollback(qrun_conn_rec_t *rec, sql_ca_t *ca) override;
  int set_connection(qrun_conn_rec_t *rec, const char *name, sql_ca_t *ca) override;
  ~db_esql_if_t() override = default;
};

// --- the module state (main thread only) ----------------------------------------------
constexpr int16_t kScratchColumns = 50;
constexpr int16_t kScratchNameLen = 65;

sql_stmt_t *g_stmt = nullptr;  // every statement of the front end runs through it
sql_stmt_id_t g_query_id;      // renewed at every prepare of a query
// Fixed identifiers: the node name call has its own, and all statements that is_query turns down
// share g_stmt_id, while queries get a fresh one at each prepare.
sql_stmt_id_t g_node_id = {1505317458, 14964, 0, 2, 1, {}};
sql_stmt_id_t g_stmt_id = {1416309993, 2992, 0, 2, 1, {}};
uint8_t g_query_mark = 0;  // the prepared statement produces a result set
uint8_t g_call_mark = 0;   // the caller declared it a procedure call
// A writable array, not a const pointer, because tpe_sqlstmt_init takes the text as char *.
char g_node_text[] = "call vd_set_nodename('qrun')";
char *g_text = nullptr;  // copy of the current statement text; the record points at it
size_t g_text_cap = 0;

// The runtime works on the caller's area; a caller without one gets a scratch.
sql_ca_t *area_of(sql_ca_t *ca) {
  static sql_ca_t scratch;
  return ca != nullptr ? ca : &scratch;
}

// Folds every nonzero sqlcode, positive or negative, into 1; the caller has to read ca to tell the
// cases apart.
int result(const sql_ca_t *ca) { return ca->sqlcode != 0 ? 1 : 0; }

void begin(sql_ca_t *ca) { ca->sqlcode = 0; }

// The buffer only grows: "select 1" has 8 characters and needs 9 bytes, and a shorter text later
// reuses them. If realloc fails, the old buffer and its capacity stay valid. If it succeeds, the
// text may have moved, so the statement record must be given g_text again through tpe_sqlstmt_init
// before it is used.
bool keep_text(const char *text) {
  size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n + 1 > g_text_cap) {
    char *grown = static_cast<char *>(std::realloc(g_text, n + 1));
    if (grown == nullptr) return false;
    g_text = grown;
    g_text_cap = n + 1;
  }
  if (n > 0) std::memcpy(g_text, text, n);
  g_text[n] = '\0';
  return true;
}

// The first blank-delimited word decides: "select" and "with" (any case).
bool is_query(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  // Counts the length of the first word, so a longer word with the same start does not match:
  // "SELECT 1" gives 6 and is a query, "select*from t" gives 11 and is not. Such a text is
  // prepared as an ordinary statement, and a later describe can still mark it as having a result
  // set.
  size_t n = 0;
  while (text[n] != '\0' && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  return (n == 6 && strncasecmp(text, "select", 6) == 0) || (n == 4 && strncasecmp(text, "with", 4) == 0);
}

void clear_marks() {
  g_query_mark = 0;
  g_call_mark = 0;
}

// Uses a statement record of its own, freed before returning, so that g_stmt and its text stay as
// they were. It acts on the current connection and therefore has to follow a successful connect.
int32_t node_name_call(sql_ca_t *ca) {
  sql_stmt_t *node = nullptr;
  tpe_sqlcheck_connection(ca);
  tpe_sqlstmt_init(tpe_get_curtmhdl(), tpe_get_curdbhdl(), &node, &g_node_id, 1, g_node_text, ca);
  tpe_sqlset_cursorname(node, nullptr, ca);
  tpe_sqlprepare(tpe_get_curtmhdl(), tpe_get_curdbhdl(), node, ca);
  tpe_sqlcheck_connection(ca);
  tpe_sqlexec(tpe_get_curtmhdl(), tpe_get_curdbhdl(), node, nullptr, ca);
  tpe_sqlstmt_free(&node);
  return ca->sqlcode;
}

// --- operations -------------------------------------------------------------------------------
int db_esql_if_t::connect(const char *database, const char *user, const char *password, const char *conn_name,
                          const char *options, qrun_conn_rec_t *, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  if (database == nullptr) database = "";
  if (user == nullptr) user = "";
  // The front end names a connection without AS by its whole target (or by
  // DB_NAME for DEFAULT); the runtime must use the same name, or DISCONNECT by
  // that name finds nothing.
  const char *name = conn_name;
  // With no connection name and database "sales" the name is "sales"; with both empty it is the
  // value of DB_NAME, or an empty text when that is unset.
  if (name == nullptr || name[0] == '\0') name = database;
  if (name[0] == '\0') {
    const char *env_db = os_getenv("DB_NAME");
    name = env_db != nullptr ? env_db : "";
  }
  // Must be read before tpe_sqlconnect changes the current connection; it is the one to return to
  // if the node name call fails.
  db_hdl_t *prev = tpe_get_curdbhdl();
  tpe_sqlconnect(database, name, user, password, options, ca);
  if (ca->sqlcode != 0) return 1;
  db_hdl_t *fresh = tpe_get_curdbhdl();
  if (node_name_call(ca) != 0) {
    // The front end drops the connection: the runtime must not keep it
    // attached, named and current.
    tpe_sqldrop_connection(fresh, prev, ca);
  }
  return result(ca);
}

int db_esql_if_t::disconnect(qrun_conn_rec_t *, int kind, const char *name, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  // A kind outside 0 to 3 returns 1 with sqlcode still 0, so no message explains it.
  if (kind < 0 || kind > 3) return 1;
  // Each connection that goes rolls back its own transaction on its own
  // connection; the current one's work is not touched.
  if (kind == 1) {
    db_hdl_t *all[SQL_ENV_SLOTS] = {};
    int32_t count = 0;
    // Peeking avoids creating an environment just to disconnect; without one, count stays 0 and
    // the loop does nothing.
    if (sql_env_t *env = sql_env_peek()) env->get_connections(all, &count);
    for (int32_t i = 0; i < count; ++i) {
      tm_hdl_t *tm = static_cast<db_yv_hdl_t *>(all[i])->tm;
      tpe_tm_abort_on(all[i], tm, ca);
      tpe_tm_end_on(all[i], tm, ca);
    }
  } else if (db_hdl_t *h = tpe_sqlfind_connection(kind, name)) {
    tm_hdl_t *tm = static_cast<db_yv_hdl_t *>(h)->tm;
    tpe_tm_abort_on(h, tm, ca);
    tpe_tm_end_on(h, tm, ca);
  }
  // Runs whatever the rollbacks above reported. The name is passed on only for kind 0.
  tpe_sqldisconnect(kind, kind == 0 ? name : nullptr, ca);
  return result(ca);
}

int db_esql_if_t::set_autocommit(qrun_conn_rec_t *, bool) { return 0; }

int db_esql_if_t::set_isolation(qrun_conn_rec_t *, int level, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  if (level < 0 || level > 3) return 1;
  tpe_set_isolation_level(level, ca);
  return result(ca);
}

int db_esql_if_t::prepare(qrun_conn_rec_t *, const char *text, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  if (text == nullptr || !keep_text(text)) {
    ca->sqlcode = text == nullptr ? TPE_ERR_BAD_ARGS : TPE_ERR_NO_MEMORY;
    tpe_sqlca_set_errmsg(ca);
    return 1;
  }
  tpe_sqlcheck_connection(ca);
  // A query gets no separate tpe_sqlprepare: the describe into a scratch area takes its place and
  // also shows whether there are columns.
  if (is_query(g_text)) {
    tpe_new_stmt_id(&g_query_id);
    tpe_sqlstmt_init(tpe_get_curtmhdl(), tpe_get_curdbhdl(), &g_stmt, &g_query_id, 1, g_text, ca);
    tpe_sqlset_cursorname(g_stmt, nullptr, ca);
    sqlda_t *scratch = sqlda_alloc(kScratchColumns, kScratchNameLen);
    if (scratch == nullptr) {
      ca->sqlcode = TPE_ERR_NO_MEMORY;
      tpe_sqlca_set_errmsg(ca);
      return TPE_ERR_NO_MEMORY;
    }
    tpe_sqldescribe(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, scratch, ca);
    // One described column is enough to make execute open a cursor; an error clears both marks
    // again, so that execute does not act on a failed describe.
    if (scratch->used >= 1) g_query_mark = 1;
    if (ca->sqlcode != 0) clear_marks();
    sqlda_free(scratch);
    return result(ca);
  }
  tpe_sqlstmt_init(tpe_get_curtmhdl(), tpe_get_curdbhdl(), &g_stmt, &g_stmt_id, 1, g_text, ca);
  tpe_sqlset_cursorname(g_stmt, nullptr, ca);
  tpe_sqlprepare(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, ca);
  return result(ca);
}

int db_esql_if_t::describe(qrun_conn_rec_t *, sqlda_t *area, bool is_call, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  // Noted before the runtime is asked, but it only counts in execute if the call also turns out to
  // have columns.
  if (is_call) g_call_mark = 1;
  tpe_sqldescribe(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, area, ca);
  if (area != nullptr && area->used >= 1) g_query_mark = 1;
  if (ca->sqlcode != 0) clear_marks();
  return result(ca);
}

int db_esql_if_t::get_column_count(qrun_conn_rec_t *, int16_t *count, sql_ca_t *caller) {
  begin(area_of(caller));
  // No count is available here, which -1 tells the caller; the columns come from describe.
  if (count != nullptr) *count = -1;
  return 0;
}

int db_esql_if_t::describe_param(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  tpe_sqldescribe_param(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, area, ca);
  if (ca->sqlcode != 0) clear_marks();
  return result(ca);
}

int db_esql_if_t::execute(qrun_conn_rec_t *, sqlda_t *in, sqlda_t *, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  // Three cases: without a result set the statement is just executed; a query is declared and
  // opened; a procedure call with a result set is executed first and then declared and opened with
  // the same input area.
  if (g_query_mark != 0) {
    if (g_call_mark != 0) {
      // Cleared before the call runs, so a failure leaves no marks behind for the next statement.
      clear_marks();
      tpe_sqlcheck_connection(ca);
      tpe_sqlexec(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, in, ca);
      if (ca->sqlcode != 0) return 1;
    }
    tpe_sqldeclare(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, nullptr, ca);
    tpe_sqlopen(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, in, ca);
    // The mark serves one open: executing again without a new prepare or describe takes the plain
    // path below.
    g_query_mark = 0;
    return result(ca);
  }
  g_call_mark = 0;
  tpe_sqlcheck_connection(ca);
  tpe_sqlexec(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, in, ca);
  return result(ca);
}

int db_esql_if_t::fetch(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  tpe_sqlfetch(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, area, ca);
  return result(ca);
}

int db_esql_if_t::get_data(qrun_conn_rec_t *, const char *value, int32_t offset, int32_t, int32_t type,
                           char *buffer, int32_t size, int32_t *length, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  int32_t got = 0;
  tpe_sqlgetdata(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, static_cast<int16_t>(type), value, size,
                 offset, buffer, &got, ca);
  if (length != nullptr) *length = got;
  // A length of -1 leaves an empty string in the buffer, so a caller that ignores the length does
  // not print old bytes.
  if (got == -1 && buffer != nullptr && size > 0) buffer[0] = '\0';
  return result(ca);
}

int db_esql_if_t::close(qrun_conn_rec_t *, sql_ca_t *caller, bool close) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  // Without the close flag the cursor is left alone and only sqlcode is cleared.
  if (!close) return 0;
  tpe_sqlclose(tpe_get_curtmhdl(), tpe_get_curdbhdl(), g_stmt, ca);
  return result(ca);
}

int db_esql_if_t::commit(qrun_conn_rec_t *rec, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  if (qrun_ensure_connection(qrun_conn_table, rec, ca) != 0) return 0;
  tpe_tm_end(tpe_get_curtmhdl(), ca);
  // Clears the end-of-data mark of the shared statement, even when ending the transaction failed.
  tpe_sqlstmt_reset_eod(g_stmt);
  return result(ca);
}

int db_esql_if_t::rollback(qrun_conn_rec_t *rec, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  if (qrun_ensure_connection(qrun_conn_table, rec, ca) != 0) return 0;
  // Abort is followed by end on the current transaction handle, the same pair disconnect uses for
  // each connection it drops.
  tpe_tm_abort(tpe_get_curtmhdl(), ca);
  tpe_tm_end(tpe_get_curtmhdl(), ca);
  tpe_sqlstmt_reset_eod(g_stmt);
  return result(ca);
}

// The runtime's own SET CONNECTION: its current connection and transaction
// handle follow the front end's current record.
int db_esql_if_t::set_connection(qrun_conn_rec_t *, const char *name, sql_ca_t *caller) {
  sql_ca_t *ca = area_of(caller);
  begin(ca);
  tpe_sqlset_connection(name, ca);
  return result(ca);
}

}  // namespace

// The caller owns the object and can delete it through db_if_t, whose destructor is virtual.
int32_t db_esql_if_create(db_if_t **out) {
  if (out == nullptr) return TPE_ERR_NO_MEMORY;
  *out = new db_esql_if_t();
  return *out != nullptr ? 0 : TPE_ERR_NO_MEMORY;
}

int32_t qrun_get_isolation() { return tpe_get_isolation_level(); }
