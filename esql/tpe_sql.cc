// The tpe_sql entry functions: each once on an explicit environment, the
// global form a wrapper on the process-wide one.
#include "esql/tpe_sql.h"

#include <cstdarg>
#include <cstring>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_descr.h"
#include "esql/sql_env.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_bhdl.h"
#include "net/dsn_long.h"
#include "public/generic/tpe_env.h"
#include "public/generic/tpe_log.h"
#include "public/os/tpe_errcode.h"

namespace {

// Needs a non-null ca. The code must be stored first, since tpe_sqlca_set_errmsg receives nothing
// but ca.
int32_t fail(sql_ca_t *ca, int32_t code) {
  ca->sqlcode = code;
  return tpe_sqlca_set_errmsg(ca);
}

// Accepts a null ca. That is why the entries can test the environment before ca: with both null
// the caller gets SQL_ERR_NO_ENV.
int32_t no_env(sql_ca_t *ca) {
  if (ca != nullptr) ca->sqlcode = SQL_ERR_NO_ENV;
  return SQL_ERR_NO_ENV;
}

enum : uint32_t {
  CHECK_SQLDA = 1,    // validate the SQLDA while the switch is on
  CHECK_CURRENT = 2,  // test the current connection again (-20221)
  CHECK_NO_CONN = 4,  // skip the current-connection check
};

// The checks every statement entry makes before its request: a handle, the
// current connection, the SQLDA while validation is on, the statement, and
// the connection again where asked. Nonzero ends the entry (the code is in ca).
int32_t stmt_checks(sql_env_t *env, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca,
                    uint32_t checks) {
  // Cleared first, so that what the caller reads in ca comes from this call. The order of the
  // tests then decides which code is reported when several would fail.
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  if ((checks & CHECK_NO_CONN) == 0 && env->check_curdbhdl(ca) != 0) return ca->sqlcode;
  if ((checks & CHECK_SQLDA) != 0 && env->validate != 0) {
    int32_t rc = sqlda_validate(da);
    if (rc != 0) return fail(ca, rc);
  }
  // The text is required even for a statement flagged SQL_STMT_NO_TEXT, where tpe_env_sqlputdata
  // does not send it.
  if (stmt == nullptr || stmt->id == nullptr || stmt->text == nullptr) return fail(ca, TPE_ERR_BAD_ARGS);
  if ((checks & CHECK_CURRENT) != 0 && env->cur_dbhdl == nullptr) return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  char charset[64];
  tpe_get_charset_name(charset, sizeof charset);
  return 0;
}

// The cast is unchecked and rests on a handle being a db_yv_hdl_t. A second kind of handle would
// need another way to reach these fields.
db_yv_hdl_t *yv(db_hdl_t *h) { return static_cast<db_yv_hdl_t *>(h); }

}  // namespace

// --- environment -------------------------------------------------------------------------
int32_t tpe_env_create(sql_env_t **out) {
  // The new environment belongs to the caller, who gives it back through tpe_env_free.
  if (out == nullptr) return TPE_ERR_BAD_ARGS;
  *out = new sql_env_t();
  return *out != nullptr ? 0 : TPE_ERR_NO_MEMORY;
}

// Deleting null does nothing, so a caller may pass an environment that was not created.
void tpe_env_free(sql_env_t *env) { delete env; }

// --- connections ---------------------------------------------------------------------------
int32_t tpe_env_sqlconnect(sql_env_t *env, const char *database, const char *name, const char *user,
                           const char *password, const char *options, sql_ca_t *ca) {
  // The environment is tested before ca, as in most entries below; the connection work itself lies
  // in the environment.
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->connect(database, name, user, password, options, ca);
}
int32_t tpe_sqlconnect(const char *database, const char *name, const char *user, const char *password,
                       const char *options, sql_ca_t *ca) {
  return tpe_env_sqlconnect(sql_env_get(), database, name, user, password, options, ca);
}

int32_t tpe_env_sqldisconnect(sql_env_t *env, int32_t kind, const char *name, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->disconnect(kind, name, ca);
}
int32_t tpe_sqldisconnect(int32_t kind, const char *name, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_peek();
  // Without an environment there is no connection to close, so the caller sees
  // TPE_ERR_NO_ACTIVE_CONN here, while the explicit form reports SQL_ERR_NO_ENV.
  if (env == nullptr) {
    tpe_clear_sqlca(ca);
    return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  }
  return env->disconnect(kind, name, ca);
}

