// Same-host channel (first bodies: every connect fails, so TCP is used).
#include "net/sockets/dxp_shm.h"

namespace {
int32_t shm_setopt(dxp_handle_t, int32_t, int32_t, const void *, int32_t) { return 0; }
int32_t shm_reuse(dxp_handle_t) { return 0; }
dxp_handle_t shm_open_op(int32_t) { return reinterpret_cast<dxp_handle_t>(dxp_shm_new()); }
dxp_shm_t *ch_of(dxp_handle_t h) { return reinterpret_cast<dxp_shm_t *>(h); }
int32_t shm_close_op(dxp_handle_t h) { return dxp_shm_close(ch_of(h)); }
int32_t shm_connect_op(dxp_handle_t h, const void *a, int32_t l) {
  return dxp_shm_connect(ch_of(h), a, l, 0);
}
int32_t shm_connect_timeout_op(dxp_handle_t h, const void *a, int32_t l, int32_t s) {
  return dxp_shm_connect(ch_of(h), a, l, s);
}
int32_t shm_send_op(dxp_handle_t h, const void *b, int32_t l, int32_t f) {
  return dxp_shm_send(ch_of(h), b, l, f);
}
int32_t shm_recv_op(dxp_handle_t h, void *b, int32_t l, int32_t f) { return dxp_shm_recv(ch_of(h), b, l, f); }
int32_t shm_wait_op(const dxp_handle_t *rd, int32_t nrd, const dxp_handle_t *, int32_t, const dxp_handle_t *,
                    int32_t, int32_t seconds) {
  return nrd > 0 ? dxp_shm_wait(ch_of(rd[0]), seconds) : -2;
}
const dxp_ops_t shm_ops = {shm_setopt,   shm_reuse,      shm_open_op,
                           shm_close_op, shm_connect_op, shm_connect_timeout_op,
                           shm_send_op,  shm_recv_op,    shm_wait_op};
}  // namespace

const dxp_ops_t *dxp_shm_ops() { return &shm_ops; }

dxp_shm_t *dxp_shm_new() { return nullptr; }
int32_t dxp_shm_close(dxp_shm_t *) { return 0; }
int32_t dxp_shm_connect(dxp_shm_t *, const void *, int32_t, int32_t) { return -1; }
int32_t dxp_shm_send(dxp_shm_t *, const void *, int32_t, int32_t) { return -1; }
int32_t dxp_shm_recv(dxp_shm_t *, void *, int32_t, int32_t) { return -1; }
int32_t dxp_shm_wait(dxp_shm_t *, int32_t) { return -2; }
