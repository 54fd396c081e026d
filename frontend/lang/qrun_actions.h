// The grammar's actions: what happens when the parser recognises a piece of
// a command. Each QRUN_parse call owns one qrun_parse_state_t with the
// argument texts of the command being built, so a nested parse started from
// an action cannot disturb the arguments or result of the parse around it.
//
// Every action returns QRUN_GO to go on parsing, QRUN_STOP to end the parse
// with the result it stored, or QRUN_FAIL to end it with 1 (any report has
// been made already).
//
// The prefix qa_ ("qrun action") marks the functions of this module: the
// actions the grammar calls, and the few helpers they share with the
// collector of command lines (qrun_collect.cc) and the tool commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_cmd.h"

enum : int { QRUN_GO = 0, QRUN_STOP = 1, QRUN_FAIL = -1 };

constexpr int32_t QRUN_ARG_MAX = 100;  // argument texts of one command
constexpr int32_t QRUN_LIST_MAX = 20;  // columns, variables, DEFINE pairs
constexpr int32_t QRUN_DISPLAY_ITEM_MAX = 19;
constexpr int32_t QRUN_TITLE_ITEM_MAX = QRUN_ARG_MAX / 4;
constexpr int32_t QRUN_VALUE_MAX = 255;  // DEFINE values and DISPLAY texts
constexpr int32_t QRUN_CONNECT_DB_MAX = 100;
constexpr int32_t QRUN_CONNECT_NAME_MAX = 64;
constexpr int32_t QRUN_START_WORD_MAX = 50;  // characters of a START argument

// The codes that the grammar hands to its actions. Most travel on as the
// texts of a command's arguments, so each value is fixed: the modules that
// read them (settings, connections, the report writer, CLEAR) name the same
// values, and qrun_cmd.cc checks that both lists agree.
enum qa_if_kind_t : uint8_t { QA_IF_EXISTS = 0, QA_IF_NOT_EXISTS = 1 };
enum qa_retired_t : int32_t { QA_RETIRED_ATTACH = 0, QA_RETIRED_DETACH = 1, QA_RETIRED_SET_CURRENT = 2 };
// The index of each CONNECT part in qrun_parse_state_t::conn_off.
enum qa_conn_part_t : int32_t {
  QA_CONN_DATABASE = 0,
  QA_CONN_NAME = 1,
  QA_CONN_USER = 2,
  QA_CONN_PASSWORD = 3,
};
enum qa_disc_kind_t : int32_t { QA_DISC_NAME = 0, QA_DISC_ALL = 1, QA_DISC_DEFAULT = 2, QA_DISC_CURRENT = 3 };
// What BREAK, COMPUTE and DISPLAY are ON.
enum qa_on_kind_t : int16_t { QA_ON_ROW = 1, QA_ON_COLUMNS = 2, QA_ON_PAGE = 3, QA_ON_REPORT = 4 };
enum qa_compute_fn_t : int16_t {
  QA_COMPUTE_SUM = 1,
  QA_COMPUTE_MIN = 2,
  QA_COMPUTE_MAX = 3,
  QA_COMPUTE_AVG = 4,
  QA_COMPUTE_COUNT = 5,
};
enum qa_clear_kind_t : int16_t {
  QA_CLEAR_NONE = 0,  // not a word that CLEAR takes
  QA_CLEAR_BREAK = 1,
  QA_CLEAR_HISTORY = 2,
  QA_CLEAR_COMPUTE = 3,
  QA_CLEAR_COLUMN = 4,
  QA_CLEAR_TITLE = 5,
  QA_CLEAR_DISPLAY = 6,
  QA_CLEAR_DEFINE = 7,
};
// Which titles CLEAR TITLE clears; the other kinds take BOTH and ignore it.
enum qa_clear_title_t : uint8_t {
  QA_CLEAR_TITLE_BOTH = 0,
  QA_CLEAR_TITLE_TOP = 1,
  QA_CLEAR_TITLE_BOTTOM = 2,
};
enum qa_column_part_t : int32_t { QA_COLUMN_FORMAT = 0, QA_COLUMN_HEADING = 1 };
enum qa_title_side_t : int32_t { QA_TITLE_TOP = 1, QA_TITLE_BOTTOM = 2 };
enum qa_title_kind_t : int32_t {
  QA_TITLE_COL = 3,
  QA_TITLE_SKIP = 4,
  QA_TITLE_LEFT = 5,
  QA_TITLE_RIGHT = 6,
  QA_TITLE_CENTER = 7,
};
// The items of SET and SHOW.
enum qa_item_t : int16_t {
  QA_ITEM_SHOW_ALL = 260,
  QA_ITEM_AUTOCOMMIT = 265,
  QA_ITEM_CONNECTION = 283,
  QA_ITEM_DISPLAY_COST = 285,
  QA_ITEM_ECHO = 303,
  QA_ITEM_HISTORY = 320,
  QA_ITEM_ISOLATION = 324,
  QA_ITEM_COMMAND_LINES = 330,
  QA_ITEM_LINESIZE = 331,
  QA_ITEM_PAGESIZE = 343,
  QA_ITEM_PAUSE = 344,
  QA_ITEM_REPORT = 350,
  QA_ITEM_SPOOL = 371,
  QA_ITEM_TIME = 376,
};
// The value of an ON/OFF item.
enum qa_on_off_t : int32_t { QA_ON = 0, QA_OFF = 1 };
enum qa_isolation_t : int32_t {
  QA_READ_UNCOMMITTED = 0,
  QA_READ_COMMITTED = 1,
  QA_REPEATABLE_READ = 2,
  QA_SERIALIZABLE = 3,
};
enum qa_spool_kind_t : int32_t { QA_SPOOL_FILE = 1, QA_SPOOL_OFF = 2, QA_SPOOL_OUT = 3 };

