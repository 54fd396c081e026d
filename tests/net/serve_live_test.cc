// The stubs over loopback TCP against a peer thread that serves a registry:
// the real socket transport on both ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_nethdl.h"
#include "net/dnw_hdl.h"
#include "net/dsn_fetch.h"
#include "net/dsn_msh.h"
#include "net/dsn_sqlca.h"
#include "net/iface_reg.h"
#include "net/rem_stubs.h"
#include "net/sockets/dxp_hdl.h"
#include "public/generic/sql_types.h"

namespace {

// A connected pair of loopback sockets.
bool socket_pair(int *client, int *server) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 here, so bind picks a free one and getsockname reads it back into a, where
  // the connect finds it. Tests running side by side therefore do not fight over a port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || bind(l, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (l >= 0) close(l);
    return false;
  }
  *client = socket(AF_INET, SOCK_STREAM, 0);
  // Connect returns before anything calls accept, because the kernel completes the handshake into
  // the listen queue. That is what lets one thread make both ends.
  bool ok = connect(*client, reinterpret_cast<sockaddr *>(&a), len) == 0;
  *server = ok ? accept(l, nullptr, nullptr) : -1;
  close(l);
  return ok && *server >= 0;
}

// Writes the end that serve_tmexec and serve_fetch4 share, an SQLCA carrying sqlcode and then one
// int. It returns the bytes written, which the caller adds to its own offset to get the answer
// length.
int32_t put_tail(uint8_t *p, int32_t sqlcode, int32_t trailing, uint8_t flag) {
  sql_ca_t ca;
  ca.sqlcode = sqlcode;
  int32_t n = dsn_msh_sqlca(nullptr, p, &ca, flag);
  return n + msh_int(nullptr, p + n, &trailing, flag);
}

// netfns 8: type tm -> tm with the transaction id 4711, SQLCA, int 0.
int32_t serve_tmexec(dnw_hdl_t *c, const uint8_t *req, int32_t len, uint8_t flag, uint8_t *ans, int32_t,
                     int32_t *ans_len) {
  // len counts the header too, so it must be at least DNW_HDR_SIZE; the reader sees the body
  // alone.
  dsn_in_t in(req + DNW_HDR_SIZE, static_cast<size_t>(len - DNW_HDR_SIZE));
  uint16_t type = 0;
  tm_hdl_t tm;
  umsh_ushort(c, &in, &type, flag);
  dsn_umsh_tm_hdl(c, &in, &tm, flag);
  // The body must be used up exactly. Bytes left over mean that the stub and this reader disagree
  // on the layout, which counts as an error just like a short body.
  if (in.err != 0 || in.pos != in.end) return DSN_ERR_SIZE;
  // Only the transaction id is replaced in the decoded handle; the rest goes back as it was read.
  // The test finds 4711 in its own tm.
  tm.txn.a = 4711;
  int32_t n = DNW_HDR_SIZE + dsn_msh_tm_hdl(c, ans + DNW_HDR_SIZE, &tm, flag);
  *ans_len = n + put_tail(ans + n, type == 11 ? 0 : 100, 0, flag);
  return 0;
}

// netfns 10: the new execute is unknown here.
int32_t serve_exec11(dnw_hdl_t *, const uint8_t *, int32_t, uint8_t, uint8_t *, int32_t, int32_t *ans_len) {
  *ans_len = DNW_HDR_SIZE;
  // The nonzero status makes the client's sql_exec turn to operation 2, so both execute handlers
  // take part in one call.
  return -30004;
}

// netfns 2: tm, SQLCA with 3 rows, int 0.
int32_t serve_exec(dnw_hdl_t *c, const uint8_t *, int32_t, uint8_t flag, uint8_t *ans, int32_t,
                   int32_t *ans_len) {
  tm_hdl_t tm;
  int32_t n = DNW_HDR_SIZE + dsn_msh_tm_hdl(c, ans + DNW_HDR_SIZE, &tm, flag);
  sql_ca_t ca;
  // The test reads this 3 back, which tells it that this handler gave the answer.
  ca.sqlerrd[2] = 3;
  n += dsn_msh_sqlca(nullptr, ans + n, &ca, flag);
  int32_t zero = 0;
  *ans_len = n + msh_int(nullptr, ans + n, &zero, flag);
  return 0;
}

// netinit 2: the bare header.
int32_t serve_lookup(dnw_hdl_t *, const uint8_t *, int32_t, uint8_t, uint8_t *, int32_t, int32_t *ans_len) {
  *ans_len = DNW_HDR_SIZE;
  return 0;
}

