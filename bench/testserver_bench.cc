// Server CPU per fetch: a raw client fetches 10 rows of 4 columns again and
// again from a test server running in this process (native byte order).
// Budget: 10 us of server CPU per fetch. Server CPU is the process's CPU
// time less the client thread's own.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "public/generic/sql_types.h"
#include "testserver/ts_rawcli.h"
#include "testserver/ts_server.h"

namespace {

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ServerFetch10x4(benchmark::State &state) {
  char dir[] = "/tmp/ts_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  std::string init = std::string(dir) + "/init.sql";
  FILE *f = fopen(init.c_str(), "w");
  fputs(
      "CREATE TABLE t (a INTEGER, b DOUBLE, c VARCHAR(20), d INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
      " INSERT INTO t SELECT i, i * 0.5, 'row ' || i, i % 7 FROM n;",
      f);
  fclose(f);
  ts_options_t opts;
  opts.db = std::string(dir) + "/b.db";
  opts.init_sql = init;
  ts_user_add(&opts.users, "bench:bench");
  int32_t port = 0;
  std::string err;
  ts_server_t *srv = ts_server_start(opts, &port, &err);
  ts_rawcli_t cli;
  int32_t code = -1;
  if (srv == nullptr || !cli.connect(port) || !cli.netinit("b", "bench") ||
      !cli.logon("b", "bench", "bench", &code) || code != 0) {
    state.SkipWithError("server");
    ts_server_stop(srv);
    return;
  }
  const char *q = "select a, b, c, d from t";
  std::vector<ts_fetch_col_t> cols = {{SQL_INTEGER, 4}, {SQL_DOUBLE, 8}, {SQL_VARCHAR, 21}, {SQL_INTEGER, 4}};
  ts_answer_t a;
  cli.describe(1, q, 50, &a);
  cli.exec(26, 1, q, &a);
  int64_t fetches = 0, in_cursor = 0;
  double proc0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    if (in_cursor == 100) {  // 1,000 rows: open the cursor again
      cli.exec(26, 1, q, &a);
      in_cursor = 0;
    }
    if (!cli.fetch(1, cols, 10, &a) || a.status != 0) {
      state.SkipWithError("fetch");
      break;
    }
    in_cursor++;
    fetches++;
  }
  double server =
      (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0);
  state.counters["server_us_per_fetch"] = fetches > 0 ? server * 1e6 / static_cast<double>(fetches) : 0;
  state.counters["budget_us"] = 10;
  cli.close();
  ts_server_stop(srv);
  std::string rm = std::string("rm -rf '") + dir + "'";
  if (system(rm.c_str()) != 0) state.SkipWithError("cleanup");
}
BENCHMARK(BM_ServerFetch10x4)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
