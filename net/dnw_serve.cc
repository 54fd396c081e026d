// The replier's half of the connection: its creation with arena and
// do-ahead storage, the request loop `serve`, and the transport factory by
// mode. The client never runs any of it; the test peers do.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_msh.h"
#include "net/iface_reg.h"
#include "net/sockets/dxp_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {

// Size of the request buffer and of the answer buffer in `serve`; no handler can answer with more
// than this, header included.
constexpr int32_t SERVE_BUF = 50000;
constexpr int32_t DA_DEFAULT_KB = 100;
constexpr int32_t DA_MIN_KB = 10;
constexpr int32_t DA_MAX_KB = 10000;
constexpr int32_t DO_AHEAD_REC = 128;
constexpr int32_t DO_AHEAD_EXTRA = 1456;
constexpr int32_t SERVE_ONE = 2;           // mode bit: serve one request
constexpr int32_t ERR_PEER_GONE = -17530;  // a header read that ends the loop with an answer

// Set by `serve` and read through `dnw_cntl_mark`; nothing sets it back to 0. Being atomic, it can
// be read from another thread while `serve` runs.
std::atomic<int32_t> g_cntl_mark{0};

int32_t da_kb() {
  const char *v = os_getenv("YV_SVR_DA_BUFFER");
  if (v == nullptr) return DA_DEFAULT_KB;
  const long kb = strtol(v, nullptr, 10);
  // A value out of range gives the default and not the nearest limit: 20000 yields 100, and so
  // does "abc", which parses as 0. The test is made on the `long`, before narrowing, so a huge
  // number cannot wrap into the range.
  return kb >= DA_MIN_KB && kb <= DA_MAX_KB ? static_cast<int32_t>(kb) : DA_DEFAULT_KB;
}

// The header of an answer to `req`, written at the start of `msg`.
void answer_header(uint8_t *msg, const dnw_msghdr_t *req, int32_t status, int32_t total, uint8_t flag,
                   int32_t peer_version) {
  dnw_msghdr_t h;
  // `msghdr_request` adds the 68 header bytes again, so they are taken off here. It also zeroes
  // the status, which is why the status is set after it.
  msghdr_request(&h, req->name, req->version, req->op, total - DNW_HDR_SIZE);
  h.status = status;
  msghdr_write(msg, &h, flag, peer_version);
}

}  // namespace

int32_t dnw_svr_da_bytes() { return da_kb() * 1024; }

// The arena starts empty, with the cursor at its base, and zero-filled. On failure the connection
// is left for the caller to delete.
int32_t dnw_arena_setup(dnw_hdl_t *conn) {
  const int32_t size = dnw_svr_da_bytes();
  conn->arena_base = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(size)));
  if (conn->arena_base == nullptr) return DSN_ERR_NOMEM;
  conn->arena_cur = conn->arena_base;
  conn->arena_size = size;
  return 0;
}

int32_t dnw_rp_create(int32_t nopts, const dxp_opt_t *opts, dxp_owner_cb_t owner, dnw_hdl_t **out) {
  *out = nullptr;
  dxp_hdl_t *xp = nullptr;
  int32_t rc = dxp_rp_create(nopts, opts, owner, &xp);
  if (rc != 0) {
    // The creation may fail with or without having set `xp`; deleting covers both cases.
    delete xp;
    return rc;
  }
  auto *conn = new dnw_hdl_t;
  if (conn == nullptr) {
    delete xp;
    return DSN_ERR_NOMEM;
  }
  // From here on the failure paths delete `conn` alone and no longer touch `xp`.
  conn->xp = xp;
  if (dnw_arena_setup(conn) != 0) {
    delete conn;
    return DSN_ERR_NOMEM;
  }
  const char *ahead = os_getenv("YV_DO_AHEAD");
  // Only the first letter counts: "yes" and "Y" switch the storage on, "1" or an unset variable
  // leaves it off.
  if (ahead != nullptr && (ahead[0] == 'Y' || ahead[0] == 'y')) {
    conn->do_ahead = calloc(1, DO_AHEAD_REC);
    conn->do_ahead_buf =
        static_cast<uint8_t *>(calloc(1, static_cast<size_t>(da_kb()) * 1024 + DO_AHEAD_EXTRA));
    if (conn->do_ahead == nullptr || conn->do_ahead_buf == nullptr) {
      delete conn;
      return DSN_ERR_NOMEM;
    }
  }
  *out = conn;
  return 0;
}

