// The test server's engine: one SQLite connection per client session, with
// the statements of the session keyed by their 16-byte identifiers.
//
// A transaction starts with the first request after an end and lasts until
// a transaction request ends it. Queries step one row ahead, so the batch
// that reaches the end of a result carries 100. Three procedures are built in
// (the node-name call, the identifier-case query, and `echo_params`, whose
// parameters are declared in its own call text and whose INOUT values come
// back as they were sent), `sleep(ms)` can be
// cancelled, `user` names the session user, and an in-memory schema "admin"
// holds the catalog tables, refilled before any text that names it. Errors
// come back in the caller's SQLCA; nothing here throws or aborts. One thread
// uses a session at a time, except `cancel`, which any thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testserver/ts_slot.h"
#include "testserver/ts_wire.h"

struct sqlite3;
struct sqlite3_stmt;

// Codes of the answers the engine gives besides SQLite's own (listed in
// testserver/README.md). They travel on the wire: never renumber them.
constexpr int32_t TS_SQL_BASE = -19000;         // minus SQLite's primary result code
constexpr int32_t TS_SQL_NO_STMT = -19900;      // an identifier the session does not know
constexpr int32_t TS_SQL_NOT_OPEN = -19901;     // FETCH of a cursor that is not open
constexpr int32_t TS_SQL_ONE_STMT = -19902;     // a text holding more than one statement
constexpr int32_t TS_SQL_BAD_LOCATOR = -19903;  // GET DATA of an unknown locator
constexpr int32_t TS_SQL_NODENAME = -19904;     // the node-name fault
constexpr int32_t TS_SQL_RANGE = -19905;        // a value past its column's range or digits
constexpr int32_t TS_SQL_TOO_LONG = -19906;     // a text or byte string longer than its column
constexpr int32_t TS_SQL_NOT_TYPE = -19907;     // a value that is no value of its column's type
constexpr int32_t TS_SQL_BAD_PARAM = -19908;    // a parameter slot that holds no valid value

// The longest CHAR or VARCHAR a column is described with (a fetch request
// may then ask for it); a longer text goes as a CLOB.
constexpr int32_t TS_TEXT_MAX = 131001;

enum ts_builtin_t : int32_t {
  TS_BUILTIN_NONE = 0,
  TS_BUILTIN_NODENAME = 1,
  TS_BUILTIN_IDCASE = 2,
  TS_BUILTIN_ECHO = 3,
};
// Which built-in procedure a text calls, if any.
ts_builtin_t ts_builtin_of(const std::string &text);

// The parameters that `call echo_params(decl, ...)` declares: each decl is
// [IN|OUT|INOUT] and a declared type, described as a nullable parameter of
// that mode (1, 4 or 2). False for an unknown mode word or type.
bool ts_echo_params(const std::string &text, std::vector<ts_col_t> *params);

// Describes a declared SQLite column type (or its absence, for an
// expression named `name`) in the client's types.
void ts_describe_decl(const char *decl, const char *name, ts_col_t *col);
// True when the server knows the declared type (else it is described as an
// expression would be).
bool ts_decl_known(const char *decl);
// The catalog's type name and width of a declared type.
void ts_catalog_type(const char *decl, std::string *type_name, int32_t *width, int16_t *scale);

struct ts_session_opts_t {
  bool idcase_empty = false;  // the identifier-case call returns no row
  bool nodename_error = false;
  // A fetch that fails partway answers the error at once, without its rows,
  // yet counts them in sqlerrd [3]: an answer no server may give, for the
  // client's tests.
  bool fetch_error_rowcount = false;
};

class ts_session_t {
 public:
  ts_session_t() = default;
  ts_session_t(const ts_session_t &) = delete;
  ts_session_t &operator=(const ts_session_t &) = delete;
  ~ts_session_t();

  // Opens `path` (WAL, busy timeout) for `user`; false with a message.
  bool open(const std::string &path, const std::string &user, const ts_session_opts_t &opts,
            std::string *err);
  // Polled while a statement runs; true when a cancel has arrived.
  void set_cancel_probe(std::function<bool()> probe) { probe_ = std::move(probe); }

