/*
 * Drives the TCP layer against real loopback sockets, pipes and the system resolver, with nothing
 * mocked. Name lookups go through resolve(), which unpacks the raw address block into text and
 * port so that a result can be compared in one go. Where the reason for a failure matters, the
 * last error is cleared before the call and read straight after it, since -1 alone does not tell a
 * refusal from a time-out. The IPv4-only variable and the I/O time-out hold for the whole process,
 * so the tests that change them put them back.
 */
#include "net/sockets/dxp_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/sockets/dxp_wait.h"
#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "tests/net/sockets/sock_test_util.h"

namespace {

TEST(DxpTcp, ServicePortTexts) {
  // Empty, zero and non-numeric services all fall back to 6597. A number too large for a port
  // keeps its low 16 bits: 70000 - 65536 = 4464.
  struct {
    const char *service;
    uint16_t port;
  } cases[] = {{"6597", 6597}, {"sqlnw", 6597}, {"0", 6597}, {"", 6597}, {"70000", 4464}, {"5000", 5000}};
  for (const auto &c : cases) {
    EXPECT_EQ(dxp_service_port(c.service), c.port) << c.service;
    EXPECT_EQ(dxp_port_of(c.service), htons(c.port)) << c.service;
  }
}

struct resolved_t {
  int32_t rc;
  int32_t family;
  std::string text;
  int port;
};

// On failure, text stays empty and port stays 0, so a test can compare these fields without
// looking at rc first.
resolved_t resolve(const char *service, const char *host) {
  uint8_t block[DXP_ADDR_SIZE] = {};
  int32_t family = -1;
  // Braced initialisers are evaluated left to right, so family is read after the call has filled
  // it in. With parentheses around the arguments that order would not be guaranteed.
  resolved_t r{dxp_resolve_addr(service, host, block, &family), family, "", 0};
  char buf[64] = {};
  if (r.rc == 0 && family == AF_INET) {
    auto *a = reinterpret_cast<sockaddr_in *>(block);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    r.port = ntohs(a->sin_port);
  } else if (r.rc == 0 && family == AF_INET6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(block);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    r.port = ntohs(a->sin6_port);
  }
  r.text = buf;
  return r;
}

TEST(DxpTcp, Resolution) {
  resolved_t r = resolve("5000", "127.0.0.1");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.family, AF_INET);
  EXPECT_EQ(r.text, "127.0.0.1");
  EXPECT_EQ(r.port, 5000);

  r = resolve("sqlnw", "::1");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.family, AF_INET6);
  EXPECT_EQ(r.text, "::1");
  EXPECT_EQ(r.port, 6597);

  // The connect target's parser takes brackets off; with them the text is no
  // address.
  EXPECT_EQ(resolve("1", "[::1]").rc, DXP_ERR_HOSTNAME);
  EXPECT_EQ(resolve("1", "no-such-host.invalid").rc, DXP_ERR_HOSTNAME);

  // An empty host and "localhost" stand for this machine's name.
  char own[256] = {};
  ASSERT_EQ(gethostname(own, sizeof own), 0);
  resolved_t by_name = resolve("7", own);
  // The expected address depends on the machine's configuration, so it is compared with a lookup
  // of the real host name instead of a fixed text.
  EXPECT_EQ(resolve("7", "").text, by_name.text);
  EXPECT_EQ(resolve("7", "localhost").text, by_name.text);
}

