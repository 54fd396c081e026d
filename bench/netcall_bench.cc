// One fetch request (operation 15, ten INTEGER rows) through the request
// handle on an in-memory transport: pool lending, marshalling, the cycle and
// decoding the rows. Budget: at least 100,000 calls per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "net/cm_rq_nethdl.h"
#include "net/dnw_hdl.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_fetch.h"
#include "net/dsn_msh.h"
#include "net/dsn_sqlca.h"
#include "net/sockets/dxp_hdl.h"
#include "public/generic/sql_types.h"

namespace {

// Answers every request with the same canned message, copied from memory.
class memory_xp_t : public dxp_hdl_t {
 public:
  // The whole message, header included, as fetch_answer builds it.
  std::vector<uint8_t> answer;
  // Count of answer bytes already handed over; recv_hdr sets it and recv_body goes on from there.
  size_t pos = 0;

  // Drops the request and rewinds the answer, so the next receive starts at its header.
  int32_t send_msg(dnw_hdl_t *, dnw_msghdr_t *, int32_t, uint8_t *, int32_t) override {
    pos = 0;
    return 0;
  }
  int32_t recv_hdr(dnw_hdl_t *, dnw_msghdr_t *hdr, int32_t n, uint8_t *buf, int32_t *, uint8_t **,
                   int32_t *len) override {
    memcpy(buf, answer.data(), static_cast<size_t>(n));
    pos = static_cast<size_t>(n);
    // Decodes the header from the bytes just copied, since the caller needs the total length to
    // know how much body follows.
    msghdr_get(buf + DNW_HDR_OFFSET, hdr, buf[0]);
    *len = hdr->total - DNW_HDR_SIZE;
    return 0;
  }
  int32_t recv_body(dnw_hdl_t *, dnw_msghdr_t *hdr, int32_t, uint8_t *buf, int32_t *cap, uint8_t **,
                    int32_t *) override {
    *cap = hdr->total;
    // The buffer holds the message from its start, so the rest goes to the same offset it has in
    // the answer.
    memcpy(buf + pos, answer.data() + pos, answer.size() - pos);
    return 0;
  }
  bool needs_conversion() override { return false; }
  int32_t xport_bytes() override { return DXP_XPORT_BYTES; }
};

// A one-column area of ten rows. It points into the object's own arrays and is freed by the
// destructor, so an object must not be copied.
struct int_rows_t {
  sqlda_t *area = sqlda_alloc(1, 0);
  int32_t vals[10] = {};
  int16_t ind[10] = {};
  int_rows_t() {
    area->rows = 10;
    area->used = 1;
    area->type[0] = SQL_INTEGER;
    area->length[0] = 4;
    area->data[0] = vals;
    area->indicator[0] = ind;
  }
  ~int_rows_t() { sqlda_free(area); }
};

// tm, in/out int, ten rows, SQLCA, int: what a server answers to operation 15.
std::vector<uint8_t> fetch_answer() {
  int_rows_t srv;
  // Row 9 gets 63, the value the benchmark checks after a call.
  for (int32_t r = 0; r < 10; ++r) srv.vals[r] = r * 7;
  std::vector<uint8_t> m(8192, 0);
  // Leaves room for the header, which is written last because it carries the length of the
  // finished body. The marshalling calls return the bytes they wrote, and n moves on by that much.
  int32_t n = DNW_HDR_SIZE;
  tm_hdl_t tm;
  n += dsn_msh_tm_hdl(nullptr, m.data() + n, &tm, 0);
  int32_t inout = 10;
  n += msh_int(nullptr, m.data() + n, &inout, 0);
  sn_fst2_t rec;
  rec.side = 1;
  rec.rows = 10;
  rec.area = srv.area;
  n += dsn_msh_sn_fst2_t(nullptr, m.data() + n, &rec, 0);
  sql_ca_t ca;
  ca.sqlerrd[3] = 10;
  n += dsn_msh_sqlca(nullptr, m.data() + n, &ca, 0);
  int32_t zero = 0;
  n += msh_int(nullptr, m.data() + n, &zero, 0);
  // Cuts the buffer to the bytes used, because recv_body copies up to answer.size().
  m.resize(static_cast<size_t>(n));
  dnw_msghdr_t h;
  msghdr_request(&h, "netfns", 10, 15, n - DNW_HDR_SIZE);
  msghdr_write(m.data(), &h, 0, DNW_PROTOCOL_VERSION);
  return m;
}

void BM_SqlExecFetch10Rows(benchmark::State &state) {
  auto *xp = new memory_xp_t;
  xp->answer = fetch_answer();
  dnw_hdl_t *conn = nullptr;
  dnw_hdl_create(xp, 0, &conn);
  cm_rq_nethdl_t h(conn);
  h.set_session(1);
  int_rows_t cli;
  tm_hdl_t tm;
  sql_stmt_id_t id;
  sql_ca_t ca;
  int32_t inout = 0;
  for (auto _ : state) {
    int32_t rc = h.sql_exec(30, 0, &tm, &id, "c1", 0, nullptr, cli.area, nullptr, nullptr, &ca, &inout);
    benchmark::DoNotOptimize(rc);
    if (rc != 0 || cli.vals[9] != 63) {
      state.SkipWithError("the fetch failed");
      break;
    }
  }
  // One item is one call, so the items per second compare directly with the budget.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqlExecFetch10Rows);

}  // namespace

BENCHMARK_MAIN();
