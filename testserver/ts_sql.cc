/*
 * Runs a client's statements on the session's own SQLite connection, kept in a map by statement
 * key and compiled again when a known key comes with other text. Prepare, execute, describe and
 * cursor requests first see to it that a transaction is open, then look up or compile the entry;
 * running it binds the parameters and steps it. An open cursor is stepped one row ahead of what
 * the client has, so a fetch knows at once whether more follows. Failures go into the caller's
 * SQLCA. The end of the transaction finishes the kept statements and drops the long values that
 * locators name.
 */
#include "testserver/ts_sql.h"

#include <sqlite3.h>
#include <strings.h>
#include <time.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "public/generic/sql_types.h"
#include "public/os/tpe_errcode.h"
#include "testserver/ts_expr.h"
#include "testserver/ts_slot.h"
#include "testserver/ts_value.h"

namespace {

constexpr size_t TS_MAX_STMTS = 256;      // statements a session keeps; finished ones go first
constexpr int64_t TS_PROBE_NS = 2000000;  // poll for a cancel at most every 2 ms
// Slot length of a BLOB or CLOB column: it holds a locator such as "L12" with its terminator, not
// the value.
constexpr int32_t TS_LOCATOR_LEN = 65;
constexpr int32_t TS_BYTES_MAX = 65500;  // the value codec carries no longer BINARY value

// The monotonic clock, so that setting the system time neither stretches a sleep nor delays the
// look for a cancel.
int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A null pointer gives an empty string, which find_decl takes as no known type. The cast to
// unsigned char matters, as toupper is undefined for negative char values.
std::string upper(const char *s) {
  std::string u = s == nullptr ? "" : s;
  for (char &c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return u;
}

// The numbers in "(n)" or "(n, m)" of a declared type.
void decl_args(const std::string &d, int32_t *a, int32_t *b) {
  // Leaves *a and *b untouched where the declaration gives no usable number, so callers set their
  // defaults first. "NUMERIC(10, 2)" gives 10 and 2, "VARCHAR(20)" only the 20, and the 0 of
  // "CHAR(0)" is passed over.
  size_t open = d.find('(');
  if (open == std::string::npos) return;
  int x = 0, y = 0;
  int got = sscanf(d.c_str() + open + 1, "%d , %d", &x, &y);
  if (got >= 1 && x > 0) *a = x;
  if (got >= 2 && y >= 0) *b = y;
}

// A match anywhere in the text, not of whole words, hence the care about order in decl_table. The
// caller passes `d` in upper case.
bool has(const std::string &d, const char *w) { return d.find(w) != std::string::npos; }

// The declared types the server knows, in the order they are tried.
struct decl_map_t {
  const char *word;
  int32_t type;
  int32_t length;  // fixed length; 0: from the declaration
  const char *catalog;
};
// The first word found in the declaration wins, so a word must stand before any shorter one it
// contains: TINYINT before INT, VARBINARY before BINARY, VARCHAR before CHAR, DATETIME before DATE
// and TIME. "CHARACTER VARYING(20)" is a varchar because VARYING is tried before CHAR.
const decl_map_t decl_table[] = {
    {"TINYINT", SQL_TINYINT, 1, "tinyint"},
    {"SMALLINT", SQL_SMALLINT, 2, "smallint"},
    {"BIGINT", SQL_BIGINT, 8, "bigint"},
    {"INT", SQL_INTEGER, 4, "integer"},
    {"BOOL", SQL_TINYINT, 1, "tinyint"},
    {"VARBINARY", SQL_VARBINARY, 0, "varbinary"},
    {"BINARY", SQL_BINARY, 0, "binary"},
    {"VARCHAR", SQL_VARCHAR, 0, "varchar"},
    {"VARYING", SQL_VARCHAR, 0, "varchar"},
    {"CLOB", SQL_CLOB, TS_LOCATOR_LEN, "clob"},
    {"TEXT", SQL_VARCHAR, 4001, "varchar"},
    {"CHAR", SQL_CHAR, 0, "character"},
    {"BLOB", SQL_BLOB, TS_LOCATOR_LEN, "blob"},
    {"DOUBLE", SQL_DOUBLE, 8, "double"},
    {"FLOAT", SQL_DOUBLE, 8, "float"},
    {"REAL", SQL_REAL, 4, "real"},
    {"NUMERIC", SQL_NUMERIC, 20, "numeric"},
    {"DECIMAL", SQL_NUMERIC, 20, "decimal"},
    {"MONEY", SQL_MONEY, 20, "money"},
    {"TIMESTAMP", SQL_TIMESTAMP, 10, "timestamp"},
    {"DATETIME", SQL_TIMESTAMP, 10, "timestamp"},
    {"DATE", SQL_DATE, 4, "date"},
    {"TIME", SQL_TIME, 6, "time"},
    {"BIT", SQL_BIT, 1, "bit"},
};

// Expects upper case. Returns null for an empty or unknown declaration, which callers treat as an
// expression or refuse.
const decl_map_t *find_decl(const std::string &d) {
  if (d.empty()) return nullptr;
  for (const decl_map_t &m : decl_table)
    if (has(d, m.word)) return &m;
  return nullptr;
}

bool is_long(int32_t t) { return sql_type_is_long(t) != 0; }

// SQLite does not run its progress handler while a function is at work, so a long sleep has to
// look for the cancel itself. On one it interrupts the connection, and the statement that called
// it then ends with SQLITE_INTERRUPT. Zero or a negative time returns at once.
void sleep_fn(sqlite3_context *ctx, int, sqlite3_value **argv) {
  auto *session = static_cast<ts_session_t *>(sqlite3_user_data(ctx));
  int64_t ms = sqlite3_value_int64(argv[0]);
  int64_t end = now_ns() + ms * 1000000;
  while (now_ns() < end) {
    if (session->poll_cancel()) {
      sqlite3_interrupt(sqlite3_context_db_handle(ctx));
      break;
    }
    // Slices of 5 ms bound how long a cancel can go unnoticed during the sleep.
    timespec slice{0, 5000000};
    nanosleep(&slice, nullptr);
  }
  sqlite3_result_int64(ctx, ms);
}

// A nonzero answer makes SQLite end the running statement with SQLITE_INTERRUPT, which
// sqlite_error reports as an abort.
int progress_fn(void *arg) { return static_cast<ts_session_t *>(arg)->poll_cancel() ? 1 : 0; }

}  // namespace

// --- types ------------------------------------------------------------------------------

ts_builtin_t ts_builtin_of(const std::string &text) {
  // Spaces and double quotes are dropped and letters lowered before matching, so `CALL
  // "ECHO_PARAMS" (INT)` is compared as `callecho_params(int)`.
  std::string t;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c)) && c != '"') t += static_cast<char>(tolower(c));
  if (t.compare(0, 4, "call") != 0) return TS_BUILTIN_NONE;
  if (t.find("vd_set_nodename(") != std::string::npos) return TS_BUILTIN_NODENAME;
  if (t.find("sql_get_idcase(") != std::string::npos) return TS_BUILTIN_IDCASE;
  // This name must follow "call" directly, while the two above may stand anywhere behind it, for
  // instance after a schema prefix. Position 4 exists because the text is known to start with
  // "call".
  if (t.compare(4, 12, "echo_params(") == 0) return TS_BUILTIN_ECHO;
  return TS_BUILTIN_NONE;
}

