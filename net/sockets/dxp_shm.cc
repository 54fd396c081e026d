// Same-host channel on POSIX shared memory, named semaphores and a local
// stream socket for the handshake. Both directions use the same functions:
// a side waits on its own semaphore and posts the peer's.
#include "net/sockets/dxp_shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/sockets/dxp_wait.h"
#include "public/os/os_error.h"

namespace {

// The last error of every failure here: neither "again" nor "reset", so the
// transport reports a transmit or receive error.
constexpr uint32_t SHM_ERR_BROKEN = 109;
constexpr int32_t SLICE_MS = 50;

std::atomic<uint32_t> handle_counter{0};
int32_t round_ms = 5000;
int32_t busy_ms = 1000;
int32_t last_busy_waits = 0;

int32_t fail(int32_t rc) {
  os_set_last_error(SHM_ERR_BROKEN);
  return rc;
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Milliseconds left until `until` (now_ms), at least 0; -1 when there is no
// such limit (until 0).
int32_t left_ms(int64_t until) {
  if (until == 0) return -1;
  int64_t left = until - now_ms();
  return left > 0 ? static_cast<int32_t>(left < INT32_MAX ? left : INT32_MAX) : 0;
}

void map_name(uint64_t h, char *buf, size_t size) {
  snprintf(buf, size, "/vazav_%016llx", (unsigned long long)h);
}
void sem_name(uint64_t h, char *buf, size_t size) {
  snprintf(buf, size, "/vazav_sem_%016llx", (unsigned long long)h);
}

uint8_t *win_state(uint8_t *view) { return view + DXP_WIN_STATE; }
uint32_t get_u32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void put_u32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
uint64_t get_u64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
void put_u64(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }

// Whether the peer process has ended (its pidfd readable, or gone or a zombie).
bool peer_ended(const dxp_shm_state_t *st) {
  if (st->pidfd >= 0) {
    pollfd p = {st->pidfd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return true;
  }
  if (st->peer_pid <= 0) return false;
  if (kill(st->peer_pid, 0) != 0 && errno == ESRCH) return true;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", st->peer_pid);
  FILE *f = fopen(path, "r");
  if (f == nullptr) return false;
  char state = 0;
  int matched = fscanf(f, "%*d %*s %c", &state);
  fclose(f);
  return matched == 1 && (state == 'Z' || state == 'X');
}

// Waits up to ms for the own semaphore -> 1 posted, 0 time-out, -1 peer
// ended, -2 the gate's episode ended (dxp_wait.h).
int32_t wait_own(dxp_shm_state_t *st, int32_t ms) {
  int32_t waited = 0;
  for (;;) {
    if (dxp_wait_state() != 0) return -2;
    int32_t slice = ms - waited < SLICE_MS ? ms - waited : SLICE_MS;
    if (slice < 0) slice = 0;
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += static_cast<long>(slice) * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    if (sem_timedwait(st->own_sem, &until) == 0) return 1;
    if (errno == EINTR) continue;
    if (peer_ended(st)) return -1;
    waited += slice;
    if (waited >= ms) return 0;
  }
}

int pidfd_of(int32_t pid) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return fd;
}

void release_state(dxp_shm_state_t *st) {
  if (st->own_sem != nullptr) {
    sem_close(st->own_sem);
    if (st->own_names) dxp_shm_unlink_sem(st->own_sem_h);
  }
  if (st->view != nullptr) dxp_unmap(st->view, st->view_size);
  // A mapping handed to the peer that it may not have taken yet.
  if (st->moved_h != 0) dxp_shm_unlink_map(st->moved_h);
  if (st->peer_sem != nullptr) sem_close(st->peer_sem);
  if (st->pidfd >= 0) close(st->pidfd);
  if (st->side_fd >= 0) close(st->side_fd);
  *st = dxp_shm_state_t{};
}

int32_t open_sem(uint64_t h, sem_t **out) {
  char name[48];
  sem_name(h, name, sizeof name);
  sem_t *s = sem_open(name, 0);
  if (s == SEM_FAILED) return 0;
  *out = s;
  return 1;
}

int32_t create_sem(uint64_t *h, sem_t **out) {
  *h = dxp_shm_next_handle();
  char name[48];
  sem_name(*h, name, sizeof name);
  sem_t *s = sem_open(name, O_CREAT | O_EXCL, 0600, 0);
  if (s == SEM_FAILED) return 0;
  *out = s;
  return 1;
}

void hello_put(uint8_t *m, uint64_t sem, uint64_t map, uint64_t proc, int16_t status) {
  memset(m, 0, DXP_SHM_HELLO_SIZE);
  put_u64(m + DXP_HELLO_SEM, sem);
  put_u64(m + DXP_HELLO_MAP, map);
  put_u64(m + DXP_HELLO_PROC, proc);
  int32_t one = 1;
  int32_t pid = getpid();
  memcpy(m + DXP_HELLO_ONE, &one, 4);
  memcpy(m + DXP_HELLO_PID, &pid, 4);
  memcpy(m + DXP_HELLO_STATUS, &status, 2);
}

int16_t hello_status(const uint8_t *m) {
  int16_t s;
  memcpy(&s, m + DXP_HELLO_STATUS, 2);
  return s;
}

// Whether the listener may hear this process's logon: it runs as root or as
// this process's own user. Anyone may listen on an abstract name.
bool trusted_listener(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// The handshake socket, connected and not blocking (every wait on it goes
// through the gate, dxp_wait.h); -1 when no listener is there, it stays busy
// for all of its waits or until `until` (now_ms), it is not trusted, or the
// gate ends the waiting.
int connect_pipe(int32_t port, int32_t *waits, int64_t until) {
  sockaddr_un sun{};
  uint32_t len = 0;
  dxp_shm_pipe_addr(port, &sun, &len);
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sun), len) == 0) {
      if (trusted_listener(fd)) return fd;
      close(fd);
      return -1;
    }
    int err = errno;
    close(fd);
    // A full backlog is a busy listener; anything else means none is there.
    if (err != EAGAIN || *waits >= DXP_SHM_PIPE_WAITS) return -1;
    int32_t left = left_ms(until);
    if (left == 0) return -1;
    (*waits)++;
    if (dxp_wait_fd(-1, 0, left < 0 || busy_ms < left ? busy_ms : left) < 0) return -1;
  }
}

