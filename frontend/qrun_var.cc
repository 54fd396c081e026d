/*
 * Stores named, typed values in one global table, prints them, and routes the CLEAR kinds to the
 * module that owns each setting. The accessors look a variable up by name and then work on its
 * row, so a definition must come before any get, set or reset. The COMPUTE code in report_break.cc
 * uses the same rows: it defines its variables when a result starts, updates them row by row, and
 * resets them after their DISPLAY lines. The type and length in a row decide how its bytes are
 * read, so they change together with the value block.
 */
#include "frontend/qrun_var.h"

#include <cstdio>
#include <cstring>

#include "frontend/qrun_history.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"

qrun_var_table_t qrun_vars;

namespace {

constexpr int32_t NUMBER_TEXT = 256;

// The pointer is good only until a delete or a clear: a delete moves later rows down, so the same
// address may then hold another variable.
qrun_var_t *row_of(const char *name) {
  int32_t i = qrun_var_find(name);
  return i < 0 ? nullptr : &qrun_vars.rows[i];
}

// A block of `length` bytes holding the first bytes of the zero value, so a
// copy of length bytes never reads past the small zero value itself.
uint8_t *zero_block(int32_t length, const void *zero, size_t zero_size) {
  uint8_t *block = static_cast<uint8_t *>(checked_calloc(length > 0 ? length : 1));
  if (block != nullptr && length > 0)
    memcpy(block, zero, zero_size < static_cast<size_t>(length) ? zero_size : length);
  return block;
}

// NUMERIC "0.0", converted once per process.
bool numeric_zero(uint8_t out[20]) {
  static uint8_t value[20];
  static bool ready = false;
  // A failed conversion leaves ready false, so the next call tries again. The length 4 counts the
  // three characters of "0.0" and the terminating zero.
  if (!ready) {
    if (tpe_dt_convert(SQL_CHAR, 4, "0.0", nullptr, SQL_MONEY, 20, value) != 0) return false;
    ready = true;
  }
  memcpy(out, value, sizeof value);
  return true;
}

void print(const char *text) { qrun_print(text, 0); }

// The value of a character or long variable, up to its first zero byte.
void print_quoted(const qrun_var_t &v) {
  // The bytes may fill the whole block without a zero, so the scan is bounded by length. The n + 3
  // bytes allocated below hold the text, two quotes and a terminator, which the zero-filled block
  // already supplies.
  int32_t n = 0;
  while (n < v.length && v.value[n] != 0) n++;
  char *line = static_cast<char *>(checked_calloc(static_cast<size_t>(n) + 3));
  if (line == nullptr) return;
  line[0] = '"';
  memcpy(line + 1, v.value, n);
  line[n + 1] = '"';
  print(line);
  qrun_free(line);
}

// Converts to text; false (message on the error stream) on failure.
bool print_converted(const qrun_var_t &v, const char *fmt, const char *failure) {
  char text[NUMBER_TEXT] = {};
  if (tpe_dt_convert(v.type, v.length, v.value, fmt, SQL_CHAR, NUMBER_TEXT, text) != 0) {
    fputs(failure, qrun_errfp);
    return false;
  }
  print(text);
  return true;
}

// Writes the value of one variable; false when its line gets no newline.
bool print_value(const qrun_var_t &v) {
  char text[64];
  switch (v.type) {
    case 0:
    case SQL_INTEGER: {
      int32_t x = 0;
      // Copying at most the stored length into a variable preset to 0 keeps the read inside the
      // block, and copying avoids any alignment demand on it. The other fixed-size cases do the
      // same.
      memcpy(&x, v.value, v.length < 4 ? v.length : 4);
      snprintf(text, sizeof text, "%d", x);
      print(text);
      return true;
    }
    case SQL_SMALLINT: {
      int16_t x = 0;
      memcpy(&x, v.value, v.length < 2 ? v.length : 2);
      snprintf(text, sizeof text, "%d", x);
      print(text);
      return true;
    }
    case SQL_TINYINT:
    case SQL_BIT:
      // The byte is read as signed, so 0xFF prints as -1; an empty value prints as 0.
      snprintf(text, sizeof text, "%d", v.length > 0 ? static_cast<int8_t>(v.value[0]) : 0);
      print(text);
      return true;
    case SQL_REAL: {
      float x = 0;
      memcpy(&x, v.value, v.length < 4 ? v.length : 4);
      char big[400];
      snprintf(big, sizeof big, "%f", x);
      print(big);
      return true;
    }
    case SQL_DOUBLE: {
      double x = 0;
      memcpy(&x, v.value, v.length < 8 ? v.length : 8);
      // "%f" writes the largest DOUBLE with 309 digits before the point; sign, point, six decimals
      // and terminator bring that to 318 bytes, far more than text holds.
      char big[400];
      snprintf(big, sizeof big, "%f", x);
      print(big);
      return true;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
    case SQL_BIGINT:
      return print_converted(v, nullptr, "Bad Number conversion\n");
    case SQL_DATE:
      return print_converted(v, "dd/mm/yy", "Bad date conversion\n");
    case SQL_TIME:
      return print_converted(v, REPORT_TIME_MODEL, "Bad time conversion\n");
    case SQL_TIMESTAMP:
      return print_converted(v, REPORT_TIMESTAMP_MODEL, "Bad time conversion\n");
    case SQL_BINARY:
    case SQL_VARBINARY:
      return print_converted(v, nullptr, "Bad binary conversion\n");
    case SQL_CATCHAR:
    case SQL_CATVARCHAR:
    case SQL_TYPE19:
    case SQL_TYPE20:
      return false;
    default:
      // The remaining types within the range are printed as quoted text; a code outside it, such
      // as the -1 of a cleared row, prints nothing.
      if (v.type > SQL_TYPE_MAX || v.type < 0) return false;
      print_quoted(v);
      return true;
  }
}

}  // namespace

int32_t qrun_var_find(const char *name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < qrun_vars.count; i++) {
    if (strcmp(qrun_vars.rows[i].name, name) == 0) return i;
  }
  return -1;
}

