#include "net/sockets/dxp_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// The gate's descriptor lies above the standard three. It is made before
// main: in a process started without one of them, it would otherwise take
// that place, and the process's output or input would go to the gate.
int wake_descriptor() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = high;
  }
  return fd;
}

struct gate_t {
  gate_t() : wake_fd(wake_descriptor()) {}
  std::mutex mu;
  bool active = false;
  const void *owner = nullptr;
  uint64_t token = 0;    // of the running episode; counts episodes
  int64_t deadline = 0;  // CLOCK_MONOTONIC nanoseconds; 0: none
  bool aborted = false;
  bool posted = false;  // the wake descriptor holds a count
  const int wake_fd;    // kept for the life of the process
};

// Never destroyed: the interrupt thread may still end an episode while the
// process exits.
gate_t &gate() {
  static gate_t *g = new gate_t;
  return *g;
}

// Made before main, so that its descriptor is there from the start: the
// process opens nothing later that it keeps.
[[maybe_unused]] const bool gate_made = (gate(), true);

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Both with the gate's lock held. A request begins and ends an episode, so
// the descriptor is only read when something was written to it.
void drain(gate_t &g) {
  uint64_t count;
  if (g.posted && read(g.wake_fd, &count, sizeof count) < 0) count = 0;
  g.posted = false;
}

void post(gate_t &g) {
  uint64_t one = 1;
  if (g.wake_fd >= 0 && write(g.wake_fd, &one, sizeof one) < 0) one = 0;
  g.posted = true;
}

struct view_t {
  int wake_fd = -1;
  int64_t deadline = 0;
  bool aborted = false;
};

view_t look() {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  view_t v;
  v.wake_fd = g.wake_fd;
  if (g.active) {
    v.deadline = g.deadline;
    v.aborted = g.aborted;
  }
  return v;
}

}  // namespace

uint64_t dxp_wait_begin(const void *owner, int32_t seconds) {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (g.active) return 0;
  drain(g);
  g.active = true;
  g.owner = owner;
  g.token++;
  g.deadline = seconds > 0 ? now_ns() + static_cast<int64_t>(seconds) * 1000000000 : 0;
  g.aborted = false;
  return g.token;
}

void dxp_wait_end(uint64_t token) {
  if (token == 0) return;
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.active || g.token != token) return;
  g.active = false;
  g.owner = nullptr;
  g.deadline = 0;
  g.aborted = false;
  drain(g);
}

bool dxp_wait_abort(const void *owner) {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.active || g.owner != owner) return false;
  g.aborted = true;
  post(g);
  return true;
}

bool dxp_wait_bound(const void *owner, int32_t seconds) {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.active || g.owner != owner) return false;
  int64_t until = now_ns() + static_cast<int64_t>(seconds > 0 ? seconds : 0) * 1000000000;
  if (g.deadline == 0 || until < g.deadline) g.deadline = until;
  post(g);
  return true;
}

bool dxp_wait_rebound(const void *owner, int32_t seconds) {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.active || g.owner != owner) return false;
  g.deadline = now_ns() + static_cast<int64_t>(seconds > 0 ? seconds : 0) * 1000000000;
  post(g);
  return true;
}

void dxp_wait_wake() {
  gate_t &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  post(g);
}

int32_t dxp_wait_state() {
  view_t v = look();
  if (v.aborted) return DXP_ERR_INTERRUPTED;
  if (v.deadline != 0 && now_ns() >= v.deadline) return DXP_ERR_TIMEDOUT;
  return 0;
}

int32_t dxp_wait_fd(int fd, short events, int32_t cap_ms) {
  const int64_t cap_until = cap_ms >= 0 ? now_ns() + static_cast<int64_t>(cap_ms) * 1000000 : 0;
  for (;;) {
    view_t v = look();
    if (v.aborted) return DXP_ERR_INTERRUPTED;
    const int64_t now = now_ns();
    if (v.deadline != 0 && now >= v.deadline) return DXP_ERR_TIMEDOUT;
    int64_t until = v.deadline;
    if (cap_ms >= 0 && (until == 0 || cap_until < until)) until = cap_until;
    int timeout = -1;
    if (until != 0) {
      if (now >= until) return DXP_WAIT_AGAIN;  // the caller's limit
      int64_t ms = (until - now + 999999) / 1000000;
      timeout = ms > 1000000000 ? 1000000000 : static_cast<int>(ms);
    }
    pollfd p[2] = {{fd, events, 0}, {v.wake_fd, POLLIN, 0}};
    int rc = poll(p, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return DXP_WAIT_READY;
    }
    if (p[1].revents != 0) {
      gate_t &g = gate();
      std::lock_guard<std::mutex> lock(g.mu);
      drain(g);
      return DXP_WAIT_AGAIN;
    }
    if (fd >= 0 && p[0].revents != 0) return DXP_WAIT_READY;
    // A time-out: the episode's bound (seen above next time) or the caller's.
  }
}
