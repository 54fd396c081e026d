// The handle of one server connection and its request/answer cycle.
//
// A connection owns its transport and one send buffer (50,000 bytes at first,
// replaced only by a larger exact-size one), carries the status word in which
// every codec and stub leaves its outcome (0 for success), holds the request
// heap lent for one remote call (answer buffers and decoded blocks come from
// it) and the peer's protocol version that picks old wire forms.
//
// Threads: everything runs on the caller's thread except `interrupt`, which
// the interrupt handler may call at any moment from another thread. The marks
// it shares with the cycle are atomics (their table stands above the class),
// and the cancel message is built in a buffer of the connection's own, never
// in the lent heap.
//
// A cycle that ends without reading its whole answer leaves the byte stream
// out of step; the connection is then marked broken and every later call
// fails at once with -30034, unsent.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/dnw_msghdr.h"
#include "public/os/tpe_errcode.h"

struct hm_hdl_t;
struct iface_reg_t;
struct dxp_opt_t;
class dxp_hdl_t;

constexpr int32_t DNW_PROTOCOL_VERSION = 1401;  // the version this client speaks
constexpr int32_t DNW_SENDBUF_SIZE = 50000;     // the first send buffer

// Codes of the cycle; they travel to users: never renumber them.
constexpr int32_t DNW_ERR_NET = TPE_ERR_NET_SERVER;  // Network error on server (also: broken stream)
constexpr int32_t DNW_ERR_NOT_LOCAL = -30051;        // is_inproc of a null connection

// An RPC interface as it travels in every message header.
struct dnw_iface_t {
  const char *name = nullptr;
  int32_t version = 0;
};

extern const dnw_iface_t netfns;   // logon and SQL requests, operations 1..15
extern const dnw_iface_t vdfns;    // pool close and stored procedures, 1..3
extern const dnw_iface_t netinit;  // connection control, 1..4

// The cancel state: what the interrupt thread and the cycle share without a
// lock, the command count an interrupt belongs to, and the request sent
// ahead. Any interrupt mark but NONE is a pending interrupt.
//
//   intr_mark  NONE -> PENDING    interrupt() while no call waits for an answer
//                                 (between calls, during a send, or while a
//                                 request sent ahead is not yet asked for)
//              NONE or PENDING -> SENDING   the cancel goes: interrupt() while
//                                 a call waits, or the call itself once its
//                                 request is out or it begins to wait for the
//                                 one sent ahead (cancel_pending); a cancel
//                                 never goes into the middle of a message
//              SENDING -> CANCELLED         it went (send_cancel)
//              SENDING -> NONE or PENDING   it could not go, back to what it was
//              any -> NONE        the next call takes it: before it sends
//                                 (-30101 unsent; dropped instead when it came
//                                 in an earlier command), after its answer
//                                 (-30101), or when it fails or drops the
//                                 connection; reading an answer sent ahead to
//                                 drop it clears it only when the wait ended
//   intr_epoch                    command_epoch when interrupt() last ran
//   command_epoch  (process)      +1 as each of the caller's commands begins
//                                 (dnw_next_command)
//   kept_intr  (process)          command_epoch + 1 when an interrupt found no
//                                 wait to end (dnw_keep_interrupt), else 0;
//                                 the next connect of the same command takes
//                                 it, an interrupt that a running call takes
//                                 drops it
//   busy_mark  NONE -> WAITED     the call's request is out
//              NONE -> AHEAD      send_ahead's request is out
//              AHEAD -> WAITED    a call begins to wait for that answer, to
//                                 take it or to drop it (await_ahead)
//              WAITED -> NONE     the answer is read to its end, or its read
//                                 failed; a failed send leaves NONE
//   call_intr                     0 when a call sends its own request and when
//                                 send_ahead sends; +1 per interrupt(). A
//                                 second one ends the wait and the connection
//                                 is dropped; any one keeps send_ahead from
//                                 sending
//   broken     false -> true      a call or send_ahead left the stream out of
//                                 step; never back: each later call fails
//                                 with -30034, unsent
//   cancel_flag                   the transport's byte-order answer after the
//                                 last answer, for the cancel message
//   ahead_len  0 -> total         send_ahead's request is out (ahead_msg,
//                                 ahead_iface and ahead_op keep it)
//              total -> 0         the next call takes its answer (the same
//                                 message) or reads and drops it (any other)
//   fetch_ahead_on  (process)     the main thread's; dnw_set_fetch_ahead
class dnw_hdl_t {
 public:
  // intr_mark's values.
  enum : uint8_t {
    MARK_NONE = 0,
    MARK_PENDING = 1,
    MARK_SENDING = 2,    // the cancel message is being sent
    MARK_CANCELLED = 3,  // the cancel message went
  };
  // busy_mark's values: a request sent whose answer is not yet read to its end.
  enum : uint8_t {
    BUSY_NONE = 0,
    BUSY_WAITED = 1,  // a call waits for the answer
    BUSY_AHEAD = 2,   // sent ahead; no call waits for it yet
  };

