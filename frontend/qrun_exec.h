// The statement executor: runs one SQL statement through qrun_db_if from
// prepare to commit, asks for '?' parameters on standard input, fetches the
// result in batches of at most 10 rows and hands each row to the report
// writer, then prints the row count, OUT values and the cost estimate.
//
// Ordinary result columns are carved from one pool of QRUN_FETCH_POOL_SIZE
// bytes allocated once per process; a result allocates nothing per row. A
// result too wide for 10 rows in the pool is fetched with fewer rows per
// fetch, and one whose single row does not fit fails with -20070. The
// catalog commands and the identifier-case query use the same fetch
// machinery on areas of their own.
#pragma once

#include <cstdint>
#include <cstdio>

struct sqlda_t;
struct sql_ca_t;

constexpr int32_t QRUN_FETCH_POOL_SIZE = 1965000;
constexpr int32_t QRUN_STMT_MAX = 35000;         // longest statement text
constexpr int32_t QRUN_FETCH_MAX_ROWS = 10;      // rows per fetch request
constexpr int32_t QRUN_PARAM_VALUE_MAX = 65500;  // longest parameter answer
constexpr int32_t QRUN_LONG_PIECE = 65500;       // bytes per long-value piece

// The block a BINARY piece is read into and a BINARY parameter answer is
// kept in: a piece with its count word.
constexpr int32_t QRUN_LONG_BLOCK = QRUN_LONG_PIECE + 4;

extern sqlda_t *qrun_out_sqlda;   // the result area, kept from statement to statement
extern int16_t qrun_out_columns;  // its column capacity (50, grown by a wider describe)
extern sqlda_t *qrun_in_sqlda;    // parameters of the current statement, or null
extern sqlda_t *qrun_prev_row;    // the last printed row (the BREAK output reads it)
extern int16_t *qrun_prev_ind;    // its indicators
extern int32_t qrun_row_count;    // rows taken from the current result
// Where parameter answers are read from; null means standard input (the
// script under -s). Tests point it at a memory stream.
extern FILE *qrun_param_input;

// Runs one statement. `result` is null for a statement typed at the prompt or
// read from a script; for an IF condition it receives whether the statement
// found rows. Returns 0 or the failing code (already shown).
int32_t qrun_exec_sql(const char *text, bool *result);

// Parameters: build qrun_in_sqlda (0 or -1), ask for the values (a failure is
// left in ca), print OUT and INOUT values (0, or -1 after "\nError
// converting\n"), free an area with its buffers.
int32_t qrun_build_input_sqlda(sqlda_t **area);
void qrun_prompt_params(sqlda_t *area, sql_ca_t *ca);
int32_t qrun_print_out_params(sqlda_t *area);
void qrun_free_param_sqlda(sqlda_t *area);

// Batch machinery. qrun_fetch_alloc lays out buffers at the first call of a
// result and returns 1 when a fetch is due; qrun_fetch_next points the area
// at the next row (1) or leaves the held-back code of the last fetch in
// qrun_sqlca (0).
int32_t qrun_fetch_alloc(sqlda_t *area);
int32_t qrun_fetch_next(sqlda_t *area);
void qrun_fetch_free();
void qrun_fetch_reset();

// One piece of a long value; 1 when qrun_sqlca holds an error afterwards.
int qrun_get_long_piece(const void *value, int column, char *buffer, int size, int offset, int *length,
                        int target_type);

// --- operations only the executor itself calls --------------------------------
// One block of the pool (8-aligned, rows x size + 8 bytes); a pool that
// overflows ends the process with "Tuple size too high\n".
void *qrun_pool_alloc(int64_t bytes);
void qrun_copy_prev_row(const sqlda_t *area);
// A new area of n columns in place of *area, for a describe that reported n.
int32_t qrun_regrow_sqlda(sqlda_t **area, int16_t n);
// "Is null (Y/N): "; *is_null is true for an answer starting with Y or y.
// False when an interrupt ended the questions (the statement then ends).
bool qrun_ask_null(bool *is_null);
// One answer line of at most size - 1 characters, without its newline;
// false when an interrupt has come since the command began.
bool qrun_read_answer(char *out, int32_t size);
// The statement, ";", and a marker line at the error offset, through the pager.
void qrun_echo_failed_statement(const char *text, int32_t offset);

// Kept for callers outside the tool; no road of qrun calls these.
// "(%d,%d)" in a static text.
const char *qrun_pair_text(int16_t a, int16_t b);
int qrun_ascii_upper(int c);
