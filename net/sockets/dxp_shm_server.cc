/*
 * Turns an accepted local socket into a shared-memory channel through two hello and reply
 * exchanges. The first reply names a semaphore created here for the client to post; the second
 * hello names the client's semaphore and window, which are opened and mapped before the second
 * reply accepts them. The steps leave their results in the channel's state, and a single exit
 * below either hands the channel over or undoes what was done.
 */
#include "net/sockets/dxp_shm_server.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint64_t get_u64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

void reply_put(uint8_t *m, uint64_t sem, uint64_t proc, int16_t status) {
  memset(m, 0, DXP_SHM_HELLO_SIZE);
  memcpy(m + DXP_HELLO_MAP, &sem, 8);
  memcpy(m + DXP_HELLO_PROC, &proc, 8);
  int32_t one = 1;
  int32_t pid = getpid();
  memcpy(m + DXP_HELLO_ONE, &one, 4);
  memcpy(m + DXP_HELLO_PID, &pid, 4);
  memcpy(m + DXP_HELLO_STATUS, &status, 2);
}

bool read_hello(int fd, uint8_t *m) {
  // A stream socket may deliver a hello in pieces, say 16 bytes and then 24, so reading goes on
  // until all 40 are in. End of data before that counts as failure.
  int32_t done = 0;
  while (done < DXP_SHM_HELLO_SIZE) {
    ssize_t n = recv(fd, m + done, static_cast<size_t>(DXP_SHM_HELLO_SIZE - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int32_t>(n);
  }
  return true;
}

bool write_reply(int fd, const uint8_t *m) {
  return send(fd, m, DXP_SHM_HELLO_SIZE, MSG_NOSIGNAL) == DXP_SHM_HELLO_SIZE;
}

sem_t *sem_by_handle(uint64_t h, bool create) {
  char name[48];
  snprintf(name, sizeof name, "/vazav_sem_%016llx", (unsigned long long)h);
  // O_EXCL makes creation fail if the name already exists, and the count starts at 0, so a wait
  // blocks until the peer posts.
  sem_t *s = create ? sem_open(name, O_CREAT | O_EXCL, 0600, 0) : sem_open(name, 0);
  return s == SEM_FAILED ? nullptr : s;
}

}  // namespace

int32_t dxp_shm_listen(int32_t port, int32_t backlog) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un un{};
  uint32_t len = 0;
  dxp_shm_pipe_addr(port, &un, &len);
  if (bind(fd, reinterpret_cast<sockaddr *>(&un), len) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

dxp_shm_t *dxp_shm_accept(int32_t fd, int32_t refuse) {
  dxp_shm_t *ch = dxp_shm_new();
  uint8_t hello[DXP_SHM_HELLO_SIZE];
  uint8_t reply[DXP_SHM_HELLO_SIZE];
  bool ok = false;
  dxp_shm_state_t *st = ch != nullptr ? ch->state : nullptr;
  do {
    if (st == nullptr || !read_hello(fd, hello)) break;
    int32_t client_pid = 0;
    memcpy(&client_pid, hello + DXP_HELLO_PID, 4);
    // The semaphore must exist before the reply goes out, because the client opens it by the name
    // the reply carries.
    st->own_sem_h = dxp_shm_next_handle();
    st->own_sem = sem_by_handle(st->own_sem_h, true);
    st->own_names = true;
    int16_t status = (st->own_sem == nullptr || refuse == DXP_SHM_REFUSE_FIRST) ? 1 : 0;
    reply_put(reply, st->own_sem_h, static_cast<uint64_t>(getpid()), status);
    if (!write_reply(fd, reply) || status != 0) break;
    if (!read_hello(fd, hello)) break;
    uint64_t client_sem = get_u64(hello + DXP_HELLO_SEM);
    uint64_t map_h = get_u64(hello + DXP_HELLO_MAP);
    st->peer_pid = static_cast<int32_t>(get_u64(hello + DXP_HELLO_PROC));
    // A second hello without a process handle falls back on the pid from the first.
    if (st->peer_pid == 0) st->peer_pid = client_pid;
    st->peer_sem = sem_by_handle(client_sem, false);
    uint64_t h = map_h;
    bool mapped = dxp_map_named(nullptr, &h, &st->view, &st->view_size) != 0;
    // The header and first window need 24 + 4096 = 4120 bytes; a mapping of 4119 is unmapped and
    // refused with status 1.
    if (mapped && (st->view_size < static_cast<uint32_t>(DXP_SHM_HDR_SIZE + DXP_SHM_WINDOW))) {
      dxp_unmap(st->view, st->view_size);
      st->view = nullptr;
      mapped = false;
    }
    st->map_h = map_h;
    st->pidfd = static_cast<int32_t>(syscall(SYS_pidfd_open, st->peer_pid, 0));
    status = (st->peer_sem == nullptr || !mapped || refuse == DXP_SHM_REFUSE_SECOND) ? 1 : 0;
    reply_put(reply, 0, 0, status);
    if (!write_reply(fd, reply) || status != 0) break;
    // The client holds our semaphore since its second hello.
    dxp_shm_unlink_sem(st->own_sem_h);
    // The client's cancels come on the handshake socket from now on.
    st->side_fd = fd;
    ok = true;
  } while (false);
  // side_fd is set only on success, so on failure the channel does not hold this socket and it is
  // closed here.
  if (!ok) close(fd);
  if (!ok && ch != nullptr) {
    if (st != nullptr && st->own_sem != nullptr) dxp_shm_unlink_sem(st->own_sem_h);
    // Not marked closed: the client cleans its own window up.
    if (st != nullptr && st->view != nullptr) {
      dxp_unmap(st->view, st->view_size);
      st->view = nullptr;
    }
    if (st != nullptr && st->peer_sem != nullptr) {
      sem_close(st->peer_sem);
      st->peer_sem = nullptr;
    }
    dxp_shm_close(ch);
    return nullptr;
  }
  return ch;
}