// On false, `params` may hold the declarations read before the bad one; compile then fails and its
// entry is dropped.
bool ts_echo_params(const std::string &text, std::vector<ts_col_t> *params) {
  params->clear();
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // The declarations, split at the commas outside a type's own parentheses.
  std::vector<std::string> decls(1);
  // Only a comma at depth 0 separates parameters: "NUMERIC(10, 2), INT" gives two declarations,
  // not three.
  int depth = 0;
  for (size_t i = open + 1; i < close; i++) {
    char c = text[i];
    if (c == '(') depth++;
    if (c == ')') depth--;
    if (c == ',' && depth == 0)
      decls.emplace_back();
    else
      decls.back() += c;
  }
  for (const std::string &d : decls) {
    std::string u = upper(d.c_str());
    size_t b = u.find_first_not_of(" \t\n");
    if (b == std::string::npos) {
      // A single blank piece means empty parentheses. A blank one among several, as in "INT, ,
      // INT", is an error.
      if (decls.size() == 1) return true;  // echo_params(): no parameter
      return false;
    }
    // The first word is either a mode or already the type. "OUT NUMERIC(10, 2)" gives mode 4 and
    // the rest as type; "VARCHAR(20)" has no mode word, so it stays IN and the whole piece is the
    // type. Modes are 1 for IN, 2 for INOUT and 4 for OUT.
    size_t e = u.find_first_of(" \t\n(", b);
    std::string word = u.substr(b, e == std::string::npos ? std::string::npos : e - b);
    ts_col_t c;
    c.mode = 1;
    std::string decl = u.substr(b);
    if (word == "IN" || word == "OUT" || word == "INOUT") {
      c.mode = word == "IN" ? 1 : (word == "OUT" ? 4 : 2);
      decl = u.substr(e == std::string::npos ? u.size() : e);
    } else if (find_decl(word) == nullptr) {
      return false;  // neither a mode nor a type
    }
    // Catches a mode with nothing usable behind it, such as "IN" alone, where `decl` is empty.
    if (find_decl(decl) == nullptr) return false;
    ts_describe_decl(decl.c_str(), "", &c);
    c.nullable = 1;
    params->push_back(c);
  }
  return true;
}

bool ts_decl_known(const char *decl) { return find_decl(upper(decl)) != nullptr; }

// Sets only type, length, precision and scale; name, nullability and mode are left to the caller.
// `length` is the size of the slot on the wire, `prec` what the value itself may hold. `name`
// counts only when the declaration is unknown.
void ts_describe_decl(const char *decl, const char *name, ts_col_t *col) {
  std::string d = upper(decl);
  const decl_map_t *m = find_decl(d);
  col->scale = 0;
  if (m == nullptr) {
    // An expression: counts are integers, anything else travels as text.
    bool count = name != nullptr && strncasecmp(name, "count(", 6) == 0;
    col->type = count ? SQL_INTEGER : SQL_VARCHAR;
    col->length = count ? 4 : 256;
    col->prec = count ? 10 : 255;
    return;
  }
  col->type = m->type;
  int32_t n = 0, s = 0;
  decl_args(d, &n, &s);
  switch (m->type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      // TEXT has a fixed slot of 4001 bytes, so its precision is 4000. Otherwise the declared
      // number counts, with 1 for a bare CHAR and 255 for a bare VARCHAR. The slot is one byte
      // longer than the text: VARCHAR(20) gives length 21 and precision 20.
      if (m->length != 0) n = m->length - 1;
      if (n <= 0) n = m->type == SQL_CHAR ? 1 : 255;
      if (n > TS_TEXT_MAX) n = TS_TEXT_MAX;
      col->length = n + 1;
      col->prec = n;
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
      if (n <= 0) n = 255;
      if (n > TS_BYTES_MAX) n = TS_BYTES_MAX;
      // The slot is four bytes longer than the data: BINARY(16) gives length 20 and precision 16.
      col->length = n + 4;
      col->prec = n;
      break;
    case SQL_NUMERIC:
    case SQL_MONEY: {
      // No precision the wire form cannot carry: at most 16 base-100 digits.
      int32_t scale = m->type == SQL_MONEY && n == 0 ? 2 : s;
      // Scale is limited first because the greatest precision depends on it. Precision is then
      // raised to at least the scale and capped last, so the cap holds whatever was declared. A
      // bare NUMERIC comes out as 15 digits with scale 0, a bare MONEY as 15 with scale 2.
      if (scale > 2 * TS_NUMERIC_PAIRS) scale = 2 * TS_NUMERIC_PAIRS;
      int32_t prec = n > 0 ? n : 15;
      if (prec < scale) prec = scale;
      if (prec > ts_numeric_max_prec(scale)) prec = ts_numeric_max_prec(scale);
      col->length = static_cast<int32_t>(TS_NUMERIC_SLOT);
      col->prec = prec;
      col->scale = static_cast<int16_t>(scale);
      break;
    }
    default:
      // For these types the slot is fixed by the table and a declared number only changes the
      // precision: INT gives 4 and 4, INT(11) gives length 4 and precision 11.
      col->length = m->length;
      col->prec = n > 0 ? n : m->length;
  }
}

// Describes a declaration as the catalog lists it: the width is the precision, not the slot
// length, so VARCHAR(20) is listed with 20. An unknown or missing declaration is listed as a
// varchar of 255.
void ts_catalog_type(const char *decl, std::string *type_name, int32_t *width, int16_t *scale) {
  std::string d = upper(decl);
  const decl_map_t *m = find_decl(d);
  ts_col_t col;
  ts_describe_decl(decl, "", &col);
  *type_name = m == nullptr ? "varchar" : m->catalog;
  *width = col.prec;
  *scale = col.scale;
  // ts_describe_decl gives these the locator's length or the bare number, so width and scale are
  // set again here from the declaration, with 2 as the width when it names none.
  if (m != nullptr && (m->type == SQL_BLOB || m->type == SQL_CLOB)) {
    int32_t n = 0, s = 0;
    decl_args(d, &n, &s);
    *width = n > 0 ? n : 2;
    *scale = 2;  // megabytes: the unit letter of the listing
  }
}

