#include "frontend/report/report_break.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "esql/sqlda.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_spool_io.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_var.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "public/generic/tpe_compare.h"
#include "public/generic/tpe_numeric.h"
#include "public/os/os_mem.h"

qrun_break_t report_break;
qrun_compute_t report_computes[COMPUTE_ROWS_MAX];
int16_t report_compute_count = 0;
qrun_display_t report_displays[DISPLAY_ROWS_MAX];
int32_t report_display_count = 0;

namespace {

// Per COMPUTE variable (row r, item k): the count of values in its running
// mean and the marks that make its first MIN and MAX value count as it is.
// Each variable keeps its own, so one item cannot restart another's. A
// group's end restarts the count and the marks; `seen` follows the
// variable's value instead, which only a reset or a new result empties.
struct compute_state_t {
  int32_t avg_count = 0;
  uint8_t min_first = 1;
  uint8_t max_first = 1;
  uint8_t seen = 0;       // a non-NULL value reached the variable since it was last emptied
  tpe_numeric_t avg_sum;  // NUMERIC and MONEY means: the exact sum of the values so far
};

struct break_state_t {
  compute_state_t vars[COMPUTE_ROWS_MAX][BREAK_NAMES_MAX];
  int16_t first_row = 0;  // set at compute_bind, cleared by the first row's step
  int16_t page_row = 0;   // row counter within the page (BREAK ON PAGE)
  int16_t rows_per_page = 0;
  int16_t report_end = 0;  // set for the end-of-report output
  char *line = nullptr;    // the DISPLAY line, REPORT_BUFFER_SIZE characters
  char *value = nullptr;   // a variable's value or text
  sqlda_t *one = nullptr;  // the one-column area of a COMPUTE value
};

break_state_t st;

void ensure_buffers() {
  if (st.line) return;
  st.line = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 2));
  st.value = static_cast<char *>(checked_calloc(REPORT_VALUE_TEXT_SIZE + 8));
  st.one = sqlda_alloc(1, 65);
  if (!st.one) checked_calloc(static_cast<size_t>(-1));  // ends the process with "No Mem."
}

void reset_avg_counts() {
  for (auto &row : st.vars)
    for (auto &v : row) v.avg_count = 0;
}

// A group of the given break ended (column: the break column, for
// BREAK_COLUMNS): the COMPUTE rows on it start their MIN, MAX and AVG
// afresh, whether or not a DISPLAY showed them. Rows on another break
// column go on: an inner group's end does not end an outer one.
void restart_groups(int16_t kind, const char *column) {
  for (int r = 0; r < report_compute_count; r++) {
    const qrun_compute_t &c = report_computes[r];
    if (c.on_kind != kind) continue;
    if (kind == BREAK_COLUMNS && !(column && c.on_column && strcasecmp(c.on_column, column) == 0)) continue;
    for (auto &v : st.vars[r]) {
      v.avg_count = 0;
      v.min_first = v.max_first = 1;
    }
  }
}

bool set(const char *s) { return s && s[0]; }

const char *col_name(const sqlda_t *area, int i) {
  return area->names && area->names[i] ? area->names[i] : "";
}

int find_column(const sqlda_t *area, const char *name) {
  for (int i = 0; i < area->columns; i++)
    if (strcasecmp(col_name(area, i), name) == 0) return i;
  return -1;
}

bool is_null(const sqlda_t *area, int i) {
  return area->indicator && area->indicator[i] && area->indicator[i][0] == -1;
}

// The BREAK columns and the COMPUTE OF columns of one result, resolved to
// column indexes when the result starts, so its rows compare no names. Any
// BREAK or COMPUTE command ends the binding; an area it was not made for
// falls back to matching by name.
struct group_t {
  int32_t first = 0;  // into name_binding_t::cols
  int32_t count = 0;
};

struct name_binding_t {
  const sqlda_t *area = nullptr;
  uint32_t generation = 0;
  int16_t *cols = nullptr;  // the matching column indexes, group after group
  int32_t capacity = 0;
  group_t breaks[BREAK_NAMES_MAX];
  group_t of[COMPUTE_ROWS_MAX][BREAK_NAMES_MAX];
  int16_t on_matches[COMPUTE_ROWS_MAX] = {};  // break columns named by an ON column
};

name_binding_t nb;
uint32_t names_generation = 1;

void settings_changed() {
  names_generation++;
  nb.area = nullptr;
}

bool bound(const sqlda_t *area) { return area == nb.area && nb.generation == names_generation; }

// Calls f with every column of that name: its resolved group when the area
// is bound, else a scan by name.
template <typename F>
void for_each_column(const sqlda_t *area, const group_t &g, const char *name, F f) {
  if (bound(area)) {
    for (int32_t j = g.first; j < g.first + g.count; j++) f(static_cast<int>(nb.cols[j]));
    return;
  }
  for (int i = 0; i < area->columns; i++)
    if (strcasecmp(col_name(area, i), name) == 0) f(i);
}

int32_t count_matches(const sqlda_t *area, const char *name) {
  int32_t n = 0;
  for (int i = 0; i < area->columns; i++) n += strcasecmp(col_name(area, i), name) == 0;
  return n;
}

void add_group(const sqlda_t *area, const char *name, group_t *g, int32_t *used) {
  g->first = *used;
  for (int i = 0; i < area->columns; i++)
    if (strcasecmp(col_name(area, i), name) == 0) nb.cols[(*used)++] = static_cast<int16_t>(i);
  g->count = *used - g->first;
}

// Set after the COMPUTE variables are defined; the result's rows use it.
void bind_names(const sqlda_t *area) {
  nb.area = nullptr;
  int32_t need = 0;
  for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
    need += count_matches(area, report_break.names[k]);
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && set(report_computes[r].of[k]); k++)
      need += count_matches(area, report_computes[r].of[k]);
  if (need > nb.capacity) {
    os_free(nb.cols);
    nb.cols = static_cast<int16_t *>(checked_calloc(static_cast<size_t>(need) * sizeof(int16_t)));
    nb.capacity = need;
  }
  int32_t used = 0;
  for (int k = 0; k < BREAK_NAMES_MAX; k++) nb.breaks[k] = group_t{};
  for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
    add_group(area, report_break.names[k], &nb.breaks[k], &used);
  for (int r = 0; r < report_compute_count; r++) {
    const qrun_compute_t &c = report_computes[r];
    for (int k = 0; k < BREAK_NAMES_MAX; k++) nb.of[r][k] = group_t{};
    for (int k = 0; k < BREAK_NAMES_MAX && set(c.of[k]); k++) add_group(area, c.of[k], &nb.of[r][k], &used);
    int16_t on = 0;
    for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
      on = static_cast<int16_t>(on + (c.on_column && strcasecmp(report_break.names[k], c.on_column) == 0));
    nb.on_matches[r] = on;
  }
  nb.generation = names_generation;
  nb.area = area;
}

