/*
 * Checks how errno values turn into the numbers that callers classify, and that each thread keeps
 * its own last error.
 */
#include "public/os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(OsError, ErrnoMapsToTheClassifiedNumbers) {
  struct {
    int err;
    uint32_t want;
  } cases[] = {{EAGAIN, 10035},       {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035},
               {ECONNRESET, 10054},   {EPIPE, 10054},       {ETIMEDOUT, 10060},
               {ECONNREFUSED, 10061}, {EINTR, 333},         {ENOENT, (uint32_t)ENOENT}};
  for (auto &c : cases) EXPECT_EQ(os_error_from_errno(c.err), c.want) << c.err;
}

TEST(OsError, LastErrorIsPerThread) {
  os_set_last_error(42);
  errno = ECONNRESET;
  uint32_t other = 1;
  std::thread t([&] {
    // A new thread starts at 0, and the 7 it stores leaves the 42 of the main thread alone.
    other = os_last_error();
    os_set_last_error(7);
  });
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(os_last_error(), 42u);
  EXPECT_EQ(os_set_last_error_errno(), 10054u);
  EXPECT_EQ(os_last_error(), 10054u);
}