int32_t tpe_env_sqlcancel(sql_env_t *env, db_hdl_t *handle) {
  // No environment means nothing is running, which counts as success. The handle is tested for
  // null but not looked up in the environment, so it must still be alive.
  if (env == nullptr) return 0;
  if (handle == nullptr) return SQL_ERR_NO_TM_CONN;
  return handle->cancel();
}
int32_t tpe_sqlcancel(db_hdl_t *handle) { return tpe_env_sqlcancel(sql_env_peek(), handle); }

bool tpe_sqlcancel_connect() {
  const cm_rq_procs_t *procs = cm_rq_get_procs();
  // The request procedures are optional: a missing table or entry gives false, and otherwise the
  // result is that of the procedure.
  return procs != nullptr && procs->interrupt_connect != nullptr && procs->interrupt_connect();
}

void tpe_sqlnext_command() {
  const cm_rq_procs_t *procs = cm_rq_get_procs();
  // A missing procedure makes this call do nothing; the caller is not told.
  if (procs != nullptr && procs->next_command != nullptr) procs->next_command();
}

void tpe_sqlset_fetch_ahead(bool on) {
  const cm_rq_procs_t *procs = cm_rq_get_procs();
  if (procs != nullptr && procs->set_fetch_ahead != nullptr) procs->set_fetch_ahead(on);
}

// No environment has no current connection: none is made to say so, which
// keeps the interrupt thread's cancel free of allocation.
db_hdl_t *tpe_get_curdbhdl() {
  sql_env_t *env = sql_env_peek();
  // Reads the atomic tm_dbhdl, not the plain cur_dbhdl, because another thread may call this.
  // Acquire order makes what was written before the handle was published visible to the reader.
  return env != nullptr ? env->tm_dbhdl.load(std::memory_order_acquire) : nullptr;
}

int32_t tpe_env_sqlcheck_connection(sql_env_t *env, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // The clear removes the code of an earlier call, so the result describes the connection as it is
  // now.
  tpe_clear_sqlca(ca);
  return env->check_curdbhdl(ca);
}
int32_t tpe_sqlcheck_connection(sql_ca_t *ca) { return tpe_env_sqlcheck_connection(sql_env_get(), ca); }

db_hdl_t *tpe_env_sqlset_connection(sql_env_t *env, const char *name, sql_ca_t *ca) {
  if (env == nullptr) {
    // The returned null tells of the failure; the reason is in ca, if the caller gave one.
    no_env(ca);
    return nullptr;
  }
  return env->set_connection(name, ca);
}
db_hdl_t *tpe_sqlset_connection(const char *name, sql_ca_t *ca) {
  return tpe_env_sqlset_connection(sql_env_get(), name, ca);
}

db_hdl_t *tpe_sqlfind_connection(int32_t kind, const char *name) {
  sql_env_t *env = sql_env_peek();
  if (env == nullptr) return nullptr;
  // Walks the slots in order and returns the first match. Empty slots and inactive connections are
  // skipped, so a name matches just a connection that is in use.
  for (db_hdl_t *h : env->conns) {
    if (h == nullptr || yv(h)->active == 0) continue;
    // Kind 0 compares the name exactly, 2 takes the default connection and 3 the current one.
    // Other kinds match nothing and end in null, as does kind 0 with a null name.
    bool match = kind == 0   ? (name != nullptr && std::strcmp(yv(h)->conn_name, name) == 0)
                 : kind == 2 ? yv(h)->is_default != 0
                 : kind == 3 ? h == env->cur_dbhdl
                             : false;
    if (match) return h;
  }
  return nullptr;
}

void tpe_sqldrop_connection(db_hdl_t *handle, db_hdl_t *prev, sql_ca_t *ca) {
  sql_env_t *env = sql_env_peek();
  // A handle without a slot is ignored silently, so dropping one a second time while it has no
  // slot changes nothing.
  if (env == nullptr || handle == nullptr || env->slot_of(handle) < 0) return;
  // The steps below report into this scratch area. Their codes are dropped and the caller's ca
  // stays untouched, so the cleanup goes on after a failing step.
  sql_ca_t scratch;
  tm_hdl_t *tm = yv(handle)->tm;
  // Abort comes first, because it sets the mark that sends the following end down the aborted path
  // instead of committing. Both calls demand that the handle still has a slot, so they must run
  // before detach.
  tpe_tm_abort_on(handle, tm, &scratch);
  tpe_tm_end_on(handle, tm, &scratch);
  env->detach(handle, &scratch);
  // The previous connection is restored if it still has a slot; it may have been closed in the
  // meantime.
  if (prev != nullptr && env->slot_of(prev) >= 0) {
    env->set_curdbhdl(prev, &scratch);
    env->set_curtmhdl(yv(prev)->tm, &scratch);
  } else {
    // These three fields name one current connection and must change together; a leftover pointer
    // would lead later calls to the detached handle.
    env->cur_dbhdl = nullptr;
    env->tm_dbhdl.store(nullptr);
    env->cur_tmhdl = nullptr;
  }
  (void)ca;
}