void free_names(char **names) {
  for (int k = 0; k < BREAK_NAMES_MAX; k++) {
    os_free(names[k]);
    names[k] = nullptr;
  }
}

void copy_names(char **dst, char **src, int count) {
  free_names(dst);
  for (int k = 0; k < count && k < BREAK_NAMES_MAX && src && src[k]; k++) dst[k] = report_strdup(src[k]);
}

void blank_lines() {
  for (int s = 0; s < report_break.skip; s++) qrun_print("\n", 3);
}

}  // namespace

// --- settings -------------------------------------------------------------------------------

int32_t break_set(int16_t kind, char **names, int16_t skip, int count) {
  settings_changed();
  report_break.kind = kind;
  copy_names(report_break.names, names, count);
  report_break.skip = skip;
  return 0;
}

void break_show() {
  char buf[96];
  switch (report_break.kind) {
    case BREAK_ROW:
      qrun_print("break on row ", 0);
      break;
    case BREAK_COLUMNS:
      qrun_print("break on ", 0);
      for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++) {
        qrun_print(report_break.names[k], 0);
        qrun_print(" ", 0);
      }
      break;
    case BREAK_PAGE:
      qrun_print("break on page ", 0);
      break;
    case BREAK_REPORT:
      qrun_print("break on report ", 0);
      break;
    default:
      qrun_print("no break specified\n", 0);
      return;
  }
  snprintf(buf, sizeof buf, "skip %d\n", report_break.skip);
  qrun_print(buf, 0);
}

void break_clear() {
  settings_changed();
  report_break.kind = BREAK_NONE;
  report_break.skip = -1;
  free_names(report_break.names);
  for (int k = 0; k < BREAK_NAMES_MAX; k++) {
    os_free(report_break.saved[k]);
    report_break.saved[k] = nullptr;
    report_break.saved_size[k] = 0;
    report_break.saved_null[k] = 0;
    report_break.changed[k] = 255;
  }
}

int32_t compute_set(int16_t function, char **of, char **in, int16_t on_kind, int16_t of_count,
                    const char *on_column, int16_t in_count) {
  settings_changed();
  const char *first_in = in && in[0] ? in[0] : "";
  int r = -1;
  for (int i = 0; i < report_compute_count; i++)
    if (report_computes[i].in[0] && strcasecmp(report_computes[i].in[0], first_in) == 0) r = i;
  if (r < 0) {
    if (report_compute_count >= COMPUTE_ROWS_MAX) return -1;
    r = report_compute_count++;
  }
  qrun_compute_t &c = report_computes[r];
  c.function = function;
  copy_names(c.of, of, of_count);
  copy_names(c.in, in, in_count);
  if (on_kind == BREAK_COLUMNS) {
    os_free(c.on_column);
    c.on_column = report_strdup(on_column);
  }
  c.on_kind = on_kind;
  for (auto &v : st.vars[r]) v = compute_state_t{};
  return 0;
}

void compute_show() {
  if (report_compute_count == 0) {
    qrun_print("no compute specified\n", 0);
    return;
  }
  static const char *heads[] = {
      "", "compute sum of", "compute min of", "compute max of", "compute avg of", "compute count of"};
  char buf[160];
  for (int r = 0; r < report_compute_count; r++) {
    const qrun_compute_t &c = report_computes[r];
    qrun_print(c.function >= 1 && c.function <= 5 ? heads[c.function] : "", 0);
    for (int k = 0; k < BREAK_NAMES_MAX && set(c.of[k]); k++) {
      snprintf(buf, sizeof buf, " %s ", c.of[k]);
      qrun_print(buf, 0);
    }
    for (int k = 0; k < BREAK_NAMES_MAX && set(c.in[k]); k++) {
      snprintf(buf, sizeof buf, " in %s ", c.in[k]);
      qrun_print(buf, 0);
    }
    switch (c.on_kind) {
      case BREAK_ROW:
        qrun_print("on row\n", 0);
        break;
      case BREAK_COLUMNS:
        snprintf(buf, sizeof buf, "on %s\n", c.on_column ? c.on_column : "");
        qrun_print(buf, 0);
        break;
      case BREAK_PAGE:
        qrun_print("on page\n", 0);
        break;
      case BREAK_REPORT:
        qrun_print("on report\n", 0);
        break;
      default:
        break;
    }
  }
}

void compute_clear() {
  settings_changed();
  for (int r = 0; r < report_compute_count; r++) {
    qrun_compute_t &c = report_computes[r];
    c.function = -1;
    c.on_kind = -1;
    os_free(c.on_column);
    c.on_column = nullptr;
    free_names(c.of);
    free_names(c.in);
  }
  report_compute_count = 0;
  // The variables COMPUTE made go with it; the user's own DEFINE variables
  // stay. Only a COMPUTE gives a variable a text (its OF column), and a
  // later DEFINE of the name takes it back.
  for (int32_t v = qrun_vars.count - 1; v >= 0; v--) {
    if (!qrun_vars.rows[v].text[0]) continue;
    char name[QRUN_VAR_NAME_MAX + 1];
    snprintf(name, sizeof name, "%s", qrun_vars.rows[v].name);
    qrun_var_delete(name);
  }
}

int32_t report_set_display(const int16_t *positions, char **texts, char **variables, int16_t on_kind,
                           const char *on_column, int16_t count, char **at_columns) {
  if (report_display_count >= DISPLAY_ROWS_MAX) return 1;
  qrun_display_t &d = report_displays[report_display_count];
  d.on_kind = on_kind;
  d.on_column[0] = '\0';
  if (on_kind == BREAK_COLUMNS && on_column) snprintf(d.on_column, sizeof d.on_column, "%s", on_column);
  qrun_display_item_t **tail = &d.items;
  for (int k = 0; k < count; k++) {
    auto *it = static_cast<qrun_display_item_t *>(checked_calloc(sizeof(qrun_display_item_t)));
    it->position = positions ? positions[k] : 0;
    if (at_columns && set(at_columns[k])) snprintf(it->at_column, sizeof it->at_column, "%s", at_columns[k]);
    if (texts && set(texts[k])) it->text = report_strdup(texts[k]);
    if (variables && set(variables[k])) snprintf(it->variable, sizeof it->variable, "%s", variables[k]);
    *tail = it;
    tail = &it->next;
  }
  report_display_count++;
  return 0;
}

