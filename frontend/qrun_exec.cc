// The statement road: one SQL statement from the connection check and the
// prepare through its parameters and describe to the execute, the commit and
// the count of rows it touched; a result set goes on to qrun_exec_result.cc.
#include "frontend/qrun_exec.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec_int.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_txn.h"
#include "frontend/report/report_format.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_scalar.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/tpe_errcode.h"

// Carries one SQL statement through a shared connection and a shared communication area,
// qrun_sqlca, which each database call is handed in turn. qrun_exec_sql prepares the text,
// classifies it by its first words and collects parameter values into qrun_in_sqlda. Statements
// that are neither query nor call go straight to finish_statement; the others are described into
// qrun_out_sqlda first, and those with columns go on to qrun_exec_run_result. The output area
// outlives a statement and is reused by the next, while the input area is released as the
// statement ends here. Values needed later must be copied out of qrun_sqlca before the next call.
sqlda_t *qrun_out_sqlda = nullptr;
// The capacity qrun_out_sqlda is allocated with. describe_result raises it when a result is wider,
// so a later allocation starts at the larger size.
int16_t qrun_out_columns = 50;
sqlda_t *qrun_in_sqlda = nullptr;
int32_t qrun_row_count = 0;

void qrun_exec_write(const char *text) { fputs(text, qrun_outfp); }

void qrun_exec_fatal(FILE *fp, const char *text) {
  fputs(text, fp);
  fflush(fp);
  os_program_exit(1);
}

void qrun_exec_free_input() {
  // The pointer is cleared after the release, so the error paths may call this again, or without
  // parameters, and nothing is freed twice.
  if (qrun_in_sqlda) qrun_free_param_sqlda(qrun_in_sqlda);
  qrun_in_sqlda = nullptr;
}

int32_t qrun_exec_fail_rollback(int32_t code) {
  qrun_exec_free_input();
  return qrun_error_rollback(code);
}