int32_t port_of(const void *addr) {
  const sockaddr *sa = static_cast<const sockaddr *>(addr);
  if (sa->sa_family == AF_INET6) return ntohs(static_cast<const sockaddr_in6 *>(addr)->sin6_port);
  return ntohs(static_cast<const sockaddr_in *>(addr)->sin_port);
}

// Maps a mapping named by its handle and checks that its header fits it
// before anything trusts the header.
int32_t map_checked(uint64_t h, uint8_t **view, uint32_t *size) {
  uint64_t handle = h;
  if (!dxp_map_named(nullptr, &handle, view, size)) return 0;
  if (*size < static_cast<uint32_t>(DXP_SHM_HDR_SIZE) ||
      get_u32(*view + DXP_WIN_CAPACITY) > *size - static_cast<uint32_t>(DXP_SHM_HDR_SIZE)) {
    dxp_unmap(*view, *size);
    *view = nullptr;
    return 0;
  }
  return 1;
}

int32_t shm_setopt(dxp_handle_t, int32_t, int32_t, const void *, int32_t) { return 0; }
int32_t shm_reuse(dxp_handle_t) { return 0; }
dxp_shm_t *ch_of(dxp_handle_t h) { return reinterpret_cast<dxp_shm_t *>(h); }
dxp_handle_t shm_open_op(int32_t) { return reinterpret_cast<dxp_handle_t>(dxp_shm_new()); }
int32_t shm_close_op(dxp_handle_t h) { return dxp_shm_close(ch_of(h)); }
int32_t shm_connect_op(dxp_handle_t h, const void *a, int32_t l) {
  return dxp_shm_connect(ch_of(h), a, l, 0);
}
int32_t shm_connect_timeout_op(dxp_handle_t h, const void *a, int32_t l, int32_t s) {
  return dxp_shm_connect(ch_of(h), a, l, s);
}
int32_t shm_send_op(dxp_handle_t h, const void *b, int32_t l, int32_t f) {
  return dxp_shm_send(ch_of(h), b, l, f);
}
int32_t shm_recv_op(dxp_handle_t h, void *b, int32_t l, int32_t f) { return dxp_shm_recv(ch_of(h), b, l, f); }
int32_t shm_wait_op(const dxp_handle_t *rd, int32_t nrd, const dxp_handle_t *, int32_t, const dxp_handle_t *,
                    int32_t, int32_t seconds) {
  return nrd > 0 ? dxp_shm_wait(ch_of(rd[0]), seconds) : -2;
}
const dxp_ops_t shm_ops = {shm_setopt,   shm_reuse,      shm_open_op,
                           shm_close_op, shm_connect_op, shm_connect_timeout_op,
                           shm_send_op,  shm_recv_op,    shm_wait_op};

}  // namespace

