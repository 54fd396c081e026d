// Transports: the bytes of one server connection.
//
// The connection object talks to its transport only through the virtual
// operations of dxp_hdl_t (send a whole message, read the 68-byte answer
// header, read the body, send raw bytes for a cancel, and a few queries).
// dxp_tcphdl_t does the work through a table of nine low-level operations
// (dxp_ops_t): the socket set or the same-host set, chosen once when the
// transport is built. The requester (client) is dxp_rqtcphdl_t, the replier
// (server side) dxp_rptcphdl_t. Every operation returns 0 or a negative code;
// a failing low-level operation leaves its reason in the thread's last error
// (os_error.h), which the transport classifies.
//
// Threads: everything runs on one thread, except raw_send, which a cancel may
// call from another thread while that thread is blocked in a read.
#pragma once

#include <atomic>
#include <cstdint>

class dnw_hdl_t;
struct dnw_msghdr_t;
struct bqnssl_sess_t;

// A socket, or on the same-host channel the address of its dxp_shm_t.
using dxp_handle_t = int64_t;
constexpr dxp_handle_t DXP_NO_HANDLE = -1;

constexpr int32_t DXP_XPORT_BYTES = 4;     // the transport's share of the message prefix
constexpr int32_t DXP_TARGET_MAX = 100;    // characters of a connect target the factory keeps
constexpr int32_t DXP_DESCRIBE_SIZE = 24;  // room describe() needs
constexpr int32_t DXP_OPT_VALUE_SIZE = 68;

// The nine low-level operations, in table order. A negative count or -1
// reports a failure whose reason is the thread's last error.
struct dxp_ops_t {
  int32_t (*set_option)(dxp_handle_t h, int32_t level, int32_t option, const void *value,
                        int32_t len) = nullptr;
  int32_t (*reuse_addr)(dxp_handle_t h) = nullptr;
  dxp_handle_t (*open)(int32_t family) = nullptr;
  int32_t (*close)(dxp_handle_t h) = nullptr;
  int32_t (*connect)(dxp_handle_t h, const void *addr, int32_t len) = nullptr;
  int32_t (*connect_timeout)(dxp_handle_t h, const void *addr, int32_t len, int32_t seconds) = nullptr;
  int32_t (*send)(dxp_handle_t h, const void *bytes, int32_t len, int32_t flags) = nullptr;
  int32_t (*recv)(dxp_handle_t h, void *buf, int32_t len, int32_t flags) = nullptr;
  int32_t (*wait)(const dxp_handle_t *rd, int32_t nrd, const dxp_handle_t *wr, int32_t nwr,
                  const dxp_handle_t *ex, int32_t nex, int32_t seconds) = nullptr;
};

// The two sets; tests may build their own tables.
const dxp_ops_t *dxp_socket_ops();
const dxp_ops_t *dxp_shm_ops();

class dxp_hdl_t {
 public:
  dxp_hdl_t() = default;
  dxp_hdl_t(const dxp_hdl_t &) = delete;
  dxp_hdl_t &operator=(const dxp_hdl_t &) = delete;
  virtual ~dxp_hdl_t();

  // Writes the handle in decimal into buf (DXP_DESCRIBE_SIZE bytes) -> 0; 1 here.
  virtual int32_t describe(char *buf);
  virtual bqnssl_sess_t *get_tls();
  virtual int32_t set_socket(dxp_handle_t h);
  // Sends bytes around the message path (the cancel message) -> 0 or a code.
  virtual int32_t raw_send(const void *bytes, int32_t len);
  // Sends `total` bytes from `buf` -> 0 or -30031/-30034; -30011 when the
  // same-host channel has no room for a window that large (nothing went).
  virtual int32_t send_msg(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t total);
  // Reads the body behind a header that recv_hdr accepted: into `buf` when the
  // message fits *capacity (which becomes the total), else into a block of
  // exactly the total from conn->alloc (in *answer, *answer_len := total,
  // *capacity := 0; the 68 header bytes copied to its start).
  virtual int32_t recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf,
                            int32_t *capacity, uint8_t **answer, int32_t *answer_len);
  // Reads and checks the 68-byte header into buf and *hdr; *answer_len := the
  // body bytes still to come.
  virtual int32_t recv_hdr(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf,
                           int32_t *capacity, uint8_t **answer, int32_t *answer_len);
  // Whether outgoing bodies must be converted for the peer.
  virtual bool needs_conversion();
  // Whether bytes of an answer can be read without waiting.
  virtual bool answer_ready();
  virtual int32_t xport_bytes();
  virtual bool intr_pending();
  virtual int32_t notify(int64_t a, int64_t b, int64_t c);

  int32_t request_id = 0;  // an answer must carry it; always 0 in this system
  // The next answer was asked for a while ago (a request sent ahead): the
  // header read tries the socket before it waits. Cleared by that read.
  bool answer_due = false;
};

