// Spin locks and the calling thread's id.
#include "public/os/os_mutex.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "public/os/os_mem.h"

// A free lock is simply zeroed memory, so creation needs no set-up beyond os_calloc. Locking swaps
// in 1 with acquire order and unlocking swaps in 0 with release order, which makes writes done
// under the lock visible to the next thread that takes it.
os_mutex_t *os_mutex_create(const char *, int32_t *) {
  return static_cast<os_mutex_t *>(os_calloc(sizeof(os_mutex_t)));
}

int32_t os_mutex_lock(os_mutex_t *lock, int32_t) {
  if (!lock) return -1;
  while (__atomic_exchange_n(lock, 1, __ATOMIC_ACQUIRE) != 0) os_yield();
  return 0;
}

int32_t os_mutex_unlock(os_mutex_t *lock) {
  if (!lock) return -1;
  __atomic_exchange_n(lock, 0, __ATOMIC_RELEASE);
  return 0;
}

int32_t os_mutex_destroy(os_mutex_t *lock) {
  os_free(lock);
  return 0;
}

uint32_t os_get_thread_id() { return static_cast<uint32_t>(gettid()); }

void os_yield() { sched_yield(); }

int32_t os_mutex_acquire(os_mutex_t *lock, int32_t timeout) { return os_mutex_lock(lock, timeout); }

int32_t os_mutex_release(os_mutex_t *lock) {
  if (!lock) return -1;
  // The exchange hands back the old value, which os_mutex_unlock drops.
  return __atomic_exchange_n(lock, 0, __ATOMIC_RELEASE);
}

int32_t os_mutex_status() { return 0; }

void os_mutex_nop() {}

void os_mutex_pause() {
  struct timespec ts = {0, 1000000};
  nanosleep(&ts, nullptr);
}
