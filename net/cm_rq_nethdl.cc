#include "net/cm_rq_nethdl.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "net/connstr.h"
#include "net/dnw_hdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_value.h"
#include "net/rem_stubs.h"
#include "net/sockets/dxp_wait.h"
#include "public/generic/hm_heap.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_sys.h"

namespace {

// Everything one sql_exec call hands to its stub.
struct exec_args_t {
  dnw_hdl_t *conn;
  stub_stmt_t stmt;
  sqlda_t *da1;
  sqlda_t *da2;
  void *extra;
  sql_ca_t *ca;
  int32_t *inout;
  int32_t trailing;
};

void ex_describe2(exec_args_t *a) {
  sn_desc rec;
  rec.area = a->da1;
  rem_sqldescribe2_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
}

void ex_describe_param(exec_args_t *a) {
  sn_desc rec;
  rec.area = a->da1;
  rem_sqldescribe_param_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
}

// sqlerrd [3] tells the caller how many rows of its area this fetch filled. An
// answer part with a nonzero status carries no rows, whatever count the
// server's SQLCA reports; a caller that walked that count would print
// buffers that nothing filled.
template <typename rec_t>
void count_delivered_rows(const exec_args_t *a, const rec_t &rec) {
  if (dnw_get_status(a->conn) != 0) return;
  const int32_t delivered = rec.status == 0 ? rec.rows : 0;
  if (a->ca->sqlerrd[3] > delivered) a->ca->sqlerrd[3] = delivered;
}

// Whether a fetch may send its successor now (dnw_hdl_t::send_ahead): the
// caller lets it, and the answer came whole with more rows to come. Only the
// fetches of results without long columns do: those read no GET DATA
// between their fetches.
template <typename rec_t>
bool send_next_ahead(const exec_args_t *a, const rec_t &rec) {
  return dnw_fetch_ahead() && dnw_get_status(a->conn) == 0 && rec.status == 0 &&
         static_cast<uint32_t>(a->trailing) <= 1 && a->ca->sqlcode == 0;
}

void ex_fetch(exec_args_t *a) {
  sn_fst_t rec;
  rec.area = a->da1;
  rem_sqlfetch_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
  count_delivered_rows(a, rec);
}

void ex_select(exec_args_t *a) {
  sn_fst_t rec;
  rec.area = a->da2;
  rem_sqlselect_cs(a->conn, &a->stmt, a->da1, &rec, a->ca, &a->trailing);
  count_delivered_rows(a, rec);
}

void ex_getdata(exec_args_t *a) {
  sn_getdata_t rec;
  rec.piece = static_cast<sn_piece_t *>(a->extra);
  rem_sqlgetdata_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
}

void ex_putdata(exec_args_t *a) {
  sn_putdata_t rec;
  rec.piece = static_cast<sn_piece_t *>(a->extra);
  rem_sqlputdata_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
}

void ex_fetch2(exec_args_t *a) {
  sn_fst2_t rec;
  rec.area = a->da1;
  rem_sqlfetch2_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
  count_delivered_rows(a, rec);
  if (send_next_ahead(a, rec)) {
    sn_fst2_t next;
    next.area = a->da1;
    rem_sqlfetch2_ahead_cs(a->conn, &a->stmt, &next);
  }
}

void ex_fetch3(exec_args_t *a) {
  sn_fst2_t rec;
  rec.area = a->da1;
  rem_sqlfetch3_cs(a->conn, &a->stmt, a->inout, &rec, a->ca, &a->trailing);
  count_delivered_rows(a, rec);
}

void ex_fetch4(exec_args_t *a) {
  sn_fst2_t rec;
  rec.area = a->da1;
  rem_sqlfetch4_cs(a->conn, &a->stmt, a->inout, &rec, a->ca, &a->trailing);
  count_delivered_rows(a, rec);
  if (send_next_ahead(a, rec)) {
    sn_fst2_t next;
    next.area = a->da1;
    rem_sqlfetch4_ahead_cs(a->conn, &a->stmt, a->inout, &next);
  }
}

void ex_poolclose(exec_args_t *a) { rem_vd_poolclose_cs(a->conn, &a->trailing); }

stp_info stp_record(void *proc) {
  stp_info rec;
  rec.status = 0;
  rec.side = 1;
  rec.unused = 0;
  rec.proc = static_cast<stp_proc_t *>(proc);
  return rec;
}

void ex_stpdump(exec_args_t *a) {
  stp_info rec = stp_record(a->extra);
  rem_vd_stpdump_cs(a->conn, a->stmt.tm, &rec, &a->trailing);
}

void ex_stpdeploy(exec_args_t *a) {
  stp_info rec = stp_record(a->extra);
  rem_vd_stpdeploy_cs(a->conn, a->stmt.tm, &rec, &a->trailing);
}

// Any other type: the execute request, and the old one when the server
// does not know the new.
void ex_exec(exec_args_t *a) {
  sn_iosqlda_t rec;
  rec.area = a->da1;
  rem_sqlexec_11_cs(a->conn, &a->stmt, &rec, a->ca, &a->trailing);
  if (dnw_get_status(a->conn) == CM_RQ_RETRY) rem_sqlexec_cs(a->conn, &a->stmt, a->da1, a->ca, &a->trailing);
}

struct dispatch_t {
  uint32_t type;
  void (*run)(exec_args_t *);
};

// Request types of the runtime (never renumbered) and their stubs.
constexpr dispatch_t DISPATCH[] = {
    {3, ex_describe2},    {27, ex_describe2}, {4, ex_describe_param}, {28, ex_describe_param},
    {5, ex_fetch},        {7, ex_select},     {9, ex_select},         {8, ex_getdata},
    {18, ex_putdata},     {24, ex_fetch2},    {29, ex_fetch3},        {30, ex_fetch4},
    {1001, ex_poolclose}, {1002, ex_stpdump}, {1003, ex_stpdeploy},
};

void (*stub_for(uint32_t type))(exec_args_t *) {
  for (const dispatch_t &d : DISPATCH)
    if (d.type == type) return d.run;
  return ex_exec;
}

// The common tail of tm_exec and adm_exec's codes.
int32_t map_failure(int32_t status) {
  if (status == DSN_ERR_INTERRUPTED) return CM_RQ_ABORTED;
  if (status == -1) return CM_RQ_RPC_ERROR;
  return status;
}

// The owner of a connect's wait (dxp_wait.h): no connection exists yet.
const char connect_owner = 0;

// A connect that its bound or an interrupt ended reports that, whatever step
// it was in; an interrupted one as an interrupted request does.
int32_t connect_code(int32_t code) {
  if (code == DXP_ERR_TIMEDOUT)
    tpe_log(0, "no answer from the server within %d seconds: the connect gives up\n", DXP_CONNECT_SECONDS);
  return code == DXP_ERR_INTERRUPTED ? CM_RQ_ABORTED : code;
}

cm_rq_bhdl_t *make_nethdl(const char *connstr, const char *user, const char *password, const char *options,
                          sql_ca_t *ca, int32_t *error, int32_t tls, const void *user_info,
                          int32_t user_info_len, int32_t timeout) {
  return new cm_rq_nethdl_t(connstr, user, password, options, ca, error, tls, user_info, user_info_len,
                            timeout);
}

}  // namespace

