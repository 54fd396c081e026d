/*
 * Turns operations on a database handle into typed requests to a server. Nearly all base class
 * bodies panic, so a usable handle must override them; db_yv_hdl_t does so by passing statements
 * to rq->sql_exec and transactions to rq->tm_exec. Its constructor creates rq, and requests need
 * it until disconnect deletes it. Before a request, announce puts the session id on rq, and
 * session_value goes along as an argument. rq is also read by cancel, possibly from another
 * thread, hence the atomic access there and in disconnect. At the end, db_get_op_hint estimates
 * reply sizes from the request type and its descriptors.
 */
#include "esql/db_hdl.h"

#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_bhdl.h"
#include "net/dsn_long.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Used by reset when TPE_MAX_REMOTE_ROWS is not set in the environment.
constexpr int32_t MAX_REMOTE_ROWS_DEFAULT = 65535;

// ca may be null; the caller then learns of the error only from the TPE_ERR_INTERNAL that the
// bodies below return.
void base_called(sql_ca_t *ca) {
  tpe_panic(-1, "db_hdl_t", "base class function called", 0);
  if (ca != nullptr) ca->sqlcode = TPE_ERR_INTERNAL;
}

// For bodies whose result stays 0 although they panic; no sqlcode is set, even where the method
// has a ca.
int32_t base_called_ok() {
  tpe_panic(-1, "db_hdl_t", "base class function called", 0);
  return 0;
}

// The answer of the reserved calls in db_yv_hdl_t: the same code as result and as sqlcode, without
// a panic.
int32_t not_implemented(sql_ca_t *ca) {
  if (ca != nullptr) ca->sqlcode = TPE_ERR_NOT_IMPLEMENTED;
  return TPE_ERR_NOT_IMPLEMENTED;
}

const char *text_of(const sql_stmt_t *stmt) { return stmt->text; }
// Leaves the text out when SQL_STMT_NO_TEXT is set. select_rt7 and getdata use it; the calls that
// use text_of pass the text whatever the flag says.
const char *text_unless_bit0(const sql_stmt_t *stmt) {
  return (stmt->flags & SQL_STMT_NO_TEXT) != 0 ? nullptr : stmt->text;
}
// Only the low eight bits of the flags are sent: 0x105 goes out as 0x05. A flag the server must
// see has to lie within them.
uint8_t flags_byte(const sql_stmt_t *stmt) { return static_cast<uint8_t>(stmt->flags); }

}  // namespace

