// A server's request readers size the areas they build from counts and
// lengths in the request. A request of a few bytes that asks for gigabytes
// must be refused before anything of that size is allocated, while a
// request of ordinary size is still read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_msh.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"

namespace {

size_t largest = 0;  // the largest block a reader asked the heap for

void *recording_alloc(hm_hdl_t *heap, size_t size) {
  if (size > largest) largest = size;
  return hmh_alloc(heap, size);
}

// Little-endian units (conversion flag 0).
std::vector<uint8_t> units(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

struct reader_t : ::testing::Test {
  hm_hdl_t heap{0};
  dnw_hdl_t ctx;
  dsn_alloc_fn_t previous = nullptr;
  void SetUp() override {
    ctx.pool = &heap;
    largest = 0;
    previous = dsn_set_alloc(recording_alloc);
  }
  void TearDown() override { dsn_set_alloc(previous); }
};

using read_fn_t = int32_t (*)(dnw_hdl_t *, dsn_in_t *);

int32_t read_fst(dnw_hdl_t *c, dsn_in_t *in) {
  sn_fst_t rec;
  return fst_umsh(c, in, &rec, 0);
}
int32_t read_fst2(dnw_hdl_t *c, dsn_in_t *in) {
  sn_fst2_t rec;
  return dsn_umsh_sn_fst2_t(c, in, &rec, 0);
}
int32_t read_desc(dnw_hdl_t *c, dsn_in_t *in) {
  sn_desc rec;
  return dsn_umsh_sn_desc(c, in, &rec, 0);
}
int32_t read_sqlda(dnw_hdl_t *c, dsn_in_t *in) {
  sqlda_t *area = nullptr;
  return dsn_umsh_sqlda(c, in, &area, 0);
}
int32_t read_putdata(dnw_hdl_t *c, dsn_in_t *in) {
  sn_putdata_t rec;
  return unmsh_putdata_t(c, in, &rec, 0);
}

struct case_t {
  const char *what;
  read_fn_t read;
  std::vector<uint8_t> body;
  int32_t refusal;  // 0: the request is read whole
};

TEST_F(reader_t, AreasAskedForByAFewBytesAreBounded) {
  const uint32_t side_server = 1;
  const case_t cases[] = {
      // status, side, columns, type, rows, length: rows x length = 2 GiB
      {"fetch set, 32767 rows of 65536 bytes", read_fst, units({0, side_server, 1, SQL_CHAR, 32767, 65536}),
       DSN_ERR_NOMEM},
      {"fetch set, 10 rows of 4 bytes", read_fst, units({0, side_server, 1, SQL_INTEGER, 10, 4}), 0},
      // packed form (flag 0): status, side, columns, then a 2-byte type, rows, a 4-byte length
      {"packed fetch set, 32767 rows of 65536 bytes", read_fst2,
       [] {
         std::vector<uint8_t> b = units({0, side_server, 1});
         b.insert(b.end(), {SQL_CHAR, 0});
         std::vector<uint8_t> rest = units({32767, 65536});
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       }(),
       DSN_ERR_NOMEM},
      // status, side, columns, name length: 32767 names of 32767 bytes
      {"description, 32767 names of 32767 bytes", read_desc, units({0, side_server, 32767, 32767}),
       DSN_ERR_NOMEM},
      {"description, 50 names of 31 bytes", read_desc, units({0, side_server, 50, 31}), 0},
      // columns, type, rows, length, indicator (NULL): rows x length = 2 GiB
      {"argument set, 32767 rows of 65536 bytes", read_sqlda, units({1, SQL_CHAR, 32767, 65536, 0xFFFFFFFF}),
       DSN_ERR_NOMEM},
      // status, side, type, length, position and no bytes at all
      {"put data of 2 GiB in 20 bytes", read_putdata, units({0, side_server, SQL_LVARBINARY, 0x7FFFFFFF, 0}),
       DSN_ERR_SIZE},
      {"put data of 2 GiB as text", read_putdata, units({0, side_server, SQL_CHAR, 0x7FFFFFFE, 0}),
       DSN_ERR_SIZE},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.what);
    ctx.status = 0;
    largest = 0;
    dsn_in_t in(c.body.data(), c.body.size());
    const int32_t rc = c.read(&ctx, &in);
    if (c.refusal != 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(ctx.status, c.refusal);
    } else {
      EXPECT_EQ(rc, static_cast<int32_t>(c.body.size()));
      EXPECT_EQ(ctx.status, 0);
    }
    EXPECT_LE(largest, static_cast<size_t>(DSN_AREA_BYTES_MAX));
  }
}

}  // namespace
