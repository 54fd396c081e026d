// Socket layer over the POSIX socket calls. Failures keep the system's -1 and
// set the thread's last error from errno; nothing here prints.
#include "net/sockets/dxp_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/sockets/dxp_wait.h"
#include "public/os/os_error.h"
#include "public/os/os_mem.h"

namespace {

constexpr int32_t HOSTNAME_BUF = 256;

int fd_of(dxp_handle_t s) { return static_cast<int>(s); }

// Seconds as poll's milliseconds, without overflow; negative: no limit.
int poll_ms(int32_t seconds) {
  if (seconds < 0) return -1;
  return seconds > INT32_MAX / 1000 ? INT32_MAX : seconds * 1000;
}

int32_t fail_errno() {
  os_set_last_error_errno();
  return -1;
}

// This machine's name; false when it cannot be read.
bool own_host_name(char *buf, size_t size) {
  if (gethostname(buf, size) != 0) {
    os_set_last_error_errno();
    return false;
  }
  buf[size - 1] = '\0';
  return true;
}

// getaddrinfo cannot be woken, and a name server that never answers keeps
// it for half a minute. It runs on a thread of its own while the caller
// waits through the gate (dxp_wait.h), so that the connect's bound and an
// interrupt end the wait; a lookup left behind ends in its own time and
// frees what it found. The caller and the thread each hold one reference.
struct lookup_job_t {
  std::atomic<int> refs{2};
  std::atomic<bool> done{false};
  int done_fd = -1;  // an eventfd, written when done
  char *name = nullptr;
  char *service = nullptr;
  addrinfo hints{};
  addrinfo *list = nullptr;
  int rc = EAI_SYSTEM;
};

void lookup_release(lookup_job_t *job) {
  if (job->refs.fetch_sub(1) != 1) return;
  if (job->list != nullptr) freeaddrinfo(job->list);
  close(job->done_fd);
  free(job->name);
  free(job->service);
  delete job;
}

void *lookup_run(void *arg) {
  auto *job = static_cast<lookup_job_t *>(arg);
  job->rc = getaddrinfo(job->name, job->service, &job->hints, &job->list);
  job->done.store(true, std::memory_order_release);
  uint64_t one = 1;
  if (write(job->done_fd, &one, sizeof one) < 0) one = 0;
  lookup_release(job);
  return nullptr;
}

// getaddrinfo's answer -> its code (0: *list holds the addresses), or
// DXP_ERR_TIMEDOUT or DXP_ERR_INTERRUPTED when the running episode ended
// first. A literal address needs no name server and no thread.
int lookup(const char *name, const char *service, const addrinfo *hints, addrinfo **list) {
  *list = nullptr;
  addrinfo literal = *hints;
  literal.ai_flags |= AI_NUMERICHOST;
  int rc = getaddrinfo(name, service, &literal, list);
  if (rc != EAI_NONAME || name == nullptr) return rc;
  auto *job = new lookup_job_t;
  job->done_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  job->name = strdup(name);
  job->service = service != nullptr ? strdup(service) : nullptr;
  job->hints = *hints;
  pthread_t thread;
  pthread_attr_t attr;
  bool started = false;
  if (job->done_fd >= 0 && job->name != nullptr && (service == nullptr || job->service != nullptr) &&
      pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, lookup_run, job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    // Without a thread the lookup runs here, as long as it takes.
    job->refs.store(1);
    lookup_release(job);
    return getaddrinfo(name, service, hints, list);
  }
  // An ended episode wins over an answer that came with it: the connect
  // that asked is over either way.
  for (;;) {
    int32_t w = dxp_wait_fd(job->done_fd, POLLIN, -1);
    if (w == DXP_ERR_TIMEDOUT || w == DXP_ERR_INTERRUPTED) {
      lookup_release(job);
      return w;
    }
    if (job->done.load(std::memory_order_acquire)) break;
  }
  // The thread drops its reference right after it signals, and touches the
  // job no more: waiting those few instructions makes this call the last
  // holder, so a finished lookup leaves no descriptor open behind it.
  while (job->refs.load(std::memory_order_acquire) != 1) sched_yield();
  rc = job->rc;
  *list = job->list;
  job->list = nullptr;
  lookup_release(job);
  return rc;
}

}  // namespace