void report_show_displays() {
  if (report_display_count == 0) {
    qrun_print("No display specified.\n", 0);
    return;
  }
  char buf[256];
  for (int r = 0; r < report_display_count; r++) {
    const qrun_display_t &d = report_displays[r];
    qrun_print("display ", 0);
    for (const qrun_display_item_t *it = d.items; it; it = it->next) {
      if (it != d.items) qrun_print(",", 0);
      if (it->position) {
        snprintf(buf, sizeof buf, " col %d ", it->position);
        qrun_print(buf, 0);
      }
      if (it->at_column[0]) {
        snprintf(buf, sizeof buf, " @%s ", it->at_column);
        qrun_print(buf, 0);
      }
      if (set(it->text)) {
        qrun_print(" \"", 0);
        qrun_print(it->text, 0);
        qrun_print("\" ", 0);
      }
      if (it->variable[0]) {
        snprintf(buf, sizeof buf, "%s ", it->variable);
        qrun_print(buf, 0);
      }
    }
    switch (d.on_kind) {
      case BREAK_ROW:
        qrun_print(" on row\n", 0);
        break;
      case BREAK_COLUMNS:
        snprintf(buf, sizeof buf, " on %s\n", d.on_column);
        qrun_print(buf, 0);
        break;
      case BREAK_PAGE:
        qrun_print(" on page\n", 0);
        break;
      case BREAK_REPORT:
        qrun_print(" on report\n", 0);
        break;
      default:
        qrun_print("\n", 0);
        break;
    }
  }
}

void report_clear_displays() {
  for (int r = 0; r < report_display_count; r++) {
    qrun_display_t &d = report_displays[r];
    d.on_kind = 0;
    d.on_column[0] = '\0';
    qrun_display_item_t *it = d.items;
    while (it) {
      qrun_display_item_t *next = it->next;
      os_free(it->text);
      os_free(it);
      it = next;
    }
    d.items = nullptr;
  }
  report_display_count = 0;
}

// --- binding and accumulating -------------------------------------------------------------------

void compute_bind(const sqlda_t *area) {
  st.first_row = 1;
  for (auto &row : st.vars)
    for (auto &v : row) v = compute_state_t{};
  for (int r = 0; r < report_compute_count; r++) {
    const qrun_compute_t &c = report_computes[r];
    for (int k = 0; k < BREAK_NAMES_MAX && set(c.of[k]); k++) {
      int i = find_column(area, c.of[k]);
      // Without an IN variable there is nothing to define.
      if (i < 0 || !set(c.in[k])) continue;
      int32_t type = area->type[i], length = report_declared_length(area, i);
      if (c.function == COMPUTE_COUNT) {
        type = SQL_SMALLINT;
        length = 2;
      } else if (c.function == COMPUTE_AVG) {
        type = SQL_DOUBLE;
        length = 8;
      }
      qrun_define_var(c.in[k], c.of[k], type, length, nullptr);
    }
  }
  bind_names(area);
}

