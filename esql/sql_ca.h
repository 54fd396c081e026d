// The SQL communication and diagnostics area that every runtime operation
// reports through, its reset and completion, GET DIAGNOSTICS over it, and its
// printers.
//
// Field order is fixed: the answer codec fills these fields one by one and the
// front end reads them. The completion (`tpe_sqlca_set_errmsg`) never changes
// sqlcode and never replaces a message that the server sent; it only fills an
// empty message from the client error table. All texts are kept terminated
// inside their arrays.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t SQLCA_MSG_SIZE = 512;   // message buffer, terminator included
constexpr int32_t SQLCA_TEXT_SIZE = 128;  // each of the diagnostics texts
constexpr int32_t SQLCA_STATE_SIZE = 6;   // five characters and a terminator

struct sql_ca_t {
  char id[8] = {};                // identification; a ":UI=" connect keeps a pointer here
  int32_t byte_count = 0;         // a ":UI=" connect keeps the user-info length here
  int32_t sqlcode = 0;            // 0 success, 100 no (more) rows, negative an error
  int16_t msg_len = 0;            // MESSAGE_LENGTH
  char msg[SQLCA_MSG_SIZE] = {};  // MESSAGE_TEXT
  char err_flags[8] = {};         // per-condition error flags; [0] = 0 also ends a full message
  int32_t sqlerrd[8] = {};        // [2] ROW_COUNT, [3] rows of this fetch, [4] error offset,
                                  // [6] capability bits of the connect answer
  char warn_flags[8] = {};        // blank = no warning
  char ext_flags[8] = {};
  double cost = 0;         // natural logarithm of the estimated cost
  double cardinality = 0;  // natural logarithm of the estimated cardinality
  uint32_t tree_size = 0;
  int32_t reserved32 = 0;  // travels with tree_size into a statement's cost fields
  int64_t reserved64[3] = {};
  int32_t number = 0;                             // NUMBER
  char more = 0;                                  // MORE
  char command_function[SQLCA_TEXT_SIZE] = {};    // COMMAND_FUNCTION
  char dynamic_function[SQLCA_TEXT_SIZE] = {};    // DYNAMIC_FUNCTION
  int32_t condition_number = 0;                   // CONDITION_NUMBER
  char returned_sqlstate[SQLCA_STATE_SIZE] = {};  // RETURNED_SQLSTATE
  char class_origin[SQLCA_TEXT_SIZE] = {};        // CLASS_ORIGIN
  char subclass_origin[SQLCA_TEXT_SIZE] = {};     // SUBCLASS_ORIGIN
  char server_name[SQLCA_TEXT_SIZE] = {};         // SERVER_NAME
  char connection_name[SQLCA_TEXT_SIZE] = {};     // CONNECTION_NAME
};

// Resets sqlcode, message, flags, sqlerrd, cost values and the diagnostics
// items; the identification, byte count, tree size and reserved fields stay.
// Returns 0.
int32_t tpe_clear_sqlca(sql_ca_t *ca);

// Completes an area after an operation and returns its sqlcode: for an error
// code with an empty message the client table's text, SQLSTATE and class are
// filled in; the message length becomes the length of the message text. A code
// the client table lacks leaves the message empty and the length as it was.
int32_t tpe_sqlca_set_errmsg(sql_ca_t *ca);

// --- GET DIAGNOSTICS ----------------------------------------------------------
struct sqlda_t;

enum : int32_t {
  TPE_DIAG_STATEMENT = 0,  // items 0..4
  TPE_DIAG_CONDITION = 1,  // items 5..12 and 15
};
enum : int32_t {
  TPE_DIAG_NUMBER = 0,
  TPE_DIAG_MORE = 1,
  TPE_DIAG_COMMAND_FUNCTION = 2,
  TPE_DIAG_DYNAMIC_FUNCTION = 3,
  TPE_DIAG_ROW_COUNT = 4,
  TPE_DIAG_CONDITION_NUMBER = 5,
  TPE_DIAG_RETURNED_SQLSTATE = 6,
  TPE_DIAG_CLASS_ORIGIN = 7,
  TPE_DIAG_SUBCLASS_ORIGIN = 8,
  TPE_DIAG_SERVER_NAME = 9,
  TPE_DIAG_CONNECTION_NAME = 10,
  TPE_DIAG_MESSAGE_TEXT = 11,
  TPE_DIAG_MESSAGE_LENGTH = 12,
  TPE_DIAG_COST = 15,
};
constexpr int32_t TPE_DIAG_MAX_ITEMS = 20;  // exclusive

// Kept for callers outside the tool; no road of qrun calls this.
// Reads `count` items of `kind` out of `ca` into the data buffers of `out`,
// item i into column i. Numbers are written as int32, MORE as one character,
// texts terminated and cut to the column's length, or its buffer length when
// the length is 0 (the column type becomes 17). `sqlstate` (6 bytes) receives
// "00000" on success. 20 or more items, or an item outside the kind: "m0m01"
// and -20135; another kind: "0a000" and -20024; no area, too few columns or a
// missing data buffer: -20066. On success the used count of `out` becomes
// `count`; 0.
int32_t tpe_get_diagnostics(const sql_ca_t *ca, const int32_t *items, int32_t count, int32_t kind,
                            char *sqlstate, sqlda_t *out);

// --- printers kept for callers outside the tool; no road of qrun calls these ---
// Logs the code with its client-table diagnostics at level 0; returns the code.
int32_t tpe_print_error(int32_t code, const char *label);
// Dumps an error area with the statement text split at the error offset.
void tpe_sqlca_print(const char *stmt, const sql_ca_t *ca, FILE *stream);
// "Tuple(s) <verb> = n"; 1 (and the kind text itself) for an unknown kind.
int32_t tpe_print_rowcount(const char *kind, const sql_ca_t *ca, FILE *stream);
