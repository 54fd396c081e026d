// The TLS client against an in-process OpenSSL server over loopback.
#include "net/sockets/bqnssl.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/sockets/dxp_connect.h"
#include "net/sockets/dxp_hdl.h"
#include "net/sockets/dxp_tcp.h"
#include "tests/net/sockets/sock_test_util.h"
#include "tests/net/sockets/tls_test_util.h"
#include "tests/support/test_fs.h"

namespace {

// Drives the TLS client over loopback against peer threads that speak TLS through OpenSSL
// directly. The certificates are made once for the suite, and each fixture test gets its own
// temporary directory. handshake() starts a peer, connects and runs bqnssl_connect; finish(), or
// the same steps by hand, must follow before the next handshake. Later tests put the session into
// a transport or go through dxp_rq_create, which shows who owns and closes the session and the
// socket. Plain results that a peer thread stores are read only after it is joined.
class BqnsslTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a connection the peer has closed raises SIGPIPE, which would otherwise end the
    // whole test program.
    socktest::ignore_sigpipe();
    bqnssl_init();
    server = new tlstest::cert_t;
    other = new tlstest::cert_t;
    tlstest::make_cert(server, "qrun test server");
    tlstest::make_cert(other, "someone else");
  }
  static void TearDownTestSuite() {
    delete server;
    delete other;
    bqnssl_term();
  }
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/bqnssl_test_XXXXXX";
    dir = mkdtemp(tmpl);
    // The variable may come from the caller's environment, and it would switch the log on in tests
    // that do not expect one.
    unsetenv("BQSSL_DEBUG_LOG");
  }
  void TearDown() override {
    // Repeated here because a failed ASSERT in DebugLog returns before that test unsets the
    // variable itself.
    unsetenv("BQSSL_DEBUG_LOG");
    EXPECT_EQ(test_remove_tree(dir), 0);
  }

  // A connected client socket whose peer thread runs `serve` on the
  // accepted socket with a server context.
  template <class F>
  int32_t handshake(const char *ca, bqnssl_sess_t **sess, int max_version, F serve) {
    int port = 0;
    int lfd = socktest::listen_loopback(1, &port);
    // The thread outlives this call, so it takes lfd, max_version and serve by value; references
    // to them would dangle once handshake() returns.
    std::thread peer([this, lfd, max_version, serve] {
      pollfd p = {lfd, POLLIN, 0};
      // The wait is limited to 5 s, so a client that never connects cannot make the later join
      // hang.
      if (poll(&p, 1, 5000) != 1) return;
      int fd = accept(lfd, nullptr, nullptr);
      SSL_CTX *ctx = tlstest::server_ctx(*server, max_version);
      SSL *ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      // serve runs only on a finished handshake. When the client refuses the certificate or the
      // version, the thread goes straight to its cleanup.
      if (SSL_accept(ssl) > 0) serve(ssl, fd);
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      // A failed handshake leaves entries in this thread's OpenSSL error queue, so they are
      // dropped before the thread ends.
      ERR_clear_error();
      close(fd);
    });
    sockaddr_in a = socktest::loopback4(port);
    client = dxp_tcp_socket(AF_INET);
    EXPECT_EQ(dxp_tcp_connect(client, &a, sizeof a), 0);
    int32_t rc = bqnssl_connect(client, sess, ca);
    if (rc != 0) {
      // Closing the socket also ends an SSL_accept that still waits in the peer. The -1 keeps
      // finish() from closing the same descriptor again.
      close(static_cast<int>(client));
      client = -1;
    }
    // Assigning to a std::thread that is still joinable ends the program, so each earlier peer
    // must have been joined by now.
    peer_thread = std::move(peer);
    listen_fd = lfd;
    return rc;
  }
  // The order matters: a peer such as echo_once sits in a read until the client's end is closed,
  // so joining first could wait forever. A client of -1 means that the socket is already closed.
  void finish() {
    if (client >= 0) close(static_cast<int>(client));
    peer_thread.join();
    close(listen_fd);
  }
  std::string path(const char *name) { return dir + "/" + name; }

  static tlstest::cert_t *server;
  static tlstest::cert_t *other;
  std::string dir;
  dxp_handle_t client = -1;
  int listen_fd = -1;
  std::thread peer_thread;
};
tlstest::cert_t *BqnsslTest::server = nullptr;
tlstest::cert_t *BqnsslTest::other = nullptr;