namespace {

// A variable's numeric value: its type and up to 20 bytes of it.
struct var_value_t {
  int16_t type = 0;
  int32_t length = 0;
  alignas(8) unsigned char bytes[24] = {};
};

bool read_var(const char *name, var_value_t *v) {
  char text[QRUN_VAR_NAME_MAX + 1];
  if (qrun_var_get(name, text, &v->type, &v->length) != 0) return false;
  if (v->length < 0 || v->length > 20) return false;
  return qrun_var_get_value(name, v->bytes) == 0;
}

template <typename T>
T load(const void *p) {
  T x;
  memcpy(&x, p, sizeof x);
  return x;
}

// Stores an integer into a variable, widening its type when the value no
// longer fits: TINYINT to SMALLINT to INTEGER to BIGINT.
void store_integer(const char *name, int16_t type, int64_t x) {
  int16_t want = type;
  if (want == SQL_TINYINT && (x < INT8_MIN || x > INT8_MAX)) want = SQL_SMALLINT;
  if (want == SQL_SMALLINT && (x < INT16_MIN || x > INT16_MAX)) want = SQL_INTEGER;
  if ((want == SQL_INTEGER || want == 0) && (x < INT32_MIN || x > INT32_MAX)) want = SQL_BIGINT;
  if (want != type) qrun_var_set_type(name, want);
  unsigned char out[8];
  switch (want) {
    case SQL_TINYINT: {
      int8_t v = static_cast<int8_t>(x);
      memcpy(out, &v, 1);
      break;
    }
    case SQL_SMALLINT: {
      int16_t v = static_cast<int16_t>(x);
      memcpy(out, &v, 2);
      break;
    }
    case SQL_BIGINT:
      memcpy(out, &x, 8);
      break;
    default: {
      int32_t v = static_cast<int32_t>(x);
      memcpy(out, &v, 4);
      break;
    }
  }
  qrun_var_set_value(name, out);
}

// The integer types; 0 counts as INTEGER.
bool is_integer_type(int type) {
  return type == 0 || type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT ||
         type == SQL_BIGINT;
}

bool value_integer(int type, const void *p, int64_t *x) {
  switch (type) {
    case SQL_TINYINT:
      *x = load<int8_t>(p);
      return true;
    case SQL_SMALLINT:
      *x = load<int16_t>(p);
      return true;
    case 0:
    case SQL_INTEGER:
      *x = load<int32_t>(p);
      return true;
    case SQL_BIGINT:
      *x = load<int64_t>(p);
      return true;
    default:
      return false;
  }
}

bool var_integer(const var_value_t &v, int64_t *x) { return value_integer(v.type, v.bytes, x); }

// Adds an integer to an integer variable. Past the BIGINT range no wider
// integer exists: the variable becomes NUMERIC, which holds such sums
// exactly, and goes on adding there.
void add_integer(const char *var, const var_value_t &v, int64_t add) {
  int64_t cur, sum;
  tpe_numeric_t a, b, out;
  if (var_integer(v, &cur)) {
    if (!__builtin_add_overflow(cur, add, &sum)) {
      store_integer(var, v.type, sum);
      return;
    }
    if (tpe_dt_convert(SQL_BIGINT, 8, &cur, nullptr, SQL_NUMERIC, 20, &a) != 0) return;
    qrun_var_set_type(var, SQL_NUMERIC);
  } else if (v.type == SQL_NUMERIC) {
    memcpy(&a, v.bytes, sizeof a);
  } else {
    return;
  }
  if (tpe_dt_convert(SQL_BIGINT, 8, &add, nullptr, SQL_NUMERIC, 20, &b) != 0) return;
  if (tpe_numeric_add(&a, &b, &out) == 0) qrun_var_set_value(var, &out);
}

double value_double(int type, const void *p) {
  int64_t x;
  if (value_integer(type, p, &x)) return static_cast<double>(x);
  if (type == SQL_REAL) return load<float>(p);
  if (type == SQL_DOUBLE) return load<double>(p);
  return 0;
}

// The types that SUM and AVG add up. A sum or a mean of dates, times or
// bits means nothing: those values add nothing.
bool is_number(int type) {
  if (is_integer_type(type)) return true;
  switch (type) {
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_MONEY:
      return true;
    default:
      return false;
  }
}

void step_sum(const char *var, int type, const void *p) {
  var_value_t v;
  if (type == SQL_NUMERIC || type == SQL_MONEY) {
    qrun_var_set_type(var, type);
    if (!read_var(var, &v)) return;
    tpe_numeric_t a, b, out;
    memcpy(&a, v.bytes, 20);
    memcpy(&b, p, 20);
    if (tpe_numeric_add(&a, &b, &out) == 0) qrun_var_set_value(var, &out);
    return;
  }
  if (!read_var(var, &v)) return;
  int64_t add;
  if (value_integer(type, p, &add)) {
    add_integer(var, v, add);
    return;
  }
  switch (type) {
    case SQL_REAL: {
      float s = load<float>(v.bytes) + load<float>(p);
      memcpy(v.bytes, &s, 4);
      qrun_var_set_value(var, v.bytes);
      return;
    }
    case SQL_DOUBLE: {
      double s = load<double>(v.bytes) + load<double>(p);
      memcpy(v.bytes, &s, 8);
      qrun_var_set_value(var, v.bytes);
      return;
    }
    default:
      return;
  }
}

// Three-way order of a value against the variable's, by the column's type.
bool order(int type, const var_value_t &v, const void *p, int *out) {
  int64_t a, b;
  if (value_integer(type, p, &b) && var_integer(v, &a)) {
    *out = a < b ? -1 : (a > b ? 1 : 0);
    return true;
  }
  switch (type) {
    case SQL_REAL: {
      float a2 = load<float>(v.bytes), b2 = load<float>(p);
      *out = a2 < b2 ? -1 : (a2 > b2 ? 1 : 0);
      return true;
    }
    case SQL_DOUBLE: {
      double a2 = load<double>(v.bytes), b2 = load<double>(p);
      *out = a2 < b2 ? -1 : (a2 > b2 ? 1 : 0);
      return true;
    }
    case SQL_NUMERIC:
    case SQL_MONEY:
    case SQL_BIGINT:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP: {
      int32_t n = sql_type_size(type, 0);
      return tpe_compare_values(type, n, v.bytes, n, p, out) == 0;
    }
    default:
      return false;
  }
}

void step_min_max(const char *var, int type, const void *p, uint8_t *first, bool is_min) {
  if (type == SQL_NUMERIC || type == SQL_MONEY) qrun_var_set_type(var, type);
  var_value_t v;
  if (!read_var(var, &v)) return;
  int32_t n = sql_type_size(type, 0);
  if (n <= 0 || n > 20) return;
  int64_t x = 0, cur = 0;
  bool ints = value_integer(type, p, &x) && var_integer(v, &cur);
  bool take = *first != 0;
  if (*first) {
    *first = 0;
  } else {
    int o;
    if (!order(type, v, p, &o)) return;
    take = (is_min && o > 0) || (!is_min && o < 0);
  }
  if (!take) return;
  // An integer variable may have been widened; store by its own type.
  if (ints)
    store_integer(var, v.type, x);
  else
    qrun_var_set_value(var, p);
}

void step_avg(const char *var, int type, const void *p, compute_state_t *s) {
  int32_t n = s->avg_count;
  if (type == SQL_NUMERIC || type == SQL_MONEY) {
    // The mean is the exact sum over the count: a running mean would carry
    // each step's cut last digit into the next, and the shown mean, rounded,
    // could then fall on the wrong side of a half.
    qrun_var_set_type(var, type);
    tpe_numeric_t val, sum, n1, mean;
    memcpy(&val, p, 20);
    if (n == 0)
      sum = val;
    else if (tpe_numeric_add(&s->avg_sum, &val, &sum))
      return;
    int32_t n_plus = n + 1;
    if (tpe_dt_convert(SQL_INTEGER, 4, &n_plus, nullptr, SQL_NUMERIC, 20, &n1) ||
        tpe_numeric_div(&sum, &n1, &mean))
      return;
    s->avg_sum = sum;
    qrun_var_set_value(var, &mean);
    s->avg_count = n + 1;
    return;
  }
  var_value_t v;
  if (!read_var(var, &v) || v.type != SQL_DOUBLE) return;
  double cur = load<double>(v.bytes), x = value_double(type, p), n1 = static_cast<double>(n) + 1;
  double mean = (static_cast<double>(n) * cur + x) / n1;
  // Near the end of the DOUBLE range the sum of the count's values overflows
  // although their mean fits: move the mean by its share of the step to the
  // value then, or, when the two lie too far apart on either side of 0 for
  // the step, weigh each on its own.
  if (!std::isfinite(mean) && std::isfinite(cur) && std::isfinite(x)) {
    double step = x - cur;
    mean = std::isfinite(step) ? cur + step / n1 : cur / n1 * static_cast<double>(n) + x / n1;
  }
  s->avg_count = n + 1;
  qrun_var_set_value(var, &mean);
}

void step_count(const char *var) {
  var_value_t v;
  if (!read_var(var, &v)) return;
  add_integer(var, v, 1);
}

}  // namespace

