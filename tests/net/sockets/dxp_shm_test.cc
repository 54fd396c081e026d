// The same-host channel: against a forked server (window growth, answers in
// a larger mapping, split reads, a killed server), against an in-process
// server half (busy and refusing listeners, damaged window words), and the
// connect's fall-back to TCP. /dev/shm is checked to be left empty.
#include "net/sockets/dxp_shm.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_shm_server.h"
#include "net/sockets/dxp_tcp.h"
#include "public/os/os_error.h"
#include "tests/net/sockets/sock_test_util.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Names left in /dev/shm by this process (or a child): their handles begin
// with the process id. Other test processes may run beside this one.
std::vector<std::string> shm_leftovers(pid_t other = 0) {
  std::vector<std::string> out;
  DIR *d = opendir("/dev/shm");
  if (d == nullptr) return out;
  char mine[32], theirs[32];
  snprintf(mine, sizeof mine, "_%08x", static_cast<unsigned>(getpid()));
  snprintf(theirs, sizeof theirs, "_%08x", static_cast<unsigned>(other));
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.find("vazav_") == std::string::npos) continue;
    if (n.find(mine) != std::string::npos || (other != 0 && n.find(theirs) != std::string::npos))
      out.push_back(n);
  }
  closedir(d);
  return out;
}

// A port number for the handshake name only; no TCP socket uses it.
int32_t next_port() {
  static int32_t n = 0;
  return 20000 + (getpid() % 20000) + (++n) * 7;
}

sockaddr_in target(int32_t port) { return socktest::loopback4(port); }

std::vector<uint8_t> message(int32_t total, uint8_t seed) {
  std::vector<uint8_t> m(static_cast<size_t>(total));
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, total - DNW_HDR_SIZE);
  msghdr_write(m.data(), &h, 0, DNW_PROTOCOL_VERSION);
  for (size_t i = DNW_HDR_SIZE; i < m.size(); i++) m[i] = static_cast<uint8_t>(seed + i * 13);
  return m;
}

// The forked server: answers every request with a message of the length
// the request's first body byte asks for (in units of 1000 bytes, 0: the
// request's own length), until the client closes.
[[noreturn]] void forked_server(int lfd, bool lookup_first = false) {
  alarm(30);
  pollfd p = {lfd, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) _exit(2);
  int fd = accept(lfd, nullptr, nullptr);
  dxp_shm_t *ch = dxp_shm_accept(fd, DXP_SHM_ACCEPT);
  if (ch == nullptr) _exit(3);
  dxp_rptcphdl_t rp(reinterpret_cast<dxp_handle_t>(ch));
  rp.init_ops(1);
  dnw_hdl_t conn;
  std::vector<uint8_t> buf(200000);
  for (;;) {
    dnw_msghdr_t hdr;
    int32_t cap = static_cast<int32_t>(buf.size());
    uint8_t *ans = nullptr;
    int32_t len = 0;
    if (rp.recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) break;
    if (rp.recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) break;
    int32_t want = hdr.total > DNW_HDR_SIZE && buf[DNW_HDR_SIZE] < 200 ? buf[DNW_HDR_SIZE] * 1000 : 0;
    if (want == 0) want = hdr.total;
    if (lookup_first) want = DNW_HDR_SIZE;  // the server lookup's answer is a bare header
    lookup_first = false;
    std::vector<uint8_t> a = message(want, 5);
    if (rp.send_msg(&conn, nullptr, DNW_HDR_SIZE, a.data(), want) != 0) break;
  }
  rp.set_socket(DXP_NO_HANDLE);
  dxp_shm_close(ch);
  _exit(0);
}