// What the constructors from a transport record take: modes 0 and 2 build a
// requester, 1 and 3 a replier; 2 and 3 are the same-host channel.
struct dxp_xport_rec_t {
  int32_t mode = 0;
  dxp_handle_t *handle = nullptr;
};

class dxp_tcphdl_t : public dxp_hdl_t {
 public:
  dxp_tcphdl_t();
  explicit dxp_tcphdl_t(dxp_handle_t h);
  dxp_tcphdl_t(const dxp_xport_rec_t *rec, int32_t *code);
  ~dxp_tcphdl_t() override;

  int32_t describe(char *buf) override;
  bqnssl_sess_t *get_tls() override;
  int32_t set_socket(dxp_handle_t h) override;
  int32_t raw_send(const void *bytes, int32_t len) override;
  int32_t send_msg(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t total) override;
  int32_t recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                    uint8_t **answer, int32_t *answer_len) override;
  int32_t recv_hdr(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                   uint8_t **answer, int32_t *answer_len) override;
  bool needs_conversion() override;
  int32_t xport_bytes() override;
  bool answer_ready() override;
  // The server side of the same-host channel: whether the client has
  // cancelled the request in hand (see dxp_shm_cancel_seen). False on a
  // socket.
  bool intr_pending() override;

  // The same-host set when shm is nonzero, else the socket set.
  void init_ops(int32_t shm);
  // Installs a table of the caller's (tests).
  void set_ops(const dxp_ops_t &table) { ops = table; }
  // Closes the TLS session, then the handle with linger {on, 0} -> the close
  // entry's result; 0 for DXP_NO_HANDLE.
  int32_t close(dxp_handle_t h);
  // Stores the session (owned from now on); null forgets it.
  void set_tls(bqnssl_sess_t *sess);
  bool is_shm() const;
  dxp_handle_t get_handle() const { return handle; }
  uint8_t peer_order() const { return peer_byte_order; }

  uint8_t peer_byte_order = 0;  // byte 1 of the last answer read; 0 before
  dxp_handle_t handle = DXP_NO_HANDLE;
  int32_t option_no = 0;  // the replier's 'S' option
  dxp_ops_t ops;
  bqnssl_sess_t *tls = nullptr;  // owned

 protected:
  // The loops both sides share. `strict` (the replier's rule) reports every
  // failure but end of data as -30031 or -30032, a reset included.
  int32_t msg_send(const uint8_t *buf, int32_t total, bool strict);
  int32_t hdr_read(uint8_t *buf, dnw_msghdr_t *hdr, int32_t *capacity, uint8_t **answer, int32_t *answer_len);
  int32_t body_read(dnw_hdl_t *conn, const dnw_msghdr_t *hdr, uint8_t *buf, int32_t *capacity,
                    uint8_t **answer, int32_t *answer_len, bool strict);
  // Reads exactly n bytes -> 0, -30032/-30033/-30034, or the code of a
  // wait that the gate ended (dxp_wait.h: -30012, -30101).
  int32_t read_full(uint8_t *buf, int32_t n, bool strict);
  // The same for at least n and at most max bytes (*got: how many).
  int32_t read_range(uint8_t *buf, int32_t n, int32_t max, bool strict, int32_t *got);
  // Puts bytes back in front of the stream: the next reads take them first.
  void unread(const uint8_t *bytes, int32_t n);

 public:
  // One low-level read or write, through the TLS session when one is set;
  // the thread's last error is cleared first.
  int32_t recv_some(void *buf, int32_t len);
  int32_t send_some(const void *buf, int32_t len);
  // Waits through the gate (dxp_wait.h) until the socket is ready for
  // `events`; a reader writes a posted TLS cancel meanwhile. A wait that the
  // gate ends shuts the socket down -> 0, or the wait's code.
  int32_t await(int16_t events, bool reading);

 protected:
  // A cancel posted by raw_send on a TLS connection, written by the reading
  // thread while it waits (see raw_send).
  std::atomic<int32_t> cancel_posted{0};
  uint8_t cancel_msg[68] = {};

  // The requester reads a header together with whatever of the body has
  // arrived (one read per answer instead of two): `ahead` body bytes lie
  // behind the header in the caller's buffer. Bytes that belong to a later
  // message wait in `spill` from `spill_pos` on.
  int32_t ahead = 0;
  uint8_t *spill = nullptr;  // owned, malloc'd
  int32_t spill_pos = 0;
  int32_t spill_len = 0;

 public:
  // Hands the bytes read ahead over to the transport that takes the stream on.
  void move_spill_to(dxp_tcphdl_t *to);
};

