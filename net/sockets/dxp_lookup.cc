// The connect target's parts and the server lookup, on the connection layer.
#include <cstdio>
#include <cstring>

#include "net/connstr.h"
#include "net/dnw_hdl.h"
#include "net/rem_stubs.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "public/os/os_mem.h"

// Splits a connect target into port, host and database name, and runs the server lookup on a new
// handle that dxp_lookup_delete releases.
void dxp_target_parts(const char *target, char *port, char *host, char *db) {
  if (connstr_get_port(target, port) != 0) {
    // No single ':': the service comes from the environment.
    const char *svc = os_getenv("TPESQLNW");
    // Unset and empty both give "sqlnw"; port must hold DXP_TARGET_MAX + 1 bytes, and longer names
    // are cut.
    snprintf(port, DXP_TARGET_MAX + 1, "%s", svc != nullptr && svc[0] != '\0' ? svc : "sqlnw");
  }
  connstr_get_host(target, host);
  connstr_get_dbname(target, db);
}

int32_t dxp_server_lookup(dxp_rqtcphdl_t *tmp, const char *db, const char *user, const char *tls,
                          dnw_hdl_t **conn) {
  *conn = nullptr;
  int32_t code = dnw_hdl_create(tmp, 0, conn);
  // Without a handle the result is never 0: a code of 0 becomes -30011.
  if (*conn == nullptr) return code != 0 ? code : -30011;
  {
    dnw_pool_scope_t lent(*conn);
    find_svr1_cs(*conn, db, user, tls);
  }
  // *conn stays set even when this status is an error.
  return dnw_get_status(*conn);
}

void dxp_lookup_delete(dnw_hdl_t *conn) { dnw_hdl_delete(conn); }
