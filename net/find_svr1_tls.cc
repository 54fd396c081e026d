// The TLS start of the server lookup: after the probe in clear, the
// handshake runs on the connection's own TCP socket, and every later byte of
// the connection travels through that session.
#include "net/dnw_dbg.h"
#include "net/dnw_hdl.h"
#include "net/rem_stubs.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_wait.h"

int32_t find_svr1_tls_start(dnw_hdl_t *c, const char *tls) {
  auto *xp = dynamic_cast<dxp_tcphdl_t *>(c->get_xp());
  bqnssl_sess_t *sess = nullptr;
  const int32_t rc = xp != nullptr ? bqnssl_connect(xp->get_handle(), &sess, tls) : BQNSSL_ERR_NOARG;
  if (rc != 0) {
    // A handshake that the connect's bound or an interrupt ended says so.
    const int32_t code = rc == DXP_ERR_TIMEDOUT || rc == DXP_ERR_INTERRUPTED ? rc : TLS_START_FAILED;
    dnw_set_status(c, code);
    dnw_dbg_comm(c, "find_svr1_cs sslconn", code, nullptr, 0, 0, 0);
    return code;
  }
  xp->set_tls(sess);
  return 0;
}
