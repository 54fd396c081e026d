// The report writer's throughput: qrun_exec_sql over an in-memory database
// that serves 100,000 rows of (INTEGER, VARCHAR(20), NUMERIC(12,2), DATE),
// printed to /dev/null at LINESIZE 78; plain, and with BREAK and COMPUTE SUM.
// Reports rows per second and heap allocations per row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_var.h"
#include "frontend/report/report_break.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"

namespace {

int64_t allocations = 0;
constexpr int32_t ROWS = 100000;

// Serves the rows straight into the fetch buffers; allocates nothing.
class memory_db_t : public db_if_t {
 public:
  // Number of the next row to serve. prepare sets it to 0, so running the statement again delivers
  // the full 100,000 rows.
  int32_t next = 0;
  tpe_numeric_t amounts[16];
  tpe_date_t days[16];

  memory_db_t() {
    for (int i = 0; i < 16; i++) {
      char text[32];
      // Gives 1000.00, 1037.03 and so on up to 1555.45.
      snprintf(text, sizeof text, "%d.%02d", 1000 + i * 37, i * 3);
      // Converted once here, so that fetch only copies finished values. The length includes the
      // terminator.
      tpe_dt_convert(SQL_CHAR, static_cast<int32_t>(strlen(text)) + 1, text, nullptr, SQL_NUMERIC, 20,
                     &amounts[i]);
      // Gives sixteen different days: 01/01 for i = 0, 01/13 for i = 12 and 04/16 for i = 15.
      snprintf(text, sizeof text, "%02d/%02d/2020", 1 + i % 12, 1 + i);
      tpe_dt_convert(SQL_CHAR, static_cast<int32_t>(strlen(text)) + 1, text, nullptr, SQL_DATE, 4, &days[i]);
    }
  }
  int connect(const char *, const char *, const char *, const char *, const char *, qrun_conn_rec_t *,
              sql_ca_t *ca) override {
    return done(ca);
  }
  int disconnect(qrun_conn_rec_t *, int, const char *, sql_ca_t *ca) override { return done(ca); }
  int set_autocommit(qrun_conn_rec_t *, bool) override { return 0; }
  int set_isolation(qrun_conn_rec_t *, int, sql_ca_t *ca) override { return done(ca); }
  int prepare(qrun_conn_rec_t *, const char *, sql_ca_t *ca) override {
    next = 0;
    return done(ca);
  }
  int describe(qrun_conn_rec_t *, sqlda_t *area, bool, sql_ca_t *ca) override {
    // The lengths 4, 20, 20 and 4 are also the strides fetch uses to place a row; change them
    // together.
    static const struct {
      const char *name;
      uint16_t type;
      int32_t length, precision;
      int16_t scale;
    } cols[] = {{"id", SQL_INTEGER, 4, 10, 0},
                {"name", SQL_VARCHAR, 20, 20, 0},
                {"amount", SQL_NUMERIC, 20, 12, 2},
                {"day", SQL_DATE, 4, 10, 0}};
    area->used = 4;
    for (int i = 0; i < 4; i++) {
      area->type[i] = cols[i].type;
      area->length[i] = cols[i].length;
      area->attr5[i] = cols[i].precision;
      area->attr6[i] = cols[i].scale;
      snprintf(area->names[i], 65, "%s", cols[i].name);
    }
    return done(ca);
  }
  int get_column_count(qrun_conn_rec_t *, int16_t *count, sql_ca_t *ca) override {
    *count = -1;
    return done(ca);
  }
  int describe_param(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    // Reports no parameters, in keeping with a statement that has none.
    area->used = 0;
    return done(ca);
  }
  int execute(qrun_conn_rec_t *, sqlda_t *, sqlda_t *, sql_ca_t *ca) override { return done(ca); }
  // Fills up to area->rows rows per call, column by column at row n. A short batch ends the data
  // with code 100; if the last batch is exactly full, the next call returns 100 with no rows.
  int fetch(qrun_conn_rec_t *, sqlda_t *area, sql_ca_t *ca) override {
    int32_t n = 0;
    for (; n < area->rows && next < ROWS; n++, next++) {
      int32_t id = next;
      memcpy(static_cast<char *>(area->data[0]) + 4 * n, &id, 4);
      // The longest text is "name 9972", 9 characters, which fits the 20 bytes with its
      // terminator.
      snprintf(static_cast<char *>(area->data[1]) + 20 * n, 20, "name %d", next % 9973);
      memcpy(static_cast<char *>(area->data[2]) + 20 * n, &amounts[next / 1000 % 16], 20);
      // The day changes after 5000 rows, so a break on it sees 20 groups. Index 16 wraps to 0, so
      // the first day returns at row 80000, but neighbouring groups always differ.
      memcpy(static_cast<char *>(area->data[3]) + 4 * n, &days[next / 5000 % 16], 4);
      // A zero indicator marks the value as not null.
      for (int i = 0; i < 4; i++) area->indicator[i][n] = 0;
    }
    ca->sqlcode = n < area->rows ? 100 : 0;
    ca->sqlerrd[3] = n;
    return ca->sqlcode != 0;
  }
  int get_data(qrun_conn_rec_t *, const char *, int32_t, int32_t, int32_t, char *, int32_t, int32_t *length,
               sql_ca_t *ca) override {
    *length = -1;
    return done(ca);
  }
  int close(qrun_conn_rec_t *, sql_ca_t *ca, bool) override { return done(ca); }
  int commit(qrun_conn_rec_t *, sql_ca_t *ca) override { return done(ca); }
  int rollback(qrun_conn_rec_t *, sql_ca_t *ca) override { return done(ca); }
  int set_connection(qrun_conn_rec_t *, const char *, sql_ca_t *ca) override { return done(ca); }

