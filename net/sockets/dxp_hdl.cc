// The transport classes. A failing low-level operation is judged by the
// thread's last error, which is cleared before each call so that a value
// left by an earlier, unrelated failure cannot make a read loop for ever.
#include "net/sockets/dxp_hdl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/connstr.h"
#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_shm.h"
#include "net/sockets/dxp_tcp.h"
#include "net/sockets/dxp_wait.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

constexpr int32_t XP_ERR_BADHOST = -20227;
constexpr int32_t XP_ERR_SERVICE = -30091;
constexpr int32_t XP_WAIT_ROUNDS = 10;
constexpr int32_t XP_WAIT_SECONDS = 50;

const dxp_ops_t socket_ops = {dxp_tcp_setopt, dxp_tcp_reuse,   dxp_tcp_socket,
                              dxp_tcp_close,  dxp_tcp_connect, dxp_connect_timeout,
                              dxp_tcp_send,   dxp_tcp_recv,    dxp_tcp_wait};

// An answer that does not fit the receive buffer gets a block of its own from
// the connection (its lent pool, or the heap).
uint8_t *answer_alloc(dnw_hdl_t *conn, int32_t n) { return static_cast<uint8_t *>(conn->alloc(n)); }

void answer_free(dnw_hdl_t *conn, uint8_t *block) {
  if (block != nullptr) conn->free_buf(block);
}

}  // namespace

const dxp_ops_t *dxp_socket_ops() { return &socket_ops; }

// --- dxp_hdl_t: the fixed default results ------------------------------------------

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
bool dxp_hdl_t::answer_ready() { return false; }
int32_t dxp_hdl_t::xport_bytes() { return 0; }
bool dxp_hdl_t::intr_pending() { return false; }
int32_t dxp_hdl_t::notify(int64_t, int64_t, int64_t) { return 0; }

// --- dxp_tcphdl_t ------------------------------------------------------------------

dxp_tcphdl_t::dxp_tcphdl_t() = default;
dxp_tcphdl_t::dxp_tcphdl_t(dxp_handle_t h) : handle(h) {}
dxp_tcphdl_t::dxp_tcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) {
  if (rec != nullptr && rec->handle != nullptr) handle = *rec->handle;
  if (code != nullptr) *code = 0;
}

dxp_tcphdl_t::~dxp_tcphdl_t() { free(spill); }

void dxp_tcphdl_t::unread(const uint8_t *bytes, int32_t n) {
  if (n <= 0) return;
  int32_t kept = spill_len - spill_pos;
  auto *block = static_cast<uint8_t *>(malloc(static_cast<size_t>(n) + static_cast<size_t>(kept)));
  // Without memory the bytes are lost, and the stream with them: the next
  // header read fails and the connection is marked broken.
  if (block == nullptr) return;
  memcpy(block, bytes, static_cast<size_t>(n));
  if (kept > 0) memcpy(block + n, spill + spill_pos, static_cast<size_t>(kept));
  free(spill);
  spill = block;
  spill_pos = 0;
  spill_len = n + kept;
}

void dxp_tcphdl_t::move_spill_to(dxp_tcphdl_t *to) {
  if (to == nullptr || to == this) return;
  to->unread(spill + spill_pos, spill_len - spill_pos);
  free(spill);
  spill = nullptr;
  spill_pos = spill_len = 0;
}

int32_t dxp_tcphdl_t::describe(char *buf) {
  snprintf(buf, DXP_DESCRIBE_SIZE, "%" PRId64, handle);
  return 0;
}

bqnssl_sess_t *dxp_tcphdl_t::get_tls() { return tls; }

int32_t dxp_tcphdl_t::set_socket(dxp_handle_t h) {
  handle = h;
  return 0;
}

void dxp_tcphdl_t::set_tls(bqnssl_sess_t *sess) {
  tls = sess;
  // A read that would wait returns at once, so that the reading thread can
  // write a posted cancel (see raw_send) and every wait goes through the gate.
  if (sess != nullptr && handle != DXP_NO_HANDLE && !is_shm()) {
    int flags = fcntl(static_cast<int>(handle), F_GETFL);
    if (flags >= 0) fcntl(static_cast<int>(handle), F_SETFL, flags | O_NONBLOCK);
  }
}

