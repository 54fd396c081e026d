// The wait gate: an episode's bound, its end from another thread, and what
// neither may touch (another owner's episode, waits outside any episode).
#include "net/sockets/dxp_wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A descriptor that never becomes readable while the test holds its peer.
struct quiet_t {
  int fd[2] = {-1, -1};
  quiet_t() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~quiet_t() {
    close(fd[0]);
    close(fd[1]);
  }
};

const char owner_a = 0, owner_b = 0;

TEST(WaitGate, OutsideAnEpisodeOnlyTheCallersLimitEndsAWait) {
  quiet_t q;
  EXPECT_EQ(dxp_wait_state(), 0);
  EXPECT_FALSE(dxp_wait_abort(&owner_a));
  EXPECT_FALSE(dxp_wait_bound(&owner_a, 0));
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, 50), DXP_WAIT_AGAIN);
  ASSERT_EQ(write(q.fd[1], "x", 1), 1);
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, 50), DXP_WAIT_READY);
}

TEST(WaitGate, TheEpisodesBoundEndsTheWaitAndANestedEpisodeKeepsIt) {
  quiet_t q;
  auto start = std::chrono::steady_clock::now();
  dxp_wait_scope_t outer(&owner_a, 1);
  ASSERT_TRUE(outer.own());
  {
    dxp_wait_scope_t inner(&owner_b, 0);  // part of the outer one: no bound of its own
    EXPECT_FALSE(inner.own());
    EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, -1), DXP_ERR_TIMEDOUT);
  }
  double took = seconds_since(start);
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(dxp_wait_state(), DXP_ERR_TIMEDOUT);
  // Another owner's bound or end touches nothing; the owner's bound only
  // ever comes sooner.
  EXPECT_FALSE(dxp_wait_abort(&owner_b));
  EXPECT_TRUE(dxp_wait_bound(&owner_a, 100));
  EXPECT_EQ(dxp_wait_state(), DXP_ERR_TIMEDOUT);
}

TEST(WaitGate, AnotherThreadEndsOrBoundsTheOwnersWaitAtOnce) {
  quiet_t q;
  for (bool end : {true, false}) {
    SCOPED_TRACE(end ? "end" : "bound");
    dxp_wait_scope_t episode(&owner_a, 0);
    auto start = std::chrono::steady_clock::now();
    std::thread other([end] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(dxp_wait_abort(&owner_b));
      EXPECT_TRUE(end ? dxp_wait_abort(&owner_a) : dxp_wait_bound(&owner_a, 0));
    });
    int32_t rc;
    do {
      rc = dxp_wait_fd(q.fd[0], POLLIN, -1);
    } while (rc == DXP_WAIT_AGAIN);
    other.join();
    EXPECT_EQ(rc, end ? DXP_ERR_INTERRUPTED : DXP_ERR_TIMEDOUT);
    EXPECT_LT(seconds_since(start), 2.0);
  }
  // The next episode starts clean.
  dxp_wait_scope_t next(&owner_a, 0);
  EXPECT_EQ(dxp_wait_state(), 0);
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, 20), DXP_WAIT_AGAIN);
}

// A bound set anew counts from now, later or sooner than the one before.
TEST(WaitGate, ARenewedBoundReplacesTheOneBefore) {
  quiet_t q;
  dxp_wait_scope_t episode(&owner_a, 0);
  EXPECT_FALSE(dxp_wait_rebound(&owner_b, 0));
  EXPECT_TRUE(dxp_wait_bound(&owner_a, 0));
  EXPECT_EQ(dxp_wait_state(), DXP_ERR_TIMEDOUT);
  EXPECT_TRUE(dxp_wait_rebound(&owner_a, 100));
  EXPECT_EQ(dxp_wait_state(), 0);
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, 20), DXP_WAIT_AGAIN);
  EXPECT_TRUE(dxp_wait_rebound(&owner_a, 0));
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, -1), DXP_ERR_TIMEDOUT);
}

TEST(WaitGate, AWakeReturnsToTheWaiterSoThatItLooks) {
  quiet_t q;
  dxp_wait_scope_t episode(&owner_a, 0);
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dxp_wait_wake();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dxp_wait_fd(q.fd[0], POLLIN, 5000), DXP_WAIT_AGAIN);
  EXPECT_LT(seconds_since(start), 2.0);
  other.join();
}

}  // namespace
