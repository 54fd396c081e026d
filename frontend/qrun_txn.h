// Transactions and identifier case: COMMIT, ROLLBACK, SET TRANSACTION
// ISOLATION, the end of the open transaction when the work ends, the
// roll-back after an error under AUTOCOMMIT, and the server's rules for the
// letter case of ordinary and quoted identifiers.
//
// AUTOCOMMIT is the front end's own setting: the executor commits after each
// statement, and the database interface's set_autocommit does nothing.
#pragma once

#include <cstdint>

enum : int32_t {
  QRUN_IC_UPPER = 0,
  QRUN_IC_LOWER = 1,
  QRUN_IC_SENSITIVE = 2,
  QRUN_IC_MIXED = 3,
};

extern int32_t qrun_idcase_plain;   // ordinary identifiers; QRUN_IC_LOWER at start
extern int32_t qrun_idcase_quoted;  // quoted identifiers; QRUN_IC_SENSITIVE at start

int32_t qrun_commit();    // always 1
int32_t qrun_rollback();  // always 1
// The sqlcode; 0 when AUTOCOMMIT refused the change, -11111 for a level
// outside 0..3.
int32_t qrun_set_isolation(int32_t level);
int32_t qrun_end_session_txn();  // always 1
// Shows the current error and, under AUTOCOMMIT, rolls back; returns code,
// or the sqlcode of a failing roll-back or commit.
int32_t qrun_error_rollback(int32_t code);
int32_t qrun_load_idcase();
int32_t qrun_parse_idcase(const char *plain, const char *quoted);  // always 1
void qrun_fold_identifier(char *name, bool quoted);
// Installs qrun_fold_identifier and report_clear_titles in qrun_parse_hooks.
void qrun_txn_install_hooks();

// --- operations that nothing in the tool calls ---------------------------------
int32_t qrun_get_idcase_plain();
int32_t qrun_get_idcase_quoted();
int32_t qrun_get_default_isolation();
uint8_t qrun_get_print_results();
int32_t qrun_get_fetch_rows();
int qrun_is_lower(int c);
int qrun_unget_char(int c, void *stream);
