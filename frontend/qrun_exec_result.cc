// The result of a query, or of a call whose describe reported columns: the
// execute, the fetch loop that hands each row to the report writer, and the
// one way out that closes, commits or rolls back and frees.
#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/db_if.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_exec_int.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_txn.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/os/tpe_errcode.h"

namespace {

// Why a result ends; its row in end_steps below says what that end takes.
enum result_end_t : uint8_t {
  END_NOT_RUN,        // the execute failed: nothing is open
  END_NO_MEMORY,      // the copy of the last printed row could not be made
  END_ABANDONED,      // too wide for the pool, or failed before its first row was taken
  END_QUIT,           // an interrupt or the pager's "q" stopped the printing
  END_OUT_FAILED,     // a call's OUT values could not be shown
  END_COMMIT_FAILED,  // AUTOCOMMIT's commit failed
  END_BREAK_QUIT,     // an interrupt stopped the end-of-result BREAK output
  END_DONE,           // read to its end, with or without an error met on the way
};

// The steps of an end, taken in the order of these fields; the parameters
// are freed after close_late and before commit in every end.
struct end_steps_t {
  result_end_t why;
  bool show_first;    // the error is shown before anything closes
  bool abandon;       // close; AUTOCOMMIT rolls back; the error stays in qrun_sqlca
  bool take_quit;     // the counts and the interrupt's flag are reset
  bool free_buffers;  // the batches and the last printed row go (qrun_fetch_free)
  bool clear_counts;  // the row and page counts are reset
  bool close_late;    // close, after the buffers (an interrupted result)
  bool commit;        // AUTOCOMMIT commits; a failure is shown and becomes the result
  bool kept_error;    // an error met after rows were taken is shown; AUTOCOMMIT rolls back
  bool roll_back;     // the error is shown and AUTOCOMMIT rolls back (qrun_error_rollback)
};

// clang-format off
constexpr end_steps_t end_steps[] = {
  // why               show   abandon quit   free   counts close  commit kept   roll back
  {END_NOT_RUN,        false, false,  false, false, false, false, false, false, true},
  {END_NO_MEMORY,      false, false,  false, false, false, false, false, false, false},
  {END_ABANDONED,      true,  true,   false, true,  true,  false, false, false, false},
  {END_QUIT,           false, false,  true,  true,  false, true,  true,  false, false},
  {END_OUT_FAILED,     false, false,  false, true,  false, false, false, false, false},
  {END_COMMIT_FAILED,  true,  false,  false, true,  false, false, false, false, false},
  {END_BREAK_QUIT,     false, false,  true,  true,  false, false, false, false, false},
  {END_DONE,           false, false,  false, true,  true,  false, false, true,  false},
};
// clang-format on

constexpr bool end_table_holds() {
  for (int k = 0; k <= END_DONE; k++) {
    if (end_steps[k].why != k) return false;
    if (end_steps[k].take_quit && !end_steps[k].free_buffers) return false;
  }
  return sizeof end_steps / sizeof end_steps[0] == END_DONE + 1;
}
static_assert(end_table_holds(), "one row per end, in the order of result_end_t; a quit frees the buffers");

// One result as it is read.
struct result_run_t {
  sqlda_t *out = nullptr;  // the described area (qrun_out_sqlda)
  bool *result = nullptr;  // an IF condition's answer, or null when the rows are for the user
  bool printing = false;   // headings and rows are shown (print_results, never for an IF)
  int32_t kept_code = 0;   // an error met after rows were taken: shown after the row count
  sql_ca_t kept_ca;        // ... with its diagnostics
};

// The error stays in qrun_sqlca for the caller: the close and roll-back
// write their own answers there.
void close_and_undo() {
  sql_ca_t keep = qrun_sqlca;
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  if (qrun_exec_autocommit()) qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
  qrun_sqlca = keep;
}

// The rows before the error were shown with their count; the error follows,
// and AUTOCOMMIT undoes the statement's work.
void show_kept_error(const result_run_t &run) {
  qrun_sqlca = run.kept_ca;
  qrun_show_sql_error();
  if (qrun_exec_autocommit()) qrun_db_if->rollback(qrun_cur_conn, &qrun_sqlca);
  qrun_sqlca = run.kept_ca;
}

// The one way out of a result: the steps of why's row, in their order.
// Returns code, or the code of a failing commit, or qrun_error_rollback's.
int32_t end_result(const result_run_t &run, result_end_t why, int32_t code) {
  const end_steps_t &steps = end_steps[why];
  if (steps.show_first) qrun_show_sql_error();
  if (steps.abandon) close_and_undo();
  // Every end that takes the quit frees the buffers too.
  if (steps.take_quit)
    qrun_fetch_reset();
  else if (steps.free_buffers)
    qrun_fetch_free();
  if (steps.clear_counts) {
    qrun_row_count = 0;
    qrun_page_lines = 0;
  }
  if (steps.close_late) qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  qrun_exec_free_input();
  if (steps.commit && qrun_exec_autocommit() && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca)) {
    code = qrun_sqlca.sqlcode;
    qrun_show_sql_error();
  }
  if (steps.kept_error && run.kept_code) show_kept_error(run);
  if (steps.roll_back) code = qrun_error_rollback(code);
  return code;
}

