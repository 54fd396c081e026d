// Fetch sets in both records (unit and raw forms), both byte orders and both
// directions: the client reads rows into an area laid out as the executor
// lays out a result (a type and a length per column, `rows` rows per
// transfer, caller-owned buffers); the server builds a fresh area from a
// request. Choice bytes: record and byte order, rows and columns, then one
// byte per column for its type and length.
#include "esql/sqlda.h"
#include "fuzz/fuzz_util.h"
#include "net/dsn_fetch.h"
#include "public/generic/hm_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  uint8_t choice = input.byte();
  uint8_t shape = input.byte();
  const int32_t flag = choice & 1;
  const bool fst2 = (choice & 2) != 0;
  const int16_t rows = static_cast<int16_t>(1 + shape % 10);
  const int16_t columns = static_cast<int16_t>(1 + (shape >> 4) % 8);

  fuzz::area_t result(columns, rows, &input);
  sqlda_t *area = result.area;
  if (area == nullptr) return 0;
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;
  dsn_in_t in = input.rest();
  const size_t given = in.left();
  int32_t rc;
  int16_t got_rows;
  sqlda_t *got;
  if (fst2) {
    sn_fst2_t rec;
    rec.area = area;
    rc = dsn_umsh_sn_fst2_t(&ctx, &in, &rec, flag);
    got_rows = rec.rows;
    got = rec.area;
  } else {
    sn_fst_t rec;
    rec.area = area;
    rc = fst_umsh(&ctx, &in, &rec, flag);
    got_rows = rec.rows;
    got = rec.area;
  }
  fuzz::check_decode("fetch set", rc, ctx, in, given);
  if (rc >= 0 && got == area && (got_rows < 0 || got_rows > rows || area->columns > columns))
    fuzz::fail("answer larger than the area", got_rows, area->columns);
  return 0;
}
