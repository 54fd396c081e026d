// Bounded waits of the client, and their end on an interrupt.
//
// Every wait of the client for its server runs inside one episode of this
// process-wide gate: a connect (same-host handshake, TCP connect, server
// lookup, TLS handshake and logon) is one episode, each request's answer
// another. A connect gives up after DXP_CONNECT_SECONDS; an answer may take
// as long as the server needs, until a cancel leaves it DXP_CANCEL_SECONDS.
// Another thread (the interrupt) bounds or ends the running episode of an
// owner at once: a waiter polls the gate's wake descriptor beside its own.
//
// Threads: one thread waits through the gate at a time (the client's main
// thread); any thread may bound, end or wake. Episodes do not nest: one begun
// while another runs is part of it. Waits outside any episode have no bound
// and no end but their own (the test server's threads wait that way).
#pragma once

#include <cstdint>

#include "public/os/tpe_errcode.h"

constexpr int32_t DXP_CONNECT_SECONDS = 20;  // a whole connect, logon included
constexpr int32_t DXP_CANCEL_SECONDS = 10;   // an answer, once its cancel is out

// How a wait ended; the two negative values are error codes that travel to
// users: never renumber them.
constexpr int32_t DXP_WAIT_READY = 1;         // the descriptor is ready
constexpr int32_t DXP_WAIT_AGAIN = 0;         // woken, or the caller's own limit passed: look, wait again
constexpr int32_t DXP_ERR_TIMEDOUT = -30012;  // the episode's bound passed ("Query has timed out")
constexpr int32_t DXP_ERR_INTERRUPTED = TPE_ERR_INTERRUPTED;  // the episode was ended ("Interrupted")

// Begins an episode of `owner`, ending `seconds` from now (0: no bound).
// -> a token for dxp_wait_end, or 0 when an episode runs already (the new one
// is then part of it and dxp_wait_end(0) does nothing).
uint64_t dxp_wait_begin(const void *owner, int32_t seconds);
void dxp_wait_end(uint64_t token);

// An episode for the length of a scope.
class dxp_wait_scope_t {
 public:
  dxp_wait_scope_t(const void *owner, int32_t seconds) : token_(dxp_wait_begin(owner, seconds)) {}
  ~dxp_wait_scope_t() { dxp_wait_end(token_); }
  dxp_wait_scope_t(const dxp_wait_scope_t &) = delete;
  dxp_wait_scope_t &operator=(const dxp_wait_scope_t &) = delete;
  // Whether this scope began the episode (it was not part of another).
  bool own() const { return token_ != 0; }

 private:
  uint64_t token_ = 0;
};

// Any thread. The owner's running episode ends now -> whether one ran.
bool dxp_wait_abort(const void *owner);
// Any thread. The owner's running episode ends `seconds` from now at the
// latest -> whether one ran.
bool dxp_wait_bound(const void *owner, int32_t seconds);
// Any thread. The owner's running episode ends `seconds` from now, whatever
// bound it had -> whether one ran.
bool dxp_wait_rebound(const void *owner, int32_t seconds);
// Any thread. The waiter returns DXP_WAIT_AGAIN to look at what was posted.
void dxp_wait_wake();

// The waiting thread: until `fd` (none when negative) is ready for `events`,
// `cap_ms` pass (-1: no limit of the caller's), a wake comes, or the episode
// ends -> DXP_WAIT_READY, DXP_WAIT_AGAIN, DXP_ERR_TIMEDOUT or
// DXP_ERR_INTERRUPTED. A failing poll counts as ready: the read or write that
// follows reports the failure.
int32_t dxp_wait_fd(int fd, short events, int32_t cap_ms);
// The running episode's state, for waits in slices -> 0, DXP_ERR_TIMEDOUT or
// DXP_ERR_INTERRUPTED.
int32_t dxp_wait_state();
