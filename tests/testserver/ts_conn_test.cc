// How the test server ends its connections and refuses clients beyond its
// limit, on both channels: TCP and the same-host channel, whose client half
// here is the transport's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/tm_hdl.h"
#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_msh.h"
#include "net/dsn_sqlca.h"
#include "net/sockets/dxp_shm.h"
#include "tests/support/test_fs.h"
#include "tests/testserver/ts_rawcli.h"
#include "testserver/ts_server.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct server_t {
  ts_server_t *srv = nullptr;
  int32_t port = 0;
  std::string dir, log;

  bool start(ts_options_t opts) {
    char tmpl[] = "/tmp/ts_conn_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir = tmpl;
    opts.db = dir + "/t.db";
    log = dir + "/log";
    opts.log_path = log;
    ts_user_add(&opts.users, "smoke:smoke");
    std::string err;
    srv = ts_server_start(opts, &port, &err);
    EXPECT_NE(srv, nullptr) << err;
    return srv != nullptr;
  }
  void stop() {
    ts_server_stop(srv);
    srv = nullptr;
  }
  std::string log_text() const {
    std::string text;
    if (FILE *f = fopen(log.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
    }
    return text;
  }
  ~server_t() {
    stop();
    if (!dir.empty()) {
      EXPECT_EQ(test_remove_tree(dir), 0);
    }
  }
};

// A same-host client: the transport's handshake against the server's port.
struct shm_client_t {
  dxp_shm_t *ch = dxp_shm_new();
  ~shm_client_t() { dxp_shm_close(ch); }

  bool connect(int32_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return dxp_shm_connect(ch, &a, sizeof a, 5) == 1;
  }
  // netinit 2 for a database and user -> the answer's status, or 1 when no
  // whole answer came.
  int32_t netinit() {
    ts_out_t body(0);
    body.str(std::string("db"));
    body.str(std::string("smoke"));
    std::vector<uint8_t> msg(DNW_HDR_SIZE + body.size(), 0);
    memcpy(msg.data() + DNW_HDR_SIZE, body.bytes().data(), body.size());
    msg[1] = 1;
    dnw_msghdr_t h;
    msghdr_request(&h, "netinit", 10, 2, static_cast<int32_t>(body.size()));
    msghdr_put(msg.data() + DNW_HDR_OFFSET, &h, 0);
    if (dxp_shm_send(ch, msg.data(), static_cast<int32_t>(msg.size()), 0) != static_cast<int32_t>(msg.size()))
      return 1;
    uint8_t ans[DNW_HDR_SIZE];
    if (dxp_shm_recv(ch, ans, sizeof ans, 0) != DNW_HDR_SIZE) return 1;
    msghdr_clear(&h);
    if (msghdr_get(ans + DNW_HDR_OFFSET, &h, ans[0] == 1 ? 1 : 0) != 0) return 1;
    return h.status;
  }
};