// --- session ----------------------------------------------------------------------------

ts_session_t::~ts_session_t() {
  // Statements go before the connection: sqlite3_close_v2 would otherwise keep it alive until the
  // last of them is finalized. Entries without a compiled statement hold null, which
  // sqlite3_finalize accepts.
  for (auto &kv : stmts_) sqlite3_finalize(kv.second.st);
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// On failure `err` is filled and db_ may stay set; the destructor closes it. The catalog must be
// attached before any statement compiles, since refill_admin writes into it.
bool ts_session_t::open(const std::string &path, const std::string &user, const ts_session_opts_t &opts,
                        std::string *err) {
  user_ = user;
  opts_ = opts;
  // SQLITE_OPEN_NOMUTEX leaves the connection without its own lock, so a session must not be used
  // by two threads at once.
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    *err = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open the database";
    return false;
  }
  // Waits up to five seconds for another connection's lock before a statement fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // Pages read through a mapping: a scan of a table larger than the page
  // cache would otherwise read and allocate every page again on each pass.
  sqlite3_exec(db_, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
  // The catalog lives in memory and belongs to this connection alone, so sessions do not see each
  // other's copy. NOCASE lets names be looked up in any case. refill_admin inserts by position, so
  // a changed column order here must be followed there.
  const char *admin =
      "ATTACH DATABASE ':memory:' AS admin;"
      "CREATE TABLE admin.systables (tbl VARCHAR(64) COLLATE NOCASE, owner VARCHAR(64) COLLATE NOCASE,"
      " tbltype CHAR(1));"
      "CREATE TABLE admin.syscolumns (tbl VARCHAR(64) COLLATE NOCASE, owner VARCHAR(64) COLLATE NOCASE,"
      " col VARCHAR(1024) COLLATE NOCASE, coltype VARCHAR(32), width INTEGER, scale SMALLINT,"
      " nullflag CHAR(1), charset VARCHAR(32), collation VARCHAR(32), id INTEGER);"
      "CREATE TABLE admin.syssynonyms (sname VARCHAR(64) COLLATE NOCASE, sowner VARCHAR(64) COLLATE NOCASE,"
      " stbl VARCHAR(64) COLLATE NOCASE, stblowner VARCHAR(64) COLLATE NOCASE);"
      "CREATE TABLE admin.sysindexes (idxname VARCHAR(1024) COLLATE NOCASE, tbl VARCHAR(64) COLLATE NOCASE,"
      " tblowner VARCHAR(64) COLLATE NOCASE, id INTEGER, idxowner VARCHAR(64) COLLATE NOCASE,"
      " idxtype VARCHAR(8), idxorder VARCHAR(8), idxcompress VARCHAR(10), idxmethod VARCHAR(8));";
  char *msg = nullptr;
  rc = sqlite3_exec(db_, admin, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    *err = msg != nullptr ? msg : "cannot make the catalog";
    sqlite3_free(msg);
    return false;
  }
  // SQLite keeps `this` for the function and the progress handler, so the session must stay at its
  // address for as long as the connection is open.
  sqlite3_create_function(db_, "sleep", 1, SQLITE_UTF8, this, sleep_fn, nullptr, nullptr);
  ts_expr_register(db_);
  // Called about every 1000 virtual machine steps; poll_cancel thins these calls out by time.
  sqlite3_progress_handler(db_, 1000, progress_fn, this);
  return true;
}

// Once set, the cancel flag holds until this call, and poll_cancel would stop any later statement
// while it is set.
void ts_session_t::clear_cancel() {
  cancelled_ = false;
  // The first look for a cancel comes once the statement has run a while:
  // a short request costs no read, and a cancel for it arrives late anyway.
  last_probe_ns_ = now_ns();
}

// The cheap answers come first, as this runs often within a statement: a cancel already seen, no
// probe installed, or a last probe less than TS_PROBE_NS ago. At 1.5 ms after the last probe it
// answers false without asking.
bool ts_session_t::poll_cancel() {
  if (cancelled_) return true;
  if (!probe_) return false;
  int64_t now = now_ns();
  if (now - last_probe_ns_ < TS_PROBE_NS) return false;
  last_probe_ns_ = now;
  if (probe_()) cancelled_ = true;
  return cancelled_;
}

// Goes over all statements of the connection, not just those in stmts_. An sqlite3_interrupt stays
// in force until no statement is running, so one left half stepped would get the next statement
// interrupted too.
void ts_session_t::reset_running() {
  for (sqlite3_stmt *st = sqlite3_next_stmt(db_, nullptr); st != nullptr; st = sqlite3_next_stmt(db_, st))
    if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
}

// Must run while the connection still holds the error of the failed call, as the message is read
// from there. An abort carries no message or state and also resets what is running.
void ts_session_t::sqlite_error(ts_ca_t *ca, int rc) {
  if (cancelled_ || (rc & 0xFF) == SQLITE_INTERRUPT) {
    reset_running();
    ca->sqlcode = TPE_ERR_ABORTED;
    ca->msg.clear();
    ca->state.clear();
    return;
  }
  // The low byte is SQLite's primary code: the extended 2067 for a unique constraint becomes 19,
  // so the client sees TS_SQL_BASE - 19.
  ca->sqlcode = TS_SQL_BASE - (rc & 0xFF);
  ca->msg = sqlite3_errmsg(db_);
  ca->state = "HY000";
  // Byte offset of the offending token in the text SQLite compiled, or -1 when the error points to
  // no token.
  int off = sqlite3_error_offset(db_);
  ca->errd[4] = off;
}

// Starts a transaction on the first request that needs one and does nothing while one is open. A
// plain BEGIN takes no lock until a statement reads or writes.
bool ts_session_t::begin(ts_ca_t *ca) {
  if (in_txn_) return true;
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite_error(ca, rc);
    return false;
  }
  in_txn_ = true;
  txn_serial_++;
  // 0 is skipped when the serial wraps, because stamp uses it to say that no transaction is open.
  if (txn_serial_ == 0) txn_serial_ = 1;
  return true;
}

