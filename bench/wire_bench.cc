// Decoding one fetch answer of 10 rows x 8 columns (INTEGER, VARCHAR(20),
// NUMERIC, DATE, twice) into the client's area, in the unit form (flag 1) and
// the raw form (flag 0). Budget of the raw form: under 2 us per answer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_fetch.h"
#include "net/dsn_msh.h"
#include "public/generic/sql_types.h"

namespace {

constexpr int32_t kRows = 10;
constexpr int32_t kCols = 8;

// One side's row area, stored by column: each column has its own buffer of kRows slots, and all
// indicators share one vector. The four types repeat over the eight columns.
struct area_t {
  sqlda_t *area = sqlda_alloc(kCols, 0);
  std::vector<std::vector<uint8_t>> data;
  std::vector<int16_t> inds = std::vector<int16_t>(kRows * kCols, 0);

  area_t() {
    const uint16_t types[4] = {SQL_INTEGER, SQL_VARCHAR, SQL_NUMERIC, SQL_DATE};
    const int32_t lengths[4] = {4, 21, 20, 4};
    area->rows = kRows;
    area->used = kCols;
    for (int32_t j = 0; j < kCols; ++j) {
      area->type[j] = types[j % 4];
      area->length[j] = lengths[j % 4];
      data.emplace_back(static_cast<size_t>(kRows * lengths[j % 4]), 0);
      // The pointer stays valid while data grows, since moving an inner vector keeps its heap
      // buffer.
      area->data[j] = data.back().data();
      // Column j owns kRows indicators from j * kRows on: column 3 has 30 to 39.
      area->indicator[j] = inds.data() + j * kRows;
    }
  }
  ~area_t() { sqlda_free(area); }

  void fill() {
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t j = 0; j < kCols; ++j) {
        // Slots have a fixed width, so row 2 of a VARCHAR column starts at byte 42.
        uint8_t *slot = static_cast<uint8_t *>(area->data[j]) + r * area->length[j];
        switch (area->type[j]) {
          case SQL_INTEGER:
            *reinterpret_cast<int32_t *>(slot) = r * 1000 + j;
            break;
          case SQL_VARCHAR:
            snprintf(reinterpret_cast<char *>(slot), 21, "customer name %d", r);
            break;
          case SQL_NUMERIC: {
            // Only six bytes of the 20-byte slot are written; the rest stays zero. One byte
            // changes with the row so that values differ.
            const uint8_t num[6] = {4, 0, 0xC2, static_cast<uint8_t>(r + 1), 0x22, 0x38};
            memcpy(slot, num, sizeof num);
            break;
          }
          default: {
            tpe_date_t d{2020, 11, static_cast<uint8_t>(r + 1)};
            memcpy(slot, &d, sizeof d);
          }
        }
      }
      // Rows 0, 3, 6 and 9 of column 1 are NULL; the second VARCHAR, column 5, has none.
      inds[1 * kRows + r] = r % 3 == 0 ? -1 : 0;  // some NULL texts
    }
  }
};

// Encodes a filled area with the library's own marshalling, so that decode has a real message. The
// size is computed first with the same flag, as the buffer must hold the whole encoding.
std::vector<uint8_t> answer(int32_t flag) {
  area_t srv;
  srv.fill();
  sn_fst2_t rec;
  rec.side = 1;
  rec.rows = kRows;
  rec.area = srv.area;
  std::vector<uint8_t> msg(static_cast<size_t>(get_size_sn_fst2_t(&rec, flag)));
  dsn_msh_sn_fst2_t(nullptr, msg.data(), &rec, flag);
  return msg;
}

void decode(benchmark::State &state, int32_t flag) {
  std::vector<uint8_t> msg = answer(flag);
  area_t cli;
  dnw_hdl_t ctx;
  for (auto _ : state) {
    // The record and the reader start afresh on each pass, while the receiving area is reused, so
    // its allocation is not measured.
    sn_fst2_t rec;
    rec.area = cli.area;
    dsn_in_t in(msg.data(), msg.size());
    int32_t n = dsn_umsh_sn_fst2_t(&ctx, &in, &rec, flag);
    benchmark::DoNotOptimize(n);
    // A correct decode consumes the message to its last byte; any other count fails the run.
    if (n != static_cast<int32_t>(msg.size())) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(msg.size()));
  state.counters["bytes"] = static_cast<double>(msg.size());
}

void BM_FetchAnswerRaw(benchmark::State &state) { decode(state, 0); }
void BM_FetchAnswerUnits(benchmark::State &state) { decode(state, 1); }

BENCHMARK(BM_FetchAnswerRaw);
BENCHMARK(BM_FetchAnswerUnits);

}  // namespace

BENCHMARK_MAIN();
