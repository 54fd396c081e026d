// Transports end to end over loopback: 100-byte requests answered with 100
// bytes (round trips per second), and 1 MB one way answered with a bare
// header (bytes per second), on TCP, TLS and the same-host channel.
// Budgets: round trips 15,000/s on TCP and 20,000/s same-host; one way
// 300 MB/s on TCP, 100 MB/s on TLS, 500 MB/s same-host.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_shm_server.h"
#include "net/sockets/dxp_tcp.h"

namespace {

constexpr int32_t kSmall = 100;
// 1,048,576 bytes. The size also decides the kind of answer: exchange asks for the echo only when
// it is kSmall.
constexpr int32_t kLarge = 1 << 20;

// Builds a request of total bytes, header included, so the header is told a body of total less
// DNW_HDR_SIZE. The mode goes into the first body byte; a bare header has no such byte and stays
// without one.
std::vector<uint8_t> message(int32_t total, uint8_t mode) {
  std::vector<uint8_t> m(static_cast<size_t>(total));
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, total - DNW_HDR_SIZE);
  msghdr_write(m.data(), &h, 0, DNW_PROTOCOL_VERSION);
  if (total > DNW_HDR_SIZE) m[DNW_HDR_SIZE] = mode;
  return m;
}

// The peer: mode 0 echoes the request's length, mode 1 answers a header.
void serve(dxp_tcphdl_t *rp) {
  dnw_hdl_t conn;
  std::vector<uint8_t> buf(kLarge + 4096);
  // Both answers are built once, before the loop, so that building them is not part of the time
  // measured.
  std::vector<uint8_t> echo = message(kSmall, 0), ack = message(DNW_HDR_SIZE, 0);
  for (;;) {
    dnw_msghdr_t hdr;
    int32_t cap = static_cast<int32_t>(buf.size()), len = 0;
    uint8_t *ans = nullptr;
    // A failed receive is the normal way out: it ends the peer's thread once the client's side is
    // gone.
    if (rp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) return;
    if (rp->recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) return;
    // The mode is read from buf, so this relies on the request having been received there; buf has
    // 4,096 bytes more than the largest request.
    std::vector<uint8_t> &a = buf[DNW_HDR_SIZE] == 1 ? ack : echo;
    if (rp->send_msg(&conn, nullptr, DNW_HDR_SIZE, a.data(), static_cast<int32_t>(a.size())) != 0) return;
  }
}