// A name the resolver must ask for is waited for through the gate: an
// episode that has ended (an interrupt, the connect's bound) ends the wait at
// once, and the lookup left behind finishes on its own. A literal address
// needs no lookup to wait for.
TEST(DxpTcp, AnEndedEpisodeEndsAHostNameLookupAtOnce) {
  // The address of this variable identifies the episode's owner; its value plays no part.
  const char owner = 0;
  for (bool end : {true, false}) {
    SCOPED_TRACE(end ? "ended" : "bound passed");
    // A bound of 0 here opens the episode without a limit, whereas dxp_wait_bound with 0 seconds
    // below makes it expire immediately.
    dxp_wait_scope_t episode(&owner, 0);
    ASSERT_TRUE(end ? dxp_wait_abort(&owner) : dxp_wait_bound(&owner, 0));
    EXPECT_EQ(resolve("5000", "127.0.0.1").rc, 0);
    // The episode's own end is reported, not DXP_ERR_HOSTNAME, so a caller can tell an abandoned
    // lookup from an unknown name.
    EXPECT_EQ(resolve("5000", "no-such-host.invalid").rc, end ? DXP_ERR_INTERRUPTED : DXP_ERR_TIMEDOUT);
    EXPECT_EQ(dxp_host_ipv4("no-such-host.invalid"), -1);
    EXPECT_EQ(dxp_host_ipv4("127.0.0.1"), static_cast<int64_t>(htonl(INADDR_LOOPBACK)));
  }
}

TEST(DxpTcp, ResolutionIpv4Only) {
  setenv("VAZAV_IPV4_ONLY", "1", 1);
  os_getenv_release();
  resolved_t v6 = resolve("1", "::1");  // a literal with ':' is looked up as IPv6 still
  resolved_t v4 = resolve("1", "127.0.0.1");
  // Both lookups are finished by now, so the variable is removed before the checks and later tests
  // do not inherit it.
  unsetenv("VAZAV_IPV4_ONLY");
  os_getenv_release();
  EXPECT_EQ(v6.rc, 0);
  EXPECT_EQ(v6.family, AF_INET6);
  EXPECT_EQ(v4.family, AF_INET);
}

TEST(DxpTcp, SameHostTest) {
  char own[256] = {};
  ASSERT_EQ(gethostname(own, sizeof own), 0);
  int64_t own_addr = dxp_host_ipv4(own);
  char own_text[INET_ADDRSTRLEN] = {};
  // The 64-bit result carries the address in network byte order, so its low 32 bits go in without
  // a swap. The wider type leaves -1 free to mean failure, distinct from 255.255.255.255.
  in_addr a{static_cast<uint32_t>(own_addr)};
  inet_ntop(AF_INET, &a, own_text, sizeof own_text);
  struct {
    const char *host;
    int32_t local;
  } cases[] = {{"", 1}, {"127.0.0.1", 1}, {own_text, 1}, {"::1", 0}, {"no-such-host.invalid", 0}};
  for (const auto &c : cases) EXPECT_EQ(dxp_is_local_host(c.host), c.local) << c.host;
  EXPECT_EQ(dxp_host_ipv4("127.0.0.1"), static_cast<int64_t>(htonl(INADDR_LOOPBACK)));
  EXPECT_EQ(dxp_host_ipv4("::1"), -1);
}

TEST(DxpTcp, RefusedConnectFailsAtOnceWithItsReason) {
  sockaddr_in a = socktest::loopback4(socktest::closed_port());
  dxp_handle_t s = dxp_tcp_socket(AF_INET);
  ASSERT_GE(s, 0);
  // Non-blocking mode lets connect return at once, so that the wait for its outcome can be
  // limited.
  ASSERT_EQ(dxp_tcp_nonblock(s, 1), 0);
  os_set_last_error(0);
  EXPECT_EQ(dxp_connect_timeout(s, &a, DXP_ADDR_SIZE, 5), -1);
  EXPECT_EQ(os_last_error(), OS_ERR_CONNREFUSED);
  dxp_tcp_close(s);
}

TEST(DxpTcp, TimedConnectSucceedsAndTimesOutOnAFullBacklog) {
  int port = 0;
  // Even with a backlog of 0, Linux queues a completed connection; once the queue is full, further
  // handshakes go unanswered and the connect hangs until its limit.
  int lfd = socktest::listen_loopback(0, &port);
  ASSERT_GE(lfd, 0);
  sockaddr_in a = socktest::loopback4(port);
  // Fill the listener's queue; nothing accepts.
  int fillers[4];
  int filled = 0;
  bool timed_out = false;
  for (; filled < 4 && !timed_out; filled++) {
    dxp_handle_t s = dxp_tcp_socket(AF_INET);
    dxp_tcp_nonblock(s, 1);
    os_set_last_error(0);
    int32_t rc = dxp_connect_timeout(s, &a, DXP_ADDR_SIZE, 1);
    if (rc != 0) {
      EXPECT_EQ(os_last_error(), OS_ERR_TIMEDOUT);
      timed_out = true;
    }
    // The socket that timed out is stored too, so the clean-up loop closes it with the others.
    fillers[filled] = static_cast<int>(s);
  }
  EXPECT_TRUE(timed_out);
  // The count includes the attempt that timed out: one success and then one time-out leave filled
  // at 2.
  EXPECT_GE(filled, 2);  // the first connect got in
  for (int i = 0; i < filled; i++) close(fillers[i]);
  close(lfd);
}