void compute_accumulate(int r, const sqlda_t *area) {
  if (r < 0 || r >= report_compute_count) return;
  const qrun_compute_t &c = report_computes[r];
  for (int k = 0; k < BREAK_NAMES_MAX && set(c.of[k]); k++) {
    if (!set(c.in[k])) continue;
    compute_state_t &s = st.vars[r][k];
    for_each_column(area, nb.of[r][k], c.of[k], [&](int i) {
      // A NULL adds nothing to this column; the other columns still count.
      if (is_null(area, i)) return;
      int type = area->type[i];
      // Nor does a value that SUM or AVG cannot add: what they show of it is
      // what they show of a group of NULLs.
      if ((c.function == COMPUTE_SUM || c.function == COMPUTE_AVG) && !is_number(type)) return;
      s.seen = 1;
      const void *p = area->data[i];
      switch (c.function) {
        case COMPUTE_SUM:
          step_sum(c.in[k], type, p);
          break;
        case COMPUTE_MIN:
          step_min_max(c.in[k], type, p, &s.min_first, true);
          break;
        case COMPUTE_MAX:
          step_min_max(c.in[k], type, p, &s.max_first, false);
          break;
        case COMPUTE_AVG:
          step_avg(c.in[k], type, p, &s);
          break;
        case COMPUTE_COUNT:
          step_count(c.in[k]);
          break;
        default:
          break;
      }
    });
  }
}

// --- break values ---------------------------------------------------------------------------------

namespace {

int32_t saved_size(const sqlda_t *area, int i) {
  return report_storage_size(area->type[i], report_declared_length(area, i));
}

bool is_text_type(int t) {
  return t == SQL_CHAR || t == SQL_LVARCHAR || t == SQL_LVARBINARY || (t >= SQL_VARCHAR && t <= SQL_NCLOB);
}

void save_one(int k, const sqlda_t *area, int i) {
  int32_t size = saved_size(area, i);
  if (report_break.saved_size[k] != size || !report_break.saved[k]) {
    os_free(report_break.saved[k]);
    report_break.saved[k] = checked_calloc(static_cast<size_t>(size) + 1);
    report_break.saved_size[k] = size;
  }
  char *dst = static_cast<char *>(report_break.saved[k]);
  report_break.saved_null[k] = is_null(area, i) ? 1 : 0;
  if (is_text_type(area->type[i])) {
    size_t n =
        is_null(area, i) ? 0 : strnlen(static_cast<const char *>(area->data[i]), static_cast<size_t>(size));
    memcpy(dst, area->data[i], n);
    dst[n] = '\0';
  } else {
    memcpy(dst, area->data[i], static_cast<size_t>(size));
  }
}

bool same_value(int k, const sqlda_t *area, int i) {
  int t = area->type[i];
  const void *saved = report_break.saved[k];
  const void *p = area->data[i];
  int32_t size = report_break.saved_size[k];
  // Whatever a NULL's buffer holds, it is no value: NULL rows form their own
  // group, never the one of a zero or an empty text beside them.
  bool null = is_null(area, i);
  if (null || report_break.saved_null[k]) return null && report_break.saved_null[k];
  if (is_text_type(t)) {
    size_t n = strnlen(static_cast<const char *>(p), static_cast<size_t>(size));
    return strlen(static_cast<const char *>(saved)) == n && memcmp(saved, p, n) == 0;
  }
  switch (t) {
    case SQL_NUMERIC:
    case SQL_MONEY:
    case SQL_BIGINT: {
      int o = 1;
      int32_t n = t == SQL_BIGINT ? 8 : 20;
      return tpe_compare_values(t, n, saved, n, p, &o) == 0 && o == 0;
    }
    case SQL_SMALLINT:
      return load<int16_t>(saved) == load<int16_t>(p);
    case SQL_TINYINT:
    case SQL_BIT:
      return load<int8_t>(saved) == load<int8_t>(p);
    case SQL_REAL:
      return load<float>(saved) == load<float>(p);  // NaN never equals
    case SQL_DOUBLE:
      return load<double>(saved) == load<double>(p);
    case 0:
    case SQL_INTEGER:
    case SQL_DATE:
      return memcmp(saved, p, 4) == 0;
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return memcmp(saved, p, static_cast<size_t>(size)) == 0;
    case SQL_BINARY:
    case SQL_VARBINARY: {
      if (size < 4) return memcmp(saved, p, static_cast<size_t>(size)) == 0;
      int32_t n = report_binary_count(saved, size);
      return n == report_binary_count(p, size) &&
             memcmp(static_cast<const char *>(saved) + 4, static_cast<const char *>(p) + 4,
                    static_cast<size_t>(n)) == 0;
    }
    default:
      return false;
  }
}

}  // namespace

void break_save_values(const sqlda_t *area) {
  for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
    for_each_column(area, nb.breaks[k], report_break.names[k], [&](int i) { save_one(k, area, i); });
  for (int k = 0; k < BREAK_NAMES_MAX; k++) report_break.changed[k] = 0;
}

void break_save_value(int k, const sqlda_t *area, int i) {
  if (k < 0 || k >= BREAK_NAMES_MAX || i < 0 || i >= area->columns) return;
  save_one(k, area, i);
}

int32_t break_compare_value(int k, const sqlda_t *area, int i) {
  if (k < 0 || k >= BREAK_NAMES_MAX || i < 0 || i >= area->columns) return 0;
  if (!report_break.saved[k] || report_break.saved_size[k] != saved_size(area, i)) save_one(k, area, i);
  if (same_value(k, area, i)) {
    report_break.changed[k] = 0;
    return 0;
  }
  // Types without a comparison count as changed and keep what was saved.
  int t = area->type[i];
  if (!(t >= SQL_CATCHAR && t <= SQL_TYPE20) && t <= SQL_TYPE_MAX) save_one(k, area, i);
  report_break.changed[k] = 1;
  return 1;
}

void break_mark_changed(const sqlda_t *area) {
  // A group lies within the group of every column listed before it: a change
  // of one ends the groups of all the columns after it in this result too.
  bool outer = false;
  for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++) {
    // The group that a change ends restarts its COMPUTE rows when its break
    // output runs (break_print), before the new row counts.
    bool present = false;
    for_each_column(area, nb.breaks[k], report_break.names[k], [&](int i) {
      if (!report_break.saved[k]) return;
      present = true;
      break_compare_value(k, area, i);
    });
    if (!present) continue;
    if (outer) report_break.changed[k] = 1;
    outer = outer || report_break.changed[k] == 1;
  }
}

