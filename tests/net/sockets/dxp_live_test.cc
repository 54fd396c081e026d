// Transports over loopback against a peer thread: the connect road with its
// failure roads (descriptors counted), requester and replier talking, and the
// abortive close.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_tcp.h"
#include "tests/net/sockets/sock_test_util.h"
#include "tests/support/fd_capture.h"

namespace {

// Accepts one connection within 5 s, or -1.
int accept_one(int lfd) {
  // A timeout gives 0 and a failed poll gives -1, so both come back as -1 and a peer thread cannot
  // hang when no connection arrives.
  pollfd p = {lfd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return -1;
  return accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Body byte i is `seed + i` cut to eight bits: with seed 9, byte 0 is 9 and byte 250 is 259 - 256
// = 3. Two calls with the same arguments build the same message, which is how the tests compute
// what they expect.
std::vector<uint8_t> message(int32_t body_len, uint8_t seed, int32_t status = 0) {
  std::vector<uint8_t> m(static_cast<size_t>(DNW_HDR_SIZE + body_len));
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, body_len);
  h.status = status;
  msghdr_write(m.data(), &h, 0, DNW_PROTOCOL_VERSION);
  for (int32_t i = 0; i < body_len; i++)
    m[static_cast<size_t>(DNW_HDR_SIZE + i)] = static_cast<uint8_t>(seed + i);
  return m;
}

// The peer: reads one request with the replier transport and answers with
// `answer_len` body bytes.
void serve_one(int fd, int32_t answer_len, std::vector<uint8_t> *got, int32_t status = 0) {
  dxp_rptcphdl_t rp(fd);
  dnw_hdl_t conn;
  dnw_msghdr_t hdr;
  std::vector<uint8_t> buf(50000);
  int32_t cap = static_cast<int32_t>(buf.size());
  uint8_t *ans = nullptr;
  int32_t len = 0;
  // `cap` holds the buffer's size going in and must be set again before each new message, because
  // the receive writes to it.
  if (rp.recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) return;
  if (rp.recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) return;
  // `hdr.total` counts the header as well as the body, so `got` can be compared with the whole
  // request. The request has to fit `buf`, as only `buf` is copied from.
  got->assign(buf.begin(), buf.begin() + hdr.total);
  std::vector<uint8_t> a = message(answer_len, 3, status);
  rp.send_msg(&conn, nullptr, DNW_HDR_SIZE, a.data(), static_cast<int32_t>(a.size()));
  // Waits for the requester to close before closing its own end.
  char c;
  // A reset ends this loop as well as an orderly close does: recv gives -1 for the one and 0 for
  // the other.
  while (recv(fd, &c, 1, 0) > 0) {
  }
}

// The two lengths reach both outcomes of a receive into 50,000 bytes: 100 fits the caller's
// buffer, 1,000,000 has to come back in a block of its own.
TEST(DxpLive, RequestAndAnswersOfBothSizes) {
  socktest::ignore_sigpipe();
  for (int32_t answer_len : {100, 1000000}) {
    int port = 0;
    int lfd = socktest::listen_loopback(4, &port);
    ASSERT_GE(lfd, 0);
    std::vector<uint8_t> got;
    std::thread peer([&] {
      int fd = accept_one(lfd);
      if (fd >= 0) serve_one(fd, answer_len, &got);
    });
    sockaddr_in a = socktest::loopback4(port);
    dxp_handle_t s = dxp_tcp_socket(AF_INET);
    ASSERT_EQ(dxp_tcp_connect(s, &a, sizeof a), 0);
    // The transport takes over the handle, so the test closes it by deleting `xp` and never
    // directly.
    auto *xp = new dxp_rqtcphdl_t(s);
    dnw_hdl_t conn;
    std::vector<uint8_t> rq = message(5000, 9);
    ASSERT_EQ(xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), static_cast<int32_t>(rq.size())), 0);
    std::vector<uint8_t> buf(50000);
    int32_t cap = static_cast<int32_t>(buf.size());
    uint8_t *ans = nullptr;
    int32_t len = 0;
    dnw_msghdr_t hdr;
    ASSERT_EQ(xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len), 0);
    ASSERT_EQ(xp->recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len), 0);
    std::vector<uint8_t> want = message(answer_len, 3);
    if (answer_len < 50000) {
      // When the message fits, `cap` comes back as its full length, header included.
      EXPECT_EQ(cap, DNW_HDR_SIZE + answer_len);
      EXPECT_EQ(0, memcmp(buf.data(), want.data(), want.size()));
    } else {
      // When it does not fit, `ans` points to the whole message, `len` is its length and `cap` is
      // 0. The block is given back through the `conn` that was passed to the receive.
      ASSERT_NE(ans, nullptr);
      EXPECT_EQ(cap, 0);
      EXPECT_EQ(len, DNW_HDR_SIZE + answer_len);
      EXPECT_EQ(0, memcmp(ans, want.data(), want.size()));
      conn.free_buf(ans);
    }
    // The delete must come before the join: the peer stays in its last read until this end closes.
    // `got` is read only after the join, when the thread can no longer write it.
    delete xp;
    peer.join();
    EXPECT_EQ(got, rq);
    close(lfd);
  }
}

