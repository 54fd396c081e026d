// Transactions and isolation of the environment: the current transaction
// handle, the default isolation, abort, end and the BEGIN family.
#include <cstdio>
#include <cstring>

#include "esql/db_hdl.h"
#include "esql/sql_ca.h"
#include "esql/sql_env.h"
#include "esql/tm_hdl.h"
#include "public/generic/tpe_config.h"
#include "public/generic/tpe_log.h"
#include "public/os/tpe_errcode.h"

namespace {

int32_t config_iso_reader(int32_t *level) {
  return tpe_get_config(nullptr, TPE_CFG_ESQL_DEFAULT_ISOLATION, sizeof *level, level);
}

// This is not null at any time: it starts on the configuration reader, and sql_set_iso_reader puts
// that one back when given null, so default_isolation calls it without a test.
sql_iso_reader_t g_iso_reader = config_iso_reader;

// The state template copied into a fresh BEGIN's handle; nothing fills it.
uint8_t g_tm_template[20] = {};

// The downcast is unchecked, so the handle passed in must really be a db_yv_hdl_t.
db_yv_hdl_t *yv(db_hdl_t *h) { return static_cast<db_yv_hdl_t *>(h); }

}  // namespace

// Returns the previous reader so that a caller can restore it later. An environment that has
// already read its default keeps that value and does not consult the new reader.
sql_iso_reader_t sql_set_iso_reader(sql_iso_reader_t reader) {
  sql_iso_reader_t old = g_iso_reader;
  g_iso_reader = reader != nullptr ? reader : config_iso_reader;
  return old;
}

tm_hdl_t *tm_handle_alloc() { return new tm_hdl_t(); }
void tm_handle_free(tm_hdl_t *tm) { delete tm; }

// The isolation field is left as it was; tm_begin sets it right after this call.
void tm_handle_clear(tm_hdl_t *tm) {
  if (tm == nullptr) return;
  tm->flags = 0;
  tm->txn = tm_txn_id_t();
  std::memset(tm->state, 0, sizeof tm->state);
}

namespace {
bool has_txn(const tm_hdl_t *tm) {
  static const tm_txn_id_t zero;
  return std::memcmp(&tm->txn, &zero, sizeof zero) != 0;
}
}  // namespace

// The handle hangs on the transaction connection and is created on first use. The default
// isolation is applied only at creation, so a level set later survives further calls.
tm_hdl_t *sql_env_t::get_curtmhdl() {
  db_hdl_t *h = tm_dbhdl.load(std::memory_order_acquire);
  if (h == nullptr) return nullptr;
  if (yv(h)->tm == nullptr) {
    yv(h)->tm = tm_handle_alloc();
    if (yv(h)->tm == nullptr) {
      tpe_log(0, "get_curtmhdl - No memory");
      return nullptr;
    }
    yv(h)->tm->isolation = default_isolation();
  }
  cur_tmhdl = yv(h)->tm;
  return cur_tmhdl;
}

int32_t sql_env_t::set_curtmhdl(tm_hdl_t *tm, sql_ca_t *ca) {
  if (tm == nullptr) {
    ca->sqlcode = -1;
    return -1;
  }
  cur_tmhdl = tm;
  ca->sqlcode = 0;
  ca->msg[0] = '\0';
  return 0;
}

// While tm_active is set, the call returns 0 and leaves the level unchanged, even for a level out
// of range.
int32_t sql_env_t::set_isolation(int32_t level, sql_ca_t *ca) {
  ca->sqlcode = 0;
  ca->msg[0] = '\0';
  if (tm_active != 0) return 0;
  // The unsigned cast rejects negatives in the same test: -1 becomes 4294967295, which is above 3.
  if (static_cast<uint32_t>(level) > 3)
    ca->sqlcode = SQL_ERR_ISOLATION;
  else if (cur_tmhdl == nullptr)
    ca->sqlcode = SQL_ERR_NO_TM;
  else
    cur_tmhdl->isolation = level;
  return tpe_sqlca_set_errmsg(ca);
}

