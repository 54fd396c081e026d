// GET of a 35,000-byte file and START of a 35,000-byte statement with 1,000
// references, at a quarter, half and the full size to show that both grow
// linearly. Budget: each under 2 ms at the full size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/qrun_history.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_var.h"
#include "tests/support/test_fs.h"

namespace {

// A scratch directory for the files, removed at the end.
struct scratch_t {
  char dir[64] = "/tmp/qrun_tools_bench_XXXXXX";
  scratch_t() {
    if (mkdtemp(dir) == nullptr) abort();
  }
  ~scratch_t() { test_remove_tree(dir); }
  std::string path(const char *name) const { return std::string(dir) + "/" + name; }
};

scratch_t scratch;

void write_file(const std::string &name, const std::string &content) {
  FILE *f = fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

// Output goes nowhere: the echo of the text is part of the work measured.
void quiet() {
  static FILE *null_out = fopen("/dev/null", "w");
  qrun_outfp = null_out;
  qrun_errfp = null_out;
}

void BM_Get(benchmark::State &state) {
  quiet();
  size_t bytes = static_cast<size_t>(state.range(0));
  std::string text = "select '" + std::string(bytes - 11, 'g') + "\n';";
  text.resize(bytes - 1);
  text += ";";
  std::string name = scratch.path("get.sql");
  write_file(name, text);
  for (auto _ : state) {
    if (hist_get(name.c_str()) != 0) state.SkipWithError("GET failed");
  }
  hist_clear();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Get)->Arg(8750)->Arg(17500)->Arg(35000)->Unit(benchmark::kMicrosecond);

// References alternate between an argument (&1) and a variable (&v).
void BM_Start(benchmark::State &state) {
  quiet();
  size_t bytes = static_cast<size_t>(state.range(0));
  int refs = static_cast<int>(state.range(1));
  qrun_define_var("v", nullptr, 1, 3, "ab");
  std::string text = "select ";
  for (int i = 0; i < refs; i++) text += i % 2 == 0 ? "&1, " : "&v, ";
  text += "'";
  text += std::string(bytes - text.size() - 2, 's');
  text += "';";
  std::string name = scratch.path("start.sql");
  write_file(name, text);
  char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE] = {"x"};
  for (auto _ : state) {
    if (qrun_start_script(name.c_str(), args) != 0) state.SkipWithError("START failed");
  }
  hist_clear();
  qrun_var_clear_all();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Start)
    ->Args({8750, 250})
    ->Args({17500, 500})
    ->Args({35000, 1000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
