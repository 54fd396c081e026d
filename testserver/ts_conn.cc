// A connection: its reads and answers, its logon and its SQL operations.
#include "testserver/ts_conn.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/iface_reg.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_shm_server.h"
#include "public/os/os_error.h"
#include "public/os/tpe_errcode.h"
#include "testserver/ts_sql.h"
#include "testserver/ts_state.h"
#include "testserver/ts_wire.h"

namespace {

constexpr uint32_t TS_MAX_MESSAGE = 64u << 20;  // the largest request accepted
constexpr int32_t TS_IFACE_VERSION = 10;
constexpr size_t TS_READ_BUF = 65536;  // a request up to this size is read with one call

int64_t ts_now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum : int16_t {
  OP_ATTACH = 1,
  OP_EXEC = 2,
  OP_GETDATA = 4,
  OP_FETCH = 5,
  OP_DESCRIBE_PARAM = 7,
  OP_TM = 8,
  OP_EXEC11 = 10,
  OP_FETCH2 = 12,
  OP_DESCRIBE2 = 13,
  OP_FETCH3 = 14,
  OP_FETCH4 = 15,
};

// The items of a SQL request before its operation's own record.
struct ts_sql_head_t {
  int32_t type = 0;  // the request type: 0 prepare, 6 close, 26 open, other executes
  ts_tm_t tm;
  ts_stmt_key_t key;
  int32_t inout = 0;  // fetch 3 and 4: echoed in the answer
  std::string text;
  bool mid_close = false;  // the close-mid-answer fault cuts this answer
};

// A connection is the replier's handle on a replier transport: a socket, or
// the same-host channel. Requests are read here, through the transport's
// single reads, into a buffer of our own, so that a request's header and
// body usually take one call and a cancel can be looked for while a
// statement runs; the registry picks the function that serves each one.
struct ts_conn_t : public dnw_hdl_t {
  ts_server_t *srv = nullptr;
  int fd = -1;
  bool same_host = false;
  int id = 0;
  iface_reg_t *reg = nullptr;  // this connection's own: a registry serves one thread
  ts_session_t session;
  ts_logon_t logon;
  enum { ATTACH, PROOF_SHA, DH_REQ2, PROOF_DH, READY, REFUSED } stage = ATTACH;
  const ts_user_t *user = nullptr;
  std::string user_name;
  bool user_seen = false;  // a user statement has come (the exit faults)
  ts_wire_mode_t mode;
  ts_out_t out;
  ts_batch_t batch;  // kept between fetches: its buffers are reused
  std::vector<ts_fetch_col_t> fetch_cols;
  int cancels = 0;

  // The batch of a cursor's next FETCH, stepped right after the answer that
  // said more rows are to come, while the client prints (a server's
  // do-ahead). That FETCH, asking for the same rows of the same statement in
  // the same form, is answered from it at once, with whatever stepping it
  // met (an error included). A CLOSE, OPEN, prepare or execute of that
  // statement and the end of the transaction drop it unsent; a FETCH that
  // asks otherwise drops it too and steps afresh (its rows are skipped, as
  // they were read).
  struct ahead_t {
    bool wanted = false;  // the answer just built says more rows are to come
    bool full = false;    // `batch` and `ca` hold the stepped answer
    int16_t op = 0;
    ts_stmt_key_t key;
    int32_t rows_asked = 0;
    std::vector<ts_fetch_col_t> cols;
    ts_batch_t batch;
    ts_ca_t ca;
  } ahead;

  // What the loop does after a served function returned: send the answer
  // built in `out` under the returned status, nothing (the function sent
  // it), or close the connection without an answer.
  enum { ANSWER, SENT, CLOSE } after = ANSWER;
  int16_t req_op = 0;

  std::vector<uint8_t> rbuf = std::vector<uint8_t>(TS_READ_BUF);
  size_t rpos = 0, rend = 0;
  std::vector<uint8_t> big;  // a request larger than rbuf

  ~ts_conn_t() override { iface_reg_free(reg); }

  dxp_tcphdl_t *tp() const { return static_cast<dxp_tcphdl_t *>(xp); }
  bqnssl_sess_t *tls() const { return tp()->tls; }