// Serves one exchange and then holds the connection open with the second read, so the client is
// the side that ends the session.
void echo_once(SSL *ssl, int) {
  char buf[64];
  int n = SSL_read(ssl, buf, sizeof buf);
  if (n > 0) SSL_write(ssl, buf, n);
  SSL_read(ssl, buf, sizeof buf);  // until the client's close_notify
}

TEST_F(BqnsslTest, CaFileCases) {
  const std::string damaged = "-----BEGIN CERTIFICATE-----\nMIIB!!!notbase64\n-----END CERTIFICATE-----\n";
  // Text in front of the first block must not spoil the file.
  tlstest::write_file(path("right.pem"), "some text outside any block\n" + server->pem);
  tlstest::write_file(path("wrong.pem"), other->pem);
  tlstest::write_file(path("empty.pem"), "");
  // The matching certificate comes second, so this case passes only if the reader goes on after
  // the first block.
  tlstest::write_file(path("two.pem"), other->pem + server->pem);
  // The matching certificate comes first and is intact, yet the case expects a refusal: one broken
  // block spoils the whole file.
  tlstest::write_file(path("damaged.pem"), server->pem + damaged);
  struct {
    const char *name;  // null: no check ("BASIC")
    bool ok;
  } cases[] = {{nullptr, true},      {"right.pem", true}, {"wrong.pem", false},  {"missing.pem", false},
               {"empty.pem", false}, {"two.pem", true},   {"damaged.pem", false}};
  for (const auto &c : cases) {
    std::string ca = c.name != nullptr ? path(c.name) : "";
    bqnssl_sess_t *sess = nullptr;
    int32_t rc = handshake(ca.c_str(), &sess, 0, echo_once);
    EXPECT_EQ(rc == 0, c.ok) << (c.name ? c.name : "BASIC") << " " << rc;
    if (rc == 0) {
      ASSERT_NE(sess, nullptr);
      EXPECT_EQ(bqnssl_write(sess, "ping", 4), 4);
      // The zeroed buffer supplies the terminator, since the 4 bytes read bring none and
      // EXPECT_STREQ needs one.
      char buf[8] = {};
      EXPECT_EQ(bqnssl_read(sess, buf, sizeof buf), 4);
      EXPECT_STREQ(buf, "ping");
      bqnssl_close(&sess, client);
      EXPECT_EQ(sess, nullptr);
    } else {
      EXPECT_EQ(sess, nullptr);
      EXPECT_NE(rc, 0);
    }
    finish();
  }
}

// A null file name makes the client look for bqsrvr.pem in the working directory. The first
// handshake runs before that file exists and must fail; the second runs after it is written and
// must succeed.
TEST_F(BqnsslTest, DefaultCaFileIsInTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  bqnssl_sess_t *sess = nullptr;
  int32_t missing = handshake(nullptr, &sess, 0, echo_once);
  finish();
  tlstest::write_file("bqsrvr.pem", server->pem);
  int32_t present = handshake(nullptr, &sess, 0, echo_once);
  bqnssl_close(&sess, client);
  finish();
  // The working directory belongs to the whole process, so it goes back before TearDown removes
  // dir; later tests would otherwise run in a deleted directory.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_NE(missing, 0);
  EXPECT_EQ(present, 0);
}