// --- statements ---------------------------------------------------------------------------------
int32_t tpe_env_sqlprepare(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // No flags: the current connection and the statement are checked, and no SQLDA is involved.
  if (stmt_checks(env, handle, stmt, nullptr, ca, 0) != 0) return ca->sqlcode;
  handle->prepare(tm, stmt, ca);
  // The result of prepare is taken from ca, not from a return value; tpe_sqlca_set_errmsg works
  // from the code stored there.
  return tpe_sqlca_set_errmsg(ca);
}
int32_t tpe_sqlprepare(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  return tpe_env_sqlprepare(sql_env_get(), tm, handle, stmt, ca);
}

int32_t tpe_env_sqldescribe(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *out,
                            sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (stmt_checks(env, handle, stmt, nullptr, ca, 0) != 0) return ca->sqlcode;
  // The out area is handed on without sqlda_validate, even while validation is on.
  handle->describe(tm, stmt, out, ca);
  return tpe_sqlca_set_errmsg(ca);
}
int32_t tpe_sqldescribe(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *out, sql_ca_t *ca) {
  return tpe_env_sqldescribe(sql_env_get(), tm, handle, stmt, out, ca);
}

int32_t tpe_env_sqldescribe_param(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt,
                                  sqlda_t *in, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Goes to the environment without stmt_checks, unlike describe above, so the checks on handle
  // and statement are up to that method.
  return env->describe_param(tm, handle, stmt, in, ca);
}
int32_t tpe_sqldescribe_param(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  return tpe_env_sqldescribe_param(sql_env_get(), tm, handle, stmt, in, ca);
}

namespace {
// Common body of the three execute forms. The slot selects the method of the handle: 2 and 11 have
// their own, and other values, such as the 1 used by tpe_sqlexec, take the plain execute.
int32_t exec_slot(sql_env_t *env, int32_t slot, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                  sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (stmt_checks(env, handle, stmt, in, ca, CHECK_SQLDA) != 0) return ca->sqlcode;
  switch (slot) {
    case 2:
      handle->execute_rt23(tm, stmt, in, ca);
      break;
    case 11:
      handle->execute_rt25(tm, stmt, in, ca);
      // The end mark must be derived before the next line changes the code. TPE_SQL_NO_MORE_ROWS
      // leaves eod set and sqlcode 0, an error sets eod and keeps its negative code, and 0 or
      // another positive code gives eod 0.
      stmt->eod = (ca->sqlcode < 0 || ca->sqlcode == TPE_SQL_NO_MORE_ROWS) ? TPE_SQL_NO_MORE_ROWS : 0;
      if (ca->sqlcode == TPE_SQL_NO_MORE_ROWS) ca->sqlcode = 0;
      break;
    default:
      handle->execute(tm, stmt, in, ca);
      break;
  }
  return tpe_sqlca_set_errmsg(ca);
}
}  // namespace

int32_t tpe_env_sqlexec(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                        sql_ca_t *ca) {
  return exec_slot(env, 1, tm, handle, stmt, in, ca);
}
int32_t tpe_sqlexec(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  return exec_slot(sql_env_get(), 1, tm, handle, stmt, in, ca);
}
int32_t tpe_env_sqlexec_rt23(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                             sql_ca_t *ca) {
  return exec_slot(env, 2, tm, handle, stmt, in, ca);
}
int32_t tpe_env_sqlexec_rt25(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                             sql_ca_t *ca) {
  return exec_slot(env, 11, tm, handle, stmt, in, ca);
}
int32_t tpe_sqlexec_rt25(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  return exec_slot(sql_env_get(), 11, tm, handle, stmt, in, ca);
}

int32_t tpe_env_sqlselect(sql_env_t *env, int32_t type, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt,
                          sqlda_t *in, sqlda_t *out, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (stmt_checks(env, handle, stmt, in, ca, CHECK_SQLDA) != 0) return ca->sqlcode;
  // stmt_checks takes one SQLDA and has tested in; the output area is tested here under the same
  // switch, before a request is made.
  if (env->validate != 0) {
    int32_t rc = sqlda_validate(out);
    if (rc != 0) return fail(ca, rc);
  }
  // Type 7 selects the rt7 form; other values, not just 9, end in rt9.
  if (type == 7)
    handle->select_rt7(tm, stmt, in, out, ca);
  else
    handle->select_rt9(tm, stmt, in, out, ca);
  return tpe_sqlca_set_errmsg(ca);
}
int32_t tpe_sqlselect_rt7(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out,
                          sql_ca_t *ca) {
  return tpe_env_sqlselect(sql_env_get(), 7, tm, handle, stmt, in, out, ca);
}
int32_t tpe_sqlselect_rt9(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out,
                          sql_ca_t *ca) {
  return tpe_env_sqlselect(sql_env_get(), 9, tm, handle, stmt, in, out, ca);
}