TEST(TestServerStop, EndsSameHostAndTcpConnectionsPromptly) {
  server_t s;
  ASSERT_TRUE(s.start(ts_options_t()));
  // An idle same-host client, and a TCP client whose statement would run 5 s.
  shm_client_t idle;
  ASSERT_TRUE(idle.connect(s.port));
  ASSERT_EQ(idle.netinit(), 0);
  ts_rawcli_t busy;
  int32_t code = -1;
  ASSERT_TRUE(busy.connect(s.port) && busy.netinit("db", "smoke") &&
              busy.logon("db", "smoke", "smoke", &code));
  ASSERT_EQ(code, 0);
  std::thread statement([&busy] {
    ts_answer_t a;
    busy.exec(1, 7, "select sleep(5000)", &a);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto t0 = clock_type::now();
  s.stop();
  double took = seconds_since(t0);
  statement.join();
  EXPECT_LT(took, 2.0) << "the stop waited for its connections";
  // The same-host client finds its channel closed at once, not after a
  // round of waiting for an answer.
  t0 = clock_type::now();
  EXPECT_EQ(idle.netinit(), 1);
  EXPECT_LT(seconds_since(t0), 1.0);
  std::string log = s.log_text();
  EXPECT_NE(log.find("open same-host"), std::string::npos) << log;
  EXPECT_NE(log.find("conn=1 end"), std::string::npos) << log;
  EXPECT_NE(log.find("conn=2 end"), std::string::npos) << log;
}

TEST(TestServerLimits, ASameHostClientBeyondTheLimitIsRefusedAtOnce) {
  server_t s;
  ts_options_t opts;
  opts.max_clients = 1;
  ASSERT_TRUE(s.start(opts));
  ts_rawcli_t first;
  ASSERT_TRUE(first.connect(s.port) && first.netinit("db", "smoke"));

  // The handshake is answered with a refusal, not left to run out.
  shm_client_t extra;
  auto t0 = clock_type::now();
  EXPECT_FALSE(extra.connect(s.port));
  EXPECT_LT(seconds_since(t0), 1.5);
  // Over TCP, where the client goes next, the limit answers "unavailable".
  ts_rawcli_t tcp;
  ASSERT_TRUE(tcp.connect(s.port));
  ts_answer_t a;
  ts_out_t body(0);
  body.str(std::string("db"));
  body.str(std::string("smoke"));
  ASSERT_TRUE(tcp.call("netinit", 2, body, &a));
  EXPECT_EQ(a.status, -20216);
  EXPECT_EQ(a.msg.size(), 68u);

  // Once the first client has gone, a same-host client is served again.
  first.close();
  bool served = false;
  for (int i = 0; i < 40 && !served; i++) {
    shm_client_t again;
    served = again.connect(s.port) && again.netinit() == 0;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
  std::string log = s.log_text();
  EXPECT_NE(log.find("same-host client refused: 1 already connected"), std::string::npos) << log;
}

TEST(TestServerDispatch, RequestsWithoutAFunctionAreAnsweredNotServed) {
  server_t s;
  ASSERT_TRUE(s.start(ts_options_t()));
  struct case_t {
    const char *iface;
    int32_t version;
    int16_t op;
  };
  const case_t cases[] = {
      {"netfns", 10, 3},  {"netfns", 10, 6},  {"netfns", 10, 9},   {"netfns", 10, 11},
      {"netfns", 10, 16}, {"netfns", 10, 99}, {"netfns", 10, 200}, {"netfns", 10, -1},
      {"netfns", 11, 15}, {"vdfns", 10, 1},   {"netinit", 10, 1},  {"netinit", 10, 3},
  };
  // Before the logon and after it: the connection goes on after each.
  for (bool logged_on : {false, true}) {
    ts_rawcli_t cli;
    ASSERT_TRUE(cli.connect(s.port));
    int32_t code = -1;
    if (logged_on) {
      ASSERT_TRUE(cli.netinit("db", "smoke") && cli.logon("db", "smoke", "smoke", &code));
    }
    for (const case_t &c : cases) {
      std::vector<uint8_t> msg(DNW_HDR_SIZE + 8, 0);
      msg[1] = 1;
      dnw_msghdr_t h;
      msghdr_request(&h, c.iface, c.version, c.op, 8);
      msghdr_put(msg.data() + DNW_HDR_OFFSET, &h, 0);
      ASSERT_EQ(send(cli.fd(), msg.data(), msg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(msg.size()));
      ts_answer_t a;
      ASSERT_TRUE(cli.recv(&a)) << c.iface << " " << c.op;
      EXPECT_EQ(a.status, -30004) << c.iface << " " << c.op;
      EXPECT_EQ(a.msg.size(), 68u);
      dnw_msghdr_t got;
      msghdr_clear(&got);
      ASSERT_EQ(msghdr_get(a.msg.data() + DNW_HDR_OFFSET, &got, a.flag), 0);
      EXPECT_STREQ(got.name, c.iface);
      EXPECT_EQ(got.op, c.op);
    }
    ASSERT_TRUE(cli.netinit("db", "smoke")) << logged_on;
  }
}

// The sqlcode and row count of an execute's answer.
void exec_result(const ts_answer_t &a, int32_t *sqlcode, int32_t *rows) {
  dnw_hdl_t ctx;
  dsn_in_t in(a.body(), a.body_size());
  tm_hdl_t tm;
  ASSERT_GT(dsn_umsh_tm_hdl(&ctx, &in, &tm, a.flag), 0);
  int32_t unit = 0;
  for (int i = 0; i < 4; i++) umsh_int(&ctx, &in, &unit, a.flag);  // the in/out record of an insert
  sql_ca_t ca;
  ASSERT_GT(dsn_umsh_sqlca(&ctx, &in, &ca, a.flag), 0);
  *sqlcode = ca.sqlcode;
  *rows = ca.sqlerrd[2];
}

TEST(TestServerFraming, RequestsAroundAndBeyondTheReadBufferArriveWhole) {
  server_t s;
  ASSERT_TRUE(s.start(ts_options_t()));
  ts_rawcli_t cli;
  int32_t code = -1;
  ASSERT_TRUE(cli.connect(s.port) && cli.netinit("db", "smoke") && cli.logon("db", "smoke", "smoke", &code));
  ts_answer_t a;
  ASSERT_TRUE(cli.exec(1, 1, "create table big (v varchar(2000000))", &a));
  // Whole messages (header included) of these lengths: the last that the
  // 64 KiB read buffer takes with a header's room behind it, the first it
  // does not, and larger ones read into a buffer of their own.
  const size_t totals[] = {65468, 65472, 65536, 65540, 131072, 1000000};
  for (size_t total : totals) {
    SCOPED_TRACE(total);
    const std::string head = "insert into big values ('", tail = "')";
    auto body = [&](size_t k) {
      ts_out_t b = cli.sql_head(1, 2, "c1", head + std::string(k, 'q') + tail);
      b.i32(0);  // the in/out record: status, receiver 1, no area
      b.u32(1);
      b.u32(0);
      return b;
    };
    size_t base = body(0).size();  // the text's count word and padding are in it
    size_t k = total - 68 - base;
    ts_out_t b = body(k);
    ASSERT_EQ(68 + b.size(), total);
    ASSERT_TRUE(cli.call("netfns", 10, b, &a));
    int32_t sqlcode = -1, rows = 0;
    exec_result(a, &sqlcode, &rows);
    EXPECT_EQ(sqlcode, 0);
    EXPECT_EQ(rows, 1);
    ASSERT_TRUE(cli.exec(1, 3, "delete from big where length(v) = " + std::to_string(k), &a));
    exec_result(a, &sqlcode, &rows);
    EXPECT_EQ(rows, 1) << "the value arrived cut or changed";
  }
  EXPECT_TRUE(cli.netinit("db", "smoke"));
}

}  // namespace
