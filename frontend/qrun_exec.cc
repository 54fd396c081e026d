#include "frontend/qrun_exec.h"

sqlda_t *qrun_out_sqlda = nullptr;
int16_t qrun_out_columns = 50;
sqlda_t *qrun_in_sqlda = nullptr;
sqlda_t *qrun_prev_row = nullptr;
int16_t *qrun_prev_ind = nullptr;
int32_t qrun_row_count = 0;

int32_t qrun_exec_sql(const char *, bool *result) {
  if (result) *result = false;
  return 0;
}
int32_t qrun_build_input_sqlda(sqlda_t **area) {
  *area = nullptr;
  return 0;
}
void qrun_prompt_params(sqlda_t *, sql_ca_t *) {}
int32_t qrun_print_out_params(sqlda_t *) { return 0; }
void qrun_free_param_sqlda(sqlda_t *) {}
int32_t qrun_fetch_alloc(sqlda_t *) { return 0; }
int32_t qrun_fetch_next(sqlda_t *) { return 0; }
void qrun_fetch_free() {}
void qrun_fetch_reset() { qrun_row_count = 0; }
int qrun_get_long_piece(const void *, int, char *buffer, int, int, int *length, int) {
  if (buffer) buffer[0] = '\0';
  if (length) *length = -1;
  return 0;
}
void *qrun_pool_alloc(int64_t) { return nullptr; }
void qrun_copy_prev_row(const sqlda_t *) {}
int32_t qrun_regrow_sqlda(sqlda_t **, int16_t) { return 0; }
bool qrun_ask_null() { return false; }
void qrun_read_answer(char *out, int32_t size) {
  if (size > 0) out[0] = '\0';
}
void qrun_echo_failed_statement(const char *, int32_t) {}
const char *qrun_pair_text(int16_t, int16_t) { return ""; }
int qrun_ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
