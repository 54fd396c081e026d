// The request/answer cycle and the cancel path on a scripted transport, the
// end of a wait on a real socket whose server stays silent, and the cancel of
// the same-host channel against its server half in this process.
#include "net/dnw_hdl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_nethdl.h"
#include "net/dsn_msh.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_shm.h"
#include "net/sockets/dxp_shm_server.h"
#include "net/sockets/dxp_tcp.h"
#include "public/generic/hm_heap.h"
#include "tests/support/fake_dxp.h"

using fake_dxp::answer;
using fake_dxp::bytes_t;
using fake_dxp::fake_dxp_t;

namespace {

struct conn_t {
  dnw_hdl_t *c = nullptr;
  fake_dxp_t *xp = nullptr;
  conn_t() {
    xp = new fake_dxp_t;
    dnw_hdl_create(xp, 0, &c);
  }
  ~conn_t() { dnw_hdl_delete(c); }

  // One request with a body of `body` bytes of 0xAB; the answer's body is
  // copied out of wherever it landed.
  int32_t call(int32_t body, bytes_t *got = nullptr, int32_t *cap_out = nullptr, uint8_t flag = 0) {
    uint8_t *buf = c->get_sendbuf(DNW_HDR_SIZE + body);
    memset(buf + DNW_HDR_SIZE, 0xAB, static_cast<size_t>(body));
    int32_t cap = c->sendbuf_size();
    uint8_t *ans = nullptr;
    int32_t ans_len = 0;
    int32_t rc = c->send_rq_await_rp(&netfns, 10, buf, DNW_HDR_SIZE + body, buf, &cap, &ans, &ans_len, &flag);
    if (cap_out != nullptr) *cap_out = cap;
    if (rc == 0 && got != nullptr) {
      const uint8_t *m = ans != nullptr ? ans : buf;
      const int32_t total = ans != nullptr ? ans_len : cap;
      got->assign(m, m + total);
    }
    c->free_buf(ans);
    return rc;
  }
};

bytes_t body_of(size_t n, uint8_t seed) {
  bytes_t b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

}  // namespace

TEST(Cycle, WritesTheHeaderAndReadsAnAnswerInOneBytePieces) {
  conn_t t;
  t.xp->piece = 1;
  bytes_t reply = answer(body_of(37, 5), 0);
  t.xp->in = reply;
  bytes_t got;
  int32_t cap = 0;
  ASSERT_EQ(t.call(12, &got, &cap), 0);
  EXPECT_EQ(got, reply);
  EXPECT_EQ(cap, static_cast<int32_t>(reply.size()));
  ASSERT_EQ(t.xp->sent.size(), 1u);
  const bytes_t &m = t.xp->sent[0];
  ASSERT_EQ(m.size(), 80u);
  dnw_msghdr_t h;
  ASSERT_EQ(msghdr_get(m.data() + DNW_HDR_OFFSET, &h, m[0]), 0);
  EXPECT_EQ(h.total, 80);
  EXPECT_EQ(h.protocol & 0xFFFFFF, 1401);
  EXPECT_STREQ(h.name, "netfns");
  EXPECT_EQ(h.version, 10);
  EXPECT_EQ(h.op, 10);
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(m[1], 1);  // our byte order
  EXPECT_EQ(m[2], 0);
}

TEST(Cycle, ReturnsTheAnswersStatusAndFlag) {
  for (int32_t status : {0, 100, -30004}) {
    for (uint8_t flag : {0, 1}) {
      conn_t t;
      t.xp->in = answer({}, status, flag);
      uint8_t f = 0;
      uint8_t *buf = t.c->get_sendbuf(DNW_HDR_SIZE);
      int32_t cap = t.c->sendbuf_size();
      uint8_t *ans = nullptr;
      int32_t len = 0;
      EXPECT_EQ(t.c->send_rq_await_rp(&netfns, 8, buf, DNW_HDR_SIZE, buf, &cap, &ans, &len, &f), status);
      EXPECT_EQ(f, flag);
      EXPECT_EQ(cap, DNW_HDR_SIZE);  // header only: nothing more read
      EXPECT_EQ(ans, nullptr);
    }
  }
}

TEST(Cycle, AnswerLongerThanTheBufferGetsAnExactBlock) {
  conn_t t;
  t.xp->piece = 4096;
  bytes_t reply = answer(body_of(DNW_SENDBUF_SIZE, 1));
  t.xp->in = reply;
  uint8_t *buf = t.c->get_sendbuf(DNW_HDR_SIZE);
  int32_t cap = t.c->sendbuf_size();
  uint8_t *ans = nullptr;
  int32_t len = 0;
  uint8_t f = 0;
  ASSERT_EQ(t.c->send_rq_await_rp(&netfns, 15, buf, DNW_HDR_SIZE, buf, &cap, &ans, &len, &f), 0);
  EXPECT_EQ(cap, 0);
  ASSERT_NE(ans, nullptr);
  EXPECT_EQ(len, static_cast<int32_t>(reply.size()));
  EXPECT_EQ(memcmp(ans, reply.data(), reply.size()), 0);
  t.c->free_buf(ans);
}

TEST(Cycle, SendBufferGrowsToAnExactSizeAndNeverShrinks) {
  conn_t t;
  EXPECT_EQ(t.c->sendbuf_size(), 0);
  ASSERT_NE(t.c->get_sendbuf(10), nullptr);
  EXPECT_EQ(t.c->sendbuf_size(), DNW_SENDBUF_SIZE);
  t.xp->in = answer({});
  ASSERT_EQ(t.call(DNW_SENDBUF_SIZE + 1 - DNW_HDR_SIZE), 0);
  EXPECT_EQ(t.c->sendbuf_size(), DNW_SENDBUF_SIZE + 1);
  EXPECT_EQ(t.xp->sent[0].size(), static_cast<size_t>(DNW_SENDBUF_SIZE + 1));
  t.xp->in = answer({});
  t.xp->pos = 0;
  ASSERT_EQ(t.call(10 - DNW_HDR_SIZE + DNW_HDR_SIZE), 0);
  EXPECT_EQ(t.c->sendbuf_size(), DNW_SENDBUF_SIZE + 1);
}

// A cycle that stops inside an answer leaves the rest of it in the stream:
// the connection refuses every later call instead of reading it as an answer.
TEST(Cycle, FailurePartWayBreaksTheConnection) {
  const bytes_t reply = answer(body_of(100, 3));
  struct case_t {
    const char *what;
    size_t cut_at;
    fake_dxp_t::cut_t cut;
    int32_t send_fail;
    int32_t want;
  } cases[] = {
      {"close in the header", 30, fake_dxp_t::CUT_CLOSE, 0, -30033},
      {"reset in the header", 30, fake_dxp_t::CUT_RESET, 0, -30034},
      {"close in the body", 100, fake_dxp_t::CUT_CLOSE, 0, -30033},
      {"reset in the body", 100, fake_dxp_t::CUT_RESET, 0, -30034},
      {"send fails", SIZE_MAX, fake_dxp_t::CUT_CLOSE, -30031, -30031},
  };
  for (const case_t &k : cases) {
    conn_t t;
    t.xp->in = reply;
    t.xp->in.insert(t.xp->in.end(), reply.begin(), reply.end());  // the next answer
    t.xp->cut_at = k.cut_at;
    t.xp->cut = k.cut;
    t.xp->send_fail = k.send_fail;
    t.xp->piece = 7;
    EXPECT_EQ(t.call(4), k.want) << k.what;
    EXPECT_TRUE(t.c->is_broken()) << k.what;
    t.xp->cut_at = SIZE_MAX;
    t.xp->send_fail = 0;
    const size_t sent = t.xp->sent.size();
    EXPECT_EQ(t.call(4), DNW_ERR_NET) << k.what;
    EXPECT_EQ(t.xp->sent.size(), sent) << k.what << ": nothing more is sent";
  }
}

TEST(Cycle, RefusedHeadersBreakTheConnection) {
  struct case_t {
    const char *what;
    bytes_t reply;
    int32_t want;
  } cases[] = {
      {"wide-character peer", answer({}, 0, 0, DNW_PROTOCOL_WORD, 0, 1, 1), -30102},
      {"foreign request id", answer({}, 0, 0, DNW_PROTOCOL_WORD, 9), -30010},
      {"total below 68",
       [] {
         bytes_t b = answer({});
         dsn_put32(b.data() + DNW_HDR_OFFSET, 60, 0);
         return b;
       }(),
       -30067},
  };
  for (const case_t &k : cases) {
    conn_t t;
    t.xp->in = k.reply;
    EXPECT_EQ(t.call(0), k.want) << k.what;
    EXPECT_TRUE(t.c->is_broken()) << k.what;
  }
  // A cancel of another request is skipped and the answer behind it taken.
  conn_t t;
  t.xp->in = answer({}, DSN_ERR_INTERRUPTED, 0, DNW_PROTOCOL_WORD, 5);
  bytes_t real = answer(body_of(8, 0), 0);
  t.xp->in.insert(t.xp->in.end(), real.begin(), real.end());
  bytes_t got;
  EXPECT_EQ(t.call(0, &got), 0);
  EXPECT_EQ(got, real);
  EXPECT_FALSE(t.c->is_broken());
}

TEST(Cycle, TowardsAnOldPeerFlagOneAndNoByteOrder) {
  conn_t t;
  t.c->peer_version = 1400;
  t.xp->peer_order = 1;
  EXPECT_EQ(t.c->msh_flag(), 1);
  t.xp->in = answer({});
  uint8_t flag = static_cast<uint8_t>(t.c->msh_flag());
  ASSERT_EQ(t.call(4, nullptr, nullptr, flag), 0);
  const bytes_t &m = t.xp->sent[0];
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(dsn_get32(m.data() + DNW_HDR_OFFSET, 1), 72u);  // big-endian total
  t.c->peer_version = 1401;
  EXPECT_EQ(t.c->msh_flag(), 0);  // byte order 1 read from the last answer
}

TEST(Cancel, BetweenCallsSendsNothingAndFailsTheNextCallUnsent) {
  conn_t t;
  EXPECT_EQ(t.c->interrupt(), 0);
  EXPECT_EQ(t.c->interrupt(), 0);
  EXPECT_TRUE(t.xp->raw_sent().empty());
  t.xp->in = answer({});
  EXPECT_EQ(t.call(4), DSN_ERR_INTERRUPTED);
  EXPECT_TRUE(t.xp->sent.empty());
  EXPECT_EQ(t.call(4), 0) << "the mark was cleared";
  EXPECT_EQ(t.xp->sent.size(), 1u);
}

TEST(Cancel, AMarkLeftFromAnEarlierCommandIsDroppedAndTheCallGoesOut) {
  conn_t t;
  t.xp->in = answer({});
  EXPECT_EQ(t.c->interrupt(), 0);  // at a prompt, say
  dnw_next_command();
  EXPECT_EQ(t.call(4), 0);
  EXPECT_EQ(t.xp->sent.size(), 1u);
  // Within one command the mark still stops the next call, unsent.
  t.xp->in = answer({});
  t.xp->pos = 0;
  EXPECT_EQ(t.c->interrupt(), 0);
  EXPECT_EQ(t.call(4), DSN_ERR_INTERRUPTED);
  EXPECT_EQ(t.xp->sent.size(), 1u);
}

namespace {

// The request waits for its answer while another thread cancels twice.
void cancel_while_waiting(cm_rq_nethdl_t *h, fake_dxp_t *xp, std::vector<int32_t> *results) {
  ASSERT_TRUE(xp->wait_until_reading());
  results->push_back(h->cancel());
  results->push_back(h->cancel());
}

}  // namespace

TEST(Cancel, WhileWaitingSendsOneCancelMessageAndTheCallReportsAborted) {
  auto *xp = new fake_dxp_t;
  dnw_hdl_t *c = nullptr;
  ASSERT_EQ(dnw_hdl_create(xp, 0, &c), 0);
  cm_rq_nethdl_t h(c);
  xp->stall_for_cancel = true;
  // The server answers the cancelled request with an ordinary answer.
  xp->in = answer(bytes_t(4 * 5, 0));
  std::vector<int32_t> results;
  std::thread canceller(cancel_while_waiting, &h, xp, &results);
  tm_hdl_t tm;
  sql_ca_t ca;
  const int32_t rc = h.tm_exec(11, 0, &tm, &ca);
  canceller.join();
  EXPECT_EQ(rc, CM_RQ_ABORTED);
  EXPECT_EQ(ca.sqlcode, CM_RQ_ABORTED);
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0}));
  std::vector<bytes_t> raw = xp->raw_sent();
  ASSERT_EQ(raw.size(), 1u) << "the second cancel sends nothing";
  ASSERT_EQ(raw[0].size(), 68u);
  dnw_msghdr_t hdr;
  ASSERT_EQ(msghdr_get(raw[0].data() + DNW_HDR_OFFSET, &hdr, raw[0][0]), 0);
  EXPECT_STREQ(hdr.name, "  ");
  EXPECT_EQ(hdr.version, 0);
  EXPECT_EQ(hdr.op, 0);
  EXPECT_EQ(hdr.status, DSN_ERR_INTERRUPTED);
  EXPECT_EQ(hdr.total, 68);
  EXPECT_EQ(raw[0][0], 1) << "no answer read yet: the byte-order rule says convert";
  EXPECT_EQ(raw[0][1], 1);
  // The mark went with the aborted call; the next one runs.
  xp->stall_for_cancel = false;
  xp->in.clear();
  xp->pos = 0;
  xp->responder = [](const bytes_t &, fake_dxp_t *self) {
    bytes_t body = {};
    self->in = answer(body, 0);
  };
  EXPECT_EQ(c->interrupt(), 0);  // between calls: marked only
  EXPECT_EQ(h.tm_exec(11, 0, &tm, &ca), CM_RQ_ABORTED);
  EXPECT_EQ(xp->raw_sent().size(), 1u);
}

