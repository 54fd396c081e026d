// Connection handles of the SQL runtime.
//
// db_hdl_t is the connection interface: 32 virtual operations in a fixed slot
// order whose base bodies fail loudly. db_yv_hdl_t, its one implementation,
// owns the connection's request handle and turns every operation that needs
// the server into exactly one sql_exec or tm_exec call on it, with a numbered
// request type. The slots do not check their own state: the environment makes
// sure a connection is current before it calls one. Only cancel may run on
// another thread (the interrupt thread).
#pragma once

#include <cstdint>

class cm_rq_bhdl_t;
struct sql_ca_t;
struct sqlda_t;
struct sql_stmt_t;
struct tm_hdl_t;

// Request types. They travel on the wire: never renumber them.
enum db_yvtype_t : uint32_t {
  DB_RQ_PREPARE = 0,
  DB_RQ_EXECUTE = 1,
  DB_RQ_RESERVED_2 = 2,  // no operation sends it; the reply-size hint knows it
  DB_RQ_DESCRIBE = 3,
  DB_RQ_DESCRIBE_PARAM = 4,
  DB_RQ_FETCH_LONG_OLD = 5,  // long columns, peer before 1400
  DB_RQ_CLOSE = 6,
  DB_RQ_SELECT_TEXT = 7,
  DB_RQ_GETDATA = 8,
  DB_RQ_SELECT = 9,
  DB_RQ_TM_BEGIN = 10,
  DB_RQ_TM_COMMIT = 11,
  DB_RQ_TM_END_ABORTED = 12,
  DB_RQ_TM_ABORT = 13,
  DB_RQ_TM_14 = 14,
  DB_RQ_TM_15 = 15,
  DB_RQ_RESERVED_16 = 16,  // no operation sends it; the reply-size hint knows it
  DB_RQ_ADM_ATTACH = 17,
  DB_RQ_PUTDATA = 18,
  DB_RQ_TM_19 = 19,
  DB_RQ_EXECUTE_23 = 23,
  DB_RQ_FETCH_OLD = 24,  // peer before 1400
  DB_RQ_EXECUTE_25 = 25,
  DB_RQ_OPEN = 26,
  DB_RQ_DESCRIBE_27 = 27,  // a variant of 3 that no operation sends
  DB_RQ_FETCH_LONG = 29,   // long columns, peer 1400 or later
  DB_RQ_FETCH = 30,        // peer 1400 or later
  DB_RQ_POOL_CLOSE = 1001,
  DB_RQ_STP_DUMP = 1002,
  DB_RQ_STP_DEPLOY = 1003,
};

constexpr int32_t DB_FETCH_PEER_VERSION = 1400;  // first peer that takes requests 29 and 30
constexpr int32_t DB_HDL_TEXT_SIZE = 101;        // connect string, database and connection names
constexpr int32_t DB_HDL_ATTR_COUNT = 8;

class db_hdl_t {
 public:
  db_hdl_t() = default;
  db_hdl_t(const db_hdl_t &) = delete;
  db_hdl_t &operator=(const db_hdl_t &) = delete;

  virtual ~db_hdl_t() = default;                                                                        // 0
  virtual int32_t execute(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);                   // 1
  virtual int32_t execute_rt23(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);              // 2
  virtual int32_t select_rt7(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca);  // 3
  virtual int32_t open(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);                      // 4
  virtual int32_t getdata(tm_hdl_t *tm, sql_stmt_t *stmt, int16_t type, const char *locator, int32_t size,
                          int32_t offset, void *buffer, int32_t *length, sql_ca_t *ca);                 // 5
  virtual int32_t fetch(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca);                     // 6
  virtual int32_t select_rt9(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca);  // 7
  virtual int32_t prepare(tm_hdl_t *tm, sql_stmt_t *stmt, sql_ca_t *ca);                                // 8
  virtual int32_t describe(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *out, sql_ca_t *ca);                 // 9
  virtual int32_t describe_param(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);            // 10
  virtual int32_t execute_rt25(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca);              // 11
  virtual int32_t close(tm_hdl_t *tm, sql_stmt_t *stmt, sql_ca_t *ca);                                  // 12
  virtual int32_t get_attr(int32_t attr, int32_t *value, void *unused, int32_t *length, sql_ca_t *ca);  // 13
  virtual int32_t reserved14(sql_ca_t *ca);                                                             // 14
  virtual int32_t disconnect(sql_ca_t *ca);                                                             // 15

  // Kept for callers outside the tool; no road of qrun calls this.
  virtual int32_t tm_begin(tm_hdl_t *tm, sql_ca_t *ca);  // 16

  virtual int32_t tm_commit(tm_hdl_t *tm, sql_ca_t *ca);                 // 17
  virtual int32_t tm_end_aborted(tm_hdl_t *tm, sql_ca_t *ca);            // 18
  virtual int32_t tm_abort(tm_hdl_t *tm, sql_ca_t *ca);                  // 19
  virtual int32_t pool_close(tm_hdl_t *tm, sql_ca_t *ca);                // 20
  virtual int32_t stp_dump(tm_hdl_t *tm, void *record, sql_ca_t *ca);    // 21
  virtual int32_t stp_deploy(tm_hdl_t *tm, void *record, sql_ca_t *ca);  // 22

