// The SQL environment: the runtime's process-wide record of up to ten
// connections, the current connection, the current transaction handle, the
// default isolation and the statement and cursor bodies.
//
// Contract: every operation reports through the caller's sql_ca_t. A
// connection slot is empty (null) or holds an active handle; detach clears
// every environment pointer to a handle and to its transaction handle before
// freeing them. Everything runs on the main thread except that the interrupt
// thread reads the process-wide pointer (sql_env_peek) and the
// transaction-side current connection, both atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

struct dls_node_t;
class db_hdl_t;
class db_yv_hdl_t;
struct sql_ca_t;
struct sql_msg_logger_t;
struct sql_stmt_t;
struct sqlda_t;
struct tm_hdl_t;

constexpr int32_t SQL_ENV_SLOTS = 10;
constexpr int32_t SQL_ENV_OPTIONS_MAX = 512;  // the options text after the runtime's suffixes
constexpr int32_t SQL_ENV_CONNSTR_MAX = 100;
constexpr int32_t SQL_ENV_LOGON_MAX = 64;  // user and password
constexpr int32_t SQL_ENV_DBNAME_MAX = 64;
constexpr int32_t SQL_ENV_TIMEOUT = 15;    // connect time-out in seconds
constexpr int32_t SQL_ENV_ISO_UNREAD = 4;  // default-isolation state: not read yet
constexpr int32_t SQL_ENV_ISO_READ = 5;

// Codes of the runtime.
enum : int32_t {
  SQL_ERR_NOT_OPEN = -20040,  // "Cursor not opened"
  SQL_ERR_NULL_HANDLE = -20053,
  SQL_ERR_NO_TM_CONN = -20055,
  SQL_ERR_NETTYPE = -20109,
  SQL_ERR_BAD_HANDLE = -20226,
  SQL_ERR_NO_ENV = -20254,
  SQL_ERR_NO_TM = -11109,
  SQL_ERR_ISOLATION = -11111,  // "Invalid isolation level"
  SQL_TM_ENDED_ABORTED = -11104,
  SQL_TM_ENDED_WARN = 11199,
};

struct sql_env_t {
  sql_env_t();
  ~sql_env_t();
  sql_env_t(const sql_env_t &) = delete;
  sql_env_t &operator=(const sql_env_t &) = delete;

  // --- connections ---
  int32_t connect(const char *database, const char *name, const char *user, const char *password,
                  const char *options, sql_ca_t *ca);
  db_hdl_t *attach(const char *connstr, const char *user, const char *password, const char *options,
                   int32_t nettype, const void *target, sql_ca_t *ca);

  // Kept for callers outside the tool; no road of qrun calls this.
  db_hdl_t *attach_variant(const char *connstr, const char *user, const char *password, const char *options,
                           int32_t flag, sql_ca_t *ca);

  int32_t detach(db_hdl_t *handle, sql_ca_t *ca);
  db_hdl_t *set_connection(const char *name, sql_ca_t *ca);
  int32_t disconnect(int32_t kind, const char *name, sql_ca_t *ca);
  int32_t check_curdbhdl(sql_ca_t *ca);
  int32_t set_curdbhdl(db_hdl_t *handle, sql_ca_t *ca);
  int32_t slot_of(const db_hdl_t *handle) const;  // -1 when in no slot

  // Kept for callers outside the tool; no road of qrun calls these.
  bool is_known(const db_hdl_t *handle) const;  // current or in a slot
  int32_t active_count() const;

  int32_t get_connections(db_hdl_t **out, int32_t *count) const;

  // Kept for callers outside the tool; no road of qrun calls these.
  int32_t get_connection_info(const db_hdl_t *handle, char *dbname, char *conn_name,
                              uint8_t *is_default) const;
  bool set_default_current();
  int32_t set_validate(uint8_t value);

  // --- transactions ---
  tm_hdl_t *get_curtmhdl();
  int32_t set_curtmhdl(tm_hdl_t *tm, sql_ca_t *ca);
  int32_t set_isolation(int32_t level, sql_ca_t *ca);
  int32_t default_isolation();
  int32_t tm_commit(tm_hdl_t *tm, sql_ca_t *ca);
  int32_t tm_end_aborted(tm_hdl_t *tm, sql_ca_t *ca);
  int32_t tm_abort(tm_hdl_t *tm, sql_ca_t *ca);
  int32_t tm_begin(int32_t level, tm_hdl_t *tm, sql_ca_t *ca);

  // Kept for callers outside the tool; no road of qrun calls this.
  int32_t tm_begin_slot(tm_hdl_t *tm, sql_ca_t *ca);

  int32_t tm_rq19_14(int32_t kind, int32_t value);
  int32_t tm_rq15(int32_t value);

  // --- statements and cursors ---
  int32_t declare(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
  int32_t open(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
  int32_t fetch(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
  int32_t close(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sql_ca_t *ca);
  int32_t describe_param(tm_hdl_t *tm, db_hdl_t *handle, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);
  static void free_fetchbuf(sqlda_t *area);

  db_hdl_t *conns[SQL_ENV_SLOTS] = {};
  db_hdl_t *cur_dbhdl = nullptr;
  uint8_t reserved_byte = 0;
  std::atomic<db_hdl_t *> tm_dbhdl{nullptr};  // transaction-side current; read by the interrupt thread
  tm_hdl_t *cur_tmhdl = nullptr;
  uint8_t validate = 0;
  int64_t reserved[3] = {};
  int32_t iso_state = SQL_ENV_ISO_UNREAD;
  int32_t iso_default = 1;
  int32_t tm_active = 0;
  int32_t pid = 0;
  int32_t timeout = SQL_ENV_TIMEOUT;
  uint8_t eod_not_sticky = 0;  // set for good by a connect answer with capability bit 0
  int32_t server_value1 = 0;
  int32_t server_value0 = 0;
  uint8_t validate_var_present = 0;
  uint8_t validate_var_value = 0;
  int32_t tls = 0;
  const void *user_info = nullptr;
  int32_t user_info_len = 0;
  dls_node_t *descriptors = nullptr;
  int64_t session_value = 0;
  sql_msg_logger_t *logger = nullptr;
  int32_t reserved_word = 0;

 private:
  int32_t next_current(sql_ca_t *ca);
  int32_t tm_slot(int32_t which, tm_hdl_t *tm, sql_ca_t *ca);
};

// --- the process-wide environment ------------------------------------------------
// The environment, created on first use; null when it cannot be allocated.
sql_env_t *sql_env_get();
// The environment without creating it (safe on the interrupt thread).
sql_env_t *sql_env_peek();

// Kept for callers outside the tool; no road of qrun calls this.
// Destroys the environment when no connection is active: 1 after freeing, else 0.
int32_t sql_env_free_if_idle();

// Test support: destroys the environment whatever it holds.
void sql_env_destroy();

// --- replaceable sources (tests) ------------------------------------------------------
// The clock of statement numbers and generated cursor names.
using sql_clock_t = time_t (*)(time_t *);
sql_clock_t sql_set_clock(sql_clock_t clock);  // null restores the system clock; returns the previous
time_t sql_now();
// Reads the configured default isolation (item 17) into *level; 0 or a code.
using sql_iso_reader_t = int32_t (*)(int32_t *level);
sql_iso_reader_t sql_set_iso_reader(sql_iso_reader_t reader);  // null restores the configuration getter

// --- transaction handles --------------------------------------------------------------
tm_hdl_t *tm_handle_alloc();
void tm_handle_free(tm_hdl_t *tm);
void tm_handle_clear(tm_hdl_t *tm);  // flags, id and state
