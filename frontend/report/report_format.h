// Column formats and value text: the COLUMN settings (a FORMAT and a HEADING
// per column name), the FORMAT grammar, the width rules by SQL type, and the
// printed text of one value of a result row.
//
// Settings are matched to columns by name without regard to letter case;
// where a format is needed, the first setting of that name that has one
// counts. report_value_text writes into a buffer of at least
// REPORT_VALUE_TEXT_SIZE bytes and never past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct sqlda_t;
struct tpe_numeric_t;

constexpr int32_t REPORT_COLUMN_MAX = 2500;
constexpr int32_t REPORT_COLUMN_NAME_SIZE = 72;
constexpr int32_t REPORT_VALUE_TEXT_SIZE = 65501;  // value text buffers, terminator included
constexpr int32_t REPORT_TEXT_MAX = 65500;         // longest value text a cell shows

// The models TIME and TIMESTAMP values are shown in without a FORMAT, in
// report cells and in the DEFINE listing alike.
constexpr const char *REPORT_TIME_MODEL = "HH24:MI:SS:MLS";
constexpr const char *REPORT_TIMESTAMP_MODEL = "mm/dd/yyyy HH24:MI:SS:MLS";

// FORMAT kinds the parser produces.
enum : int16_t {
  REPORT_FMT_NONE = 0,     // the text began with none of the characters that select a kind
  REPORT_FMT_CHAR = 1,     // A<width>
  REPORT_FMT_NUMERIC = 4,  // numeric mask: [$][B]{0,9,",","."}[MI|PR]
  REPORT_FMT_DATE = 7,     // a date format model
  REPORT_FMT_TIME = 9,     // a time format model
};

struct qrun_format_t {
  int16_t kind = 0;
  int16_t blank = 0;     // B: a zero value prints as blanks
  int16_t zero = 0;      // 0: leading zeros
  int16_t dollar = 0;    // $
  int16_t mi = 0;        // MI: trailing minus
  int16_t pr = 0;        // PR: <negative>
  int16_t width = 0;     // 0..32767
  int16_t digits = 0;    // count of '0' and '9' in the mask
  int16_t scale = 0;     // mask characters after '.'
  char *mask = nullptr;  // owned
};

struct qrun_column_t {
  char name[REPORT_COLUMN_NAME_SIZE] = {};
  qrun_format_t *format = nullptr;  // owned, or null
  char *heading = nullptr;          // owned; present once the entry exists
};

extern qrun_column_t report_columns[REPORT_COLUMN_MAX];
extern int32_t report_column_count;

// COLUMN name [FORMAT f] [HEADING h]: 1 when the table is full, else 0.
int32_t report_set_column(const char *name, const char *format, const char *heading);
void report_show_columns();
void report_clear_columns();

// 0, or 1 for a numeric mask followed by text other than MI or PR (the
// format keeps what was parsed before, with width 0).
int32_t report_parse_format(qrun_format_t *f, const char *text);

// The printed text of column i's current value (data[i], one row) into out.
int32_t report_value_text(const sqlda_t *area, char *out, bool use_col_width, int i);
// The same, answering the text's length as strlen(out) would count it, for
// the row writer, which would otherwise count every cell again.
size_t report_value_text_len(const sqlda_t *area, char *out, bool use_col_width, int i);
int report_col_width(const sqlda_t *area, int i);

// What report_value_text_len looks up for column i before it writes a cell
// (its type's writer, its format, its text width), taken once per result by
// a caller that keeps it as long as report_binding_stamp answers the same.
struct report_cell_plan_t {
  const void *row;  // the type's entry in the writer table
  const qrun_format_t *format;
  int32_t type;  // the type, length and precision the plan was taken for
  int32_t length;
  int32_t precision;
  int width;
};
void report_plan_cell(const sqlda_t *area, int i, report_cell_plan_t *plan);
// report_value_text_len(area, out, false, i) by the plan; a column whose type,
// length or precision is no longer the plan's is looked up afresh.
size_t report_planned_text_len(const sqlda_t *area, const report_cell_plan_t &plan, char *out, int i);
// Whether a format of `kind` sets the width of a column of `type`: a numeric
// mask that of a number type, a character width that of CHAR and VARCHAR,
// and a date or time model that of DATE, TIME and TIMESTAMP alike.
bool report_format_applies(int kind, int type);
int report_type_width(int16_t type, int32_t n);
int report_value_width(const sqlda_t *area, int i);

// Kept for callers outside the tool; no road of qrun calls this.
int report_format_width(const char *name);

// The width of the text a numeric mask writes for column i (its sign slot
// before the digits and, without a point, the blank after them come on top
// of the format's width), or 0 when no mask shapes the column's cells.
// Headings and cells take at least this width so they stay in step.
int report_mask_width(const sqlda_t *area, int i);
int32_t report_numeric_to_double(const tpe_numeric_t *value, double *out);

// Resolves the COLUMN settings of a result's columns once, so its rows look
// nothing up by name; the binding ends with report_unbind_columns or any
// change of the settings.
void report_bind_columns(const sqlda_t *area);
void report_unbind_columns();
// Nonzero while area is the bound result and its settings are current; the
// value changes with every binding. What a caller derives per column from
// the types and settings stays valid as long as it gets the same value.
uint32_t report_binding_stamp(const sqlda_t *area);

// A copy of text ("" for null) from checked_calloc (qrun_tools.h): the
// process ends with "No Mem.\n" and status 1 when memory is exhausted.
char *report_strdup(const char *text);

// --- lookups by name and per-type rules ----------------------------------------
int32_t report_column_index(const char *name);
// The first format of that name, or null; the table keeps ownership.
const qrun_format_t *report_find_format(const char *name);

// Kept for callers outside the tool; no road of qrun calls these.
// A copy of the first format of that name into out; 0, or 1 when none.
int32_t report_copy_format(const char *name, qrun_format_t *out);
// The text of a value of `type` without formats and alignment.
int32_t report_plain_value_text(int32_t type, int32_t length, const void *value, char *out, int32_t size);
// 1 positive, 2 zero, 0 other (negative or a type without a sign rule).
int report_sign_class(int32_t type, const void *value);
// The bytes a BINARY or VARBINARY value in a slot of `size` bytes holds, by
// its count word, never past the slot.
int32_t report_binary_count(const void *value, int32_t size);
// 1 when name is an OF column of a COMPUTE setting.
int report_is_compute_column(const char *name);

// Start of a named column in a row line; -1 when the area has no such column.
int report_column_start(const sqlda_t *area, const char *name);
// The precision that DISPLAY gives a COMPUTE value of `type` and `length`.
int32_t report_display_precision(int32_t type, int32_t length);

// What the report writer and the executor take from a type code, one table
// row per code (report_format.cc). Codes outside 0..26 have one row of their
// own: no width, their bytes shown as text up to the declared length.
//
// Bytes a value of `code` declared with `length` takes in a row.
int32_t report_storage_size(int32_t code, int32_t length);
// Bytes of the buffer an input parameter of `code` is read into.
int32_t report_param_size(int32_t code);
// Whether a value of `code` stands at the left of its cell.
bool report_left_aligned(int32_t code);

// Declared length: the column's whole length as described (a VARCHAR(n)
// has n + 1, a BINARY(n) n + 4), however large.
int32_t report_declared_length(const sqlda_t *area, int i);