class dxp_rqtcphdl_t : public dxp_tcphdl_t {
 public:
  dxp_rqtcphdl_t();
  explicit dxp_rqtcphdl_t(dxp_handle_t h);
  dxp_rqtcphdl_t(dxp_handle_t h, int32_t shm);
  dxp_rqtcphdl_t(const dxp_xport_rec_t *rec, int32_t *code);
  // The connect constructor: resolves `target`, connects (same-host channel
  // first when the host is this machine and tls is null, else TCP) and runs
  // the server lookup. Always yields an object; *code says whether it is
  // connected. tls: null (no TLS), "" (TLS without certificate check) or a
  // CA file name. The password is not used.
  dxp_rqtcphdl_t(const char *target, const char *user, const char *password, int32_t *code, const char *tls,
                 int32_t timeout);
  ~dxp_rqtcphdl_t() override;

  int32_t send_msg(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t total) override;
  int32_t recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                    uint8_t **answer, int32_t *answer_len) override;
  int32_t recv_hdr(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                   uint8_t **answer, int32_t *answer_len) override;
};

// One option of the replier factory: a letter code and a 68-byte value (a
// text, or for 'a' a session pointer stored in its first bytes).
struct dxp_opt_t {
  int32_t letter = 0;
  char value[DXP_OPT_VALUE_SIZE] = {};
};

using dxp_owner_cb_t = void (*)(int64_t a, int64_t b, int64_t c);

class dxp_rptcphdl_t : public dxp_tcphdl_t {
 public:
  dxp_rptcphdl_t();
  explicit dxp_rptcphdl_t(dxp_handle_t h);
  dxp_rptcphdl_t(const dxp_xport_rec_t *rec, int32_t *code);
  dxp_rptcphdl_t(int32_t nopts, const dxp_opt_t *opts, dxp_owner_cb_t owner, int32_t *code);
  ~dxp_rptcphdl_t() override;

  int32_t send_msg(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t total) override;
  int32_t recv_body(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                    uint8_t **answer, int32_t *answer_len) override;
  // Reads one request header, skipping cancel messages -> 0 or
  // -30067/-30101/-30032/-30033.
  int32_t recv_hdr(dnw_hdl_t *conn, dnw_msghdr_t *hdr, int32_t hdr_len, uint8_t *buf, int32_t *capacity,
                   uint8_t **answer, int32_t *answer_len) override;
  int32_t notify(int64_t a, int64_t b, int64_t c) override;

  // Kept for callers outside the tool; no road of qrun calls this.
  // Waits for data before a header read: up to ten rounds of 50 s -> 0, or
  // -30067 (time-out, closed, or ten failed rounds).
  int32_t wait_data();

  int16_t flags16 = 0;
  dxp_owner_cb_t owner = nullptr;
};

// The requester factory: *out gets the object also when the code is not 0.
int32_t dxp_rq_create(const char *target, const char *user, const char *password, const char *tls,
                      dxp_hdl_t **out, int32_t timeout);
// What the connect-target functions tell of a target. This platform's always
// report network type 1, TCP and a valid host; the factory still answers the
// other kinds, and tests reach those answers through dxp_rq_create_kind.
struct dxp_target_kind_t {
  int32_t nettype = 1;
  int32_t protocol = 2;
  int32_t host_valid = 1;
};
// dxp_rq_create on a target of the given kind: network type 3 -> -20216, an
// invalid host -> -20227, protocol 1 or 3 -> -20224, outside 0..3 -> -30091
// (nothing opened, *out null); every other kind goes on to the connect.
int32_t dxp_rq_create_kind(const dxp_target_kind_t &kind, const char *target, const char *user,
                           const char *password, const char *tls, dxp_hdl_t **out, int32_t timeout);

// Kept for callers outside the tool; no road of qrun calls this.
// The replier factory: the last of 'h', 'q', 's' decides; 'q' or none of them
// -> -20024, else a dxp_rptcphdl_t in *out and 0.
int32_t dxp_rp_create(int32_t nopts, const dxp_opt_t *opts, dxp_owner_cb_t owner, dxp_hdl_t **out);
