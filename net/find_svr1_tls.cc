#include "net/dnw_dbg.h"
#include "net/dnw_hdl.h"
#include "net/rem_stubs.h"

int32_t find_svr1_tls_start(dnw_hdl_t *c, const char *) {
  dnw_set_status(c, TLS_START_FAILED);
  dnw_dbg_comm(c, "find_svr1_cs sslconn", TLS_START_FAILED, nullptr, 0, 0, 0);
  return TLS_START_FAILED;
}