TEST(DxpLive, CloseResetsTheConnection) {
  socktest::ignore_sigpipe();
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  sockaddr_in a = socktest::loopback4(port);
  dxp_handle_t s = dxp_tcp_socket(AF_INET);
  ASSERT_EQ(dxp_tcp_connect(s, &a, sizeof a), 0);
  int fd = accept_one(lfd);
  ASSERT_GE(fd, 0);
  // Neither side has sent anything, so the reset cannot stem from unread data, for which Linux
  // also resets. It must come from the way the transport closes.
  delete new dxp_rqtcphdl_t(s);
  char c;
  pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  // Cleared so that an ECONNRESET left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(recv(fd, &c, 1, 0), -1);  // a reset, not an orderly end of data
  EXPECT_EQ(errno, ECONNRESET);
  close(fd);
  close(lfd);
}

// --- the connect road ------------------------------------------------------------------

// A temporary connection that owns the temporary transport, as the
// connection layer's does.
struct fake_conn_t : dnw_hdl_t {
  explicit fake_conn_t(dxp_hdl_t *t) : xp_(t) {}
  ~fake_conn_t() override { delete xp_; }
  dxp_hdl_t *xp_;
};

// The tests set `lookup_status` and `lookup_makes_conn` to steer the fake lookup. The other
// variables record what it was called with.
int32_t lookup_status = 0;
bool lookup_makes_conn = true;
std::string lookup_db, lookup_user;
dxp_handle_t lookup_handle = -2;

// With a connection made, `tmp` belongs to that connection and goes when it is deleted. Without
// one, the result is -30011 whatever `lookup_status` says, and `tmp` stays with the caller.
int32_t fake_lookup(dxp_rqtcphdl_t *tmp, const char *db, const char *user, const char *, dnw_hdl_t **conn) {
  lookup_db = db;
  lookup_user = user;
  lookup_handle = tmp->get_handle();
  *conn = lookup_makes_conn ? new fake_conn_t(tmp) : nullptr;
  return lookup_makes_conn ? lookup_status : -30011;
}

class DxpConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    socktest::ignore_sigpipe();
    dxp_set_lookup(fake_lookup);
    lookup_status = 0;
    lookup_makes_conn = true;
    // Each test has to close its own listeners and peers, since TearDown expects this same count
    // again. A descriptor leaked on a failure path shows up there.
    fds_before = socktest::open_fds();
  }
  void TearDown() override {
    dxp_set_lookup(nullptr);
    EXPECT_EQ(socktest::open_fds(), fds_before);
  }
  int fds_before = 0;
};

TEST_F(DxpConnect, RefusedConnectFailsAtOnceAfterItsLogLine) {
  std::string target = std::to_string(socktest::closed_port()) + "@127.0.0.1:db";
  fd_capture_t out(STDOUT_FILENO);
  // A non-null start value shows that the failing call itself sets the pointer to null.
  dxp_hdl_t *xp = reinterpret_cast<dxp_hdl_t *>(1);
  EXPECT_EQ(dxp_rq_create(target.c_str(), "u", "p", nullptr, &xp, 15), -20212);
  EXPECT_EQ(xp, nullptr);
  // 10061 is the Winsock number for a refused connection; the log line uses it on this platform
  // too.
  EXPECT_EQ(out.text(), "error in tcp bind 10061 \n");
}

