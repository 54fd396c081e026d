// BREAK, COMPUTE and DISPLAY: when a result breaks into groups, what is
// accumulated into DEFINE variables per group, and which lines are printed
// at each break.
//
// The executor calls compute_bind when a result is described, break_row_step
// before it prints each row, and break_end_of_result once after the last
// row. A DISPLAY that shows a COMPUTE variable resets it after the break; a
// variable no DISPLAY shows keeps accumulating across groups.
#pragma once

#include <cstdint>

struct sqlda_t;

constexpr int32_t BREAK_NAMES_MAX = 20;
constexpr int32_t COMPUTE_ROWS_MAX = 20;
constexpr int32_t DISPLAY_ROWS_MAX = 10;
constexpr int32_t DISPLAY_NAME_SIZE = 70;

enum : int16_t {
  BREAK_NONE = -1,
  BREAK_ROW = 1,
  BREAK_COLUMNS = 2,
  BREAK_PAGE = 3,
  BREAK_REPORT = 4,
};

enum : int16_t {
  COMPUTE_SUM = 1,
  COMPUTE_MIN = 2,
  COMPUTE_MAX = 3,
  COMPUTE_AVG = 4,
  COMPUTE_COUNT = 5,
};

struct qrun_break_t {
  int16_t kind = BREAK_NONE;
  char *names[BREAK_NAMES_MAX] = {};  // owned; the list ends at the first null or empty entry
  void *saved[BREAK_NAMES_MAX] = {};  // owned; the group's value of each break column
  int32_t saved_size[BREAK_NAMES_MAX] = {};
  // 1 when the group's value is NULL, which is a value of its own
  uint8_t saved_null[BREAK_NAMES_MAX] = {};
  uint8_t changed[BREAK_NAMES_MAX] = {};  // 1 changed at this row, 0 not, 255 after CLEAR
  int16_t skip = 0;                       // blank lines before the break output; -1 after CLEAR
};

struct qrun_compute_t {
  int16_t function = -1;           // COMPUTE_*; -1 after clearing
  char *of[BREAK_NAMES_MAX] = {};  // owned column names
  char *in[BREAK_NAMES_MAX] = {};  // owned variable names; of[k] feeds in[k]
  char *on_column = nullptr;       // owned; used when on_kind is BREAK_COLUMNS
  int16_t on_kind = -1;            // BREAK_*; -1 after clearing
};

struct qrun_display_item_t {
  int16_t position = 0;                    // COL n, 0 when none
  char at_column[DISPLAY_NAME_SIZE] = {};  // @column, empty when none
  char *text = nullptr;                    // owned, or null
  char variable[72] = {};                  // empty when none
  qrun_display_item_t *next = nullptr;
};

struct qrun_display_t {
  int16_t on_kind = 0;  // BREAK_*; 0 after clearing
  char on_column[DISPLAY_NAME_SIZE] = {};
  qrun_display_item_t *items = nullptr;
};

extern qrun_break_t report_break;
extern qrun_compute_t report_computes[COMPUTE_ROWS_MAX];
extern int16_t report_compute_count;
extern qrun_display_t report_displays[DISPLAY_ROWS_MAX];
extern int32_t report_display_count;

// --- settings ---------------------------------------------------------------------
int32_t break_set(int16_t kind, char **names, int16_t skip, int count);
void break_show();
void break_clear();
// 0, or -1 when 20 rows are in use.
int32_t compute_set(int16_t function, char **of, char **in, int16_t on_kind, int16_t of_count,
                    const char *on_column, int16_t in_count);
void compute_show();
void compute_clear();
// 0, or 1 when 10 settings exist.
int32_t report_set_display(const int16_t *positions, char **texts, char **variables, int16_t on_kind,
                           const char *on_column, int16_t count, char **at_columns);
void report_show_displays();
void report_clear_displays();

// --- the row protocol -----------------------------------------------------------
void compute_bind(const sqlda_t *area);
void break_save_values(const sqlda_t *area);
void break_mark_changed(const sqlda_t *area);
void break_page_rows(const sqlda_t *area);
void compute_accumulate(int compute_row, const sqlda_t *area);
void break_print();
// 0, or 1 when a DISPLAY names a column the area lacks.
int32_t report_display_at_break(int16_t kind, const char *column, int16_t reset, const sqlda_t *area);

// Preparation and break output before a printed row, then the COMPUTE pass.
// 0, or 1 when qrun_quit_flag ended the output.
int32_t break_row_step(const sqlda_t *area);
// The end-of-result output (break lines, then the bottom title when the
// result had rows). 0, or 1 when qrun_quit_flag ended the output.
int32_t break_end_of_result(bool had_rows);

// --- operations only this module calls -------------------------------------------
void break_row_prepare(const sqlda_t *area);
void compute_row(const sqlda_t *area);

// Kept for callers outside the tool; no road of qrun calls this.
// Column i's current value into the saved block of break column k.
void break_save_value(int k, const sqlda_t *area, int i);

// Column i against break column k's saved value: 0 when equal; 1 when it
// changed, and the saved value takes the new one (types without a
// comparison always count as changed and keep the old one). NULL equals
// only NULL. Sets changed[k].
int32_t break_compare_value(int k, const sqlda_t *area, int i);

// Kept for callers outside the tool; no road of qrun calls this.
bool report_not_a_column(const sqlda_t *area, const char *name);

// The printed text of the area's column of that name (a blank for NULL) into
// out (REPORT_VALUE_TEXT_SIZE bytes): 0; when there is no such column,
// "<name>:undefined variable" is printed and 1 returned.
int32_t report_column_value_text(const sqlda_t *area, const char *name, char *out);