bool dxp_tcphdl_t::needs_conversion() {
  return !(peer_byte_order != 0 && peer_byte_order == DNW_BYTE_ORDER_LOCAL);
}
int32_t dxp_tcphdl_t::xport_bytes() { return DXP_XPORT_BYTES; }

bool dxp_tcphdl_t::answer_ready() {
  if (spill_pos < spill_len || bqnssl_pending(tls) != 0) return true;
  if (handle == DXP_NO_HANDLE || is_shm()) return false;
  pollfd p{static_cast<int>(handle), POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void dxp_tcphdl_t::init_ops(int32_t shm) { ops = shm ? *dxp_shm_ops() : socket_ops; }

bool dxp_tcphdl_t::intr_pending() {
  // On a socket a cancel comes in the stream, where the reader finds it.
  return is_shm() && dxp_shm_cancel_seen(reinterpret_cast<dxp_shm_t *>(handle));
}

bool dxp_tcphdl_t::is_shm() const { return ops.send == dxp_shm_ops()->send && ops.send != nullptr; }

int32_t dxp_tcphdl_t::close(dxp_handle_t h) {
  if (tls != nullptr) bqnssl_close(&tls, h);
  if (h == DXP_NO_HANDLE) return 0;
  // An abortive close: the peer sees a reset, and no socket lingers in
  // TIME_WAIT behind a client that connects often.
  linger lg = {1, 0};
  if (ops.set_option != nullptr) ops.set_option(h, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  return ops.close != nullptr ? ops.close(h) : 0;
}

int32_t dxp_tcphdl_t::send_some(const void *buf, int32_t len) {
  os_set_last_error(0);
  if (tls != nullptr) return bqnssl_write(tls, buf, len);
  return ops.send(handle, buf, len, 0);
}

int32_t dxp_tcphdl_t::recv_some(void *buf, int32_t len) {
  os_set_last_error(0);
  if (tls != nullptr) return bqnssl_read(tls, buf, len);
  return ops.recv(handle, buf, len, 0);
}

// The code of a failed send or read (n <= 0), or 0 to try again; *want: the
// poll events to wait for first (0: try again at once).
static int32_t classify(bqnssl_sess_t *tls, int32_t n, bool sending, bool strict, int16_t *want) {
  *want = 0;
  if (tls != nullptr) {
    int32_t code = bqnssl_io_code(tls, n, sending);
    if (strict && code != 0 && code != TPE_ERR_NET_NO_DATA)
      return sending ? TPE_ERR_NET_SEND : TPE_ERR_NET_RECV;
    if (code == 0) *want = bqnssl_want(tls);
    return code;
  }
  uint32_t err = os_last_error();
  if (n == 0 && !sending) return err == OS_ERR_INTERRUPTED ? 0 : TPE_ERR_NET_NO_DATA;
  if (err == OS_ERR_WOULDBLOCK) *want = sending ? POLLOUT : POLLIN;
  if (err == OS_ERR_WOULDBLOCK || err == OS_ERR_INTERRUPTED) return 0;
  if (sending && err == DXP_SHM_ERR_NO_ROOM) return TPE_ERR_NET_NO_MEMORY;
  if (err == OS_ERR_CONNRESET && !strict) return TPE_ERR_NET_SERVER;
  return sending ? TPE_ERR_NET_SEND : TPE_ERR_NET_RECV;
}

static int32_t send_loop(dxp_tcphdl_t *xp, const uint8_t *buf, int32_t total, bool strict,
                         int32_t (dxp_tcphdl_t::*send_fn)(const void *, int32_t)) {
  int32_t done = 0;
  while (done < total) {
    int32_t n = (xp->*send_fn)(buf + done, total - done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0 && xp->tls == nullptr) continue;  // nothing written, no failure reported
    int16_t want = 0;
    int32_t code = classify(xp->tls, n, true, strict, &want);
    if (code == 0 && want != 0) code = xp->await(want, false);
    if (code != 0) return code;
  }
  return 0;
}

int32_t dxp_tcphdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t) { return 0; }
int32_t dxp_tcphdl_t::recv_body(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                                int32_t *) {
  return 0;
}
int32_t dxp_tcphdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t *, uint8_t **,
                               int32_t *) {
  return 0;
}

int32_t dxp_tcphdl_t::msg_send(const uint8_t *buf, int32_t total, bool strict) {
  cancel_posted.store(0, std::memory_order_relaxed);
  return send_loop(this, buf, total, strict, &dxp_tcphdl_t::send_some);
}

// Under TLS a posted cancel is written by this (the reading) thread while it
// waits for the answer; once the answer's header is in, the cancel is
// dropped, as the server would find the request already answered. A wait
// that the gate ends drops the connection: the socket is shut down, so that
// the server sees the end, and the descriptor stays until the transport goes.
int32_t dxp_tcphdl_t::await(int16_t events, bool reading) {
  for (;;) {
    int32_t rc = dxp_wait_fd(static_cast<int>(handle), events, -1);
    if (rc == DXP_WAIT_READY) return 0;
    if (rc < 0) {
      shutdown(static_cast<int>(handle), SHUT_RDWR);
      return rc;
    }
    if (reading && tls != nullptr && cancel_posted.exchange(0, std::memory_order_acquire) != 0) {
      uint8_t msg[sizeof cancel_msg];
      memcpy(msg, cancel_msg, sizeof msg);
      int32_t code = send_loop(this, msg, sizeof msg, false, &dxp_tcphdl_t::send_some);
      if (code != 0) return code;
    }
  }
}

int32_t dxp_tcphdl_t::read_full(uint8_t *buf, int32_t n, bool strict) {
  int32_t got = 0;
  return read_range(buf, n, n, strict, &got);
}

int32_t dxp_tcphdl_t::read_range(uint8_t *buf, int32_t n, int32_t max, bool strict, int32_t *got) {
  int32_t have = 0;
  if (spill_pos < spill_len) {
    int32_t k = spill_len - spill_pos < max ? spill_len - spill_pos : max;
    memcpy(buf, spill + spill_pos, static_cast<size_t>(k));
    spill_pos += k;
    have = k;
    if (spill_pos == spill_len) {
      free(spill);
      spill = nullptr;
      spill_pos = spill_len = 0;
    }
  }
  *got = have;
  while (have < n) {
    int32_t r = recv_some(buf + have, max - have);
    if (r > 0) {
      have += r;
      *got = have;
      continue;
    }
    // The same-host channel waits inside its receive; the gate may have
    // ended that wait.
    int32_t ended = r < 0 && is_shm() ? dxp_wait_state() : 0;
    if (ended != 0) return ended;
    int16_t want = 0;
    int32_t code = classify(tls, r, false, strict, &want);
    if (code == 0 && want != 0) code = await(want, true);
    if (code != 0) return code;
  }
  return 0;
}

int32_t dxp_tcphdl_t::hdr_read(uint8_t *buf, dnw_msghdr_t *hdr, int32_t *capacity, uint8_t **answer,
                               int32_t *answer_len) {
  *answer = nullptr;
  *answer_len = 0;
  ahead = 0;
  // The whole buffer may take the read; the server sends nothing unasked,
  // so what comes with the header is its body (anything beyond is kept).
  int32_t max = *capacity > DNW_HDR_SIZE ? *capacity : DNW_HDR_SIZE;
  // An answer is seldom in the moment its request has gone: on a socket, wait
  // for it first instead of trying a read that would find nothing. One asked
  // for earlier has usually come meanwhile.
  const bool due = answer_due;
  answer_due = false;
  if (!due && spill_pos == spill_len && ops.recv == socket_ops.recv && bqnssl_pending(tls) == 0) {
    int32_t code = await(POLLIN, true);
    if (code != 0) {
      *capacity = 0;
      return code;
    }
  }
  for (;;) {
    int32_t got = 0;
    int32_t code = read_range(buf, DNW_HDR_SIZE, max, false, &got);
    if (code != 0) {
      *capacity = 0;
      return code;
    }
    code = msghdr_accept(buf, request_id, hdr, answer_len);
    if (code != DNW_HDR_SKIP) {
      cancel_posted.store(0, std::memory_order_relaxed);
      if (code == 0)
        ahead = got - DNW_HDR_SIZE;
      else
        unread(buf + DNW_HDR_SIZE, got - DNW_HDR_SIZE);
      return code;
    }
    unread(buf + DNW_HDR_SIZE, got - DNW_HDR_SIZE);
  }
}

int32_t dxp_tcphdl_t::body_read(dnw_hdl_t *conn, const dnw_msghdr_t *hdr, uint8_t *buf, int32_t *capacity,
                                uint8_t **answer, int32_t *answer_len, bool strict) {
  *answer_len = 0;
  int32_t total = hdr->total;
  int32_t rest = total - DNW_HDR_SIZE;
  // Body bytes the header read brought along; those past this message's end
  // belong to the next one.
  int32_t have = ahead > 0 ? ahead : 0;
  ahead = 0;
  if (have > (rest > 0 ? rest : 0)) {
    int32_t keep = rest > 0 ? rest : 0;
    unread(buf + DNW_HDR_SIZE + keep, have - keep);
    have = keep;
  }
  uint8_t *block = nullptr;
  uint8_t *to = buf;
  if (total > *capacity) {
    block = answer_alloc(conn, total);
    *answer = block;
    if (block == nullptr) return TPE_ERR_NET_NO_MEMORY;
    *capacity = 0;
    *answer_len = total;
    memcpy(block, buf, static_cast<size_t>(DNW_HDR_SIZE + have));
    to = block;
  } else {
    *capacity = total;
  }
  peer_byte_order = buf[1];
  int32_t code = rest > have ? read_full(to + DNW_HDR_SIZE + have, rest - have, strict) : 0;
  if (code != 0) {
    answer_free(conn, block);
    *answer = nullptr;
    *answer_len = 0;
    *capacity = 0;
  }
  return code;
}

int32_t dxp_tcphdl_t::raw_send(const void *bytes, int32_t len) {
  // The same-host channel's handle is no socket: its cancel travels on the
  // channel's own side socket, and says which request it means.
  if (is_shm()) return dxp_shm_cancel(reinterpret_cast<dxp_shm_t *>(handle)) == 0 ? 0 : TPE_ERR_NET_SEND;
  if (tls != nullptr) {
    // Clear bytes inside a TLS stream would break it, and this thread must not
    // touch the session: the reader writes the cancel (see await).
    size_t n = static_cast<size_t>(len) < sizeof cancel_msg ? static_cast<size_t>(len) : sizeof cancel_msg;
    memcpy(cancel_msg, bytes, n);
    cancel_posted.store(1, std::memory_order_release);
    dxp_wait_wake();
    return 0;
  }
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  int32_t done = 0;
  while (done < len) {
    os_set_last_error(0);
    int32_t n = dxp_tcp_send(handle, p + done, len - done, 0);
    if (n > 0) {
      done += n;
      continue;
    }
    uint32_t err = os_last_error();
    if (n == 0 || err == OS_ERR_WOULDBLOCK || err == OS_ERR_INTERRUPTED) continue;
    return err == OS_ERR_CONNRESET ? TPE_ERR_NET_SERVER : TPE_ERR_NET_SEND;
  }
  return 0;
}

// --- dxp_rqtcphdl_t ----------------------------------------------------------------

dxp_rqtcphdl_t::dxp_rqtcphdl_t() { init_ops(0); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(dxp_handle_t h) : dxp_tcphdl_t(h) { init_ops(0); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(dxp_handle_t h, int32_t shm) : dxp_tcphdl_t(h) { init_ops(shm); }
dxp_rqtcphdl_t::dxp_rqtcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) : dxp_tcphdl_t(rec, code) {
  init_ops(0);
}

dxp_rqtcphdl_t::~dxp_rqtcphdl_t() {
  if (handle != DXP_NO_HANDLE)
    close(handle);
  else if (tls != nullptr)
    bqnssl_close(&tls, handle);
}

int32_t dxp_rqtcphdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *buf, int32_t total) {
  return msg_send(buf, total, false);
}

int32_t dxp_rqtcphdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *hdr, int32_t, uint8_t *buf, int32_t *capacity,
                                 uint8_t **answer, int32_t *answer_len) {
  return hdr_read(buf, hdr, capacity, answer, answer_len);
}

