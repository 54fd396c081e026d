// Values and the records built from them: one value of any type code into a
// slot of a chosen size, the argument set a server reads, and the in/out
// record of an execute in both directions (the client reads output values
// into its own area). Choice bytes: what to decode and the byte order, then
// the type and slot size or the area's shape.
#include <vector>

#include "fuzz/fuzz_util.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  uint8_t choice = input.byte();
  const int32_t flag = choice & 1;
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;

  switch ((choice >> 1) % 3) {
    case 0: {
      const int32_t type = static_cast<int32_t>(input.pick(30));  // 0..29: every code and a few beyond
      const int32_t slot_size = static_cast<int32_t>(input.pick(70));
      std::vector<uint8_t> slot(static_cast<size_t>(slot_size));
      dsn_in_t in = input.rest();
      const size_t given = in.left();
      int32_t rc =
          umsh_value(&ctx, &in, slot.empty() ? nullptr : slot.data(), slot_size, flag, type, DSN_SMALLINT_16);
      fuzz::check_decode("value", rc, ctx, in, given);
      break;
    }
    case 1: {
      sqlda_t *area = nullptr;
      dsn_in_t in = input.rest();
      const size_t given = in.left();
      int32_t rc = dsn_umsh_sqlda(&ctx, &in, &area, flag);
      fuzz::check_decode("argument set", rc, ctx, in, given);
      break;
    }
    case 2: {
      uint8_t shape = input.byte();
      fuzz::area_t params(static_cast<int16_t>(1 + shape % 8), 1, &input);
      if (params.area == nullptr) return 0;
      sn_iosqlda_t rec;
      rec.area = params.area;
      dsn_in_t in = input.rest();
      const size_t given = in.left();
      int32_t rc = dsn_umsh_sn_iosqlda_t(&ctx, &in, &rec, flag);
      fuzz::check_decode("in/out record", rc, ctx, in, given);
      if (rec.flag_count < 0 || rec.flag_count > DSN_IOSQLDA_FLAGS)
        fuzz::fail("flag count", rec.flag_count, 0);
      break;
    }
  }
  return 0;
}
