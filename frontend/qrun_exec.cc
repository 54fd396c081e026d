#include "frontend/qrun_exec.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_txn.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "public/generic/tpe_numfmt.h"
#include "public/generic/tpe_scalar.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/tpe_errcode.h"

sqlda_t *qrun_out_sqlda = nullptr;
int16_t qrun_out_columns = 50;
sqlda_t *qrun_in_sqlda = nullptr;
sqlda_t *qrun_prev_row = nullptr;
int16_t *qrun_prev_ind = nullptr;
int32_t qrun_row_count = 0;
FILE *qrun_param_input = nullptr;

namespace {

constexpr int16_t NAME_LEN = 65;
// What the statement reports when an interrupt ends its parameter
// questions, as an interrupted request does: "Query aborted on user request".
constexpr int32_t LONG_BLOCK = 65504;  // a BINARY piece of 65,500 bytes with its count word
constexpr int32_t OWN_BLOCK_MIN = 65500;

// The batch machinery's state: where each column's rows lie, which blocks
// are the columns' own, and the walk through the last fetch.
struct exec_batch_t {
  bool laid_out = false;  // buffers of the current result exist
  int32_t rows = 0;       // rows per fetch
  int32_t next = 0;       // index of the next row of the batch
  int32_t left = 0;       // rows of the batch not yet walked
  bool held = false;      // the last fetch's code is held back
  int32_t held_code = 0;  // ... and this is it
  int16_t columns = 0;    // columns laid out
  void **base = nullptr;  // per column, the start of its value rows
  int16_t **ind_base = nullptr;
  void **own = nullptr;  // per column, its own block (long VARCHAR and binary columns), or null
  int16_t capacity = 0;  // entries in base, ind_base and own
};

exec_batch_t batch;
char *pool = nullptr;
int64_t pool_offset = 0;

qrun_settings_t *settings() { return qrun_settings; }
bool autocommit() { return settings() && settings()->autocommit; }

void exit_fatal(FILE *fp, const char *text) {
  fputs(text, fp);
  fflush(fp);
  os_program_exit(1);
}

int64_t type_size(const sqlda_t *area, int i) {
  int64_t s = sql_type_size(area->type[i], area->length[i]);
  return s > 0 ? s : 0;
}

// Bytes a column's buffer needs per row: its storage size, and never less
// than the stride the fetch writes with.
int64_t slot_size(const sqlda_t *area, int i) {
  int64_t s = type_size(area, i);
  int64_t stride = area->length[i] > 0 ? area->length[i] : 0;
  return s > stride ? s : stride;
}

void ensure_batch_capacity(int16_t n) {
  if (n <= batch.capacity) return;
  os_free(batch.base);
  os_free(batch.ind_base);
  os_free(batch.own);
  size_t k = static_cast<size_t>(n);
  batch.base = static_cast<void **>(report_calloc(k * sizeof(void *)));
  batch.ind_base = static_cast<int16_t **>(report_calloc(k * sizeof(int16_t *)));
  batch.own = static_cast<void **>(report_calloc(k * sizeof(void *)));
  batch.capacity = n;
}

// Long VARCHAR and binary columns get a block of their own; all others share the pool.
bool has_own_block(const sqlda_t *area, int i) {
  int t = area->type[i];
  return (t == SQL_BINARY || t == SQL_VARCHAR || t == SQL_VARBINARY) && type_size(area, i) > OWN_BLOCK_MIN;
}

// The pool a batch of `rows` rows fills, laid out as qrun_fetch_alloc and
// qrun_pool_alloc lay it out.
int64_t pool_need(const sqlda_t *area, int64_t rows) {
  auto block = [](int64_t bytes) { return (bytes & ~static_cast<int64_t>(7)) + 8; };
  int64_t need = 8;
  for (int i = 0; i < area->columns; i++) {
    if (!has_own_block(area, i)) need += block(rows * slot_size(area, i));
    need += block(rows * 2);
  }
  return need;
}

int32_t rows_per_fetch(const sqlda_t *area) {
  int64_t rows = settings() ? settings()->fetch_rows : -1;
  if (rows <= 0) {
    int64_t sum = 0;
    for (int i = 0; i < area->columns; i++) sum += report_declared_length(area, i);
    sum += area->columns;
    rows = sum > 0 ? 5000 / sum : QRUN_FETCH_MAX_ROWS;
  }
  if (rows > QRUN_FETCH_MAX_ROWS) rows = QRUN_FETCH_MAX_ROWS;
  if (rows < 1) rows = 1;
  // Fewer rows per fetch rather than a pool overflow; a row too wide even
  // alone is refused before the first fetch (pool_refusal).
  while (rows > 1 && pool_need(area, rows) > QRUN_FETCH_POOL_SIZE) rows--;
  return static_cast<int32_t>(rows);
}

// 0, or TPE_ERR_BUFLEN_TOO_HIGH in qrun_sqlca with the row's size and the
// pool's when a single row of the area does not fit the fetch pool.
int32_t pool_refusal(const sqlda_t *area) {
  int64_t need = pool_need(area, 1);
  if (need <= QRUN_FETCH_POOL_SIZE) return 0;
  qrun_sqlca.sqlcode = TPE_ERR_BUFLEN_TOO_HIGH;
  qrun_sqlca.msg[0] = 0;
  tpe_sqlca_set_errmsg(&qrun_sqlca);
  snprintf(qrun_sqlca.msg, sizeof qrun_sqlca.msg,
           "SQLDA buffer length too high: a row of this result needs %lld bytes, the fetch buffers hold %d",
           static_cast<long long>(need), QRUN_FETCH_POOL_SIZE);
  qrun_sqlca.msg_len = static_cast<int16_t>(strlen(qrun_sqlca.msg));
  return qrun_sqlca.sqlcode;
}

void free_own_blocks() {
  for (int16_t i = 0; i < batch.columns && batch.own; i++) {
    os_free(batch.own[i]);
    batch.own[i] = nullptr;
  }
}

void reset_batch_state() {
  free_own_blocks();
  batch.laid_out = false;
  batch.rows = batch.next = batch.left = 0;
  batch.held = false;
  batch.held_code = 0;
  batch.columns = 0;
}

bool is_query_word(const char *w) { return strcmp(w, "select") == 0 || strcmp(w, "with") == 0; }

// The first two words, lower-cased (A to Z only), each at most 255 characters.
void first_words(const char *text, char *w1, char *w2) {
  const char *p = text;
  while (*p && strchr("\t\n\r (-;", *p)) p++;
  char *outs[2] = {w1, w2};
  for (int k = 0; k < 2; k++) {
    int n = 0;
    while (*p && !strchr(" \t\n\r", *p)) {
      char c = *p++;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (n < 255) outs[k][n++] = c;
    }
    outs[k][n] = '\0';
    while (*p && strchr(" \t\n\r", *p)) p++;
  }
}

void write_out(const char *text) { fputs(text, qrun_outfp); }

// DISPLAY COST: the server's estimates are natural logarithms.
void show_cost(const sql_ca_t &saved) {
  auto as_int = [](double ln) -> int64_t {
    double e = 0;
    sql_fn_exp(&ln, &e);
    if (!(e < 2147483647.0)) return INT32_MAX;
    return static_cast<int64_t>(e);
  };
  char buf[96];
  write_out("\n");
  write_out(" Estimated Cost Values :\n");
  write_out(" -----------------------\n");
  int64_t cost = as_int(saved.cost);
  if (cost == 0)
    write_out(" COST        : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " COST        : %d\n", static_cast<int>(cost));
    write_out(buf);
  }
  int64_t card = as_int(saved.cardinality);
  if (card == 0)
    write_out(" CARDINALITY : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " CARDINALITY : %d\n", static_cast<int>(card));
    write_out(buf);
  }
  if (saved.tree_size == 0)
    write_out(" TREE SIZE   : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " TREE SIZE   : %u\n", saved.tree_size);
    write_out(buf);
  }
  write_out("\n");
}

void map_catalog_types(sqlda_t *area) {
  for (int i = 0; i < area->columns && i < area->used; i++) {
    if (area->type[i] == SQL_CATCHAR) area->type[i] = SQL_CHAR;
    if (area->type[i] == SQL_CATVARCHAR) area->type[i] = SQL_VARCHAR;
  }
}

void free_input_area() {
  if (qrun_in_sqlda) qrun_free_param_sqlda(qrun_in_sqlda);
  qrun_in_sqlda = nullptr;
}

int32_t fail_with_rollback(int32_t code) {
  free_input_area();
  return qrun_error_rollback(code);
}

// Builds qrun_prev_row after the describe: same types, lengths and names,
// value buffers of their storage size.
int32_t build_prev_row(const sqlda_t *out) {
  if (qrun_prev_row) {
    for (int i = 0; i < qrun_prev_row->columns; i++) os_free(qrun_prev_row->data[i]);
    sqlda_free(qrun_prev_row);
    qrun_prev_row = nullptr;
  }
  os_free(qrun_prev_ind);
  qrun_prev_ind = nullptr;
  int16_t n = out->columns;
  qrun_prev_row = sqlda_alloc(n, NAME_LEN);
  if (!qrun_prev_row) return TPE_ERR_NO_MEMORY;
  qrun_prev_ind = static_cast<int16_t *>(report_calloc(static_cast<size_t>(n) * sizeof(int16_t)));
  qrun_prev_row->used = n;
  qrun_prev_row->rows = 1;
  for (int i = 0; i < n; i++) {
    qrun_prev_row->type[i] = out->type[i];
    qrun_prev_row->length[i] = out->length[i];
    if (out->attr5) qrun_prev_row->attr5[i] = out->attr5[i];
    if (out->attr6) qrun_prev_row->attr6[i] = out->attr6[i];
    if (out->names && out->names[i]) snprintf(qrun_prev_row->names[i], NAME_LEN, "%s", out->names[i]);
    if (out->text1 && out->text1[i]) snprintf(qrun_prev_row->text1[i], SQLDA_TEXT_SIZE, "%s", out->text1[i]);
    if (out->text2 && out->text2[i]) snprintf(qrun_prev_row->text2[i], SQLDA_TEXT_SIZE, "%s", out->text2[i]);
    qrun_prev_row->data[i] = report_calloc(static_cast<size_t>(type_size(out, i)) + 1);
    qrun_prev_row->indicator[i] = &qrun_prev_ind[i];
  }
  return 0;
}

// The error of a result that ends before anything was taken.
int32_t abandon_result(int32_t code) {
  qrun_show_sql_error();
  sql_ca_t keep = qrun_sqlca;
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  if (autocommit()) qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
  qrun_sqlca = keep;
  qrun_fetch_free();
  qrun_row_count = 0;
  qrun_page_lines = 0;
  free_input_area();
  return code;
}

// Steps 12 to 14 of a statement without a result set.
int32_t finish_statement(bool is_query, bool is_call, const char *w1, const char *w2, bool *result) {
  if (!is_query && !is_call) {
    if (qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, qrun_out_sqlda, &qrun_sqlca) &&
        qrun_sqlca.sqlcode != TPE_SQL_NO_MORE_ROWS)
      return fail_with_rollback(qrun_sqlca.sqlcode);
    if (qrun_in_sqlda) write_out("\n");
  } else if (is_call) {
    int rc = qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, qrun_out_sqlda, &qrun_sqlca);
    if (rc && (qrun_in_sqlda || qrun_sqlca.sqlcode != TPE_SQL_NO_MORE_ROWS))
      return fail_with_rollback(qrun_sqlca.sqlcode);
    if (qrun_in_sqlda) {
      int32_t r = qrun_print_out_params(qrun_in_sqlda);
      if (r) {
        free_input_area();
        return r;
      }
    }
  }
  int32_t processed = qrun_sqlca.sqlerrd[2];
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, false);
  if (autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    int32_t code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
    free_input_area();
    return code;
  }
  bool dml = strcmp(w1, "insert") == 0 || strcmp(w1, "delete") == 0 || strcmp(w1, "update") == 0;
  bool statistics = strcmp(w1, "update") == 0 && strcmp(w2, "statistics") == 0;
  if (is_call) {
    write_out("0 records returned\n");
    if (result) *result = true;
  } else if (result) {
    *result = !(dml && !statistics && processed <= 0);
  } else if (dml && !statistics) {
    char buf[96];
    const char *verb = w1[0] == 'i' ? "inserted" : (w1[0] == 'd' ? "deleted" : "updated");
    snprintf(buf, sizeof buf, "%d record%s %s.\n", processed, processed == 1 ? "" : "s", verb);
    write_out(buf);
  }
  free_input_area();
  return 0;
}