int32_t qrun_define_var(const char *name, const char *text, int32_t type, int32_t length, const void *value) {
  if (name == nullptr) return -1;
  qrun_var_t *v = row_of(name);
  if (v == nullptr) {
    if (qrun_vars.count >= QRUN_VAR_MAX) return 3;
    // A new name takes the row just past the used ones. A redefinition keeps its old row, and so
    // its place in the listing.
    v = &qrun_vars.rows[qrun_vars.count++];
    snprintf(v->name, sizeof v->name, "%s", name);
  }
  snprintf(v->text, sizeof v->text, "%s", text == nullptr ? "" : text);
  v->type = static_cast<int16_t>(type);
  v->length = sql_type_size(type, length);
  if (v->length < 0) v->length = 0;
  // The old block goes before the new value is copied, so value must not point into this
  // variable's own storage. It must supply v->length bytes as sql_type_size computed them, which
  // need not equal the length argument.
  qrun_free(v->value);
  v->value = static_cast<uint8_t *>(checked_calloc(v->length > 0 ? v->length : 1));
  if (v->value != nullptr && value != nullptr && v->length > 0) memcpy(v->value, value, v->length);
  return 0;
}

int32_t qrun_var_get(const char *name, char *text, int16_t *type, int32_t *length) {
  const qrun_var_t *v = row_of(name);
  if (v == nullptr) return -1;
  if (text != nullptr) memcpy(text, v->text, sizeof v->text);
  if (type != nullptr) *type = v->type;
  if (length != nullptr) *length = v->length;
  return 0;
}

// The caller sizes out from the length that qrun_var_get reports; read_var, for example, refuses
// lengths above 20 before it copies into its 24-byte buffer.
int32_t qrun_var_get_value(const char *name, void *out) {
  const qrun_var_t *v = row_of(name);
  if (v == nullptr) return 1;
  if (v->length > 0 && v->value != nullptr) memcpy(out, v->value, v->length);
  return 0;
}

int32_t qrun_var_set_value(const char *name, const void *value) {
  qrun_var_t *v = row_of(name);
  if (v == nullptr) return 1;
  // The byte count is the variable's current length, so a type change must come first:
  // store_integer widens the type and only then stores the wider integer.
  if (v->length > 0 && v->value != nullptr && value != nullptr) memcpy(v->value, value, v->length);
  return 0;
}

int32_t qrun_var_set_type(const char *name, int32_t type) {
  qrun_var_t *v = row_of(name);
  if (v == nullptr) return -1;
  if (v->type != type) {
    int32_t length = sql_type_size(type, 65500);
    if (length < 0) length = 0;
    // With an equal size the bytes stay and are merely read as the new type, so a running sum
    // survives a switch between NUMERIC and MONEY. With a different size the value is lost, and
    // the caller has to store it again.
    if (length != v->length) {
      qrun_free(v->value);
      v->value = static_cast<uint8_t *>(checked_calloc(length > 0 ? length : 1));
      v->length = length;
    }
    v->type = static_cast<int16_t>(type);
  }
  return 0;
}

