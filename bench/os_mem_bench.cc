// Environment lookups go through the cache on every configuration read.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "public/os/os_mem.h"

static void BM_GetenvCached(benchmark::State &state) {
  setenv("QRUN_BENCH_VAR", "value", 1);
  for (auto _ : state) benchmark::DoNotOptimize(os_getenv("QRUN_BENCH_VAR"));
}
BENCHMARK(BM_GetenvCached);

static void BM_Atof(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(os_atof("-12345.6789e-3"));
}
BENCHMARK(BM_Atof);

BENCHMARK_MAIN();
