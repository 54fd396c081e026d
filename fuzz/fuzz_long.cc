// Long-data pieces, administration bytes and stored-procedure information,
// as the client reads answers into its own piece and record and as a server
// reads requests into its request heap. Choice bytes: record and byte order,
// then the client piece's type and buffer size.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "net/dsn_long.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"

namespace {

const int16_t piece_types[] = {SQL_LVARBINARY, SQL_LVARCHAR, SQL_CHAR,  SQL_CLOB,
                               SQL_BLOB,       SQL_INTEGER,  SQL_BINARY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  uint8_t choice = input.byte();
  const int32_t flag = choice & 1;
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;
  const int32_t what = (choice >> 1) % 4;

  sn_piece_t piece;
  piece.type = piece_types[input.pick(sizeof piece_types / sizeof piece_types[0])];
  piece.length = static_cast<int32_t>(input.pick(200));
  std::vector<uint8_t> buffer(static_cast<size_t>(piece.length));
  piece.data = buffer.empty() ? nullptr : buffer.data();
  piece.locator = const_cast<char *>("L1");

  dsn_in_t in = input.rest();
  const size_t given = in.left();
  int32_t rc = 0;
  switch (what) {
    case 0: {
      sn_getdata_t rec;
      rec.piece = &piece;
      rc = unmsh_getdata_t(&ctx, &in, &rec, flag);
      // A byte-array answer leaves the consumed size (count unit, bytes, padding) as the length.
      if (rc >= 0 && rec.piece == &piece && piece.type == SQL_LVARBINARY &&
          piece.length > dsn_padded(static_cast<uint32_t>(buffer.size())))
        fuzz::fail("piece longer than its buffer", piece.length, static_cast<long>(buffer.size()));
      break;
    }
    case 1: {
      sn_putdata_t rec;
      rec.piece = &piece;
      rc = unmsh_putdata_t(&ctx, &in, &rec, flag);
      break;
    }
    case 2: {
      // An answer's bytes go to the caller's buffer up to its capacity; a
      // capacity of half the message lets longer answers be refused.
      // Without a buffer the answer is refused.
      std::vector<uint8_t> room(given);
      adm_info rec;
      rec.data = piece.length % 2 == 0 && !room.empty() ? room.data() : nullptr;
      rec.capacity = static_cast<int32_t>(piece.length % 4 == 0 ? room.size() : room.size() / 2);
      rc = dsn_umsh_adm_info(&ctx, &in, &rec, flag);
      break;
    }
    case 3: {
      stp_proc_t proc;
      proc.heap = &heap;
      stp_info rec;
      rec.proc = &proc;
      rc = dsn_umsh_stp_info(&ctx, &in, &rec, flag);
      if (strnlen(proc.t5, sizeof proc.t5) == sizeof proc.t5 ||
          strnlen(proc.t6, sizeof proc.t6) == sizeof proc.t6)
        fuzz::fail("unterminated procedure text", 0, 0);
      break;
    }
  }
  if (what == 3) {
    // stp_info reports through its cursor only.
    if (rc < -1 || (rc >= 0 && static_cast<size_t>(rc) > given)) fuzz::fail("stp_info result", rc, 0);
  } else {
    fuzz::check_decode("long record", rc, ctx, in, given);
  }
  return 0;
}
