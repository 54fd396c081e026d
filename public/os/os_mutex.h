// Spin locks and the calling thread's id.
//
// A lock is one int32 on the heap, 0 when free and 1 when held; its handle is
// the pointer to that int. Taking it spins on an atomic exchange and yields the
// processor between tries: there is no time-out, no owner and no recursion, so
// a thread that takes a lock it already holds spins forever. These are the
// only locks of the system (the TLS library's locks and the primitive heap
// manager's "hm_mutex").
#pragma once

#include <cstdint>

using os_mutex_t = int32_t;

// The name is not kept and *status is left as the caller set it; null when
// memory runs out.
os_mutex_t *os_mutex_create(const char *name, int32_t *status);

// Kept for callers outside the tool; no road of qrun calls these.
// The time-out is ignored. 0, or -1 for a null lock.
int32_t os_mutex_lock(os_mutex_t *lock, int32_t timeout);
// 0, or -1 for a null lock.
int32_t os_mutex_unlock(os_mutex_t *lock);

int32_t os_mutex_destroy(os_mutex_t *lock);

uint32_t os_get_thread_id();

// Gives up the rest of the time slice (the design's Sleep(0)).
void os_yield();

// Further lock operations. Kept for callers outside the tool; no road of qrun
// calls these.
int32_t os_mutex_acquire(os_mutex_t *lock, int32_t timeout);  // same as os_mutex_lock
int32_t os_mutex_release(os_mutex_t *lock);                   // 1 when it was held, else 0
int32_t os_mutex_status();                                    // always 0
void os_mutex_nop();
void os_mutex_pause();  // sleeps one millisecond