int32_t tpe_env_sqldeclare(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                           sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Declare, open, fetch and close are methods of the environment and not of the handle. These
  // entries add just the null tests on env and ca.
  return env->declare(tm, handle, stmt, da, ca);
}
int32_t tpe_sqldeclare(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  return tpe_env_sqldeclare(sql_env_get(), tm, handle, stmt, da, ca);
}

int32_t tpe_env_sqlopen(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                        sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->open(tm, handle, stmt, da, ca);
}
int32_t tpe_sqlopen(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  return tpe_env_sqlopen(sql_env_get(), tm, handle, stmt, da, ca);
}

int32_t tpe_env_sqlfetch(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                         sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // The da argument receives no validation here, whatever the switch says.
  return env->fetch(tm, handle, stmt, da, ca);
}
int32_t tpe_sqlfetch(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  return tpe_env_sqlfetch(sql_env_get(), tm, handle, stmt, da, ca);
}

int32_t tpe_env_sqlclose(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->close(tm, handle, stmt, ca);
}
int32_t tpe_sqlclose(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  return tpe_env_sqlclose(sql_env_get(), tm, handle, stmt, ca);
}

int32_t tpe_env_sqlgetdata(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type,
                           const char *locator, int32_t size, int32_t offset, void *buffer, int32_t *length,
                           sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // CHECK_CURRENT adds a direct test of cur_dbhdl after the usual connection check, so a missing
  // current connection ends the call with TPE_ERR_NO_ACTIVE_CONN.
  if (stmt_checks(env, handle, stmt, nullptr, ca, CHECK_CURRENT) != 0) return ca->sqlcode;
  handle->getdata(tm, stmt, type, locator, size, offset, buffer, length, ca);
  return tpe_sqlca_set_errmsg(ca);
}
int32_t tpe_sqlgetdata(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type, const char *locator,
                       int32_t size, int32_t offset, void *buffer, int32_t *length, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_peek();
  // Reading data presupposes an earlier statement and thus an environment. Its absence is treated
  // as an internal error; the return value matters if tpe_panic comes back.
  if (env == nullptr) {
    tpe_panic(-1, "tpe_sqlgetdata", "no env", 0);
    return ca->sqlcode = TPE_ERR_INTERNAL;
  }
  return tpe_env_sqlgetdata(env, tm, handle, stmt, type, locator, size, offset, buffer, length, ca);
}

int32_t tpe_env_sqlputdata(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type,
                           const char *locator, int32_t size, int32_t offset, void *buffer, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (stmt_checks(env, handle, stmt, nullptr, ca, CHECK_CURRENT) != 0) return ca->sqlcode;
  db_yv_hdl_t *h = yv(handle);
  // This entry uses h->rq itself instead of a method of the handle, so it has to test the pointer
  // on its own.
  if (h->rq == nullptr) return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  // The session id must be set before sql_exec, and just when the handle asks for it with
  // send_session 1.
  if (h->send_session == 1) h->rq->set_session(h->session_id);
  sn_piece_t piece;
  // The piece describes size bytes at buffer and their place, offset, in the whole value. It
  // points to the caller's memory, which must stay valid until sql_exec returns.
  piece.position = offset;
  piece.data = buffer;
  piece.length = size;
  // The field of the piece is not const, hence the cast; the caller passed the locator as
  // read-only.
  piece.locator = const_cast<char *>(locator);
  piece.type = type;
  // The flag suppresses the text, so the statement travels with its id and cursor but without SQL.
  // The flags themselves are narrowed to their low 8 bits in the call.
  const char *text = (stmt->flags & SQL_STMT_NO_TEXT) != 0 ? nullptr : stmt->text;
  h->rq->sql_exec(DB_RQ_PUTDATA, env->session_value, tm, stmt->id, stmt->cursor,
                  static_cast<uint8_t>(stmt->flags), text, nullptr, nullptr, &piece, ca, nullptr);
  tpe_sqlca_set_errmsg(ca);
  // Copied from ca after the request whether it succeeded or not, so the statement shows the
  // figures of its latest request.
  stmt->cost = ca->cost;
  stmt->cardinality = ca->cardinality;
  stmt->tree_size = ca->tree_size;
  stmt->tree_extra = ca->reserved32;
  return ca->sqlcode;
}
int32_t tpe_sqlputdata(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type, const char *locator,
                       int32_t size, int32_t offset, void *buffer, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_peek();
  if (env == nullptr) {
    tpe_panic(-1, "tpe_sqlputdata", "no env", 0);
    return ca->sqlcode = TPE_ERR_INTERNAL;
  }
  return tpe_env_sqlputdata(env, tm, handle, stmt, type, locator, size, offset, buffer, ca);
}

