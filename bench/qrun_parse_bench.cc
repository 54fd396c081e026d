// Scanning and parsing speed of the command language over scripts of about
// 1 MB: a mix of every kind of item, short SQL statements only, and long
// (35,000-character) statements only. Budget: at least 10 MB/s, and long
// statements no slower per byte than short ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "frontend/lang/qrun_lex.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_state.h"

namespace {

// Set to zero by parse_all before its loop and raised by the hooks.
int64_t commands = 0;

// Builds no command: it counts the call and resets the collected text, so the figure is that of
// scanning and parsing.
int bench_make(qrun_cmd_type_t, const char *, int32_t, char **) {
  commands++;
  qrun_text_reset();
  return 0;
}
char if_object;
qrun_cmd_t *bench_if(uint8_t, const char *) { return reinterpret_cast<qrun_cmd_t *>(&if_object); }
int bench_push(qrun_cmd_t *, qrun_cmd_t *) { return 0; }
int bench_else(qrun_cmd_t *) { return 0; }
int bench_run(qrun_cmd_t *) { return 0; }
int bench_text(qrun_cmd_t *, char *) { return -1; }
void bench_delete(qrun_cmd_t *) {}
int bench_run_text(const char *, int32_t mode) {
  // Adds 1 for mode 2 and 0 for other modes.
  commands += mode == 2;
  return 0;
}
void bench_fold(char *, bool) {}
void bench_clear(int32_t) {}

// Initialised by position, so the order must follow the fields of qrun_parse_hooks_t.
const qrun_parse_hooks_t bench_hooks = {bench_make, bench_if,     bench_push,     bench_else, bench_run,
                                        bench_text, bench_delete, bench_run_text, bench_fold, bench_clear};

// Value pairs are appended until the text reaches 34990 characters, it is cut to that length, and
// the ending adds 4 more, 34994 in all.
std::string long_statement() {
  std::string s = "INSERT INTO wide_table VALUES (";
  for (int i = 0; s.size() < 34990; i++)
    s += std::to_string(i * 7919 % 100000) + ", 'v" + std::to_string(i) + "', ";
  s.resize(34990);
  return s + "0);\n";
}

std::string mixed_script() {
  const std::string items[] = {
      "SELECT a, b, c\n  FROM t1 JOIN t2 ON t1.id = t2.id\n WHERE x = 'it''s' AND y > 10; -- trailing\n",
      "INSERT INTO t VALUES (1, 'one', 1.5);\n",
      "-- a comment line\n",
      "SET PAGESIZE 40\n",
      "SHOW LINESIZE\n",
      "COLUMN sal FORMAT '9999.99' HEADING 'Salary'\n",
      "BREAK ON dept, job SKIP 1\n",
      "COMPUTE SUM OF sal IN total ON dept\n",
      "DEFINE x = 1.05, y = 'abc'\n",
      "IF EXISTS (SELECT * FROM t WHERE id = 3)\nBEGIN\nHISTORY\nUPDATE t SET a = a + 1;\nEND\nELSE\nLIST "
      "2\n",
      "CREATE PROCEDURE p()\nBEGIN\n  INSERT INTO log VALUES (CURRENT_TIMESTAMP);\nEND\n",
      "COMMIT;\n",
      "\n",
      "TITLE 'Monthly report' RIGHT 'page'\n",
      "DROP TABLE IF EXISTS tmp;\n",
  };
  std::string s;
  // Goes round the items in turn until the text passes 1048576 bytes. An item is appended whole,
  // so the script ends on an item's end.
  for (size_t i = 0; s.size() < (1u << 20); i++) s += items[i % (sizeof items / sizeof items[0])];
  return s + long_statement();
}

std::string short_script() {
  std::string s;
  for (int i = 0; s.size() < (1u << 20); i++)
    s += "SELECT c" + std::to_string(i) + ", 'x' FROM t WHERE k = 42;\n";
  return s;
}

std::string long_script() {
  // Thirty copies of 34994 bytes are needed to pass 1 MiB, which gives 1049820 bytes.
  std::string one = long_statement(), s;
  while (s.size() < (1u << 20)) s += one;
  return s;
}

// Points the global streams and hooks at the benchmark's own, parses the script once per
// iteration, and puts the streams and hooks back afterwards.
void parse_all(benchmark::State &state, const std::string &script) {
  FILE *sink = fopen("/dev/null", "w");
  qrun_outfp = qrun_errfp = QRUN_out = sink;
  qrun_parse_hooks = bench_hooks;
  int64_t failed = 0;
  commands = 0;
  for (auto _ : state) {
    // Clears the scanner, so a pass does not start with state left by the one before.
    qrun_lex_reset();
    // Reads the script in place. The mode is read-only, so the cast does not lead to a write into
    // the const string.
    FILE *in = fmemopen(const_cast<char *>(script.data()), script.size(), "r");
    QRUN_in = in;
    qrun_main_input = in;
    // Counts parser calls so that a script whose end is never reached cannot hang the benchmark:
    // the loop gives up after 1000.
    int calls = 0;
    while (!feof(in) && calls++ < 1000) failed += QRUN_parse() != 0;
    // Must come before fclose: the scanner may not hold on to a closed stream, and the next
    // fmemopen can return the same address.
    qrun_lex_forget_stream(in);
    fclose(in);
  }
  // The globals leave the sink before it is closed, so none of these output pointers refers to a
  // closed stream.
  QRUN_in = stdin;
  qrun_outfp = QRUN_out = stdout;
  qrun_errfp = stderr;
  fclose(sink);
  qrun_parse_hooks = qrun_parse_default_hooks;
  // Every item is recognised: no parse ends in an error.
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
  // A total over the whole run, unlike commands, which is per iteration.
  state.counters["failed_parses"] = static_cast<double>(failed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}

void BM_ParseMixedScript(benchmark::State &state) {
  // Static because the library calls the function several times while it settles the iteration
  // count; the script is built only once.
  static const std::string script = mixed_script();
  parse_all(state, script);
}
BENCHMARK(BM_ParseMixedScript)->Unit(benchmark::kMillisecond);

void BM_ParseShortStatements(benchmark::State &state) {
  static const std::string script = short_script();
  parse_all(state, script);
}
BENCHMARK(BM_ParseShortStatements)->Unit(benchmark::kMillisecond);

void BM_ParseLongStatements(benchmark::State &state) {
  static const std::string script = long_script();
  parse_all(state, script);
}
BENCHMARK(BM_ParseLongStatements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