  // One read of what the transport has -> bytes read, or 0 when the
  // connection is over (end of data, a failure, or the server stopping).
  size_t read_some(uint8_t *to, size_t room) {
    int32_t want = room > (1u << 30) ? (1 << 30) : static_cast<int32_t>(room);
    // A FETCH that a stepped batch waits for comes within microseconds of
    // its answer: look for it awake a moment before sleeping on the socket.
    if (!same_host && ahead.full && srv->awake_ns > 0) {
      const int64_t until = ts_now_ns() + srv->awake_ns;
      do {
        int32_t got = tls() != nullptr ? tp()->recv_some(to, want)
                                       : tp()->ops.recv(tp()->handle, to, want, MSG_DONTWAIT);
        if (got > 0) return static_cast<size_t>(got);
        if (got == 0 && tls() == nullptr) return 0;
        // The client may share this CPU: let it run.
        sched_yield();
      } while (ts_now_ns() < until && !srv->stopping.load(std::memory_order_relaxed));
    }
    for (;;) {
      if (srv->stopping.load(std::memory_order_relaxed)) return 0;
      int32_t got = tp()->recv_some(to, want);
      // A stop wakes a same-host read with nothing in the window.
      if (srv->stopping.load(std::memory_order_relaxed)) return 0;
      if (got > 0) return static_cast<size_t>(got);
      if (tls() != nullptr) {
        if (bqnssl_io_code(tls(), got, false) != 0) return 0;
        // The session's socket does not block: wait for it rather than spin
        // (a stop shuts the socket down, which ends the wait).
        pollfd pf{fd, bqnssl_want(tls()), 0};
        poll(&pf, 1, -1);
        continue;
      }
      if (got < 0 && os_last_error() == OS_ERR_INTERRUPTED) continue;
      return 0;
    }
  }

  // Moves the unread bytes to the front of rbuf.
  void compact() {
    memmove(rbuf.data(), rbuf.data() + rpos, rend - rpos);
    rend -= rpos;
    rpos = 0;
  }

  // At least n unread bytes in rbuf (n <= its size).
  bool fill(size_t n) {
    if (rend - rpos >= n) return true;
    if (rbuf.size() - rpos < n) compact();
    while (rend - rpos < n) {
      size_t got = read_some(rbuf.data() + rend, rbuf.size() - rend);
      if (got == 0) return false;
      rend += got;
    }
    return true;
  }

  // The next request, header and body in one piece -> its bytes, or null
  // when the connection is over or the header is bad (logged).
  const uint8_t *next_request(dnw_msghdr_t *h) {
    if (rpos == rend) rpos = rend = 0;
    if (!fill(DNW_HDR_SIZE)) return nullptr;
    const uint8_t *hdr = rbuf.data() + rpos;
    int32_t flag = hdr[0] == 1 ? 1 : 0;
    msghdr_clear(h);
    if (msghdr_get(hdr + DNW_HDR_OFFSET, h, flag) != 0 || hdr[2] != 0 ||
        static_cast<uint32_t>(h->total) > TS_MAX_MESSAGE) {
      srv->logf("conn=%d bad header: closed", id);
      return nullptr;
    }
    size_t total = static_cast<size_t>(h->total);
    // The cancel probe reads behind the request while it is served: keep a
    // header's room after it, else serve it from a copy.
    if (total + DNW_HDR_SIZE <= rbuf.size()) {
      if (rbuf.size() - rpos < total + DNW_HDR_SIZE) compact();
      if (!fill(total)) return nullptr;
      const uint8_t *msg = rbuf.data() + rpos;
      rpos += total;
      return msg;
    }
    big.resize(total);
    size_t have = rend - rpos < total ? rend - rpos : total;
    memcpy(big.data(), rbuf.data() + rpos, have);
    rpos += have;
    compact();  // the probe's room
    while (have < total) {
      size_t got = read_some(big.data() + have, total - have);
      if (got == 0) return nullptr;
      have += got;
    }
    return big.data();
  }

  bool write_full(const void *p, size_t n) {
    return xp->send_msg(this, nullptr, DNW_HDR_SIZE, static_cast<uint8_t *>(const_cast<void *>(p)),
                        static_cast<int32_t>(n)) == 0;
  }

  // A cancel message waiting at the head of the stream is taken; anything
  // else that has come stays for the loop. Never waits on a plain socket.
  // The same-host client's cancel comes beside the window, naming the
  // request it means.
  bool probe_cancel() {
    // A stopping server ends the statement as a cancel would.
    if (srv->stopping.load(std::memory_order_relaxed)) return true;
    if (same_host) return xp->intr_pending() && took_cancel();
    if (rend - rpos < DNW_HDR_SIZE && rend < rbuf.size()) {
      int32_t room = static_cast<int32_t>(rbuf.size() - rend);
      int32_t got;
      if (tls() != nullptr) {
        // A TLS read waits for a whole record: only when bytes have come.
        pollfd pf{fd, POLLIN, 0};
        if (bqnssl_pending(tls()) == 0 && poll(&pf, 1, 0) <= 0) return false;
        got = tp()->recv_some(rbuf.data() + rend, room);
      } else {
        got = tp()->ops.recv(tp()->handle, rbuf.data() + rend, room, MSG_DONTWAIT);
      }
      if (got > 0) rend += static_cast<size_t>(got);
    }
    if (rend - rpos < DNW_HDR_SIZE || !is_cancel(rbuf.data() + rpos)) return false;
    rpos += DNW_HDR_SIZE;
    return took_cancel();
  }

