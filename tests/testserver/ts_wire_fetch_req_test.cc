// The fetch request the test server reads decides the batch it lays out
// before it even looks the statement up: the shape must stay bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "public/generic/sql_types.h"
#include "testserver/ts_wire.h"

namespace {

// status, side, n, n types, rows, n lengths: little-endian units.
std::vector<uint8_t> fetch_request(uint32_t n, uint32_t type, uint32_t rows, uint32_t length) {
  std::vector<uint32_t> u = {0, 1, n};
  for (uint32_t j = 0; j < n; ++j) u.push_back(type);
  u.push_back(rows);
  for (uint32_t j = 0; j < n; ++j) u.push_back(length);
  std::vector<uint8_t> b;
  for (uint32_t v : u)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

TEST(TsFetchRequest, BatchShapeIsBounded) {
  struct case_t {
    const char *what;
    uint32_t n, rows, length;
    bool read;
  };
  const case_t cases[] = {
      {"10 rows of four columns", 4, 10, 24, true},
      {"one column of the longest length, 500 rows (62 MiB)", 1, 500, 131002, true},
      {"1000 rows of the longest length (125 MiB)", 1, 1000, 131002, false},
      {"1000 columns x 1000 rows of the longest length (122 GiB)", 1000, 1000, 131002, false},
      {"too many rows", 1, 1001, 4, false},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> body = fetch_request(c.n, SQL_VARCHAR, c.rows, c.length);
    ts_in_t in(body.data(), body.size(), 0);
    std::vector<ts_fetch_col_t> cols;
    int32_t rows = 0;
    EXPECT_EQ(ts_read_fetch_req(&in, false, &cols, &rows), c.read);
    if (c.read) {
      EXPECT_EQ(cols.size(), c.n);
      EXPECT_EQ(rows, static_cast<int32_t>(c.rows));
    }
  }
}

}  // namespace
