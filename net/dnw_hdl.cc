#include "net/dnw_hdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dsn_msh.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_wait.h"
#include "public/generic/hm_heap.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

const dnw_iface_t netfns = {"netfns", 10};
const dnw_iface_t vdfns = {"vdfns", 10};
const dnw_iface_t netinit = {"netinit", 10};

namespace {

void *heap_block(int32_t n) { return n > 0 ? calloc(1, static_cast<size_t>(n)) : nullptr; }

// The process-wide part of the cancel state (the table in dnw_hdl.h).
std::atomic<uint32_t> command_epoch{0};
bool fetch_ahead_on = false;
std::atomic<uint32_t> kept_intr{0};

}  // namespace

void dnw_next_command() { command_epoch.fetch_add(1); }

void dnw_keep_interrupt() { kept_intr.store(command_epoch.load() + 1); }
void dnw_drop_kept_interrupt() { kept_intr.store(0); }
bool dnw_take_kept_interrupt() { return kept_intr.exchange(0) == command_epoch.load() + 1; }

void dnw_set_fetch_ahead(bool on) { fetch_ahead_on = on; }
bool dnw_fetch_ahead() { return fetch_ahead_on; }

dnw_hdl_t::~dnw_hdl_t() {
  delete xp;
  xp = nullptr;
  if (own_pool && pool != nullptr) {
    hmh_hdl_free(pool);
    delete pool;
  }
  pool = nullptr;
  delete spare_pool;
  spare_pool = nullptr;
  free(arena_base);
  free(do_ahead);
  free(do_ahead_buf);
  free(sendbuf);
  free(ahead_msg);
}

int32_t dnw_hdl_t::hdr_size() const {
  return DNW_PREFIX_SIZE + (xp != nullptr ? xp->xport_bytes() : DNW_XPORT_SIZE) + DNW_HDR_BODY_SIZE;
}

int32_t dnw_hdl_t::msh_flag() const {
  if (peer_version < DNW_PROTOCOL_VERSION) return DSN_FLAG_BIG_ENDIAN;
  return xp != nullptr && xp->needs_conversion() ? 1 : 0;
}

void *dnw_hdl_t::alloc(int32_t n) {
  if (n <= 0) return nullptr;
  if (pool != nullptr) return hmh_alloc(pool, static_cast<size_t>(n));
  return heap_block(n);
}

int32_t dnw_hdl_t::free_buf(void *block) {
  if (block == nullptr) return 0;
  if (pool != nullptr)
    hmh_itm_free(pool, block);
  else
    free(block);
  return 0;
}

uint8_t *dnw_hdl_t::get_sendbuf(int32_t n) {
  if (sendbuf_cap == 0) {
    sendbuf = static_cast<uint8_t *>(heap_block(DNW_SENDBUF_SIZE));
    if (sendbuf == nullptr) return nullptr;
    sendbuf_cap = DNW_SENDBUF_SIZE;
  }
  if (n > sendbuf_cap) {
    free(sendbuf);
    sendbuf = static_cast<uint8_t *>(heap_block(n));
    sendbuf_cap = sendbuf != nullptr ? n : 0;
  }
  return sendbuf;
}

void *dnw_hdl_t::arena_alloc(int32_t n) {
  if (arena_base != nullptr && n > 0) {
    uintptr_t cur = (reinterpret_cast<uintptr_t>(arena_cur) + 7) & ~uintptr_t{7};
    uintptr_t end = reinterpret_cast<uintptr_t>(arena_base) + static_cast<uint32_t>(arena_size);
    if (cur <= end && end - cur >= static_cast<uintptr_t>(n)) {
      uint8_t *block = reinterpret_cast<uint8_t *>(cur);
      arena_cur = block + n;
      memset(block, 0, static_cast<size_t>(n));
      return block;
    }
  }
  return alloc(n);
}

void dnw_hdl_t::keep_context(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total,
                             uint8_t *recv, int32_t *cap, uint8_t **ans, int32_t *ans_len, uint8_t *flag) {
  ctx_conn = this;
  ctx_iface = iface;
  ctx_op = op;
  ctx_send = send;
  ctx_total = total;
  ctx_recv = recv;
  ctx_cap = cap;
  ctx_ans = ans;
  ctx_ans_len = ans_len;
  ctx_flag = flag;
}