  void prepare(const ts_stmt_key_t &key, const std::string &text, ts_ca_t *ca);
  // `answer`, when given, receives the values of the in/out area's answer.
  void execute(const ts_stmt_key_t &key, const std::string &text, const std::vector<ts_param_t> &params,
               ts_ca_t *ca, std::vector<ts_out_param_t> *answer = nullptr);
  void open_cursor(const ts_stmt_key_t &key, const std::string &text, const std::vector<ts_param_t> &params,
                   ts_ca_t *ca);
  void close_cursor(const ts_stmt_key_t &key, ts_ca_t *ca);
  void describe(const ts_stmt_key_t &key, const std::string &text, std::vector<ts_col_t> *cols, ts_ca_t *ca);
  void describe_input(const ts_stmt_key_t &key, const std::string &text, std::vector<ts_col_t> *cols,
                      ts_ca_t *ca);
  // At most rows_max rows in the client's layouts; sqlerrd [3] the batch,
  // [2] the rows so far, sqlcode 100 with the batch that reaches the end. A
  // failure after some rows of a batch (an error of SQLite's, a value that
  // does not fit) sends those rows and answers the next fetch with the error.
  // A cancel, and a failure at a batch's first row, answer at once with none.
  void fetch(const ts_stmt_key_t &key, const std::string &text, int32_t rows_max,
             const std::vector<ts_fetch_col_t> &cols, ts_batch_t *batch, ts_ca_t *ca);
  // One piece of a long value: at most `want` bytes from `offset`; *left
  // the length left from the offset (-1 for NULL).
  void get_data(const std::string &locator, int64_t offset, int64_t want, std::string *piece, int32_t *left,
                ts_ca_t *ca);
  // Transaction requests 10..19; the handle is echoed with the open
  // transaction's id (zero when none is open).
  void tm_request(int32_t type, ts_tm_t *tm, ts_ca_t *ca);
  // The id the next answer's handle carries.
  void stamp(ts_tm_t *tm) const;

  bool cancelled() const { return cancelled_; }
  // At the start of each request.
  void clear_cancel();
  // Resets every statement still stepping: SQLite goes on interrupting new
  // statements while an interrupted one stays active.
  void reset_running();
  // Called from the progress handler and from sleep(): polls the probe.
  bool poll_cancel();

 private:
  struct stmt_t {
    std::string text;
    sqlite3_stmt *st = nullptr;
    ts_builtin_t builtin = TS_BUILTIN_NONE;
    bool open = false;      // a cursor is open
    bool have_row = false;  // the statement stands on a row not yet sent
    int32_t rows = 0;       // rows sent so far
    int32_t builtin_row = 0;
    std::vector<ts_col_t> echo;      // the parameters of echo_params
    std::vector<ts_col_t> desc;      // the result's columns, once described
    std::vector<std::string> names;  // the columns' names as written, when SQLite runs another text
    bool described = false;
    ts_ca_t failed;  // sqlcode < 0: the error that ended the last batch, answered by the next fetch
    uint64_t used = 0;
  };

  stmt_t *find(const ts_stmt_key_t &key, const std::string &text, bool want_sql, ts_ca_t *ca);
  bool compile(stmt_t *s, ts_ca_t *ca);
  void finish(stmt_t *s);
  void evict();
  bool begin(ts_ca_t *ca);
  bool bind(stmt_t *s, const std::vector<ts_param_t> &params, ts_ca_t *ca);
  void sqlite_error(ts_ca_t *ca, int rc);
  const std::vector<ts_col_t> &description(stmt_t *s);
  // One row of a batch at index `row`; false with `refused` filled when a
  // value does not fit its column.
  bool fill_row(stmt_t *s, const std::vector<ts_fetch_col_t> &cols, ts_batch_t *batch, ts_ca_t *refused);
  // A batch that `failed` ended partway.
  void fail_fetch(stmt_t *s, const ts_ca_t &failed, ts_batch_t *batch, ts_ca_t *ca);
  void refill_admin(const std::string &text);
  std::string rewrite_user(const std::string &text) const;
  std::string make_locator(sqlite3_stmt *st, int col);

  sqlite3 *db_ = nullptr;
  std::string user_;
  ts_session_opts_t opts_;
  std::map<ts_stmt_key_t, stmt_t> stmts_;
  uint64_t clock_ = 0;
  bool in_txn_ = false;
  uint32_t txn_serial_ = 0;
  std::function<bool()> probe_;
  std::atomic<bool> cancelled_{false};
  int64_t last_probe_ns_ = 0;
  struct long_t {
    bool null = false;
    std::string data;
  };
  std::map<std::string, long_t> longs_;  // by locator, until the transaction ends
  uint32_t long_serial_ = 0;
  std::vector<ts_slot_col_t> put_cols_;  // the fetch's columns as the slot writer takes them
};
