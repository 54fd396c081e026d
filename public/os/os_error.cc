// Thread-local last system error.
#include "public/os/os_error.h"

#include <cerrno>

// Keeps one error number per thread, so threads do not overwrite each other's;
// os_set_last_error_errno translates errno before storing it, while os_set_last_error stores its
// argument as given.
static thread_local uint32_t last_error = 0;

uint32_t os_error_from_errno(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels are an error.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return OS_ERR_WOULDBLOCK;
    case ECONNRESET:
    case EPIPE:
      return OS_ERR_CONNRESET;
    case ETIMEDOUT:
      return OS_ERR_TIMEDOUT;
    case ECONNREFUSED:
      return OS_ERR_CONNREFUSED;
    case EINTR:
      return OS_ERR_INTERRUPTED;
    default:
      return static_cast<uint32_t>(err);
  }
}

uint32_t os_last_error() { return last_error; }
void os_set_last_error(uint32_t err) { last_error = err; }

uint32_t os_set_last_error_errno() {
  last_error = os_error_from_errno(errno);
  return last_error;
}
