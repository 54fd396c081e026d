// The DEFINE variables: a table of up to 50 named values. DEFINE makes
// character variables, COMPUTE ... IN stores computed values of any SQL type
// into them, DISPLAY prints them and START substitutes &name by a value.
// CLEAR empties this table or one of the other session tables.
//
// Contract: rows 0..count-1 are in use, in the order they were defined; each
// value is a zero-filled heap block of `length` bytes in its type's storage
// layout, owned by the table. Names compare exactly, case included.
#pragma once

#include <cstdint>

constexpr int32_t QRUN_VAR_MAX = 50;
constexpr int32_t QRUN_VAR_NAME_MAX = 64;

struct qrun_var_t {
  char name[QRUN_VAR_NAME_MAX + 1] = {};  // empty for an unused row
  char text[QRUN_VAR_NAME_MAX + 1] = {};  // kept with the variable; DEFINE leaves it empty
  int16_t type = 0;                       // SQL type code; -1 after CLEAR DEFINE
  int32_t length = 0;                     // storage size of the value (up to 65,500 and more)
  uint8_t *value = nullptr;               // length bytes
};

struct qrun_var_table_t {
  qrun_var_t rows[QRUN_VAR_MAX];
  int32_t count = 0;
};

extern qrun_var_table_t qrun_vars;

// Row of the named variable, -1 when none.
int32_t qrun_var_find(const char *name);
// Defines or redefines: type and length give the storage size
// (sql_type_size); value (length bytes) or zero fills it. 0, or 3 when a
// new variable would be the 51st. Memory exhaustion ends the process.
int32_t qrun_define_var(const char *name, const char *text, int32_t type, int32_t length, const void *value);
// Text (65 bytes), type and length of a variable; 0, or -1 when not found.
int32_t qrun_var_get(const char *name, char *text, int16_t *type, int32_t *length);
// Copies the variable's length bytes into out; 0, or 1 when not found.
int32_t qrun_var_get_value(const char *name, void *out);
// Copies length bytes from value into the variable; 0, or 1 when not found.
int32_t qrun_var_set_value(const char *name, const void *value);
// Changes the type, reallocating (zero-filled) when the storage size
// changes; 0, or -1 when not found.
int32_t qrun_var_set_type(const char *name, int32_t type);
// Sets the zero value of the variable's type; 0, -1 when not found.
int32_t qrun_var_reset(const char *name);
// Empties the table; 1 when it was already empty, else 0.
int32_t qrun_var_clear_all();

// Removes one variable, the rows after it moving down; 0, or -1.
int32_t qrun_var_delete(const char *name);

// The DEFINE listing through the pager.
void qrun_show_vars();

// CLEAR kinds.
enum : int32_t {
  QRUN_CLEAR_BREAK = 1,
  QRUN_CLEAR_HISTORY = 2,
  QRUN_CLEAR_COMPUTE = 3,
  QRUN_CLEAR_COLUMN = 4,
  QRUN_CLEAR_TITLE = 5,  // title option 0 both lists, 1 TOP, 2 BOTTOM
  QRUN_CLEAR_DISPLAY = 6,
  QRUN_CLEAR_DEFINE = 7,
};
void qrun_clear(int32_t kind, int32_t title_option);