const dxp_ops_t *dxp_shm_ops() { return &shm_ops; }

void dxp_shm_set_waits(int32_t round, int32_t busy) {
  round_ms = round;
  busy_ms = busy;
}
int32_t dxp_shm_last_busy_waits() { return last_busy_waits; }

uint64_t dxp_shm_next_handle() {
  return (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) | (handle_counter.fetch_add(1) + 1);
}

void dxp_shm_pipe_addr(int32_t port, void *out, uint32_t *len) {
  sockaddr_un *sun = static_cast<sockaddr_un *>(out);
  memset(sun, 0, sizeof *sun);
  sun->sun_family = AF_UNIX;
  int n = snprintf(sun->sun_path + 1, sizeof sun->sun_path - 1, "VAZAV_%d", port);
  *len = static_cast<uint32_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

void dxp_shm_unlink_map(uint64_t h) {
  char name[48];
  map_name(h, name, sizeof name);
  shm_unlink(name);
}

void dxp_shm_unlink_sem(uint64_t h) {
  char name[48];
  sem_name(h, name, sizeof name);
  sem_unlink(name);
}

int32_t dxp_map_anon(const char *, uint64_t *handle, uint32_t size, uint8_t **view) {
  uint64_t h = dxp_shm_next_handle();
  char name[48];
  map_name(h, name, sizeof name);
  int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  void *p = MAP_FAILED;
  // A size set with ftruncate reserves nothing on tmpfs: the first touch of
  // a page that finds no room would end the process with a bus error.
  if (posix_fallocate(fd, 0, size) == 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    shm_unlink(name);
    return 0;
  }
  *handle = h;
  *view = static_cast<uint8_t *>(p);
  return 1;
}

int32_t dxp_map_named(const char *name, uint64_t *handle, uint8_t **view, uint32_t *size) {
  char buf[48];
  if (name == nullptr) {
    map_name(*handle, buf, sizeof buf);
    name = buf;
  }
  int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct stat st;
  void *p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= INT32_MAX)
    p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return 0;
  *view = static_cast<uint8_t *>(p);
  if (size != nullptr) *size = static_cast<uint32_t>(st.st_size);
  return 1;
}

void dxp_unmap(uint8_t *view, uint32_t size) {
  if (view != nullptr) munmap(view, size);
}