  bool took_cancel() {
    cancels++;
    srv->logf("conn=%d cancel", id);
    return true;
  }

  static bool is_cancel(const uint8_t *h) {
    int32_t flag = h[0] == 1 ? 1 : 0;
    return static_cast<int32_t>(dsn_get32(h + 64, flag)) == TPE_ERR_INTERRUPTED &&
           static_cast<int32_t>(dsn_get32(h + 8, flag)) == DNW_HDR_SIZE;
  }

  void begin_answer() {
    out.reset(mode.flag);
    out.grow(DNW_HDR_SIZE);
  }

  bool send_answer(const char *iface, int16_t op, int32_t status) {
    ts_answer_header(&out, mode, iface, op, status);
    if (srv->opts.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(srv->opts.delay_ms));
    if (write_full(out.data(), out.size())) return true;
    // A same-host answer too large for the window in use, whose larger one
    // /dev/shm has no room for: the request fails with a bare answer that
    // fits, and the connection goes on.
    if (!same_host || os_last_error() != DXP_SHM_ERR_NO_ROOM) return false;
    srv->logf("conn=%d answer of %zu bytes: no room in /dev/shm", id, out.size());
    begin_answer();
    ts_answer_header(&out, mode, iface, op, TPE_ERR_NET_NO_MEMORY);
    return write_full(out.data(), out.size());
  }

  // Ends the connection without an answer (bad input; logged by the caller).
  int32_t drop() {
    after = CLOSE;
    return 0;
  }

  bool register_functions();
  void run();
  // Steps the batch the answer just sent promised (see ahead_t).
  void step_ahead();
  bool ahead_matches(int16_t op, const ts_stmt_key_t &key, int32_t rows_asked,
                     const std::vector<ts_fetch_col_t> &cols) const;
  void drop_ahead(const ts_stmt_key_t *key);
  bool serve_one(const uint8_t *msg, const dnw_msghdr_t &h);
  int32_t netinit(ts_in_t *in);
  int32_t attach(ts_in_t *in);
  int32_t final_answer(bool ok);