void break_page_rows(const sqlda_t *area) {
  int64_t w = 0;
  for (int i = 0; i < area->columns; i++) w += report_value_width(area, i);
  int64_t page = qrun_settings ? qrun_settings->page_size : 72;
  int64_t ls = qrun_settings ? qrun_settings->line_size : 78;
  // Below 1 nothing is wrapped, so a row is one line.
  int64_t lines = (ls < 1 || w <= ls) ? page : page / (w / ls + 1);
  int64_t skip = report_break.skip > 0 ? report_break.skip : 0;
  int64_t rows =
      lines - report_title_lines(REPORT_TITLE_TOP) - report_title_lines(REPORT_TITLE_BOTTOM) - skip - 2;
  if (rows < 0) rows = 0;
  if (rows > INT16_MAX) rows = INT16_MAX;
  st.rows_per_page = static_cast<int16_t>(rows);
}

// --- the row protocol -------------------------------------------------------------------------

void break_row_prepare(const sqlda_t *area) {
  if (report_break.kind == BREAK_COLUMNS && set(report_break.names[0])) {
    // The first row begins the groups: there is nothing for it to end, even
    // where its value equals nothing, itself included (a NaN).
    if (st.first_row) {
      st.first_row = 0;
      break_save_values(area);
    } else {
      break_mark_changed(area);
    }
  } else if (report_break.kind == BREAK_PAGE) {
    if (st.first_row) {
      st.first_row = 0;
      break_page_rows(area);
    }
    st.page_row = static_cast<int16_t>(st.page_row + 1);
    if (st.page_row >= st.rows_per_page) st.page_row = 0;
  }
}

void compute_row(const sqlda_t *area) {
  int16_t kind = report_break.kind;
  for (int r = 0; r < report_compute_count; r++) {
    const qrun_compute_t &c = report_computes[r];
    if (c.on_kind != kind) continue;
    switch (kind) {
      case BREAK_ROW:
        compute_accumulate(r, area);
        for (auto &v : st.vars[r]) v.avg_count = 0;
        break;
      case BREAK_COLUMNS:
        if (bound(area)) {
          for (int16_t m = 0; m < nb.on_matches[r]; m++) compute_accumulate(r, area);
          break;
        }
        for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
          if (c.on_column && strcasecmp(report_break.names[k], c.on_column) == 0) compute_accumulate(r, area);
        break;
      case BREAK_PAGE:
      case BREAK_REPORT:
        compute_accumulate(r, area);
        break;
      default:
        break;
    }
  }
}

int32_t break_row_step(const sqlda_t *area) {
  bool first = st.first_row != 0;
  break_row_prepare(area);
  if (report_break.kind == BREAK_PAGE && st.page_row == 0) {
    report_bottom_title();
    if (qrun_quit_flag) return 1;
    break_print();
    if (qrun_quit_flag) return 1;
    report_headings(area);
    if (qrun_quit_flag) return 1;
    reset_avg_counts();
  } else if (!(first && report_break.kind == BREAK_ROW)) {
    break_print();
    if (qrun_quit_flag) return 1;
  }
  st.first_row = 0;
  compute_row(area);
  return 0;
}

int32_t break_end_of_result(bool had_rows) {
  reset_avg_counts();
  switch (report_break.kind) {
    case BREAK_REPORT:
      st.report_end = 1;
      break_print();
      break;
    case BREAK_COLUMNS:
      // A result without rows closes no group.
      if (!had_rows) break;
      for (int k = 0; k < BREAK_NAMES_MAX && set(report_break.names[k]); k++)
        if (report_break.saved[k]) report_break.changed[k] = 1;
      break_print();
      break;
    case BREAK_ROW:
      if (had_rows) break_print();
      break;
    case BREAK_PAGE:
      if (st.page_row != 0) {
        st.page_row = 0;
        break_print();
      }
      break;
    default:
      break;
  }
  st.page_row = 0;
  if (qrun_quit_flag) return 1;
  if (had_rows) report_bottom_title();
  return qrun_quit_flag ? 1 : 0;
}

// Every group that ends here gets its DISPLAY lines and then restarts its
// COMPUTE rows; a row that ends no group (BREAK ON a column whose value
// stayed) restarts nothing, so MIN and MAX span the whole group.
void break_print() {
  switch (report_break.kind) {
    case BREAK_ROW:
      blank_lines();
      report_display_at_break(BREAK_ROW, nullptr, 1, qrun_prev_row);
      restart_groups(BREAK_ROW, nullptr);
      break;
    case BREAK_COLUMNS: {
      int n = 0;
      while (n < BREAK_NAMES_MAX && set(report_break.names[n])) n++;
      bool any = false;
      for (int k = n - 1; k >= 0; k--) {
        if (report_break.changed[k] != 1) continue;
        if (!any) blank_lines();
        any = true;
        report_display_at_break(BREAK_COLUMNS, report_break.names[k], 1, qrun_prev_row);
        restart_groups(BREAK_COLUMNS, report_break.names[k]);
        if (qrun_quit_flag) break;
      }
      break;
    }
    case BREAK_PAGE:
      if (st.page_row != 0) return;
      blank_lines();
      report_display_at_break(BREAK_PAGE, nullptr, 1, qrun_prev_row);
      restart_groups(BREAK_PAGE, nullptr);
      qrun_spool_write("^L\n", 3);
      break;
    case BREAK_REPORT:
      if (!st.report_end) return;
      for (int s = 0; s < report_break.skip; s++) qrun_print("\n", 0);
      report_display_at_break(BREAK_REPORT, nullptr, 1, qrun_prev_row);
      restart_groups(BREAK_REPORT, nullptr);
      st.report_end = 0;
      break;
    default:
      return;
  }
}

// --- DISPLAY lines -------------------------------------------------------------------------------