namespace {

bool is_query_word(const char *w) { return strcmp(w, "select") == 0 || strcmp(w, "with") == 0; }

// The first two words, lower-cased (A to Z only), each at most 255 characters.
void first_words(const char *text, char *w1, char *w2) {
  // Leading brackets, dashes and semicolons are skipped with the blanks: "(SELECT a" gives
  // "select" and "a". Both buffers need 256 bytes, and a text with no words leaves both empty.
  const char *p = text;
  while (*p && strchr("\t\n\r (-;", *p)) p++;
  char *outs[2] = {w1, w2};
  for (int k = 0; k < 2; k++) {
    int n = 0;
    // The test of *p has to stay first, because strchr also finds the terminating null and the
    // scan would not stop there by itself.
    while (*p && !strchr(" \t\n\r", *p)) {
      char c = *p++;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // Characters past the 255th are consumed but not stored, so the rest of a long word is not
      // taken for the second word.
      if (n < 255) outs[k][n++] = c;
    }
    outs[k][n] = '\0';
    while (*p && strchr(" \t\n\r", *p)) p++;
  }
}

// DISPLAY COST: the server's estimates are natural logarithms.
void show_cost(const sql_ca_t &saved) {
  auto as_int = [](double ln) -> int64_t {
    double e = 0;
    sql_fn_exp(&ln, &e);
    // The limit is tested before the cast, since a double too large for the integer type has no
    // defined conversion. The negated form catches NaN too. An estimate of 22 is about 3.58
    // billion and becomes INT32_MAX; any negative logarithm is below 1 and is cut to 0.
    if (!(e < 2147483647.0)) return INT32_MAX;
    return static_cast<int64_t>(e);
  };
  char buf[96];
  qrun_exec_write("\n");
  qrun_exec_write(" Estimated Cost Values :\n");
  qrun_exec_write(" -----------------------\n");
  int64_t cost = as_int(saved.cost);
  if (cost == 0)
    qrun_exec_write(" COST        : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " COST        : %d\n", static_cast<int>(cost));
    qrun_exec_write(buf);
  }
  int64_t card = as_int(saved.cardinality);
  if (card == 0)
    qrun_exec_write(" CARDINALITY : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " CARDINALITY : %d\n", static_cast<int>(card));
    qrun_exec_write(buf);
  }
  if (saved.tree_size == 0)
    qrun_exec_write(" TREE SIZE   : Not Available\n");
  else {
    snprintf(buf, sizeof buf, " TREE SIZE   : %u\n", saved.tree_size);
    qrun_exec_write(buf);
  }
  qrun_exec_write("\n");
}

void map_catalog_types(sqlda_t *area) {
  for (int i = 0; i < area->columns && i < area->used; i++) {
    if (area->type[i] == SQL_CATCHAR) area->type[i] = SQL_CHAR;
    if (area->type[i] == SQL_CATVARCHAR) area->type[i] = SQL_VARCHAR;
  }
}

// A statement without a result set: executed (a query without columns is
// not), closed and committed, then its count of rows touched.
int32_t finish_statement(bool is_query, bool is_call, const char *w1, const char *w2, bool *result) {
  if (!is_query && !is_call) {
    // Ending with no more rows is not a failure here: an update that matches nothing goes on to
    // the commit and reports 0 records.
    if (qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, qrun_out_sqlda, &qrun_sqlca) &&
        qrun_sqlca.sqlcode != TPE_SQL_NO_MORE_ROWS)
      return qrun_exec_fail_rollback(qrun_sqlca.sqlcode);
    if (qrun_in_sqlda) qrun_exec_write("\n");
  } else if (is_call) {
    int rc = qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, qrun_out_sqlda, &qrun_sqlca);
    // With parameters any failed call is an error, even one that reports no more rows, so output
    // values are printed only after a successful execute.
    if (rc && (qrun_in_sqlda || qrun_sqlca.sqlcode != TPE_SQL_NO_MORE_ROWS))
      return qrun_exec_fail_rollback(qrun_sqlca.sqlcode);
    if (qrun_in_sqlda) {
      int32_t r = qrun_print_out_params(qrun_in_sqlda);
      if (r) {
        qrun_exec_free_input();
        return r;
      }
    }
  }
  // The row count is taken now because close and commit are given the same qrun_sqlca.
  int32_t processed = qrun_sqlca.sqlerrd[2];
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, false);
  if (qrun_exec_autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    int32_t code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
    qrun_exec_free_input();
    return code;
  }
  bool dml = strcmp(w1, "insert") == 0 || strcmp(w1, "delete") == 0 || strcmp(w1, "update") == 0;
  // UPDATE STATISTICS begins like a row update but touches no rows to report, so it is kept out of
  // the count and of the zero-rows test.
  bool statistics = strcmp(w1, "update") == 0 && strcmp(w2, "statistics") == 0;
  if (is_call) {
    qrun_exec_write("0 records returned\n");
    if (result) *result = true;
  } else if (result) {
    *result = !(dml && !statistics && processed <= 0);
  } else if (dml && !statistics) {
    char buf[96];
    // The first letter is enough, as dml admits only insert, delete and update. One row gives "1
    // record inserted.", none gives "0 records inserted."
    const char *verb = w1[0] == 'i' ? "inserted" : (w1[0] == 'd' ? "deleted" : "updated");
    snprintf(buf, sizeof buf, "%d record%s %s.\n", processed, processed == 1 ? "" : "s", verb);
    qrun_exec_write(buf);
  }
  qrun_exec_free_input();
  return 0;
}