// Keeps one request outstanding at a time: the next is sent only after the whole answer has been
// read. A failure marks the run as skipped and leaves the loop.
void exchange(benchmark::State &state, dxp_hdl_t *xp, int32_t size) {
  dnw_hdl_t conn;
  std::vector<uint8_t> rq = message(size, size == kSmall ? 0 : 1);
  std::vector<uint8_t> buf(50000);
  for (auto _ : state) {
    if (xp->send_msg(&conn, nullptr, DNW_HDR_SIZE, rq.data(), size) != 0) {
      state.SkipWithError("send");
      break;
    }
    dnw_msghdr_t hdr;
    int32_t cap = static_cast<int32_t>(buf.size()), len = 0;
    uint8_t *ans = nullptr;
    if (xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0 ||
        xp->recv_body(&conn, &hdr, DNW_HDR_SIZE, buf.data(), &cap, &ans, &len) != 0) {
      state.SkipWithError("receive");
      break;
    }
  }
  // Only the request's bytes count, so a 100-byte round trip adds 100 and not 200.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// A connected loopback pair: the client's socket and the accepted one.
void tcp_pair(dxp_handle_t *client, int *server) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one at bind; getsockname then puts it into the
  // address used to connect.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(lfd, reinterpret_cast<sockaddr *>(&a), len);
  listen(lfd, 1);
  getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
  *client = dxp_tcp_socket(AF_INET);
  // The kernel completes the connection from the listen queue, which is why one thread can connect
  // first and accept afterwards.
  dxp_tcp_connect(*client, &a, sizeof a);
  *server = accept(lfd, nullptr, nullptr);
  close(lfd);
  int on = 1;
  // Without TCP_NODELAY on both ends, small messages could be held back waiting for an
  // acknowledgement, and the round trips would measure that delay.
  setsockopt(*server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(static_cast<int>(*client), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void BM_Tcp(benchmark::State &state) {
  // Writing to a connection the other side has closed then returns an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
  dxp_handle_t c;
  int s;
  tcp_pair(&c, &s);
  dxp_rptcphdl_t rp(s);
  std::thread peer(serve, &rp);
  auto *xp = new dxp_rqtcphdl_t(c);
  exchange(state, xp, static_cast<int32_t>(state.range(0)));
  // The client's handle goes before the join, because serve returns only when a receive or send
  // fails; joining first would wait forever.
  delete xp;
  peer.join();
}
// Real time is used because the client thread mostly waits for the peer, and its own CPU time
// would overstate the rates.
BENCHMARK(BM_Tcp)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

void BM_SameHost(benchmark::State &state) {
  // Gives a port from 30000 to 49999 that differs between most concurrent runs: process 41234 gets
  // 31234.
  int32_t port = 30000 + getpid() % 20000;
  int lfd = dxp_shm_listen(port, 1);
  dxp_shm_t *server = nullptr;
  // Accepting runs on its own thread so that both sides of the handshake can proceed together.
  // server is read only after the join.
  std::thread acceptor([&] { server = dxp_shm_accept(accept(lfd, nullptr, nullptr), DXP_SHM_ACCEPT); });
  dxp_shm_t *ch = dxp_shm_new();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  int32_t rc = dxp_shm_connect(ch, &a, DXP_ADDR_SIZE, 15);
  acceptor.join();
  close(lfd);
  if (rc != 1 || server == nullptr) {
    state.SkipWithError("handshake");
    return;
  }
  // The channel's pointer travels as a handle value. Both ends are given 1 here, where BM_Tcp
  // keeps the default, and init_ops has to run before the peer thread uses rp.
  dxp_rptcphdl_t rp(reinterpret_cast<dxp_handle_t>(server));
  rp.init_ops(1);
  std::thread peer(serve, &rp);
  auto *xp = new dxp_rqtcphdl_t(reinterpret_cast<dxp_handle_t>(ch), 1);
  exchange(state, xp, static_cast<int32_t>(state.range(0)));
  delete xp;
  peer.join();
}
BENCHMARK(BM_SameHost)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

// The TLS peer reads whole messages through the session and answers each
// with a bare header.
void serve_tls(SSL *ssl) {
  std::vector<uint8_t> buf(kLarge + 4096);
  std::vector<uint8_t> ack = message(DNW_HDR_SIZE, 0);
  for (;;) {
    int32_t got = 0, total = DNW_HDR_SIZE;
    // SSL_read may return less than asked for, so the loop collects. total starts at the header
    // size, so no read passes the header and got meets it exactly; then total becomes the whole
    // message's length.
    while (got < total) {
      int n = SSL_read(ssl, buf.data() + got, total - got);
      if (n <= 0) return;
      got += n;
      if (got == DNW_HDR_SIZE) {
        dnw_msghdr_t h;
        if (msghdr_get(buf.data() + DNW_HDR_OFFSET, &h, buf[0]) != 0) return;
        total = h.total;
      }
    }
    if (SSL_write(ssl, ack.data(), DNW_HDR_SIZE) <= 0) return;
  }
}

void BM_Tls(benchmark::State &state) {
  signal(SIGPIPE, SIG_IGN);
  EVP_PKEY *key = EVP_RSA_gen(2048);
  X509 *cert = X509_new();
  // A certificate made in memory, valid from a minute ago for an hour, so the run needs no files.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("bench"), -1, -1, 0);
  // Issuer and subject are the same, which makes it self-signed. Signing comes last because the
  // signature covers the fields set before it.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  dxp_handle_t c;
  int s;
  tcp_pair(&c, &s);
  std::thread peer([&] {
    // The server's half of the handshake runs on this thread while bqnssl_connect waits for it on
    // the other.
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, s);
    if (SSL_accept(ssl) > 0) serve_tls(ssl);
    // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it and close has to
    // follow.
    SSL_free(ssl);
    close(s);
  });
  bqnssl_sess_t *sess = nullptr;
  if (bqnssl_connect(c, &sess, "") != 0) {
    state.SkipWithError("handshake");
  } else {
    auto *xp = new dxp_rqtcphdl_t(c);
    // The session is attached before the first message so that the exchange runs over TLS.
    xp->set_tls(sess);
    std::vector<uint8_t> rq = message(kLarge, 1);
    exchange(state, xp, kLarge);
    delete xp;
  }
  peer.join();
  // The peer thread uses ctx, so it is released only after the join.
  SSL_CTX_free(ctx);
  X509_free(cert);
  EVP_PKEY_free(key);
}
BENCHMARK(BM_Tls)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