// Target kinds this platform's parser never reports: the refused ones open
// nothing (no log line, no descriptor); the others go on to the connect,
// which a closed loopback port refuses.
TEST_F(DxpConnect, FactoryAnswersEveryTargetKind) {
  // Some rows also fix which refusal wins: {3, 9, 0} is answered for its leading 3, not its
  // closing 0, while {2, 7, 0} is answered for that 0.
  struct {
    dxp_target_kind_t kind;
    int32_t code;
  } cases[] = {
      {{1, 2, 1}, -20212}, {{2, 2, 1}, -20212},         {{4, 2, 1}, -20212}, {{1, 0, 1}, -20212},
      {{3, 2, 1}, -20216}, {{3, 9, 0}, -20216},         {{1, 2, 0}, -20227}, {{2, 7, 0}, -20227},
      {{1, 1, 1}, -20224}, {{1, 3, 1}, -20224},         {{1, 4, 1}, -30091}, {{1, -1, 1}, -30091},
      {{4, 0, 1}, -20212}, {{1, INT32_MIN, 1}, -30091},
  };
  std::string target = std::to_string(socktest::closed_port()) + "@127.0.0.1:db";
  for (const auto &c : cases) {
    const dxp_target_kind_t &k = c.kind;
    fd_capture_t out(STDOUT_FILENO);
    dxp_hdl_t *xp = reinterpret_cast<dxp_hdl_t *>(1);
    EXPECT_EQ(dxp_rq_create_kind(k, target.c_str(), "u", "p", nullptr, &xp, 15), c.code)
        << k.nettype << "/" << k.protocol << "/" << k.host_valid;
    EXPECT_EQ(xp, nullptr);
    // Only the rows with -20212 got as far as the connect, so only they may log. A fresh capture
    // per row keeps one row's line out of the next.
    EXPECT_EQ(out.text(), c.code == -20212 ? "error in tcp bind 10061 \n" : "")
        << k.nettype << "/" << k.protocol << "/" << k.host_valid;
  }
}

TEST_F(DxpConnect, FullBacklogTimesOut) {
  int port = 0;
  // Linux still queues one connection with a backlog of 0, which is why the queue has to be filled
  // before a connect can hang.
  int lfd = socktest::listen_loopback(0, &port);
  std::vector<int> fillers;
  // Fill the queue until a connect no longer completes at once.
  for (int i = 0; i < 8; i++) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = socktest::loopback4(port);
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // Stored before the poll, so the connect that is left pending is closed at the end too. The
    // fillers stay open until then to keep the queue full.
    fillers.push_back(fd);
    pollfd p = {fd, POLLOUT, 0};
    // A non-blocking connect normally returns -1 at first even when it will succeed. Only one
    // still not writable after 200 ms shows that the queue is full.
    if (rc != 0 && poll(&p, 1, 200) == 0) break;
  }
  std::string target = std::to_string(port) + "@127.0.0.1:db";
  fd_capture_t out(STDOUT_FILENO);
  dxp_hdl_t *xp = nullptr;
  EXPECT_EQ(dxp_rq_create(target.c_str(), "u", "p", nullptr, &xp, 1), -20212);
  EXPECT_EQ(out.text(), "error in tcp bind 10060 \n");
  for (int fd : fillers) close(fd);
  close(lfd);
}

TEST_F(DxpConnect, SocketThatCannotBeMadeFailsAfterItsLogLine) {
  // The same road once with descriptors to spare: what the process sets up
  // on first use (the sanitizers' type checks among it) must not meet the
  // limit below.
  std::string refused = std::to_string(socktest::closed_port()) + "@[::1]:db";
  dxp_hdl_t *xp = nullptr;
  {
    fd_capture_t quiet(STDOUT_FILENO);
    EXPECT_EQ(dxp_rq_create(refused.c_str(), "u", "p", nullptr, &xp, 15), -20212);
    quiet.text();
  }
  // Set up before the limit drops, so that any descriptor the capture needs is already open.
  fd_capture_t out(STDOUT_FILENO);
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit tight = old;
  // No descriptor number left: the lowest free one is the limit.
  int lowest = dup(0);
  close(lowest);
  // The limit is one above the highest number allowed. If 0 to 6 are taken, `lowest` is 7, and a
  // limit of 7 leaves no free number while the open ones keep working.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  setrlimit(RLIMIT_NOFILE, &tight);
  int32_t rc = dxp_rq_create("1@[::1]:db", "u", "p", nullptr, &xp, 15);
  // Restored before the checks, so a failing one can still open files for its report. Only the
  // soft limit was lowered, so raising it again needs no privilege.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(rc, -20212);
  EXPECT_EQ(out.text(), "error in  soc 24");  // EMFILE
}