// Reads exactly n bytes from a blocking socket; false at its end.
static bool read_exactly(int fd, uint8_t *buf, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

TEST(Cancel, ASecondInterruptEndsTheWaitForASilentServerAndDropsTheConnection) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
  auto *xp = new dxp_rqtcphdl_t(sv[0]);
  dnw_hdl_t *c = nullptr;
  ASSERT_EQ(dnw_hdl_create(xp, 0, &c), 0);
  bytes_t cancel(DNW_HDR_SIZE);
  bool peer_saw_the_end = false;
  std::thread server([&] {
    uint8_t rq[DNW_HDR_SIZE + 4];
    ASSERT_TRUE(read_exactly(sv[1], rq, sizeof rq));
    while (c->busy_mark.load() == 0) std::this_thread::yield();
    EXPECT_EQ(c->interrupt(), 0);  // the cancel goes out; no answer follows
    ASSERT_TRUE(read_exactly(sv[1], cancel.data(), cancel.size()));
    EXPECT_EQ(c->interrupt(), 0);
    uint8_t more;
    peer_saw_the_end = read(sv[1], &more, 1) == 0;
  });
  uint8_t *buf = c->get_sendbuf(DNW_HDR_SIZE + 4);
  int32_t cap = c->sendbuf_size();
  uint8_t *ans = nullptr;
  int32_t ans_len = 0;
  uint8_t flag = 0;
  auto start = std::chrono::steady_clock::now();
  int32_t rc = c->send_rq_await_rp(&netfns, 10, buf, DNW_HDR_SIZE + 4, buf, &cap, &ans, &ans_len, &flag);
  server.join();
  EXPECT_EQ(rc, DSN_ERR_INTERRUPTED);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  dnw_msghdr_t hdr;
  ASSERT_EQ(msghdr_get(cancel.data() + DNW_HDR_OFFSET, &hdr, cancel[0]), 0);
  EXPECT_EQ(hdr.status, DSN_ERR_INTERRUPTED);
  EXPECT_TRUE(peer_saw_the_end) << "the socket is shut down";
  EXPECT_TRUE(c->is_broken());
  EXPECT_EQ(c->intr_mark.load(), 0);
  // Later calls fail at once, unsent.
  EXPECT_EQ(c->send_rq_await_rp(&netfns, 10, buf, DNW_HDR_SIZE + 4, buf, &cap, &ans, &ans_len, &flag),
            DNW_ERR_NET);
  dnw_hdl_delete(c);
  close(sv[1]);
}