const char *cm_rq_tls_param(const char *options, int32_t tls_flag, char *out) {
  out[0] = '\0';
  if (options == nullptr || tpe_get_option_value(options, "SSL=", out) == 0) {
    if (tls_flag == 0) return nullptr;
    strcpy(out, CM_RQ_DEFAULT_CA);
    return out;
  }
  if (strcasecmp(out, "BASIC") == 0) {
    out[0] = '\0';
    return out;
  }
  if (out[0] == '\0') {
    strcpy(out, CM_RQ_DEFAULT_CA);
    return out;
  }
  // The front end writes every ':' of a path as '*' so that it does not end
  // the item.
  for (char *c = out; *c != '\0'; c++)
    if (*c == '*') *c = ':';
  return out;
}

void cm_rq_attach_options(const char *options, int32_t pid, char *out) {
  const char *opts = options != nullptr ? options : "";
  snprintf(out, CM_RQ_OPTIONS_MAX + 1, "%s", opts);
  char item[32];
  const int n = snprintf(item, sizeof item, "PID=%d:", pid);
  const size_t len = strlen(out);
  if (len + static_cast<size_t>(n) < static_cast<size_t>(CM_RQ_OPTIONS_MAX)) memcpy(out + len, item, n + 1);
}

int32_t cm_rq_map_sqlcode(int32_t status, int32_t trailing, sql_ca_t *ca) {
  if (status == 0) {
    if (static_cast<uint32_t>(trailing) <= 1) return tpe_sqlca_set_errmsg(ca);
    ca->sqlcode = trailing;
    return trailing;
  }
  ca->sqlcode = map_failure(status);
  return ca->sqlcode;
}

