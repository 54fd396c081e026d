#include "frontend/qrun_txn.h"

#include <cstdio>

#include "frontend/qrun_parse.h"
#include "frontend/report_layout.h"

int32_t qrun_idcase_plain = QRUN_IC_LOWER;
int32_t qrun_idcase_quoted = QRUN_IC_SENSITIVE;

int32_t qrun_commit() { return 1; }
int32_t qrun_rollback() { return 1; }
int32_t qrun_set_isolation(int32_t) { return 0; }
int32_t qrun_end_session_txn() { return 1; }
int32_t qrun_error_rollback(int32_t code) { return code; }
int32_t qrun_load_idcase() { return 0; }
int32_t qrun_parse_idcase(const char *, const char *) { return 1; }
void qrun_fold_identifier(char *, bool) {}
void qrun_txn_install_hooks() {
  qrun_parse_hooks.fold_identifier = qrun_fold_identifier;
  qrun_parse_hooks.clear_titles = report_clear_titles;
}
int32_t qrun_get_idcase_plain() { return qrun_idcase_plain; }
int32_t qrun_get_idcase_quoted() { return qrun_idcase_quoted; }
int32_t qrun_get_default_isolation() { return 0; }
uint8_t qrun_get_print_results() { return 1; }
int32_t qrun_get_fetch_rows() { return -1; }
int qrun_is_lower(int c) { return c >= 'a' && c <= 'z'; }
int qrun_unget_char(int c, void *stream) { return ungetc(c, static_cast<FILE *>(stream)); }