int32_t tpe_env_reserved(sql_env_t *env, int32_t slot, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // CHECK_NO_CONN skips the test of the current connection. The handle and a statement with id and
  // text are still required.
  if (stmt_checks(env, handle, stmt, nullptr, ca, CHECK_NO_CONN) != 0) return ca->sqlcode;
  switch (slot) {
    case 25:
      handle->reserved25(ca);
      break;
    case 26:
      handle->reserved26(ca);
      break;
    case 27:
      handle->reserved27(ca);
      break;
    case 29:
      handle->reserved29(ca);
      break;
    // Slot 30 and unlisted slots share this branch; an unknown slot is not refused.
    default:
      handle->reserved30(ca);
      break;
  }
  return tpe_sqlca_set_errmsg(ca);
}

// --- transactions ----------------------------------------------------------------------------------
int32_t tpe_env_set_isolation_level(sql_env_t *env, int32_t level, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->set_isolation(level, ca);
}
int32_t tpe_set_isolation_level(int32_t level, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_peek();
  // The level is kept in a transaction handle of a connection, so without an environment there is
  // nowhere to store it and TPE_ERR_NO_ACTIVE_CONN is returned.
  if (env == nullptr) {
    tpe_clear_sqlca(ca);
    return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  }
  return env->set_isolation(level, ca);
}

int32_t tpe_env_get_isolation_level(sql_env_t *env) {
  // Without a current transaction handle the answer is 0, which is also a valid level; the caller
  // cannot tell the two apart.
  if (env == nullptr || env->cur_tmhdl == nullptr) return 0;
  return env->cur_tmhdl->isolation;
}
int32_t tpe_get_isolation_level() { return tpe_env_get_isolation_level(sql_env_get()); }

// Null means either no environment or whatever null the environment itself returns.
tm_hdl_t *tpe_env_get_curtmhdl(sql_env_t *env) { return env != nullptr ? env->get_curtmhdl() : nullptr; }
tm_hdl_t *tpe_get_curtmhdl() { return tpe_env_get_curtmhdl(sql_env_peek()); }

int32_t tpe_env_set_curtmhdl(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return env->set_curtmhdl(tm, ca);
}

namespace {

// Common body of the abort entries. A non-null on sends the abort through that connection, null
// lets the environment do it.
int32_t abort_with(sql_env_t *env, db_hdl_t *on, tm_hdl_t *tm, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Nothing to abort is success. This return comes before ca is reset, so ca keeps its earlier
  // content, whereas end_with resets it first.
  if (tm == nullptr) return 0;
  ca->sqlcode = 0;
  ca->msg[0] = '\0';
  // The mark is set before the request and stays if the request fails, so a later end_with takes
  // the aborted path and cannot commit this transaction.
  tm->flags = static_cast<int16_t>(tm->flags | TM_FLAG_ABORT);
  int32_t rc;
  if (on != nullptr)
    rc = on->tm_abort(tm, ca);
  else
    rc = env->tm_abort(tm, ca);
  // The returned code replaces what the request may have left in sqlcode, so the message and the
  // result agree. tm_active is cleared whatever the outcome.
  ca->sqlcode = rc;
  env->tm_active = 0;
  return tpe_sqlca_set_errmsg(ca);
}

// Common body of the end entries. The abort mark decides between commit and tm_end_aborted, and
// the argument on decides between one connection and the environment.
int32_t end_with(sql_env_t *env, db_hdl_t *on, tm_hdl_t *tm, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  ca->sqlcode = 0;
  ca->msg[0] = '\0';
  if (tm == nullptr) return 0;
  bool aborted = (tm->flags & TM_FLAG_ABORT) != 0;
  int32_t rc;
  if (on != nullptr)
    rc = aborted ? on->tm_end_aborted(tm, ca) : on->tm_commit(tm, ca);
  else
    rc = aborted ? env->tm_end_aborted(tm, ca) : env->tm_commit(tm, ca);
  // Three codes mean that the transaction is over, and they are reported to the caller as plain 0.
  // An aborted transaction that ends with SQL_TM_ENDED_ABORTED is thus a success.
  if (rc == 0 || rc == SQL_TM_ENDED_WARN || rc == SQL_TM_ENDED_ABORTED) {
    // Clearing the handle removes the abort mark and the identifier. Without this,
    // tpe_env_tm_begin_if_none would take the ended transaction for an open one.
    tm_handle_clear(tm);
    env->tm_active = 0;
    ca->sqlcode = 0;
    return 0;
  }
  // After another code the handle keeps its identifier and abort mark, so a further end call takes
  // the same path again.
  ca->sqlcode = rc;
  return tpe_sqlca_set_errmsg(ca);
}

}  // namespace