cm_rq_nethdl_t::cm_rq_nethdl_t(const char *connstr, const char *user, const char *password,
                               const char *options, sql_ca_t *ca, int32_t *error, int32_t tls,
                               const void *user_info, int32_t user_info_len, int32_t timeout) {
  snprintf(name, sizeof name, "%s", connstr != nullptr ? connstr : "");
  *error = 0;
  char dbname[CONNSTR_DBNAME_MAX + 1] = {};
  connstr_get_dbname(connstr, dbname);
  hm_init("cm_rq_nethdl");

  char tls_buf[TPE_OPTIONS_MAX + 1];
  const char *tls_param = cm_rq_tls_param(options, tls, tls_buf);
  dxp_wait_scope_t wait(&connect_owner, DXP_CONNECT_SECONDS);
  // An interrupt taken in this command before the wait began ends it now.
  if (dnw_take_kept_interrupt()) dxp_wait_abort(&connect_owner);
  int32_t rc = dnw_rq_create(connstr, user, password, tls_param, timeout, &conn);
  if (rc != 0) {
    conn = nullptr;
    tpe_clear_sqlca(ca);
    rc = connect_code(rc);
    ca->sqlcode = rc;
    *error = rc;
    tpe_sqlca_set_errmsg(ca);
    return;
  }

  int32_t attach_out = 0;
  {
    dnw_pool_scope_t lend(conn);
    char opts[CM_RQ_OPTIONS_MAX + 1];
    cm_rq_attach_options(options, os_getpid(), opts);
    rem_attach_cs(conn, dbname, user, password, opts, ca, &attach_out, user_info, user_info_len);
  }
  const int32_t status = dnw_get_status(conn);
  if (status == DXP_ERR_TIMEDOUT || status == DXP_ERR_INTERRUPTED) {
    tpe_clear_sqlca(ca);
    ca->sqlcode = connect_code(status);
    tpe_sqlca_set_errmsg(ca);
    *error = ca->sqlcode;
  } else if (status != 0) {
    *error = CM_RQ_BAD_DATABASE;
  } else if (attach_out != 0) {
    *error = attach_out;
  } else {
    return;
  }
  dnw_hdl_delete(conn);
  conn = nullptr;
}

cm_rq_nethdl_t::~cm_rq_nethdl_t() {
  dnw_hdl_delete(conn);
  conn = nullptr;
}

int32_t cm_rq_nethdl_t::sql_exec(uint32_t yvtype, int64_t, tm_hdl_t *tm, sql_stmt_id_t *stmt_id,
                                 const char *cursor, uint8_t flags, const char *text, sqlda_t *da1,
                                 sqlda_t *da2, void *extra, sql_ca_t *ca, int32_t *inout) {
  ca->sqlcode = 0;
  if (conn == nullptr) return cm_rq_map_sqlcode(DNW_ERR_NET, 0, ca);
  int32_t local_inout = -1;
  exec_args_t a{conn, {}, da1, da2, extra, ca, inout != nullptr ? inout : &local_inout, 0};
  a.stmt.type = static_cast<uint16_t>(yvtype);
  a.stmt.tm = tm;
  a.stmt.id = stmt_id;
  a.stmt.cursor = cursor;
  a.stmt.flags = flags;
  a.stmt.text = text;
  a.stmt.session = session;
  {
    dnw_pool_scope_t lend(conn);
    stub_for(yvtype)(&a);
  }
  return cm_rq_map_sqlcode(dnw_get_status(conn), a.trailing, ca);
}

int32_t cm_rq_nethdl_t::tm_exec(uint32_t yvtype, int64_t, tm_hdl_t *tm, sql_ca_t *ca) {
  ca->sqlcode = 0;
  if (conn == nullptr) return cm_rq_map_sqlcode(DNW_ERR_NET, 0, ca);
  int32_t trailing = 0;
  {
    dnw_pool_scope_t lend(conn);
    rem_tmexec_cs(conn, static_cast<uint16_t>(yvtype), tm, ca, &trailing);
  }
  // The trailing int of a transaction request carries nothing for the caller.
  return cm_rq_map_sqlcode(dnw_get_status(conn), 0, ca);
}

int32_t cm_rq_nethdl_t::adm_exec(uint32_t yvtype, int64_t, void *data, int32_t length, void *result,
                                 int32_t *out) {
  if (conn == nullptr) return CM_RQ_RPC_ERROR;
  adm_info rq;
  rq.length = length;
  rq.data = data;
  adm_info rp;
  rp.data = result;
  rp.capacity = length > 0 ? length : 0;
  int32_t trailing = 0;
  {
    dnw_pool_scope_t lend(conn);
    rem_admexec_cs(conn, static_cast<uint16_t>(yvtype), &rq, &rp, &trailing);
  }
  const int32_t status = dnw_get_status(conn);
  if (status == DSN_ERR_INTERRUPTED) return CM_RQ_ABORTED;
  if (status != 0) return CM_RQ_RPC_ERROR;
  *out = rp.length;
  return 0;
}

int32_t cm_rq_nethdl_t::cancel() { return conn != nullptr ? conn->interrupt() : 0; }

int32_t cm_rq_nethdl_t::peer_version() const { return dnw_peer_version(conn); }

void cm_rq_nethdl_install() {
  static const cm_rq_procs_t procs = {cm_rq_interrupt_connect, dnw_next_command, dnw_set_fetch_ahead};
  cm_rq_set_factory(make_nethdl);
  cm_rq_set_procs(&procs);
}

bool cm_rq_interrupt_connect() {
  if (dxp_wait_abort(&connect_owner)) return true;
  // No connect waits: the interrupt is kept for one that begins later in
  // this command. One may have begun just now and looked before the mark was
  // there; it is ended here instead, and needs the mark no longer.
  dnw_keep_interrupt();
  if (!dxp_wait_abort(&connect_owner)) return false;
  dnw_drop_kept_interrupt();
  return true;
}