// The result path of a query, or of a call whose describe reported columns.
int32_t run_result(bool is_call, const char *w1, bool *result) {
  sqlda_t *out = qrun_out_sqlda;
  if (qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, out, &qrun_sqlca))
    return fail_with_rollback(qrun_sqlca.sqlcode);
  if (pool_refusal(out)) return abandon_result(qrun_sqlca.sqlcode);
  int32_t rc = build_prev_row(out);
  if (rc) {
    free_input_area();
    return rc;
  }
  compute_bind(out);
  report_bind_columns(out);
  qrun_terminal_memo_t terminal_memo;
  qrun_row_count = 0;
  // The quit flag is the command's: an interrupt during the requests above
  // (where the same-host channel carries no cancel) ends the printing too.
  qrun_page_lines = 0;
  bool printing = result ? false : (settings() ? settings()->print_results != 0 : true);

  int32_t kept_code = 0;
  sql_ca_t kept_ca;
  for (;;) {
    if (qrun_fetch_alloc(out)) {
      // A result read to its end may have its next batch on the way while
      // this one prints; an IF condition stops at its first row.
      qrun_rt_fetch_ahead(result == nullptr);
      qrun_db_if->fetch(qrun_cur_conn, out, &qrun_sqlca);
      qrun_rt_fetch_ahead(false);
      int32_t code = qrun_sqlca.sqlcode;
      if (code != 0 && code != TPE_SQL_NO_MORE_ROWS) {
        kept_code = code;
        kept_ca = qrun_sqlca;
        if (qrun_sqlca.sqlerrd[3] == 0 && qrun_row_count == 0) return abandon_result(code);
      }
    }
    if (!qrun_fetch_next(out)) break;
    if (result && qrun_row_count > 0) {
      qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
      break;
    }
    qrun_row_count++;
    if (printing) {
      if (qrun_row_count == 1 && !qrun_quit_flag) report_headings(out);
      if (!qrun_quit_flag) break_row_step(out);
      if (!qrun_quit_flag && report_row(out)) {
        int32_t code = qrun_sqlca.sqlcode;
        if (qrun_row_count == 1) {
          qrun_row_count = 0;
          return abandon_result(code);
        }
        kept_code = code;
        kept_ca = qrun_sqlca;
        qrun_row_count--;
        break;
      }
    }
    if (qrun_quit_flag) {
      qrun_row_count = 0;
      qrun_quit_flag = 0;
      qrun_page_lines = 0;
      qrun_fetch_free();
      qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
      free_input_area();
      if (autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
        int32_t code = qrun_sqlca.sqlcode;
        qrun_show_sql_error();
        return code;
      }
      return 0;
    }
    // Only a BREAK's output reads the last printed row, and the kind cannot
    // change while a result prints; without one the copy is wasted work.
    if (report_break.kind != BREAK_NONE) qrun_copy_prev_row(out);
  }

  if (is_call && qrun_in_sqlda) {
    int32_t r = qrun_print_out_params(qrun_in_sqlda);
    if (r) {
      qrun_fetch_free();
      free_input_area();
      return r;
    }
  }
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  // A remembered fetch or long-value error rolls the work back below; a
  // commit here would make that roll-back empty.
  if (autocommit() && kept_code == 0 && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    int32_t code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
    qrun_fetch_free();
    free_input_area();
    return code;
  }
  qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
  if (printing) {
    if (break_end_of_result(qrun_row_count > 0)) {
      qrun_fetch_reset();
      free_input_area();
      return 0;
    }
  }
  qrun_sqlca.sqlcode = 0;
  if (result) {
    *result = qrun_row_count > 0;
  } else {
    char buf[96];
    snprintf(buf, sizeof buf, "%d record%s %s\n", qrun_row_count, qrun_row_count == 1 ? "" : "s",
             strcmp(w1, "call") == 0 ? "returned" : "selected");
    qrun_print(buf, 3);
  }
  qrun_fetch_free();
  qrun_row_count = 0;
  qrun_page_lines = 0;
  free_input_area();
  if (kept_code) {
    qrun_sqlca = kept_ca;
    qrun_show_sql_error();
    if (autocommit()) qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
    qrun_sqlca = kept_ca;
    return kept_code;
  }
  return 0;
}

}  // namespace