  // Kept for callers outside the tool; no road of qrun calls these.
  virtual int32_t tm_rq19_14(int32_t kind, int32_t value);  // 23
  virtual int32_t tm_rq15(int32_t value);                   // 24

  virtual int32_t reserved25(sql_ca_t *ca);  // 25
  virtual int32_t reserved26(sql_ca_t *ca);  // 26
  virtual int32_t reserved27(sql_ca_t *ca);  // 27
  virtual void reset();                      // 28
  virtual int32_t reserved29(sql_ca_t *ca);  // 29
  virtual int32_t reserved30(sql_ca_t *ca);  // 30
  virtual int32_t cancel();                  // 31
};

class db_yv_hdl_t : public db_hdl_t {
 public:
  // Creates the request handle through the installed factory (it connects and
  // logs on); *status gets its connect result. When no request handle could
  // be made, rq stays null and *status 0: the caller must check rq.
  db_yv_hdl_t(const char *connstr, const char *user, const char *password, const char *options, sql_ca_t *ca,
              int32_t *status, int32_t unused, int32_t tls, const void *user_info, int32_t user_info_len,
              int32_t timeout);
  ~db_yv_hdl_t() override;

  int32_t execute(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) override;
  int32_t execute_rt23(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) override;
  int32_t select_rt7(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) override;
  int32_t open(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) override;
  int32_t getdata(tm_hdl_t *tm, sql_stmt_t *stmt, int16_t type, const char *locator, int32_t size,
                  int32_t offset, void *buffer, int32_t *length, sql_ca_t *ca) override;
  int32_t fetch(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) override;
  int32_t select_rt9(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) override;
  int32_t prepare(tm_hdl_t *tm, sql_stmt_t *stmt, sql_ca_t *ca) override;
  int32_t describe(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *out, sql_ca_t *ca) override;
  int32_t describe_param(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) override;
  int32_t execute_rt25(tm_hdl_t *tm, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) override;
  int32_t close(tm_hdl_t *tm, sql_stmt_t *stmt, sql_ca_t *ca) override;
  int32_t get_attr(int32_t attr, int32_t *value, void *unused, int32_t *length, sql_ca_t *ca) override;
  int32_t reserved14(sql_ca_t *ca) override;
  int32_t disconnect(sql_ca_t *ca) override;
  int32_t tm_begin(tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t tm_commit(tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t tm_end_aborted(tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t tm_abort(tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t pool_close(tm_hdl_t *tm, sql_ca_t *ca) override;
  int32_t stp_dump(tm_hdl_t *tm, void *record, sql_ca_t *ca) override;
  int32_t stp_deploy(tm_hdl_t *tm, void *record, sql_ca_t *ca) override;
  int32_t tm_rq19_14(int32_t kind, int32_t value) override;
  int32_t tm_rq15(int32_t value) override;
  int32_t reserved25(sql_ca_t *ca) override;
  int32_t reserved26(sql_ca_t *ca) override;
  int32_t reserved27(sql_ca_t *ca) override;
  void reset() override;
  int32_t reserved29(sql_ca_t *ca) override;
  int32_t reserved30(sql_ca_t *ca) override;
  int32_t cancel() override;

  int64_t session_value = 0;            // second argument of every request
  char connstr[DB_HDL_TEXT_SIZE] = {};  // at most 100 characters
  int32_t send_session = 0;             // 1: slots 5, 10 and 20-22 announce the session too
  cm_rq_bhdl_t *rq = nullptr;           // owned; null after disconnect
  int32_t session_id = 0;
  int32_t proto_type = 0;  // the network type of the attach
  tm_hdl_t *tm = nullptr;  // owned by the environment's attach/detach
  char dbname[DB_HDL_TEXT_SIZE] = {};
  char conn_name[DB_HDL_TEXT_SIZE] = {};
  uint8_t is_default = 0;    // the connect took the database from DB_NAME
  int16_t active = 0;        // 1 while attached
  uint8_t local_state0 = 0;  // set at construction and reset; nothing reads them
  char local_state1[4] = {};
  uint8_t local_state2 = 0;
  int32_t attrs[DB_HDL_ATTR_COUNT] = {};  // -1 at construction and reset
  int32_t max_remote_rows = 0;            // TPE_MAX_REMOTE_ROWS, else 65535; nothing reads it

 private:
  void announce(bool always);
  void copy_cost(sql_stmt_t *stmt, const sql_ca_t *ca);
};

// Kept for callers outside the tool; no road of qrun calls this.
// Reply-size hint of a request: see db_hdl.cc. Unknown types report -20000
// in *status and give 0.
int32_t db_get_op_hint(uint32_t yvtype, const sqlda_t *da1, const sqlda_t *da2, int32_t *status);