// The server offers TLS 1.1 at most, so there is no version both sides accept. The failed connect
// must also leave sess null, with nothing for the caller to close.
TEST_F(BqnsslTest, OldProtocolServerIsRefused) {
  bqnssl_sess_t *sess = nullptr;
  EXPECT_NE(handshake("", &sess, TLS1_1_VERSION, echo_once), 0);
  EXPECT_EQ(sess, nullptr);
  finish();
}

TEST_F(BqnsslTest, DebugLog) {
  std::string log = path("tls.log");
  setenv("BQSSL_DEBUG_LOG", log.c_str(), 1);
  tlstest::write_file(path("right.pem"), server->pem);
  tlstest::write_file(path("wrong.pem"), other->pem);
  bqnssl_sess_t *sess = nullptr;
  ASSERT_EQ(handshake(path("right.pem").c_str(), &sess, 0, echo_once), 0);
  bqnssl_close(&sess, client);
  // finish() joins the peer before the log is read, so the exchange is over by then.
  finish();
  std::string text = tlstest::read_file(log);
  EXPECT_NE(text.find("depth=0 /CN=qrun test server\n"), std::string::npos);
  EXPECT_NE(text.find("verify return:1\n"), std::string::npos);
  EXPECT_NE(text.find("---\nNew, TLSv1.2, Cipher is "), std::string::npos);
  EXPECT_NE(text.find("Server public key is 2048 bit\n"), std::string::npos);
  // The line of equals signs belongs to a failed check, as the second half shows, so a good
  // handshake must not write it.
  EXPECT_EQ(text.find("====="), std::string::npos);

  // The old log is removed so that the text read next comes from the failing handshake alone.
  unlink(log.c_str());
  EXPECT_NE(handshake(path("wrong.pem").c_str(), &sess, 0, echo_once), 0);
  finish();
  text = tlstest::read_file(log);
  // Both the number and the wording are OpenSSL's own, so this text depends on the library the
  // test is built with.
  EXPECT_NE(text.find("verify error:num=18:self-signed certificate\n"), std::string::npos);
  EXPECT_NE(text.find("verify return:0\n"), std::string::npos);
  EXPECT_NE(text.find("=====\n"), std::string::npos);

  unsetenv("BQSSL_DEBUG_LOG");
  unlink(log.c_str());
  EXPECT_NE(handshake(path("missing.pem").c_str(), &sess, 0, echo_once), 0);
  finish();
  EXPECT_EQ(access(log.c_str(), F_OK), -1);  // nothing written without the variable
}