int32_t dxp_rqtcphdl_t::recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t, uint8_t *buf,
                                  int32_t *capacity, uint8_t **answer, int32_t *answer_len) {
  return body_read(conn, hdr, buf, capacity, answer, answer_len, false);
}

// --- dxp_rptcphdl_t ----------------------------------------------------------------

dxp_rptcphdl_t::dxp_rptcphdl_t() { init_ops(0); }
dxp_rptcphdl_t::dxp_rptcphdl_t(dxp_handle_t h) : dxp_tcphdl_t(h) { init_ops(0); }
dxp_rptcphdl_t::dxp_rptcphdl_t(const dxp_xport_rec_t *rec, int32_t *code) : dxp_tcphdl_t(rec, code) {
  init_ops(rec != nullptr && (rec->mode == 2 || rec->mode == 3));
}

dxp_rptcphdl_t::dxp_rptcphdl_t(int32_t nopts, const dxp_opt_t *opts, dxp_owner_cb_t cb, int32_t *code)
    : owner(cb) {
  int32_t shm = 0;
  for (int32_t i = 0; i < nopts; i++) {
    const dxp_opt_t &o = opts[i];
    char value[DXP_OPT_VALUE_SIZE + 1] = {};
    memcpy(value, o.value, DXP_OPT_VALUE_SIZE);
    long long v = -1;
    switch (o.letter) {
      case 'S':
        option_no = os_atoi(value);
        break;
      case 'a': {
        bqnssl_sess_t *sess = nullptr;
        memcpy(&sess, o.value, sizeof sess);
        set_tls(sess);
        break;
      }
      case 'h':
      case 's':
        if (sscanf(value, "%lld", &v) == 1) handle = v;
        if (o.letter == 's') shm = 1;
        break;
      case 'l':
        // A listening socket the child does not need, unless it serves
        // further connections on other threads.
        if (sscanf(value, "%lld", &v) == 1 && v != -1 && !tpe_sql_thread_enabled()) dxp_tcp_close(v);
        break;
      default:
        break;
    }
  }
  init_ops(shm);
  if (code != nullptr) *code = 0;
}