// The connection, the isolation that AUTOCOMMIT applies again, and the
// prepare: false when the statement ends there, with *code its result.
bool prepare_statement(const char *text, int32_t *code) {
  *code = 0;
  // The connection check is judged by sqlcode alone, so a code left by the previous statement
  // would pass for a failed connection.
  qrun_sqlca.sqlcode = 0;
  qrun_ensure_connection(qrun_conn_table, qrun_cur_conn, &qrun_sqlca);
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
    return false;
  }
  if (!text || !*text) return false;
  if (strlen(text) > static_cast<size_t>(QRUN_STMT_MAX)) {
    qrun_exec_fatal(qrun_outfp, "statement too long \n");
    return false;
  }
  if (qrun_exec_autocommit() &&
      qrun_db_if->set_isolation(qrun_cur_conn, qrun_exec_settings()->default_isolation, &qrun_sqlca)) {
    *code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
    return false;
  }
  // Natural logarithms: an answer without estimates shows them as not available.
  qrun_sqlca.cost = -13.815511;
  // e to the power -13.815511 is about 0.000001, which show_cost cuts to 0 and prints as Not
  // Available. These values must be set before the prepare, which may replace them.
  qrun_sqlca.cardinality = -13.815511;
  qrun_sqlca.tree_size = 0;
  if (qrun_db_if->prepare(qrun_cur_conn, text, &qrun_sqlca)) {
    qrun_echo_failed_statement(text, qrun_sqlca.sqlerrd[4]);
    *code = qrun_error_rollback(qrun_sqlca.sqlcode);
    return false;
  }
  return true;
}

// The '?' parameters, asked for: false when the statement ends there (the
// error shown), with *code its result.
bool ask_parameters(int32_t *code) {
  if (qrun_build_input_sqlda(&qrun_in_sqlda)) {
    tpe_sqlca_set_errmsg(&qrun_sqlca);
    qrun_show_sql_error();
    qrun_exec_free_input();
    *code = qrun_sqlca.sqlcode;
    return false;
  }
  // A null area means the statement has no parameters; finish_statement relies on this as well.
  if (!qrun_in_sqlda) return true;
  qrun_prompt_params(qrun_in_sqlda, &qrun_sqlca);
  if (qrun_sqlca.sqlcode == 0) return true;
  *code = qrun_sqlca.sqlcode;
  qrun_show_sql_error();
  qrun_exec_free_input();
  return false;
}

// The describe of a query or call, into qrun_out_sqlda grown to the columns
// it reports: false when the statement ends there, with *code its result.
bool describe_result(bool is_call, int32_t *code) {
  sqlda_t *out = qrun_out_sqlda;
  // qrun_exec_sql narrows columns to the width of each result, so the full capacity is put back
  // before the area is reused. After a 3-column query it would otherwise offer room for 3.
  out->columns = qrun_out_columns;
  if (qrun_db_if->describe(qrun_cur_conn, out, is_call, &qrun_sqlca) == 0 && out->used < 0) {
    // A negative used is the number of columns needed: -120 replaces an area of 50 by one of 120,
    // and the describe is repeated to fill it.
    int16_t n = static_cast<int16_t>(-out->used);
    qrun_out_columns = n;
    if (qrun_regrow_sqlda(&qrun_out_sqlda, n)) {
      qrun_exec_free_input();
      *code = TPE_ERR_NO_MEMORY;
      return false;
    }
    out = qrun_out_sqlda;
    qrun_db_if->describe(qrun_cur_conn, out, is_call, &qrun_sqlca);
  }
  if (qrun_sqlca.sqlcode != 0) {
    // The next statement allocates the area again.
    sqlda_free(qrun_out_sqlda);
    qrun_out_sqlda = nullptr;
    *code = qrun_exec_fail_rollback(qrun_sqlca.sqlcode);
    return false;
  }
  map_catalog_types(out);
  return true;
}

}  // namespace

// --- one statement --------------------------------------------------------------------