  dnw_hdl_t() = default;
  dnw_hdl_t(const dnw_hdl_t &) = delete;
  dnw_hdl_t &operator=(const dnw_hdl_t &) = delete;
  // Deletes the transport (which closes it; nothing is sent), then the own
  // pool, the arena, the do-ahead storage and the send buffer. A lent pool is
  // the lender's.
  virtual ~dnw_hdl_t();

  dxp_hdl_t *get_xp() const { return xp; }
  hm_hdl_t *get_pool() const { return pool; }
  int32_t set_pool(hm_hdl_t *holder) {
    pool = holder;
    return 0;
  }
  // Kept for callers outside the tool; no road of qrun calls this.
  int32_t hdr_size() const;  // 68

  // The conversion flag of the next outgoing message: 1 below peer version
  // 1401, else the transport's byte-order answer.
  int32_t msh_flag() const;
  int32_t is_inproc() const { return 0; }
  // No operation runs in-process in this client.
  void *local_fn(const dnw_iface_t *, int32_t) const { return nullptr; }

  // A zero-filled block from the pool when one is set, else from the heap;
  // null when there is none.
  void *alloc(int32_t n);
  // The send buffer, at least n bytes, or null (-30011 is then the caller's
  // to report). A replacement drops the contents.
  uint8_t *get_sendbuf(int32_t n);
  int32_t sendbuf_size() const { return sendbuf_cap; }
  int32_t free_buf(void *block);

  // Kept for callers outside the tool; no road of qrun calls this.
  void *arena_alloc(int32_t n);

  // One request and its answer. The message (header space included) is at
  // `send` for `total` bytes. The answer lands in `recv` when it fits *cap
  // (*cap becomes its length), else in a block of exactly its length from
  // `alloc` (*ans, *ans_len; *cap becomes 0) that the caller gives back with
  // free_buf. *flag goes out as the conversion flag and comes back as the
  // answer's. -> the answer header's status, -30101 for a pending
  // interrupt, -30034 on a broken connection, or the transport's code.
  int32_t send_rq_await_rp(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total, uint8_t *recv,
                           int32_t *cap, uint8_t **ans, int32_t *ans_len, uint8_t *flag);
  // Sends the message at `send` (`total` bytes, header space included) now,
  // ahead of the call that will ask for it: a fetch whose answer said more
  // rows are to come sends its successor before the caller prints. The next
  // call whose message is byte for byte the same takes its answer without
  // sending anything; any other call first reads that answer and drops it,
  // so the stream never loses its step and at most this one request goes
  // out unasked. Until its answer is in, the request counts as in progress
  // for interrupt(). Nothing is sent when an interrupt is pending or came
  // during the last call, another request is out ahead, or the connection
  // is broken. -> 0 or the
  // transport's code (the connection is then broken).
  int32_t send_ahead(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total, uint8_t flag);
  bool has_ahead() const { return ahead_len != 0; }
  // The cancel path, safe from any thread: while a request waits for its
  // answer, one 68-byte cancel message goes straight to the socket, an
  // interrupt is marked, and the answer has DXP_CANCEL_SECONDS (dxp_wait.h)
  // left to come; otherwise only the mark. A request that is still being
  // sent gets its cancel as soon as it is out; until then the send has
  // DXP_CANCEL_SECONDS. A second interrupt while the same
  // call waits ends it at once. A call that such an end or bound stops fails
  // with -30101 or -30012, and the connection is dropped (marked broken, its
  // socket shut down). -> 0 or the transport's code (nothing marked then).
  int32_t interrupt();