// --- base bodies -------------------------------------------------------------
int32_t db_hdl_t::execute(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  // The comma operator sets the sqlcode first and then yields the error as the result; the bodies
  // below do the same.
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::execute_rt23(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::select_rt7(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::open(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::getdata(tm_hdl_t *, sql_stmt_t *, int16_t, const char *, int32_t, int32_t, void *,
                          int32_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::fetch(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::select_rt9(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::prepare(tm_hdl_t *, sql_stmt_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::describe(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::describe_param(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::execute_rt25(tm_hdl_t *, sql_stmt_t *, sqlda_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::close(tm_hdl_t *, sql_stmt_t *, sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
int32_t db_hdl_t::get_attr(int32_t, int32_t *, void *, int32_t *, sql_ca_t *ca) {
  return base_called(ca), TPE_ERR_INTERNAL;
}
int32_t db_hdl_t::reserved14(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
int32_t db_hdl_t::disconnect(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
// From here to tm_rq15 the base bodies return 0 and leave ca untouched, so a caller can't tell
// from the result that an override is missing.
int32_t db_hdl_t::tm_begin(tm_hdl_t *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::tm_commit(tm_hdl_t *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::tm_end_aborted(tm_hdl_t *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::tm_abort(tm_hdl_t *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::pool_close(tm_hdl_t *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::stp_dump(tm_hdl_t *, void *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::stp_deploy(tm_hdl_t *, void *, sql_ca_t *) { return base_called_ok(); }
int32_t db_hdl_t::tm_rq19_14(int32_t, int32_t) { return base_called_ok(); }
int32_t db_hdl_t::tm_rq15(int32_t) { return base_called_ok(); }
int32_t db_hdl_t::reserved25(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
int32_t db_hdl_t::reserved26(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
int32_t db_hdl_t::reserved27(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
void db_hdl_t::reset() { base_called_ok(); }
int32_t db_hdl_t::reserved29(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
int32_t db_hdl_t::reserved30(sql_ca_t *ca) { return base_called(ca), TPE_ERR_INTERNAL; }
// The one base body that does not panic: a handle with nothing to interrupt answers 0.
int32_t db_hdl_t::cancel() { return 0; }

// --- db_yv_hdl_t ---------------------------------------------------------------
db_yv_hdl_t::db_yv_hdl_t(const char *connstr_in, const char *user, const char *password, const char *options,
                         sql_ca_t *ca, int32_t *status, int32_t, int32_t tls, const void *user_info,
                         int32_t user_info_len, int32_t timeout) {
  // cm_rq_create gets a place for its error even when the caller passes no status.
  int32_t error = 0;
  rq = cm_rq_create(connstr_in, user, password, options, ca, &error, tls, user_info, user_info_len, timeout);
  if (status != nullptr) *status = rq != nullptr ? error : 0;
  // The defaults are set whether or not a request handle was created, as reset does not touch rq.
  reset();
}

db_yv_hdl_t::~db_yv_hdl_t() {
  // After disconnect rq is null, and deleting a null pointer does nothing.
  delete rq;
  rq = nullptr;
}

// Puts the session's local state back to its defaults; the request handle and the session id stay
// as they are.
void db_yv_hdl_t::reset() {
  local_state0 = 0;
  // Two bytes: the blank and its terminator.
  std::memcpy(local_state1, " ", 2);
  local_state2 = 1;
  // Until something sets them, get_attr answers -1 for these attributes.
  for (int32_t &a : attrs) a = -1;
  // The environment is read at each reset, so a changed limit takes effect at the next one.
  const char *rows = os_getenv("TPE_MAX_REMOTE_ROWS");
  max_remote_rows = rows != nullptr ? os_atoi(rows) : MAX_REMOTE_ROWS_DEFAULT;
}

// With always false the session id is set only while send_session is 1. getdata, describe_param,
// pool_close and the two stp_ calls ask for it that way; the other requests set it each time.
void db_yv_hdl_t::announce(bool always) {
  if (always || send_session == 1) rq->set_session(session_id);
}

// Callers run this whatever the request returned, so after a failure the statement takes over what
// ca holds then. ca must not be null.
void db_yv_hdl_t::copy_cost(sql_stmt_t *stmt, const sql_ca_t *ca) {
  stmt->cost = ca->cost;
  stmt->cardinality = ca->cardinality;
  stmt->tree_size = ca->tree_size;
  stmt->tree_extra = ca->reserved32;
}

int32_t db_yv_hdl_t::execute(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  announce(true);
  int32_t rc = rq->sql_exec(DB_RQ_EXECUTE, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                            text_of(stmt), in, nullptr, nullptr, ca, nullptr);
  copy_cost(stmt, ca);
  return rc;
}

// Differs from execute only in the request type, as does execute_rt25.
int32_t db_yv_hdl_t::execute_rt23(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  announce(true);
  int32_t rc = rq->sql_exec(DB_RQ_EXECUTE_23, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                            text_of(stmt), in, nullptr, nullptr, ca, nullptr);
  copy_cost(stmt, ca);
  return rc;
}

// Sends 0 in place of the statement's flags and drops the result of sql_exec; the caller gets what
// tpe_sqlca_set_errmsg makes of ca instead.
int32_t db_yv_hdl_t::select_rt7(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) {
  announce(true);
  rq->sql_exec(DB_RQ_SELECT_TEXT, session_value, t, stmt->id, stmt->cursor, 0, text_unless_bit0(stmt), in,
               out, nullptr, ca, nullptr);
  return tpe_sqlca_set_errmsg(ca);
}

int32_t db_yv_hdl_t::open(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  announce(true);
  // A descriptor from the caller wins. Without one, the statement's declared area is used, but
  // only if SQL_STMT_NO_TEXT is clear; otherwise the request goes out with no area.
  sqlda_t *area = da;
  if (area == nullptr && (stmt->flags & SQL_STMT_NO_TEXT) == 0) area = stmt->declared;
  return rq->sql_exec(DB_RQ_OPEN, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt), text_of(stmt),
                      area, nullptr, nullptr, ca, nullptr);
}

int32_t db_yv_hdl_t::getdata(tm_hdl_t *t, sql_stmt_t *stmt, int16_t type, const char *locator, int32_t size,
                             int32_t offset, void *buffer, int32_t *length, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(false);
  // The piece carries arguments both ways: position goes in as the offset and is read back after
  // the request as the length.
  sn_piece_t piece;
  piece.position = offset;
  piece.data = buffer;
  piece.length = size;
  // The field is not const, so the cast is needed to pass the caller's locator.
  piece.locator = const_cast<char *>(locator);
  piece.type = type;
  int32_t rc = rq->sql_exec(DB_RQ_GETDATA, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                            text_unless_bit0(stmt), nullptr, nullptr, &piece, ca, nullptr);
  if (length != nullptr) *length = piece.position;
  copy_cost(stmt, ca);
  return rc;
}

int32_t db_yv_hdl_t::fetch(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *da, sql_ca_t *ca) {
  announce(true);
  // Two questions pick one of four request types: whether the peer is at least
  // DB_FETCH_PEER_VERSION, and whether the statement has long columns.
  bool recent = rq->peer_version() >= DB_FETCH_PEER_VERSION;
  uint32_t type;
  uint8_t flags;
  if (recent) {
    type = stmt->long_cols != 0 ? DB_RQ_FETCH_LONG : DB_RQ_FETCH;
    flags = flags_byte(stmt);
  } else {
    type = stmt->long_cols != 0 ? DB_RQ_FETCH_LONG_OLD : DB_RQ_FETCH_OLD;
    // An older peer gets no flag other than SQL_STMT_NO_TEXT; a recent one gets the whole low
    // byte.
    flags = static_cast<uint8_t>(stmt->flags & SQL_STMT_NO_TEXT);
  }
  const char *text = nullptr;
  // The text goes along only with the first fetch after reopen was set. The mark is cleared before
  // the request, so a failed fetch does not send the text again by itself.
  if (stmt->reopen != 0) {
    text = stmt->text;
    stmt->reopen = 0;
  }
  // Fetch is the only request here that hands over stmt->exchange; the others pass null in that
  // place.
  int32_t rc = rq->sql_exec(type, session_value, t, stmt->id, stmt->cursor, flags, text, da, nullptr, nullptr,
                            ca, &stmt->exchange);
  copy_cost(stmt, ca);
  return rc;
}

// Unlike select_rt7 it clears ca first, sends the real flags and returns the result of sql_exec.
// The output area is the second descriptor, the one db_get_op_hint measures for selects.
int32_t db_yv_hdl_t::select_rt9(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sqlda_t *out, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(true);
  return rq->sql_exec(DB_RQ_SELECT, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt), text_of(stmt),
                      in, out, nullptr, ca, nullptr);
}

int32_t db_yv_hdl_t::prepare(tm_hdl_t *t, sql_stmt_t *stmt, sql_ca_t *ca) {
  announce(true);
  return rq->sql_exec(DB_RQ_PREPARE, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                      text_of(stmt), nullptr, nullptr, nullptr, ca, nullptr);
}

// The output area goes in the first descriptor's place, which is where db_get_op_hint looks for
// this type.
int32_t db_yv_hdl_t::describe(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *out, sql_ca_t *ca) {
  announce(true);
  return rq->sql_exec(DB_RQ_DESCRIBE, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                      text_of(stmt), out, nullptr, nullptr, ca, nullptr);
}

int32_t db_yv_hdl_t::describe_param(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(false);
  return rq->sql_exec(DB_RQ_DESCRIBE_PARAM, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                      text_of(stmt), in, nullptr, nullptr, ca, nullptr);
}

int32_t db_yv_hdl_t::execute_rt25(tm_hdl_t *t, sql_stmt_t *stmt, sqlda_t *in, sql_ca_t *ca) {
  announce(true);
  int32_t rc = rq->sql_exec(DB_RQ_EXECUTE_25, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt),
                            text_of(stmt), in, nullptr, nullptr, ca, nullptr);
  copy_cost(stmt, ca);
  return rc;
}

// Neither text nor descriptors are sent; the statement's id and cursor identify what to close.
int32_t db_yv_hdl_t::close(tm_hdl_t *t, sql_stmt_t *stmt, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(true);
  return rq->sql_exec(DB_RQ_CLOSE, session_value, t, stmt->id, stmt->cursor, flags_byte(stmt), nullptr,
                      nullptr, nullptr, nullptr, ca, nullptr);
}

int32_t db_yv_hdl_t::get_attr(int32_t attr, int32_t *value, void *, int32_t *length, sql_ca_t *ca) {
  if (ca != nullptr) ca->sqlcode = 0;
  // Attribute number -> index into attrs; -2 answers -1; -1 writes nothing.
  static const int8_t index_of[14] = {3, 1, 0, 2, 4, -1, -1, -1, -1, -1, 5, 6, 7, -2};
  // The range test must come first because it guards the index. Attributes 5 to 9 and numbers out
  // of range return 0 with value and length untouched, so a caller should preset them.
  if (attr < 0 || attr > 13 || index_of[attr] == -1) return 0;
  // Attribute 0 maps to attrs[3] and attribute 2 to attrs[0], while 13 answers -1 without a look
  // at attrs.
  int32_t v = index_of[attr] == -2 ? -1 : attrs[index_of[attr]];
  if (value != nullptr) *value = v;
  if (length != nullptr) *length = 4;
  return 0;
}

// Panics like the base body, but returns 0 and leaves ca alone.
int32_t db_yv_hdl_t::reserved14(sql_ca_t *) {
  tpe_panic(-1, "db_yv_hdl_t", "base class function called", 0);
  return 0;
}

int32_t db_yv_hdl_t::disconnect(sql_ca_t *) {
  // A second disconnect of the same handle finds no request handle.
  cm_rq_bhdl_t *handle = rq;
  if (handle == nullptr) return 0;
  // The session id has to be set while the handle still exists; this is the last use before the
  // delete.
  handle->set_session(session_id);
  // The interrupt thread may be reading rq in cancel.
  __atomic_store_n(&rq, nullptr, __ATOMIC_RELEASE);
  // Deleted only after rq was cleared, so that a cancel loading rq from then on finds null.
  delete handle;
  return 0;
}

// The four transaction calls follow one pattern and differ only in the request type; the outcome
// is in the result and in ca.
int32_t db_yv_hdl_t::tm_begin(tm_hdl_t *t, sql_ca_t *ca) {
  announce(true);
  return rq->tm_exec(DB_RQ_TM_BEGIN, session_value, t, ca);
}
int32_t db_yv_hdl_t::tm_commit(tm_hdl_t *t, sql_ca_t *ca) {
  announce(true);
  return rq->tm_exec(DB_RQ_TM_COMMIT, session_value, t, ca);
}
int32_t db_yv_hdl_t::tm_end_aborted(tm_hdl_t *t, sql_ca_t *ca) {
  announce(true);
  return rq->tm_exec(DB_RQ_TM_END_ABORTED, session_value, t, ca);
}
int32_t db_yv_hdl_t::tm_abort(tm_hdl_t *t, sql_ca_t *ca) {
  announce(true);
  return rq->tm_exec(DB_RQ_TM_ABORT, session_value, t, ca);
}

int32_t db_yv_hdl_t::pool_close(tm_hdl_t *t, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(false);
  // There is no statement behind this request, so id and cursor are null and the flags byte is a
  // constant.
  return rq->sql_exec(DB_RQ_POOL_CLOSE, session_value, t, nullptr, nullptr, 1, nullptr, nullptr, nullptr,
                      nullptr, ca, nullptr);
}
int32_t db_yv_hdl_t::stp_dump(tm_hdl_t *t, void *record, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(false);
  // The record takes the argument place in which getdata passes its piece.
  return rq->sql_exec(DB_RQ_STP_DUMP, session_value, t, nullptr, nullptr, 1, nullptr, nullptr, nullptr,
                      record, ca, nullptr);
}
int32_t db_yv_hdl_t::stp_deploy(tm_hdl_t *t, void *record, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  announce(false);
  return rq->sql_exec(DB_RQ_STP_DEPLOY, session_value, t, nullptr, nullptr, 1, nullptr, nullptr, nullptr,
                      record, ca, nullptr);
}

// Kind 1 sends DB_RQ_TM_19, any other kind DB_RQ_TM_14. The value travels in the isolation field
// of a temporary tm_hdl_t, and the SQLCA is local too, so the caller sees only the result.
int32_t db_yv_hdl_t::tm_rq19_14(int32_t kind, int32_t value) {
  announce(true);
  tm_hdl_t local;
  local.isolation = value;
  sql_ca_t ca;
  return rq->tm_exec(kind == 1 ? DB_RQ_TM_19 : DB_RQ_TM_14, session_value, &local, &ca);
}

// Carries its value the same way as tm_rq19_14, with a single request type.
int32_t db_yv_hdl_t::tm_rq15(int32_t value) {
  announce(true);
  tm_hdl_t local;
  local.isolation = value;
  sql_ca_t ca;
  return rq->tm_exec(DB_RQ_TM_15, session_value, &local, &ca);
}

int32_t db_yv_hdl_t::reserved25(sql_ca_t *ca) { return not_implemented(ca); }
int32_t db_yv_hdl_t::reserved26(sql_ca_t *ca) { return not_implemented(ca); }
int32_t db_yv_hdl_t::reserved27(sql_ca_t *ca) { return not_implemented(ca); }
int32_t db_yv_hdl_t::reserved29(sql_ca_t *ca) { return not_implemented(ca); }
int32_t db_yv_hdl_t::reserved30(sql_ca_t *ca) { return not_implemented(ca); }

int32_t db_yv_hdl_t::cancel() {
  // Loaded once, so the test and the call use the same pointer even if disconnect clears rq in
  // between. The acquire pairs with the release store there; after a disconnect the answer is 0.
  cm_rq_bhdl_t *handle = __atomic_load_n(&rq, __ATOMIC_ACQUIRE);
  return handle != nullptr ? handle->cancel() : 0;
}

// --- reply-size hint -------------------------------------------------------------
namespace {
// Adds up the descriptor without names, the data of all rows and a two-byte indicator per cell.
// With 10 rows and lengths 4 and 21 that is sqlda_size(2, 0) + 40 + 210 + 40. A missing length
// array counts as no data.
int32_t rows_size(const sqlda_t *da) {
  if (da == nullptr) return 0;
  int32_t size = sqlda_size(da->columns, 0);
  for (int16_t j = 0; j < da->columns; ++j) size += da->rows * (da->length != nullptr ? da->length[j] : 0);
  return size + da->columns * da->rows * 2;
}
}  // namespace

// status is written only for an unknown type, so the caller has to initialise it.
int32_t db_get_op_hint(uint32_t yvtype, const sqlda_t *da1, const sqlda_t *da2, int32_t *status) {
  switch (yvtype) {
    case DB_RQ_DESCRIBE:
    case DB_RQ_DESCRIBE_27:
      // Describe returns column names but no rows, so name_len counts and the row data does not.
      return da1 != nullptr ? sqlda_size(da1->columns, da1->name_len) : 0;
    case DB_RQ_FETCH_LONG_OLD:
    case DB_RQ_FETCH_OLD:
    case DB_RQ_FETCH_LONG:
    case DB_RQ_FETCH:
      return rows_size(da1);
    case DB_RQ_SELECT_TEXT:
    case DB_RQ_SELECT:
      return rows_size(da2);
    // These types need no room for rows or descriptors. They are listed because the default branch
    // panics.
    case DB_RQ_PREPARE:
    case DB_RQ_EXECUTE:
    case DB_RQ_RESERVED_2:
    case DB_RQ_CLOSE:
    case DB_RQ_TM_BEGIN:
    case DB_RQ_TM_COMMIT:
    case DB_RQ_TM_END_ABORTED:
    case DB_RQ_TM_ABORT:
    case DB_RQ_TM_14:
    case DB_RQ_TM_15:
    case DB_RQ_RESERVED_16:
    case DB_RQ_ADM_ATTACH:
    case DB_RQ_TM_19:
      return 0;
    default:
      tpe_panic(-1, "get_op_hint", " unknown statement yvtype", 0);
      if (status != nullptr) *status = TPE_ERR_INTERNAL;
      return 0;
  }
}
