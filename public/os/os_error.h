// The thread's last system error, in the numbering the rest of the system
// classifies (the design's Windows numbers): callers test for 10035 "would
// block", 10054 "connection reset", 10060 "timed out", 10061 "refused".
// System calls report errno; os_error_from_errno turns it into this numbering.
#pragma once

#include <cstdint>

enum : uint32_t {
  OS_ERR_INTERRUPTED = 333,    // EINTR: read again
  OS_ERR_WOULDBLOCK = 10035,   // EAGAIN, EWOULDBLOCK, EINPROGRESS
  OS_ERR_CONNRESET = 10054,    // ECONNRESET, EPIPE
  OS_ERR_TIMEDOUT = 10060,     // ETIMEDOUT
  OS_ERR_CONNREFUSED = 10061,  // ECONNREFUSED
};

// The number an errno value stands for in the design's numbering; errno values
// without a counterpart keep their own number.
uint32_t os_error_from_errno(int err);

uint32_t os_last_error();
void os_set_last_error(uint32_t err);
// Sets the last error from errno (after a failed system call) and returns it.
uint32_t os_set_last_error_errno();