  // Kept for callers outside the tool; no road of qrun calls this.
  // The replier's request loop: each request is looked up in the registry
  // (a miss ends the loop with -30067), served and answered. Mode bit 1
  // (value 2) serves one request only. -> the code that ended the loop.
  int32_t serve(const iface_reg_t *reg, int32_t mode);

  // The line that says why a call dropped its connection (a time-out after
  // the cancel, or after an interrupt whose cancel could not go, or a second
  // interrupt), on the log; nothing for any other code.
  static void report_drop(int32_t rc, bool cancelled);

  bool is_broken() const { return broken.load(std::memory_order_acquire); }
  void mark_broken() { broken.store(true, std::memory_order_release); }

  int32_t status = 0;  // outcome of the last exchange or codec

  // Call context of the running call, for the transport's receive operations.
  dnw_hdl_t *ctx_conn = nullptr;
  const dnw_iface_t *ctx_iface = nullptr;
  int16_t ctx_op = 0;
  uint8_t *ctx_send = nullptr;
  int32_t ctx_total = 0;
  uint8_t *ctx_recv = nullptr;
  int32_t *ctx_cap = nullptr;
  uint8_t **ctx_ans = nullptr;
  int32_t *ctx_ans_len = nullptr;
  uint8_t *ctx_flag = nullptr;

  void *do_ahead = nullptr;  // replier only

  uint8_t *arena_base = nullptr;  // empty on the client
  uint8_t *arena_cur = nullptr;
  int32_t arena_size = 0;

  uint8_t *sendbuf = nullptr;
  int32_t sendbuf_cap = 0;  // 0 exactly when there is no send buffer

  dxp_hdl_t *xp = nullptr;  // owned
  hm_hdl_t *pool = nullptr;
  bool own_pool = false;  // `pool` was made by dnw_hdl_create and is freed here
  // An emptied request heap kept for the next call: a fetch loop would
  // otherwise make and free one per request. Owned.
  hm_hdl_t *spare_pool = nullptr;

  // The cancel state (the table above the class).
  std::atomic<uint8_t> intr_mark{MARK_NONE};
  std::atomic<uint32_t> intr_epoch{0};  // the command during which the mark was set
  std::atomic<uint8_t> busy_mark{BUSY_NONE};
  std::atomic<uint32_t> call_intr{0};  // interrupts since the running call began
  std::atomic<bool> broken{false};
  // Kept here so that the interrupt thread never reads the transport's fields.
  std::atomic<uint8_t> cancel_flag{1};

  int32_t peer_version = DNW_PROTOCOL_VERSION;  // from the logon's final answer
  uint8_t *do_ahead_buf = nullptr;              // replier only

  uint8_t cancel_msg[DNW_HDR_SIZE] = {};  // built and sent by interrupt() only

 private:
  // The call context, for the transport's receive operations.
  void keep_context(const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total, uint8_t *recv,
                    int32_t *cap, uint8_t **ans, int32_t *ans_len, uint8_t *flag);
  // The message header at the front of `send`, with request id 0.
  void write_header(dnw_msghdr_t *hdr, const dnw_iface_t *iface, int16_t op, uint8_t *send, int32_t total,
                    uint8_t flag);
  // What a call that sends its own request does first: the answer sent
  // ahead is dropped, a pending interrupt of this command fails the call
  // unsent, and so does a broken connection. -> 0 or the call's code.
  int32_t begin_call();
  // The call's message goes out; then the request waits for its answer and
  // a cancel marked meanwhile goes after it. -> 0 or the transport's code
  // (both marks cleared). `own_wait`: the call began the wait episode, and
  // reports a dropped connection itself.
  int32_t send_request(dnw_msghdr_t *hdr, uint8_t *send, int32_t total, bool own_wait);
  // The answer read to its end into `recv` or a block of its own (see
  // send_rq_await_rp) -> its status, -30101 for an interrupt marked by
  // now, or the transport's code.
  int32_t await_answer(uint8_t *recv, int32_t *cap, uint8_t **ans, int32_t *ans_len, uint8_t *flag,
                       bool own_wait);
  // The answer of the request sent ahead, read and dropped -> 0 or a code
  // (the connection is then broken).
  int32_t drop_ahead();
  // Begins the wait for the answer of the request sent ahead: an interrupt
  // that came meanwhile sends its cancel now, unless the answer is in
  // already, and a second one ends the wait at once.
  void await_ahead();
  // The cancel of an interrupt that only marked itself, now that a call
  // waits for the answer.
  void cancel_pending();
  // The 68-byte cancel message, straight to the socket, while the mark says
  // it is being sent: then the interrupt is pending and the answer has
  // DXP_CANCEL_SECONDS left, or, when it could not go, the mark becomes
  // `unsent`. -> 0 or the transport's code.
  int32_t send_cancel(uint8_t unsent);

