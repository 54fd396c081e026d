// The network request handle: TLS parameter, attach options, dispatch by
// request type, the old execute on -30004, and the sqlcode of each outcome.
#include "net/cm_rq_nethdl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/dnw_hdl.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_sqlca.h"
#include "net/dsn_value.h"
#include "public/generic/sql_types.h"
#include "tests/support/fake_dxp.h"

using fake_dxp::answer;
using fake_dxp::bytes_t;
using fake_dxp::fake_dxp_t;

// An SSL item beats the flag: BASIC in any letter case gives an empty string even with flag 1. An
// empty item, or no item with flag 1, falls back to bqsrvr.pem. Since ':' ends an item, a path
// writes it as '*', so c*\certs\ca.pem comes back as c:\certs\ca.pem.
TEST(NetHandle, TlsParameterFromTheSslItem) {
  struct case_t {
    const char *options;
    int32_t flag;
    const char *want;  // null: no TLS
  } cases[] = {
      {"YV_CHARSET_NAME=:SSL=BASIC", 0, ""},
      {"SSL=bAsIc:X=1", 1, ""},
      {"A=1:SSL=c*\\certs\\ca.pem", 0, "c:\\certs\\ca.pem"},
      {"SSL=/etc/ca*dir/ca*1.pem:X=1", 0, "/etc/ca:dir/ca:1.pem"},
      {"SSL=ca.pem", 0, "ca.pem"},
      {"SSL=:X=1", 0, "bqsrvr.pem"},
      {"X=1", 1, "bqsrvr.pem"},
      {"X=1", 0, nullptr},
      {nullptr, 0, nullptr},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.options != nullptr ? k.options : "(null)");
    char buf[600];
    const char *got = cm_rq_tls_param(k.options, k.flag, buf);
    // Null and the empty string are different answers: null means no TLS, while "" is what BASIC
    // yields.
    if (k.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, k.want);
    }
  }
}

TEST(NetHandle, AttachOptionsGetTheProcessIdUnlessItWouldReach512) {
  char out[CM_RQ_OPTIONS_MAX + 1];
  cm_rq_attach_options("YV_CHARSET_NAME=:CONN_OPT=:YV_PRDCT=SQL_PX:LS=2:LS=1", 4321, out);
  EXPECT_STREQ(out, "YV_CHARSET_NAME=:CONN_OPT=:YV_PRDCT=SQL_PX:LS=2:LS=1PID=4321:");
  const std::string pid = "PID=" + std::to_string(getpid()) + ":";
  // The lengths sit on both sides of the limit. With process id 4321 the suffix has 9 characters,
  // so 502 characters of options still get it (511 in all), while 503 would make 512 and are
  // copied unchanged.
  for (size_t len : {size_t{100}, 511 - pid.size(), 512 - pid.size(), size_t{511}, size_t{512}}) {
    std::string opts(len, 'o');
    cm_rq_attach_options(opts.c_str(), getpid(), out);
    if (len + pid.size() < 512)
      EXPECT_EQ(std::string(out), opts + pid) << len;
    else
      EXPECT_EQ(std::string(out), opts) << len;
  }
}

namespace {

// A request handle over a fake transport that answers from `reply`. The transport goes to the
// connection and the connection to the handle, and the destructor deletes only the handle. Set
// `reply` before the first request, because calling an empty std::function throws.
struct handle_t {
  fake_dxp_t *xp = new fake_dxp_t;
  dnw_hdl_t *c = nullptr;
  cm_rq_nethdl_t *h = nullptr;
  // Answers by operation: status and body.
  std::function<bytes_t(int16_t op, const char *iface)> reply;
  // Interface name and operation of each request in the order sent, so a test can check both the
  // choice of operation and the number of round trips.
  std::vector<std::pair<std::string, int16_t>> ops;