int32_t dxp_tcp_setopt(dxp_handle_t s, int32_t level, int32_t option, const void *value, int32_t len) {
  int rc = setsockopt(fd_of(s), level, option, value, static_cast<socklen_t>(len));
  return rc == 0 ? 0 : fail_errno();
}

int32_t dxp_tcp_reuse(dxp_handle_t s) {
  int on = 1;
  int32_t a = dxp_tcp_setopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  linger no_linger = {0, 0};
  int32_t b = dxp_tcp_setopt(s, SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
  return (a != 0 || b != 0) ? -1 : b;
}

dxp_handle_t dxp_tcp_socket(int32_t family) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_errno();
  return fd;
}

int32_t dxp_tcp_close(dxp_handle_t s) { return ::close(fd_of(s)) == 0 ? 0 : fail_errno(); }

int32_t dxp_tcp_connect(dxp_handle_t s, const void *addr, int32_t len) {
  int rc = ::connect(fd_of(s), static_cast<const sockaddr *>(addr), static_cast<socklen_t>(len));
  return rc == 0 ? 0 : fail_errno();
}

int32_t dxp_connect_timeout(dxp_handle_t s, const void *addr, int32_t len, int32_t seconds) {
  if (dxp_tcp_connect(s, addr, len) == 0) return 0;
  uint32_t err = os_last_error();
  if (seconds == 0) return -1;
  if (err != OS_ERR_WOULDBLOCK && err != 103 && err != 112 && errno != EALREADY) return -1;
  // The wait goes through the gate: a connect's own bound or an interrupt
  // may end it before the seconds are up (the last error is then 10060 or
  // 333, and dxp_wait_state says which).
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t limit_ms = seconds < 0 ? -1 : static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int32_t cap = -1;
    if (limit_ms >= 0) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      int64_t left =
          limit_ms - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
      if (left <= 0) {
        os_set_last_error(OS_ERR_TIMEDOUT);
        return -1;
      }
      cap = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    }
    int32_t rc = dxp_wait_fd(fd_of(s), POLLOUT, cap);
    if (rc == DXP_WAIT_READY) break;
    if (rc < 0) {
      os_set_last_error(rc == DXP_ERR_TIMEDOUT ? OS_ERR_TIMEDOUT : OS_ERR_INTERRUPTED);
      return -1;
    }
  }
  // Linux reports a refused connect as writable: the socket's own error says
  // how the connect ended.
  int so_err = 0;
  socklen_t so_len = sizeof so_err;
  if (getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &so_err, &so_len) != 0) return fail_errno();
  if (so_err != 0) {
    os_set_last_error(os_error_from_errno(so_err));
    return -1;
  }
  return 0;
}

namespace {

// Nothing in the system changes it from 0; the wait below is kept for the
// process that does.
std::atomic<int32_t> io_timeout{0};

// Under a nonzero I/O time-out, waits until the socket is ready for `events`
// -> 0, or -1 with the last error: the system's, or 10054 when the wait ran
// out (a peer that stays silent that long counts as gone).
int32_t io_wait(dxp_handle_t s, short events) {
  int32_t seconds = io_timeout.load(std::memory_order_relaxed);
  if (seconds == 0) return 0;
  pollfd p = {fd_of(s), events, 0};
  int rc = poll(&p, 1, poll_ms(seconds));
  if (rc == 1) return 0;
  if (rc < 0) return fail_errno();
  os_set_last_error(OS_ERR_CONNRESET);
  return -1;
}

}  // namespace

void dxp_tcp_set_io_timeout(int32_t seconds) { io_timeout.store(seconds < 0 ? 0 : seconds); }