class ShmForked : public ::testing::Test {
 protected:
  void SetUp() override {
    socktest::ignore_sigpipe();
    dxp_shm_set_waits(5000, 1000);
    port = next_port();
    int lfd = dxp_shm_listen(port, 4);
    ASSERT_GE(lfd, 0);
    child = fork();
    if (child == 0) forked_server(lfd);
    close(lfd);
    ch = dxp_shm_new();
    sockaddr_in a = target(port);
    ASSERT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), 1);
    xp = new dxp_rqtcphdl_t(reinterpret_cast<dxp_handle_t>(ch), 1);
  }
  void TearDown() override {
    delete xp;  // closes the channel: the server's read ends
    int status = 0;
    for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(shm_leftovers(child).empty());
  }

  // One request and its answer through the transport.
  int32_t round_trip(const std::vector<uint8_t> &rq, std::vector<uint8_t> *answer) {
    int32_t rc = xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, const_cast<uint8_t *>(rq.data()),
                              static_cast<int32_t>(rq.size()));
    if (rc != 0) return rc;
    std::vector<uint8_t> buf(50000);
    int32_t cap = static_cast<int32_t>(buf.size());
    uint8_t *ans = nullptr;
    int32_t len = 0;
    dnw_msghdr_t hdr;
    rc = xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len);
    if (rc == 0) rc = xp->recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len);
    if (rc != 0) return rc;
    if (ans != nullptr) {
      answer->assign(ans, ans + len);
      conn.free_buf(ans);
    } else {
      answer->assign(buf.begin(), buf.begin() + cap);
    }
    return 0;
  }

  int32_t port = 0;
  pid_t child = -1;
  dxp_shm_t *ch = nullptr;
  dxp_rqtcphdl_t *xp = nullptr;
  dnw_hdl_t conn;
};

TEST_F(ShmForked, WindowGrowsOnlyWhenAMessageNeedsIt) {
  struct {
    int32_t total;
    uint32_t window;  // the client's mapping size after the exchange
    bool same_mapping;
  } cases[] = {{100, 4096 + 24, true},
               {4096, 4096 + 24, true},
               {4097, 4097 + 24, false},
               {4097, 4097 + 24, true},
               {300, 4097 + 24, true}};
  for (const auto &c : cases) {
    uint64_t before = ch->state->map_h;
    std::vector<uint8_t> rq = message(c.total, 1), got;
    rq[DNW_HDR_SIZE] = 0;  // answer with the same length
    ASSERT_EQ(round_trip(rq, &got), 0) << c.total;
    EXPECT_EQ(got, message(c.total, 5)) << c.total;
    EXPECT_EQ(ch->state->view_size, c.window) << c.total;
    EXPECT_EQ(ch->state->map_h == before, c.same_mapping) << c.total;
  }
}

TEST_F(ShmForked, AnswerInALargerMappingIsReadFromIt) {
  std::vector<uint8_t> rq = message(200, 1), got;
  rq[DNW_HDR_SIZE] = 60;  // 60,000 bytes: more than the receive buffer too
  uint64_t before = ch->state->map_h;
  ASSERT_EQ(round_trip(rq, &got), 0);
  EXPECT_EQ(got, message(60000, 5));
  EXPECT_NE(ch->state->map_h, before);
  EXPECT_EQ(ch->state->view_size, 60000u + 24);
  rq[DNW_HDR_SIZE] = 2;
  ASSERT_EQ(round_trip(rq, &got), 0);  // later answers stay in it
  EXPECT_EQ(got, message(2000, 5));
  EXPECT_EQ(ch->state->view_size, 60000u + 24);
}

TEST_F(ShmForked, SplitReadTakesTheRestWithoutWaiting) {
  std::vector<uint8_t> rq = message(1000, 1);
  rq[DNW_HDR_SIZE] = 0;
  ASSERT_EQ(xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), 1000), 0);
  std::vector<uint8_t> got(1000);
  ASSERT_EQ(dxp_shm_recv(ch, got.data(), 10, 0), 10);
  // Waiting again would block until the round ends: the rest must come at once.
  auto t0 = clock_type::now();
  EXPECT_EQ(dxp_shm_recv(ch, got.data() + 10, 58, 0), 58);
  EXPECT_EQ(dxp_shm_recv(ch, got.data() + 68, 2000, 0), 932);
  EXPECT_LT(clock_type::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(dxp_shm_recv(ch, got.data(), 10, 0), 0);  // nothing left of the message
  EXPECT_EQ(got, message(1000, 5));
}

TEST_F(ShmForked, KilledServerIsAReceiveErrorWithinOneRound) {
  std::vector<uint8_t> rq = message(100, 1);
  rq[DNW_HDR_SIZE] = 0;
  ASSERT_EQ(xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), 100), 0);
  std::vector<uint8_t> buf(200);
  ASSERT_EQ(dxp_shm_recv(ch, buf.data(), 200, 0), 100);  // answered: the server lives
  kill(child, SIGKILL);
  ASSERT_EQ(xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), 100), 0);
  int32_t cap = static_cast<int32_t>(buf.size()), len = 0;
  uint8_t *ans = nullptr;
  dnw_msghdr_t hdr;
  auto t0 = clock_type::now();
  EXPECT_EQ(xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len), -30032);
  EXPECT_LT(clock_type::now() - t0, std::chrono::milliseconds(5000));
}