// --- one statement --------------------------------------------------------------------

int32_t qrun_exec_sql(const char *text, bool *result) {
  qrun_sqlca.sqlcode = 0;
  qrun_ensure_connection(qrun_conn_table, qrun_cur_conn, &qrun_sqlca);
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
    return 0;
  }
  if (!text || !*text) return 0;
  if (strlen(text) > static_cast<size_t>(QRUN_STMT_MAX)) {
    exit_fatal(qrun_outfp, "statement too long \n");
    return 0;
  }
  if (autocommit() && qrun_db_if->set_isolation(qrun_cur_conn, settings()->default_isolation, &qrun_sqlca)) {
    int32_t code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
    return code;
  }
  qrun_sqlca.cost = -13.815511;
  qrun_sqlca.cardinality = -13.815511;
  qrun_sqlca.tree_size = 0;
  if (qrun_db_if->prepare(qrun_cur_conn, text, &qrun_sqlca)) {
    qrun_echo_failed_statement(text, qrun_sqlca.sqlerrd[4]);
    return qrun_error_rollback(qrun_sqlca.sqlcode);
  }
  sql_ca_t saved = qrun_sqlca;
  if (!qrun_out_sqlda) {
    qrun_out_sqlda = sqlda_alloc(qrun_out_columns, NAME_LEN);
    if (!qrun_out_sqlda) return TPE_ERR_NO_MEMORY;
  }
  char w1[256], w2[256];
  first_words(text, w1, w2);
  bool is_query = is_query_word(w1);
  bool is_call = strcmp(w1, "call") == 0 || w1[0] == '?';

  if (settings() && settings()->display_cost) show_cost(saved);

  int16_t count = 0;
  if (qrun_db_if->get_column_count(qrun_cur_conn, &count, &qrun_sqlca))
    return qrun_error_rollback(qrun_sqlca.sqlcode);
  if (count == 0) is_query = false;

  if (qrun_build_input_sqlda(&qrun_in_sqlda)) {
    tpe_sqlca_set_errmsg(&qrun_sqlca);
    qrun_show_sql_error();
    free_input_area();
    return qrun_sqlca.sqlcode;
  }
  if (qrun_in_sqlda) {
    qrun_prompt_params(qrun_in_sqlda, &qrun_sqlca);
    if (qrun_sqlca.sqlcode != 0) {
      int32_t code = qrun_sqlca.sqlcode;
      qrun_show_sql_error();
      free_input_area();
      return code;
    }
  }
  if (!is_query && !is_call) return finish_statement(false, false, w1, w2, result);

  sqlda_t *out = qrun_out_sqlda;
  out->columns = qrun_out_columns;
  if (qrun_db_if->describe(qrun_cur_conn, out, is_call, &qrun_sqlca) == 0 && out->used < 0) {
    int16_t n = static_cast<int16_t>(-out->used);
    qrun_out_columns = n;
    if (qrun_regrow_sqlda(&qrun_out_sqlda, n)) {
      free_input_area();
      return TPE_ERR_NO_MEMORY;
    }
    out = qrun_out_sqlda;
    qrun_db_if->describe(qrun_cur_conn, out, is_call, &qrun_sqlca);
  }
  if (qrun_sqlca.sqlcode != 0) {
    sqlda_free(qrun_out_sqlda);
    qrun_out_sqlda = nullptr;
    return fail_with_rollback(qrun_sqlca.sqlcode);
  }
  map_catalog_types(out);
  if (out->used > 0) {
    out->columns = out->used;
    return run_result(is_call, w1, result);
  }
  return finish_statement(is_query, is_call, w1, w2, result);
}