int32_t dxp_pipe_transact(int32_t pipe, const void *rq, int32_t rq_len, void *rp, int32_t rp_len,
                          int32_t *got, int32_t ms) {
  // A socket that does not block waits through the gate: a listener that
  // never answers cannot hold the connect beyond its bound, nor beyond `ms`.
  const int64_t until = ms >= 0 ? now_ms() + ms : 0;
  auto wait = [until](int fd, short events) {
    int32_t left = left_ms(until);
    return left != 0 && dxp_wait_fd(fd, events, left) >= 0;
  };
  const uint8_t *out = static_cast<const uint8_t *>(rq);
  for (int32_t done = 0; done < rq_len;) {
    ssize_t n = send(pipe, out + done, static_cast<size_t>(rq_len - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait(pipe, POLLOUT)) continue;
    if (n <= 0) return 0;
    done += static_cast<int32_t>(n);
  }
  uint8_t *in = static_cast<uint8_t *>(rp);
  int32_t done = 0;
  while (done < rp_len) {
    ssize_t n = recv(pipe, in + done, static_cast<size_t>(rp_len - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait(pipe, POLLIN)) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  if (got != nullptr) *got = done;
  return done == rp_len ? 1 : 0;
}

int32_t dxp_dup_handle(uint64_t handle, int32_t, uint64_t *out) {
  *out = handle;
  return 1;
}

int32_t dxp_sock_export(dxp_handle_t, dxp_handle_t, int32_t) { return -1; }
dxp_handle_t dxp_sock_import(dxp_handle_t) { return -1; }

dxp_shm_t *dxp_shm_new() {
  dxp_shm_t *ch = new dxp_shm_t;
  if (ch == nullptr) return nullptr;
  ch->state = new dxp_shm_state_t;
  if (ch->state == nullptr) {
    delete ch;
    return nullptr;
  }
  return ch;
}

int32_t dxp_shm_mark_closed(dxp_shm_t *ch) {
  if (reinterpret_cast<uintptr_t>(ch) > 1 && ch->state != nullptr && ch->state->view != nullptr)
    *win_state(ch->state->view) = DXP_WIN_CLOSED;
  return 0;
}

int32_t dxp_shm_close(dxp_shm_t *ch) {
  if (reinterpret_cast<uintptr_t>(ch) < 2) return 0;
  dxp_shm_state_t *st = ch->state;
  if (st != nullptr) {
    if (st->view != nullptr) *win_state(st->view) = DXP_WIN_CLOSED;
    // Wakes a peer that waits for a message, so that it sees the end.
    if (st->peer_sem != nullptr) sem_post(st->peer_sem);
    release_state(st);
    delete st;
  }
  delete ch;
  return 0;
}

int32_t dxp_shm_connect(dxp_shm_t *ch, const void *addr, int32_t, int32_t) {
  dxp_shm_state_t *st = ch->state;
  last_busy_waits = 0;
  // What a client or server that died mid-handshake left behind goes first.
  dxp_shm_sweep(0);
  int32_t port = port_of(addr);
  const int64_t until = now_ms() + DXP_SHM_HANDSHAKE_MS;
  int pipe = -1;
  uint8_t hello[DXP_SHM_HELLO_SIZE];
  uint8_t reply[DXP_SHM_HELLO_SIZE];
  bool ok = false;
  st->own_names = true;
  do {
    if (!create_sem(&st->own_sem_h, &st->own_sem)) break;
    st->view_size = DXP_SHM_WINDOW + DXP_SHM_HDR_SIZE;
    if (!dxp_map_anon(nullptr, &st->map_h, st->view_size, &st->view)) {
      st->view = nullptr;
      break;
    }
    put_u64(st->view + DXP_WIN_HANDLE, st->map_h);
    put_u32(st->view + DXP_WIN_CAPACITY, DXP_SHM_WINDOW);
    put_u32(st->view + DXP_WIN_LENGTH, 0);
    *win_state(st->view) = DXP_WIN_DATA;
    hello_put(hello, 0, st->map_h, 0, 0);
    pipe = connect_pipe(port, &last_busy_waits, until);
    if (pipe < 0) break;
    if (!dxp_pipe_transact(pipe, hello, sizeof hello, reply, sizeof reply, nullptr, left_ms(until)) ||
        hello_status(reply) != 0) {
      *win_state(st->view) = DXP_WIN_CLOSED;
      break;
    }
    uint64_t peer_sem_h = get_u64(reply + DXP_HELLO_MAP);
    st->peer_pid = static_cast<int32_t>(get_u64(reply + DXP_HELLO_PROC));
    uint64_t map_dup = 0;
    if (!open_sem(peer_sem_h, &st->peer_sem) || !dxp_dup_handle(st->map_h, st->peer_pid, &map_dup)) {
      *win_state(st->view) = DXP_WIN_CLOSED;
      break;
    }
    // Both sides hold the server's semaphore now.
    dxp_shm_unlink_sem(peer_sem_h);
    st->pidfd = pidfd_of(st->peer_pid);
    put_u64(st->view + DXP_WIN_HANDLE, map_dup);
    hello_put(hello, st->own_sem_h, map_dup, static_cast<uint64_t>(getpid()), 0);
    if (!dxp_pipe_transact(pipe, hello, sizeof hello, reply, sizeof reply, nullptr, left_ms(until)) ||
        hello_status(reply) != 0) {
      *win_state(st->view) = DXP_WIN_CLOSED;
      break;
    }
    ok = true;
  } while (false);
  if (ok) {
    // The server opened the window and the semaphore before its second
    // reply; the names are no longer needed.
    dxp_shm_unlink_map(st->map_h);
    dxp_shm_unlink_sem(st->own_sem_h);
    st->side_fd = pipe;
    return 1;
  }
  if (pipe >= 0) close(pipe);
  if (st->view != nullptr) dxp_shm_unlink_map(st->map_h);
  release_state(st);
  return -1;
}

namespace {

// Whether the process that made a name at `made` (seconds since the epoch) has
// ended: no such process, a zombie, or one that started after the name was
// made (its number was taken again).
bool maker_gone(int32_t pid, time_t made) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE *f = fopen(path, "r");
  if (f == nullptr) return false;
  char line[1024];
  bool read = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  // The command name may hold blanks and parentheses: the fields that follow
  // it begin after its last ')'.
  const char *p = read ? strrchr(line, ')') : nullptr;
  char state = 0;
  unsigned long long start = 0;
  if (p == nullptr ||
      sscanf(p + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
             &state, &start) != 2)
    return false;
  if (state == 'Z' || state == 'X') return true;
  static long long boot = -1;
  if (boot < 0) {
    FILE *s = fopen("/proc/stat", "r");
    char l[256];
    while (s != nullptr && fgets(l, sizeof l, s) != nullptr)
      if (sscanf(l, "btime %lld", &boot) == 1) break;
    if (s != nullptr) fclose(s);
  }
  long ticks = sysconf(_SC_CLK_TCK);
  if (boot < 0 || ticks <= 0) return false;
  return boot + static_cast<long long>(start / static_cast<unsigned long long>(ticks)) > made + 1;
}

}  // namespace

int32_t dxp_shm_sweep(int32_t own) {
  DIR *dir = opendir("/dev/shm");
  if (dir == nullptr) return 0;
  const int32_t self = getpid();
  int32_t removed = 0;
  while (dirent *e = readdir(dir)) {
    unsigned long long h = 0;
    bool sem = false;
    int n = 0;
    if (sscanf(e->d_name, "sem.vazav_sem_%16llx%n", &h, &n) == 1 && n == 30 && e->d_name[n] == '\0')
      sem = true;
    else if (!(sscanf(e->d_name, "vazav_%16llx%n", &h, &n) == 1 && n == 22 && e->d_name[n] == '\0'))
      continue;
    const int32_t pid = static_cast<int32_t>(h >> 32);
    struct stat st;
    bool drop = false;
    if (own != 0)
      drop = pid == self;
    else if (pid != self && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(st.st_mode))
      drop = maker_gone(pid, st.st_mtime);
    if (!drop) continue;
    if (sem)
      dxp_shm_unlink_sem(h);
    else
      dxp_shm_unlink_map(h);
    removed++;
  }
  closedir(dir);
  return removed;
}

int32_t dxp_shm_send(dxp_shm_t *ch, const void *bytes, int32_t len, int32_t) {
  dxp_shm_state_t *st = ch->state;
  if (st == nullptr || st->view == nullptr || len < 0) return fail(-1);
  if (*win_state(st->view) == DXP_WIN_CLOSED) return fail(-1);  // the peer has gone
  // The capacity word lies in memory the peer writes too: the room is what
  // this side has mapped, whatever the word says.
  uint32_t cap = get_u32(st->view + DXP_WIN_CAPACITY);
  if (cap > st->view_size - DXP_SHM_HDR_SIZE) cap = st->view_size - DXP_SHM_HDR_SIZE;
  if (static_cast<uint32_t>(len) > cap) {
    // A larger mapping; the peer finds its handle in the old window.
    uint64_t h = 0;
    uint8_t *view = nullptr;
    uint32_t size = static_cast<uint32_t>(len) + DXP_SHM_HDR_SIZE;
    if (!dxp_map_anon(nullptr, &h, size, &view)) {
      os_set_last_error(DXP_SHM_ERR_NO_ROOM);
      return -1;
    }
    uint64_t dup = 0;
    dxp_dup_handle(h, st->peer_pid, &dup);
    put_u64(st->view + DXP_WIN_HANDLE, dup);
    *win_state(st->view) = DXP_WIN_MOVED;
    dxp_unmap(st->view, st->view_size);
    if (st->moved_h != 0) dxp_shm_unlink_map(st->moved_h);
    st->moved_h = h;
    st->view = view;
    st->view_size = size;
    st->map_h = h;
    put_u64(view + DXP_WIN_HANDLE, h);
    put_u32(view + DXP_WIN_CAPACITY, static_cast<uint32_t>(len));
    *win_state(view) = DXP_WIN_DATA;
  }
  put_u32(st->view + DXP_WIN_LENGTH, static_cast<uint32_t>(len));
  ch->read_off = 0;
  memcpy(st->view + DXP_SHM_HDR_SIZE, bytes, static_cast<size_t>(len));
  // Counted before the peer can see it: a cancel of it names it rightly.
  ch->sent.fetch_add(1);
  if (sem_post(st->peer_sem) != 0) return fail(-2);
  return len;
}

int32_t dxp_shm_recv(dxp_shm_t *ch, void *buf, int32_t len, int32_t) {
  dxp_shm_state_t *st = ch->state;
  if (st == nullptr || st->own_sem == nullptr) return fail(-1);  // never connected
  if (ch->read_off == 0) {
    if (!ch->signalled) {
      for (;;) {
        int32_t w = wait_own(st, round_ms);
        if (w == 1) break;
        if (w == -2) {
          // The caller gave up on this answer: the channel is dropped, and
          // the server sees it closed.
          dxp_shm_mark_closed(ch);
          if (st->peer_sem != nullptr) sem_post(st->peer_sem);
          return fail(-1);
        }
        if (w < 0) return fail(-3);
        if (st->view == nullptr || *win_state(st->view) == DXP_WIN_CLOSED) return fail(-1);
        if (peer_ended(st)) return fail(-3);
      }
    }
    ch->signalled = 0;
    ch->received++;
    if (st->view == nullptr || *win_state(st->view) == DXP_WIN_CLOSED) return fail(-1);
    if (*win_state(st->view) == DXP_WIN_MOVED) {
      uint64_t h = get_u64(st->view + DXP_WIN_HANDLE);
      uint8_t *view = nullptr;
      uint32_t size = 0;
      if (!map_checked(h, &view, &size)) return fail(-5);
      // This side holds it now; the writer needs the name no longer.
      dxp_shm_unlink_map(h);
      dxp_unmap(st->view, st->view_size);
      st->view = view;
      st->view_size = size;
      st->map_h = h;
    }
  }
  // Length and capacity are the peer's words: never read beyond the window.
  uint32_t cap = get_u32(st->view + DXP_WIN_CAPACITY);
  if (cap > st->view_size - DXP_SHM_HDR_SIZE) cap = st->view_size - DXP_SHM_HDR_SIZE;
  uint32_t left = get_u32(st->view + DXP_WIN_LENGTH);
  uint32_t room = static_cast<uint32_t>(ch->read_off) < cap ? cap - static_cast<uint32_t>(ch->read_off) : 0;
  uint32_t count = static_cast<uint32_t>(len < 0 ? 0 : len);
  if (count > left) count = left;
  if (count > room) count = room;
  memcpy(buf, st->view + DXP_SHM_HDR_SIZE + ch->read_off, count);
  put_u32(st->view + DXP_WIN_LENGTH, left - count);
  ch->read_off += static_cast<int32_t>(count);
  return static_cast<int32_t>(count);
}

int32_t dxp_shm_wait(dxp_shm_t *ch, int32_t seconds) {
  dxp_shm_state_t *st = ch != nullptr ? ch->state : nullptr;
  if (st == nullptr || st->view == nullptr || *win_state(st->view) == DXP_WIN_CLOSED) return -2;
  int32_t w = wait_own(st, seconds > INT32_MAX / 1000 ? INT32_MAX : (seconds < 0 ? 0 : seconds * 1000));
  if (w == 1) {
    ch->signalled = 1;
    return 1;
  }
  return w < 0 ? -2 : 0;
}

int32_t dxp_shm_cancel(dxp_shm_t *ch) {
  dxp_shm_state_t *st = reinterpret_cast<uintptr_t>(ch) > 1 ? ch->state : nullptr;
  if (st == nullptr || st->side_fd < 0) return fail(-1);
  uint8_t m[DXP_SHM_CANCEL_SIZE];
  put_u32(m, ch->sent.load());
  put_u32(m + 4, DXP_SHM_CANCEL_KIND);
  // Eight bytes into an idle socket go whole or not at all; a server that
  // reads none of them (one that closed the socket after its handshake)
  // leaves the cancel unsent.
  ssize_t n;
  do n = send(st->side_fd, m, sizeof m, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof m) ? 0 : fail(-1);
}

bool dxp_shm_cancel_seen(dxp_shm_t *ch) {
  dxp_shm_state_t *st = reinterpret_cast<uintptr_t>(ch) > 1 ? ch->state : nullptr;
  if (st == nullptr || st->side_fd < 0) return false;
  for (;;) {
    ssize_t n = recv(st->side_fd, st->side_buf + st->side_have,
                     static_cast<size_t>(DXP_SHM_CANCEL_SIZE - st->side_have), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    st->side_have += static_cast<int32_t>(n);
    if (st->side_have < DXP_SHM_CANCEL_SIZE) continue;
    st->side_have = 0;
    if (get_u32(st->side_buf + 4) == DXP_SHM_CANCEL_KIND) st->cancel_no = get_u32(st->side_buf);
  }
  // A cancel may come before the server has begun to read the message it
  // means: it is kept until then, and dropped once a later one is read.
  if (st->cancel_no == 0 || st->cancel_no != ch->received) return false;
  st->cancel_no = 0;
  return true;
}