int32_t qrun_var_reset(const char *name) {
  qrun_var_t *v = row_of(name);
  if (v == nullptr) return -1;
  uint8_t zero[24] = {};
  size_t zero_size = sizeof zero;
  switch (v->type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_CHAR:
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_VARCHAR:
    case SQL_BLOB:
    case SQL_CLOB:
    case SQL_NLVARCHAR:
    case SQL_NCLOB:
      break;
    case SQL_NUMERIC:
    case SQL_MONEY:
      if (!numeric_zero(zero)) {
        fputs("bad number conversion..", qrun_outfp);
        return 0;
      }
      zero_size = 20;
      break;
    case SQL_DATE: {
      tpe_date_t d;
      // An all-zero date would have month 0 and day 0, so the zero value is 1 January 1900.
      d.year = 1900, d.month = 1, d.day = 1;
      memcpy(zero, &d, sizeof d);
      zero_size = sizeof d;
      break;
    }
    case SQL_TIME:
      zero_size = sizeof(tpe_time_t);
      break;
    case SQL_TIMESTAMP: {
      tpe_timestamp_t t;
      t.date.year = 1900, t.date.month = 1, t.date.day = 1;
      memcpy(zero, &t, sizeof t);
      zero_size = sizeof t;
      break;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      // A byte count of 1 followed by the text "0".
      int32_t count = 1;
      memcpy(zero, &count, sizeof count);
      zero[4] = '0';
      zero_size = 5;
      break;
    }
    default:
      return 0;
  }
  // qrun_var_set_value reads the variable's full length, so the short pattern is padded first: a
  // 100-byte VARBINARY gets its 5 bytes and 95 zeros.
  uint8_t *block = zero_block(v->length, zero, zero_size);
  if (block == nullptr) return 0;
  qrun_var_set_value(name, block);
  qrun_free(block);
  return 0;
}

int32_t qrun_var_clear_all() {
  int32_t was_empty = qrun_vars.count == 0 ? 1 : 0;
  for (qrun_var_t &v : qrun_vars.rows) {
    qrun_free(v.value);
    // Without this, the next definition in this row would free the same block again.
    v.value = nullptr;
    v.name[0] = '\0';
    v.text[0] = '\0';
    v.type = -1;
    v.length = 0;
  }
  qrun_vars.count = 0;
  return was_empty;
}

int32_t qrun_var_delete(const char *name) {
  int32_t i = qrun_var_find(name);
  if (i < 0) return -1;
  qrun_free(qrun_vars.rows[i].value);
  for (; i + 1 < qrun_vars.count; i++) qrun_vars.rows[i] = qrun_vars.rows[i + 1];
  // The last row's block now belongs to the row before it, or was freed above if that row was the
  // one deleted, so it is blanked without a free. Deleting row 2 of 5 moves rows 3 and 4 down,
  // blanks row 4 and leaves a count of 4.
  qrun_vars.rows[i] = qrun_var_t{};
  qrun_vars.count--;
  return 0;
}

void qrun_show_vars() {
  if (qrun_vars.count == 0) {
    print("No variable defined.\n");
    return;
  }
  for (int32_t i = 0; i < qrun_vars.count; i++) {
    const qrun_var_t &v = qrun_vars.rows[i];
    size_t size = strlen(v.name) + 16;
    // The fixed words add 10 characters, so a 64-character name needs 75 bytes with its terminator
    // and fits the 80 here.
    char head[QRUN_VAR_NAME_MAX + 16];
    snprintf(head, size < sizeof head ? size : sizeof head, "define %s = ", v.name);
    print(head);
    if (v.value != nullptr && print_value(v)) print("\n");
  }
}

void qrun_clear(int32_t kind, int32_t title_option) {
  switch (kind) {
    case QRUN_CLEAR_BREAK:
      break_clear();
      break;
    case QRUN_CLEAR_HISTORY:
      hist_clear();
      break;
    case QRUN_CLEAR_COMPUTE:
      // This comes back to the variable table: compute_clear deletes the rows that have a text.
      compute_clear();
      break;
    case QRUN_CLEAR_COLUMN:
      report_clear_columns();
      break;
    case QRUN_CLEAR_TITLE:
      if (title_option == 0 || title_option == 1) report_clear_titles(1);
      if (title_option == 0 || title_option == 2) report_clear_titles(2);
      break;
    case QRUN_CLEAR_DISPLAY:
      report_clear_displays();
      break;
    case QRUN_CLEAR_DEFINE:
      // Variables made by COMPUTE go too, while the COMPUTE settings stay; compute_bind defines
      // them again when a later result has their columns.
      qrun_var_clear_all();
      break;
    default:
      break;
  }
}