// --- fetch machinery --------------------------------------------------------------------

void *qrun_pool_alloc(int64_t bytes) {
  if (!pool) {
    pool = static_cast<char *>(os_calloc(QRUN_FETCH_POOL_SIZE));
    if (!pool) {
      exit_fatal(qrun_errfp, "No Mem.\n");
      return nullptr;
    }
  }
  if (pool_offset == 0) pool_offset = 8;
  int64_t block = (bytes & ~static_cast<int64_t>(7)) + 8;
  if (bytes < 0 || pool_offset + block > QRUN_FETCH_POOL_SIZE) {
    exit_fatal(qrun_errfp, "Tuple size too high\n");
    return nullptr;
  }
  void *p = pool + pool_offset;
  pool_offset += block;
  return p;
}

int32_t qrun_fetch_alloc(sqlda_t *area) {
  if (!batch.laid_out) {
    reset_batch_state();
    int16_t n = area->columns;
    ensure_batch_capacity(n);
    batch.rows = rows_per_fetch(area);
    pool_offset = 0;
    for (int16_t i = 0; i < n; i++) {
      int64_t s = slot_size(area, i);
      void *block;
      if (has_own_block(area, i)) {
        block = os_calloc(static_cast<size_t>(batch.rows * s));
        if (!block) {
          exit_fatal(qrun_errfp, "No Mem.\n");
          return 0;
        }
        batch.own[i] = block;
      } else {
        block = qrun_pool_alloc(batch.rows * s);
        if (!block) return 0;
      }
      batch.base[i] = block;
      batch.ind_base[i] = static_cast<int16_t *>(qrun_pool_alloc(batch.rows * 2));
      if (!batch.ind_base[i]) return 0;
      area->data[i] = batch.base[i];
      area->indicator[i] = batch.ind_base[i];
    }
    batch.columns = n;
    area->rows = static_cast<int16_t>(batch.rows);
    batch.laid_out = true;
    return 1;
  }
  if (batch.left > 0) return 0;
  if (batch.held && batch.held_code != 0) {
    qrun_sqlca.sqlcode = batch.held_code;
    return 0;
  }
  batch.held = false;
  for (int16_t i = 0; i < batch.columns && i < area->columns; i++) {
    area->data[i] = batch.base[i];
    area->indicator[i] = batch.ind_base[i];
  }
  return 1;
}

