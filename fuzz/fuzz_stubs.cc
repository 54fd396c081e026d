// The client stubs end to end: one request goes out through a scripted
// transport, and the fuzzed bytes come back as the body of its answer, read
// by the stub into caller-owned records as the runtime lays them out.
// Choice bytes: the stub and the transport; the answer's byte order, peer,
// header status and send-buffer shape; the area's shape, then one byte per
// column; the rest is the answer body (with the scripted transport) or the
// whole byte stream of the answers (with the socket transport's reads). A header status of -30004 makes the
// execute request retry the old form, which then reads the body.
//
// Whatever the bytes, a stub either succeeds having read its answer whole or
// leaves a nonzero status word; the records never hold more than they have
// room for, and every SQLCA text ends inside its field.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "fuzz/fuzz_util.h"
#include "net/cm_rq_nethdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_value.h"
#include "net/rem_stubs.h"
#include "net/sockets/dxp_hdl.h"
#include "tests/support/fake_dxp.h"

namespace {

using fake_dxp::bytes_t;

enum stub_t : uint8_t {
  S_EXEC11,  // and its retry as the old execute
  S_EXEC,
  S_SELECT,
  S_GETDATA,
  S_FETCH,
  S_DESCRIBE,
  S_DESCRIBE_PARAM,
  S_TMEXEC,
  S_ADMEXEC,
  S_PUTDATA,
  S_FETCH2,
  S_DESCRIBE2,
  S_FETCH3,
  S_FETCH4,
  S_POOLCLOSE,
  S_STPDUMP,
  S_STPDEPLOY,
  S_FIND_SVR,
  S_FIND_SVR1,
  S_POOL_SVR,
  S_SOCKET_INFO,
  S_COUNT
};

// The socket transport's own reads (header checks, read-ahead, a body in
// pieces) over the input's bytes: the operations table reads a stream, in
// pieces of a chosen size, and every send succeeds.
struct stream_t {
  const uint8_t *pos = nullptr;
  const uint8_t *end = nullptr;
  size_t piece = SIZE_MAX;
} stream;

int32_t stream_send(dxp_handle_t, const void *, int32_t len, int32_t) { return len; }
int32_t stream_recv(dxp_handle_t, void *buf, int32_t len, int32_t) {
  size_t n = std::min({static_cast<size_t>(len), stream.piece, static_cast<size_t>(stream.end - stream.pos)});
  if (n > 0) memcpy(buf, stream.pos, n);
  stream.pos += n;
  return static_cast<int32_t>(n);  // 0 at the end: the peer closed
}
int32_t stream_close(dxp_handle_t) { return 0; }
int32_t stream_option(dxp_handle_t, int32_t, int32_t, const void *, int32_t) { return 0; }

// The transport takes a block of the announced length before the body
// arrives, so a header may make it zero-fill 2 GiB for an answer that never
// comes. Walking the stream as messages, totals beyond the bytes left are
// cut to them: the harness spends its time on bytes, not on zeroing.
void clamp_totals(bytes_t *b) {
  size_t pos = 0;
  while (pos + DNW_HDR_SIZE <= b->size()) {
    uint8_t *t = b->data() + pos + DNW_HDR_OFFSET;
    const uint32_t flag = (*b)[pos] == 1 ? 1 : 0;
    const size_t left = b->size() - pos;
    uint32_t total = dsn_get32(t, static_cast<int32_t>(flag));
    if (total > left) {
      total = static_cast<uint32_t>(left);
      dsn_put32(t, total, static_cast<int32_t>(flag));
    }
    pos += std::max<size_t>(total, DNW_HDR_SIZE);
  }
}

dxp_ops_t stream_ops() {
  dxp_ops_t ops;
  ops.set_option = stream_option;
  ops.close = stream_close;
  ops.send = stream_send;
  ops.recv = stream_recv;
  return ops;
}

// Header statuses an answer may carry: success, the retry code, the cancel
// code, and two others that end the call.
const int32_t statuses[] = {0, CM_RQ_RETRY, -30101, -1, -19900};

void check_sqlca(const sql_ca_t &ca) {
  struct field_t {
    const char *p;
    size_t n;
  };
  const field_t fields[] = {{ca.msg, sizeof ca.msg},
                            {ca.returned_sqlstate, sizeof ca.returned_sqlstate},
                            {ca.class_origin, sizeof ca.class_origin},
                            {ca.subclass_origin, sizeof ca.subclass_origin},
                            {ca.server_name, sizeof ca.server_name},
                            {ca.connection_name, sizeof ca.connection_name},
                            {ca.command_function, sizeof ca.command_function},
                            {ca.dynamic_function, sizeof ca.dynamic_function}};
  for (const field_t &f : fields)
    if (strnlen(f.p, f.n) == f.n) fuzz::fail("unterminated SQLCA text", static_cast<long>(f.n), 0);
}

void check_area(const sqlda_t *a, int16_t capacity, int32_t rows, int16_t area_rows) {
  if (a == nullptr) return;
  if (a->columns > capacity || a->used > capacity)
    fuzz::fail("more columns than the area holds", a->used, capacity);
  if (rows < 0 || rows > area_rows) fuzz::fail("more rows than the area holds", rows, area_rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  // Beyond the stub count: the same stub over the socket transport, the
  // rest of the input being what the server sends, headers included.
  const uint32_t pick = input.pick(2 * S_COUNT);
  const stub_t which = static_cast<stub_t>(pick % S_COUNT);
  const bool socket_reads = pick >= S_COUNT;
  const uint8_t how = input.byte();
  const uint8_t answer_flag = how & 1;
  const int32_t status = statuses[((how >> 3) & 7) % (sizeof statuses / sizeof statuses[0])];
  const uint8_t shape = input.byte();
  const int16_t rows = static_cast<int16_t>(1 + shape % 10);
  const int16_t columns = static_cast<int16_t>(1 + (shape >> 4) % 8);
  fuzz::area_t area(columns, rows, &input);
  if (area.area == nullptr) return 0;
  bytes_t body(input.pos, input.end);

  auto *xp = new fake_dxp::fake_dxp_t;
  xp->peer_order = (how & 2) != 0 ? 1 : 0;
  dnw_hdl_t *c = nullptr;
  if (socket_reads) {
    delete xp;
    xp = nullptr;
    clamp_totals(&body);
    auto *tcp = new dxp_rqtcphdl_t(static_cast<dxp_handle_t>(7));
    tcp->set_ops(stream_ops());
    stream.pos = body.data();
    stream.end = body.data() + body.size();
    stream.piece = (how & 0x80) != 0 ? 1 + (how & 0x38) / 8 : SIZE_MAX;  // headers and bodies in pieces
    if (dnw_hdl_create(tcp, 0, &c) != 0) return 0;
  } else if (dnw_hdl_create(xp, 0, &c) != 0) {
    return 0;
  }
  if (how & 4) c->peer_version = 1400;  // old peer: big-endian requests, old wire forms
  // The connection's first send buffer (50,000 bytes) is lent for the call:
  // zero-filling a fresh one for every input cost more than the stub. The
  // part an input can write is cleared, so every run starts alike.
  static uint8_t *const lent = static_cast<uint8_t *>(calloc(1, DNW_SENDBUF_SIZE));
  memset(lent, 0, std::min<size_t>(DNW_SENDBUF_SIZE, 2 * DNW_HDR_SIZE + 2 * size + 8192));
  if (how & 0x40) {
    // A send buffer no larger than the request, so most answers arrive in a
    // block of their own.
    c->sendbuf = static_cast<uint8_t *>(calloc(1, 1));
    c->sendbuf_cap = 1;
  } else {
    c->sendbuf = lent;
    c->sendbuf_cap = DNW_SENDBUF_SIZE;
  }
  const bool retry = status == CM_RQ_RETRY && which == S_EXEC11;
  int answers = 0;
  if (xp != nullptr)
    xp->responder = [&](const bytes_t &, fake_dxp::fake_dxp_t *self) {
      // The retried request reads the body; its first answer is the refusal.
      const bool refusal = retry && answers == 0;
      const int32_t answer_status = retry ? (refusal ? status : 0) : status;
      self->in = fake_dxp::answer(refusal ? bytes_t() : body, answer_status, answer_flag, DNW_PROTOCOL_WORD,
                                  0, answer_flag == 0 ? 1 : 0);
      self->pos = 0;
      if (how & 0x80) self->cut_at = DNW_HDR_SIZE + body.size() / 2;  // the stream ends inside the body
      ++answers;
    };

  tm_hdl_t tm;
  sql_stmt_id_t id;
  id.number = 5;
  stub_stmt_t s;
  s.tm = &tm;
  s.id = &id;
  s.cursor = "c1";
  s.text = "select 1";
  s.session = 42;
  sql_ca_t ca;
  int32_t out = 0;
  int32_t inout = -1;
  const int16_t area_rows = area.area->rows;

  sn_piece_t piece;
  std::vector<uint8_t> piece_buf(static_cast<size_t>(shape));
  piece.data = piece_buf.empty() ? nullptr : piece_buf.data();
  piece.length = shape;
  piece.type = (shape & 1) != 0 ? SQL_LVARBINARY : SQL_LVARCHAR;
  piece.locator = const_cast<char *>("L1");

  if (which == S_EXEC11 || which == S_EXEC) {
    // The execute requests send the area's values first: as NULLs, because
    // the kinds include slots too small for their type, which only answers
    // may meet (the encoders take a slot to hold its type, as the
    // executor's areas always do).
    for (int32_t j = 0; j < columns; ++j) area.inds[j].assign(area.inds[j].size(), -1);
  }
  {
    dnw_pool_scope_t pool(c);
    switch (which) {
      case S_EXEC11: {
        sn_iosqlda_t io;
        io.area = area.area;
        rem_sqlexec_11_cs(c, &s, &io, &ca, &out);
        if (dnw_get_status(c) == CM_RQ_RETRY) rem_sqlexec_cs(c, &s, area.area, &ca, &out);
        if (io.flag_count < 0 || io.flag_count > DSN_IOSQLDA_FLAGS)
          fuzz::fail("flag count", io.flag_count, 0);
        break;
      }
      case S_EXEC:
        rem_sqlexec_cs(c, &s, area.area, &ca, &out);
        break;
      case S_SELECT: {
        // One INTEGER input value.
        sqlda_t *in_da = sqlda_alloc(1, 0);
        if (in_da == nullptr) break;
        int32_t value = 7;
        int16_t ind = 0;
        in_da->used = 1;
        in_da->rows = 1;
        in_da->type[0] = SQL_INTEGER;
        in_da->length[0] = 4;
        in_da->data[0] = &value;
        in_da->indicator[0] = &ind;
        sn_fst_t fst;
        fst.area = area.area;
        rem_sqlselect_cs(c, &s, in_da, &fst, &ca, &out);
        if (dnw_get_status(c) == 0)
          check_area(fst.area == area.area ? fst.area : nullptr, columns, fst.rows, rows);
        sqlda_free(in_da);
        break;
      }
      case S_GETDATA: {
        sn_getdata_t rec;
        rec.piece = &piece;
        rem_sqlgetdata_cs(c, &s, &rec, &ca, &out);
        break;
      }
      case S_PUTDATA: {
        sn_putdata_t rec;
        rec.piece = &piece;
        rem_sqlputdata_cs(c, &s, &rec, &ca, &out);
        break;
      }
      case S_FETCH:
      case S_FETCH2:
      case S_FETCH3:
      case S_FETCH4: {
        int32_t got_rows = 0;
        if (which == S_FETCH) {
          sn_fst_t fst;
          fst.area = area.area;
          rem_sqlfetch_cs(c, &s, &fst, &ca, &out);
          got_rows = fst.area == area.area ? fst.rows : 0;
        } else {
          sn_fst2_t fst;
          fst.area = area.area;
          if (which == S_FETCH2) rem_sqlfetch2_cs(c, &s, &fst, &ca, &out);
          if (which == S_FETCH3) rem_sqlfetch3_cs(c, &s, &inout, &fst, &ca, &out);
          if (which == S_FETCH4) rem_sqlfetch4_cs(c, &s, &inout, &fst, &ca, &out);
          got_rows = fst.area == area.area ? fst.rows : 0;
        }
        if (dnw_get_status(c) == 0) check_area(area.area, columns, got_rows, area_rows);
        break;
      }
      case S_DESCRIBE:
      case S_DESCRIBE_PARAM:
      case S_DESCRIBE2: {
        // The executor describes into 50 columns with names.
        sqlda_t *d = sqlda_alloc((shape & 0x80) != 0 ? 50 : columns, 31);
        if (d == nullptr) break;
        const int16_t cap = d->capacity;
        sn_desc rec;
        rec.area = d;
        if (which == S_DESCRIBE) rem_sqldescribe_cs(c, &s, &rec, &ca, &out);
        if (which == S_DESCRIBE_PARAM) rem_sqldescribe_param_cs(c, &s, &rec, &ca, &out);
        if (which == S_DESCRIBE2) rem_sqldescribe2_cs(c, &s, &rec, &ca, &out);
        if (dnw_get_status(c) == 0 && rec.area == d) check_area(d, cap, 0, 0);
        sqlda_free(d);
        break;
      }
      case S_TMEXEC:
        rem_tmexec_cs(c, 11, &tm, &ca, &out);
        break;
      case S_ADMEXEC: {
        std::vector<uint8_t> room(static_cast<size_t>(shape));
        adm_info rq, rp;
        rq.data = const_cast<char *>("adm");
        rq.length = 3;
        rp.data = room.empty() ? nullptr : room.data();
        rp.capacity = shape;
        rem_admexec_cs(c, 1, &rq, &rp, &out);
        break;
      }
      case S_POOLCLOSE:
        rem_vd_poolclose_cs(c, &out);
        break;
      case S_STPDUMP:
      case S_STPDEPLOY: {
        hm_hdl_t heap(0);
        stp_proc_t proc;
        proc.heap = &heap;
        // The flags above the kind's 16 travelling bits: keep the raw record.
        proc.kind = static_cast<int32_t>(1 | ((shape & 1) != 0 ? STP_KEEP_RAW : 0));
        stp_info rec;
        rec.side = 1;
        rec.proc = &proc;
        if (which == S_STPDUMP) {
          rem_vd_stpdump_cs(c, &tm, &rec, &out);
          // A deploy after the dump may send the kept raw record verbatim.
          rem_vd_stpdeploy_cs(c, &tm, &rec, &out);
        } else {
          rem_vd_stpdeploy_cs(c, &tm, &rec, &out);
        }
        if (strnlen(proc.t5, sizeof proc.t5) == sizeof proc.t5 ||
            strnlen(proc.t6, sizeof proc.t6) == sizeof proc.t6)
          fuzz::fail("unterminated procedure text", 0, 0);
        break;
      }
      case S_FIND_SVR:
        find_svr_cs(c, "db");
        break;
      case S_FIND_SVR1:
        find_svr1_cs(c, "db", "user", nullptr);
        break;
      case S_POOL_SVR:
        pool_svr_cs(c, 1, &out);
        break;
      case S_SOCKET_INFO: {
        stub_socket_info_t info;
        get_socket_info_cs(c, 1, &info, &out);
        break;
      }
      case S_COUNT:
        break;
    }
  }
  check_sqlca(ca);
  if (fuzz::tracing())
    fprintf(stderr, "stub %d: status %d, out %d, sqlcode %d, %d answers\n", which, dnw_get_status(c), out,
            ca.sqlcode, answers);
  // The request handle's last step over what the stub left.
  const int32_t code = cm_rq_map_sqlcode(dnw_get_status(c), out, &ca);
  if (code != ca.sqlcode) fuzz::fail("sqlcode not in the SQLCA", code, ca.sqlcode);
  check_sqlca(ca);
  if (c->sendbuf == lent) {
    c->sendbuf = nullptr;
    c->sendbuf_cap = 0;
  }
  dnw_hdl_delete(c);
  return 0;
}
