/*
 * Keeps the process's database connections in a fixed slot array, with one of them current, and
 * reports outcomes through the caller's sql_ca_t. connect settles options, target and connection
 * name; attach then builds the handle, puts it in a free slot and gives it a transaction handle,
 * and detach takes these apart again. A switch to another handle goes through set_curdbhdl, which
 * updates both current pointers and clears the sql_ca_t, so callers save the capability word
 * around it. The process-wide pointer is atomic because the interrupt thread reads it too.
 */
#include "esql/sql_env.h"

#include <cstdio>
#include <cstring>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_descr.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_bhdl.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/tpe_errcode.h"

namespace {

std::atomic<sql_env_t *> g_env{nullptr};

constexpr char kSuffixProduct[] = ":YV_PRDCT=SQL_PX";
constexpr char kSuffixLs[] = ":LS=2:LS=1";
constexpr int32_t kNetType = 1;  // every target on this platform

// The downcast relies on attach being the place where handles are created, and it creates nothing
// but db_yv_hdl_t.
db_yv_hdl_t *yv(db_hdl_t *h) { return static_cast<db_yv_hdl_t *>(h); }
const db_yv_hdl_t *yv(const db_hdl_t *h) { return static_cast<const db_yv_hdl_t *>(h); }

bool is_active(const db_hdl_t *h) { return h != nullptr && yv(h)->active != 0; }

// dst needs max + 1 bytes. A null src gives an empty text, and src need not be terminated within
// its first max characters.
void copy_cut(char *dst, const char *src, size_t max) {
  size_t n = src != nullptr ? strnlen(src, max) : 0;
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// The database part of a connect target: the text after the first ':' up to
// the next ':' or the end, the whole text without ':'. A bracketed host is
// replaced by a placeholder first, because it holds ':' itself. Cut at 64.
void target_dbname(const char *target, char *out) {
  out[0] = '\0';
  if (target == nullptr) return;
  // The extra 16 bytes cover the placeholder: a 100-character target with "[]" grows by 7 to 107
  // characters plus the terminator. Callers must pass at most SQL_ENV_CONNSTR_MAX characters.
  char rest[SQL_ENV_CONNSTR_MAX + 16];
  const char *open = std::strchr(target, '[');
  if (open != nullptr) {
    const char *close = std::strchr(open, ']');
    // An opening bracket without its partner leaves the name empty.
    if (close == nullptr) return;
    std::snprintf(rest, sizeof rest, "%.*sdummyhost%s", static_cast<int>(open - target), target, close + 1);
    target = rest;
  }
  // "host:sales:5000" gives "sales", and "[::1]:sales" first becomes "dummyhost:sales" and also
  // gives "sales".
  const char *colon = std::strchr(target, ':');
  const char *begin = colon != nullptr ? colon + 1 : target;
  const char *end = std::strchr(begin, ':');
  size_t n = end != nullptr ? static_cast<size_t>(end - begin) : std::strlen(begin);
  if (n > SQL_ENV_DBNAME_MAX) n = SQL_ENV_DBNAME_MAX;
  std::memcpy(out, begin, n);
  out[n] = '\0';
}

int32_t fail(sql_ca_t *ca, int32_t code) {
  ca->sqlcode = code;
  return tpe_sqlca_set_errmsg(ca);
}

}  // namespace

// --- the process-wide environment -------------------------------------------------
sql_env_t *sql_env_peek() { return g_env.load(std::memory_order_acquire); }

sql_env_t *sql_env_get() {
  sql_env_t *env = g_env.load(std::memory_order_acquire);
  if (env != nullptr) return env;
  // When two threads get here together, the exchange below lets one object win; the loser's
  // exchange loads the winner into env, and that is what it returns after deleting its own.
  sql_env_t *fresh = new sql_env_t();
  if (fresh == nullptr) return nullptr;
  // The interrupt thread may race the first entry of the main thread.
  if (!g_env.compare_exchange_strong(env, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return env;
  }
  return fresh;
}

int32_t sql_env_free_if_idle() {
  sql_env_t *env = sql_env_peek();
  if (env == nullptr || env->active_count() != 0) return 0;
  // The pointer is withdrawn before the delete, so a later sql_env_peek answers null instead of a
  // dying object.
  g_env.store(nullptr, std::memory_order_release);
  delete env;
  return 1;
}

void sql_env_destroy() {
  sql_env_t *env = g_env.exchange(nullptr, std::memory_order_acq_rel);
  delete env;
}

// --- construction ---------------------------------------------------------------------
sql_env_t::sql_env_t() {
  int32_t status = 0;
  logger = new sql_msg_logger_t(new tools_sql_msg_io_t(&status));
  if (logger != nullptr) tpe_log_register(logger, tpe_log_thread_key());
  pid = os_getpid();
  // Only exactly "N" or "n" turns validation off; other values, "No" and the empty text included,
  // turn it on. Once the variable exists, set_validate ignores its argument.
  const char *v = os_getenv("YV_VALIDATE_SQLDA");
  if (v != nullptr) {
    validate_var_present = 1;
    validate_var_value = (std::strcmp(v, "N") == 0 || std::strcmp(v, "n") == 0) ? 0 : 1;
  }
}

sql_env_t::~sql_env_t() {
  if (logger != nullptr) {
    tpe_log_unregister();
    delete logger;
    logger = nullptr;
  }
  // h is a reference, so setting it to null empties the slot itself. The transaction handle is
  // reached through the connection handle and therefore goes first.
  for (db_hdl_t *&h : conns) {
    if (h == nullptr) continue;
    tm_handle_free(yv(h)->tm);
    delete h;
    h = nullptr;
  }
  cur_dbhdl = nullptr;
  tm_dbhdl.store(nullptr);
  cur_tmhdl = nullptr;
  tpe_free_descriptors(&descriptors);
}

// --- connect ------------------------------------------------------------------------------
int32_t sql_env_t::connect(const char *database, const char *name, const char *user, const char *password,
                           const char *options, sql_ca_t *ca) {
  // Sized for the longest case: 512 characters of options, 16 and 10 of suffixes, and the
  // terminator.
  char opts[SQL_ENV_OPTIONS_MAX + sizeof kSuffixProduct + sizeof kSuffixLs] = {};
  if (options != nullptr) {
    copy_cut(opts, options, SQL_ENV_OPTIONS_MAX);
    std::strcat(opts, kSuffixProduct);
  }
  std::strcat(opts, kSuffixLs);

  // The caller hands over the user-info pointer and its length inside the sql_ca_t, so both are
  // taken out before the record is cleared.
  if (ca != nullptr && std::strstr(opts, ":UI=") != nullptr) {
    std::memcpy(&user_info, ca->id, sizeof user_info);
    user_info_len = ca->byte_count;
  }
  tpe_clear_sqlca(ca);

  uint8_t from_dbname = 0;
  if (database == nullptr || database[0] == '\0') {
    database = os_getenv("DB_NAME");
    if (database == nullptr || database[0] == '\0') return fail(ca, TPE_ERR_NO_DATA_SOURCE);
    from_dbname = 1;
  }
  // The prefix is stripped before the name is parsed; otherwise "ssl:host:sales" would yield
  // "host" as the database. attach reads the tls member when it builds the handle.
  tls = std::strncmp(database, "ssl:", 4) == 0 ? 1 : 0;
  if (tls != 0) database += 4;

  char connstr[DB_HDL_TEXT_SIZE];
  copy_cut(connstr, database, SQL_ENV_CONNSTR_MAX);
  char dbname[SQL_ENV_DBNAME_MAX + 1];
  target_dbname(connstr, dbname);

  // The suffixes count towards the options limit, so at most 486 of the caller's characters pass.
  // Too long a user or password is refused, not cut.
  if ((user != nullptr && strnlen(user, SQL_ENV_LOGON_MAX + 1) > SQL_ENV_LOGON_MAX) ||
      (password != nullptr && strnlen(password, SQL_ENV_LOGON_MAX + 1) > SQL_ENV_LOGON_MAX) ||
      std::strlen(opts) > static_cast<size_t>(SQL_ENV_OPTIONS_MAX))
    return fail(ca, TPE_ERR_INVALID_USER);

  char conn_name[DB_HDL_TEXT_SIZE];
  // An unnamed connection takes its database name, so a second unnamed connect to a database of
  // the same name, even on another host, fails as a duplicate while the first is active.
  copy_cut(conn_name, (name != nullptr && name[0] != '\0') ? name : dbname, SQL_ENV_CONNSTR_MAX);
  for (db_hdl_t *h : conns)
    if (is_active(h) && std::strcmp(yv(h)->conn_name, conn_name) == 0) return fail(ca, TPE_ERR_DUP_CONN_NAME);

  tpe_clear_sqlca(ca);
  int32_t nettype = kNetType;
  if (nettype != 1 && nettype != 2 && nettype != 4) return fail(ca, SQL_ERR_NETTYPE);

  db_hdl_t *h = attach(connstr, user, password, opts, nettype, nullptr, ca);
  if (h == nullptr) return tpe_sqlca_set_errmsg(ca);
  // sqlerrd[6] is the server's capability word; it is put back after set_curdbhdl because that
  // call clears the record.
  int32_t caps = ca->sqlerrd[6];
  set_curdbhdl(h, ca);
  ca->sqlerrd[6] = caps;
  if ((caps & 1) != 0) eod_not_sticky = 1;
  yv(h)->is_default = from_dbname;
  copy_cut(yv(h)->conn_name, conn_name, SQL_ENV_CONNSTR_MAX);
  return tpe_sqlca_set_errmsg(ca);
}

db_hdl_t *sql_env_t::attach(const char *connstr, const char *user, const char *password, const char *options,
                            int32_t nettype, const void *target, sql_ca_t *ca) {
  (void)target;
  int32_t code = 0;
  if (connstr != nullptr && strnlen(connstr, SQL_ENV_CONNSTR_MAX + 1) > SQL_ENV_CONNSTR_MAX)
    code = TPE_ERR_BAD_CONN_NAME;
  else if (nettype != 0 && nettype != 1 && nettype != 4)
    code = SQL_ERR_NETTYPE;
  int32_t slot = -1;
  if (code == 0) {
    // Takes the lowest free slot, so slot order need not be the order of connecting.
    for (int32_t i = 0; i < SQL_ENV_SLOTS && slot < 0; ++i)
      if (conns[i] == nullptr) slot = i;
    if (slot < 0) code = TPE_ERR_TOO_MANY_CONNS;
  }
  if (code != 0) {
    fail(ca, code);
    return nullptr;
  }
  char dbname[SQL_ENV_DBNAME_MAX + 1];
  target_dbname(connstr, dbname);

  int32_t status = 0;
  db_yv_hdl_t *h = new db_yv_hdl_t(connstr, user, password, options, ca, &status, 0, tls, user_info,
                                   user_info_len, timeout);
  if (h == nullptr) {
    fail(ca, TPE_ERR_NO_MEMORY);
    return nullptr;
  }
  // A handle without request handle would pass for connected and dereference
  // null at its first request.
  if (h->rq == nullptr && status == 0) status = TPE_ERR_NO_MEMORY;
  if (status != 0) {
    delete h;
    fail(ca, status);
    return nullptr;
  }
  // The handle must be in its slot before set_curdbhdl, which refuses handles it cannot find
  // there.
  conns[slot] = h;
  h->session_value = session_value;
  h->active = 1;
  // These answers of the connect have to be copied now, since set_curdbhdl below clears the
  // record.
  server_value0 = ca->sqlerrd[0];
  server_value1 = ca->sqlerrd[1];
  copy_cut(h->connstr, connstr, SQL_ENV_CONNSTR_MAX);
  h->conn_name[0] = '\0';
  int32_t caps = ca->sqlerrd[6];
  set_curdbhdl(h, ca);
  h->tm = tm_handle_alloc();
  // Undoes the steps above by hand, so that no slot or current pointer keeps the handle about to
  // be deleted.
  if (h->tm == nullptr) {
    conns[slot] = nullptr;
    cur_dbhdl = nullptr;
    tm_dbhdl.store(nullptr);
    delete h;
    fail(ca, TPE_ERR_NO_MEMORY);
    return nullptr;
  }
  // Made current before set_isolation, so the default level is applied with the new connection's
  // transaction handle in place.
  cur_tmhdl = h->tm;
  set_isolation(default_isolation(), ca);
  ca->sqlerrd[6] = caps;
  h->proto_type = nettype;
  copy_cut(h->dbname, dbname, SQL_ENV_CONNSTR_MAX);
  if (nettype == 0) {
    // The administrative attach: user, password and a further text.
    struct {
      char user[SQL_ENV_LOGON_MAX + 1];
      char password[SQL_ENV_LOGON_MAX + 1];
      char text[SQL_ENV_CONNSTR_MAX + 1];
    } rec = {};
    copy_cut(rec.user, user, SQL_ENV_LOGON_MAX);
    copy_cut(rec.password, password, SQL_ENV_LOGON_MAX);
    copy_cut(rec.text, static_cast<const char *>(target), SQL_ENV_CONNSTR_MAX);
    int32_t answer = 0;
    int32_t rc =
        h->rq->adm_exec(DB_RQ_ADM_ATTACH, 0, &rec, static_cast<int32_t>(sizeof rec), nullptr, &answer);
    if (rc != 0) {
      // detach comes first because it clears the record; the attach error is written afterwards so
      // that the caller sees it.
      detach(h, ca);
      fail(ca, rc);
      return nullptr;
    }
    h->session_id = answer;
  }
  return h;
}

// Unlike connect, this leaves the connection name empty and checks for no duplicates.
db_hdl_t *sql_env_t::attach_variant(const char *connstr, const char *user, const char *password,
                                    const char *options, int32_t flag, sql_ca_t *ca) {
  if (flag != 0) {
    fail(ca, TPE_ERR_NOT_IMPLEMENTED);
    return nullptr;
  }
  tpe_clear_sqlca(ca);
  db_hdl_t *h = attach(connstr, user, password, options, kNetType, nullptr, ca);
  if (h == nullptr) return nullptr;
  int32_t caps = ca->sqlerrd[6];
  set_curdbhdl(h, ca);
  ca->sqlerrd[6] = caps;
  if ((caps & 1) != 0) eod_not_sticky = 1;
  return h;
}

int32_t sql_env_t::slot_of(const db_hdl_t *handle) const {
  // Empty slots hold null, so without this test a null handle would match the first free one.
  if (handle == nullptr) return -1;
  for (int32_t i = 0; i < SQL_ENV_SLOTS; ++i)
    if (conns[i] == handle) return i;
  return -1;
}

bool sql_env_t::is_known(const db_hdl_t *handle) const {
  return handle != nullptr && (handle == cur_dbhdl || slot_of(handle) >= 0);
}

int32_t sql_env_t::active_count() const {
  int32_t n = 0;
  for (const db_hdl_t *h : conns) n += is_active(h) ? 1 : 0;
  return n;
}

// Fills out without gaps, in slot order; it must hold up to SQL_ENV_SLOTS entries. Pass null to
// get the count alone.
int32_t sql_env_t::get_connections(db_hdl_t **out, int32_t *count) const {
  int32_t n = 0;
  for (db_hdl_t *h : conns)
    if (is_active(h)) {
      if (out != nullptr) out[n] = h;
      ++n;
    }
  if (count != nullptr) *count = n;
  return 0;
}

int32_t sql_env_t::get_connection_info(const db_hdl_t *handle, char *dbname, char *conn_name,
                                       uint8_t *is_default) const {
  if (handle == nullptr || !is_known(handle)) return SQL_ERR_BAD_HANDLE;
  // The copies are unbounded: the dbname buffer needs 65 bytes and the conn_name buffer 101,
  // matching the cuts made on connecting.
  if (dbname != nullptr) std::strcpy(dbname, yv(handle)->dbname);
  if (conn_name != nullptr) std::strcpy(conn_name, yv(handle)->conn_name);
  if (is_default != nullptr) *is_default = yv(handle)->is_default;
  return 0;
}

bool sql_env_t::set_default_current() {
  for (db_hdl_t *h : conns)
    if (is_active(h) && yv(h)->is_default != 0) {
      sql_ca_t ca;
      return set_curdbhdl(h, &ca) == 0;
    }
  return false;
}

int32_t sql_env_t::set_validate(uint8_t value) {
  validate = validate_var_present != 0 ? validate_var_value : value;
  return 0;
}

// --- detach, SET CONNECTION, DISCONNECT -------------------------------------------------
int32_t sql_env_t::detach(db_hdl_t *handle, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (handle == nullptr) return fail(ca, SQL_ERR_NULL_HANDLE);
  int32_t slot = slot_of(handle);
  if (slot < 0 || !is_active(handle)) return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
  db_yv_hdl_t *h = yv(handle);
  h->disconnect(ca);
  // Nothing in the environment may point at the freed handle or its
  // transaction handle: the isolation re-applied after each statement would
  // write freed memory.
  if (cur_tmhdl == h->tm) cur_tmhdl = nullptr;
  tm_handle_free(h->tm);
  h->tm = nullptr;
  // Cleared before the delete because the interrupt thread may load this pointer at any time.
  if (tm_dbhdl.load() == handle) tm_dbhdl.store(nullptr, std::memory_order_release);
  if (cur_dbhdl == handle) cur_dbhdl = nullptr;
  conns[slot] = nullptr;
  delete h;
  return tpe_sqlca_set_errmsg(ca);
}

// A null name selects the connection marked as default. A found handle is returned even when the
// switch failed, so callers must test both the pointer and ca->sqlcode.
db_hdl_t *sql_env_t::set_connection(const char *name, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  db_hdl_t *found = nullptr;
  for (db_hdl_t *h : conns) {
    if (!is_active(h)) continue;
    bool match = name != nullptr ? std::strcmp(yv(h)->conn_name, name) == 0 : yv(h)->is_default != 0;
    if (match) {
      found = h;
      break;
    }
  }
  if (found == nullptr) {
    fail(ca, TPE_ERR_BAD_CONN_NAME);
    return nullptr;
  }
  set_curdbhdl(found, ca);
  if (ca->sqlcode == 0) set_curtmhdl(yv(found)->tm, ca);
  if (yv(found)->session_value != 0) session_value = yv(found)->session_value;
  if (ca->sqlcode != 0) fail(ca, TPE_ERR_SWITCH_FAILED);
  return found;
}

// Tries the default connection, then the others in slot order. Finding none is no error: the
// record is cleared, so disconnecting the last connection succeeds.
int32_t sql_env_t::next_current(sql_ca_t *ca) {
  if (set_connection(nullptr, ca) != nullptr && ca->sqlcode == 0) return 0;
  for (db_hdl_t *h : conns) {
    if (!is_active(h)) continue;
    if (set_connection(yv(h)->conn_name, ca) != nullptr && ca->sqlcode == 0) return 0;
  }
  tpe_clear_sqlca(ca);
  cur_dbhdl = nullptr;
  return 0;
}

// Kind 0 selects by name, 1 takes all active connections, 2 the default one and 3 the current one.
// Kinds 0, 2 and 3 then make another connection current through next_current.
int32_t sql_env_t::disconnect(int32_t kind, const char *name, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  if (kind == 1) {
    for (db_hdl_t *h : conns) {
      if (!is_active(h)) continue;
      if (detach(h, ca) != 0) {
        ca->sqlcode = TPE_ERR_SWITCH_FAILED;
        break;
      }
    }
    cur_dbhdl = nullptr;
    cur_tmhdl = nullptr;
    return ca->sqlcode;
  }
  if (kind < 0 || kind > 3) return fail(ca, TPE_ERR_BAD_ARGS);
  db_hdl_t *chosen = nullptr;
  for (db_hdl_t *h : conns) {
    if (!is_active(h)) continue;
    bool match = kind == 0   ? (name != nullptr && std::strcmp(yv(h)->conn_name, name) == 0)
                 : kind == 2 ? yv(h)->is_default != 0
                             : h == cur_dbhdl;
    if (match) {
      chosen = h;
      break;
    }
  }
  if (chosen == nullptr) return fail(ca, TPE_ERR_BAD_CONN_NAME);
  if (detach(chosen, ca) != 0) return fail(ca, TPE_ERR_SWITCH_FAILED);
  next_current(ca);
  return ca->sqlcode;
}

// Without a current connection only the default one is tried; other active connections are not
// picked up silently.
int32_t sql_env_t::check_curdbhdl(sql_ca_t *ca) {
  if (cur_dbhdl != nullptr) return 0;
  tpe_clear_sqlca(ca);
  if (set_connection(nullptr, ca) != nullptr && ca->sqlcode == 0) return 0;
  tpe_clear_sqlca(ca);
  return fail(ca, TPE_ERR_NO_ACTIVE_CONN);
}

int32_t sql_env_t::set_curdbhdl(db_hdl_t *handle, sql_ca_t *ca) {
  if (slot_of(handle) < 0) {
    tpe_panic(-1, "sql_env_t::set_curdbhdl", "Setting to invalid dbhdl", 0);
    ca->sqlcode = TPE_ERR_INTERNAL;
    return TPE_ERR_INTERNAL;
  }
  cur_dbhdl = handle;
  tm_dbhdl.store(handle, std::memory_order_release);
  tpe_clear_sqlca(ca);
  return 0;
}
