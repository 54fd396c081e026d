// The cancel message while the answer is awaited, over each kind of socket
// connection: in clear it goes straight to the socket, under TLS inside the
// TLS stream; either way the peer reads it whole before it answers.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/bqnssl.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_tcp.h"
#include "tests/net/sockets/sock_test_util.h"
#include "tests/net/sockets/tls_test_util.h"

namespace {

struct cancel_case_t {
  const char *name;
  bool tls;
  useconds_t delay;  // until the reader is waiting
};

const cancel_case_t cancel_cases[] = {
    {"straight_to_the_socket", false, 20000},
    {"inside_the_tls_stream", true, 50000},
};

// The peer's end of the accepted connection: in clear, or a TLS session on it.
class peer_end_t {
 public:
  peer_end_t(int fd, const tlstest::cert_t *cert) : fd_(fd) {
    if (cert == nullptr) return;
    ctx_ = tlstest::server_ctx(*cert);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    up_ = SSL_accept(ssl_) > 0;
  }
  ~peer_end_t() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    ERR_clear_error();
    close(fd_);
  }
  bool up() const { return up_; }
  int read(uint8_t *buf, int n) {
    return ssl_ != nullptr ? SSL_read(ssl_, buf, n)
                           : static_cast<int>(recv(fd_, buf, static_cast<size_t>(n), 0));
  }
  void write(const uint8_t *buf, int n) {
    if (ssl_ != nullptr)
      SSL_write(ssl_, buf, n);
    else
      send(fd_, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
  }

 private:
  int fd_ = -1;
  SSL_CTX *ctx_ = nullptr;
  SSL *ssl_ = nullptr;
  bool up_ = true;
};

// The peer: accepts one connection within 5 s, reads one header-sized
// message into *seen, answers the request with a header-only message after
// it and waits for the client's end.
void serve_one(int lfd, const tlstest::cert_t *cert, std::vector<uint8_t> *seen) {
  pollfd p = {lfd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return;
  int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  peer_end_t end(fd, cert);
  if (!end.up()) return;
  uint8_t buf[DNW_HDR_SIZE];
  int got = 0;
  while (got < DNW_HDR_SIZE) {
    int n = end.read(buf + got, DNW_HDR_SIZE - got);
    if (n <= 0) return;
    got += n;
  }
  seen->assign(buf, buf + got);
  uint8_t ans[DNW_HDR_SIZE];
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 1, 10, 0);
  msghdr_write(ans, &h, 0, DNW_PROTOCOL_VERSION);
  end.write(ans, sizeof ans);
  end.read(buf, 1);
}

class DxpCancel : public ::testing::TestWithParam<cancel_case_t> {
 protected:
  static void SetUpTestSuite() {
    socktest::ignore_sigpipe();
    bqnssl_init();
    server = new tlstest::cert_t;
    tlstest::make_cert(server, "qrun test server");
  }
  static void TearDownTestSuite() {
    delete server;
    bqnssl_term();
  }
  void SetUp() override { unsetenv("BQSSL_DEBUG_LOG"); }

  static tlstest::cert_t *server;
};
tlstest::cert_t *DxpCancel::server = nullptr;

TEST_P(DxpCancel, GoesOutWhileTheAnswerIsAwaited) {
  const cancel_case_t &c = GetParam();
  std::vector<uint8_t> cancel(DNW_HDR_SIZE);
  msghdr_cancel(cancel.data(), 0);
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  ASSERT_GE(lfd, 0);
  std::vector<uint8_t> seen;
  std::thread peer([&] { serve_one(lfd, c.tls ? server : nullptr, &seen); });
  sockaddr_in a = socktest::loopback4(port);
  dxp_handle_t s = dxp_tcp_socket(AF_INET);
  bqnssl_sess_t *sess = nullptr;
  bool connected = dxp_tcp_connect(s, &a, sizeof a) == 0;
  if (connected && c.tls) connected = bqnssl_connect(s, &sess, "") == 0;
  if (!connected) {
    close(static_cast<int>(s));
    peer.join();
    close(lfd);
    FAIL() << "no connection";
  }
  auto *xp = new dxp_rqtcphdl_t(s);
  if (sess != nullptr) xp->set_tls(sess);
  std::thread canceller([&] {
    usleep(c.delay);
    EXPECT_EQ(xp->raw_send(cancel.data(), DNW_HDR_SIZE), 0);
  });
  dnw_hdl_t conn;
  dnw_msghdr_t hdr;
  uint8_t buf[128];
  int32_t cap = sizeof buf, len = 0;
  uint8_t *ans = nullptr;
  EXPECT_EQ(xp->recv_hdr(&conn, &hdr, DNW_HDR_SIZE, buf, &cap, &ans, &len), 0);
  canceller.join();
  delete xp;
  peer.join();
  close(lfd);
  EXPECT_EQ(seen, cancel);
}

INSTANTIATE_TEST_SUITE_P(Transports, DxpCancel, ::testing::ValuesIn(cancel_cases),
                         [](const ::testing::TestParamInfo<cancel_case_t> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