// The value of a grammar symbol. Plain data: the generated parser keeps these
// in its own stack arrays.
struct qrun_yyvalue_t {
  int32_t num;
  int32_t present;  // an optional part was given
  const char *str;
  char ident[QRUN_IDENT_MAX + 1];
  int32_t off;  // where the token's text begins in the command text
  int32_t len;
  // The code that a rule names, read only from that rule's symbol. Small, so
  // that they fit in the padding after len: every shift copies this value.
  union {
    qa_item_t item;
    qa_on_kind_t on;
    qa_compute_fn_t fn;
    qa_clear_kind_t clear;
  };
  qa_clear_title_t clear_title;
};

struct qrun_parse_state_t {
  int32_t result = 0;
  bool eoi_sent = false;  // the end of input went to the parser
  qrun_parse_state_t *outer = nullptr;

  // Argument texts are kept in one growing arena by offset (-1: none).
  char *arena = nullptr;
  size_t arena_size = 0;
  size_t arena_used = 0;
  bool arena_failed = false;
  int32_t argc = 0;
  int32_t arg_off[QRUN_ARG_MAX] = {};

  int32_t ncols = 0;
  int32_t col_off[QRUN_LIST_MAX] = {};
  int32_t nvars = 0;
  int32_t var_off[QRUN_LIST_MAX] = {};
  int32_t ndefs = 0;
  int32_t def_name_off[QRUN_LIST_MAX] = {};
  int32_t def_value_off[QRUN_LIST_MAX] = {};
  int32_t value_off = -1;  // the DEFINE value in hand

  int32_t nitems = 0;  // DISPLAY items
  int32_t item_pos[QRUN_LIST_MAX] = {};
  int32_t item_text_off[QRUN_LIST_MAX] = {};
  int32_t item_var_off[QRUN_LIST_MAX] = {};
  int32_t item_col_off[QRUN_LIST_MAX] = {};
  int32_t pos = 0;           // COL n of the item in hand
  int32_t pos_col_off = -1;  // @column of the item in hand

  int32_t conn_off[4] = {-1, -1, -1, -1};  // by qa_conn_part_t
  int32_t format_off = -1;
  int32_t heading_off = -1;
  qa_title_side_t title_side = QA_TITLE_TOP;
  int32_t title_text_off = -1;
  int32_t title_items = 0;
  qa_item_t set_code = QA_ITEM_SHOW_ALL;
  int32_t set_value_off = -1;
  qa_disc_kind_t disc_kind = QA_DISC_NAME;
  int32_t disc_name_off = -1;
};

// The parse in hand (innermost when parses nest).
extern qrun_parse_state_t *qrun_cur_parse;

// Empties the argument lists and counters of a parse.
void qa_args_reset(qrun_parse_state_t *ps);
// Whether continuation lines are numbered: the main input is a terminal and
// no RUN file is pending.
bool qa_numbering();
// Numbers a continuation line with `format` ("%4d  " or "%4d ") when lines
// are numbered; the number is the prompt of the line typed next.
void qa_number_line(const char *format, int32_t line);
// Reads the rest of the line after the last token without keeping its text.
void qa_skip_line();
// Deletes the open IF blocks; depth 0.
void qa_if_stack_clear();