  // The SQL operations of netfns, one each.
  int32_t serve_exec(ts_in_t *in) { return exec(OP_EXEC, in); }
  int32_t serve_getdata(ts_in_t *in);
  int32_t serve_fetch(ts_in_t *in) { return fetch(OP_FETCH, in); }
  int32_t serve_describe_param(ts_in_t *in) { return describe(OP_DESCRIBE_PARAM, in); }
  int32_t serve_tm(ts_in_t *in);
  int32_t serve_exec11(ts_in_t *in);
  int32_t serve_fetch2(ts_in_t *in) { return fetch(OP_FETCH2, in); }
  int32_t serve_describe2(ts_in_t *in) { return describe(OP_DESCRIBE2, in); }
  int32_t serve_fetch3(ts_in_t *in) { return fetch(OP_FETCH3, in); }
  int32_t serve_fetch4(ts_in_t *in) { return fetch(OP_FETCH4, in); }
  // What the execute, fetch and describe operations share between their
  // forms.
  int32_t exec(int16_t op, ts_in_t *in);
  int32_t fetch(int16_t op, ts_in_t *in);
  int32_t describe(int16_t op, ts_in_t *in);
  // The head every SQL request but the transaction request begins with;
  // false after logging a bad body.
  bool read_head(int16_t op, ts_in_t *in, ts_sql_head_t *h);
  // After the head: the faults of the first user statement. True when the
  // exit fault has written the whole answer.
  bool start_sql(int16_t op, ts_sql_head_t *h);
  // The SQLCA (a cancel's when one came), the closing unit and the log line.
  int32_t end_sql(int16_t op, const ts_sql_head_t &h, ts_ca_t ca, int32_t rows);
  void log_req(int16_t op, int32_t type, const ts_stmt_key_t *key, const std::string &text, int32_t rows,
               int32_t sqlcode) {
    if (srv->log == nullptr) return;
    srv->logf("conn=%d op=%d type=%d id=%s rows=%d sqlcode=%d text=%s", id, op, type,
              key != nullptr ? ts_stmt_key_text(*key).c_str() : "-", rows, sqlcode, text.c_str());
  }
};

// The registered functions. Answers grow with what they carry, so each
// builds its answer in the connection's own buffer; the answer arguments of
// the registry's signature stay unused.
ts_conn_t *conn_of(dnw_hdl_t *c) { return static_cast<ts_conn_t *>(c); }

int32_t fn_netinit(dnw_hdl_t *c, const uint8_t *rq, int32_t len, uint8_t flag, uint8_t *, int32_t,
                   int32_t *alen) {
  ts_in_t in(rq + DNW_HDR_SIZE, static_cast<size_t>(len - DNW_HDR_SIZE), flag == 1 ? 1 : 0);
  int32_t st = conn_of(c)->netinit(&in);
  *alen = static_cast<int32_t>(conn_of(c)->out.size());
  return st;
}

int32_t fn_attach(dnw_hdl_t *c, const uint8_t *rq, int32_t len, uint8_t flag, uint8_t *, int32_t,
                  int32_t *alen) {
  ts_in_t in(rq + DNW_HDR_SIZE, static_cast<size_t>(len - DNW_HDR_SIZE), flag == 1 ? 1 : 0);
  int32_t st = conn_of(c)->attach(&in);
  *alen = static_cast<int32_t>(conn_of(c)->out.size());
  return st;
}

// One SQL operation: its request is served only after the logon.
template <int32_t (ts_conn_t::*serve)(ts_in_t *)>
int32_t fn_sql(dnw_hdl_t *c, const uint8_t *rq, int32_t len, uint8_t flag, uint8_t *, int32_t,
               int32_t *alen) {
  ts_conn_t *conn = conn_of(c);
  if (conn->stage != ts_conn_t::READY) {
    conn->srv->logf("conn=%d op=%d before logon: closed", conn->id, conn->req_op);
    return conn->drop();
  }
  ts_in_t in(rq + DNW_HDR_SIZE, static_cast<size_t>(len - DNW_HDR_SIZE), flag == 1 ? 1 : 0);
  int32_t st = (conn->*serve)(&in);
  *alen = static_cast<int32_t>(conn->out.size());
  return st;
}

bool ts_conn_t::register_functions() {
  // Operations the client never sends (3, 6, 9, 11, every other interface)
  // have no function: the loop answers them "not served".
  dnw_iface_fn_t init_fns[3] = {nullptr, nullptr, fn_netinit};
  dnw_iface_fn_t fns[OP_FETCH4 + 1] = {};
  fns[OP_ATTACH] = fn_attach;
  fns[OP_EXEC] = fn_sql<&ts_conn_t::serve_exec>;
  fns[OP_GETDATA] = fn_sql<&ts_conn_t::serve_getdata>;
  fns[OP_FETCH] = fn_sql<&ts_conn_t::serve_fetch>;
  fns[OP_DESCRIBE_PARAM] = fn_sql<&ts_conn_t::serve_describe_param>;
  fns[OP_TM] = fn_sql<&ts_conn_t::serve_tm>;
  fns[OP_EXEC11] = fn_sql<&ts_conn_t::serve_exec11>;
  fns[OP_FETCH2] = fn_sql<&ts_conn_t::serve_fetch2>;
  fns[OP_DESCRIBE2] = fn_sql<&ts_conn_t::serve_describe2>;
  fns[OP_FETCH3] = fn_sql<&ts_conn_t::serve_fetch3>;
  fns[OP_FETCH4] = fn_sql<&ts_conn_t::serve_fetch4>;
  dnw_iface_desc_t d_init{"netinit", TS_IFACE_VERSION, 2, init_fns};
  dnw_iface_desc_t d_fns{"netfns", TS_IFACE_VERSION, OP_FETCH4, fns};
  return iface_reg_create(&reg) == 0 && iface_reg_add(reg, &d_init) == 0 && iface_reg_add(reg, &d_fns) == 0;
}

void ts_conn_t::run() {
  mode.flag = srv->opts.flag;
  mode.peer_version = srv->opts.peer_version;
  session.set_cancel_probe([this] { return probe_cancel(); });
  if (!register_functions()) {
    srv->logf("conn=%d no registry", id);
    return;
  }
  for (;;) {
    dnw_msghdr_t h;
    const uint8_t *msg = next_request(&h);
    if (msg == nullptr || !serve_one(msg, h)) break;
    // A same-host message is one request: bytes beyond its header's length
    // are not the next one.
    if (same_host) rpos = rend = 0;
  }
}

bool ts_conn_t::serve_one(const uint8_t *msg, const dnw_msghdr_t &h) {
  if (h.status == TPE_ERR_INTERRUPTED) {
    // The statement it meant has been answered already.
    srv->logf("conn=%d late cancel dropped", id);
    return true;
  }
  dnw_iface_fn_t fn = nullptr;
  if (iface_reg_lookup(reg, h.name, h.version, h.op, &fn) != 0 || fn == nullptr) {
    srv->logf("conn=%d iface=%s op=%d: not served", id, h.name, h.op);
    begin_answer();
    return send_answer(h.name, h.op, TPE_ERR_BAD_PROCESS);
  }
  after = ANSWER;
  req_op = h.op;
  begin_answer();
  ahead.wanted = false;
  int32_t alen = 0;
  int32_t status = fn(this, msg, h.total, msg[0], nullptr, 0, &alen);
  if (after == CLOSE) return false;
  if (after == SENT) return true;
  if (!send_answer(h.name, h.op, status)) return false;
  if (ahead.wanted && status == 0) step_ahead();
  return true;
}

void ts_conn_t::step_ahead() {
  ahead.wanted = false;
  // A cancel that comes meanwhile ends this stepping as it would the FETCH.
  session.clear_cancel();
  ahead.ca = ts_ca_t();
  session.fetch(ahead.key, std::string(), ahead.rows_asked, ahead.cols, &ahead.batch, &ahead.ca);
  if (session.cancelled()) {
    session.reset_running();
    ahead.ca = ts_ca_t();
    ahead.ca.sqlcode = TPE_ERR_ABORTED;
    ahead.batch.rows = 0;
  }
  ahead.full = true;
}

bool ts_conn_t::ahead_matches(int16_t op, const ts_stmt_key_t &key, int32_t rows_asked,
                              const std::vector<ts_fetch_col_t> &cols) const {
  if (!ahead.full || ahead.op != op || !(ahead.key == key) || ahead.rows_asked != rows_asked ||
      ahead.cols.size() != cols.size())
    return false;
  for (size_t j = 0; j < cols.size(); j++)
    if (ahead.cols[j].type != cols[j].type || ahead.cols[j].length != cols[j].length) return false;
  return true;
}

void ts_conn_t::drop_ahead(const ts_stmt_key_t *key) {
  if (!ahead.full || (key != nullptr && !(ahead.key == *key))) return;
  ahead.full = false;
  srv->logf("conn=%d stepped batch dropped", id);
}

int32_t ts_conn_t::netinit(ts_in_t *in) {
  std::string a = in->str(4096), b = in->str(4096);
  if (!in->ok()) {
    srv->logf("conn=%d netinit: bad body, closed", id);
    return drop();
  }
  if (srv->fault("netinit-status")) {
    srv->logf("conn=%d netinit status fault", id);
    return TPE_ERR_NO_CONNECT;
  }
  bool probe = a.empty() && b.size() == 1 && b[0] == 1;
  if (!probe || tls() != nullptr) {
    srv->logf("conn=%d netinit db=%s user=%s flag=%d", id, a.c_str(), b.c_str(), in->flag());
    return 0;
  }
  if (srv->tls == nullptr) {
    srv->logf("conn=%d TLS asked, no certificate", id);
    return TPE_ERR_NO_CONNECT;
  }
  // The probe's answer goes in clear; TLS starts behind it on the same socket.
  after = SENT;
  if (!send_answer("netinit", req_op, 0)) return drop();
  if (rend != rpos) {
    srv->logf("conn=%d bytes before the TLS handshake: closed", id);
    return drop();
  }
  auto *sess = new bqnssl_sess_t;
  sess->ssl = SSL_new(srv->tls);
  // Several records to a read; the cancel probe looks into the session
  // (bqnssl_pending) before the socket.
  if (sess->ssl != nullptr) SSL_set_read_ahead(sess->ssl, 1);
  sess->ctx = srv->tls;
  SSL_CTX_up_ref(srv->tls);  // the session frees its context when it closes
  if (sess->ssl == nullptr || SSL_set_fd(sess->ssl, fd) != 1 || SSL_accept(sess->ssl) != 1) {
    srv->logf("conn=%d TLS handshake failed", id);
    if (sess->ssl != nullptr) SSL_free(sess->ssl);
    SSL_CTX_free(sess->ctx);
    delete sess;
    ERR_clear_error();
    return drop();
  }
  tp()->set_tls(sess);
  srv->logf("conn=%d TLS on", id);
  return 0;
}

int32_t ts_conn_t::final_answer(bool ok) {
  begin_answer();
  ts_ca_t ca;
  if (ok) {
    if (srv->opts.cap_bit0) ca.errd[6] = 1;
  } else {
    ca.sqlcode = TPE_ERR_ACCESS_DENIED;  // no text: the client has its own
  }
  ts_write_sqlca(&out, ca);
  out.i32(ok ? 0 : TPE_ERR_ACCESS_DENIED);
  stage = ok ? READY : REFUSED;
  srv->logf("conn=%d logon user=%s %s", id, user_name.c_str(), ok ? "accepted" : "refused");
  if (ok) {
    std::string err;
    if (!session.open(
            srv->opts.db, user_name,
            {srv->fault("idcase-empty"), srv->fault("nodename-error"), srv->fault("fetch-error-rowcount")},
            &err)) {
      srv->logf("conn=%d database: %s", id, err.c_str());
      return drop();
    }
  }
  return 0;
}

int32_t ts_conn_t::attach(ts_in_t *in) {
  switch (stage) {
    case ATTACH: {
      std::string db = in->str(4096), user = in->str(4096);
      in->str(4096);
      std::string options = in->str(65536);
      if (!in->ok()) {
        srv->logf("conn=%d attach: bad body, closed", id);
        return drop();
      }
      user_name = user;
      auto it = srv->opts.users.find(user);
      this->user = it == srv->opts.users.end() ? nullptr : &it->second;
      srv->logf("conn=%d attach db=%s user=%s options=%s", id, db.c_str(), user.c_str(), options.c_str());
      begin_answer();
      // The refusal faults: a 20-byte answer, a challenge the client cannot
      // take, or an answer of another length.
      if (srv->fault("logon-refuse1") || srv->fault("logon-refuse2")) {
        uint8_t *b = out.grow(20);
        b[0] = srv->fault("logon-refuse1") ? 1 : 2;
        stage = REFUSED;
        return 0;
      }
      if (srv->fault("logon-length")) {
        ts_write_sqlca(&out, ts_ca_t());
        out.i32(0);
        stage = REFUSED;
        return 0;
      }
      uint8_t method = srv->opts.logon;
      uint8_t version = srv->fault("logon-version3") ? 3 : 2;
      uint8_t kind = srv->fault("logon-kind1") ? 1 : srv->fault("logon-kind3") ? 3 : 2;
      if (srv->fault("logon-md5")) method = TS_LOGON_MD5;
      if (kind != 2) method = TS_LOGON_DH;
      std::vector<uint8_t> c = logon.challenge(this->user, method, version, kind);
      out.raw(c.data(), c.size());
      stage = method == TS_LOGON_SHA512 ? PROOF_SHA : method == TS_LOGON_DH ? DH_REQ2 : REFUSED;
      return 0;
    }
    case PROOF_SHA:
      return final_answer(logon.check_sha512(in->pos(), in->left()));
    case DH_REQ2: {
      in->u32();  // the length of the logon block to come
      if (!in->ok()) return drop();
      begin_answer();
      std::vector<uint8_t> p = logon.dh_params();
      out.raw(p.data(), p.size());
      stage = PROOF_DH;
      return 0;
    }
    case PROOF_DH:
      return final_answer(logon.check_dh(in->pos(), in->left()));
    case READY:
    case REFUSED:
      break;
  }
  srv->logf("conn=%d attach out of turn: closed", id);
  return drop();
}

// --- SQL operations ---------------------------------------------------------------------------

bool ts_conn_t::read_head(int16_t op, ts_in_t *in, ts_sql_head_t *h) {
  h->type = static_cast<int32_t>(in->u32() & 0xFFFF);
  ts_read_tm(in, &h->tm);
  ts_read_stmt_id(in, &h->key);
  if (op != OP_DESCRIBE_PARAM) in->str(4096);  // cursor name: the statement id is the key
  in->u32();                                   // flags
  if (op == OP_FETCH3 || op == OP_FETCH4) h->inout = in->i32();
  h->text = in->str(TS_MAX_MESSAGE);
  if (op != OP_GETDATA && op != OP_DESCRIBE_PARAM) in->u32();  // session id
  if (in->ok()) return true;
  srv->logf("conn=%d op=%d: bad body, closed", id, op);
  return false;
}

bool ts_conn_t::start_sql(int16_t op, ts_sql_head_t *h) {
  bool user_stmt = !h->text.empty() && ts_builtin_of(h->text) == TS_BUILTIN_NONE;
  bool first_user = user_stmt && !user_seen;
  if (user_stmt) user_seen = true;
  h->mid_close = first_user && srv->fault("close-mid-answer");
  begin_answer();
  if (!first_user || !srv->fault("exit-20217")) {
    session.clear_cancel();
    return false;
  }
  ts_ca_t ca;
  ca.sqlcode = TPE_ERR_SERVER_EXIT;
  ts_write_tm(&out, h->tm);
  if (op == OP_FETCH3 || op == OP_FETCH4) out.i32(h->inout);
  if (op == OP_DESCRIBE2 || op == OP_DESCRIBE_PARAM)
    ts_write_desc(&out, ca.sqlcode, {}, 0, 0, false, false);
  else if (op == OP_EXEC11)
    ts_write_iosqlda(&out, ca.sqlcode);
  else if (op != OP_EXEC)
    out.i32(ca.sqlcode), out.u32(0);
  ts_write_sqlca(&out, ca);
  out.i32(0);
  log_req(op, h->type, &h->key, h->text, 0, ca.sqlcode);
  return true;
}

int32_t ts_conn_t::end_sql(int16_t op, const ts_sql_head_t &h, ts_ca_t ca, int32_t rows) {
  if (session.cancelled()) {
    session.reset_running();
    ca = ts_ca_t();
    ca.sqlcode = TPE_ERR_ABORTED;
  }
  ts_write_sqlca(&out, ca);
  out.i32(0);
  log_req(op, h.type, &h.key, h.text, rows, ca.sqlcode);
  if (h.mid_close) {
    ts_answer_header(&out, mode, "netfns", op, 0);
    write_full(out.data(), out.size() / 2);
    srv->logf("conn=%d closed mid-answer (fault)", id);
    return drop();
  }
  return 0;
}

int32_t ts_conn_t::serve_tm(ts_in_t *in) {
  int32_t type = static_cast<int32_t>(in->u32() & 0xFFFF);
  ts_tm_t tm;
  ts_read_tm(in, &tm);
  if (!in->ok()) return drop();
  ts_ca_t ca;
  drop_ahead(nullptr);
  session.tm_request(type, &tm, &ca);
  log_req(OP_TM, type, nullptr, std::string(), 0, ca.sqlcode);
  begin_answer();
  ts_write_tm(&out, tm);
  ts_write_sqlca(&out, ca);
  out.i32(0);
  return 0;
}

// Prepare, open, close or execute: a request type picks the session's call.
namespace {
void run_exec(ts_session_t *session, const ts_sql_head_t &h, const std::vector<ts_param_t> &params,
              ts_ca_t *ca, std::vector<ts_out_param_t> *answer = nullptr) {
  if (h.type == 0)
    session->prepare(h.key, h.text, ca);
  else if (h.type == 26)
    session->open_cursor(h.key, h.text, params, ca);
  else if (h.type == 6)
    session->close_cursor(h.key, ca);
  else
    session->execute(h.key, h.text, params, ca, answer);
}
}  // namespace

int32_t ts_conn_t::serve_exec11(ts_in_t *in) {
  if (srv->fault("legacy-exec")) {
    srv->logf("conn=%d op=10: legacy fault", id);
    return TPE_ERR_BAD_PROCESS;
  }
  return exec(OP_EXEC11, in);
}

int32_t ts_conn_t::exec(int16_t op, ts_in_t *in) {
  // The in/out form reads its parameters as an in/out area and answers the
  // OUT values after the transaction handle.
  const bool in_out = op == OP_EXEC11;
  ts_sql_head_t h;
  if (!read_head(op, in, &h)) return drop();
  if (start_sql(op, &h)) return 0;
  std::vector<ts_param_t> params;
  if (!(in_out ? ts_read_iosqlda(in, &params) : ts_read_sqlda_args(in, &params))) {
    srv->logf("conn=%d op=%d: bad input area, closed", id, op);
    return drop();
  }
  ts_ca_t ca;
  std::vector<ts_out_param_t> answer;
  drop_ahead(&h.key);
  run_exec(&session, h, params, &ca, in_out ? &answer : nullptr);
  session.stamp(&h.tm);
  ts_write_tm(&out, h.tm);
  if (in_out) ts_write_iosqlda(&out, ca.sqlcode < 0 ? ca.sqlcode : 0, answer);
  return end_sql(op, h, ca, 0);
}

int32_t ts_conn_t::describe(int16_t op, ts_in_t *in) {
  ts_sql_head_t h;
  if (!read_head(op, in, &h)) return drop();
  if (start_sql(op, &h)) return 0;
  int32_t room = 0, name_len = 0;
  if (!ts_read_desc_req(in, &room, &name_len)) return drop();
  std::vector<ts_col_t> cols;
  ts_ca_t ca;
  if (op == OP_DESCRIBE2)
    session.describe(h.key, h.text, &cols, &ca);
  else
    session.describe_input(h.key, h.text, &cols, &ca);
  session.stamp(&h.tm);
  ts_write_tm(&out, h.tm);
  ts_write_desc(&out, ca.sqlcode < 0 ? ca.sqlcode : 0, cols, room, name_len, op == OP_DESCRIBE2,
                mode.peer_version < 1400);
  return end_sql(op, h, ca, static_cast<int32_t>(cols.size()));
}

int32_t ts_conn_t::fetch(int16_t op, ts_in_t *in) {
  ts_sql_head_t h;
  if (!read_head(op, in, &h)) return drop();
  if (start_sql(op, &h)) return 0;
  int32_t rows_asked = 0;
  if (!ts_read_fetch_req(in, op != OP_FETCH && in->flag() != DSN_FLAG_BIG_ENDIAN, &fetch_cols, &rows_asked)) {
    srv->logf("conn=%d op=%d: bad fetch record, closed", id, op);
    return drop();
  }
  ts_ca_t ca;
  if (ahead_matches(op, h.key, rows_asked, fetch_cols)) {
    std::swap(batch, ahead.batch);
    ca = ahead.ca;
    ahead.full = false;
  } else {
    drop_ahead(&h.key);
    session.fetch(h.key, h.text, rows_asked, fetch_cols, &batch, &ca);
  }
  session.stamp(&h.tm);
  ts_write_tm(&out, h.tm);
  if (op == OP_FETCH3 || op == OP_FETCH4) out.i32(h.inout);
  int32_t status = ca.sqlcode < 0
                       ? ca.sqlcode
                       : (batch.rows == 0 && ca.sqlcode == TPE_SQL_NO_MORE_ROWS ? TPE_SQL_NO_MORE_ROWS : 0);
  // The answer's raw form follows the answer's own flag.
  ts_write_fetch(&out, status, batch, fetch_cols, op != OP_FETCH && mode.flag != DSN_FLAG_BIG_ENDIAN);
  if (status == 0 && ca.sqlcode == 0 && !session.cancelled()) {
    ahead.wanted = true;
    ahead.op = op;
    ahead.key = h.key;
    ahead.rows_asked = rows_asked;
    ahead.cols = fetch_cols;
  }
  return end_sql(op, h, ca, rows_asked);
}

int32_t ts_conn_t::serve_getdata(ts_in_t *in) {
  ts_sql_head_t h;
  if (!read_head(OP_GETDATA, in, &h)) return drop();
  if (start_sql(OP_GETDATA, &h)) return 0;
  in->i32();
  in->u32();
  int32_t ptype = in->i32();
  int32_t length = in->i32();
  int32_t position = in->i32();
  std::string locator = in->str(65500);
  if (!in->ok()) return drop();
  bool binary = ptype == 15 || ptype == 12 || ptype == 26;
  int64_t want = static_cast<int64_t>(length) - (binary ? 4 : 1);
  std::string piece;
  int32_t left = 0;
  ts_ca_t ca;
  session.get_data(locator, position, want < 0 ? 0 : want, &piece, &left, &ca);
  session.stamp(&h.tm);
  ts_write_tm(&out, h.tm);
  out.i32(ca.sqlcode < 0 ? ca.sqlcode : 0);
  out.u32(0);
  if (ca.sqlcode >= 0) {
    out.i32(ptype);
    out.i32(left);
    if (binary && ptype != 15)
      out.bytes(piece.data(), piece.size());  // BINARY value: count and bytes
    else
      out.str(piece);
  }
  return end_sql(OP_GETDATA, h, ca, static_cast<int32_t>(piece.size()));
}

}  // namespace