// The server half of a same-host channel on a thread: it serves requests
// one by one; a request whose first body byte is 1 runs until its cancel
// comes (at most 10 s) and is answered all the same, as a server answers
// a cancelled statement.
struct shm_server_t {
  int lfd = -1;
  std::thread thread;
  std::atomic<int> cancels{0};
  std::atomic<int> served{0};

  explicit shm_server_t(int32_t port) {
    lfd = dxp_shm_listen(port, 4);
    thread = std::thread([this] { run(); });
  }
  ~shm_server_t() {
    thread.join();
    close(lfd);
  }
  void run() {
    pollfd p = {lfd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return;
    dxp_shm_t *ch = dxp_shm_accept(accept(lfd, nullptr, nullptr), DXP_SHM_ACCEPT);
    if (ch == nullptr) return;
    dxp_rptcphdl_t rp(reinterpret_cast<dxp_handle_t>(ch));
    rp.init_ops(1);
    dnw_hdl_t conn;
    uint8_t buf[256];
    for (;;) {
      dnw_msghdr_t hdr;
      int32_t cap = sizeof buf, len = 0;
      uint8_t *ans = nullptr;
      if (rp.recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &len) != 0 ||
          rp.recv_body(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &len) != 0)
        break;
      const bool runs_long = hdr.total > DNW_HDR_SIZE && buf[DNW_HDR_SIZE] == 1;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool cancelled = rp.intr_pending();
      while (runs_long && !cancelled && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelled = rp.intr_pending();
      }
      if (cancelled) cancels++;
      served++;
      std::vector<uint8_t> a = answer(bytes_t{});
      if (rp.send_msg(&conn, nullptr, DNW_HDR_SIZE, a.data(), static_cast<int32_t>(a.size())) != 0) break;
    }
    rp.set_socket(DXP_NO_HANDLE);
    dxp_shm_close(ch);
  }
};

