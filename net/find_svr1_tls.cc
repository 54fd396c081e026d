#include "net/dnw_dbg.h"
#include "net/dnw_hdl.h"
#include "net/rem_stubs.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_hdl.h"

int32_t find_svr1_tls_start(dnw_hdl_t *c, const char *tls) {
  auto *xp = dynamic_cast<dxp_tcphdl_t *>(c->get_xp());
  bqnssl_sess_t *sess = nullptr;
  const int32_t rc = xp != nullptr ? bqnssl_connect(xp->get_handle(), &sess, tls) : BQNSSL_ERR_NOARG;
  if (rc != 0) {
    dnw_set_status(c, TLS_START_FAILED);
    dnw_dbg_comm(c, "find_svr1_cs sslconn", TLS_START_FAILED, nullptr, 0, 0, 0);
    return TLS_START_FAILED;
  }
  xp->set_tls(sess);
  return 0;
}
