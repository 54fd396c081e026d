#include "net/dnw_hdl.h"

int32_t dnw_set_status(dnw_hdl_t *conn, int32_t status) {
  if (conn == nullptr) return 1;
  conn->status = status;
  return 0;
}

int32_t dnw_get_status(const dnw_hdl_t *conn) { return conn == nullptr ? 0 : conn->status; }

int32_t dnw_peer_version(const dnw_hdl_t *conn) {
  return conn == nullptr ? DNW_PROTOCOL_VERSION : conn->peer_version;
}

hm_hdl_t *dnw_get_pool(const dnw_hdl_t *conn) { return conn == nullptr ? nullptr : conn->pool; }