int32_t qrun_exec_sql(const char *text, bool *result) {
  int32_t code = 0;
  if (!prepare_statement(text, &code)) return code;
  // The estimates are copied here because later calls reuse qrun_sqlca.
  sql_ca_t saved = qrun_sqlca;
  if (!qrun_out_sqlda) {
    qrun_out_sqlda = sqlda_alloc(qrun_out_columns, QRUN_EXEC_NAME_LEN);
    if (!qrun_out_sqlda) return TPE_ERR_NO_MEMORY;
  }
  char w1[256], w2[256];
  first_words(text, w1, w2);
  bool is_query = is_query_word(w1);
  bool is_call = strcmp(w1, "call") == 0 || w1[0] == '?';

  if (qrun_exec_settings() && qrun_exec_settings()->display_cost) show_cost(saved);

  int16_t count = 0;
  if (qrun_db_if->get_column_count(qrun_cur_conn, &count, &qrun_sqlca))
    return qrun_error_rollback(qrun_sqlca.sqlcode);
  // A query word without result columns is handled as a plain statement, so it is executed and not
  // described.
  if (count == 0) is_query = false;

  if (!ask_parameters(&code)) return code;
  if (!is_query && !is_call) return finish_statement(false, false, w1, w2, result);

  if (!describe_result(is_call, &code)) return code;
  sqlda_t *out = qrun_out_sqlda;
  if (out->used > 0) {
    out->columns = out->used;
    return qrun_exec_run_result(is_call, w1, result);
  }
  return finish_statement(is_query, is_call, w1, w2, result);
}

int32_t qrun_regrow_sqlda(sqlda_t **area, int16_t n) {
  // The old contents are not carried over, and pointers to the old area become invalid. On failure
  // *area is null, which makes the next statement allocate again.
  sqlda_free(*area);
  *area = sqlda_alloc(n, QRUN_EXEC_NAME_LEN);
  if (!*area) return TPE_ERR_NO_MEMORY;
  (*area)->columns = n;
  return 0;
}

// --- small operations ---------------------------------------------------------------------

void qrun_echo_failed_statement(const char *text, int32_t offset) {
  size_t n = strlen(text);
  // The three extra bytes hold the semicolon, the newline and the terminator, which is not written
  // here and so depends on zero-filled memory.
  char *copy = static_cast<char *>(checked_calloc(n + 3));
  // Each newline or tab becomes exactly one blank, which keeps the text on one line and the error
  // offset valid.
  for (size_t k = 0; k < n; k++) copy[k] = (text[k] == '\n' || text[k] == '\t') ? ' ' : text[k];
  copy[n] = ';';
  copy[n + 1] = '\n';
  if (offset > QRUN_STMT_MAX) offset = QRUN_STMT_MAX;
  int32_t blanks = offset > 0 ? offset : 0;
  if (qrun_output_is_terminal()) {
    char *shown = static_cast<char *>(checked_calloc(qrun_visible_size(n + 2)));
    qrun_visible_copy(shown, copy, n + 2);
    // Characters may take a different width once made visible, so the offset is turned into a
    // column of the shown text.
    blanks = static_cast<int32_t>(qrun_visible_column(copy, static_cast<size_t>(blanks)));
    qrun_print(shown, 0);
    os_free(shown);
  } else {
    qrun_print(copy, 0);
  }
  os_free(copy);
  // Room for the blanks, the star, the newline and the terminator. For "select x from t" and
  // offset 7, seven blanks put the star under the x.
  char *marker = static_cast<char *>(checked_calloc(static_cast<size_t>(blanks) + 3));
  memset(marker, ' ', static_cast<size_t>(blanks));
  marker[blanks] = '*';
  marker[blanks + 1] = '\n';
  qrun_print(marker, 0);
  os_free(marker);
}

const char *qrun_pair_text(int16_t a, int16_t b) {
  // The buffer is shared by all calls: a result must be used or copied before the next call
  // overwrites it.
  static char text[32];
  snprintf(text, sizeof text, "(%d,%d)", a, b);
  return text;
}

// Only a to z change, whatever the locale; other values, EOF included, come back as they are.
int qrun_ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