dxp_rptcphdl_t::~dxp_rptcphdl_t() {
  if (handle != DXP_NO_HANDLE)
    close(handle);
  else if (tls != nullptr)
    bqnssl_close(&tls, handle);
  if (owner != nullptr) owner(-1, 0, 0);
}

int32_t dxp_rptcphdl_t::send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *buf, int32_t total) {
  return msg_send(buf, total, true);
}

int32_t dxp_rptcphdl_t::recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t, uint8_t *buf,
                                  int32_t *capacity, uint8_t **answer, int32_t *answer_len) {
  return body_read(conn, hdr, buf, capacity, answer, answer_len, true);
}

int32_t dxp_rptcphdl_t::wait_data() {
  for (int32_t round = 0; round < XP_WAIT_ROUNDS; round++) {
    int32_t rc = ops.wait(&handle, 1, nullptr, 0, nullptr, 0, XP_WAIT_SECONDS);
    if (rc == 0 || rc == -2) return TPE_ERR_NET_IFACE;
    if (rc > 0) return 0;
  }
  return TPE_ERR_NET_IFACE;
}

int32_t dxp_rptcphdl_t::recv_hdr(dnw_hdl_t *, dnw_msghdr_t *hdr, int32_t, uint8_t *buf, int32_t *, uint8_t **,
                                 int32_t *answer_len) {
  for (;;) {
    // A request header may arrive in pieces: read until all 68 bytes are in.
    int32_t got = 0;
    while (got < DNW_HDR_SIZE) {
      os_set_last_error(0);
      int32_t n = recv_some(buf + got, DNW_HDR_SIZE - got);
      if (n > 0) {
        got += n;
        continue;
      }
      uint32_t err = os_last_error();
      if (tls != nullptr) {
        int32_t code = bqnssl_io_code(tls, n, false);
        if (code == 0) continue;
        return code == TPE_ERR_NET_NO_DATA ? code : TPE_ERR_NET_RECV;
      }
      if (n < 0 && err == OS_ERR_WOULDBLOCK) continue;
      if (n < 0 && err == OS_ERR_INTERRUPTED) return TPE_ERR_INTERRUPTED;
      return n < 0 ? TPE_ERR_NET_RECV : TPE_ERR_NET_NO_DATA;
    }
    int32_t code = msghdr_get(buf + DNW_HDR_OFFSET, hdr, msghdr_flag_of(buf));
    if (code == 0 && hdr->status == TPE_ERR_INTERRUPTED) {
      fputs("cancel pkt recv'd in peek \n", stderr);
      fflush(stderr);
      continue;
    }
    if (code == 0) *answer_len = hdr->total - DNW_HDR_SIZE;
    return code;
  }
}