// Tells the client which transaction is open: its serial and 1, or zeros throughout when there is
// none.
void ts_session_t::stamp(ts_tm_t *tm) const {
  tm->id_a = in_txn_ ? txn_serial_ : 0;
  tm->id_b = in_txn_ ? 1 : 0;
  tm->id_c = 0;
  memset(tm->id_d, 0, sizeof tm->id_d);
}

std::string ts_session_t::rewrite_user(const std::string &text) const {
  // Bare `user` (outside quotes, not part of a longer name) is the session user.
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    // Quoted text and names are copied as they stand. A doubled quote, as in 'it''s', is read as
    // two quoted pieces side by side, with the same result. Without a closing quote the rest of
    // the text is copied and the loop ends.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && text[j] != close) j++;
      out.append(text, i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      // Takes the whole name before comparing, so `users` and `user_id` are left alone. `t.user`,
      // `user.id` and `user(` stay too, since there the word is a column, a qualifier or a
      // function.
      size_t j = i;
      while (j < n && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '$')) j++;
      bool prev_dot = i > 0 && text[i - 1] == '.';
      bool next_dot_or_call = j < n && (text[j] == '.' || text[j] == '(');
      if (j - i == 4 && strncasecmp(text.c_str() + i, "user", 4) == 0 && !prev_dot && !next_dot_or_call) {
        out += '\'';
        // The name goes in as an SQL string with its quotes doubled: a session user a'b becomes
        // 'a''b'.
        for (char u : user_) {
          if (u == '\'') out += '\'';
          out += u;
        }
        out += '\'';
      } else {
        out.append(text, i, j - i);
      }
      i = j;
      continue;
    }
    out += c;
    i++;
  }
  return out;
}