TEST(ShmConnectRoad, ServerLookupRunsOverTheChannel) {
  socktest::ignore_sigpipe();
  int32_t port = next_port();
  int lfd = dxp_shm_listen(port, 4);
  ASSERT_GE(lfd, 0);
  pid_t child = fork();
  if (child == 0) forked_server(lfd, true);
  close(lfd);
  // No TCP listener at this port: only the channel can carry the lookup.
  std::string target = std::to_string(port) + "@127.0.0.1:db";
  dxp_hdl_t *xp = nullptr;
  EXPECT_EQ(dxp_rq_create(target.c_str(), "u", "p", nullptr, &xp, 15), 0);
  ASSERT_NE(xp, nullptr);
  EXPECT_TRUE(static_cast<dxp_rqtcphdl_t *>(xp)->is_shm());
  dnw_hdl_t conn;
  std::vector<uint8_t> rq = message(500, 1);
  rq[DNW_HDR_SIZE] = 0;
  EXPECT_EQ(xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), 500), 0);
  std::vector<uint8_t> buf(1000);
  int32_t cap = 1000, len = 0;
  uint8_t *ans = nullptr;
  dnw_msghdr_t hdr;
  EXPECT_EQ(xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len), 0);
  EXPECT_EQ(xp->recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len), 0);
  EXPECT_EQ(cap, 500);
  delete xp;
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; i++) usleep(10000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(shm_leftovers(child).empty());
}

// --- against an in-process server half -----------------------------------------------

struct pair_t {
  dxp_shm_t *client = nullptr;
  dxp_shm_t *server = nullptr;
  int32_t connect_rc = 0;
};

pair_t make_pair(int32_t refuse = DXP_SHM_ACCEPT) {
  pair_t p;
  int32_t port = next_port();
  int lfd = dxp_shm_listen(port, 4);
  std::thread srv([&] {
    pollfd pf = {lfd, POLLIN, 0};
    if (poll(&pf, 1, 5000) != 1) return;
    p.server = dxp_shm_accept(accept(lfd, nullptr, nullptr), refuse);
  });
  p.client = dxp_shm_new();
  sockaddr_in a = target(port);
  p.connect_rc = dxp_shm_connect(p.client, &a, DXP_ADDR_SIZE, 15);
  srv.join();
  close(lfd);
  return p;
}

TEST(ShmHandshake, RefusalsAndAbsentOrBusyListeners) {
  dxp_shm_set_waits(200, 1);
  for (int32_t refuse : {DXP_SHM_REFUSE_FIRST, DXP_SHM_REFUSE_SECOND}) {
    pair_t p = make_pair(refuse);
    EXPECT_EQ(p.connect_rc, -1) << refuse;
    EXPECT_EQ(p.server, nullptr);
    dxp_shm_close(p.client);
  }
  dxp_shm_t *ch = dxp_shm_new();
  sockaddr_in a = target(next_port());  // nothing listens
  EXPECT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), -1);
  EXPECT_EQ(dxp_shm_last_busy_waits(), 0);
  // A channel left by a failed handshake refuses every use.
  uint8_t b[10] = {};
  EXPECT_EQ(dxp_shm_send(ch, b, 10, 0), -1);
  EXPECT_EQ(dxp_shm_recv(ch, b, 10, 0), -1);
  EXPECT_EQ(dxp_shm_wait(ch, 0), -2);
  dxp_shm_close(ch);

  // A listener whose queue is full and that never accepts.
  int32_t port = next_port();
  int lfd = dxp_shm_listen(port, 0);
  std::vector<int> queued;
  sockaddr_un un{};
  uint32_t len = 0;
  dxp_shm_pipe_addr(port, &un, &len);
  for (int i = 0; i < 4; i++) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    queued.push_back(fd);
    if (connect(fd, reinterpret_cast<sockaddr *>(&un), len) != 0) break;
  }
  ch = dxp_shm_new();
  a = target(port);
  EXPECT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), -1);
  EXPECT_EQ(dxp_shm_last_busy_waits(), 60);
  dxp_shm_close(ch);
  for (int fd : queued) close(fd);
  close(lfd);
  dxp_shm_set_waits(5000, 1000);
  EXPECT_TRUE(shm_leftovers().empty());
}

