// The small records of every SQL answer: the server's SQLCA, the transaction
// handle, the statement identifier, and the cost, date and heap-string
// helpers. First byte: record and byte order; the rest is the body.
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/tm_hdl.h"
#include "fuzz/fuzz_util.h"
#include "net/dsn_sqlca.h"
#include "public/generic/hm_heap.h"

namespace {

// Every text field of the SQLCA ends inside its field.
void check_sqlca(const sql_ca_t &ca) {
  const struct {
    const char *p;
    size_t n;
  } fields[] = {{ca.msg, sizeof ca.msg},
                {ca.command_function, sizeof ca.command_function},
                {ca.dynamic_function, sizeof ca.dynamic_function},
                {ca.returned_sqlstate, sizeof ca.returned_sqlstate},
                {ca.class_origin, sizeof ca.class_origin},
                {ca.subclass_origin, sizeof ca.subclass_origin},
                {ca.server_name, sizeof ca.server_name},
                {ca.connection_name, sizeof ca.connection_name}};
  for (const auto &f : fields)
    if (strnlen(f.p, f.n) == f.n) fuzz::fail("unterminated SQLCA text", static_cast<long>(f.n), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::cap_allocations();
  fuzz::input_t input(data, size);
  uint8_t choice = input.byte();
  const int32_t flag = choice & 1;
  dsn_in_t in = input.rest();
  const size_t given = in.left();
  dnw_hdl_t ctx;
  hm_hdl_t heap(0);
  ctx.pool = &heap;
  int32_t rc = 0;
  switch ((choice >> 1) % 6) {
    case 0: {
      sql_ca_t ca;
      rc = dsn_umsh_sqlca(&ctx, &in, &ca, flag);
      check_sqlca(ca);
      break;
    }
    case 1: {
      tm_hdl_t tm;
      rc = dsn_umsh_tm_hdl(&ctx, &in, &tm, flag);
      if (strnlen(tm.name, sizeof tm.name) == sizeof tm.name) fuzz::fail("unterminated handle name", 0, 0);
      break;
    }
    case 2: {
      sql_stmt_id_t id;
      rc = dsn_umsh_stmt_id(&ctx, &in, &id, flag);
      break;
    }
    case 3: {
      dsn_cost_t cost;
      rc = dsn_umsh_cost(&ctx, &in, &cost, flag);
      break;
    }
    case 4: {
      uint8_t date[4];
      rc = dsn_umsh_date(&ctx, &in, date, flag);
      break;
    }
    case 5: {
      char *text = nullptr;
      rc = dsn_umsh_string_new(&ctx, &in, &text, flag);
      if (rc >= 0 && text != nullptr) (void)strlen(text);
      break;
    }
  }
  // These codecs report through the cursor; the status word may stay 0.
  if (rc < -1 || (rc >= 0 && static_cast<size_t>(rc) > given)) fuzz::fail("record result", rc, 0);
  if (rc == -1 && in.err == 0) fuzz::fail("refusal without a cause", rc, 0);
  return 0;
}
