// The runtime's call interface: the tpe_sql entry functions.
//
// Every entry takes the caller's transaction handle, connection handle,
// statement record, SQLDA and sql_ca_t, checks them in a fixed order
// (environment, handle, reset, current connection, SQLDA validation,
// statement, charset, one call on the handle, message completion) and reports
// through the sql_ca_t. Each entry exists once on an explicit environment
// (tpe_env_*; a null environment gives -20254) and as a global form on the
// process-wide environment, created on first use. Only tpe_sqlcancel,
// tpe_sqlcancel_connect and tpe_sqlnext_command may run on another thread:
// none creates the environment.
#pragma once

#include <cstdint>
#include <cstdio>

class db_hdl_t;
struct sql_ca_t;
struct sql_env_t;
struct sql_stmt_id_t;
struct sql_stmt_t;
struct sqlda_t;
struct tm_hdl_t;

// --- statement identifiers and records ---------------------------------------------
int32_t tpe_new_stmt_id(sql_stmt_id_t *id);

// Kept for callers outside the tool; no road of qrun calls this.
// Same rule with its own last number and the given value in place of the process id.
int32_t tpe_new_stmt_id_ex(sql_stmt_id_t *id, uint16_t value);

int32_t tpe_sqlstmt_init(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t **stmt, sql_stmt_id_t *id, int32_t flags,
                         char *text, sql_ca_t *ca);
int32_t tpe_sqlset_cursorname(sql_stmt_t *stmt, const char *name, sql_ca_t *ca);
void tpe_sqlstmt_free(sql_stmt_t **stmt);
void tpe_sqlstmt_reset_eod(sql_stmt_t *stmt);

// Kept for callers outside the tool; no road of qrun calls these.
// Asks the first FETCH after OPEN to open again (flag nonzero); clears the end-of-data mark.
void tpe_sqlstmt_set_reopen(sql_stmt_t *stmt, int32_t flag);
// The extra field of an identifier: read, write, and read through a statement
// (0 for a null identifier or statement).
uint16_t tpe_stmt_id_get_extra(const sql_stmt_id_t *id);
int32_t tpe_stmt_id_set_extra(sql_stmt_id_t *id, uint16_t extra);
uint16_t tpe_sqlstmt_get_extra(const sql_stmt_t *stmt);
// Gives the statement a 10-row fetch buffer shaped like da (a previous one is
// freed): per column 10 x length data bytes and 10 indicators; -20001 on
// exhaustion, -20068 without a statement or columns.
int32_t tpe_sqlstmt_build_fetchbuf(sql_stmt_t *stmt, const sqlda_t *da, sql_ca_t *ca);

// --- connections ----------------------------------------------------------------------------
int32_t tpe_sqlconnect(const char *database, const char *name, const char *user, const char *password,
                       const char *options, sql_ca_t *ca);
int32_t tpe_sqldisconnect(int32_t kind, const char *name, sql_ca_t *ca);
int32_t tpe_sqlcancel(db_hdl_t *handle);
// The communication layer's state for the whole process, beside the cancel:
// these touch no environment and do nothing until the layer has installed
// its procs (cm_rq_procs_t).
// Ends the connect in progress at once, from any thread -> whether one was in
// progress (the connect then fails with -30001). Without one, the interrupt
// is kept for a connect that begins later in the same command.
bool tpe_sqlcancel_connect();
// A command of the caller begins: an interrupt that came before it (at a
// prompt, during a local command, after the last answer of the command
// before) stops nothing of it. Safe from any thread.
void tpe_sqlnext_command();
// Whether the fetches that follow may send their successors before the
// caller has printed their rows: only a caller that reads the result to its
// end, or stops on a quit, an interrupt or an error, lets them.
void tpe_sqlset_fetch_ahead(bool on);
db_hdl_t *tpe_get_curdbhdl();
int32_t tpe_sqlcheck_connection(sql_ca_t *ca);
// SET CONNECTION: the active connection of that name (null: the first
// DEFAULT one) becomes current with its transaction handle; -20219 when none.
db_hdl_t *tpe_env_sqlset_connection(sql_env_t *env, const char *name, sql_ca_t *ca);
db_hdl_t *tpe_sqlset_connection(const char *name, sql_ca_t *ca);
// The active connection DISCONNECT (kind, name) would choose; null when none.
db_hdl_t *tpe_sqlfind_connection(int32_t kind, const char *name);
// Undoes a connect whose follow-up failed: rolls back and detaches handle and
// makes prev (when still attached) the current connection again, else none.
// ca keeps the code it had.
void tpe_sqldrop_connection(db_hdl_t *handle, db_hdl_t *prev, sql_ca_t *ca);