int32_t qrun_fetch_next(sqlda_t *area) {
  if (!batch.held) {
    batch.held = true;
    batch.held_code = qrun_sqlca.sqlcode;
    qrun_sqlca.sqlcode = 0;
    int32_t got = qrun_sqlca.sqlerrd[3];
    // A batch can never hold more rows than its buffers.
    if (got > batch.rows) got = batch.rows;
    batch.left = got > 0 ? got : 0;
    batch.next = 0;
  }
  if (batch.left <= 0 || !batch.laid_out) {
    qrun_sqlca.sqlcode = batch.held_code;
    return 0;
  }
  // The counts in locals: the stores through the area's arrays could
  // otherwise be taken to change them, and each column would read them again.
  const int64_t next = batch.next;
  const int16_t columns = batch.columns < area->columns ? batch.columns : area->columns;
  void **data = area->data;
  int16_t **indicator = area->indicator;
  const int32_t *length = area->length;
  for (int16_t i = 0; i < columns; i++) {
    int64_t stride = length[i] > 0 ? length[i] : 0;
    data[i] = static_cast<char *>(batch.base[i]) + next * stride;
    indicator[i] = batch.ind_base[i] + next;
  }
  batch.next++;
  batch.left--;
  return 1;
}

void qrun_fetch_free() {
  os_free(qrun_prev_ind);
  qrun_prev_ind = nullptr;
  if (qrun_prev_row) {
    for (int i = 0; i < qrun_prev_row->columns; i++) os_free(qrun_prev_row->data[i]);
    sqlda_free(qrun_prev_row);
  }
  // The next result builds its own; freeing this one again would be a double free.
  qrun_prev_row = nullptr;
  report_unbind_columns();
  reset_batch_state();
}

void qrun_fetch_reset() {
  qrun_row_count = 0;
  qrun_quit_flag = 0;
  qrun_page_lines = 0;
  qrun_fetch_free();
}

void qrun_copy_prev_row(const sqlda_t *area) {
  if (!qrun_prev_row) return;
  for (int i = 0; i < area->columns && i < qrun_prev_row->columns; i++) {
    int64_t s = type_size(area, i);
    if (s > 0 && area->data[i]) memcpy(qrun_prev_row->data[i], area->data[i], static_cast<size_t>(s));
    qrun_prev_ind[i] = area->indicator[i] ? area->indicator[i][0] : 0;
  }
}

int32_t qrun_regrow_sqlda(sqlda_t **area, int16_t n) {
  sqlda_free(*area);
  *area = sqlda_alloc(n, NAME_LEN);
  if (!*area) return TPE_ERR_NO_MEMORY;
  (*area)->columns = n;
  return 0;
}