TEST(DxpTcp, WaitCountsTheFirst64HandlesOfAList) {
  int pipes[65][2];
  dxp_handle_t rd[65];
  for (int i = 0; i < 65; i++) {
    ASSERT_EQ(pipe(pipes[i]), 0);
    rd[i] = pipes[i][0];
  }
  // Only the 65th is readable: it is beyond the list's limit.
  ASSERT_EQ(write(pipes[64][1], "x", 1), 1);
  // A limit of 0 only polls, so the ready 65th handle would show up at once if it were looked at.
  EXPECT_EQ(dxp_tcp_wait(rd, 65, nullptr, 0, nullptr, 0, 0), 0);
  ASSERT_EQ(write(pipes[3][1], "x", 1), 1);
  EXPECT_EQ(dxp_tcp_wait(rd, 65, nullptr, 0, nullptr, 0, 0), 1);
  // A duplicate counts once.
  dxp_handle_t dup[2] = {rd[3], rd[3]};
  EXPECT_EQ(dxp_tcp_wait(dup, 2, nullptr, 0, nullptr, 0, 0), 1);
  for (auto &p : pipes) {
    close(p[0]);
    close(p[1]);
  }
}

TEST(DxpTcp, ReuseAndSendWithoutSigpipe) {
  socktest::ignore_sigpipe();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // With the peer gone, the send fails with EPIPE, which is reported as a connection reset.
  close(sv[1]);
  os_set_last_error(0);
  EXPECT_EQ(dxp_tcp_send(sv[0], "abc", 3, 0), -1);
  EXPECT_EQ(os_last_error(), OS_ERR_CONNRESET);  // EPIPE
  close(sv[0]);

  dxp_handle_t s = dxp_tcp_socket(AF_INET);
  EXPECT_EQ(dxp_tcp_reuse(s), 0);
  linger lg{};
  socklen_t len = sizeof lg;
  getsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &lg, &len);
  EXPECT_EQ(lg.l_onoff, 0);
  dxp_tcp_close(s);
  // No descriptor may be opened between the close and this call: the number could be handed out
  // again and the call would succeed.
  EXPECT_EQ(dxp_tcp_reuse(s), -1);  // closed
}

TEST(DxpTcp, HelpersNothingCalls) {
  char buf[64];
  uint8_t v4[4] = {10, 1, 2, 3};
  EXPECT_STREQ(dxp_addr_ntop(AF_INET, v4, buf, sizeof buf), "10.1.2.3");
  EXPECT_EQ(dxp_addr_ntop(AF_INET, v4, buf, 8), nullptr);  // does not fit
  EXPECT_EQ(dxp_addr_ntop(99, v4, buf, sizeof buf), nullptr);

  dxp_host_addr_t rec;
  rec.family = AF_INET6;
  ASSERT_NE(dxp_host_addr("::1", &rec), nullptr);
  EXPECT_EQ(rec.family, AF_INET6);
  EXPECT_EQ(rec.addr[15], 1);
  // Preset so that the check after the failed lookup shows the record's family was left alone.
  rec.family = 0;
  EXPECT_EQ(dxp_host_addr("no-such-host.invalid", &rec), nullptr);
  EXPECT_EQ(rec.family, 0);

  sockaddr_in sa;
  // Success is 1 here, not 0, and a null host gives the wildcard address 0.0.0.0.
  EXPECT_EQ(dxp_ipv4_sockaddr(80, nullptr, &sa), 1);
  EXPECT_EQ(sa.sin_addr.s_addr, 0u);
  EXPECT_EQ(dxp_ipv4_sockaddr(80, "127.0.0.1", &sa), 1);
  EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(sa.sin_port, htons(80));
  EXPECT_EQ(dxp_ipv4_sockaddr(80, "no-such-host.invalid", &sa), DXP_ERR_HOSTNAME);
  EXPECT_EQ(dxp_port_addr("0")->sin_port, htons(6597));

  // The texts are compared exactly, spelling and spacing included, so any rewording of the table
  // shows up here.
  EXPECT_STREQ(dxp_wsa_error_text(10004), "WSAEEINTR: Blocking call camcelled via WSACancelBlockingCall().");
  EXPECT_STREQ(dxp_wsa_error_text(11004), "WSANO_DATA: Valid name, no data record of requested yvtype.");
  EXPECT_STREQ(dxp_wsa_error_text(42), "No text available for WSA error  42");
}