int32_t dxp_rptcphdl_t::notify(int64_t a, int64_t b, int64_t c) {
  if (owner != nullptr) owner(a, b, c);
  return 0;
}

// --- factories ---------------------------------------------------------------------

int32_t dxp_rq_create(const char *target, const char *user, const char *password, const char *tls,
                      dxp_hdl_t **out, int32_t timeout) {
  dxp_target_kind_t kind;
  char buf[DXP_TARGET_MAX + 1] = {};
  kind.nettype = connstr_nettype();
  kind.protocol = connstr_protocol(target, buf);
  return dxp_rq_create_kind(kind, target, user, password, tls, out, timeout);
}

int32_t dxp_rq_create_kind(const dxp_target_kind_t &kind, const char *target, const char *user,
                           const char *password, const char *tls, dxp_hdl_t **out, int32_t timeout) {
  *out = nullptr;
  if (kind.nettype == 3) return TPE_ERR_NO_CONNECT;
  if (kind.host_valid == 0) return XP_ERR_BADHOST;
  if (kind.protocol == 1 || kind.protocol == 3) return TPE_ERR_LINK_FAILURE;
  if (kind.protocol < 0 || kind.protocol > 3) return XP_ERR_SERVICE;
  // Protocol 0 and network type 4 would have their target rewritten first;
  // what they become is nowhere settled, so they go on with the text as given.
  char copy[DXP_TARGET_MAX + 1] = {};
  snprintf(copy, sizeof copy, "%s", target != nullptr ? target : "");
  int32_t code = 0;
  dxp_rqtcphdl_t *xp = new dxp_rqtcphdl_t(copy, user, password, &code, tls, timeout);
  if (xp == nullptr) return TPE_ERR_NET_NO_MEMORY;
  if (code != 0) {
    // Whatever it opened is closed already; its caller has no use for it.
    delete xp;
    return code;
  }
  *out = xp;
  return 0;
}

int32_t dxp_rp_create(int32_t nopts, const dxp_opt_t *opts, dxp_owner_cb_t owner, dxp_hdl_t **out) {
  *out = nullptr;
  int32_t decider = 0;
  for (int32_t i = 0; i < nopts; i++)
    if (opts[i].letter == 'h' || opts[i].letter == 'q' || opts[i].letter == 's') decider = opts[i].letter;
  if (decider == 0 || decider == 'q') return TPE_ERR_NOT_IMPLEMENTED;
  int32_t code = 0;
  dxp_rptcphdl_t *xp = new dxp_rptcphdl_t(nopts, opts, owner, &code);
  if (xp == nullptr) return TPE_ERR_NET_NO_MEMORY;
  *out = xp;
  return code;
}