// netfns 15: tm, the in/out int 10, ten INTEGER rows 0, 7, 14 ..., SQLCA, int 0.
int32_t serve_fetch4(dnw_hdl_t *c, const uint8_t *, int32_t, uint8_t flag, uint8_t *ans, int32_t,
                     int32_t *ans_len) {
  int32_t vals[10];
  int16_t ind[10] = {};
  // Row r holds 7 * r, so the last one, row 9, holds 63, the value the test checks.
  for (int32_t r = 0; r < 10; ++r) vals[r] = 7 * r;
  sqlda_t *area = sqlda_alloc(1, 0);
  area->rows = 10;
  area->used = 1;
  area->type[0] = SQL_INTEGER;
  area->length[0] = 4;
  // The area only borrows these stack arrays, so they must stay alive until the rows are
  // marshalled below.
  area->data[0] = vals;
  area->indicator[0] = ind;
  tm_hdl_t tm;
  int32_t n = DNW_HDR_SIZE + dsn_msh_tm_hdl(c, ans + DNW_HDR_SIZE, &tm, flag);
  int32_t ten = 10;
  n += msh_int(nullptr, ans + n, &ten, flag);
  sn_fst2_t rec;
  rec.side = 1;
  rec.rows = 10;
  rec.area = area;
  n += dsn_msh_sn_fst2_t(c, ans + n, &rec, flag);
  sqlda_free(area);
  *ans_len = n + put_tail(ans + n, 0, 0, flag);
  return 0;
}

// Fills the slots without a handler, so an unexpected operation number gets a failure instead of a
// call through a null pointer.
int32_t unused(dnw_hdl_t *, const uint8_t *, int32_t, uint8_t, uint8_t *, int32_t, int32_t *) { return -1; }

}  // namespace

TEST(Live, StubsOverLoopbackAgainstAServedRegistry) {
  int cfd = -1, sfd = -1;
  ASSERT_TRUE(socket_pair(&cfd, &sfd));

  iface_reg_t *reg = nullptr;
  ASSERT_EQ(iface_reg_create(&reg), 0);
  dnw_iface_fn_t netfns_ops[16] = {};
  for (dnw_iface_fn_t &f : netfns_ops) f = unused;
  netfns_ops[2] = serve_exec;
  netfns_ops[8] = serve_tmexec;
  netfns_ops[10] = serve_exec11;
  netfns_ops[15] = serve_fetch4;
  dnw_iface_fn_t netinit_ops[3] = {unused, unused, serve_lookup};
  // The 15 and the 2 match the last index of each table, which has 16 and 3 slots.
  dnw_iface_desc_t d1{"netfns", 10, 15, netfns_ops}, d2{"netinit", 10, 2, netinit_ops};
  ASSERT_EQ(dnw_reg_add(reg, &d1), 0);
  ASSERT_EQ(dnw_reg_add(reg, &d2), 0);

  dnw_hdl_t *srv = nullptr;
  ASSERT_EQ(dnw_hdl_create(new dxp_rptcphdl_t(sfd), 0, &srv), 0);
  int32_t served = 1;
  // The thread writes served, so the test reads it only after the join.
  std::thread peer([&] { served = srv->serve(reg, 0); });

  dnw_hdl_t *cli = nullptr;
  ASSERT_EQ(dnw_hdl_create(new dxp_rqtcphdl_t(cfd), 0, &cli), 0);
  find_svr1_cs(cli, "db", "scott", nullptr);
  EXPECT_EQ(dnw_get_status(cli), 0);

  cm_rq_nethdl_t h(cli);
  tm_hdl_t tm;
  sql_ca_t ca;
  EXPECT_EQ(h.tm_exec(11, 0, &tm, &ca), 0);
  EXPECT_EQ(tm.txn.a, 4711u);
  // Any type but 11 makes serve_tmexec send sqlcode 100, and the stub returns that as its result.
  EXPECT_EQ(h.tm_exec(13, 0, &tm, &ca), 100);

  sql_stmt_id_t id;
  EXPECT_EQ(h.sql_exec(1, 0, &tm, &id, "", 0, "delete from t", nullptr, nullptr, nullptr, &ca, nullptr), 0);
  EXPECT_EQ(ca.sqlerrd[2], 3) << "the old execute answered";

  // Ten rows in the raw form of the fetch set, through the real sockets.
  sqlda_t *area = sqlda_alloc(1, 0);
  int32_t vals[10] = {};
  int16_t ind[10] = {};
  area->rows = 10;
  area->type[0] = SQL_INTEGER;
  area->length[0] = 4;
  area->data[0] = vals;
  area->indicator[0] = ind;
  // It starts at 0 so that the 10 seen afterwards can only come from the answer.
  int32_t inout = 0;
  EXPECT_EQ(h.sql_exec(30, 0, &tm, &id, "c1", 0, nullptr, area, nullptr, nullptr, &ca, &inout), 0);
  EXPECT_EQ(inout, 10);
  EXPECT_EQ(vals[9], 63);
  sqlda_free(area);

  shutdown(cfd, SHUT_RDWR);  // the peer's loop ends on the closed stream
  peer.join();
  EXPECT_NE(served, 0);
  // serve() runs on srv with reg, so both may go only after the join.
  dnw_hdl_delete(srv);
  iface_reg_free(reg);
}