// Rebuilds the catalog tables from the main schema, but only for a text that mentions "admin" in
// any case; other statements are spared the work. compile calls it, so the rows are as recent as
// the last such compile.
void ts_session_t::refill_admin(const std::string &text) {
  if (strcasestr(text.c_str(), "admin") == nullptr) return;
  sqlite3_exec(db_,
               "DELETE FROM admin.systables; DELETE FROM admin.syscolumns; DELETE FROM admin.syssynonyms;"
               " DELETE FROM admin.sysindexes;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *tables = nullptr;
  sqlite3_prepare_v2(db_,
                     "SELECT name, type FROM main.sqlite_schema WHERE type IN ('table','view')"
                     " AND name NOT LIKE 'sqlite_%' ORDER BY name",
                     -1, &tables, nullptr);
  sqlite3_stmt *put_tbl = nullptr, *put_col = nullptr, *put_idx = nullptr;
  sqlite3_prepare_v2(db_, "INSERT INTO admin.systables VALUES (?1, ?2, ?3)", -1, &put_tbl, nullptr);
  // No column list: the numbers follow the column order of the CREATE TABLE in open.
  sqlite3_prepare_v2(db_, "INSERT INTO admin.syscolumns VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", -1,
                     &put_col, nullptr);
  sqlite3_prepare_v2(db_, "INSERT INTO admin.sysindexes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", -1,
                     &put_idx, nullptr);
  // Runs on across all tables and starts again at each refill, so an index can get another id once
  // the schema changes.
  int32_t index_id = 0;
  while (tables != nullptr && sqlite3_step(tables) == SQLITE_ROW) {
    std::string tbl = reinterpret_cast<const char *>(sqlite3_column_text(tables, 0));
    bool view = strcmp(reinterpret_cast<const char *>(sqlite3_column_text(tables, 1)), "view") == 0;
    sqlite3_bind_text(put_tbl, 1, tbl.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put_tbl, 2, user_.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put_tbl, 3, view ? "V" : "T", -1, SQLITE_STATIC);
    sqlite3_step(put_tbl);
    // A stepped statement must be reset before it takes new bindings for the next row.
    sqlite3_reset(put_tbl);
    sqlite3_stmt *info = nullptr;
    sqlite3_prepare_v2(db_, "SELECT cid, name, type, \"notnull\" FROM pragma_table_info(?1, 'main')", -1,
                       &info, nullptr);
    sqlite3_bind_text(info, 1, tbl.c_str(), -1, SQLITE_TRANSIENT);
    while (info != nullptr && sqlite3_step(info) == SQLITE_ROW) {
      const char *decl = reinterpret_cast<const char *>(sqlite3_column_text(info, 2));
      std::string tname;
      int32_t width = 0;
      int16_t scale = 0;
      ts_catalog_type(decl, &tname, &width, &scale);
      bool text_type = tname == "varchar" || tname == "character";
      sqlite3_bind_text(put_col, 1, tbl.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(put_col, 2, user_.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(put_col, 3, reinterpret_cast<const char *>(sqlite3_column_text(info, 1)), -1,
                        SQLITE_TRANSIENT);
      sqlite3_bind_text(put_col, 4, tname.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(put_col, 5, width);
      sqlite3_bind_int(put_col, 6, scale);
      sqlite3_bind_text(put_col, 7, sqlite3_column_int(info, 3) != 0 ? "N" : "Y", -1, SQLITE_STATIC);
      if (text_type) {
        sqlite3_bind_text(put_col, 8, "utf8", -1, SQLITE_STATIC);
        sqlite3_bind_text(put_col, 9, "binary", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(put_col, 8);
        sqlite3_bind_null(put_col, 9);
      }
      // SQLite counts columns from 0, the catalog from 1.
      sqlite3_bind_int(put_col, 10, sqlite3_column_int(info, 0) + 1);
      sqlite3_step(put_col);
      sqlite3_reset(put_col);
    }
    sqlite3_finalize(info);
    sqlite3_stmt *idx = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name, \"unique\" FROM pragma_index_list(?1, 'main')", -1, &idx, nullptr);
    sqlite3_bind_text(idx, 1, tbl.c_str(), -1, SQLITE_TRANSIENT);
    while (idx != nullptr && sqlite3_step(idx) == SQLITE_ROW) {
      sqlite3_bind_text(put_idx, 1, reinterpret_cast<const char *>(sqlite3_column_text(idx, 0)), -1,
                        SQLITE_TRANSIENT);
      sqlite3_bind_text(put_idx, 2, tbl.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(put_idx, 3, user_.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(put_idx, 4, ++index_id);
      sqlite3_bind_text(put_idx, 5, user_.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(put_idx, 6, sqlite3_column_int(idx, 1) != 0 ? "U" : "D", -1, SQLITE_STATIC);
      sqlite3_bind_text(put_idx, 7, "A", -1, SQLITE_STATIC);
      sqlite3_bind_text(put_idx, 8, "N", -1, SQLITE_STATIC);
      sqlite3_bind_text(put_idx, 9, "BTREE", -1, SQLITE_STATIC);
      sqlite3_step(put_idx);
      sqlite3_reset(put_idx);
    }
    sqlite3_finalize(idx);
  }
  sqlite3_finalize(tables);
  sqlite3_finalize(put_tbl);
  sqlite3_finalize(put_col);
  sqlite3_finalize(put_idx);
}

// Ends a run but keeps the compiled statement and its text, so the key can be used again without
// sending the text. The reset also makes the statement ready for bind. A stored failure is
// forgotten; the row count stays for the caller to report.
void ts_session_t::finish(stmt_t *s) {
  if (s->st != nullptr) sqlite3_reset(s->st);
  s->open = false;
  s->have_row = false;
  s->failed = ts_ca_t();
}

// Makes room for one more entry by dropping the one with the lowest use stamp, and this comparison
// is the sole criterion. It runs before the new entry is added, whose stamp of 0 would otherwise
// make it the first victim. Pointers to a dropped entry are dead.
void ts_session_t::evict() {
  while (stmts_.size() >= TS_MAX_STMTS) {
    auto victim = stmts_.end();
    for (auto it = stmts_.begin(); it != stmts_.end(); ++it)
      if (victim == stmts_.end() || it->second.used < victim->second.used) victim = it;
    sqlite3_finalize(victim->second.st);
    stmts_.erase(victim);
  }
}

// Puts the entry back to its initial state and compiles s->text. On failure `ca` is filled and
// s->st is null, and find then removes the entry. Built-in calls never reach SQLite, so theirs
// stays null even on success.
bool ts_session_t::compile(stmt_t *s, ts_ca_t *ca) {
  sqlite3_finalize(s->st);
  s->st = nullptr;
  s->open = s->have_row = false;
  s->rows = 0;
  s->described = false;
  s->names.clear();
  s->failed = ts_ca_t();
  s->builtin = ts_builtin_of(s->text);
  if (s->builtin == TS_BUILTIN_ECHO && !ts_echo_params(s->text, &s->echo)) {
    ca->sqlcode = TS_SQL_BASE - SQLITE_ERROR;
    ca->msg = "echo_params: each parameter is [IN|OUT|INOUT] and a known type";
    ca->state = "42000";
    return false;
  }
  if (s->builtin != TS_BUILTIN_NONE) return true;
  // The catalog rows must be in place before the statement that reads them is stepped.
  refill_admin(s->text);
  std::string sql = ts_expr_decimal_ops(db_, rewrite_user(s->text), &s->names);
  const char *tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s->st, &tail);
  if (rc != SQLITE_OK) {
    sqlite_error(ca, rc);
    return false;
  }
  while (tail != nullptr && (isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) tail++;
  // SQLite compiles only the first statement and points `tail` at the rest. Spaces and semicolons
  // may follow, so "SELECT 1; ;" passes, while "SELECT 1; SELECT 2" is refused rather than run in
  // part.
  if (tail != nullptr && *tail != 0) {
    ca->sqlcode = TS_SQL_ONE_STMT;
    ca->msg = "one statement per request";
    ca->state = "42000";
    sqlite3_finalize(s->st);
    s->st = nullptr;
    return false;
  }
  // SQLite reports success with no statement for a text of nothing but spaces or comments.
  if (s->st == nullptr) {
    // An empty text: nothing to run.
    ca->sqlcode = TS_SQL_BASE - SQLITE_ERROR;
    ca->msg = "empty statement";
    ca->state = "42000";
    return false;
  }
  return true;
}

// A known key with no text or the same text reuses the compiled statement; another text compiles
// anew under that key; an unknown key needs a text. Returns null with `ca` filled on failure. The
// pointer is good until the entry is replaced or evicted, so callers do not keep it between
// requests.
ts_session_t::stmt_t *ts_session_t::find(const ts_stmt_key_t &key, const std::string &text, bool want_sql,
                                         ts_ca_t *ca) {
  (void)want_sql;
  auto it = stmts_.find(key);
  if (it == stmts_.end()) {
    if (text.empty()) {
      ca->sqlcode = TS_SQL_NO_STMT;
      ca->msg = "statement not prepared";
      ca->state = "26000";
      return nullptr;
    }
    evict();
    it = stmts_.emplace(key, stmt_t()).first;
    it->second.text = text;
    // A failed entry is removed, so that a later request with the key alone hears "not prepared"
    // instead of finding a statement that cannot run.
    if (!compile(&it->second, ca)) {
      sqlite3_finalize(it->second.st);
      stmts_.erase(it);
      return nullptr;
    }
  } else if (!text.empty() && text != it->second.text) {
    it->second.text = text;
    if (!compile(&it->second, ca)) {
      sqlite3_finalize(it->second.st);
      stmts_.erase(it);
      return nullptr;
    }
  }
  // Each use takes the next number, by which evict finds the entry idle longest.
  it->second.used = ++clock_;
  return &it->second;
}

// Expects a statement that finish has reset, since SQLite refuses to bind one that is running. Old
// bindings are cleared first, so a marker without a parameter is NULL: with three markers and two
// parameters, the third. Surplus parameters are ignored.
bool ts_session_t::bind(stmt_t *s, const std::vector<ts_param_t> &params, ts_ca_t *ca) {
  sqlite3_clear_bindings(s->st);
  int want = sqlite3_bind_parameter_count(s->st);
  for (int i = 0; i < want && static_cast<size_t>(i) < params.size(); i++) {
    int rc = ts_bind_slot(s->st, i + 1, params[static_cast<size_t>(i)], ca);
    // A negative code comes from ts_bind_slot itself, which has already filled `ca`; asking SQLite
    // for a message would overwrite it.
    if (rc < 0) return false;
    if (rc != SQLITE_OK) {
      sqlite_error(ca, rc);
      return false;
    }
  }
  return true;
}

void ts_session_t::prepare(const ts_stmt_key_t &key, const std::string &text, ts_ca_t *ca) {
  if (!begin(ca)) return;
  // A new PREPARE under a known identifier replaces its statement.
  auto it = stmts_.find(key);
  // Even the same text is compiled again, and a cursor open under the key ends with the old entry.
  if (it != stmts_.end()) {
    sqlite3_finalize(it->second.st);
    stmts_.erase(it);
  }
  find(key, text, true, ca);
}

void ts_session_t::execute(const ts_stmt_key_t &key, const std::string &text,
                           const std::vector<ts_param_t> &params, ts_ca_t *ca,
                           std::vector<ts_out_param_t> *answer) {
  if (!begin(ca)) return;
  stmt_t *s = find(key, text, true, ca);
  if (s == nullptr) return;
  if (s->builtin == TS_BUILTIN_ECHO) {
    // INOUT values go back as they came, OUT values are NULL.
    if (answer == nullptr) return;
    // One answer for each declared parameter, in order. IN parameters are not flagged, and an
    // INOUT parameter the client did not send comes back NULL.
    answer->assign(s->echo.size(), ts_out_param_t());
    for (size_t j = 0; j < s->echo.size(); j++) {
      ts_out_param_t &a = (*answer)[j];
      a.flagged = s->echo[j].mode != 1;
      a.value.null = true;
      if (s->echo[j].mode == 2 && j < params.size()) a.value = params[j];
    }
    return;
  }
  if (s->builtin == TS_BUILTIN_NODENAME) {
    if (opts_.nodename_error) {
      ca->sqlcode = TS_SQL_NODENAME;
      ca->msg = "node name refused";
      ca->state = "HY000";
    }
    return;
  }
  if (s->builtin == TS_BUILTIN_IDCASE) {
    s->open = false;
    return;
  }
  // Before bind, as a cursor may still be open under this key and its statement would not take new
  // values.
  finish(s);
  if (!bind(s, params, ca)) return;
  int rc;
  // Rows are stepped over and dropped, so a SELECT run this way also reaches its end and reports
  // an error that a late row raises.
  while ((rc = sqlite3_step(s->st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    sqlite_error(ca, rc);
    sqlite3_reset(s->st);
    return;
  }
  ca->errd[2] = sqlite3_changes(db_);
  sqlite3_reset(s->st);
}

void ts_session_t::open_cursor(const ts_stmt_key_t &key, const std::string &text,
                               const std::vector<ts_param_t> &params, ts_ca_t *ca) {
  if (!begin(ca)) return;
  stmt_t *s = find(key, text, true, ca);
  if (s == nullptr) return;
  s->rows = 0;
  // The single row is made up in fetch; have_row says whether it is still to be sent.
  if (s->builtin == TS_BUILTIN_IDCASE) {
    s->open = true;
    s->builtin_row = 0;
    s->have_row = !opts_.idcase_empty;
    if (!s->have_row) ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
    return;
  }
  if (s->builtin != TS_BUILTIN_NONE) {
    ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
    return;
  }
  finish(s);
  if (!bind(s, params, ca)) return;
  // The cursor runs to its first row, so an empty result answers 100 at once.
  int rc = sqlite3_step(s->st);
  if (rc == SQLITE_ROW) {
    s->open = true;
    s->have_row = true;
    return;
  }
  sqlite3_reset(s->st);
  if (rc == SQLITE_DONE) {
    // An empty result leaves the cursor open without a row, so a fetch after it answers "no more
    // rows" again rather than "not open".
    s->open = true;
    ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
    return;
  }
  sqlite_error(ca, rc);
}

void ts_session_t::close_cursor(const ts_stmt_key_t &key, ts_ca_t *ca) {
  (void)ca;
  auto it = stmts_.find(key);
  if (it == stmts_.end()) return;  // closing what is finished or forgotten is no error
  // The compiled statement stays, and the cursor can be opened again by its key alone.
  finish(&it->second);
}

// Worked out once and kept until the text is compiled again. An expression of unknown type is
// judged by the row at hand at that first call: with an integer there it is a DOUBLE, with no row
// yet a CLOB, and so it stays for later fetches.
const std::vector<ts_col_t> &ts_session_t::description(stmt_t *s) {
  if (s->described) return s->desc;
  s->described = true;
  s->desc.clear();
  if (s->builtin == TS_BUILTIN_IDCASE) {
    const char *names[2] = {"PLAIN_CASE", "QUOTED_CASE"};
    for (const char *n : names) {
      ts_col_t c;
      c.name = n;
      c.type = SQL_VARCHAR;
      c.length = 33;
      c.prec = 32;
      s->desc.push_back(c);
    }
    return s->desc;
  }
  if (s->st == nullptr) return s->desc;
  int n = sqlite3_column_count(s->st);
  // Expressions have no declared type: learned from what they read.
  std::vector<ts_col_t> expr;
  std::vector<bool> typed;
  // In a compound SELECT SQLite gives the first SELECT's declared types:
  // the others may hold longer or other values.
  bool compound = false;
  bool maybe_compound = strcasestr(s->text.c_str(), "union") != nullptr ||
                        strcasestr(s->text.c_str(), "except") != nullptr ||
                        strcasestr(s->text.c_str(), "intersect") != nullptr;
  // One column without a declared type, or a possible compound, is reason enough to ask. The call
  // covers all columns, and a filled `typed` ends the loop.
  for (int i = 0; i < n && typed.empty(); i++)
    if (maybe_compound || sqlite3_column_decltype(s->st, i) == nullptr)
      ts_expr_types(db_, rewrite_user(s->text), static_cast<size_t>(n), &expr, &typed, &compound);
  for (int i = 0; i < n; i++) {
    ts_col_t c;
    size_t k = static_cast<size_t>(i);
    // The names ts_expr_decimal_ops gave come first, as SQLite would name an expression after the
    // rewritten text.
    const char *name = k < s->names.size() ? s->names[k].c_str() : sqlite3_column_name(s->st, i);
    if (k < typed.size() && typed[k]) {
      c = expr[k];
    } else {
      const char *decl = sqlite3_column_decltype(s->st, i);
      // With no declared type this gives an INTEGER for a name that starts with "count(" and a
      // VARCHAR for the rest. The test for VARCHAR below therefore leaves counts as they are.
      ts_describe_decl(decl, name, &c);
      // The last resort, only when a row is at hand already: a number of
      // either kind is a DOUBLE (a later row may hold a fraction). Else a
      // value of no known width goes as a long value, so that none is
      // refused for a width the server would only have guessed.
      int vt = s->have_row ? sqlite3_column_type(s->st, i) : SQLITE_NULL;
      if (c.type == SQL_VARCHAR && decl == nullptr)
        ts_describe_decl(vt == SQLITE_INTEGER || vt == SQLITE_FLOAT ? "DOUBLE" : "CLOB", "", &c);
      // The first SELECT's text width says nothing of another SELECT's.
      else if (compound && (c.type == SQL_CHAR || c.type == SQL_VARCHAR))
        ts_describe_decl("CLOB", "", &c);
    }
    c.name = name != nullptr ? name : "";
    // SQLite knows a declared type only for a result that is directly a table's column, and only
    // such a column can be traced back to its NOT NULL rule.
    if (sqlite3_column_decltype(s->st, i) != nullptr) {
      const char *schema = sqlite3_column_database_name(s->st, i);
      const char *table = sqlite3_column_table_name(s->st, i);
      const char *origin = sqlite3_column_origin_name(s->st, i);
      c.text1 = schema != nullptr ? schema : "";
      int not_null = 0;
      if (schema != nullptr && table != nullptr && origin != nullptr &&
          sqlite3_table_column_metadata(db_, schema, table, origin, nullptr, nullptr, &not_null, nullptr,
                                        nullptr) == SQLITE_OK)
        c.nullable = not_null != 0 ? 0 : 1;
    }
    s->desc.push_back(c);
  }
  return s->desc;
}

void ts_session_t::describe(const ts_stmt_key_t &key, const std::string &text, std::vector<ts_col_t> *cols,
                            ts_ca_t *ca) {
  cols->clear();
  if (!begin(ca)) return;
  stmt_t *s = find(key, text, true, ca);
  if (s != nullptr) *cols = description(s);
}

void ts_session_t::describe_input(const ts_stmt_key_t &key, const std::string &text,
                                  std::vector<ts_col_t> *cols, ts_ca_t *ca) {
  cols->clear();
  if (!begin(ca)) return;
  stmt_t *s = find(key, text, true, ca);
  if (s == nullptr) return;
  if (s->builtin == TS_BUILTIN_ECHO) {
    *cols = s->echo;
    return;
  }
  if (s->st == nullptr) return;
  // SQLite gives the highest parameter number, not the number of markers: a lone ?3 yields three
  // entries. Markers have no type in SQLite, so each is described as a nullable VARCHAR(255); a
  // plain ? has an empty name.
  int n = sqlite3_bind_parameter_count(s->st);
  for (int i = 1; i <= n; i++) {
    ts_col_t c;
    const char *name = sqlite3_bind_parameter_name(s->st, i);
    c.name = name != nullptr ? name : "";
    c.type = SQL_VARCHAR;
    c.length = 256;
    c.prec = 255;
    c.nullable = 1;
    c.mode = 1;
    cols->push_back(c);
  }
}

// Copies the value, because SQLite's buffer is gone at the next step while the client asks for the
// pieces later. The copy outlives its cursor and stays in longs_ until the transaction ends.
std::string ts_session_t::make_locator(sqlite3_stmt *st, int col) {
  char loc[32];
  snprintf(loc, sizeof loc, "L%u", ++long_serial_);
  long_t &v = longs_[loc];
  v.null = sqlite3_column_type(st, col) == SQLITE_NULL;
  // The pointer is taken before the length, as the blob call may convert the value. It is null for
  // an empty value as well as for NULL, so the flag above, not the pointer, tells the two apart.
  const void *b = sqlite3_column_blob(st, col);
  int n = sqlite3_column_bytes(st, col);
  v.data.assign(static_cast<const char *>(b == nullptr ? "" : b), static_cast<size_t>(n));
  return loc;
}

// Writes the row at index batch->rows but does not count it; fetch does so on success. After a
// refusal the columns already written therefore stay outside the batch.
bool ts_session_t::fill_row(stmt_t *s, const std::vector<ts_fetch_col_t> &cols, ts_batch_t *batch,
                            ts_ca_t *refused) {
  size_t r = static_cast<size_t>(batch->rows);
  size_t n = static_cast<size_t>(sqlite3_column_count(s->st));
  for (size_t j = 0; j < cols.size(); j++) {
    size_t len = static_cast<size_t>(cols[j].length);
    // Slots of a column lie one after another: with a length of 21, row 2 starts at byte 42.
    uint8_t *slot = batch->data[j].data() + r * len;
    int16_t &ind = batch->ind[j][r];
    int col = static_cast<int>(j);
    // A column the client asks for beyond the result's last one, or with no slot, is sent as NULL.
    if (j >= n || len == 0) {
      ind = -1;
    } else if (is_long(cols[j].type)) {
      // A long value travels as its locator, a NULL one too: GET DATA then answers -1 for it.
      std::string loc = make_locator(s->st, col);
      // A locator longer than the slot is cut so that the terminator still fits.
      size_t k = loc.size() < len - 1 ? loc.size() : len - 1;
      memcpy(slot, loc.data(), k);
      slot[k] = 0;
      ind = sqlite3_column_type(s->st, col) == SQLITE_NULL ? -1 : 0;
    } else {
      int32_t put = ts_put_slot(slot, put_cols_[j], sqlite3_column_value(s->st, col));
      if (put < 0) {
        ts_slot_refusal(put, col + 1, put_cols_[j], refused);
        return false;
      }
      ind = put == TS_PUT_NULL ? -1 : 0;
    }
  }
  return true;
}

void ts_session_t::fetch(const ts_stmt_key_t &key, const std::string &text, int32_t rows_max,
                         const std::vector<ts_fetch_col_t> &cols, ts_batch_t *batch, ts_ca_t *ca) {
  if (rows_max < 1) rows_max = 1;
  batch->clear(cols.size(), static_cast<size_t>(rows_max), cols);
  if (!begin(ca)) return;
  auto it = stmts_.find(key);
  if (it == stmts_.end() && !text.empty()) {
    // A re-opening FETCH carries the text: open the cursor again first.
    open_cursor(key, text, {}, ca);
    // Leaves on an empty result too, as open_cursor sets the end-of-rows code for it. A known key
    // skips this branch even when it carries a text, so a closed cursor answers "not open".
    if (ca->sqlcode != 0) return;
    it = stmts_.find(key);
  }
  if (it == stmts_.end() || !it->second.open) {
    ca->sqlcode = TS_SQL_NOT_OPEN;
    ca->msg = "cursor not open";
    ca->state = "24000";
    return;
  }
  stmt_t *s = &it->second;
  s->used = ++clock_;
  if (s->failed.sqlcode < 0) {
    // The rows before the error went out with the last batch; now the error.
    *ca = s->failed;
    ca->errd[2] = s->rows;
    finish(s);
    return;
  }
  if (s->builtin == TS_BUILTIN_IDCASE) {
    if (s->have_row && rows_max > 0) {
      const char *vals[2] = {"IC_LOWER", "IC_SENSITIVE"};
      for (size_t j = 0; j < cols.size() && j < 2; j++) {
        size_t len = static_cast<size_t>(cols[j].length);
        if (len == 0) {
          batch->ind[j][0] = -1;
          continue;
        }
        snprintf(reinterpret_cast<char *>(batch->data[j].data()), len, "%s", vals[j]);
      }
      batch->rows = 1;
      s->rows = 1;
    }
    // The one row and the end of the result go out in the same answer; a further fetch brings only
    // the end.
    s->have_row = false;
    ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
    ca->errd[3] = batch->rows;
    ca->errd[2] = s->rows;
    return;
  }
  // The slot writer's view of each column: NUMERIC at its described scale.
  const std::vector<ts_col_t> &desc = description(s);
  // Rebuilt for each fetch and read by fill_row. Type and length are those the client asked for,
  // precision and scale those of the description. A column not described as NUMERIC or MONEY gets
  // the full digit count and scale -1, which keeps each digit.
  put_cols_.resize(cols.size());
  for (size_t j = 0; j < cols.size(); j++) {
    bool num = j < desc.size() && (desc[j].type == SQL_NUMERIC || desc[j].type == SQL_MONEY);
    put_cols_[j] = {cols[j].type, cols[j].length, num ? desc[j].prec : 2 * TS_NUMERIC_PAIRS,
                    num ? desc[j].scale : -1};
  }
  // Starts as SQLITE_ROW so that a cursor already at its end, which skips the loop, is not taken
  // for a failed step below.
  int rc = SQLITE_ROW;
  ts_ca_t refused;
  // Sends the row at hand, then steps to the next. With five rows and rows_max 5, the fifth step
  // meets the end and the full batch already carries the end code; with six rows the code is 0 and
  // the sixth waits in the statement.
  while (s->have_row && batch->rows < rows_max) {
    if (!fill_row(s, cols, batch, &refused)) break;
    batch->rows++;
    s->rows++;
    rc = sqlite3_step(s->st);
    s->have_row = rc == SQLITE_ROW;
  }
  if (refused.sqlcode < 0) {
    // A value that does not fit ends the result at its row.
    fail_fetch(s, refused, batch, ca);
    return;
  }
  if (!s->have_row && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    ts_ca_t failed;
    sqlite_error(&failed, rc);
    fail_fetch(s, failed, batch, ca);
    return;
  }
  ca->errd[3] = batch->rows;
  ca->errd[2] = s->rows;
  if (s->have_row) return;
  ca->sqlcode = TPE_SQL_NO_MORE_ROWS;
  // The end is reached: release the statement's read lock at once.
  sqlite3_reset(s->st);
}

// Ends the result at a failure. If rows are already in the batch they go out without an error, and
// the cursor stays open so that the next fetch can deliver it. With rows_max 10 and a bad fourth
// row, the client gets three rows and then the error. An abort is never held back.
void ts_session_t::fail_fetch(stmt_t *s, const ts_ca_t &failed, ts_batch_t *batch, ts_ca_t *ca) {
  sqlite3_reset(s->st);
  s->have_row = false;
  if (batch->rows > 0 && failed.sqlcode != TPE_ERR_ABORTED && !opts_.fetch_error_rowcount) {
    // The rows before the failure go out now; the error with the next fetch.
    s->failed = failed;
    ca->errd[3] = batch->rows;
    ca->errd[2] = s->rows;
    return;
  }
  // At once: an error answer part carries no rows, and sqlerrd [3] says so
  // (the fault alone counts the rows it does not send).
  *ca = failed;
  // Set after the copy, which overwrites the whole SQLCA. If 20 rows went out earlier and an abort
  // comes with 3 in this batch, the counts are normally 0 and 20, since those 3 are not sent.
  ca->errd[3] = opts_.fetch_error_rowcount ? batch->rows : 0;
  ca->errd[2] = opts_.fetch_error_rowcount ? s->rows : s->rows - batch->rows;
  finish(s);
}

// `left` counts the bytes from `offset` to the end, with this piece still included; it is -1 for a
// NULL value and 0 for an unknown locator. For 100000 bytes, a first call gives at most 65500 of
// them and 100000 left; at offset 65500 it is 34500.
void ts_session_t::get_data(const std::string &locator, int64_t offset, int64_t want, std::string *piece,
                            int32_t *left, ts_ca_t *ca) {
  piece->clear();
  auto it = longs_.find(locator);
  if (it == longs_.end()) {
    ca->sqlcode = TS_SQL_BAD_LOCATOR;
    ca->msg = "unknown long value";
    ca->state = "0F001";
    *left = 0;
    return;
  }
  if (it->second.null) {
    *left = -1;
    return;
  }
  const std::string &d = it->second.data;
  int64_t size = static_cast<int64_t>(d.size());
  // An offset outside the value is moved to its nearest end, so reading at or past the end gives
  // an empty piece with 0 left.
  if (offset < 0) offset = 0;
  if (offset > size) offset = size;
  *left = static_cast<int32_t>(size - offset);
  int64_t n = size - offset;
  if (n > want) n = want;
  if (n > 65500) n = 65500;
  if (n < 0) n = 0;
  piece->assign(d, static_cast<size_t>(offset), static_cast<size_t>(n));
}

// Without an open transaction, or for a type not listed here, nothing is run and only the stamp is
// refreshed.
void ts_session_t::tm_request(int32_t type, ts_tm_t *tm, ts_ca_t *ca) {
  const char *sql = nullptr;
  switch (type) {
    case 11:
      sql = "COMMIT";
      break;
    case 12:
      // The end of a transaction: a ROLLBACK only while the abort mark is set.
      sql = (tm->flags & TS_TM_ABORT) != 0 ? "ROLLBACK" : "COMMIT";
      break;
    case 13:
      sql = "ROLLBACK";
      break;
    default:
      break;
  }
  if (sql != nullptr && in_txn_) {
    // Cursors end with the transaction. A statement still running would hold its view of the data
    // past a COMMIT, so all are reset first.
    for (auto &kv : stmts_) finish(&kv.second);
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite_error(ca, rc);
      // Autocommit off means the transaction is still open, as after a COMMIT that met a lock: it
      // is kept with its long values and can be ended again. Otherwise SQLite has closed it
      // despite the error, and the session must follow.
      if (sqlite3_get_autocommit(db_) == 0) {
        stamp(tm);
        return;
      }
    }
    in_txn_ = false;
    // Locators are valid only within their transaction; afterwards get_data answers that they are
    // unknown.
    longs_.clear();
  }
  stamp(tm);
}
