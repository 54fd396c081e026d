// The runtime's SELECT road and FETCH over a fake request handle that answers
// from fixed data without allocating, so the figures are the runtime's own
// cost (compare BM_FakeCall, the fake alone).
#include <benchmark/benchmark.h>

#include "esql/sql_ca.h"
#include "esql/sql_env.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tpe_sql.h"
#include "frontend/db_esql_if.h"
#include "frontend/qrun_conn.h"
#include "net/cm_rq_bhdl.h"

namespace {

// Shared by the benchmarks and kept between them, so each one that fetches sets it before its
// loop. 100 is the SQL code for no row found, 0 means success.
int32_t g_fetch_code = 100;  // the FETCH answer

// Answers by request type alone: 3 fills in the column count of an area, 30 is the FETCH, and
// other types simply succeed.
class bench_rq_t : public cm_rq_bhdl_t {
 public:
  int32_t sql_exec(uint32_t type, int64_t, tm_hdl_t *, sql_stmt_id_t *, const char *, uint8_t, const char *,
                   sqlda_t *da1, sqlda_t *, void *, sql_ca_t *ca, int32_t *) override {
    ca->sqlcode = 0;
    if (type == 3 && da1 != nullptr) da1->used = 1;
    if (type == 30) {
      ca->sqlcode = g_fetch_code;
      // Reports ten rows, matching the out->rows that road_t sets.
      ca->sqlerrd[3] = 10;
    }
    return ca->sqlcode;
  }
  int32_t tm_exec(uint32_t, int64_t, tm_hdl_t *, sql_ca_t *ca) override { return ca->sqlcode = 0; }
};

cm_rq_bhdl_t *bench_factory(const char *, const char *, const char *, const char *, sql_ca_t *,
                            int32_t *error, int32_t, const void *, int32_t, int32_t) {
  *error = 0;
  return new bench_rq_t();
}

struct road_t {
  db_if_t *db = nullptr;
  sql_ca_t ca;
  qrun_conn_rec_t rec;
  sqlda_t *in = nullptr;
  sqlda_t *out = nullptr;

  road_t() {
    // Drops what an earlier benchmark left, so the connection below starts from a fresh
    // environment.
    sql_env_destroy();
    // Must come before connect, so that the connection is given the fake handle.
    cm_rq_set_factory(bench_factory);
    // The comma operator stores level 1 and then returns 0 for success. It is the same level that
    // BM_SelectRoad asks for.
    sql_set_iso_reader([](int32_t *level) { return *level = 1, 0; });
    db_esql_if_create(&db);
    db->connect("6597@127.0.0.1:db", "user", "pw", "bench", "YV_CHARSET_NAME=utf8", nullptr, &ca);
    in = sqlda_alloc(10, 65);
    out = sqlda_alloc(50, 65);
    out->rows = 10;
  }
  // The connection object goes before the environment it was made in, and the factory is taken out
  // last.
  ~road_t() {
    sqlda_free(in);
    sqlda_free(out);
    delete db;
    sql_env_destroy();
    cm_rq_set_factory(nullptr);
  }
};

// isolation, prepare, column count, describe input, describe, open, one
// FETCH answering 100, close (local), commit.
void BM_SelectRoad(benchmark::State &state) {
  road_t r;
  g_fetch_code = 100;
  int16_t count = 0;
  for (auto _ : state) {
    r.db->set_isolation(&r.rec, 1, &r.ca);
    r.db->prepare(&r.rec, "select a, b from t", &r.ca);
    r.db->get_column_count(&r.rec, &count, &r.ca);
    r.db->describe_param(&r.rec, r.in, &r.ca);
    r.db->describe(&r.rec, r.out, false, &r.ca);
    r.db->execute(&r.rec, r.in, nullptr, &r.ca);
    r.db->fetch(&r.rec, r.out, &r.ca);
    r.db->close(&r.rec, &r.ca, true);
    r.db->commit(&r.rec, &r.ca);
  }
  // The calls share one SQLCA, so this sees the code of the last one, the commit, and not the 100
  // that the FETCH answered.
  if (r.ca.sqlcode != 0) state.SkipWithError("the road failed");
}
BENCHMARK(BM_SelectRoad);

void BM_Fetch(benchmark::State &state) {
  road_t r;
  // With 0 the FETCH never reports the end of the data, so one opened cursor serves the whole
  // loop.
  g_fetch_code = 0;
  r.db->prepare(&r.rec, "select a, b from t", &r.ca);
  r.db->describe(&r.rec, r.out, false, &r.ca);
  r.db->execute(&r.rec, r.in, nullptr, &r.ca);
  for (auto _ : state) r.db->fetch(&r.rec, r.out, &r.ca);
  if (r.ca.sqlcode != 0) state.SkipWithError("the fetch failed");
}
BENCHMARK(BM_Fetch);

// The fake alone, as the FETCH calls it.
void BM_FakeCall(benchmark::State &state) {
  bench_rq_t rq;
  sql_ca_t ca;
  g_fetch_code = 0;
  for (auto _ : state) {
    // Kept inside the loop because the cost of setting the session belongs to a call.
    rq.set_session(0);
    benchmark::DoNotOptimize(
        rq.sql_exec(30, 0, nullptr, nullptr, "Sys1", 1, nullptr, nullptr, nullptr, nullptr, &ca, nullptr));
  }
}
BENCHMARK(BM_FakeCall);

}  // namespace

BENCHMARK_MAIN();
