// The pager's report path: 80-character report lines (mode 3) at LINESIZE 78
// with a spool file open, so every line is wrapped on the screen and cut for
// the spool. Budget: at least 50 MB/s of report text, and no allocation per
// call (the allocation counter must stay at 0).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frontend/qrun_file.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"

namespace {

int64_t allocations = 0;

}  // namespace

// Counts every heap allocation of the process (operator new ends in calloc
// here) by standing in for glibc's allocation entries.
extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t count, size_t n);
void *__libc_realloc(void *p, size_t n);
void *malloc(size_t n) {
  allocations++;
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t n) {
  allocations++;
  return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n) {
  allocations++;
  return __libc_realloc(p, n);
}
}

static void BM_ReportLinesSpooled(benchmark::State &state) {
  static qrun_settings_t settings;
  qrun_settings = qrun_settings_init(&settings);
  FILE *screen = fopen("/dev/null", "w");
  qrun_outfp = screen;
  char tmpl[] = "/tmp/qrun_pager_bench_XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  qrun_file_t spool;
  qrun_file_init(&spool, tmpl, 0);
  qrun_spool_file = &spool;
  std::string line(80, 'r');
  line += "\n";
  qrun_print(line.c_str(), 3);  // opens the spool stream
  int64_t before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qrun_print(line.c_str(), 3));
  }
  state.counters["allocations"] = static_cast<double>(allocations - before);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
  qrun_file_release(&spool);
  qrun_spool_file = nullptr;
  unlink(tmpl);
  fclose(screen);
  qrun_outfp = stdout;
}
BENCHMARK(BM_ReportLinesSpooled);

// Rows of a result read from a script: the pager asks for every line whether
// the main input is a terminal. Arg 1 holds the memo a result's printing
// holds (no system call per line), arg 0 asks the system every time.
static void BM_ReportLinesFromScript(benchmark::State &state) {
  static qrun_settings_t settings;
  qrun_settings = qrun_settings_init(&settings);
  FILE *screen = fopen("/dev/null", "w");
  FILE *script = fopen("/dev/null", "r");
  qrun_outfp = screen;
  qrun_main_input = script;
  std::string line(40, 'r');
  line += "\n";
  {
    qrun_terminal_memo_t *memo = state.range(0) ? new qrun_terminal_memo_t : nullptr;
    for (auto _ : state) {
      benchmark::DoNotOptimize(qrun_print(line.c_str(), 3));
    }
    delete memo;
  }
  state.SetItemsProcessed(state.iterations());
  qrun_main_input = nullptr;
  fclose(script);
  fclose(screen);
  qrun_outfp = stdout;
}
BENCHMARK(BM_ReportLinesFromScript)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
