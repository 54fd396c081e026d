// Shared pieces of the fuzzing harnesses: a reader that takes the harness's
// choices (byte order, record side, area shape) from the front of an input
// and leaves the rest as the message body, and the checks every decoder must
// pass whatever the bytes: a refusal sets the connection's status word, a
// success consumes no more than it was given.
//
// The body is handed to decoders where it lies, at the end of the input's own
// block, so AddressSanitizer reports any read past its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "esql/sqlda.h"

#include "net/dnw_hdl.h"
#include "net/dsn_msh.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"

namespace fuzz {

struct input_t {
  const uint8_t *pos;
  const uint8_t *end;

  input_t(const uint8_t *data, size_t size) : pos(data), end(data + size) {}
  size_t left() const { return static_cast<size_t>(end - pos); }
  // The next choice byte; 0 once the input is used up.
  uint8_t byte() { return pos < end ? *pos++ : 0; }
  // A choice in 0..n-1.
  uint32_t pick(uint32_t n) { return n == 0 ? 0 : byte() % n; }
  dsn_in_t rest() const { return dsn_in_t(pos, left()); }
};

// Request-heap blocks above 64 KiB are refused (as an exhausted heap refuses
// them): a 16-byte request may ask a reader for gigabytes, and no input of a
// few kilobytes can fill more than a few kilobytes of an area anyway. Larger
// blocks would each be mapped, zeroed and unmapped again, which is what made
// the harnesses that reach those readers slow. The readers' no-memory paths
// get exercised on the way.
constexpr size_t alloc_cap = size_t{64} << 10;
inline void *capped_alloc(hm_hdl_t *heap, size_t size) {
  return size > alloc_cap ? nullptr : hmh_alloc(heap, size);
}
inline void cap_allocations() {
  static const bool done = (dsn_set_alloc(capped_alloc), true);
  (void)done;
}

[[noreturn]] inline void fail(const char *what, long a, long b) {
  fprintf(stderr, "harness check failed: %s (%ld, %ld)\n", what, a, b);
  abort();
}

// FUZZ_TRACE=1 shows what each replayed input decoded to (seeds should decode).
inline bool tracing() {
  static const bool trace = getenv("FUZZ_TRACE") != nullptr;
  return trace;
}

// The outcome of a decoder that returns the bytes it consumed or -1.
inline void check_decode(const char *what, int32_t rc, const dnw_hdl_t &ctx, const dsn_in_t &in,
                         size_t given) {
  if (tracing()) fprintf(stderr, "%s: %d of %zu bytes, status %d\n", what, rc, given, ctx.status);
  if (rc == -1) {
    if (ctx.status == 0) fail(what, rc, ctx.status);  // a refusal nobody hears of
    return;
  }
  if (rc < 0 || static_cast<size_t>(rc) > given) fail(what, rc, static_cast<long>(given));
  if (in.err != 0) fail(what, rc, in.err);
}

struct column_kind_t {
  uint16_t type;
  int32_t length;
};

// Result columns as a describe gives them: fixed types at their storage
// size, texts and binaries at a few declared lengths, long columns as their
// handle text, and a few slots too small for their type.
const column_kind_t kinds[] = {
    {SQL_CHAR, 1},     {SQL_CHAR, 11},      {SQL_VARCHAR, 21},    {SQL_VARCHAR, 65},   {SQL_NUMERIC, 20},
    {SQL_SMALLINT, 2}, {SQL_INTEGER, 4},    {SQL_REAL, 4},        {SQL_DOUBLE, 8},     {SQL_DATE, 4},
    {SQL_MONEY, 20},   {SQL_TIME, 6},       {SQL_TIMESTAMP, 10},  {SQL_TINYINT, 1},    {SQL_BINARY, 12},
    {SQL_BIT, 1},      {SQL_LVARCHAR, 65},  {SQL_BIGINT, 8},      {SQL_VARBINARY, 20}, {SQL_CLOB, 65},
    {SQL_CATCHAR, 33}, {SQL_INTEGER, 8},    {SQL_NUMERIC, 4},     {SQL_DATE, 2},       {SQL_BLOB, 65},
    {SQL_NCLOB, 65},   {SQL_NLVARCHAR, 65}, {SQL_LVARBINARY, 65}, {SQL_VARCHAR, 0},    {0, 4},
};
constexpr uint32_t kind_count = sizeof kinds / sizeof kinds[0];

// A caller-owned area of `columns` columns and `rows` rows per transfer; one
// choice byte per column picks its kind. Buffers are exact in size.
struct area_t {
  sqlda_t *area = nullptr;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<std::vector<int16_t>> inds;

  area_t(int16_t columns, int16_t rows, input_t *input) : area(sqlda_alloc(columns, 0)) {
    if (area == nullptr) return;
    area->rows = rows;
    area->used = columns;
    buffers.resize(columns);
    inds.resize(columns);
    for (int32_t j = 0; j < columns; ++j) {
      const column_kind_t &k = kinds[input->pick(kind_count)];
      area->type[j] = k.type;
      area->length[j] = k.length;
      buffers[j].assign(static_cast<size_t>(k.length) * rows, 0);
      inds[j].assign(rows, 0);
      area->data[j] = buffers[j].empty() ? nullptr : buffers[j].data();
      area->indicator[j] = inds[j].data();
    }
  }
  ~area_t() { sqlda_free(area); }
  area_t(const area_t &) = delete;
  area_t &operator=(const area_t &) = delete;
};

}  // namespace fuzz
