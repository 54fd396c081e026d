// The request readers of a server: the test server's own (each request of
// netinit and netfns read field by field as its connection reads them,
// followed by the work area the request asks for), and the message layer's
// server-side record readers, which build fresh areas in the request heap.
// Choice bytes: the request and the byte order; the rest is the body.
//
// Whatever the bytes, a reader fails once without reading past the body,
// and what a request may make a server allocate stays bounded by what the
// request itself could fill.
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "fuzz/fuzz_util.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"
#include "testserver/ts_wire.h"

namespace {

// The test server's netfns operations (as its connection numbers them).
enum : uint8_t {
  R_NETINIT,
  R_ATTACH,
  R_TM,
  R_EXEC,
  R_EXEC11,
  R_DESCRIBE2,
  R_DESCRIBE_PARAM,
  R_FETCH,
  R_FETCH2,
  R_FETCH3,
  R_GETDATA,
  // The message layer's readers, as a server of that layer calls them.
  R_SQLDA,
  R_FST,
  R_FST2,
  R_DESC,
  R_DESC2,
  R_IOSQLDA,
  R_GETDATA_REC,
  R_PUTDATA_REC,
  R_ADM,
  R_STP,
  R_COUNT
};

constexpr uint64_t batch_max = uint64_t{64} << 20;

// A request's fields before its record, as the test server reads them.
bool read_sql_head(ts_in_t *in, uint8_t op) {
  in->u32();  // request type
  ts_tm_t tm;
  ts_read_tm(in, &tm);
  if (op == R_TM) return in->ok();
  ts_stmt_key_t key;
  ts_read_stmt_id(in, &key);
  if (op != R_DESCRIBE_PARAM) in->str(4096);  // cursor
  in->u32();                                  // flags
  if (op == R_FETCH3) in->i32();              // in/out int
  std::string text = in->str(64u << 20);
  if (op != R_GETDATA && op != R_DESCRIBE_PARAM) in->u32();  // session id
  return in->ok();
}

void ts_request(uint8_t op, const uint8_t *body, size_t n, int32_t flag) {
  ts_in_t in(body, n, flag);
  switch (op) {
    case R_NETINIT:
      in.str(4096);
      in.str(4096);
      break;
    case R_ATTACH:
      in.str(4096);
      in.str(4096);
      in.str(4096);
      in.str(65536);
      break;
    default: {
      if (!read_sql_head(&in, op)) break;
      if (op == R_EXEC || op == R_EXEC11) {
        std::vector<ts_param_t> params;
        if (op == R_EXEC11 ? ts_read_iosqlda(&in, &params) : ts_read_sqlda_args(&in, &params))
          for (const ts_param_t &p : params)
            if (p.slot.size() > n + 8)
              fuzz::fail("parameter larger than its request", static_cast<long>(p.slot.size()), 0);
      } else if (op == R_DESCRIBE2 || op == R_DESCRIBE_PARAM) {
        int32_t room = 0, name_len = 0;
        ts_read_desc_req(&in, &room, &name_len);
      } else if (op == R_FETCH || op == R_FETCH2 || op == R_FETCH3) {
        std::vector<ts_fetch_col_t> cols;
        int32_t rows = 0;
        const bool raw = op != R_FETCH && flag != DSN_FLAG_BIG_ENDIAN;
        if (ts_read_fetch_req(&in, raw, &cols, &rows)) {
          // The server lays out a batch of that shape before it looks the
          // statement up.
          uint64_t bytes = 0;
          for (const ts_fetch_col_t &c : cols)
            bytes += static_cast<uint64_t>(c.length) * (rows < 1 ? 1 : rows);
          if (bytes > batch_max)
            fuzz::fail("batch larger than a server lays out", static_cast<long>(bytes), rows);
        }
      } else if (op == R_GETDATA) {
        in.i32();
        in.u32();
        in.i32();
        in.i32();
        in.i32();
        in.str(65500);
      }
      break;
    }
  }
  if (fuzz::tracing())
    fprintf(stderr, "request %d: %s, %zu of %zu bytes left\n", op, in.ok() ? "read" : "refused", in.left(),
            n);
  if (in.left() > n)
    fuzz::fail("request cursor past the body", static_cast<long>(in.left()), static_cast<long>(n));
}

// The message layer's readers: the request side of each record.
void net_request(uint8_t op, fuzz::input_t *input, int32_t flag) {
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;
  dsn_in_t in = input->rest();
  const size_t given = in.left();
  int32_t rc = 0;
  switch (op) {
    case R_SQLDA: {
      sqlda_t *area = nullptr;
      rc = dsn_umsh_sqlda(&ctx, &in, &area, flag);
      break;
    }
    case R_FST: {
      sn_fst_t rec;
      rc = fst_umsh(&ctx, &in, &rec, flag);
      break;
    }
    case R_FST2: {
      sn_fst2_t rec;
      rc = dsn_umsh_sn_fst2_t(&ctx, &in, &rec, flag);
      break;
    }
    case R_DESC:
    case R_DESC2: {
      sn_desc rec;
      rc = op == R_DESC ? dsn_umsh_sn_desc(&ctx, &in, &rec, flag) : dsn_umsh_sn_desc2(&ctx, &in, &rec, flag);
      break;
    }
    case R_IOSQLDA: {
      sn_iosqlda_t rec;
      rc = dsn_umsh_sn_iosqlda_t(&ctx, &in, &rec, flag);
      break;
    }
    case R_GETDATA_REC: {
      sn_getdata_t rec;
      rc = unmsh_getdata_t(&ctx, &in, &rec, flag);
      break;
    }
    case R_PUTDATA_REC: {
      sn_putdata_t rec;
      rc = unmsh_putdata_t(&ctx, &in, &rec, flag);
      break;
    }
    case R_ADM: {
      adm_info rec;
      rc = dsn_umsh_adm_info(&ctx, &in, &rec, flag);
      break;
    }
    case R_STP: {
      stp_proc_t proc;
      proc.heap = &heap;
      stp_info rec;
      rec.proc = &proc;
      rc = dsn_umsh_stp_info(&ctx, &in, &rec, flag);
      if (rc < -1 || (rc >= 0 && static_cast<size_t>(rc) > given)) fuzz::fail("stp_info result", rc, 0);
      return;
    }
  }
  fuzz::check_decode("server record", rc, ctx, in, given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The message layer's readers refuse areas above 64 MiB themselves; the
  // harness refuses blocks above 64 KiB before that, so that no input spends
  // its time zero-filling (the readers' own bound has a unit test).
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  const uint8_t choice = input.byte();
  const int32_t flag = choice & 1;
  const uint8_t op = static_cast<uint8_t>((choice >> 1) % R_COUNT);
  if (op < R_SQLDA) {
    // The body at the end of the input's own block, so a read past it is caught.
    ts_request(op, input.pos, input.left(), flag);
  } else {
    net_request(op, &input, flag);
  }
  return 0;
}
