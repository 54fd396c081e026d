// TLS layer (first bodies: no handshake succeeds).
#include "net/sockets/bqnssl.h"

int32_t bqnssl_connect(int64_t, bqnssl_sess_t **out, const char *) {
  *out = nullptr;
  return BQNSSL_ERR_NOERROR;
}
int32_t bqnssl_write(bqnssl_sess_t *, const void *, int32_t) { return -1; }
int32_t bqnssl_read(bqnssl_sess_t *, void *, int32_t) { return -1; }
void bqnssl_close(bqnssl_sess_t **field, int64_t) { *field = nullptr; }
int32_t bqnssl_pending(bqnssl_sess_t *) { return 0; }
int32_t bqnssl_io_code(bqnssl_sess_t *, int32_t, bool sending) { return sending ? -30031 : -30032; }