namespace {

// Text of a plain DEFINE variable by its own type.
void variable_text(const char *name, int16_t type, int32_t length, char *out) {
  out[0] = '\0';
  if (length < 0 || length > REPORT_VALUE_TEXT_SIZE - 8) return;
  unsigned char *v = reinterpret_cast<unsigned char *>(st.value);
  memset(v, 0, static_cast<size_t>(length) + 8);
  if (qrun_var_get_value(name, v) != 0) return;
  switch (type) {
    case 0:
    case SQL_INTEGER:
      tpe_integer_to_text(reinterpret_cast<int32_t *>(v), 0, out);
      break;
    case SQL_CHAR:
    case SQL_VARCHAR:
      tpe_char_to_text(reinterpret_cast<char *>(v), length, out);
      break;
    case SQL_NUMERIC:
    case SQL_MONEY:
      tpe_numeric_to_text(reinterpret_cast<tpe_numeric_t *>(v), 64, out);
      break;
    case SQL_SMALLINT:
      tpe_smallint_to_text(reinterpret_cast<int16_t *>(v), 0, out);
      break;
    case SQL_REAL:
      tpe_real_to_text(reinterpret_cast<float *>(v), 4, 11, 0, out);
      break;
    case SQL_DOUBLE:
      tpe_double_to_text(reinterpret_cast<double *>(v), 8, 19, 0, out);
      break;
    case SQL_DATE:
      tpe_date_to_text(reinterpret_cast<tpe_date_t *>(v), 64, out);
      break;
    case SQL_TIME:
      tpe_time_to_text(reinterpret_cast<tpe_time_t *>(v), 64, out);
      break;
    case SQL_TIMESTAMP:
      tpe_timestamp_to_text(reinterpret_cast<tpe_timestamp_t *>(v), 64, out);
      break;
    case SQL_TINYINT:
      tpe_tinyint_to_text(reinterpret_cast<int8_t *>(v), 0, out);
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
      tpe_binary_to_text(v, length, out);
      break;
    case SQL_BIT:
      tpe_bit_to_text(v, 0, out);
      break;
    case SQL_BIGINT:
      tpe_bigint_to_text(reinterpret_cast<int64_t *>(v), 22, out);
      break;
    default:
      break;
  }
}

// The text of one DISPLAY, its items at their positions. An item that would
// start left of the end of what the line already holds (a COL or @column
// that lies before an earlier item) opens a line of its own below, at the
// same position: the earlier text is neither overwritten nor cut.
struct line_t {
  char *p;
  int64_t base = 0;    // where the current line starts in p
  int64_t extent = 0;  // end of the current line's text, from base
  void place(int64_t pos, const char *text, size_t len) {
    if (pos < 0) pos = 0;
    const int64_t n = static_cast<int64_t>(len);
    if (n == 0) return;
    int64_t start = base;
    if (pos < extent) start = base + extent + 1;
    if (start + pos + n > REPORT_BUFFER_SIZE) return;
    if (start != base) {
      p[base + extent] = '\n';
      base = start;
      extent = 0;
    }
    if (pos > extent) memset(p + base + extent, ' ', static_cast<size_t>(pos - extent));
    memcpy(p + base + pos, text, len);
    extent = pos + n;
  }
  // Ends the text with its newline at pos - 1 (the blank after the last
  // item), never inside text already placed.
  void end(int64_t pos) {
    int64_t at = pos - 1 > extent ? pos - 1 : extent;
    if (base + at > REPORT_BUFFER_SIZE) at = REPORT_BUFFER_SIZE - base;
    if (at > extent) memset(p + base + extent, ' ', static_cast<size_t>(at - extent));
    p[base + at] = '\n';
    p[base + at + 1] = '\0';
  }
};

bool is_compute_variable(const char *name) {
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && set(report_computes[r].in[k]); k++)
      if (strcasecmp(report_computes[r].in[k], name) == 0) return true;
  return false;
}

// What the COMPUTE rows that feed a variable say about its value.
struct feed_t {
  int16_t function = 0;  // of the first row that feeds it; 0 for none
  bool seen = false;     // some row gave it a non-NULL value
};

feed_t feed_of(const char *name) {
  feed_t f;
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && set(report_computes[r].in[k]); k++) {
      if (strcasecmp(report_computes[r].in[k], name) != 0) continue;
      if (f.function == 0) f.function = report_computes[r].function;
      f.seen = f.seen || st.vars[r][k].seen;
    }
  return f;
}

// A reset empties the variable: until a value comes, it shows as NULL.
void forget_value(const char *name) {
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && set(report_computes[r].in[k]); k++)
      if (strcasecmp(report_computes[r].in[k], name) == 0) st.vars[r][k].seen = 0;
}

// Decimal places a NUMERIC or MONEY COMPUTE value of column i shows: SUM,
// MIN and MAX those of the column, which hold them exactly; a mean four
// more, or those of the column's numeric mask, rounded half away from zero
// in place.
int16_t numeric_places(int16_t function, const sqlda_t *area, int i, void *value) {
  int16_t places = area->attr6 && area->attr6[i] > 0 ? area->attr6[i] : 0;
  if (function != COMPUTE_AVG) return places;
  places = static_cast<int16_t>(places + 4);
  const qrun_format_t *f = report_find_format(col_name(area, i));
  if (f && f->kind == REPORT_FMT_NUMERIC) places = f->scale;
  tpe_numeric_t v;
  memcpy(&v, value, sizeof v);
  if (tpe_numeric_round(&v, 1000, places) == 0) memcpy(value, &v, sizeof v);
  return places;
}

// The text of a DISPLAY item's variable: one cell's worth, as a row's
// column would show it.
char display_cell[REPORT_VALUE_TEXT_SIZE + 1];

enum item_text_t {
  ITEM_TEXT,    // display_cell holds the item's text
  ITEM_NONE,    // nothing to place; the item takes one position
  ITEM_FAILED,  // a lookup failed: the DISPLAY prints nothing more
};

// Places text at *pos and moves *pos past it and the blank after it.
void place_item(line_t *line, int64_t *pos, const char *text) {
  size_t n = strlen(text);
  line->place(*pos, text, n);
  *pos += static_cast<int64_t>(n) + 1;
}

// Where an item starts: at its COL n, or where its @column starts in the
// row line; an @column at the line's start leaves the position as it is.
// false when the area has no such column.
bool item_start(const qrun_display_item_t *it, const sqlda_t *area, int64_t *pos) {
  if (it->position != 0) *pos = it->position;
  if (!it->at_column[0]) return true;
  if (!area) return false;
  int start = report_column_start(area, it->at_column);
  if (start < 0) return false;
  if (start != 0) *pos = start;
  return true;
}