void ts_conn_serve(ts_server_t *srv, int fd, int id, bool same_host) {
  auto *conn = new ts_conn_t;
  conn->srv = srv;
  conn->fd = fd;
  conn->id = id;
  conn->same_host = same_host;
  dxp_shm_t *shm = nullptr;
  bool refused = false;
  if (same_host) {
    // The channel keeps its own copy of the socket for the client's cancels;
    // `fd` stays the server's to close.
    int dup_fd = dup(fd);
    shm = dup_fd < 0 ? nullptr
                     : dxp_shm_accept(
                           dup_fd, srv->opts.same_host == "refuse" ? DXP_SHM_REFUSE_FIRST : DXP_SHM_ACCEPT);
    refused = shm == nullptr;
    if (shm != nullptr) {
      std::lock_guard<std::mutex> g(srv->mu);
      if (!srv->stopping) srv->shm_up.insert(shm);
      dxp_handle_t h = static_cast<dxp_handle_t>(reinterpret_cast<intptr_t>(shm));
      dxp_xport_rec_t rec;
      rec.mode = 3;  // a replier on the same-host channel
      rec.handle = &h;
      int32_t code = 0;
      conn->xp = new dxp_rptcphdl_t(&rec, &code);
    }
  } else {
    conn->xp = new dxp_rptcphdl_t(static_cast<dxp_handle_t>(fd));
  }
  srv->logf("conn=%d open%s", id, same_host ? (refused ? " same-host refused" : " same-host") : "");
  if (conn->xp != nullptr && !srv->stopping) conn->run();
  if (shm != nullptr) {
    std::lock_guard<std::mutex> g(srv->mu);
    srv->shm_up.erase(shm);
  } else if (conn->xp != nullptr) {
    // The socket is the server's to close, in order: a client reading the
    // last answer gets it whole, where the transport's close would reset.
    conn->tp()->handle = DXP_NO_HANDLE;
  }
  delete conn;  // the transport closes the channel and ends TLS
  srv->logf("conn=%d end", id);
  // OpenSSL keeps state per thread (its random generators among it) that it
  // frees when the thread ends; this thread is detached, and a stop that
  // finds no connection active lets the process end before that. Freed here,
  // it is gone before the connection counts as ended.
  OPENSSL_thread_stop();
  std::lock_guard<std::mutex> g(srv->mu);
  srv->clients.erase(fd);
  close(fd);
  srv->active--;
  srv->idle.notify_all();
}
