// Listening, accepting, and refusing the clients beyond the limit.
#include "testserver/ts_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_shm_server.h"
#include "public/os/tpe_errcode.h"
#include "testserver/ts_conn.h"
#include "testserver/ts_state.h"
#include "testserver/ts_wire.h"

namespace {

constexpr int TS_REFUSE_WAIT_S = 2;           // how long a refused client may take to say hello
constexpr int32_t TS_REFUSE_MSG_MAX = 65536;  // a longer first request of a refused client gets no answer

// A refusal runs on a thread of its own and ends within TS_REFUSE_WAIT_S.
void refusal_done(ts_server_t *srv, int fd) {
  std::lock_guard<std::mutex> g(srv->mu);
  srv->clients.erase(fd);
  close(fd);
  srv->refusing--;
  srv->idle.notify_all();
}

// The eleventh client over TCP: its first request is answered with
// "unavailable".
void refuse_client(ts_server_t *srv, int fd) {
  timeval tv{TS_REFUSE_WAIT_S, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t hdr[DNW_HDR_SIZE];
  ssize_t got = recv(fd, hdr, sizeof hdr, MSG_WAITALL);
  if (got == DNW_HDR_SIZE) {
    int32_t flag = hdr[0] == 1 ? 1 : 0;
    dnw_msghdr_t h;
    msghdr_clear(&h);
    if (msghdr_get(hdr + DNW_HDR_OFFSET, &h, flag) == 0 && h.total <= TS_REFUSE_MSG_MAX) {
      // The body is read only to be dropped: no allocation that could fail.
      uint8_t body[TS_REFUSE_MSG_MAX - DNW_HDR_SIZE];
      size_t body_len = static_cast<size_t>(h.total - DNW_HDR_SIZE);  // msghdr_get: total >= the header
      if (body_len == 0 || recv(fd, body, body_len, MSG_WAITALL) == static_cast<ssize_t>(body_len)) {
        ts_wire_mode_t mode{srv->opts.flag, srv->opts.peer_version};
        ts_out_t out(mode.flag);
        out.grow(DNW_HDR_SIZE);
        ts_answer_header(&out, mode, h.name, h.op, TPE_ERR_NO_CONNECT);
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      }
    }
  }
  srv->logf("client refused: %d already connected", srv->opts.max_clients);
  refusal_done(srv, fd);
}

// The eleventh client on the same-host listener: its hello is answered at
// once with a refusal, so it goes on over TCP without waiting and hears
// "unavailable" there.
void refuse_same_host(ts_server_t *srv, int fd) {
  timeval tv{TS_REFUSE_WAIT_S, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The handshake closes the socket it is given; the stop shuts down `fd`.
  int dup_fd = dup(fd);
  dxp_shm_t *ch = dup_fd >= 0 ? dxp_shm_accept(dup_fd, DXP_SHM_REFUSE_FIRST) : nullptr;
  if (ch != nullptr) dxp_shm_close(ch);
  srv->logf("same-host client refused: %d already connected", srv->opts.max_clients);
  refusal_done(srv, fd);
}

}  // namespace

int ts_listen_on(int family, int32_t port, int32_t *bound) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET) {
    auto *a = reinterpret_cast<sockaddr_in *>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  *bound = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port)
                             : ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
  return fd;
}

void ts_listen_accept(ts_server_t *srv) {
  int next_id = 0;
  std::vector<pollfd> pf;
  for (int l : srv->listeners) pf.push_back({l, POLLIN, 0});
  pf.push_back({srv->wake[0], POLLIN, 0});
  while (!srv->stopping) {
    if (poll(pf.data(), pf.size(), -1) < 0) continue;
    if (pf.back().revents != 0) break;
    for (size_t i = 0; i + 1 < pf.size(); i++) {
      if ((pf[i].revents & POLLIN) == 0) continue;
      int fd = accept4(pf[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      bool same_host = pf[i].fd == srv->shm_listener;
      if (!same_host) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      std::unique_lock<std::mutex> g(srv->mu);
      srv->clients.insert(fd);
      if (srv->active >= srv->opts.max_clients) {
        srv->refusing++;
        g.unlock();
        std::thread(same_host ? refuse_same_host : refuse_client, srv, fd).detach();
        continue;
      }
      srv->active++;
      g.unlock();
      std::thread(ts_conn_serve, srv, fd, ++next_id, same_host).detach();
    }
  }
}