TEST_F(DxpConnect, BracketedIpv6TargetIsNeverThisMachine) {
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port, true);
  ASSERT_GE(lfd, 0);
  std::string target = std::to_string(port) + "@[::1]:db";
  dxp_hdl_t *xp = nullptr;
  EXPECT_EQ(dxp_rq_create(target.c_str(), "u", "p", nullptr, &xp, 15), 0);
  ASSERT_NE(xp, nullptr);
  // The address is this machine's own loopback, yet the transport must be TCP and not the
  // same-host channel.
  EXPECT_FALSE(static_cast<dxp_rqtcphdl_t *>(xp)->is_shm());
  int peer = accept_one(lfd);
  EXPECT_GE(peer, 0);
  EXPECT_EQ(lookup_db, "db");
  delete xp;
  close(peer);
  close(lfd);
}

TEST_F(DxpConnect, UnknownHostFailsBeforeAnySocket) {
  dxp_hdl_t *xp = nullptr;
  // The `.invalid` domain is reserved and never resolves, so the result does not depend on the
  // network.
  EXPECT_EQ(dxp_rq_create("1@no-such-host.invalid:db", "u", "p", nullptr, &xp, 15), -20215);
  EXPECT_EQ(xp, nullptr);
}

TEST_F(DxpConnect, LookupRoads) {
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  std::string target = std::to_string(port) + "@127.0.0.1:mydb";
  struct {
    bool makes_conn;
    int32_t status;
    // The rows are a handover, a lookup error passed on unchanged, and a lookup that makes no
    // connection, where the status of 0 is ignored.
    int32_t code;
  } cases[] = {{true, 0, 0}, {true, -30008, -30008}, {false, 0, -30011}};
  for (const auto &c : cases) {
    lookup_makes_conn = c.makes_conn;
    lookup_status = c.status;
    dxp_hdl_t *xp = nullptr;
    EXPECT_EQ(dxp_rq_create(target.c_str(), "usr", "pw", nullptr, &xp, 15), c.code);
    // No peer thread is needed: the kernel completes a loopback connect while it waits in the
    // queue. Linux also hands out a queued connection that was already reset, so the failing rows
    // get a peer as well.
    int peer = accept_one(lfd);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(lookup_db, "mydb");
    EXPECT_EQ(lookup_user, "usr");
    if (c.code == 0) {
      ASSERT_NE(xp, nullptr);
      auto *rq = static_cast<dxp_rqtcphdl_t *>(xp);
      EXPECT_EQ(rq->get_handle(), lookup_handle);  // handed over, still open
      EXPECT_FALSE(rq->is_shm());
      // One byte across shows that the handle still works after the temporary connection is gone.
      // It is read before the delete, so unread data cannot be what causes the reset.
      ASSERT_EQ(send(peer, "x", 1, 0), 1);
      char ch = 0;
      EXPECT_EQ(rq->recv_some(&ch, 1), 1);
      delete xp;
    } else {
      EXPECT_EQ(xp, nullptr);
    }
    // Closed exactly once, abortively: the peer sees a reset.
    char ch;
    pollfd p = {peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(recv(peer, &ch, 1, 0), -1);
    close(peer);
  }
  close(lfd);
}

// Does not use the fixture, so no fake is installed and the real lookup talks to `serve_one`.
TEST(DxpConnectLookup, ServerLookupOverTheTemporaryConnection) {
  socktest::ignore_sigpipe();
  int before = socktest::open_fds();
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  std::string target = std::to_string(port) + "@127.0.0.1:thedb";
  // The peer puts the status in the header of an answer without a body, and the factory must
  // return that same number.
  for (int32_t status : {0, -20105}) {
    std::vector<uint8_t> got;
    std::thread peer([&] {
      int fd = accept_one(lfd);
      if (fd >= 0) serve_one(fd, 0, &got, status);
    });
    dxp_hdl_t *xp = nullptr;
    EXPECT_EQ(dxp_rq_create(target.c_str(), "usr", "pw", nullptr, &xp, 15), status);
    EXPECT_EQ(xp != nullptr, status == 0);
    delete xp;  // the peer's read ends with the close
    peer.join();
    // One netinit request in clear: database and user name.
    ASSERT_GT(got.size(), static_cast<size_t>(DNW_HDR_SIZE));
    std::string body(got.begin() + DNW_HDR_SIZE, got.end());
    // Only the presence of both names is checked, so the test does not depend on where they stand
    // in the body.
    EXPECT_NE(body.find("thedb"), std::string::npos);
    EXPECT_NE(body.find("usr"), std::string::npos);
  }
  // The count was taken before the listener was opened, so it has to be closed before the
  // comparison.
  close(lfd);
  EXPECT_EQ(socktest::open_fds(), before);
}

}  // namespace
