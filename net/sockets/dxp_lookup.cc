// The server lookup and the connect target's parts, until the connection
// layer offers them: a connect without it fails after the connect.
#include <cstdio>
#include <cstring>

#include "net/dnw_hdl.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "public/os/os_mem.h"

void dxp_target_parts(const char *target, char *port, char *host, char *db) {
  const char *t = target != nullptr ? target : "";
  const char *colon = strrchr(t, ':');
  const char *at = strchr(t, '@');
  const char *lb = strchr(t, '[');
  const char *rb = lb != nullptr ? strchr(lb, ']') : nullptr;
  snprintf(port, DXP_TARGET_MAX + 1, "%s", "6597");
  if (at != nullptr) snprintf(port, DXP_TARGET_MAX + 1, "%.*s", static_cast<int>(at - t), t);
  const char *h = at != nullptr ? at + 1 : t;
  if (lb != nullptr && rb != nullptr) {
    snprintf(host, DXP_TARGET_MAX + 1, "%.*s", static_cast<int>(rb - lb - 1), lb + 1);
    colon = strchr(rb, ':');
  } else if (colon != nullptr) {
    snprintf(host, DXP_TARGET_MAX + 1, "%.*s", static_cast<int>(colon - h), h);
  }
  snprintf(db, 65, "%.64s", colon != nullptr ? colon + 1 : t);
}

int32_t dxp_server_lookup(dxp_rqtcphdl_t *, const char *, const char *, const char *, dnw_hdl_t **conn) {
  *conn = nullptr;
  return -20212;
}

void dxp_lookup_delete(dnw_hdl_t *conn) { delete conn; }