  handle_t() {
    xp->peer_order = 1;
    dnw_hdl_create(xp, 0, &c);
    h = new cm_rq_nethdl_t(c);
    // The lambda holds `this`, so a handle_t must stay where it was built; a copy's transport
    // would still record into the original.
    xp->responder = [this](const bytes_t &msg, fake_dxp_t *self) {
      dnw_msghdr_t hd;
      msghdr_get(msg.data() + DNW_HDR_OFFSET, &hd, msg[0]);
      ops.emplace_back(hd.name, hd.op);
      // The new answer replaces the old one and reading restarts at its first byte. Without the
      // rewind, the second request of a test would start reading where the first answer ended.
      self->in = reply(hd.op, hd.name);
      self->pos = 0;
    };
  }
  ~handle_t() { delete h; }
};

// tm [int] SQLCA int: the shape of every SQL answer whose record is empty.
// The execute's answer (operation 10) carries an in/out record after tm.
bytes_t sql_answer(int32_t sqlcode, int32_t trailing, bool exec_record = true, int32_t status = 0) {
  bytes_t b(4096, 0);
  tm_hdl_t tm;
  int32_t n = dsn_msh_tm_hdl(nullptr, b.data(), &tm, 0);
  // Callers pass false for the old execute (operation 2) and for tm_exec (operation 8), whose
  // answers go straight from tm to the SQLCA.
  if (exec_record) {
    sn_iosqlda_t io;
    io.side = 1;
    io.status = 1;  // nothing comes back for the columns
    n += dsn_msh_sn_iosqlda_t(nullptr, b.data() + n, &io, 0);
  }
  sql_ca_t ca;
  ca.sqlcode = sqlcode;
  n += dsn_msh_sqlca(nullptr, b.data() + n, &ca, 0);
  n += msh_int(nullptr, b.data() + n, &trailing, 0);
  // Cut to the bytes written; otherwise the rest of the 4096-byte scratch buffer would travel as
  // part of the answer.
  b.resize(static_cast<size_t>(n));
  return answer(b, status);
}

}  // namespace

// Every request is answered with status -30067, so no body has to be built for the many answer
// shapes. That status comes back unchanged and, unlike -30004, does not trigger a second request,
// which is why exactly one operation is expected.
TEST(NetHandle, RequestTypesPickTheirOperations) {
  struct case_t {
    uint32_t type;
    const char *iface;
    int16_t op;
  } cases[] = {
      {3, "netfns", 13},  {27, "netfns", 13}, {4, "netfns", 7},   {28, "netfns", 7},  {5, "netfns", 5},
      {7, "netfns", 3},   {9, "netfns", 3},   {8, "netfns", 4},   {18, "netfns", 11}, {24, "netfns", 12},
      {29, "netfns", 14}, {30, "netfns", 15}, {1001, "vdfns", 1}, {1002, "vdfns", 2}, {1003, "vdfns", 3},
      {0, "netfns", 10},  {1, "netfns", 10},  {26, "netfns", 10}, {6, "netfns", 10},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.type);
    handle_t t;
    t.reply = [](int16_t, const char *) { return answer({}, -30067); };
    tm_hdl_t tm;
    sql_stmt_id_t id;
    sqlda_t *da = sqlda_alloc(1, 0);
    sn_piece_t piece;
    stp_proc_t proc;
    // The extra argument is an untyped pointer, so the test must match it to the request type: a
    // stp_proc_t for 1002 and 1003, a sn_piece_t for the rest.
    void *extra = k.type >= 1002 ? static_cast<void *>(&proc) : static_cast<void *>(&piece);
    sql_ca_t ca;
    // Requests that send values get no area: its column has no buffer.
    const bool sends_values = k.op == 3 || k.op == 10;
    sqlda_t *in_da = sends_values ? nullptr : da;
    EXPECT_EQ(t.h->sql_exec(k.type, 0, &tm, &id, "c", 0, "x", in_da, da, extra, &ca, nullptr), -30067);
    ASSERT_EQ(t.ops.size(), 1u);
    EXPECT_EQ(t.ops[0].first, k.iface);
    EXPECT_EQ(t.ops[0].second, k.op);
    sqlda_free(da);
  }
}

// The return value and ca.sqlcode must agree for each outcome. A trailing int of 0 or 1 keeps the
// server's code, while 2 or a negative value replaces it. When the status itself reports a failure
// there is no SQLCA to read, and the code is derived from the status: -30101 becomes -30001 and -1
// becomes -20211.
TEST(NetHandle, OutcomeBecomesTheSqlcode) {
  struct case_t {
    const char *what;
    bytes_t reply;
    int32_t want;
  } cases[] = {
      {"trailing 0: the server's SQLCA", sql_answer(100, 0), 100},
      {"trailing 1: the server's SQLCA", sql_answer(-204, 1), -204},
      {"trailing 2 becomes the sqlcode", sql_answer(0, 2), 2},
      {"negative trailing becomes the sqlcode", sql_answer(0, -20100), -20100},
      {"interrupted", answer({}, -30101), -30001},
      {"status -1", answer({}, -1), -20211},
      {"other status", answer({}, -30067), -30067},
      {"answer that does not add up", answer({1, 2, 3, 4}), -30008},
  };
  for (const case_t &k : cases) {
    SCOPED_TRACE(k.what);
    handle_t t;
    t.reply = [&](int16_t, const char *) { return k.reply; };
    tm_hdl_t tm;
    sql_stmt_id_t id;
    sql_ca_t ca;
    // A value that no case expects, so a path that forgets to set the sqlcode shows up.
    ca.sqlcode = 555;
    EXPECT_EQ(
        t.h->sql_exec(1, 0, &tm, &id, "c", 0, "update t set a = 1", nullptr, nullptr, nullptr, &ca, nullptr),
        k.want);
    EXPECT_EQ(ca.sqlcode, k.want);
  }
  // tm_exec does not consult the trailing int.
  handle_t t;
  // The trailing 7 must not surface: the result stays the 0 of the SQLCA, where sql_exec lets a
  // trailing 2 take over.
  t.reply = [](int16_t, const char *) { return sql_answer(0, 7, false); };
  tm_hdl_t tm;
  sql_ca_t ca;
  EXPECT_EQ(t.h->tm_exec(11, 0, &tm, &ca), 0);
  EXPECT_EQ(t.ops[0].second, 8);
}