int32_t dnw_xp_create(int32_t mode, dxp_handle_t *handle, dxp_hdl_t **out) {
  dxp_xport_rec_t rec;
  rec.mode = mode;
  rec.handle = handle;
  int32_t code = 0;
  // Modes 0 and 2 build the requester's transport, any other mode the replier's. A nonzero `code`
  // is returned with `*out` still set, so the caller has an object to dispose of even then.
  if (mode == 0 || mode == 2)
    *out = new dxp_rqtcphdl_t(&rec, &code);
  else
    *out = new dxp_rptcphdl_t(&rec, &code);
  return *out == nullptr ? TPE_ERR_NO_MEMORY : code;
}

int32_t dnw_cntl_mark() { return g_cntl_mark.load(); }

// Handles one request per turn: receive header and body, look up the handler by the header, run
// it, send its answer. `result` both stops the loop and is returned, so 0 comes back only when the
// mode asks for a single request.
int32_t dnw_hdl_t::serve(const iface_reg_t *reg, int32_t mode) {
  uint8_t *rbuf = static_cast<uint8_t *>(calloc(1, SERVE_BUF));
  uint8_t *abuf = static_cast<uint8_t *>(calloc(1, SERVE_BUF));
  int32_t result = 0;
  if (rbuf == nullptr || abuf == nullptr || xp == nullptr) result = DSN_ERR_NOMEM;
  while (result == 0) {
    dnw_pool_scope_t lend(this);
    dnw_msghdr_t hdr;
    int32_t cap = SERVE_BUF;
    uint8_t *big = nullptr;
    int32_t len = 0;
    int32_t rc = xp->recv_hdr(this, &hdr, DNW_HDR_SIZE, rbuf, &cap, &big, &len);
    if (rc == DSN_ERR_WIDECHAR || rc == ERR_PEER_GONE) {
      // The peer gets a bare 68-byte header carrying the error. The outcome of this send is
      // ignored, since the loop ends with `rc` either way.
      answer_header(abuf, &hdr, rc, DNW_HDR_SIZE, rbuf[0], peer_version);
      xp->send_msg(this, &hdr, DNW_HDR_SIZE, abuf, DNW_HDR_SIZE);
      result = rc;
      break;
    }
    if (rc == 0) rc = xp->recv_body(this, &hdr, DNW_HDR_SIZE, rbuf, &cap, &big, &len);
    if (rc != 0) {
      result = rc;
      break;
    }
    // A request is either in `big`, with its length in `len`, or in `rbuf`, with its length in
    // `cap`. That is why `cap` is set anew on each turn.
    const uint8_t *req = big != nullptr ? big : rbuf;
    const int32_t req_len = big != nullptr ? len : cap;
    dnw_iface_fn_t fn = iface_reg_lookup_hdr(reg, &hdr);
    if (fn == nullptr) {
      result = DSN_ERR_IFACE;
      break;
    }
    int32_t alen = DNW_HDR_SIZE;
    const int32_t status = fn(this, req, req_len, req[0], abuf, SERVE_BUF, &alen);
    // A length outside 68 to 50000 is replaced by 68, so the peer still receives the handler's
    // status, without a body.
    if (alen < DNW_HDR_SIZE || alen > SERVE_BUF) alen = DNW_HDR_SIZE;
    // The header is written after the handler has run, because it needs the status and final
    // length. It must also precede `free_buf`, since `req` may point into `big`.
    answer_header(abuf, &hdr, status, alen, req[0], peer_version);
    free_buf(big);
    rc = xp->send_msg(this, &hdr, DNW_HDR_SIZE, abuf, alen);
    if (rc != 0) {
      result = rc;
      break;
    }
    if (mode & SERVE_ONE) {
      // The mark is raised only in single-request mode, and only after the answer has been sent.
      if (strcmp(hdr.name, "cntl_iface") == 0 && hdr.op == 2) g_cntl_mark.store(1);
      break;
    }
  }
  free(rbuf);
  free(abuf);
  return result;
}