void dnw_hdl_t::write_header(dnw_msghdr_t *hdr, const dnw_iface_t *iface, int16_t op, uint8_t *send,
                             int32_t total, uint8_t flag) {
  xp->request_id = 0;
  msghdr_request(hdr, iface->name, iface->version, op, total - DNW_HDR_SIZE);
  msghdr_write(send, hdr, flag, peer_version);
}

int32_t dnw_hdl_t::send_rq_await_rp(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total,
                                    uint8_t *recv, int32_t *cap, uint8_t **ans, int32_t *ans_len,
                                    uint8_t *flag) {
  *ans = nullptr;
  *ans_len = 0;
  keep_context(iface, op, send, total, recv, cap, ans, ans_len, flag);
  if (xp == nullptr) return DNW_ERR_NET;
  dnw_msghdr_t hdr;
  write_header(&hdr, iface, op, send, total, *flag);

  // A request sent ahead is this call's when it is the same message.
  const bool early = ahead_len != 0 && iface == ahead_iface && op == ahead_op && total == ahead_len &&
                     memcmp(send, ahead_msg, static_cast<size_t>(total)) == 0;
  if (!early) {
    int32_t rc = begin_call();
    if (rc != 0) return rc;
  }
  // The answer has no bound of its own (a statement runs as long as it
  // runs); an interrupt gives it one, and a second one ends it (interrupt).
  // Within a connect, the connect's wait rules.
  dxp_wait_scope_t wait(this, 0);
  if (early) {
    ahead_len = 0;
    await_ahead();
  } else {
    int32_t rc = send_request(&hdr, send, total, wait.own());
    if (rc != 0) return rc;
  }
  return await_answer(recv, cap, ans, ans_len, flag, wait.own());
}

int32_t dnw_hdl_t::begin_call() {
  // Before any other message, the answer of the one sent ahead is read and
  // dropped.
  if (ahead_len != 0) {
    int32_t rc = drop_ahead();
    if (rc != 0) return rc;
  }
  // An interrupt of an earlier command (one that came while nothing ran, or
  // after that command's last answer) is dropped: it stops nothing now.
  if (intr_mark.exchange(MARK_NONE) != MARK_NONE && intr_epoch.load() == command_epoch.load()) {
    fflush(stdout);
    return DSN_ERR_INTERRUPTED;
  }
  // The stream lost its step in an earlier call: whatever came next would
  // be read as this call's answer.
  if (is_broken()) return DNW_ERR_NET;
  call_intr.store(0);
  return 0;
}

int32_t dnw_hdl_t::send_request(dnw_msghdr_t *hdr, uint8_t *send, int32_t total, bool own_wait) {
  int32_t rc = xp->send_msg(this, hdr, DNW_HDR_SIZE, send, total);
  if (rc != 0) {
    // No room for the message (a same-host window) means nothing went:
    // the stream is still in step.
    if (rc != DSN_ERR_NOMEM) mark_broken();
    busy_mark.store(BUSY_NONE);
    intr_mark.store(MARK_NONE);
    if (own_wait) report_drop(rc, false);
    return rc;
  }
  busy_mark.store(BUSY_WAITED);
  // An interrupt that came while the request was on its way only marked
  // itself: its cancel goes now that the request is out.
  cancel_pending();
  return 0;
}

int32_t dnw_hdl_t::await_answer(uint8_t *recv, int32_t *cap, uint8_t **ans, int32_t *ans_len, uint8_t *flag,
                                bool own_wait) {
  dnw_msghdr_t ahdr;
  int32_t body_len = 0;
  int32_t rc = xp->recv_hdr(this, &ahdr, DNW_HDR_SIZE, recv, cap, ans, &body_len);
  const bool header_in = rc == 0;
  if (header_in) rc = xp->recv_body(this, &ahdr, DNW_HDR_SIZE, recv, cap, ans, ans_len);
  // Until the whole answer is in, the request counts as in progress: a
  // server that stops in the middle of its answer gets the cancel too, and
  // with it the bound.
  busy_mark.store(BUSY_NONE);
  if (rc != 0) mark_broken();
  if (rc != 0 && (!header_in || rc == DXP_ERR_TIMEDOUT || rc == DXP_ERR_INTERRUPTED)) {
    const bool cancelled = intr_mark.exchange(MARK_NONE) == MARK_CANCELLED;
    *ans = nullptr;
    *ans_len = 0;
    if (own_wait) report_drop(rc, cancelled);
    return rc;
  }

  // A cancel message that is still being sent counts as pending.
  if (intr_mark.exchange(MARK_NONE) != MARK_NONE) {
    fflush(stdout);
    return DSN_ERR_INTERRUPTED;
  }
  if (rc == 0) *flag = *ans != nullptr ? (*ans)[0] : recv[0];
  cancel_flag.store(xp->needs_conversion() ? 1 : 0);
  return rc != 0 ? rc : ahdr.status;
}