TEST_F(BqnsslTest, CloseSendsOneCloseNotifyThenTheTransportResets) {
  int reads_ok = -1, zero_return = -1, extra = -1, reset = -1;
  // The main thread polls this flag while the peer still runs, so it must be atomic. The four ints
  // are read only after finish() has joined the peer, so they can be plain.
  std::atomic<bool> notified{false};
  bqnssl_sess_t *sess = nullptr;
  ASSERT_EQ(handshake("", &sess, 0,
                      [&](SSL *ssl, int fd) {
                        char buf[16];
                        reads_ok = SSL_read(ssl, buf, sizeof buf);
                        // The second read meets the close_notify, which OpenSSL reports as
                        // SSL_ERROR_ZERO_RETURN; a socket that simply vanished would give another
                        // error.
                        int n = SSL_read(ssl, buf, sizeof buf);
                        zero_return = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
                        // Nothing follows the one alert until the socket goes.
                        pollfd p = {fd, POLLIN, 0};
                        // A result of 0 means that 100 ms passed with nothing to read, neither a
                        // second alert nor the end of the socket.
                        extra = poll(&p, 1, 100);
                        notified = true;
                        // Sleeps until the client's abortive close wakes it; the recv below then
                        // sees a reset instead of an orderly end.
                        poll(&p, 1, 5000);
                        errno = 0;
                        reset = recv(fd, buf, 1, 0) == -1 && errno == ECONNRESET;
                      }),
            0);
  // The transport takes over the socket, and deleting it closes the descriptor. That is why client
  // is set to -1 before finish().
  auto *xp = new dxp_rqtcphdl_t(client);
  xp->set_tls(sess);
  uint8_t msg[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(xp->send_msg(nullptr, nullptr, 68, msg, 5), 0);
  // The transport's close in its two steps, apart so that the peer can tell
  // them apart: the TLS shutdown...
  bqnssl_sess_t *tls = xp->get_tls();
  // The session is taken out first, so the destructor finds none and cannot shut it down a second
  // time.
  xp->set_tls(nullptr);
  bqnssl_close(&tls, client);
  // Waits at most 500 * 10 ms = 5 s for the peer to finish its 100 ms check. Deleting the
  // transport earlier would let the reset fall into that check.
  for (int i = 0; i < 500 && !notified; i++) usleep(10000);
  delete xp;  // ...then the abortive close
  client = -1;
  finish();
  EXPECT_EQ(reads_ok, 5);
  EXPECT_EQ(zero_return, 1);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(reset, 1);
}

TEST_F(BqnsslTest, TransportReadsClassifyTlsEnds) {
  // The server ends the session cleanly while an answer is awaited: no data.
  bqnssl_sess_t *sess = nullptr;
  ASSERT_EQ(handshake("", &sess, 0, [](SSL *ssl, int) { SSL_shutdown(ssl); }), 0);
  auto *xp = new dxp_rqtcphdl_t(client);
  xp->set_tls(sess);
  dnw_hdl_t conn;
  dnw_msghdr_t hdr;
  uint8_t buf[128];
  int32_t cap = sizeof buf, len = 0;
  uint8_t *ans = nullptr;
  // An orderly TLS end gives the code that a closed socket gives in clear, so callers need not
  // tell the two apart.
  EXPECT_EQ(xp->recv_hdr(&conn, &hdr, 68, buf, &cap, &ans, &len), -30033);
  // After the join the peer has closed its descriptor, so the write below meets a connection
  // without a reader.
  peer_thread.join();
  // The peer is gone: a write fails instead of looping.
  uint8_t big[200000] = {};
  int32_t rc = xp->send_msg(&conn, nullptr, 68, big, sizeof big);
  // Which error the write meets depends on when the peer's close or reset arrives, so three codes
  // are accepted.
  EXPECT_TRUE(rc == -30031 || rc == -30033 || rc == -30034) << rc;
  delete xp;
  client = -1;
  // finish() is not used, because the thread is already joined and a second join would throw; the
  // listener is closed here instead.
  close(listen_fd);
}

// A temporary connection owning the temporary transport, as the connection
// layer's does, and a lookup that starts TLS on it as the real one does.
struct fake_conn_t : dnw_hdl_t {
  explicit fake_conn_t(dxp_hdl_t *t) : xp_(t) {}
  ~fake_conn_t() override { delete xp_; }
  dxp_hdl_t *xp_;
};
// Set by the test and returned by tls_lookup once TLS is up, to play a lookup that succeeds or one
// that is refused.
int32_t lookup_status = 0;
int32_t tls_lookup(dxp_rqtcphdl_t *tmp, const char *, const char *, const char *tls, dnw_hdl_t **conn) {
  *conn = new fake_conn_t(tmp);
  bqnssl_sess_t *sess = nullptr;
  // *conn is already set at this point, so the caller gets the connection to delete even when TLS
  // fails.
  if (bqnssl_connect(tmp->get_handle(), &sess, tls) != 0) return -18104;
  // The transport gets the session before the status is returned, so a refused lookup still leaves
  // an owner that shuts it down.
  tmp->set_tls(sess);
  return lookup_status;
}

TEST_F(BqnsslTest, ConnectHandsTheSessionToTheKeptTransport) {
  dxp_set_lookup(tls_lookup);
  // Counted before the listener opens and compared after it closes, so a descriptor left open in
  // either round shows up as a difference.
  int fds = socktest::open_fds();
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  std::string target = std::to_string(port) + "@127.0.0.1:db";
  for (int32_t status : {0, -20105}) {
    lookup_status = status;
    int got = -1, closed_cleanly = -1;
    std::thread peer([&] {
      pollfd p = {lfd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return;
      int fd = accept(lfd, nullptr, nullptr);
      SSL_CTX *ctx = tlstest::server_ctx(*server);
      SSL *ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) > 0) {
        char buf[16];
        // A refused lookup sends no data, so the first read would already take the close_notify.
        // That round skips it and leaves the alert to the read below.
        got = status == 0 ? SSL_read(ssl, buf, sizeof buf) : 0;
        int n = SSL_read(ssl, buf, sizeof buf);
        closed_cleanly = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ERR_clear_error();
      close(fd);
    });
    dxp_hdl_t *xp = nullptr;
    // Under TLS the same-host channel is not tried, even for this machine.
    EXPECT_EQ(dxp_rq_create(target.c_str(), "u", "p", "", &xp, 15), status);
    if (status == 0) {
      ASSERT_NE(xp, nullptr);
      EXPECT_NE(xp->get_tls(), nullptr);
      uint8_t msg[3] = {7, 8, 9};
      EXPECT_EQ(xp->send_msg(nullptr, nullptr, 68, msg, 3), 0);
      // This must come before the join: the peer stays in its second read until the session is
      // shut down.
      delete xp;
    }
    peer.join();
    EXPECT_EQ(got, status == 0 ? 3 : 0);
    EXPECT_EQ(closed_cleanly, 1);  // the session was shut down once, by its last owner
  }
  close(lfd);
  dxp_set_lookup(nullptr);
  EXPECT_EQ(socktest::open_fds(), fds);
}

// One whole message from a reader of some bytes -> the message, empty on failure.
template <class R>
std::vector<uint8_t> read_message(R read_some) {
  std::vector<uint8_t> m(DNW_HDR_SIZE);
  size_t got = 0, total = DNW_HDR_SIZE;
  // Each read asks only for what is still missing, so the count stops exactly at the header's end
  // once. total then grows to the real size: a message of 100 bytes is read as 68 and then 32.
  while (got < total) {
    int n = read_some(m.data() + got, total - got);
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
    if (got == DNW_HDR_SIZE) {
      dnw_msghdr_t h;
      if (msghdr_get(m.data() + DNW_HDR_OFFSET, &h, m[0]) != 0) return {};
      total = static_cast<size_t>(h.total);
      m.resize(total);
    }
  }
  return m;
}

// A header with no body is enough of an answer for the netinit lookup. The same bytes serve in
// clear and inside TLS.
std::vector<uint8_t> bare_answer() {
  std::vector<uint8_t> a(DNW_HDR_SIZE);
  dnw_msghdr_t h;
  msghdr_request(&h, "netinit", 1, 2, 0);
  msghdr_write(a.data(), &h, 0, DNW_PROTOCOL_VERSION);
  return a;
}

TEST_F(BqnsslTest, ConnectLooksTheServerUpInClearThenUnderTls) {
  int fds = socktest::open_fds();
  int port = 0;
  int lfd = socktest::listen_loopback(4, &port);
  std::string target = std::to_string(port) + "@127.0.0.1:thedb";
  struct {
    int max_version;
    int32_t code;
  } cases[] = {{0, 0}, {TLS1_1_VERSION, -18104}};
  for (const auto &c : cases) {
    std::vector<uint8_t> clear, secured;
    // The peer follows the client's order on one connection: a request in clear, its answer, the
    // TLS handshake, then the request again inside TLS.
    std::thread peer([&] {
      pollfd p = {lfd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return;
      int fd = accept(lfd, nullptr, nullptr);
      // This must take one message and no more, since bytes of the client's TLS hello read here
      // would be missing from SSL_accept.
      clear = read_message([&](uint8_t *b, size_t n) { return static_cast<int>(recv(fd, b, n, 0)); });
      std::vector<uint8_t> a = bare_answer();
      send(fd, a.data(), a.size(), MSG_NOSIGNAL);
      SSL_CTX *ctx = tlstest::server_ctx(*server, c.max_version);
      SSL *ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) > 0) {
        secured = read_message([&](uint8_t *b, size_t n) { return SSL_read(ssl, b, static_cast<int>(n)); });
        SSL_write(ssl, a.data(), static_cast<int>(a.size()));
        char ch;
        // Holds the connection open until the client closes it, so the client's transport does not
        // lose its peer early.
        SSL_read(ssl, &ch, 1);
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ERR_clear_error();
      close(fd);
    });
    dxp_hdl_t *xp = nullptr;
    EXPECT_EQ(dxp_rq_create(target.c_str(), "usr", "pw", "", &xp, 15), c.code);
    if (c.code == 0) {
      EXPECT_NE(xp, nullptr);
      EXPECT_NE(xp != nullptr ? xp->get_tls() : nullptr, nullptr);
    }
    // Ends the read the peer waits in, so it comes before the join. After a failure xp may be
    // null, which delete accepts.
    delete xp;
    peer.join();
    // One request in clear: an empty string and one holding the byte 1.
    ASSERT_GT(clear.size(), static_cast<size_t>(DNW_HDR_SIZE));
    std::string clear_body(clear.begin() + DNW_HDR_SIZE, clear.end());
    // The database name must not cross the wire before TLS is up; it is looked for again in the
    // secured request below.
    EXPECT_EQ(clear_body.find("thedb"), std::string::npos);
    EXPECT_NE(clear_body.find('\x01'), std::string::npos);
    if (c.code == 0) {
      std::string body(secured.begin(), secured.end());
      EXPECT_NE(body.find("thedb"), std::string::npos);
      EXPECT_NE(body.find("usr"), std::string::npos);
    } else {
      // When the handshake fails, the client must give up and not send the real request in some
      // other way.
      EXPECT_TRUE(secured.empty());
    }
  }
  close(lfd);
  EXPECT_EQ(socktest::open_fds(), fds);
}

// The name helper adds .dll unless the name already ends in it, in either case of letters; a third
// argument of 1 adds it regardless. The 18 letters of the long name do not fit into 16 bytes,
// which gives 153, and a null name gives 540.
TEST(BqnsslHelpers, NamesAndLocks) {
  char buf[16];
  EXPECT_EQ(bqnssl_dll_name("ssleay", 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "ssleay.dll");
  EXPECT_EQ(bqnssl_dll_name("libx.DLL", 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "libx.DLL");
  EXPECT_EQ(bqnssl_dll_name("libx.DLL", 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "libx.DLL.dll");
  EXPECT_EQ(bqnssl_dll_name("a-rather-long-name", 0, buf, sizeof buf), 153);
  EXPECT_EQ(bqnssl_dll_name(nullptr, 0, buf, sizeof buf), 540);
  EXPECT_EQ(bqnssl_debug_log_name(nullptr), 540);

  ASSERT_EQ(bqnssl_init(), 0);
  EXPECT_EQ(bqnssl_lock_count(), CRYPTO_num_locks());
  ASSERT_NE(bqnssl_lock_table(), nullptr);
  // A first argument of 1 takes lock 0 and a 0 releases it; the table entry shows 1 while the lock
  // is held.
  bqnssl_lock_cb(1, 0, __FILE__, __LINE__);
  EXPECT_EQ(*bqnssl_lock_table()[0], 1);
  bqnssl_lock_cb(0, 0, __FILE__, __LINE__);
  EXPECT_EQ(*bqnssl_lock_table()[0], 0);
  bqnssl_term();
  EXPECT_EQ(bqnssl_lock_table(), nullptr);
  bqnssl_lock_cb(1, 0, __FILE__, __LINE__);  // no table: nothing happens
}

}  // namespace