TEST(Cancel, OnTheSameHostChannelTheServerSeesItWhileTheRequestRuns) {
  // Only the handshake's abstract name uses the port: one below the range
  // the system hands out, so that no test server's name is in the way.
  const int32_t port = 10000 + getpid() % 20000;
  shm_server_t server(port);
  ASSERT_GE(server.lfd, 0);
  dxp_shm_t *ch = dxp_shm_new();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), 1);
  dnw_hdl_t *c = nullptr;
  ASSERT_EQ(dnw_hdl_create(new dxp_rqtcphdl_t(reinterpret_cast<dxp_handle_t>(ch), 1), 0, &c), 0);
  auto call = [c](uint8_t kind) {
    uint8_t *buf = c->get_sendbuf(DNW_HDR_SIZE + 4);
    memset(buf + DNW_HDR_SIZE, 0, 4);
    buf[DNW_HDR_SIZE] = kind;
    int32_t cap = c->sendbuf_size();
    uint8_t *ans = nullptr;
    int32_t ans_len = 0;
    uint8_t flag = 0;
    return c->send_rq_await_rp(&netfns, 10, buf, DNW_HDR_SIZE + 4, buf, &cap, &ans, &ans_len, &flag);
  };
  // Two quick requests, so that the cancel must name the third.
  EXPECT_EQ(call(0), 0);
  EXPECT_EQ(call(0), 0);
  int32_t interrupted = 1;
  std::thread interrupter([&] {
    while (c->busy_mark.load() == 0) std::this_thread::yield();
    interrupted = c->interrupt();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(1), DSN_ERR_INTERRUPTED);
  interrupter.join();
  EXPECT_EQ(interrupted, 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_EQ(server.cancels.load(), 1);
  EXPECT_FALSE(c->is_broken());
  // The cancel was taken once: the next requests run as if none had come.
  EXPECT_EQ(call(0), 0);
  EXPECT_EQ(call(0), 0);
  EXPECT_EQ(server.cancels.load(), 1);
  EXPECT_EQ(server.served.load(), 5);
  dnw_hdl_delete(c);  // closes the channel: the server's read ends
}

// An interrupt that comes while the request is still being sent cannot put
// its cancel into the middle of the message: it marks itself, and the cancel
// goes as soon as the request is out. The interrupt runs on a thread of its
// own, as the interrupt handler's does.
TEST(Cancel, DuringTheSendTheCancelGoesOnceTheRequestIsOut) {
  conn_t t;
  t.xp->stall_for_cancel = true;
  t.xp->in = answer({});
  size_t cancels_during_send = 99;
  t.xp->responder = [&](const bytes_t &, fake_dxp_t *self) {
    std::thread interrupt([&] { EXPECT_EQ(t.c->interrupt(), 0); });
    interrupt.join();
    cancels_during_send = self->raw_sent().size();
  };
  EXPECT_EQ(t.call(4), DSN_ERR_INTERRUPTED);
  EXPECT_EQ(cancels_during_send, 0u);
  ASSERT_EQ(t.xp->raw_sent().size(), 1u) << "the cancel went after the request";
  EXPECT_EQ(t.xp->sent.size(), 1u);
  EXPECT_FALSE(t.c->is_broken());
  EXPECT_EQ(t.c->intr_mark.load(), 0);
  // The mark went with the call; the next one runs and sends no cancel.
  t.xp->stall_for_cancel = false;
  t.xp->responder = nullptr;
  t.xp->in = answer({});
  t.xp->pos = 0;
  EXPECT_EQ(t.call(4), 0);
  EXPECT_EQ(t.xp->raw_sent().size(), 1u);
}

TEST(Cancel, ATransportThatCannotSendMarksNothing) {
  auto *xp = new fake_dxp_t;
  dnw_hdl_t *c = nullptr;
  ASSERT_EQ(dnw_hdl_create(xp, 0, &c), 0);
  xp->raw_fail = -30031;
  c->busy_mark.store(1);  // as while a request waits for its answer
  EXPECT_EQ(c->interrupt(), -30031);
  EXPECT_EQ(c->intr_mark.load(), 0);
  dnw_hdl_delete(c);
}

namespace {

// A connection whose server answers every message with a body of its own
// count: which answer a call got shows which request it was.
struct ahead_conn_t : conn_t {
  ahead_conn_t() {
    xp->responder = [](const bytes_t &, fake_dxp_t *self) {
      bytes_t reply = answer({static_cast<uint8_t>(self->sent.size()), 0, 0, 0});
      self->in.insert(self->in.end(), reply.begin(), reply.end());
    };
  }
  // A request with a body of `body` bytes of `fill`, sent ahead.
  int32_t ahead(int32_t body, uint8_t fill = 0xAB) {
    uint8_t *buf = c->get_sendbuf(DNW_HDR_SIZE + body);
    memset(buf + DNW_HDR_SIZE, fill, static_cast<size_t>(body));
    return c->send_ahead(&netfns, 10, buf, DNW_HDR_SIZE + body, 0);
  }
  // The number of the request whose answer `call` got.
  static int answer_no(const bytes_t &got) { return got.size() > DNW_HDR_SIZE ? got[DNW_HDR_SIZE] : -1; }
};

}  // namespace

TEST(Ahead, TheSameRequestTakesItsAnswerAndAnyOtherReadsAndDropsItFirst) {
  ahead_conn_t t;
  ASSERT_EQ(t.ahead(4), 0);
  EXPECT_TRUE(t.c->has_ahead());
  bytes_t got;
  ASSERT_EQ(t.call(4, &got), 0);
  EXPECT_EQ(t.xp->sent.size(), 1u) << "the same message is not sent again";
  EXPECT_EQ(ahead_conn_t::answer_no(got), 1);
  EXPECT_FALSE(t.c->has_ahead());

  // Another request (a body of other bytes, or another length) goes out
  // after the answer of the one sent ahead is read and dropped.
  for (int32_t body : {4, 8}) {
    ASSERT_EQ(t.ahead(4, 0xCD), 0);
    const size_t before = t.xp->sent.size();
    ASSERT_EQ(t.call(body, &got), 0);
    ASSERT_EQ(t.xp->sent.size(), before + 1);
    EXPECT_EQ(ahead_conn_t::answer_no(got), static_cast<int>(before + 1)) << body;
    EXPECT_EQ(t.xp->pos, t.xp->in.size()) << "every answer is read";
  }
  EXPECT_TRUE(t.xp->raw_sent().empty());
}

TEST(Ahead, NothingGoesAheadWhileAnInterruptIsPendingOrOneIsOut) {
  ahead_conn_t t;
  ASSERT_EQ(t.ahead(4), 0);
  ASSERT_EQ(t.ahead(4), 0);
  EXPECT_EQ(t.xp->sent.size(), 1u);
  bytes_t got;
  ASSERT_EQ(t.call(4, &got), 0);
  EXPECT_EQ(t.c->interrupt(), 0);
  ASSERT_EQ(t.ahead(4), 0);
  EXPECT_EQ(t.xp->sent.size(), 1u);
  EXPECT_FALSE(t.c->has_ahead());
}

// An interrupt while the caller prints (its request out ahead, nobody
// waiting) only marks itself. The next call reads the answer first; a cancel
// goes only when that answer has not come, and the call itself is not sent.
TEST(Ahead, AnInterruptWhileTheCallerPrintsSendsACancelOnlyIfTheAnswerIsLate) {
  for (bool late : {false, true}) {
    ahead_conn_t t;
    ASSERT_EQ(t.ahead(4), 0);
    t.xp->stall_for_cancel = late;
    EXPECT_EQ(t.c->interrupt(), 0);
    EXPECT_TRUE(t.xp->raw_sent().empty()) << late;
    EXPECT_EQ(t.call(8), DSN_ERR_INTERRUPTED) << late;
    EXPECT_EQ(t.xp->sent.size(), 1u) << late;
    EXPECT_EQ(t.xp->raw_sent().size(), late ? 1u : 0u);
    EXPECT_EQ(t.xp->pos, t.xp->in.size()) << late;
    EXPECT_FALSE(t.c->is_broken()) << late;
    // The mark is spent: the next call goes out.
    t.xp->stall_for_cancel = false;
    EXPECT_EQ(t.call(8), 0) << late;
  }
}

// Heaps are kept between calls: every scope, nested or in turn, must still
// start from an empty one, and none may hand out another scope's blocks.
TEST(Connection, EachPoolScopeLendsAnEmptyHeapOfItsOwn) {
  conn_t t;
  auto items = [&] {
    hm_stat_t s;
    EXPECT_EQ(hm_hdl_t_stat(t.c->get_pool(), &s), 0);
    return s.items;
  };
  for (int call = 0; call < 3; call++) {
    dnw_pool_scope_t lend(t.c);
    EXPECT_EQ(items(), 0) << call;
    hm_hdl_t *outer = t.c->get_pool();
    auto *b = static_cast<uint8_t *>(t.c->alloc(300));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[299], 0);
    memset(b, 0xAB, 300);
    {
      dnw_pool_scope_t inner(t.c);
      EXPECT_NE(t.c->get_pool(), outer);
      EXPECT_EQ(items(), 0);
      ASSERT_NE(t.c->alloc(16), nullptr);
    }
    EXPECT_EQ(items(), 1);
  }
}

TEST(Connection, PoolScopeLendsAndRestores) {
  conn_t t;
  hm_hdl_t *mine = reinterpret_cast<hm_hdl_t *>(0x10);
  t.c->set_pool(mine);
  {
    dnw_pool_scope_t lend(t.c);
    EXPECT_NE(t.c->get_pool(), mine);
    EXPECT_NE(t.c->get_pool(), nullptr);
    void *b = t.c->alloc(100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(b)[99], 0);
  }
  EXPECT_EQ(t.c->get_pool(), mine);
  t.c->set_pool(nullptr);
  void *b = t.c->alloc(8);  // from the heap without a pool
  ASSERT_NE(b, nullptr);
  t.c->free_buf(b);
  EXPECT_EQ(t.c->hdr_size(), 68);
  void *a = t.c->arena_alloc(16);  // no arena on the client: from the heap
  ASSERT_NE(a, nullptr);
  t.c->free_buf(a);
}
