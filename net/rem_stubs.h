// Client stubs of the RPC interfaces netfns, vdfns and netinit.
//
// Each stub marshals its request after the 68-byte header into the
// connection's send buffer, runs one request/answer cycle and decodes the
// answer into the caller's records. Its outcome is the connection's status
// word (dnw_get_status), 0 for success; a stub starts by clearing it. An
// answer whose fields do not add up to its length fails with -30008 (or the
// decoder's own code) and writes a DEBUG_COMM dump. After a failure the
// caller's records hold what was decoded before it.
#pragma once

#include <cstdint>

class dnw_hdl_t;
struct tm_hdl_t;
struct sql_stmt_id_t;
struct sqlda_t;
struct sql_ca_t;
struct sn_fst_t;
struct sn_fst2_t;
struct sn_desc;
struct sn_getdata_t;
struct sn_putdata_t;
struct sn_iosqlda_t;
struct adm_info;
struct stp_info;

// Operation numbers; they travel on the wire: never renumber them.
enum : int16_t {
  NETFNS_ATTACH = 1,
  NETFNS_SQLEXEC = 2,
  NETFNS_SQLSELECT = 3,
  NETFNS_GETDATA = 4,
  NETFNS_FETCH = 5,
  NETFNS_DESCRIBE = 6,
  NETFNS_DESCRIBE_PARAM = 7,
  NETFNS_TMEXEC = 8,
  NETFNS_ADMEXEC = 9,
  NETFNS_SQLEXEC_11 = 10,
  NETFNS_PUTDATA = 11,
  NETFNS_FETCH2 = 12,
  NETFNS_DESCRIBE2 = 13,
  NETFNS_FETCH3 = 14,
  NETFNS_FETCH4 = 15,
  VDFNS_POOLCLOSE = 1,
  VDFNS_STPDUMP = 2,
  VDFNS_STPDEPLOY = 3,
  NETINIT_FIND_SVR = 1,
  NETINIT_FIND_SVR1 = 2,
  NETINIT_POOL_SVR = 3,
  NETINIT_SOCKET_INFO = 4,
};

constexpr int32_t STUB_CURSOR_MAX = 64;
constexpr int32_t STUB_SOCKET_INFO_BYTES = 376;
constexpr uint32_t STP_KEEP_RAW = 0x10000;  // flags bit of a procedure: keep the raw record
constexpr int32_t TLS_START_FAILED = -18104;

// The arguments every SQL request of a statement carries.
struct stub_stmt_t {
  uint16_t type = 0;       // request type
  tm_hdl_t *tm = nullptr;  // sent, and replaced by the answer's
  const sql_stmt_id_t *id = nullptr;
  const char *cursor = nullptr;  // at most 64 characters
  uint8_t flags = 0;
  const char *text = nullptr;
  int32_t session = 0;
};

// --- netfns -------------------------------------------------------------------------
void rem_sqlexec_cs(dnw_hdl_t *c, const stub_stmt_t *s, sqlda_t *da, sql_ca_t *ca, int32_t *out);
void rem_sqlselect_cs(dnw_hdl_t *c, const stub_stmt_t *s, sqlda_t *in_da, sn_fst_t *fst, sql_ca_t *ca,
                      int32_t *out);
void rem_sqlgetdata_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_getdata_t *rec, sql_ca_t *ca, int32_t *out);
void rem_sqlfetch_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_fst_t *fst, sql_ca_t *ca, int32_t *out);

// Kept for callers outside the tool; no road of qrun calls this.
void rem_sqldescribe_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out);

void rem_sqldescribe_param_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out);
void rem_tmexec_cs(dnw_hdl_t *c, uint16_t type, tm_hdl_t *tm, sql_ca_t *ca, int32_t *out);
void rem_admexec_cs(dnw_hdl_t *c, uint16_t type, const adm_info *rq, adm_info *rp, int32_t *out);
void rem_sqlexec_11_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_iosqlda_t *io, sql_ca_t *ca, int32_t *out);
void rem_sqlputdata_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_putdata_t *rec, sql_ca_t *ca, int32_t *out);
void rem_sqlfetch2_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_fst2_t *fst, sql_ca_t *ca, int32_t *out);
void rem_sqldescribe2_cs(dnw_hdl_t *c, const stub_stmt_t *s, sn_desc *desc, sql_ca_t *ca, int32_t *out);
// `inout` travels after the flags and gets the answer's int back.
void rem_sqlfetch3_cs(dnw_hdl_t *c, const stub_stmt_t *s, int32_t *inout, sn_fst2_t *fst, sql_ca_t *ca,
                      int32_t *out);
void rem_sqlfetch4_cs(dnw_hdl_t *c, const stub_stmt_t *s, int32_t *inout, sn_fst2_t *fst, sql_ca_t *ca,
                      int32_t *out);
// The requests of rem_sqlfetch2_cs and rem_sqlfetch4_cs, sent now, ahead of
// the call that will make them (dnw_hdl_t::send_ahead); nothing is read. A
// failed send leaves the connection broken and the status word alone.
void rem_sqlfetch2_ahead_cs(dnw_hdl_t *c, const stub_stmt_t *s, const sn_fst2_t *fst);
void rem_sqlfetch4_ahead_cs(dnw_hdl_t *c, const stub_stmt_t *s, const int32_t *inout, const sn_fst2_t *fst);

// The attach and secure logon; see net/rem_attach.cc.
void rem_attach_cs(dnw_hdl_t *c, const char *dbname, const char *user, const char *password,
                   const char *options, sql_ca_t *ca, int32_t *out, const void *user_info,
                   int32_t user_info_len);

// --- vdfns --------------------------------------------------------------------------
void rem_vd_poolclose_cs(dnw_hdl_t *c, int32_t *out);
void rem_vd_stpdump_cs(dnw_hdl_t *c, tm_hdl_t *tm, stp_info *rec, int32_t *out);
void rem_vd_stpdeploy_cs(dnw_hdl_t *c, tm_hdl_t *tm, stp_info *rec, int32_t *out);

// --- netinit ------------------------------------------------------------------------
struct stub_socket_info_t {
  int32_t first = 0;
  uint8_t bytes[STUB_SOCKET_INFO_BYTES] = {};
};

// Kept for callers outside the tool; no road of qrun calls this.
void find_svr_cs(dnw_hdl_t *c, const char *name);

// With a TLS parameter (a CA file, or "" for no certificate check) one
// exchange in clear, the TLS start on the transport's socket, then the
// lookup through TLS; without, the lookup alone in clear.
void find_svr1_cs(dnw_hdl_t *c, const char *dbname, const char *user, const char *tls);
// Starts TLS on the connection's socket with `tls` as CA parameter and hands
// the session to the transport -> 0, or -18104 in the status word (dump
// "find_svr1_cs sslconn").
int32_t find_svr1_tls_start(dnw_hdl_t *c, const char *tls);

// Kept for callers outside the tool; no road of qrun calls these.
void pool_svr_cs(dnw_hdl_t *c, int32_t value, int32_t *out);
void get_socket_info_cs(dnw_hdl_t *c, int32_t value, stub_socket_info_t *rec, int32_t *out);