// Operation 10 fails with -30004 and operation 2 succeeds. The caller sees only the second
// outcome, 0, so the first status must not leak into the result.
TEST(NetHandle, InvalidProcessRepeatsTheExecuteAsTheOldRequest) {
  handle_t t;
  t.reply = [](int16_t op, const char *) { return op == 10 ? answer({}, -30004) : sql_answer(0, 0, false); };
  tm_hdl_t tm;
  sql_stmt_id_t id;
  sql_ca_t ca;
  t.h->set_session(42);
  const std::string cursor(70, 'k');
  EXPECT_EQ(
      t.h->sql_exec(26, 0, &tm, &id, cursor.c_str(), 0, "open", nullptr, nullptr, nullptr, &ca, nullptr), 0);
  ASSERT_EQ(t.ops.size(), 2u);
  EXPECT_EQ(t.ops[0].second, 10);
  EXPECT_EQ(t.ops[1].second, 2);
  // The cursor name travels as its first 64 characters, then the session id.
  const bytes_t &m = t.xp->sent[1];
  const std::string body(m.begin(), m.end());
  // 0x40 is the length 64 as a four-byte integer, low byte first, directly ahead of the
  // characters. The explicit size 4 keeps the zero bytes, which would otherwise end the literal.
  EXPECT_NE(body.find(std::string("\x40\0\0\0", 4) + std::string(64, 'k')), std::string::npos);
  // A run of 65 would mean that the name itself was sent uncut behind a shortened length.
  EXPECT_EQ(body.find(std::string(65, 'k')), std::string::npos);
  // A describe is not repeated.
  handle_t d;
  d.reply = [](int16_t, const char *) { return answer({}, -30004); };
  sqlda_t *da = sqlda_alloc(1, 0);
  EXPECT_EQ(d.h->sql_exec(3, 0, &tm, &id, "c", 0, "x", da, nullptr, nullptr, &ca, nullptr), -30004);
  EXPECT_EQ(d.ops.size(), 1u);
  sqlda_free(da);
}

namespace {

// One INTEGER column with room for ten rows.
struct int_area_t {
  sqlda_t *area = sqlda_alloc(1, 0);
  int32_t vals[10] = {};
  int16_t ind[10] = {};
  // The descriptor points into this object's own arrays, so an int_area_t must not be copied: the
  // copy would share the first one's buffers and free the same area twice. `rows` must not exceed
  // the ten elements of `vals` and `ind`.
  int_area_t() {
    area->rows = 10;
    area->used = 1;
    area->type[0] = SQL_INTEGER;
    area->length[0] = 4;
    area->data[0] = vals;
    area->indicator[0] = ind;
  }
  ~int_area_t() { sqlda_free(area); }
};

// A fetch answer of operation `op`: tm, the in/out int of 14 and 15, a fetch
// record of `status` with `rows` rows (values 7, 8, ...; none travel with a
// nonzero status), then an SQLCA that counts `counted` rows.
bytes_t fetch_answer(int16_t op, int32_t status, int16_t rows, int32_t sqlcode, int32_t counted) {
  int_area_t srv;
  for (int32_t r = 0; r < 10; ++r) srv.vals[r] = 7 + r;
  bytes_t b(4096, 0);
  tm_hdl_t tm;
  int32_t n = dsn_msh_tm_hdl(nullptr, b.data(), &tm, 0);
  int32_t inout = 0;
  if (op == 14 || op == 15) n += msh_int(nullptr, b.data() + n, &inout, 0);
  // Operation 5 carries the sn_fst_t record; 12, 14 and 15 carry sn_fst2_t, filled with the same
  // fields but marshalled by its own routine.
  if (op == 5) {
    sn_fst_t rec;
    rec.side = 1;
    rec.status = status;
    rec.rows = rows;
    rec.area = srv.area;
    n += dsn_msh_sn_fst(nullptr, b.data() + n, &rec, 0);
  } else {
    sn_fst2_t rec;
    rec.side = 1;
    rec.status = status;
    rec.rows = rows;
    rec.area = srv.area;
    n += dsn_msh_sn_fst2_t(nullptr, b.data() + n, &rec, 0);
  }
  sql_ca_t ca;
  ca.sqlcode = sqlcode;
  ca.sqlerrd[3] = counted;
  n += dsn_msh_sqlca(nullptr, b.data() + n, &ca, 0);
  // Zero leaves the SQLCA's own code in force, so the cases can check it unchanged.
  int32_t trailing = 0;
  n += msh_int(nullptr, b.data() + n, &trailing, 0);
  b.resize(static_cast<size_t>(n));
  return answer(b);
}

}  // namespace