int32_t dnw_hdl_t::send_ahead(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total,
                              uint8_t flag) {
  // An interrupt during the call that just ended (one the same-host channel
  // could not mark) stops the reading too: nothing more goes out for it.
  if (xp == nullptr || ahead_len != 0 || is_broken() || intr_mark.load() != MARK_NONE ||
      call_intr.load() != 0)
    return 0;
  if (total > ahead_cap) {
    auto *grown = static_cast<uint8_t *>(malloc(static_cast<size_t>(total)));
    // Without room to keep it for the comparison, nothing goes ahead.
    if (grown == nullptr) return 0;
    free(ahead_msg);
    ahead_msg = grown;
    ahead_cap = total;
  }
  dnw_msghdr_t hdr;
  write_header(&hdr, iface, op, send, total, flag);
  memcpy(ahead_msg, send, static_cast<size_t>(total));
  // Interrupts count from here: the wait for this answer is this request's.
  call_intr.store(0);
  dxp_wait_scope_t wait(this, 0);
  int32_t rc = xp->send_msg(this, &hdr, DNW_HDR_SIZE, send, total);
  if (rc != 0) {
    mark_broken();
    if (wait.own()) report_drop(rc, false);
    return rc;
  }
  ahead_iface = iface;
  ahead_op = op;
  ahead_len = total;
  busy_mark.store(BUSY_AHEAD);
  return 0;
}

void dnw_hdl_t::await_ahead() {
  // The answer was asked for a while ago: read before waiting.
  xp->answer_due = true;
  busy_mark.store(BUSY_WAITED);
  // A second interrupt since the request went ends the wait at once.
  if (call_intr.load() > 1) {
    dxp_wait_abort(this);
    return;
  }
  // An interrupt that came while the caller printed marked itself only: the
  // cancel goes now that the caller waits, unless the answer is in already.
  if (!xp->answer_ready()) cancel_pending();
}

void dnw_hdl_t::cancel_pending() {
  uint8_t pending = MARK_PENDING;
  if (intr_mark.load() == MARK_PENDING && intr_mark.compare_exchange_strong(pending, MARK_SENDING))
    send_cancel(MARK_PENDING);
}

int32_t dnw_hdl_t::drop_ahead() {
  ahead_len = 0;
  dxp_wait_scope_t wait(this, 0);
  await_ahead();
  // The header alone fits here; the body gets a block of its own.
  uint8_t head[DNW_HDR_SIZE];
  int32_t cap = DNW_HDR_SIZE;
  uint8_t *block = nullptr;
  int32_t block_len = 0;
  dnw_msghdr_t h;
  int32_t rc = xp->recv_hdr(this, &h, DNW_HDR_SIZE, head, &cap, &block, &block_len);
  if (rc == 0) rc = xp->recv_body(this, &h, DNW_HDR_SIZE, head, &cap, &block, &block_len);
  free_buf(block);
  busy_mark.store(BUSY_NONE);
  if (rc != 0) {
    mark_broken();
    // Only a wait that a bound or a second interrupt ended is reported, and
    // only then is the mark taken.
    if (rc == DXP_ERR_TIMEDOUT || rc == DXP_ERR_INTERRUPTED) {
      bool cancelled = intr_mark.exchange(MARK_NONE) == MARK_CANCELLED;
      if (wait.own()) report_drop(rc, cancelled);
    }
  }
  return rc;
}

void dnw_hdl_t::report_drop(int32_t rc, bool cancelled) {
  if (rc == DXP_ERR_TIMEDOUT)
    tpe_log(0, "no answer %d seconds after the %s: the connection is dropped\n", DXP_CANCEL_SECONDS,
            cancelled ? "cancel" : "interrupt");
  else if (rc == DXP_ERR_INTERRUPTED)
    tpe_log(0, "a second interrupt: the connection is dropped\n");
  else
    return;
  tpe_log_flush();
}