int32_t tpe_env_tm_abort(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca) {
  return abort_with(env, nullptr, tm, ca);
}
int32_t tpe_tm_abort(tm_hdl_t *tm, sql_ca_t *ca) { return abort_with(sql_env_get(), nullptr, tm, ca); }
int32_t tpe_env_tm_end(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca) { return end_with(env, nullptr, tm, ca); }
int32_t tpe_tm_end(tm_hdl_t *tm, sql_ca_t *ca) { return end_with(sql_env_get(), nullptr, tm, ca); }

int32_t tpe_tm_abort_on(db_hdl_t *handle, tm_hdl_t *tm, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_get();
  // The handle must belong to a slot of the process-wide environment. A null environment passes
  // this test on purpose of the next call, which reports SQL_ERR_NO_ENV for it.
  if (env != nullptr && (handle == nullptr || env->slot_of(handle) < 0))
    return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  return abort_with(env, handle, tm, ca);
}
int32_t tpe_tm_end_on(db_hdl_t *handle, tm_hdl_t *tm, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_get();
  // Same test as for the abort: a handle without a slot is refused before the transaction handle
  // is touched.
  if (env != nullptr && (handle == nullptr || env->slot_of(handle) < 0))
    return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  return end_with(env, handle, tm, ca);
}

int32_t tpe_env_tm_begin(sql_env_t *env, int32_t level, tm_hdl_t *tm, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Begins without looking at the identifier in the handle; tpe_env_tm_begin_if_none is the form
  // that looks.
  return env->tm_begin(level, tm, ca);
}
int32_t tpe_tm_begin(int32_t level, tm_hdl_t *tm, sql_ca_t *ca) {
  return tpe_env_tm_begin(sql_env_get(), level, tm, ca);
}

int32_t tpe_env_tm_begin_if_none(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // There is no handle to take a level from, so level 0 is passed and the null handle is left to
  // tm_begin.
  if (tm == nullptr) return env->tm_begin(0, tm, ca);
  static const tm_txn_id_t zero;
  // A nonzero byte in the 16-byte identifier means a transaction is open, and the call returns 0
  // without touching ca. Comparing raw bytes works because the fields fill the struct without
  // padding: 4 + 2 + 2 + 8.
  if (std::memcmp(&tm->txn, &zero, sizeof zero) != 0) return 0;
  // Uses the level kept in the handle, so one chosen earlier applies to the transaction begun
  // here.
  return env->tm_begin(tm->isolation, tm, ca);
}
int32_t tpe_tm_begin_if_none(tm_hdl_t *tm, sql_ca_t *ca) {
  return tpe_env_tm_begin_if_none(sql_env_get(), tm, ca);
}

int32_t tpe_tm_check(const tm_hdl_t *tm) {
  // Tests the handle and its abort mark, not the identifier: a handle with no open transaction
  // still gives 0.
  return (tm == nullptr || (tm->flags & TM_FLAG_ABORT) != 0) ? SQL_ERR_NO_TM : 0;
}

// --- descriptors, diagnostics and small entries -------------------------------------------------
int32_t tpe_env_allocate_descriptor(sql_env_t *env, const char *name, int16_t n, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // The descriptors belong to the environment, so a name allocated through one environment is not
  // found through another.
  return tpe_allocate_descriptor(&env->descriptors, name, n, nullptr, ca);
}
int32_t tpe_env_deallocate_descriptor(sql_env_t *env, const char *name, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  return tpe_deallocate_descriptor(&env->descriptors, name, ca);
}
sqlda_t *tpe_env_get_sqlda_pointer(sql_env_t *env, const char *name, sql_ca_t *ca) {
  if (env == nullptr) {
    // Null is returned with the code in ca; no_env copes with a null ca.
    no_env(ca);
    return nullptr;
  }
  return tpe_get_sqlda_pointer(&env->descriptors, name, ca);
}
int32_t tpe_allocate_descriptor_g(const char *name, int16_t n, sql_ca_t *ca) {
  return tpe_env_allocate_descriptor(sql_env_get(), name, n, ca);
}
int32_t tpe_deallocate_descriptor_g(const char *name, sql_ca_t *ca) {
  return tpe_env_deallocate_descriptor(sql_env_get(), name, ca);
}
sqlda_t *tpe_get_sqlda_pointer_g(const char *name, sql_ca_t *ca) {
  return tpe_env_get_sqlda_pointer(sql_env_get(), name, ca);
}