TEST(ShmHandshake, AStrangersListenerIsRefusedAndASilentOneCostsTheBoundOnly) {
  // A listener of this user that never answers: the handshake gives up
  // after its own bound, far below the connect's.
  int32_t port = next_port();
  int lfd = dxp_shm_listen(port, 4);
  ASSERT_GE(lfd, 0);
  dxp_shm_t *ch = dxp_shm_new();
  sockaddr_in a = target(port);
  auto t0 = clock_type::now();
  EXPECT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), -1);
  double took = std::chrono::duration<double>(clock_type::now() - t0).count();
  EXPECT_GT(took, DXP_SHM_HANDSHAKE_MS / 1000.0 - 0.1);
  EXPECT_LT(took, DXP_SHM_HANDSHAKE_MS / 1000.0 + 3.0);
  dxp_shm_close(ch);
  close(lfd);
  EXPECT_TRUE(shm_leftovers().empty());

  // A listener of another user hears nothing: refused at once.
  if (geteuid() != 0) GTEST_SKIP() << "another user's listener needs root";
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  port = next_port();
  pid_t child = fork();
  if (child == 0) {
    alarm(30);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = dxp_shm_listen(port, 4);
    char c = fd >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    // Whatever comes, this listener reads it: a hello counts as heard.
    pollfd p = {fd, POLLIN, 0};
    char heard = 'n';
    if (poll(&p, 1, 3000) == 1) {
      int c2 = accept(fd, nullptr, nullptr);
      uint8_t b[DXP_SHM_HELLO_SIZE];
      pollfd q = {c2, POLLIN, 0};
      if (poll(&q, 1, 3000) == 1 && recv(c2, b, sizeof b, 0) > 0) heard = 'y';
    }
    if (write(done[1], &heard, 1) != 1) _exit(4);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  ch = dxp_shm_new();
  a = target(port);
  t0 = clock_type::now();
  EXPECT_EQ(dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15), -1);
  EXPECT_LT(clock_type::now() - t0, std::chrono::milliseconds(1000));
  dxp_shm_close(ch);
  ASSERT_EQ(read(done[0], &c, 1), 1);
  EXPECT_EQ(c, 'n') << "the stranger got no hello";
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(shm_leftovers().empty());
}

TEST(ShmCancel, ACancelCountsForTheRequestItNamesOnly) {
  pair_t p = make_pair();
  ASSERT_EQ(p.connect_rc, 1);
  ASSERT_NE(p.server, nullptr);
  uint8_t msg[10] = {}, buf[10];
  auto request = [&] { ASSERT_EQ(dxp_shm_send(p.client, msg, 10, 0), 10); };
  auto take = [&] { ASSERT_EQ(dxp_shm_recv(p.server, buf, 10, 0), 10); };
  auto answer = [&] {
    ASSERT_EQ(dxp_shm_send(p.server, msg, 10, 0), 10);
    ASSERT_EQ(dxp_shm_recv(p.client, buf, 10, 0), 10);
  };
  // While the server works on it: seen once.
  request();
  take();
  EXPECT_FALSE(dxp_shm_cancel_seen(p.server));
  EXPECT_EQ(dxp_shm_cancel(p.client), 0);
  EXPECT_TRUE(dxp_shm_cancel_seen(p.server));
  EXPECT_FALSE(dxp_shm_cancel_seen(p.server));
  answer();
  // Before the server has begun to read its request: kept until it has.
  request();
  EXPECT_EQ(dxp_shm_cancel(p.client), 0);
  EXPECT_FALSE(dxp_shm_cancel_seen(p.server));
  take();
  EXPECT_TRUE(dxp_shm_cancel_seen(p.server));
  answer();
  // One the server never looked for while its request ran is not the next
  // request's.
  request();
  EXPECT_EQ(dxp_shm_cancel(p.client), 0);
  take();
  answer();
  request();
  take();
  EXPECT_FALSE(dxp_shm_cancel_seen(p.server));
  answer();
  // A server that closed the socket after its handshake: the cancel fails.
  close(p.server->state->side_fd);
  p.server->state->side_fd = -1;
  EXPECT_EQ(dxp_shm_cancel(p.client), -1);
  dxp_shm_close(p.client);
  dxp_shm_close(p.server);
  EXPECT_TRUE(shm_leftovers().empty());
}