int32_t sql_env_t::default_isolation() {
  if (iso_state != SQL_ENV_ISO_UNREAD) return iso_default;
  int32_t level = 0;
  // A failed read yields 3 but leaves iso_state unread, so the next call asks the reader again;
  // only a successful read is remembered.
  if (g_iso_reader(&level) != 0) {
    iso_default = 3;
    return iso_default;
  }
  iso_default = level;
  iso_state = SQL_ENV_ISO_READ;
  return iso_default;
}

// The two connection checks report through the return value alone and leave ca untouched. tm_dbhdl
// is only tested for presence; the request itself goes to cur_dbhdl.
int32_t sql_env_t::tm_slot(int32_t which, tm_hdl_t *tm, sql_ca_t *ca) {
  if (tm_dbhdl.load() == nullptr) return SQL_ERR_NO_TM_CONN;
  if (cur_dbhdl == nullptr) return TPE_ERR_NO_ACTIVE_CONN;
  switch (which) {
    case 16:
      return cur_dbhdl->tm_begin(tm, ca);
    case 17:
      return cur_dbhdl->tm_commit(tm, ca);
    case 18:
      return cur_dbhdl->tm_end_aborted(tm, ca);
    default:
      return cur_dbhdl->tm_abort(tm, ca);
  }
}

int32_t sql_env_t::tm_commit(tm_hdl_t *tm, sql_ca_t *ca) { return tm_slot(17, tm, ca); }
int32_t sql_env_t::tm_end_aborted(tm_hdl_t *tm, sql_ca_t *ca) { return tm_slot(18, tm, ca); }
int32_t sql_env_t::tm_abort(tm_hdl_t *tm, sql_ca_t *ca) { return tm_slot(19, tm, ca); }
int32_t sql_env_t::tm_begin_slot(tm_hdl_t *tm, sql_ca_t *ca) { return tm_slot(16, tm, ca); }

int32_t sql_env_t::tm_rq19_14(int32_t kind, int32_t value) {
  if (tm_dbhdl.load() == nullptr) return SQL_ERR_NO_TM_CONN;
  if (cur_dbhdl == nullptr) return TPE_ERR_NO_ACTIVE_CONN;
  return cur_dbhdl->tm_rq19_14(kind, value);
}

int32_t sql_env_t::tm_rq15(int32_t value) {
  if (tm_dbhdl.load() == nullptr) return SQL_ERR_NO_TM_CONN;
  if (cur_dbhdl == nullptr) return TPE_ERR_NO_ACTIVE_CONN;
  return cur_dbhdl->tm_rq15(value);
}

int32_t sql_env_t::tm_begin(int32_t level, tm_hdl_t *tm, sql_ca_t *ca) {
  if (tm == nullptr) {
    ca->sqlcode = SQL_ERR_NO_TM;
    return SQL_ERR_NO_TM;
  }
  bool fresh = false;
  // A handle that already carries a transaction keeps its isolation, and level is ignored; with
  // the abort flag set, no request is sent.
  if (has_txn(tm)) {
    if ((tm->flags & TM_FLAG_ABORT) != 0) {
      ca->sqlcode = SQL_TM_ENDED_ABORTED;
      return SQL_TM_ENDED_ABORTED;
    }
  } else {
    tm_handle_clear(tm);
    tm->isolation = level;
    tm_active = 1;
    fresh = true;
  }
  int32_t rc = tm_begin_slot(tm, ca);
  if (fresh) std::memcpy(tm->state, g_tm_template, sizeof g_tm_template);
  ca->sqlcode = rc;
  return rc;
}

void tpe_tm_nop() {}
void tpe_tm_nop2() {}

namespace {

char g_tm_text[80];

const char *copy_tm_text(const char *text) {
  // Text is cut to 79 characters and null becomes an empty text. Both public functions share this
  // buffer, so a later call to either overwrites the earlier result.
  std::snprintf(g_tm_text, sizeof g_tm_text, "%s", text != nullptr ? text : "");
  return g_tm_text;
}

}  // namespace

const char *tpe_tm_text(const char *text) { return copy_tm_text(text); }
const char *tpe_tm_text2(const char *text) { return copy_tm_text(text); }
