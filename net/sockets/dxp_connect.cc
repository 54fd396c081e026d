// The requester's connect constructor: resolve, same-host channel or TCP,
// then the server lookup over a temporary connection that shares the handle.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/connstr.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_shm.h"
#include "net/sockets/dxp_tcp.h"
#include "net/sockets/dxp_wait.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

constexpr int32_t XP_ERR_NETDAEMON = -20212;
constexpr int32_t XP_SOCKBUF = 250000;
constexpr int32_t XP_DBNAME_MAX = 64;

dxp_lookup_fn lookup_fn = nullptr;

}  // namespace

void dxp_set_lookup(dxp_lookup_fn fn) { lookup_fn = fn; }

dxp_lookup_fn dxp_get_lookup() { return lookup_fn != nullptr ? lookup_fn : dxp_server_lookup; }

dxp_rqtcphdl_t::dxp_rqtcphdl_t(const char *target, const char *user, const char *, int32_t *code,
                               const char *tls, int32_t timeout) {
  *code = 0;
  char port[DXP_TARGET_MAX + 1] = {};
  char host[DXP_TARGET_MAX + 1] = {};
  char db[XP_DBNAME_MAX + 1] = {};
  if (connstr_protocol(target, port) != CONNSTR_PROTOCOL_TCP) {
    *code = TPE_ERR_LINK_FAILURE;
    return;
  }
  dxp_target_parts(target, port, host, db);

  uint8_t *addr = static_cast<uint8_t *>(calloc(1, DXP_ADDR_SIZE));
  if (addr == nullptr) {
    *code = TPE_ERR_NET_NO_MEMORY;
    return;
  }
  int32_t family = AF_INET;
  int32_t rc = dxp_resolve_addr(port, host, addr, &family);
  if (rc != 0) {
    free(addr);
    *code = rc;
    return;
  }

  bool connected = false;
  // The same-host channel is never tried under TLS: it has no socket to
  // carry a TLS session.
  if (tls == nullptr && dxp_is_local_host(host)) {
    dxp_shm_t *ch = dxp_shm_new();
    if (ch != nullptr && dxp_shm_connect(ch, addr, DXP_ADDR_SIZE, timeout) == 1) {
      handle = reinterpret_cast<dxp_handle_t>(ch);
      init_ops(1);
      connected = true;
    } else {
      dxp_shm_close(ch);
      // A handshake that ran out of the connect's time, or that an interrupt
      // ended, ends the connect: TCP would have no time left, or no one
      // wants it any longer.
      if (int32_t ended = dxp_wait_state()) {
        free(addr);
        *code = ended;
        return;
      }
    }
  }

  if (!connected) {
    init_ops(0);
    handle = ops.open(family);
    if (handle == DXP_NO_HANDLE) {
      tpe_log(0, "error in  soc %d", static_cast<int>(os_last_error()));
      tpe_log_flush();
      free(addr);
      *code = XP_ERR_NETDAEMON;
      return;
    }
    int32_t on = 1;
    int32_t size = XP_SOCKBUF;
    ops.set_option(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ops.set_option(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ops.set_option(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (timeout > 0) dxp_tcp_nonblock(handle, 1);
    if (ops.connect_timeout(handle, addr, DXP_ADDR_SIZE, timeout) != 0) {
      int32_t ended = dxp_wait_state();
      if (ended == 0) {
        tpe_log(0, "error in tcp bind %d \n", static_cast<int>(os_last_error()));
        tpe_log_flush();
      }
      close(handle);
      handle = DXP_NO_HANDLE;
      free(addr);
      *code = ended != 0 ? ended : XP_ERR_NETDAEMON;
      return;
    }
    // The socket stays non-blocking: every later wait on it goes through the
    // gate (dxp_wait.h), which bounds it and lets an interrupt end it.
    dxp_tcp_nonblock(handle, 1);
  }
  free(addr);

  // The lookup runs on a temporary transport that shares the handle.
  dxp_rqtcphdl_t *tmp = new dxp_rqtcphdl_t(handle);
  if (tmp == nullptr) {
    *code = TPE_ERR_NET_NO_MEMORY;
    return;
  }
  tmp->set_ops(ops);
  dnw_hdl_t *conn = nullptr;
  int32_t status = dxp_get_lookup()(tmp, db, user, tls, &conn);
  if (conn == nullptr) {
    // No temporary connection could be had: the transport is still ours to
    // free, without closing the handle this object keeps.
    tmp->set_socket(DXP_NO_HANDLE);
    delete tmp;
    *code = status != 0 ? status : TPE_ERR_NET_NO_MEMORY;
    return;
  }
  if (status != 0) {
    // The temporary transport closes the shared handle (and its TLS session):
    // this object must not hold it any longer.
    dxp_lookup_delete(conn);
    handle = DXP_NO_HANDLE;
    *code = status;
    return;
  }
  tmp->set_socket(DXP_NO_HANDLE);
  tmp->move_spill_to(this);
  set_tls(tmp->get_tls());
  tmp->tls = nullptr;
  dxp_lookup_delete(conn);
  *code = 0;
}