int qa_empty_line(qrun_parse_state_t *ps);
int qa_comment(qrun_parse_state_t *ps);
int qa_sql(qrun_parse_state_t *ps);
int qa_create(qrun_parse_state_t *ps);

int qa_if_begin(qrun_parse_state_t *ps, qa_if_kind_t kind);
int qa_if_line(qrun_parse_state_t *ps);
int qa_else(qrun_parse_state_t *ps);
int qa_if_end(qrun_parse_state_t *ps);

int qa_rest_of_line(qrun_parse_state_t *ps, qrun_cmd_type_t type);
int qa_retired(qrun_parse_state_t *ps, qa_retired_t which);
int qa_start(qrun_parse_state_t *ps);
int qa_table(qrun_parse_state_t *ps, qrun_cmd_type_t type);
int qa_spool(qrun_parse_state_t *ps);

int qa_simple(qrun_parse_state_t *ps, qrun_cmd_type_t type);
int qa_number_arg(qrun_parse_state_t *ps, qrun_cmd_type_t type, int32_t n);
int qa_show(qrun_parse_state_t *ps, qa_item_t item);

int qa_conn_part(qrun_parse_state_t *ps, qa_conn_part_t which, const char *text);
int qa_connect(qrun_parse_state_t *ps);
int qa_disc_target(qrun_parse_state_t *ps, qa_disc_kind_t kind, const char *name);
int qa_disconnect(qrun_parse_state_t *ps);

int qa_add_column(qrun_parse_state_t *ps, const char *name);
int qa_add_variable(qrun_parse_state_t *ps, const char *name);
int qa_break(qrun_parse_state_t *ps, qa_on_kind_t kind, int32_t skip);
int qa_compute(qrun_parse_state_t *ps, qa_compute_fn_t function, qa_on_kind_t kind);

int qa_value_string(qrun_parse_state_t *ps, const char *text);
int qa_value_number(qrun_parse_state_t *ps, int32_t n);
int qa_value_decimal(qrun_parse_state_t *ps, int32_t from, int32_t to);
int qa_add_define(qrun_parse_state_t *ps, const char *name);
int qa_define(qrun_parse_state_t *ps);

int qa_clear(qrun_parse_state_t *ps, qa_clear_kind_t kind, qa_clear_title_t option);
// The CLEAR kind of a plural word (COLUMNS, BREAKS, COMPUTES or DISPLAYS,
// in any letter case), or QA_CLEAR_NONE for any other word.
qa_clear_kind_t qa_clear_plural(const char *word);
int qa_column_part(qrun_parse_state_t *ps, qa_column_part_t which, const char *text);
int qa_column(qrun_parse_state_t *ps, const char *name);

int qa_title_side(qrun_parse_state_t *ps, qa_title_side_t side);
int qa_title_text(qrun_parse_state_t *ps, const char *text);
int qa_title_item(qrun_parse_state_t *ps, qa_title_kind_t kind, int32_t n);

int qa_display_pos(qrun_parse_state_t *ps, int32_t pos, const char *column);
int qa_display_item(qrun_parse_state_t *ps, const char *text, const char *variable);
int qa_display(qrun_parse_state_t *ps, qa_on_kind_t kind);

int qa_set_item(qrun_parse_state_t *ps, qa_item_t code, int32_t value);
int qa_set_name(qrun_parse_state_t *ps, const char *name);
int qa_set(qrun_parse_state_t *ps);
int qa_set_isolation(qrun_parse_state_t *ps, int32_t level);
int qa_bare_set(qrun_parse_state_t *ps);

int qa_need_semicolon(qrun_parse_state_t *ps, qrun_cmd_type_t type);
// BEGIN TRANSACTION: SET AUTOCOMMIT OFF, with its ';'.
int qa_begin_transaction(qrun_parse_state_t *ps);
int qa_txn_semicolon(qrun_parse_state_t *ps, qrun_cmd_type_t type);
int qa_txn_newline(qrun_parse_state_t *ps, qrun_cmd_type_t type);
int qa_exit(qrun_parse_state_t *ps);

// Dispatches the arguments gathered so far as a command of `type`.
int qa_dispatch(qrun_parse_state_t *ps, qrun_cmd_type_t type);
