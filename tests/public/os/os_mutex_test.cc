/*
 * Checks mutual exclusion and the return codes of the os_mutex calls. The lock word reads 0 while
 * free, and the contention tests share it by reference with lambdas running in other threads.
 * Those threads are joined before the results are read and the lock is destroyed.
 */
#include "public/os/os_mutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

TEST(OsMutex, TwoThreadsNeverLoseAnIncrement) {
  int32_t status = 77;
  os_mutex_t *lock = os_mutex_create("hm_mutex", &status);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(status, 77);  // left as the caller set it
  EXPECT_EQ(*lock, 0);
  // A plain (non-atomic) read-modify-write: only the lock keeps it exact.
  volatile int64_t counter = 0;
  constexpr int kRounds = 200000;
  auto work = [&] {
    for (int i = 0; i < kRounds; i++) {
      EXPECT_EQ(os_mutex_lock(lock, 0), 0);
      counter = counter + 1;
      EXPECT_EQ(os_mutex_unlock(lock), 0);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Both threads together make 400000 increments; an update lost to an overlapping read and write
  // would leave a smaller sum.
  EXPECT_EQ(counter, 2 * kRounds);
  EXPECT_EQ(*lock, 0);
  EXPECT_EQ(os_mutex_destroy(lock), 0);
}

TEST(OsMutex, WaiterGetsTheLockOnlyAfterRelease) {
  os_mutex_t *lock = os_mutex_create("x", nullptr);
  ASSERT_NE(lock, nullptr);
  os_mutex_lock(lock, 0);
  int taken = 0;
  std::thread t([&] {
    os_mutex_acquire(lock, 0);
    __atomic_store_n(&taken, 1, __ATOMIC_SEQ_CST);
    os_mutex_unlock(lock);
  });
  // Gives the thread 20 ms to reach the lock. A slow start cannot fail the check below, since
  // taken then stays 0 as well.
  usleep(20000);
  EXPECT_EQ(__atomic_load_n(&taken, __ATOMIC_SEQ_CST), 0);
  EXPECT_EQ(os_mutex_release(lock), 1);  // it was held
  t.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(os_mutex_release(lock), 0);  // already free
  os_mutex_destroy(lock);
}

TEST(OsMutex, NullLockIsRefusedAndSmallOperations) {
  EXPECT_EQ(os_mutex_lock(nullptr, 0), -1);
  EXPECT_EQ(os_mutex_unlock(nullptr), -1);
  EXPECT_EQ(os_mutex_release(nullptr), -1);
  EXPECT_EQ(os_mutex_destroy(nullptr), 0);
  EXPECT_EQ(os_mutex_status(), 0);
  os_mutex_nop();
  os_mutex_pause();
  EXPECT_EQ(os_get_thread_id(), static_cast<uint32_t>(getpid()));  // the main thread
  uint32_t other = 0;
  std::thread t([&] { other = os_get_thread_id(); });
  t.join();
  EXPECT_NE(other, os_get_thread_id());
}