// The caller walks sqlerrd [3] rows of its area: it never counts rows that
// the answer did not deliver. An error answer delivers none, whatever its
// SQLCA says.
TEST(NetHandle, AFetchCountsOnlyTheRowsItsAnswerDelivered) {
  // The expected count is the smaller of the rows sent and the rows counted: 2 sent with a count
  // of 5 gives 2, and 3 sent with a count of 1 gives 1.
  struct case_t {
    const char *what;
    int32_t status;
    int16_t rows;
    int32_t sqlcode;
    int32_t counted;
    int32_t want;
  } cases[] = {
      {"an error that counts rows stepped before it", -19001, 0, -19001, 3, 0},
      {"rows and their count", 0, 2, 0, 2, 2},
      {"rows with the end of data", 0, 2, 100, 2, 2},
      {"a count above the rows sent", 0, 2, 0, 5, 2},
      {"a count below the rows sent stays", 0, 3, 0, 1, 1},
  };
  // Request type and the operation it is sent as; the operation also decides the layout that
  // fetch_answer builds.
  const std::vector<std::pair<uint32_t, int16_t>> types = {{5, 5}, {24, 12}, {29, 14}, {30, 15}};
  for (const auto &type : types) {
    for (const case_t &k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", type " + std::to_string(type.first));
      handle_t t;
      const bytes_t reply = fetch_answer(type.second, k.status, k.rows, k.sqlcode, k.counted);
      t.reply = [&](int16_t, const char *) { return reply; };
      tm_hdl_t tm;
      sql_stmt_id_t id;
      sql_ca_t ca;
      int_area_t cli;
      t.h->sql_exec(type.first, 0, &tm, &id, "c", 0, nullptr, cli.area, nullptr, nullptr, &ca, nullptr);
      ASSERT_EQ(t.ops.size(), 1u);
      EXPECT_EQ(t.ops[0].second, type.second);
      EXPECT_EQ(ca.sqlcode, k.sqlcode);
      EXPECT_EQ(ca.sqlerrd[3], k.want);
      // The loop runs over the rows sent, not the rows counted: with 3 sent and a count of 1, the
      // values 7, 8 and 9 must all have reached the caller's area.
      for (int32_t r = 0; r < k.rows; ++r) EXPECT_EQ(cli.vals[r], 7 + r);
    }
  }
}

// The length in the answer record lands in `out` and its bytes in `result`. The fourth argument
// also limits the answer: three bytes fit a limit of 3, but a limit of 2 yields -20211.
TEST(NetHandle, AdministrationAnswerGoesToTheOutInt) {
  handle_t t;
  t.reply = [](int16_t, const char *) {
    bytes_t b(64, 0);
    adm_info a;
    a.side = 1;
    a.length = 3;
    a.data = const_cast<char *>("abc");
    int32_t n = dsn_msh_adm_info(nullptr, b.data(), &a, 0);
    int32_t zero = 0;
    n += msh_int(nullptr, b.data() + n, &zero, 0);
    b.resize(static_cast<size_t>(n));
    return answer(b);
  };
  char data[4] = "xyz";
  char result[4] = {};
  int32_t out = 0;
  EXPECT_EQ(t.h->adm_exec(1, 0, data, 3, result, &out), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(std::string(result, 3), "abc");
  EXPECT_EQ(t.h->adm_exec(1, 0, data, 2, result, &out), -20211) << "more than the buffer holds";
}