// --- statements ---------------------------------------------------------------------------
int32_t tpe_sqlprepare(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);
int32_t tpe_sqldescribe(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *out, sql_ca_t *ca);
int32_t tpe_sqldescribe_param(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);
int32_t tpe_sqlexec(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);
int32_t tpe_sqldeclare(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
int32_t tpe_sqlopen(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
int32_t tpe_sqlfetch(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
int32_t tpe_sqlgetdata(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type, const char *locator,
                       int32_t size, int32_t offset, void *buffer, int32_t *length, sql_ca_t *ca);
int32_t tpe_sqlclose(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_sqlputdata(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type, const char *locator,
                       int32_t size, int32_t offset, void *buffer, sql_ca_t *ca);
int32_t tpe_sqlexec_rt25(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);
int32_t tpe_sqlselect_rt7(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out,
                          sql_ca_t *ca);
int32_t tpe_sqlselect_rt9(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out,
                          sql_ca_t *ca);

// --- transactions -------------------------------------------------------------------------
int32_t tpe_set_isolation_level(int32_t level, sql_ca_t *ca);
int32_t tpe_get_isolation_level();
tm_hdl_t *tpe_get_curtmhdl();
int32_t tpe_tm_abort(tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_tm_end(tm_hdl_t *tm, sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_tm_begin(int32_t level, tm_hdl_t *tm, sql_ca_t *ca);
// BEGIN with the handle's own isolation, only when it has no transaction.
int32_t tpe_tm_begin_if_none(tm_hdl_t *tm, sql_ca_t *ca);
// -11109 for a null handle or one marked aborted, else 0.
int32_t tpe_tm_check(const tm_hdl_t *tm);
void tpe_tm_nop();
void tpe_tm_nop2();
// Copy text (an empty text for null; at most 79 characters) into one
// process-wide 80-byte buffer and return it; the next call overwrites it.
const char *tpe_tm_text(const char *text);
const char *tpe_tm_text2(const char *text);

// Abort and end on a given connection (its own transaction handle).
int32_t tpe_tm_abort_on(db_hdl_t *handle, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_tm_end_on(db_hdl_t *handle, tm_hdl_t *tm, sql_ca_t *ca);

// --- explicit-environment forms -------------------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_env_create(sql_env_t **out);
void tpe_env_free(sql_env_t *env);

int32_t tpe_env_sqlconnect(sql_env_t *env, const char *database, const char *name, const char *user,
                           const char *password, const char *options, sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls this.
int32_t tpe_env_sqldisconnect(sql_env_t *env, int32_t kind, const char *name, sql_ca_t *ca);

int32_t tpe_env_sqlcancel(sql_env_t *env, db_hdl_t *handle);
int32_t tpe_env_sqlcheck_connection(sql_env_t *env, sql_ca_t *ca);
int32_t tpe_env_sqlstmt_init(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t **stmt,
                             sql_stmt_id_t *id, int32_t flags, char *text, sql_ca_t *ca);
int32_t tpe_env_sqlprepare(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);
int32_t tpe_env_sqldescribe(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *out,
                            sql_ca_t *ca);
int32_t tpe_env_sqldescribe_param(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt,
                                  sqlda_t *in, sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_env_sqlexec(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                        sql_ca_t *ca);
int32_t tpe_env_sqlexec_rt23(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                             sql_ca_t *ca);
int32_t tpe_env_sqlexec_rt25(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *in,
                             sql_ca_t *ca);
int32_t tpe_env_sqlselect(sql_env_t *env, int32_t type, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt,
                          sqlda_t *in, sqlda_t *out, sql_ca_t *ca);

int32_t tpe_env_sqldeclare(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                           sql_ca_t *ca);
int32_t tpe_env_sqlopen(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                        sql_ca_t *ca);
int32_t tpe_env_sqlfetch(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da,
                         sql_ca_t *ca);
int32_t tpe_env_sqlgetdata(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type,
                           const char *locator, int32_t size, int32_t offset, void *buffer, int32_t *length,
                           sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls this.
int32_t tpe_env_sqlputdata(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, int16_t type,
                           const char *locator, int32_t size, int32_t offset, void *buffer, sql_ca_t *ca);

int32_t tpe_env_sqlclose(sql_env_t *env, tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);

// Kept for callers outside the tool; no road of qrun calls this.
int32_t tpe_env_set_isolation_level(sql_env_t *env, int32_t level, sql_ca_t *ca);

int32_t tpe_env_get_isolation_level(sql_env_t *env);
tm_hdl_t *tpe_env_get_curtmhdl(sql_env_t *env);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_env_tm_abort(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_env_tm_end(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_env_tm_begin(sql_env_t *env, int32_t level, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_env_tm_begin_if_none(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_env_set_curtmhdl(sql_env_t *env, tm_hdl_t *tm, sql_ca_t *ca);
int32_t tpe_env_reserved(sql_env_t *env, int32_t slot, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);

// --- descriptors, diagnostics and small entries ------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
int32_t tpe_env_allocate_descriptor(sql_env_t *env, const char *name, int16_t n, sql_ca_t *ca);
int32_t tpe_env_deallocate_descriptor(sql_env_t *env, const char *name, sql_ca_t *ca);
sqlda_t *tpe_env_get_sqlda_pointer(sql_env_t *env, const char *name, sql_ca_t *ca);
int32_t tpe_allocate_descriptor_g(const char *name, int16_t n, sql_ca_t *ca);
int32_t tpe_deallocate_descriptor_g(const char *name, sql_ca_t *ca);
sqlda_t *tpe_get_sqlda_pointer_g(const char *name, sql_ca_t *ca);
// Without an environment: sqlcode -20254, SQLSTATE "m0m01" and -20135.
int32_t tpe_env_get_diagnostics(sql_env_t *env, sql_ca_t *ca, const int32_t *items, int32_t count,
                                int32_t kind, char *sqlstate, sqlda_t *out);
int32_t tpe_sqlget_diagnostics(sql_ca_t *ca, const int32_t *items, int32_t count, int32_t kind,
                               char *sqlstate, sqlda_t *out);
// Each of sqlerrd [3] rows, each used column through tpe_print_value, ",\t"
// between columns and "\n" after each row; the first failing value ends it.
int32_t tpe_sqlprint_rows(const sqlda_t *area, FILE *stream, sql_ca_t *ca);
// The environment's two server values (0 and 1 without an environment).
void tpe_sqlserver_values(int32_t *value0, int32_t *value1);

// --- connection entries without a caller in the system -------------------------------------------
int32_t tpe_env_sqlset_curdbhdl(sql_env_t *env, db_hdl_t *handle, sql_ca_t *ca);
int32_t tpe_sqlset_curdbhdl(db_hdl_t *handle, sql_ca_t *ca);
// Up to 10 active handles into out (may be null) and their count.
int32_t tpe_sqlget_connections(db_hdl_t **out, int32_t *count);
// -20226 for a null or unknown handle, or without an environment.
int32_t tpe_sqlget_connection_info(const db_hdl_t *handle, char *dbname, char *conn_name,
                                   uint8_t *is_default);
bool tpe_sqlis_known_handle(const db_hdl_t *handle);
bool tpe_sqlset_default_current();
int32_t tpe_sqlcount_connections();
db_hdl_t *tpe_sqlattach(const char *connstr, const char *user, const char *password, const char *options,
                        int32_t flag, sql_ca_t *ca);
// Without an environment -20221.
int32_t tpe_sqldetach(db_hdl_t *handle, sql_ca_t *ca);
// The present YV_VALIDATE_SQLDA wins over the requested value; -20221 without an environment.
int32_t tpe_sqlset_validate(uint8_t value);

// --- small utilities without a caller in the system -----------------------------------------
struct tpe_small_rec_t {
  int32_t a = 0;
  int32_t b = 0;
  int64_t c = 0;
};
void tpe_set_byte(uint8_t *byte);
// A process-wide record that nothing else uses.
void *tpe_get_spare_record();
// {0, -1, 0}
void tpe_small_rec_init(tpe_small_rec_t *rec);
// Store count pointer arguments into out, which holds size entries; -20068 and
// nothing stored when count is negative or above size.
int32_t tpe_store_ptrs(void **out, int32_t size, int32_t count, ...);
int32_t tpe_store_ptrs2(void **out, int32_t size, int32_t count, ...);
// Store value through each of count int32_t* arguments (null ones are skipped).
int32_t tpe_store_int32(int32_t value, int32_t count, ...);
// -20024 "not implemented" into ca.
int32_t tpe_sqlnot_implemented(sql_ca_t *ca);
