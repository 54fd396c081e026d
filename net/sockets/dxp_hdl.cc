// First bodies of the transport classes: every operation answers its
// class's default; the socket and same-host roads fill them in.
#include "net/sockets/dxp_hdl.h"

namespace {
constexpr int32_t XP_ERR_SEND = -30031;
constexpr int32_t XP_ERR_RECV = -30032;
constexpr int32_t XP_ERR_NETDAEMON = -20212;
constexpr int32_t XP_ERR_NOSERVICE = -20024;
const dxp_ops_t no_ops;
}  // namespace

const dxp_ops_t *dxp_socket_ops() { return &no_ops; }
const dxp_ops_t *dxp_shm_ops() { return &no_ops; }

dxp_hdl_t::~dxp_hdl_t() = default;
int32_t dxp_hdl_t::describe(char *) { return 1; }
bqnssl_sess_t *dxp_hdl_t::get_tls() { return nullptr; }
int32_t dxp_hdl_t::set_socket(dxp_handle_t) { return 1; }
int32_t dxp_hdl_t::raw_send(const void *, int32_t) { return 0; }
int32_t dxp_hdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t) { return 1; }
int32_t dxp_hdl_t::recv_body(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                             int32_t *) {
  return 1;
}
int32_t dxp_hdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                            int32_t *) {
  return 1;
}
bool dxp_hdl_t::needs_conversion() { return false; }
int32_t dxp_hdl_t::xport_bytes() { return 0; }
bool dxp_hdl_t::intr_pending() { return false; }
int32_t dxp_hdl_t::notify(int64_t, int64_t, int64_t) { return 0; }

dxp_tcphdl_t::dxp_tcphdl_t() = default;
dxp_tcphdl_t::dxp_tcphdl_t(dxp_handle_t h) : handle(h) {}
dxp_tcphdl_t::dxp_tcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) {
  if (rec != nullptr && rec->handle != nullptr) handle = *rec->handle;
  if (code != nullptr) *code = 0;
}
dxp_tcphdl_t::~dxp_tcphdl_t() = default;
int32_t dxp_tcphdl_t::describe(char *) { return 0; }
bqnssl_sess_t *dxp_tcphdl_t::get_tls() { return tls; }
int32_t dxp_tcphdl_t::set_socket(dxp_handle_t h) {
  handle = h;
  return 0;
}
int32_t dxp_tcphdl_t::raw_send(const void *, int32_t) { return XP_ERR_SEND; }
int32_t dxp_tcphdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t) { return 0; }
int32_t dxp_tcphdl_t::recv_body(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                                int32_t *) {
  return 0;
}
int32_t dxp_tcphdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                               int32_t *) {
  return 0;
}
bool dxp_tcphdl_t::needs_conversion() { return !(peer_byte_order != 0 && peer_byte_order == 1); }
int32_t dxp_tcphdl_t::xport_bytes() { return DXP_XPORT_BYTES; }
void dxp_tcphdl_t::init_ops(int32_t shm) { ops = shm ? *dxp_shm_ops() : *dxp_socket_ops(); }
int32_t dxp_tcphdl_t::close(dxp_handle_t) { return 0; }
bool dxp_tcphdl_t::is_shm() const { return false; }
int32_t dxp_tcphdl_t::read_full(uint8_t *, int32_t, bool) { return XP_ERR_RECV; }
int32_t dxp_tcphdl_t::recv_some(void *, int32_t) { return -1; }
int32_t dxp_tcphdl_t::send_some(const void *, int32_t) { return -1; }

dxp_rqtcphdl_t::dxp_rqtcphdl_t() { init_ops(0); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(dxp_handle_t h) : dxp_tcphdl_t(h) { init_ops(0); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(dxp_handle_t h, int32_t shm) : dxp_tcphdl_t(h) { init_ops(shm); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) : dxp_tcphdl_t(rec, code) {
  init_ops(0);
}
dxp_rqtcphdl_t::dxp_rqtcphdl_t(const char *, const char *, const char *, int32_t *code, const char *,
                               int32_t) {
  init_ops(0);
  if (code != nullptr) *code = XP_ERR_NETDAEMON;
}
dxp_rqtcphdl_t::~dxp_rqtcphdl_t() = default;

dxp_rptcphdl_t::dxp_rptcphdl_t() { init_ops(0); }
dxp_rptcphdl_t::dxp_rptcphdl_t(dxp_handle_t h) : dxp_tcphdl_t(h) { init_ops(0); }
dxp_rptcphdl_t::dxp_rptcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) : dxp_tcphdl_t(rec, code) {
  init_ops(0);
}
dxp_rptcphdl_t::dxp_rptcphdl_t(int32_t, const dxp_opt_t *, dxp_owner_cb_t cb, int32_t *code) : owner(cb) {
  init_ops(0);
  if (code != nullptr) *code = 0;
}
dxp_rptcphdl_t::~dxp_rptcphdl_t() = default;
int32_t dxp_rptcphdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t) {
  return XP_ERR_SEND;
}
int32_t dxp_rptcphdl_t::recv_body(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                                  int32_t *) {
  return XP_ERR_RECV;
}
int32_t dxp_rptcphdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                                 int32_t *) {
  return XP_ERR_RECV;
}
int32_t dxp_rptcphdl_t::notify(int64_t, int64_t, int64_t) { return 0; }

int32_t dxp_rq_create(const char *target, const char *user, const char *password, const char *tls,
                      dxp_hdl_t **out, int32_t timeout) {
  int32_t code = 0;
  *out = new dxp_rqtcphdl_t(target, user, password, &code, tls, timeout);
  return code;
}

int32_t dxp_rp_create(int32_t, const dxp_opt_t *, dxp_owner_cb_t, dxp_hdl_t **out) {
  *out = nullptr;
  return XP_ERR_NOSERVICE;
}
