// The network request handle: one per runtime connection. Its constructor
// opens the connection and logs on; each operation turns one request of the
// runtime into one remote call and leaves the outcome as the sqlcode of the
// caller's sql_ca_t.
//
// Every call lends the connection a fresh request heap that is released when
// the call returns, so nothing decoded into the heap outlives the call.
// `cancel` may run on the interrupt thread while another operation waits for
// its answer; everything else runs on one thread.
#pragma once

#include <cstdint>

#include "net/cm_rq_bhdl.h"
#include "public/os/tpe_errcode.h"

class dnw_hdl_t;

constexpr int32_t CM_RQ_OPTIONS_MAX = 512;  // an options text stays below this with the PID item
constexpr int32_t CM_RQ_BAD_DATABASE = -20054;
constexpr int32_t CM_RQ_ABORTED = TPE_ERR_ABORTED;  // what an interrupted request reports
constexpr int32_t CM_RQ_RPC_ERROR = -20211;
constexpr int32_t CM_RQ_RETRY = TPE_ERR_BAD_PROCESS;  // the server wants the old execute request
constexpr const char *CM_RQ_DEFAULT_CA = "bqsrvr.pem";

class cm_rq_nethdl_t : public cm_rq_bhdl_t {
 public:
  // Connects and logs on; *error is 0 when connected, else its code and the
  // handle has no connection.
  cm_rq_nethdl_t(const char *connstr, const char *user, const char *password, const char *options,
                 sql_ca_t *ca, int32_t *error, int32_t tls, const void *user_info, int32_t user_info_len,
                 int32_t timeout);
  // A handle on a connection that is already logged on (which it then owns).
  explicit cm_rq_nethdl_t(dnw_hdl_t *adopt) : conn(adopt) {}
  // Closes the connection; nothing is sent to the server.
  ~cm_rq_nethdl_t() override;

  int32_t sql_exec(uint32_t yvtype, int64_t session, tm_hdl_t *tm, sql_stmt_id_t *stmt_id, const char *cursor,
                   uint8_t flags, const char *text, sqlda_t *da1, sqlda_t *da2, void *extra, sql_ca_t *ca,
                   int32_t *inout) override;
  int32_t tm_exec(uint32_t yvtype, int64_t session, tm_hdl_t *tm, sql_ca_t *ca) override;
  // `length` bytes of `data` go out; the answer's bytes (at most `length`,
  // the only size this interface knows of `result`) land in `result`.
  int32_t adm_exec(uint32_t yvtype, int64_t ignored, void *data, int32_t length, void *result,
                   int32_t *out) override;
  void set_session(int32_t session_id) override { session = session_id; }
  int32_t cancel() override;
  int32_t peer_version() const override;

  dnw_hdl_t *connection() const { return conn; }

  int32_t session = 0;
  dnw_hdl_t *conn = nullptr;  // owned; null after a failed connect
};

// The TLS parameter the "SSL" item of `options` asks for: null (no TLS), ""
// (no certificate check) or a CA file name, written into `out` (512 bytes).
const char *cm_rq_tls_param(const char *options, int32_t tls_flag, char *out);
// The options text the attach carries: `options` with "PID=<pid>:" appended
// when the whole stays below 512 characters. `out` holds 513 bytes.
void cm_rq_attach_options(const char *options, int32_t pid, char *out);
// sql_exec's last step: the sqlcode for a stub's status word and trailing
// int (ca completed or set accordingly).
int32_t cm_rq_map_sqlcode(int32_t status, int32_t trailing, sql_ca_t *ca);

// Makes cm_rq_nethdl_t the runtime's request handle for every new connection,
// and installs the layer's process-wide procs (cm_rq_procs_t) for the
// runtime to forward to.
void cm_rq_nethdl_install();

// Ends the connect in progress at once, from any thread (the interrupt): the
// constructor then fails with -30001 -> whether a connect was in progress.
// Without one, the interrupt is kept (dnw_keep_interrupt): a connect that
// begins later in the same command ends as soon as it begins. A connect,
// logon included, gives up by itself after DXP_CONNECT_SECONDS (dxp_wait.h)
// with -30012.
bool cm_rq_interrupt_connect();
