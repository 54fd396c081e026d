// Column descriptions in both forms, both byte orders and both directions:
// the client reads an answer into an area of its own (as the describe into
// the 50-column area), the server builds a fresh area from a request.
// First byte: form and byte order; second: the client area's columns and
// whether it has names.
#include <cstring>

#include "esql/sqlda.h"
#include "fuzz/fuzz_util.h"
#include "net/dsn_desc.h"
#include "public/generic/hm_heap.h"

namespace {

void check_texts(const sqlda_t *a) {
  char **lists[] = {a->text1, a->text2, a->text3, a->text4, a->text5};
  for (char **t : lists)
    for (int32_t i = 0; t != nullptr && i < a->capacity; ++i)
      if (t[i] != nullptr && strnlen(t[i], SQLDA_TEXT_SIZE) == SQLDA_TEXT_SIZE)
        fuzz::fail("unterminated column text", i, 0);
  for (int32_t i = 0; a->names != nullptr && i < a->capacity; ++i)
    if (a->names[i] != nullptr && strnlen(a->names[i], a->name_len) == static_cast<size_t>(a->name_len))
      fuzz::fail("unterminated column name", i, a->name_len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  uint8_t choice = input.byte();
  uint8_t shape = input.byte();
  const int32_t flag = choice & 1;
  const bool v2 = (choice & 2) != 0;
  const int16_t columns = static_cast<int16_t>(1 + shape % 60);
  const int16_t name_len = (shape & 0x80) != 0 ? 31 : 0;

  sqlda_t *mine = sqlda_alloc(columns, name_len);
  if (mine == nullptr) return 0;
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;
  sn_desc rec;
  rec.area = mine;
  dsn_in_t in = input.rest();
  const size_t given = in.left();
  int32_t rc = v2 ? dsn_umsh_sn_desc2(&ctx, &in, &rec, flag) : dsn_umsh_sn_desc(&ctx, &in, &rec, flag);
  fuzz::check_decode("sn_desc", rc, ctx, in, given);
  if (rc >= 0 && rec.area == mine) {
    if (mine->used > mine->capacity || mine->columns > mine->capacity)
      fuzz::fail("more columns than the area holds", mine->used, mine->capacity);
    check_texts(mine);
  }
  sqlda_free(mine);
  return 0;
}