// A name in /dev/shm as a process of `pid` makes one, last changed `age`
// seconds ago.
std::string make_name(bool sem, pid_t pid, uint32_t n, time_t age) {
  char name[64];
  snprintf(name, sizeof name, sem ? "sem.vazav_sem_%08x%08x" : "vazav_%08x%08x", static_cast<unsigned>(pid),
           n);
  std::string path = std::string("/dev/shm/") + name;
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  close(fd);
  timeval when[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
  EXPECT_EQ(utimes(path.c_str(), when), 0);
  return name;
}

bool exists(const std::string &name) { return access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

TEST(ShmSweep, NamesOfEndedMakersGoTheLivingKeepTheirs) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  pid_t alive = fork();
  if (alive == 0) {
    pause();
    _exit(0);
  }
  struct case_t {
    std::string name;
    bool swept;
  } cases[] = {
      {make_name(true, dead, 1, 0), true},
      {make_name(false, dead, 2, 0), true},
      {make_name(false, alive, 3, 0), false},
      // Made an hour before the living process began: its number was reused.
      {make_name(true, alive, 4, 3600), true},
      {make_name(false, getpid(), 0x7ffffff0, 0), false},
  };
  dxp_shm_sweep(0);
  for (const case_t &c : cases) EXPECT_EQ(exists(c.name), !c.swept) << c.name;
  // On its way out a process removes its own names, and only those.
  dxp_shm_sweep(1);
  EXPECT_FALSE(exists(cases[4].name));
  EXPECT_TRUE(exists(cases[2].name));
  unlink(("/dev/shm/" + cases[2].name).c_str());
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
}

TEST(ShmHandshake, AbstractNameCoversTheTextExactly) {
  sockaddr_un un{};
  uint32_t len = 0;
  dxp_shm_pipe_addr(6597, &un, &len);
  EXPECT_EQ(len, offsetof(sockaddr_un, sun_path) + 1 + strlen("VAZAV_6597"));
  EXPECT_EQ(un.sun_path[0], '\0');
  EXPECT_EQ(std::string(un.sun_path + 1, strlen("VAZAV_6597")), "VAZAV_6597");
}

TEST(ShmWindow, PeerWordsAreNotTrusted) {
  dxp_shm_set_waits(200, 1);  // the closed window is seen after one round
  pair_t p = make_pair();
  ASSERT_EQ(p.connect_rc, 1);
  ASSERT_NE(p.server, nullptr);
  uint8_t msg[100] = {1, 2, 3};
  ASSERT_EQ(dxp_shm_send(p.server, msg, sizeof msg, 0), 100);
  // A data length beyond the window: the read stops at the window's end.
  uint32_t huge = 0x7fffffff;
  memcpy(p.client->state->view + DXP_WIN_LENGTH, &huge, 4);
  std::vector<uint8_t> buf(20000);
  EXPECT_EQ(dxp_shm_recv(p.client, buf.data(), 20000, 0), DXP_SHM_WINDOW);

  // A capacity word beyond the mapping: a longer message still moves to a
  // mapping of its own instead of being written past the window's end.
  uint32_t wide = 0x7fffffff;
  memcpy(p.client->state->view + DXP_WIN_CAPACITY, &wide, 4);
  std::vector<uint8_t> longer(10000);
  for (size_t i = 0; i < longer.size(); i++) longer[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(dxp_shm_send(p.server, longer.data(), 10000, 0), 10000);
  EXPECT_EQ(p.server->state->view_size, 10000u + DXP_SHM_HDR_SIZE);
  p.client->read_off = 0;
  ASSERT_EQ(dxp_shm_recv(p.client, buf.data(), 20000, 0), 10000);
  EXPECT_TRUE(std::equal(longer.begin(), longer.end(), buf.begin()));

  // A larger mapping whose capacity word exceeds its size is refused.
  uint64_t h = 0;
  uint8_t *view = nullptr;
  ASSERT_EQ(dxp_map_anon(nullptr, &h, 100, &view), 1);
  uint32_t cap = 1000000;
  memcpy(view + DXP_WIN_CAPACITY, &cap, 4);
  memcpy(p.server->state->view + DXP_WIN_HANDLE, &h, 8);
  p.server->state->view[DXP_WIN_STATE] = DXP_WIN_MOVED;
  sem_post(p.server->state->peer_sem);
  p.client->read_off = 0;
  os_set_last_error(OS_ERR_WOULDBLOCK);  // stale: must not read as "again"
  EXPECT_EQ(dxp_shm_recv(p.client, buf.data(), 10, 0), -5);
  EXPECT_NE(os_last_error(), OS_ERR_WOULDBLOCK);
  dxp_unmap(view, 100);
  dxp_shm_unlink_map(h);

  // A closed window: receive and wait say so; the server's send refuses.
  p.client->read_off = 0;
  dxp_shm_mark_closed(p.client);
  EXPECT_EQ(dxp_shm_recv(p.client, buf.data(), 10, 0), -1);
  EXPECT_EQ(dxp_shm_wait(p.client, 0), -2);
  dxp_shm_close(p.client);
  EXPECT_EQ(dxp_shm_send(p.server, msg, 10, 0), -1);
  dxp_shm_close(p.server);
  EXPECT_EQ(dxp_shm_close(nullptr), 0);
  EXPECT_EQ(dxp_shm_close(reinterpret_cast<dxp_shm_t *>(1)), 0);
  dxp_shm_set_waits(5000, 1000);
  EXPECT_TRUE(shm_leftovers().empty());
}

TEST(ShmWindow, WaitSeesDataThenTheReceiveDoesNotWait) {
  pair_t p = make_pair();
  ASSERT_EQ(p.connect_rc, 1);
  EXPECT_EQ(dxp_shm_wait(p.server, 0), 0);  // nothing yet
  uint8_t msg[10] = {9};
  ASSERT_EQ(dxp_shm_send(p.client, msg, 10, 0), 10);
  EXPECT_EQ(dxp_shm_wait(p.server, 1), 1);
  uint8_t buf[10] = {};
  EXPECT_EQ(dxp_shm_recv(p.server, buf, 10, 0), 10);
  EXPECT_EQ(buf[0], 9);
  // The server's own answer does not wake the server, and its wake-up is
  // left for the client.
  msg[0] = 4;
  ASSERT_EQ(dxp_shm_send(p.server, msg, 10, 0), 10);
  EXPECT_EQ(dxp_shm_wait(p.server, 0), 0);
  EXPECT_EQ(p.server->signalled, 0);
  EXPECT_EQ(dxp_shm_wait(p.client, 1), 1);
  EXPECT_EQ(dxp_shm_recv(p.client, buf, 10, 0), 10);
  EXPECT_EQ(buf[0], 4);
  dxp_shm_close(p.client);
  dxp_shm_close(p.server);
  EXPECT_TRUE(shm_leftovers().empty());
}

// --- the connect road ------------------------------------------------------------------

struct fake_conn_t : dnw_hdl_t {
  explicit fake_conn_t(dxp_hdl_t *t) : xp_(t) {}
  ~fake_conn_t() override { delete xp_; }
  dxp_hdl_t *xp_;
};

int32_t accept_lookup(dxp_rqtcphdl_t *tmp, const char *, const char *, const char *, dnw_hdl_t **conn) {
  *conn = new fake_conn_t(tmp);
  return 0;
}

TEST(ShmConnect, SameHostFirstElseTcp) {
  socktest::ignore_sigpipe();
  dxp_set_lookup(accept_lookup);
  int port = 0;
  int tcp = socktest::listen_loopback(4, &port);
  std::string at_loopback = std::to_string(port) + "@127.0.0.1:db";
  struct {
    int32_t listener;  // -1: none
    const char *tls;
    bool shm;
  } cases[] = {{-1, nullptr, false},
               {DXP_SHM_ACCEPT, nullptr, true},
               {DXP_SHM_REFUSE_FIRST, nullptr, false},
               {DXP_SHM_REFUSE_SECOND, nullptr, false}};
  for (const auto &c : cases) {
    int lfd = c.listener >= 0 ? dxp_shm_listen(port, 4) : -1;
    dxp_shm_t *server = nullptr;
    std::thread srv([&] {
      if (lfd < 0) return;
      pollfd pf = {lfd, POLLIN, 0};
      if (poll(&pf, 1, 5000) == 1) server = dxp_shm_accept(accept(lfd, nullptr, nullptr), c.listener);
    });
    dxp_hdl_t *xp = nullptr;
    EXPECT_EQ(dxp_rq_create(at_loopback.c_str(), "u", "p", c.tls, &xp, 15), 0);
    srv.join();
    ASSERT_NE(xp, nullptr);
    EXPECT_EQ(static_cast<dxp_rqtcphdl_t *>(xp)->is_shm(), c.shm) << c.listener;
    if (!c.shm) {
      int fd = accept(tcp, nullptr, nullptr);
      EXPECT_GE(fd, 0);
      close(fd);
    }
    delete xp;
    dxp_shm_close(server);
    if (lfd >= 0) close(lfd);
  }
  dxp_set_lookup(nullptr);
  close(tcp);
  EXPECT_TRUE(shm_leftovers().empty());
}

}  // namespace