int32_t dnw_hdl_t::send_cancel(uint8_t unsent) {
  msghdr_cancel(cancel_msg, cancel_flag.load());
  int32_t rc = xp->raw_send(cancel_msg, DNW_HDR_SIZE);
  uint8_t sending = MARK_SENDING;
  // The call may have ended meanwhile and taken the mark; then it stays
  // taken, and the wait it had is over: a bound now would fall on the next
  // call's wait.
  bool waits =
      intr_mark.compare_exchange_strong(sending, rc == 0 ? static_cast<uint8_t>(MARK_CANCELLED) : unsent);
  // The server has the cancel: its answer may take this long still, counted
  // from now (a bound that an interrupt during the send set is replaced).
  if (rc == 0 && waits) dxp_wait_rebound(this, DXP_CANCEL_SECONDS);
  return rc;
}

int32_t dnw_hdl_t::interrupt() {
  intr_epoch.store(command_epoch.load());
  // A second interrupt while the same call waits ends the wait and drops the
  // connection: the server has had its cancel, or none can reach it.
  if (call_intr.fetch_add(1) > 0 && dxp_wait_abort(this)) {
    dnw_drop_kept_interrupt();
    return 0;
  }
  uint8_t none = MARK_NONE;
  if (busy_mark.load() == BUSY_WAITED && xp != nullptr &&
      intr_mark.compare_exchange_strong(none, MARK_SENDING)) {
    dnw_drop_kept_interrupt();  // a running call takes the interrupt
    return send_cancel(MARK_NONE);
  }
  // A request sent ahead gets its cancel only once a call waits for its
  // answer (await_ahead): the answer is usually in by then.
  none = MARK_NONE;
  intr_mark.compare_exchange_strong(none, MARK_PENDING);
  // The call may have begun to wait meanwhile, after it looked for this mark
  // (cancel_pending): then the cancel goes from here. Either side marks
  // first and looks second, so one of them sees the other.
  uint8_t pending = MARK_PENDING;
  if (busy_mark.load() == BUSY_WAITED && xp != nullptr &&
      intr_mark.compare_exchange_strong(pending, MARK_SENDING) && send_cancel(MARK_PENDING) == 0) {
    dnw_drop_kept_interrupt();
    return 0;
  }
  // A call still sending (a server that does not read) ends after the bound.
  if (dxp_wait_bound(this, DXP_CANCEL_SECONDS)) dnw_drop_kept_interrupt();
  return 0;
}

int32_t dnw_rq_create(const char *target, const char *user, const char *password, const char *tls,
                      int32_t timeout, dnw_hdl_t **out) {
  *out = nullptr;
  dxp_hdl_t *xp = nullptr;
  int32_t rc = dxp_rq_create(target, user, password, tls, &xp, timeout);
  if (rc != 0) {
    delete xp;
    return rc;
  }
  dnw_hdl_t *conn = new dnw_hdl_t;
  if (conn == nullptr) {
    delete xp;
    return DSN_ERR_NOMEM;
  }
  conn->xp = xp;
  if (conn->get_sendbuf(DNW_SENDBUF_SIZE) == nullptr) {
    delete conn;
    return DSN_ERR_NOMEM;
  }
  *out = conn;
  return 0;
}

int32_t dnw_hdl_create(dxp_hdl_t *xp, int32_t own_pool, dnw_hdl_t **out) {
  *out = nullptr;
  dnw_hdl_t *conn = new dnw_hdl_t;
  if (conn == nullptr) return TPE_ERR_NO_MEMORY;
  conn->xp = xp;
  if (own_pool != 0) {
    conn->pool = new hm_hdl_t(1);
    conn->own_pool = conn->pool != nullptr;
  }
  *out = conn;
  return 0;
}

int32_t dnw_hdl_delete(dnw_hdl_t *conn) {
  delete conn;
  return 0;
}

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

dnw_pool_scope_t::dnw_pool_scope_t(dnw_hdl_t *conn) : conn_(conn) {
  if (conn_ == nullptr) return;
  prev_ = conn_->get_pool();
  heap_ = conn_->spare_pool;
  conn_->spare_pool = nullptr;
  if (heap_ == nullptr) heap_ = new hm_hdl_t(1);
  conn_->set_pool(heap_);
}

dnw_pool_scope_t::~dnw_pool_scope_t() {
  if (conn_ == nullptr) return;
  if (heap_ != nullptr) {
    hmh_hdl_free(heap_);
    // Emptied, it is as good as a fresh one for the connection's next call.
    if (conn_->spare_pool == nullptr && heap_->data != nullptr)
      conn_->spare_pool = heap_;
    else
      delete heap_;
  }
  conn_->set_pool(prev_);
}