void keep_error(result_run_t *run, int32_t code) {
  run->kept_code = code;
  run->kept_ca = qrun_sqlca;
}

// One fetch; an error is kept for the end. False when the error came with no
// row and none was taken yet: then the result ends with the error alone.
bool fetch_batch(result_run_t *run) {
  // A result read to its end may have its next batch on the way while
  // this one prints; an IF condition stops at its first row.
  qrun_rt_fetch_ahead(run->result == nullptr);
  qrun_db_if->fetch(qrun_cur_conn, run->out, &qrun_sqlca);
  qrun_rt_fetch_ahead(false);
  int32_t code = qrun_sqlca.sqlcode;
  if (code == 0 || code == TPE_SQL_NO_MORE_ROWS) return true;
  keep_error(run, code);
  return !(qrun_sqlca.sqlerrd[3] == 0 && qrun_row_count == 0);
}

// The headings before the first row, the row's BREAK and COMPUTE steps, then
// the row; an interrupt skips what is left. False when the row failed (a
// long value's piece could not be read): qrun_sqlca holds the error.
bool print_row(const sqlda_t *out) {
  if (qrun_row_count == 1 && !qrun_quit_flag) report_headings(out);
  if (!qrun_quit_flag) break_row_step(out);
  return !(!qrun_quit_flag && report_row(out));
}

void show_row_count(const char *w1) {
  char buf[96];
  snprintf(buf, sizeof buf, "%d record%s %s\n", qrun_row_count, qrun_row_count == 1 ? "" : "s",
           strcmp(w1, "call") == 0 ? "returned" : "selected");
  qrun_print(buf, 3);
}

// After the last row: a call's OUT values, the close and AUTOCOMMIT's commit,
// the end-of-result BREAK output, then the row count or the IF answer.
int32_t end_of_rows(const result_run_t &run, bool is_call, const char *w1) {
  if (is_call && qrun_in_sqlda) {
    int32_t r = qrun_print_out_params(qrun_in_sqlda);
    if (r) return end_result(run, END_OUT_FAILED, r);
  }
  qrun_db_if->close(qrun_cur_conn, &qrun_sqlca, true);
  // A kept fetch or long-value error rolls the work back at the end; a
  // commit here would make that roll-back empty.
  if (qrun_exec_autocommit() && run.kept_code == 0 && qrun_db_if->commit(qrun_cur_conn, &qrun_sqlca))
    return end_result(run, END_COMMIT_FAILED, qrun_sqlca.sqlcode);
  qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
  if (run.printing && break_end_of_result(qrun_row_count > 0)) return end_result(run, END_BREAK_QUIT, 0);
  qrun_sqlca.sqlcode = 0;
  if (run.result)
    *run.result = qrun_row_count > 0;
  else
    show_row_count(w1);
  return end_result(run, END_DONE, run.kept_code);
}

}  // namespace

int32_t qrun_exec_run_result(bool is_call, const char *w1, bool *result) {
  result_run_t run;
  run.out = qrun_out_sqlda;
  run.result = result;
  if (qrun_db_if->execute(qrun_cur_conn, qrun_in_sqlda, run.out, &qrun_sqlca))
    return end_result(run, END_NOT_RUN, qrun_sqlca.sqlcode);
  if (qrun_exec_pool_refusal(run.out)) return end_result(run, END_ABANDONED, qrun_sqlca.sqlcode);
  int32_t rc = qrun_exec_build_prev_row(run.out);
  if (rc) return end_result(run, END_NO_MEMORY, rc);
  compute_bind(run.out);
  report_bind_columns(run.out);
  qrun_terminal_memo_t terminal_memo;
  qrun_row_count = 0;
  // The quit flag is the command's: an interrupt during the requests above
  // (where the same-host channel carries no cancel) ends the printing too.
  qrun_page_lines = 0;
  run.printing = result ? false : (qrun_exec_settings() ? qrun_exec_settings()->print_results != 0 : true);

  for (;;) {
    if (qrun_fetch_alloc(run.out) && !fetch_batch(&run)) return end_result(run, END_ABANDONED, run.kept_code);
    if (!qrun_fetch_next(run.out)) break;
    // An IF condition is answered by its first row.
    if (result && qrun_row_count > 0) {
      qrun_sqlca.sqlcode = TPE_SQL_NO_MORE_ROWS;
      break;
    }
    qrun_row_count++;
    if (run.printing && !print_row(run.out)) {
      int32_t code = qrun_sqlca.sqlcode;
      // A first row that fails leaves nothing shown but its error; a later
      // one ends the result after the rows before it.
      if (qrun_row_count == 1) {
        qrun_row_count = 0;
        return end_result(run, END_ABANDONED, code);
      }
      keep_error(&run, code);
      qrun_row_count--;
      break;
    }
    if (qrun_quit_flag) return end_result(run, END_QUIT, 0);
    // Only a BREAK's output reads the last printed row, and the kind cannot
    // change while a result prints; without one the copy is wasted work.
    if (report_break.kind != BREAK_NONE) qrun_copy_prev_row(run.out);
  }
  return end_of_rows(run, is_call, w1);
}

// --- long values ------------------------------------------------------------------------
// The row printer reads a long value piece by piece while its row is the
// current one of the open result.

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