  uint8_t *ahead_msg = nullptr;  // the request sent ahead, as sent; owned
  int32_t ahead_cap = 0;
  int32_t ahead_len = 0;  // 0: none is out
  const dnw_iface_t *ahead_iface = nullptr;
  int16_t ahead_op = 0;
};

// The requester's connection: the transport that dxp_rq_create builds on the
// five arguments, then a 50,000-byte send buffer. -> 0, the transport's code
// (*out null), or -30011.
int32_t dnw_rq_create(const char *target, const char *user, const char *password, const char *tls,
                      int32_t timeout, dnw_hdl_t **out);
// A connection on an existing transport (which it then owns); with
// own_pool it makes its own request heap. -> 0 or -20001.
int32_t dnw_hdl_create(dxp_hdl_t *xp, int32_t own_pool, dnw_hdl_t **out);
// 0; a null connection is ignored.
int32_t dnw_hdl_delete(dnw_hdl_t *conn);

// --- the replier's side, which the client never runs ------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
// A connection on a replier transport (dxp_rp_create's options) with an
// arena of YV_SVR_DA_BUFFER kilobytes (10..10,000, else 100) and, when
// YV_DO_AHEAD begins with Y or y, the do-ahead storage. -> 0 or a code.
int32_t dnw_rp_create(int32_t nopts, const dxp_opt_t *opts, void (*owner)(int64_t, int64_t, int64_t),
                      dnw_hdl_t **out);
int32_t dnw_arena_setup(dnw_hdl_t *conn);
int32_t dnw_svr_da_bytes();  // 102,400 when YV_SVR_DA_BUFFER is unset
// A transport by mode: 0 and 2 requester, 1 and 3 replier (2 and 3 the
// same-host channel) on *handle. -> 0, the constructor's code, or -20001.
int32_t dnw_xp_create(int32_t mode, int64_t *handle, dxp_hdl_t **out);
// Set by a served `cntl_iface` operation 2 in one-request mode.
int32_t dnw_cntl_mark();

// Whether the fetches of the caller's thread may send their successors ahead
// (dnw_hdl_t::send_ahead): only a reader that goes on to the last row, or
// stops on a quit, an interrupt or an error, lets them. Off by default.
void dnw_set_fetch_ahead(bool on);
bool dnw_fetch_ahead();

// Begins the caller's next command, safe from any thread: an interrupt
// marked before it (at a prompt, during a local command, or after the last
// answer of the command before) is dropped by the next call instead of
// failing it with -30101. An interrupt belongs to the command it came in.
void dnw_next_command();

// An interrupt that found no wait to end (no connect, no running call),
// kept for a connect: safe from any thread. The connect that begins next in
// the same command takes it (-> true) and ends at once; a call that is
// running when an interrupt comes takes that interrupt itself and drops the
// kept one.
void dnw_keep_interrupt();
void dnw_drop_kept_interrupt();
bool dnw_take_kept_interrupt();

// 0, or 1 for a null connection.
int32_t dnw_set_status(dnw_hdl_t *conn, int32_t status);
// 0 for a null connection.
int32_t dnw_get_status(const dnw_hdl_t *conn);
// The peer's protocol version; this client's own for a null connection.
int32_t dnw_peer_version(const dnw_hdl_t *conn);
// The lent request heap, or null.
hm_hdl_t *dnw_get_pool(const dnw_hdl_t *conn);

// Lends an empty request heap to a connection for one call; every exit of
// the scope frees all its blocks and puts the previous pool back. The
// emptied heap is kept by the connection for its next call.
class dnw_pool_scope_t {
 public:
  explicit dnw_pool_scope_t(dnw_hdl_t *conn);
  ~dnw_pool_scope_t();
  dnw_pool_scope_t(const dnw_pool_scope_t &) = delete;
  dnw_pool_scope_t &operator=(const dnw_pool_scope_t &) = delete;

 private:
  dnw_hdl_t *conn_ = nullptr;
  hm_hdl_t *prev_ = nullptr;
  hm_hdl_t *heap_ = nullptr;
};