// The one-column area a COMPUTE value of `feed` is shown through, as a cell
// of column i would show it.
sqlda_t *compute_area(const feed_t &feed, int16_t type, int32_t length, const sqlda_t *area, int i,
                      void *value) {
  bool count = feed.function == COMPUTE_COUNT;
  sqlda_t *one = st.one;
  one->columns = one->used = 1;
  one->type[0] = static_cast<uint16_t>(type);
  one->length[0] = length;
  bool decimal = (type == SQL_NUMERIC || type == SQL_MONEY) && !count;
  one->attr6[0] = decimal ? numeric_places(feed.function, area, i, value) : 0;
  one->attr5[0] = report_display_precision(type, length);
  one->data[0] = value;
  one->indicator[0] = nullptr;
  // The area takes the OF column's name so that its COLUMN format applies;
  // a COUNT is a whole number, which no currency or decimal mask of that
  // column fits, so it goes by a name no setting has.
  snprintf(one->names[0], 65, "%s", count ? "" : col_name(area, i));
  return one;
}

// A sum of an integer column (type ct) that outgrew BIGINT is NUMERIC now;
// it keeps the right-aligned cell a BIGINT sum has, so the line's layout
// holds.
void keep_integer_cell(int16_t type, int ct, char *cell) {
  if (type != SQL_NUMERIC) return;
  if (!is_integer_type(ct)) return;
  size_t n = strlen(cell);
  size_t w = static_cast<size_t>(report_type_width(SQL_BIGINT, 8));
  if (n < w) {
    memmove(cell + (w - n), cell, n + 1);
    memset(cell, ' ', w - n);
  }
}

// A COMPUTE variable (its text names its OF column, which the area must
// have) shown as that column's cells are, its COLUMN format included.
item_text_t compute_text(const char *name, const char *column, int16_t type, int32_t length,
                         const sqlda_t *area) {
  int i = area ? find_column(area, column) : -1;
  if (i < 0) return ITEM_FAILED;
  if (length < 0 || length > REPORT_VALUE_TEXT_SIZE) return ITEM_FAILED;
  char *value = st.value;
  memset(value, 0, static_cast<size_t>(length) + 8);
  if (qrun_var_get_value(name, value) != 0) return ITEM_FAILED;
  feed_t feed = feed_of(name);
  report_value_text(compute_area(feed, type, length, area, i, value), display_cell, true, 0);
  keep_integer_cell(type, area->type[i], display_cell);
  // No value reached it (every value of the group was NULL): blanks in the
  // place a value takes, as a NULL cell of a row shows. A COUNT of no
  // values is 0.
  if (feed.function != 0 && feed.function != COMPUTE_COUNT && !feed.seen)
    memset(display_cell, ' ', strlen(display_cell));
  return ITEM_TEXT;
}

// A variable item: a DEFINE variable by its own type, a COMPUTE variable by
// its column's rules, and a name that is no variable as the previous row's
// text of a column of that name.
item_text_t variable_item_text(const char *name, const sqlda_t *area) {
  if (qrun_var_find(name) < 0)
    return report_column_value_text(area, name, display_cell) == 0 ? ITEM_TEXT : ITEM_NONE;
  char vtext[QRUN_VAR_NAME_MAX + 1] = {};
  int16_t vtype = 0;
  int32_t vlen = 0;
  if (qrun_var_get(name, vtext, &vtype, &vlen) != 0) return ITEM_FAILED;
  if (vtext[0]) return compute_text(name, vtext, vtype, vlen, area);
  variable_text(name, vtype, vlen, display_cell);
  return ITEM_TEXT;
}

// One DISPLAY line into st.line; 0, or 1 when a lookup failed.
int32_t build_display_line(const qrun_display_t &d, const sqlda_t *area, line_t *line) {
  int64_t pos = d.items ? d.items->position : 0;
  for (const qrun_display_item_t *it = d.items; it; it = it->next) {
    if (!item_start(it, area, &pos)) return 1;
    if (set(it->text)) place_item(line, &pos, it->text);
    if (!it->variable[0]) continue;
    switch (variable_item_text(it->variable, area)) {
      case ITEM_TEXT:
        place_item(line, &pos, display_cell);
        break;
      case ITEM_NONE:
        pos += 1;
        break;
      case ITEM_FAILED:
        return 1;
    }
  }
  // A line without text still ends with its newline.
  line->end(pos);
  return 0;
}

}  // namespace

bool report_not_a_column(const sqlda_t *area, const char *name) {
  return !area || !name || find_column(area, name) < 0;
}

int32_t report_column_value_text(const sqlda_t *area, const char *name, char *out) {
  out[0] = '\0';
  int i = area && name ? find_column(area, name) : -1;
  if (i < 0) {
    char msg[160];
    snprintf(msg, sizeof msg, "%s:undefined variable\n", name ? name : "");
    qrun_print(msg, 0);
    return 1;
  }
  if (is_null(area, i))
    snprintf(out, 2, " ");
  else
    report_value_text(area, out, false, i);
  return 0;
}

int32_t report_display_at_break(int16_t kind, const char *column, int16_t reset, const sqlda_t *area) {
  ensure_buffers();
  for (int r = 0; r < report_display_count; r++) {
    const qrun_display_t &d = report_displays[r];
    if (d.on_kind != kind) continue;
    if (kind == BREAK_COLUMNS && (!column || strcasecmp(d.on_column, column) != 0)) continue;
    line_t line{st.line};
    if (build_display_line(d, area, &line)) return 1;
    // Line by line, so that each wraps at LINESIZE and counts for the page
    // on its own.
    for (char *at = st.line; *at;) {
      char *nl = strchr(at, '\n');
      char *next = nl ? nl + 1 : at + strlen(at);
      char kept = *next;
      *next = '\0';
      qrun_print(at, 3);
      *next = kept;
      if (qrun_quit_flag) return 0;
      at = next;
    }
  }
  if (reset != 1) return 0;
  for (int r = 0; r < report_display_count; r++) {
    const qrun_display_t &d = report_displays[r];
    if (d.on_kind != kind) continue;
    if (kind == BREAK_COLUMNS && (!column || strcasecmp(d.on_column, column) != 0)) continue;
    for (const qrun_display_item_t *it = d.items; it; it = it->next)
      if (it->variable[0] && is_compute_variable(it->variable)) {
        qrun_var_reset(it->variable);
        forget_value(it->variable);
      }
  }
  return 0;
}