int32_t dxp_tcp_io_timeout() { return io_timeout.load(); }

int32_t dxp_tcp_send(dxp_handle_t s, const void *bytes, int32_t len, int32_t flags) {
  if (io_wait(s, POLLOUT) != 0) return -1;
  ssize_t n = ::send(fd_of(s), bytes, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
  return n < 0 ? fail_errno() : static_cast<int32_t>(n);
}

int32_t dxp_tcp_recv(dxp_handle_t s, void *buf, int32_t len, int32_t flags) {
  if (io_wait(s, POLLIN) != 0) return -1;
  ssize_t n = ::recv(fd_of(s), buf, static_cast<size_t>(len), flags);
  return n < 0 ? fail_errno() : static_cast<int32_t>(n);
}

namespace {

// One list's entries for poll: its first 64 handles, each once.
int32_t add_list(pollfd *set, int32_t count, const dxp_handle_t *list, int32_t n, short events) {
  int32_t first = count;
  for (int32_t i = 0; list != nullptr && i < n && i < DXP_WAIT_LIST_MAX; i++) {
    bool seen = false;
    for (int32_t j = first; j < count && !seen; j++) seen = set[j].fd == fd_of(list[i]);
    if (!seen) set[count++] = {fd_of(list[i]), events, 0};
  }
  return count;
}

}  // namespace

int32_t dxp_tcp_wait(const dxp_handle_t *rd, int32_t nrd, const dxp_handle_t *wr, int32_t nwr,
                     const dxp_handle_t *ex, int32_t nex, int32_t seconds) {
  pollfd set[3 * DXP_WAIT_LIST_MAX];
  int32_t n = add_list(set, 0, rd, nrd, POLLIN);
  int32_t n_rd = n;
  n = add_list(set, n, wr, nwr, POLLOUT);
  int32_t n_wr = n;
  n = add_list(set, n, ex, nex, POLLPRI);
  int rc;
  do {
    rc = poll(set, static_cast<nfds_t>(n), poll_ms(seconds));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail_errno();
  // Count as select does: readable includes end of data and errors.
  int32_t ready = 0;
  bool first_ex = false;
  for (int32_t i = 0; i < n; i++) {
    short r = set[i].revents;
    bool hit = i < n_rd ? (r & (POLLIN | POLLHUP | POLLERR)) != 0
                        : (i < n_wr ? (r & (POLLOUT | POLLHUP | POLLERR)) != 0 : (r & POLLPRI) != 0);
    if (!hit) continue;
    ready++;
    if (i == n_wr) first_ex = true;
  }
  if (ready != 0 && nex > 0 && first_ex) return 0;
  return ready;
}

int32_t dxp_tcp_nonblock(dxp_handle_t s, int32_t on) {
  int flags = fcntl(fd_of(s), F_GETFL);
  if (flags < 0) return fail_errno();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd_of(s), F_SETFL, flags) == 0 ? 0 : fail_errno();
}

int32_t dxp_tcp_nonblock_on(dxp_handle_t s) { return dxp_tcp_nonblock(s, 1); }
int32_t dxp_tcp_nonblock_off(dxp_handle_t s) { return dxp_tcp_nonblock(s, 0); }
int32_t dxp_addr_size() { return DXP_ADDR_SIZE; }

uint16_t dxp_service_port(const char *service) {
  uint16_t port = static_cast<uint16_t>(static_cast<uint32_t>(os_atoi(service)) & 0xffffu);
  return port == 0 ? DXP_DEFAULT_PORT : port;
}

int32_t dxp_resolve_addr(const char *service, const char *host, void *addr_block, int32_t *family) {
  *family = AF_INET;
  char port_text[8];
  snprintf(port_text, sizeof port_text, "%d", dxp_service_port(service));
  char own[HOSTNAME_BUF];
  const char *name = host != nullptr ? host : "";
  if (name[0] == '\0' || strcmp(name, "localhost") == 0) {
    if (!own_host_name(own, sizeof own)) return DXP_ERR_HOSTNAME;
    name = own;
  }
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (strchr(name, ':') != nullptr)
    hints.ai_family = AF_INET6;
  else
    hints.ai_family = os_getenv("VAZAV_IPV4_ONLY") != nullptr ? AF_INET : AF_UNSPEC;
  addrinfo *list = nullptr;
  int rc = lookup(name, port_text, &hints, &list);
  if (rc == DXP_ERR_TIMEDOUT || rc == DXP_ERR_INTERRUPTED) return rc;
  os_set_last_error(static_cast<uint32_t>(rc));
  if (rc != 0) return DXP_ERR_HOSTNAME;
  // Only the first address is ever tried.
  size_t len = list->ai_addrlen < DXP_ADDR_SIZE ? list->ai_addrlen : DXP_ADDR_SIZE;
  memcpy(addr_block, list->ai_addr, len);
  *family = list->ai_family;
  freeaddrinfo(list);
  return 0;
}

int64_t dxp_host_ipv4(const char *host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo *list = nullptr;
  if (lookup(host, nullptr, &hints, &list) != 0) return -1;
  int64_t found = -1;
  for (addrinfo *a = list; a != nullptr && found == -1; a = a->ai_next)
    if (a->ai_family == AF_INET) found = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(list);
  return found;
}

int32_t dxp_is_local_host(const char *host) {
  if (host == nullptr || host[0] == '\0') return 1;
  int64_t target = dxp_host_ipv4(host);
  if (target == static_cast<int64_t>(htonl(INADDR_LOOPBACK))) return 1;
  if (target == -1) return 0;
  // Only a target that is no loopback address is looked for under this
  // machine's own name.
  char own_name[HOSTNAME_BUF - 1];
  int64_t own = own_host_name(own_name, sizeof own_name) ? dxp_host_ipv4(own_name) : -1;
  return target == own ? 1 : 0;
}

// --- functions kept for callers outside the tool; no road of qrun calls these ---

uint32_t dxp_htonl(uint32_t v) { return htonl(v); }
uint32_t dxp_ntohl(uint32_t v) { return ntohl(v); }
uint16_t dxp_htons(uint16_t v) { return htons(v); }
uint16_t dxp_ntohs(uint16_t v) { return ntohs(v); }

int32_t dxp_tcp_listen(dxp_handle_t s, int32_t backlog) {
  return listen(fd_of(s), backlog) == 0 ? 0 : fail_errno();
}

dxp_handle_t dxp_tcp_accept(dxp_handle_t s, void *addr, int32_t *len) {
  socklen_t l = len != nullptr ? static_cast<socklen_t>(*len) : 0;
  int fd = accept4(fd_of(s), static_cast<sockaddr *>(addr), len != nullptr ? &l : nullptr, SOCK_CLOEXEC);
  if (fd < 0) return fail_errno();
  if (len != nullptr) *len = static_cast<int32_t>(l);
  return fd;
}

int32_t dxp_tcp_bind(dxp_handle_t s, const void *addr, int32_t len) {
  return bind(fd_of(s), static_cast<const sockaddr *>(addr), static_cast<socklen_t>(len)) == 0 ? 0
                                                                                               : fail_errno();
}

int32_t dxp_tcp_shutdown(dxp_handle_t s, int32_t how) {
  return shutdown(fd_of(s), how) == 0 ? 0 : fail_errno();
}

int32_t dxp_tcp_getsockname(dxp_handle_t s, void *addr, int32_t *len) {
  socklen_t l = static_cast<socklen_t>(*len);
  if (getsockname(fd_of(s), static_cast<sockaddr *>(addr), &l) != 0) return fail_errno();
  *len = static_cast<int32_t>(l);
  return 0;
}

int32_t dxp_tcp_getpeername(dxp_handle_t s, void *addr, int32_t *len) {
  socklen_t l = static_cast<socklen_t>(*len);
  if (getpeername(fd_of(s), static_cast<sockaddr *>(addr), &l) != 0) return fail_errno();
  *len = static_cast<int32_t>(l);
  return 0;
}

int32_t dxp_gethostname(char *buf, int32_t len) {
  return gethostname(buf, static_cast<size_t>(len)) == 0 ? 0 : fail_errno();
}

uint32_t dxp_wsa_last_error() { return os_last_error(); }
int32_t dxp_ipv4_addr_size() { return 16; }

dxp_host_addr_t *dxp_host_addr(const char *host, dxp_host_addr_t *rec) {
  addrinfo hints{};
  hints.ai_family = (rec->family == AF_INET || rec->family == AF_INET6) ? rec->family : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  rec->family = 0;
  addrinfo *list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return nullptr;
  dxp_host_addr_t *result = nullptr;
  for (addrinfo *a = list; a != nullptr && result == nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      memcpy(rec->addr, &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      memcpy(rec->addr, &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    rec->family = a->ai_family;
    result = rec;
  }
  freeaddrinfo(list);
  return result;
}

char *dxp_addr_ntop(int32_t family, const void *addr, char *buf, int32_t size) {
  if (buf == nullptr || size <= 0) return nullptr;
  if (family != AF_INET && family != AF_INET6) return nullptr;
  return inet_ntop(family, addr, buf, static_cast<socklen_t>(size)) != nullptr ? buf : nullptr;
}

int32_t dxp_ipv4_sockaddr(uint16_t port, const char *host, sockaddr_in *out) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  if (host == nullptr) return 1;
  int64_t a = dxp_host_ipv4(host);
  if (a == -1) return DXP_ERR_HOSTNAME;
  out->sin_addr.s_addr = static_cast<uint32_t>(a);
  return 1;
}

uint16_t dxp_port_of(const char *service) { return htons(dxp_service_port(service)); }

const sockaddr_in *dxp_port_addr(const char *service) {
  static sockaddr_in kept;
  kept.sin_family = AF_INET;
  kept.sin_port = dxp_port_of(service);
  return &kept;
}

namespace {
struct wsa_text_t {
  int32_t code;
  const char *text;
};
// The texts are the ones operators know, misspellings included.
const wsa_text_t wsa_texts[] = {
    {10004, "WSAEEINTR: Blocking call camcelled via WSACancelBlockingCall()."},
    {10014, "WSAEFAULT: (Windows Sockets function specific)."},
    {10022, "WSAEINVAL: (Windows Sockets function specific)."},
    {10036, "WSAEINPROGRESS: Windows Sockets blocking operation in progress."},
    {10038, "WSAENOTSOCK: Descriptor not a socket."},
    {10042, "WSAENOPROTOOPT: Invalid protocol option."},
    {10044, "WSAESOCKTNOSUPPORT: Socket not supported."},
    {10047, "WSAEAFNOSUPPORT: Address family not supported."},
    {10050, "WSANETDOWN: Network has failed."},
    {10054, "WSAECONNRESET: Virtual circuit was reset by the remote side."},
    {10056, "WSAEISCONN: Socket is already connected."},
    {10061, "WSAECONNREFUSED: Attempt to connect was forcefully rejected."},
    {10093, "WSANOTINITIALIZED: Require successful WSAStartup() first"},
    {11003, "WSANO_RECOVERY: No recoverable errors."},
    {11004, "WSANO_DATA: Valid name, no data record of requested yvtype."},
};
}  // namespace

const char *dxp_wsa_error_text(int32_t code) {
  static thread_local char buf[128];
  for (const wsa_text_t &t : wsa_texts)
    if (t.code == code) {
      snprintf(buf, sizeof buf, "%s", t.text);
      return buf;
    }
  snprintf(buf, sizeof buf, "No text available for WSA error % d", code);
  return buf;
}
