// What the executor's own files share and no caller sees: the statement road
// (qrun_exec.cc) hands a described result to the result road
// (qrun_exec_result.cc), which fetches it through the batch machinery
// (qrun_exec_batch.cc); the parameters (qrun_exec_params.cc) live beside
// them. Callers include qrun_exec.h only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"

struct sqlda_t;

// Bytes of a column name in the areas the executor allocates itself.
constexpr int16_t QRUN_EXEC_NAME_LEN = 65;

// The session's settings may not exist yet (tests run statements without).
inline qrun_settings_t *qrun_exec_settings() { return qrun_settings; }
inline bool qrun_exec_autocommit() { return qrun_settings && qrun_settings->autocommit; }

// Text straight to qrun_outfp: not paged and not spooled.
void qrun_exec_write(const char *text);
// Writes text to fp and ends the process with status 1.
void qrun_exec_fatal(FILE *fp, const char *text);

// Frees the current statement's parameters (qrun_in_sqlda), if any.
void qrun_exec_free_input();
// The statement ends with code: its parameters are freed, then the error is
// shown and AUTOCOMMIT rolls back (qrun_error_rollback).
int32_t qrun_exec_fail_rollback(int32_t code);

// The result path of a query, or of a call whose describe reported columns:
// from the execute to the row count. Returns 0 or the failing code (shown).
int32_t qrun_exec_run_result(bool is_call, const char *w1, bool *result);

// 0, or TPE_ERR_BUFLEN_TOO_HIGH in qrun_sqlca with the row's size and the
// pool's when a single row of the area does not fit the fetch pool.
int32_t qrun_exec_pool_refusal(const sqlda_t *area);
// Builds qrun_prev_row after the describe: same types, lengths and names,
// value buffers of their storage size. 0 or TPE_ERR_NO_MEMORY.
int32_t qrun_exec_build_prev_row(const sqlda_t *out);