int qrun_get_long_piece(const void *value, int column, char *buffer, int size, int offset, int *length,
                        int target_type) {
  sql_ca_t ca;
  int32_t len = 0;
  qrun_db_if->get_data(qrun_cur_conn, static_cast<const char *>(value), offset, column, target_type, buffer,
                       size, &len, &ca);
  *length = len;
  if (len == -1 && size > 0) buffer[0] = '\0';
  if (ca.sqlcode != 0) {
    qrun_sqlca.sqlcode = ca.sqlcode;
    memcpy(qrun_sqlca.msg, ca.msg, sizeof ca.msg);
    qrun_sqlca.msg_len = ca.msg_len;
    return 1;
  }
  return qrun_sqlca.sqlcode != 0;
}

// --- parameters -----------------------------------------------------------------------------

namespace {

FILE *answer_input() { return qrun_param_input ? qrun_param_input : stdin; }

void chomp(char *s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

struct type_line_t {
  sql_type_t type;
  const char *line;
};

const type_line_t type_lines[] = {
    {SQL_NUMERIC, "Type: NUMERIC \n"},
    {SQL_MONEY, "Type: MONEY\n"},
    {SQL_TIMESTAMP, "Type: TIMESTAMP\n"},
    {SQL_SMALLINT, "Type: SMALLINT \n"},
    {SQL_INTEGER, "Type: INTEGER\n"},
    {SQL_REAL, "Type: REAL\n"},
    {SQL_DOUBLE, "Type: DOUBLE PRECSION\n"},
    {SQL_DATE, "Type: DATE\n"},
    {SQL_TIME, "Type: TIME\n"},
    {SQL_TINYINT, "Type: TINYINT\n"},
    {SQL_BINARY, "Type: BINARY\n"},
    {SQL_BIT, "Type: BIT\n"},
    {SQL_LVARCHAR, "Type: LVARCHAR\n"},
    {SQL_LVARBINARY, "Type: LVARBINARY\n"},
    {SQL_BIGINT, "Type: BIGINT\n"},
    {SQL_BLOB, "Type: BLOB\n"},
    {SQL_CLOB, "Type: CLOB\n"},
    {SQL_NLVARCHAR, "Type: NLVARCHAR\n"},
    {SQL_NCLOB, "Type: NCLOB\n"},
    {SQL_VARBINARY, "Type: VARBINARY\n"},
    {SQL_CHAR, "Type: CHAR \n"},
    {SQL_CATCHAR, "Type: CHAR \n"},
    {SQL_CATVARCHAR, "Type: CHAR \n"},
    {SQL_VARCHAR, "Type: CHAR \n"},
};

const char *type_line(int t) {
  for (const auto &l : type_lines)
    if (l.type == t) return l.line;
  return "";
}

bool yes(const char *answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

void conversion_failed(sql_ca_t *ca, int code) {
  ca->sqlcode = code ? code : TPE_ERR_BAD_TYPES;
  snprintf(ca->msg, sizeof ca->msg, "Inconsistent types");
  ca->msg_len = static_cast<int16_t>(strlen(ca->msg));
}

char *answer_buffer() {
  static char *buf = nullptr;
  if (!buf) buf = static_cast<char *>(report_calloc(QRUN_PARAM_VALUE_MAX + 2));
  return buf;
}

// At a terminal the answer is typed through the line editor, like any line;
// a terminal that no editor reads is waited for, so that an interrupt ends
// the wait. Null at the end of input or after an interrupt.
char *read_answer_line(char *out, int32_t size, FILE *in) {
  if (qrun_edit_reads(in)) return qrun_edit_answer(out, size);
  if (qrun_is_terminal(in) && !qrun_wait_terminal_fd(fileno(in))) return nullptr;
  return qrun_read_answer_line(out, size, in);
}

// The statement ends at an interrupt as a request that it stopped would.
void answers_interrupted(sql_ca_t *ca) {
  ca->sqlcode = TPE_ERR_ABORTED;
  ca->msg[0] = '\0';
  ca->msg_len = 0;
  tpe_sqlca_set_errmsg(ca);
}

// Asks the question and reads its answer -> false when an interrupt came
// (before the question, which is then not asked, or while it was answered):
// the answer, whatever was typed, is then empty, and the questions end.
bool ask(const char *question, char *out, int32_t size) {
  out[0] = '\0';
  if (qrun_command_interrupted()) return false;
  FILE *in = answer_input();
  qrun_edit_question(in, question);
  if (qrun_read_answer(out, size)) return true;
  out[0] = '\0';
  // The editor ends an interrupted line itself.
  if (!qrun_edit_reads(in)) write_out("\n");
  return false;
}

}  // namespace

bool qrun_read_answer(char *out, int32_t size) {
  if (size <= 0) return !qrun_command_interrupted();
  out[0] = '\0';
  FILE *in = answer_input();
  if (!read_answer_line(out, size, in)) {
    out[0] = '\0';  // end of input: an empty answer
    return !qrun_command_interrupted();
  }
  chomp(out);
  if (out[0] != '\0') return !qrun_command_interrupted();
  if (!read_answer_line(out, size, in)) {
    out[0] = '\0';
    return !qrun_command_interrupted();
  }
  chomp(out);
  ungetc('\n', in);
  return !qrun_command_interrupted();
}

bool qrun_ask_null(bool *is_null) {
  char answer[128];
  bool answered = ask("Is null (Y/N): ", answer, sizeof answer);
  *is_null = answered && yes(answer);
  return answered;
}

int32_t qrun_build_input_sqlda(sqlda_t **area) {
  tpe_clear_sqlca(&qrun_sqlca);
  *area = nullptr;
  sqlda_t *probe = sqlda_alloc(1, 0);
  if (!probe) {
    qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
    return -1;
  }
  if (qrun_db_if->describe_param(qrun_cur_conn, probe, &qrun_sqlca)) {
    sqlda_free(probe);
    return -1;
  }
  int16_t n = probe->used < 0 ? static_cast<int16_t>(-probe->used) : probe->used;
  sqlda_free(probe);
  if (n == 0) return 0;
  sqlda_t *in = sqlda_alloc(n, NAME_LEN);
  if (!in) {
    qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
    return -1;
  }
  if (qrun_db_if->describe_param(qrun_cur_conn, in, &qrun_sqlca)) {
    sqlda_free(in);
    return -1;
  }
  in->columns = n;
  for (int i = 0; i < n; i++) {
    int t = in->type[i];
    if (t < SQL_TYPE_MIN || t > SQL_TYPE_MAX || t == SQL_TYPE19 || t == SQL_TYPE20) {
      write_out("Found invalid parameter data type\n");
      // An error the caller can show, not an empty "error(0)" and success.
      qrun_sqlca.sqlcode = TPE_ERR_BAD_SQLDA;
      qrun_free_param_sqlda(in);
      return -1;
    }
    int32_t size = report_param_size(t);
    in->data[i] = os_calloc(static_cast<size_t>(size));
    in->indicator[i] = static_cast<int16_t *>(os_calloc(2));
    if (!in->data[i] || !in->indicator[i]) {
      qrun_sqlca.sqlcode = TPE_ERR_NO_MEMORY;
      qrun_free_param_sqlda(in);
      return -1;
    }
    in->length[i] = size;
  }
  in->rows = 1;
  *area = in;
  return 0;
}

void qrun_prompt_params(sqlda_t *area, sql_ca_t *ca) {
  char *value = answer_buffer();
  char buf[128];
  // A value refused in a script or piped input still has the answers of the
  // later parameters behind it: they are read (and dropped) so that none of
  // them runs as a command. At a terminal the refusal shows at once.
  const bool drain = !qrun_is_terminal(answer_input());
  int refused = 0;
  auto refuse = [&](int rc) {
    if (refused == 0) refused = rc ? rc : TPE_ERR_BAD_TYPES;
    return !drain;
  };
  for (int i = 0; i < area->columns; i++) {
    int t = area->type[i];
    if (area->attr22 && area->attr22[i] == 4) {
      area->length[i] = 65501;
      continue;
    }
    write_out("\nEnter value for: ");
    snprintf(buf, sizeof buf, "\nParameter: %d\n", i + 1);
    write_out(buf);
    write_out(type_line(t));
    int32_t prec = area->attr5 ? area->attr5[i] : 0;
    int32_t scale = area->attr6 ? area->attr6[i] : 0;
    if (t == SQL_NUMERIC || t == SQL_MONEY || t == SQL_TIMESTAMP)
      snprintf(buf, sizeof buf, "Maximum size: (%d,%d)\n", prec, scale);
    else if (t == SQL_CHAR || t == SQL_CATCHAR || t == SQL_CATVARCHAR || t == SQL_VARCHAR)
      snprintf(buf, sizeof buf, "Maxmum size: %d\n", prec);
    else
      snprintf(buf, sizeof buf, "Maximum size: %d\n", prec);
    write_out(buf);
    bool is_null = false;
    if (area->attr9 && area->attr9[i] != 0 && !qrun_ask_null(&is_null)) {
      answers_interrupted(ca);
      return;
    }
    if (is_null) {
      area->indicator[i][0] = -1;
      continue;
    }
    area->indicator[i][0] = 0;
    bool hex = false;
    if (t == SQL_BINARY || t == SQL_LVARBINARY || t == SQL_BLOB || t == SQL_VARBINARY) {
      char answer[128];
      if (!ask("Is value in hexadecimal (Y/N): ", answer, sizeof answer)) {
        answers_interrupted(ca);
        return;
      }
      hex = yes(answer);
    }
    if (!ask("Value: ", value + 1, QRUN_PARAM_VALUE_MAX + 1)) {
      answers_interrupted(ca);
      return;
    }
    write_out("\n");
    int32_t n = static_cast<int32_t>(strlen(value + 1));
    int32_t fixed = 0;
    switch (t) {
      case SQL_NUMERIC:
      case SQL_MONEY:
        fixed = 20;
        break;
      case SQL_SMALLINT:
        fixed = 2;
        break;
      case SQL_INTEGER:
      case SQL_REAL:
      case SQL_DATE:
        fixed = 4;
        break;
      case SQL_DOUBLE:
      case SQL_BIGINT:
        fixed = 8;
        break;
      case SQL_TIME:
        fixed = 6;
        break;
      case SQL_TIMESTAMP:
        fixed = 10;
        break;
      case SQL_TINYINT:
      case SQL_BIT:
        fixed = 1;
        break;
      default:
        break;
    }
    if (refused != 0) continue;
    if (fixed) {
      char conv[32] = {};
      int rc = tpe_dt_convert(SQL_CHAR, n + 1, value + 1, nullptr, t, fixed, conv);
      if (rc) {
        if (refuse(rc)) break;
        continue;
      }
      area->length[i] = fixed;
      memcpy(area->data[i], conv, static_cast<size_t>(fixed));
    } else if (hex) {
      value[0] = 'x';
      int32_t cap = 65500;
      memcpy(area->data[i], &cap, 4);
      int rc = tpe_binary_literal(n + 1, value, area->data[i]);
      if (rc) {
        if (refuse(rc)) break;
        continue;
      }
      area->type[i] = SQL_BINARY;
      area->length[i] = LONG_BLOCK;
    } else {
      // The buffer of this parameter may be smaller than the answer (BINARY
      // answered N keeps its 65,504 bytes; texts get 65,501).
      int32_t cap = report_param_size(t) - 1;
      if (n > cap) n = cap;
      area->type[i] = SQL_CHAR;
      area->length[i] = n + 1;
      memcpy(area->data[i], value + 1, static_cast<size_t>(n));
      static_cast<char *>(area->data[i])[n] = '\0';
    }
  }
  if (refused != 0) conversion_failed(ca, refused);
}

int32_t qrun_print_out_params(sqlda_t *area) {
  char *text = answer_buffer();
  char head[64];
  for (int i = 0; i < area->columns; i++) {
    int16_t mode = area->attr22 ? area->attr22[i] : 1;
    if (mode != 2 && mode != 4) continue;
    int t = area->type[i];
    if (area->indicator && area->indicator[i] && area->indicator[i][0] == -1) {
      // A NULL has no value to convert: its buffer holds nothing the server sent.
      snprintf(text, QRUN_PARAM_VALUE_MAX + 2, "NULL");
    } else if (t == SQL_REAL) {
      float v;
      memcpy(&v, area->data[i], 4);
      tpe_real_to_text(&v, 4, 11, 0, text);
    } else if (t == SQL_DOUBLE) {
      double v;
      memcpy(&v, area->data[i], 8);
      tpe_double_to_text(&v, 8, 19, 0, text);
    } else if (tpe_dt_convert(t, area->length[i], area->data[i], nullptr, SQL_CHAR, 65501, text) != 0) {
      write_out("\nError converting\n");
      return -1;
    }
    snprintf(head, sizeof head,
             mode == 2 ? "\nValue of INOUT param %d = " : "\nValue of OUT param %d = ", i + 1);
    write_out(head);
    write_out(text);
  }
  write_out("\n");
  return 0;
}

void qrun_free_param_sqlda(sqlda_t *area) {
  if (!area) return;
  // An execute answer rewrites `columns` (an open answers 0 for an area
  // without output), so the buffers are found by the columns laid out.
  int n = area->capacity > area->columns ? area->capacity : area->columns;
  for (int i = 0; i < n; i++) {
    os_free(area->data[i]);
    area->data[i] = nullptr;
    os_free(area->indicator[i]);
    area->indicator[i] = nullptr;
  }
  sqlda_free(area);
}

// --- small operations ---------------------------------------------------------------------

void qrun_echo_failed_statement(const char *text, int32_t offset) {
  size_t n = strlen(text);
  char *copy = static_cast<char *>(report_calloc(n + 3));
  for (size_t k = 0; k < n; k++) copy[k] = (text[k] == '\n' || text[k] == '\t') ? ' ' : text[k];
  copy[n] = ';';
  copy[n + 1] = '\n';
  if (offset > QRUN_STMT_MAX) offset = QRUN_STMT_MAX;
  int32_t blanks = offset > 0 ? offset : 0;
  if (qrun_output_is_terminal()) {
    char *shown = static_cast<char *>(report_calloc(qrun_visible_size(n + 2)));
    qrun_visible_copy(shown, copy, n + 2);
    blanks = static_cast<int32_t>(qrun_visible_column(copy, static_cast<size_t>(blanks)));
    qrun_print(shown, 0);
    os_free(shown);
  } else {
    qrun_print(copy, 0);
  }
  os_free(copy);
  char *marker = static_cast<char *>(report_calloc(static_cast<size_t>(blanks) + 3));
  memset(marker, ' ', static_cast<size_t>(blanks));
  marker[blanks] = '*';
  marker[blanks + 1] = '\n';
  qrun_print(marker, 0);
  os_free(marker);
}

const char *qrun_pair_text(int16_t a, int16_t b) {
  static char text[32];
  snprintf(text, sizeof text, "(%d,%d)", a, b);
  return text;
}

int qrun_ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