int32_t tpe_env_get_diagnostics(sql_env_t *env, sql_ca_t *ca, const int32_t *items, int32_t count,
                                int32_t kind, char *sqlstate, sqlda_t *out) {
  // The environment is needed just for this test; the diagnostics themselves are read from ca.
  if (env == nullptr) {
    if (ca != nullptr) ca->sqlcode = SQL_ERR_NO_ENV;
    // Copies five characters and the terminator, so the caller's sqlstate buffer needs at least 6
    // bytes.
    if (sqlstate != nullptr) std::memcpy(sqlstate, "m0m01", 6);
    return TPE_ERR_DIAG_ITEM;
  }
  return tpe_get_diagnostics(ca, items, count, kind, sqlstate, out);
}
int32_t tpe_sqlget_diagnostics(sql_ca_t *ca, const int32_t *items, int32_t count, int32_t kind,
                               char *sqlstate, sqlda_t *out) {
  return tpe_env_get_diagnostics(sql_env_peek(), ca, items, count, kind, sqlstate, out);
}

int32_t tpe_sqlprint_rows(const sqlda_t *area, FILE *stream, sql_ca_t *ca) {
  if (area == nullptr || ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Two bounds apply: the row count in sqlerrd[3] and the capacity of the area. An area of 10 rows
  // with a count of 3 prints three lines; a count of 0 prints nothing.
  for (int32_t r = 0; r < ca->sqlerrd[3] && r < area->rows; ++r) {
    for (int16_t j = 0; j < area->used && j < area->columns; ++j) {
      if (j > 0) std::fputs(",\t", stream);
      // The values of a column lie one after another at a fixed width: with length 20, row 2
      // starts at byte 40. The cast makes the product size_t wide, so large areas do not overflow
      // an int.
      const char *value = static_cast<const char *>(area->data[j]) + static_cast<size_t>(r) * area->length[j];
      // The indicator array, and the entry of one column, may be missing; the value then counts as
      // not null.
      int null_flag = area->indicator != nullptr && area->indicator[j] != nullptr ? area->indicator[j][r] : 0;
      int32_t rc = tpe_print_value(value, null_flag, area->type[j], area->length[j], stream, ca);
      // Stops in the middle of a line, so what was already written to the stream stays there
      // without a line end.
      if (rc != 0) return rc;
    }
    std::fputs("\n", stream);
  }
  return 0;
}

void tpe_sqlserver_values(int32_t *value0, int32_t *value1) {
  sql_env_t *env = sql_env_peek();
  // Without an environment the defaults are 0 and 1. Either pointer may be null if the caller
  // needs just one value.
  if (value0 != nullptr) *value0 = env != nullptr ? env->server_value0 : 0;
  if (value1 != nullptr) *value1 = env != nullptr ? env->server_value1 : 1;
}

// --- connection entries without a caller ---------------------------------------------------------
int32_t tpe_env_sqlset_curdbhdl(sql_env_t *env, db_hdl_t *handle, sql_ca_t *ca) {
  if (env == nullptr) return no_env(ca);
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  // Changes the connection through the environment. The transaction handle has its own setter, and
  // tpe_sqldrop_connection calls the two one after the other.
  return env->set_curdbhdl(handle, ca);
}
int32_t tpe_sqlset_curdbhdl(db_hdl_t *handle, sql_ca_t *ca) {
  return tpe_env_sqlset_curdbhdl(sql_env_get(), handle, ca);
}

int32_t tpe_sqlget_connections(db_hdl_t **out, int32_t *count) {
  sql_env_t *env = sql_env_peek();
  if (env == nullptr) {
    // Just the count is set; out is not written, so a caller must go by the count.
    if (count != nullptr) *count = 0;
    return 0;
  }
  return env->get_connections(out, count);
}

int32_t tpe_sqlget_connection_info(const db_hdl_t *handle, char *dbname, char *conn_name,
                                   uint8_t *is_default) {
  sql_env_t *env = sql_env_peek();
  // A handle cannot be valid without an environment, so it is refused and the output arguments
  // stay unwritten.
  if (env == nullptr) return SQL_ERR_BAD_HANDLE;
  return env->get_connection_info(handle, dbname, conn_name, is_default);
}

bool tpe_sqlis_known_handle(const db_hdl_t *handle) {
  sql_env_t *env = sql_env_peek();
  return env != nullptr && env->is_known(handle);
}

bool tpe_sqlset_default_current() {
  sql_env_t *env = sql_env_peek();
  return env != nullptr && env->set_default_current();
}

int32_t tpe_sqlcount_connections() {
  sql_env_t *env = sql_env_peek();
  return env != nullptr ? env->active_count() : 0;
}

db_hdl_t *tpe_sqlattach(const char *connstr, const char *user, const char *password, const char *options,
                        int32_t flag, sql_ca_t *ca) {
  sql_env_t *env = sql_env_get();
  if (env == nullptr) {
    // A null result stands for failure, with the reason in ca. This test is the sole one made
    // here; the arguments go on unchecked.
    no_env(ca);
    return nullptr;
  }
  return env->attach_variant(connstr, user, password, options, flag, ca);
}

int32_t tpe_sqldetach(db_hdl_t *handle, sql_ca_t *ca) {
  if (ca == nullptr) return TPE_ERR_BAD_ARGS;
  sql_env_t *env = sql_env_peek();
  if (env == nullptr) {
    tpe_clear_sqlca(ca);
    return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  }
  // Detaches without ending a transaction here; tpe_sqldrop_connection is the entry that aborts
  // and ends it first.
  return env->detach(handle, ca);
}

int32_t tpe_sqlset_validate(uint8_t value) {
  sql_env_t *env = sql_env_peek();
  if (env == nullptr) return TPE_ERR_NO_ACTIVE_CONN;
  // Sets the switch that stmt_checks and the select entry consult. There is no ca, so a missing
  // environment shows in the return value alone.
  return env->set_validate(value);
}

// --- small utilities ------------------------------------------------------------------------
namespace {

// One record for the whole process: callers of tpe_get_spare_record share it, and nothing here
// guards it against use by several threads.
tpe_small_rec_t g_spare_record;

int32_t store_ptrs(void **out, int32_t size, int32_t count, va_list args) {
  // Checked before an argument is read, so a refused call stores nothing. A count equal to size is
  // accepted, and a count of 0 stores nothing but still needs a non-null out.
  if (out == nullptr || count < 0 || count > size) return TPE_ERR_BAD_ARGS;
  // The caller must pass at least count pointers. A plain 0 is an int, not a pointer, and must not
  // be passed for null; entries of out after count keep their values.
  for (int32_t i = 0; i < count; ++i) out[i] = va_arg(args, void *);
  return 0;
}

}  // namespace

void tpe_set_byte(uint8_t *byte) {
  if (byte != nullptr) *byte = 1;
}

void *tpe_get_spare_record() { return &g_spare_record; }

void tpe_small_rec_init(tpe_small_rec_t *rec) {
  // Null is ignored. Zero-filling a record is no substitute for this call, because one field
  // starts at -1.
  if (rec == nullptr) return;
  rec->a = 0;
  rec->b = -1;
  rec->c = 0;
}

int32_t tpe_store_ptrs(void **out, int32_t size, int32_t count, ...) {
  va_list args;
  va_start(args, count);
  int32_t rc = store_ptrs(out, size, count, args);
  // After store_ptrs has read from args its value is indeterminate here, so va_end is the one
  // thing left to do with it. It must run in the function that called va_start, also after a
  // refusal.
  va_end(args);
  return rc;
}

int32_t tpe_store_ptrs2(void **out, int32_t size, int32_t count, ...) {
  va_list args;
  va_start(args, count);
  // Gives the same result as tpe_store_ptrs for the same arguments.
  int32_t rc = store_ptrs(out, size, count, args);
  va_end(args);
  return rc;
}

int32_t tpe_store_int32(int32_t value, int32_t count, ...) {
  // Returned before va_start, so no va_end is owed on this path.
  if (count < 0) return TPE_ERR_BAD_ARGS;
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t *target = va_arg(args, int32_t *);
    // Null targets are skipped but still use up an argument, so count includes them: a count of 3
    // with a null in the middle sets two values.
    if (target != nullptr) *target = value;
  }
  va_end(args);
  return 0;
}

int32_t tpe_sqlnot_implemented(sql_ca_t *ca) {
  // The code is returned even without a ca; with one it is also stored there and passed to
  // tpe_sqlca_set_errmsg.
  if (ca == nullptr) return TPE_ERR_NOT_IMPLEMENTED;
  return fail(ca, TPE_ERR_NOT_IMPLEMENTED);
}