// Restores the process-wide I/O time-out however the test ends.
struct io_timeout_t {
  explicit io_timeout_t(int32_t seconds) { dxp_tcp_set_io_timeout(seconds); }
  ~io_timeout_t() { dxp_tcp_set_io_timeout(0); }
};

double seconds_since(const timespec &t0) {
  timespec t1{};
  clock_gettime(CLOCK_MONOTONIC, &t1);
  // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 3.1 s it is 2
  // - 0.8 = 1.2.
  return static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
}

TEST(DxpTcp, IoTimeOutGivesUpOnASilentPeer) {
  socktest::ignore_sigpipe();
  EXPECT_EQ(dxp_tcp_io_timeout(), 0);
  int port = 0;
  int lfd = socktest::listen_loopback(1, &port);
  ASSERT_GE(lfd, 0);
  int cfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = socktest::loopback4(port);
  // The kernel completes the handshake through the listener's queue, so this blocking connect
  // returns before accept is called.
  ASSERT_EQ(connect(cfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  int pfd = accept(lfd, nullptr, nullptr);
  ASSERT_GE(pfd, 0);
  io_timeout_t guard(1);
  EXPECT_EQ(dxp_tcp_io_timeout(), 1);

  // Nothing to read: the receive gives up after the second, as a reset.
  char buf[16] = {};
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  os_set_last_error(0);
  EXPECT_EQ(dxp_tcp_recv(cfd, buf, sizeof buf, 0), -1);
  EXPECT_EQ(os_last_error(), 10054u);
  double waited = seconds_since(t0);
  // The lower limit leaves slack for timer rounding; the upper one tolerates a busy machine yet
  // still catches a wait that ignores the time-out.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);

  // Data that is there is read without waiting.
  ASSERT_EQ(send(pfd, "x", 1, 0), 1);
  EXPECT_EQ(dxp_tcp_recv(cfd, buf, sizeof buf, 0), 1);

  // A send buffer the peer never drains: the send gives up the same way.
  int small = 4096;
  setsockopt(cfd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string chunk(65536, 'z');
  // Fill until the socket stays unwritable: loopback moves bytes on to the
  // peer's receive buffer for a while after the first would-block.
  pollfd w = {cfd, POLLOUT, 0};
  // A poll that sees no room for 100 ms returns 0 and ends the filling; 200 rounds cap it.
  // MSG_DONTWAIT keeps the filling itself from blocking.
  for (int round = 0; round < 200 && poll(&w, 1, 100) == 1; round++)
    while (send(cfd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
  clock_gettime(CLOCK_MONOTONIC, &t0);
  os_set_last_error(0);
  EXPECT_EQ(dxp_tcp_send(cfd, chunk.data(), static_cast<int32_t>(chunk.size()), 0), -1);
  EXPECT_EQ(os_last_error(), 10054u);
  waited = seconds_since(t0);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);

  // The peer stays open until here, because closing it earlier would end the waits with
  // end-of-file or an error instead of the time-out.
  close(pfd);
  close(cfd);
  close(lfd);
}

}  // namespace