 private:
  static int done(sql_ca_t *ca) {
    ca->sqlcode = 0;
    return 0;
  }
};

// Settings and connection record are static because global pointers keep referring to them after
// the return. The database is only borrowed and must outlive the reports run on it.
void setup(memory_db_t *db) {
  static qrun_settings_t settings;
  static qrun_conn_rec_t rec;
  qrun_settings = qrun_settings_init(&settings);
  settings.autocommit = 1;
  settings.line_size = 78;
  qrun_cur_conn = &rec;
  qrun_db_if = db;
  static FILE *sink = fopen("/dev/null", "w");
  qrun_outfp = sink;
}

void run(benchmark::State &state) {
  memory_db_t db;
  setup(&db);
  // Runs before the count is taken, so allocations made once and then reused do not appear in the
  // figures.
  qrun_exec_sql("select id, name, amount, day from t", nullptr);  // lays out what is kept
  int64_t before = allocations;
  for (auto _ : state) qrun_exec_sql("select id, name, amount, day from t", nullptr);
  double rows = static_cast<double>(state.iterations()) * ROWS;
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
  // Reads as a small fraction: 250 allocations per result would be 0.0025 per row. The counter per
  // result shows such changes more clearly.
  state.counters["allocs_per_row"] = static_cast<double>(allocations - before) / rows;
  state.counters["allocs_per_result"] =
      static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}

}  // namespace

// Counts every heap allocation of the process (operator new ends in calloc
// here) by standing in for glibc's allocation entries.
extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t count, size_t n);
void *__libc_realloc(void *p, size_t n);
// Must not allocate on its own account, as that would call it again.
void *malloc(size_t n) {
  allocations++;
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t n) {
  allocations++;
  return __libc_calloc(count, n);
}
// Counts each call, even one where the block can grow in place.
void *realloc(void *p, size_t n) {
  allocations++;
  return __libc_realloc(p, n);
}
}

static void BM_Report100kRows(benchmark::State &state) { run(state); }
BENCHMARK(BM_Report100kRows)->Unit(benchmark::kMillisecond);

// The break, the sum and the display are global report state. They are set before run and cleared
// after it, so a plain report that follows is not affected.
static void BM_Report100kRowsBreakComputeSum(benchmark::State &state) {
  char *on[] = {const_cast<char *>("day"), nullptr};
  break_set(BREAK_COLUMNS, on, 1, 1);
  char *of[] = {const_cast<char *>("amount"), nullptr};
  char *in[] = {const_cast<char *>("total"), nullptr};
  // Sums amount into the variable total for each group of day; the break above must name the same
  // column.
  compute_set(COMPUTE_SUM, of, in, BREAK_COLUMNS, 1, "day", 1);
  // The four arrays describe two display items side by side: item 0 is the literal Total and item
  // 1 the variable total. An item fills either texts or vars and leaves the other null, and the
  // count of 2 passed below must match.
  int16_t pos[] = {0, 0};
  char *texts[] = {const_cast<char *>("Total"), nullptr};
  char *vars[] = {nullptr, const_cast<char *>("total")};
  char *at[] = {nullptr, nullptr};
  report_set_display(pos, texts, vars, BREAK_COLUMNS, "day", 2, at);
  run(state);
  report_clear_displays();
  compute_clear();
  break_clear();
}
BENCHMARK(BM_Report100kRowsBreakComputeSum)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
