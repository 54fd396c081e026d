#include "frontend/report/report_format.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "esql/sqlda.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_tools.h"
#include "frontend/report/report_break.h"
#include "public/generic/tpconv.h"
#include "public/generic/tpe_datefmt.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numeric.h"
#include "public/generic/tpe_numfmt.h"
#include "public/os/os_mem.h"

qrun_column_t report_columns[REPORT_COLUMN_MAX];
int32_t report_column_count = 0;

namespace {

// The settings of one result's columns, resolved once per result.
struct column_binding_t {
  const sqlda_t *area = nullptr;
  uint32_t generation = 0;
  uint32_t serial = 0;  // counts bindings, never 0 once bound
  int16_t columns = 0;
  int16_t capacity = 0;
  const qrun_format_t **formats = nullptr;
};

column_binding_t binding;
uint32_t settings_generation = 1;  // changes with every COLUMN and CLEAR COLUMNS

}  // namespace

char *report_strdup(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text);
  char *p = static_cast<char *>(checked_calloc(n + 1));
  memcpy(p, text, n);
  return p;
}

namespace {

void free_format(qrun_format_t *f) {
  if (!f) return;
  os_free(f->mask);
  os_free(f);
}

// Copies at most size - 1 bytes and terminates: names are cut, never overrun.
void copy_name(char *dst, const char *src, size_t size) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

int16_t clamp_width(int64_t w) {
  if (w < 0) return 0;
  if (w > 32767) return 32767;
  return static_cast<int16_t>(w);
}

const char *column_name(const sqlda_t *area, int i) {
  return area->names && area->names[i] ? area->names[i] : "";
}

int32_t precision_of(const sqlda_t *area, int i) { return area->attr5 ? area->attr5[i] : 0; }
int32_t scale_of(const sqlda_t *area, int i) { return area->attr6 ? area->attr6[i] : 0; }

// Right- or left-aligns the k characters at `text` (at most REPORT_TEXT_MAX) in
// `width` positions into out (REPORT_VALUE_TEXT_SIZE bytes); longer text is
// kept whole, as printf alignment would. -> the length.
size_t align_text(char *out, const char *text, size_t k, int width, bool left) {
  if (width > REPORT_TEXT_MAX) width = REPORT_TEXT_MAX;
  if (width < 0) width = 0;
  size_t fill = k < static_cast<size_t>(width) ? static_cast<size_t>(width) - k : 0;
  // Called for every cell: copies, not a formatted print.
  char *p = out;
  if (!left && fill) p = static_cast<char *>(memset(p, ' ', fill)) + fill;
  memmove(p, text, k);
  p += k;
  if (left && fill) p = static_cast<char *>(memset(p, ' ', fill)) + fill;
  *p = '\0';
  return static_cast<size_t>(p - out);
}

size_t align_into(char *out, const char *text, int width, bool left) {
  return align_text(out, text, strnlen(text, REPORT_TEXT_MAX), width, left);
}

size_t copy_text(char *out, const char *text) {
  size_t k = strnlen(text, REPORT_TEXT_MAX);
  memmove(out, text, k);
  out[k] = '\0';
  return k;
}

}  // namespace

// --- COLUMN settings ------------------------------------------------------------------

int32_t report_column_index(const char *name) {
  if (!name) return -1;
  for (int32_t i = 0; i < report_column_count; i++)
    if (strcasecmp(report_columns[i].name, name) == 0) return i;
  return -1;
}

const qrun_format_t *report_find_format(const char *name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < report_column_count; i++)
    if (report_columns[i].format && strcasecmp(report_columns[i].name, name) == 0)
      return report_columns[i].format;
  return nullptr;
}

int32_t report_copy_format(const char *name, qrun_format_t *out) {
  const qrun_format_t *f = report_find_format(name);
  if (!f) return 1;
  *out = *f;
  out->mask = f->mask ? report_strdup(f->mask) : nullptr;
  return 0;
}

int32_t report_set_column(const char *name, const char *format, const char *heading) {
  settings_generation++;
  int32_t i = report_column_index(name);
  if (i < 0) {
    if (report_column_count >= REPORT_COLUMN_MAX) return 1;
    i = report_column_count++;
    copy_name(report_columns[i].name, name, sizeof report_columns[i].name);
  }
  qrun_column_t &c = report_columns[i];
  free_format(c.format);
  c.format = nullptr;
  if (format && *format) {
    c.format = static_cast<qrun_format_t *>(checked_calloc(sizeof(qrun_format_t)));
    report_parse_format(c.format, format);
  }
  os_free(c.heading);
  c.heading = report_strdup(heading && *heading ? heading : c.name);
  return 0;
}

void report_show_columns() {
  if (report_column_count == 0) {
    qrun_print("No column specified.\n", 0);
    return;
  }
  char buf[512];
  for (int32_t i = 0; i < report_column_count; i++) {
    const qrun_column_t &c = report_columns[i];
    qrun_print("column ", 0);
    qrun_print(c.name, 0);
    if (const qrun_format_t *f = c.format) {
      qrun_print(" format ", 0);
      switch (f->kind) {
        case REPORT_FMT_CHAR:
          snprintf(buf, sizeof buf, "\"A%d\" ", f->width);
          qrun_print(buf, 0);
          break;
        case REPORT_FMT_NUMERIC:
          snprintf(buf, sizeof buf, "\"%s%s%s%s%s\"", f->dollar ? "$" : "", f->blank ? "B" : "",
                   f->mask ? f->mask : "", f->pr ? "PR" : "", f->mi ? "MI" : "");
          qrun_print(buf, 0);
          break;
        case REPORT_FMT_DATE:
        case REPORT_FMT_TIME:
          qrun_print(" \"", 0);
          qrun_print(f->mask, 0);
          qrun_print("\" ", 0);
          break;
        default:
          break;
      }
    }
    if (c.heading) {
      qrun_print(" heading ", 0);
      qrun_print(" \"", 0);
      qrun_print(c.heading, 0);
      qrun_print("\" \n", 0);
    }
  }
}

void report_clear_columns() {
  settings_generation++;
  for (int32_t i = 0; i < report_column_count; i++) {
    qrun_column_t &c = report_columns[i];
    c.name[0] = '\0';
    free_format(c.format);
    c.format = nullptr;
    os_free(c.heading);
    c.heading = nullptr;
  }
  report_column_count = 0;
}

// --- FORMAT grammar ---------------------------------------------------------------------

int32_t report_parse_format(qrun_format_t *f, const char *text) {
  os_free(f->mask);
  *f = qrun_format_t{};
  if (!text) text = "";
  if (strchr("$09Bb", text[0]) && text[0]) f->kind = REPORT_FMT_NUMERIC;
  const char *p = text;
  for (;; p++) {
    if (*p == '$') {
      f->dollar = 1;
    } else if (*p == 'B' || *p == 'b') {
      f->blank = 1;
    } else {
      if (*p == '0') f->zero = 1;
      break;
    }
  }
  int32_t chars = 0, width = 0;
  int32_t kind = date_format_token(p, &chars, &width);
  if (date_format_is_date_kind(kind)) {
    f->kind = REPORT_FMT_DATE;
    f->width = clamp_width(static_cast<int64_t>(strlen(text)) + 10);
    f->mask = report_strdup(text);
    return 0;
  }
  if (date_format_is_time_kind(kind)) {
    f->kind = REPORT_FMT_TIME;
    f->width = clamp_width(static_cast<int64_t>(strlen(text)));
    f->mask = report_strdup(text);
    return 0;
  }
  if (*p == 'A') {
    f->kind = REPORT_FMT_CHAR;
    // A width past int16 would wrap negative and reach the cut and alignment.
    f->width = clamp_width(os_atoi(p + 1));
    return 0;
  }
  size_t run = strspn(p, ",.09");
  f->mask = static_cast<char *>(checked_calloc(run + 1));
  memcpy(f->mask, p, run);
  int16_t digits = 0;
  for (size_t k = 0; k < run; k++)
    if (p[k] == '0' || p[k] == '9') digits++;
  f->digits = digits;
  int64_t w = static_cast<int64_t>(run) + (f->dollar ? 1 : 0);
  const char *rest = p + run;
  if (strcmp(rest, "MI") == 0) {
    f->mi = 1;
    w += 1;
  } else if (strcmp(rest, "PR") == 0) {
    f->pr = 1;
    w += 2;
  } else if (*rest) {
    return 1;
  }
  f->width = clamp_width(w);
  // The scale is what the mask shows after its point; the widths that $, MI
  // and PR add are not decimals.
  const char *dot = strchr(f->mask, '.');
  f->scale = dot ? static_cast<int16_t>(strlen(dot + 1)) : 0;
  return 0;
}

void report_bind_columns(const sqlda_t *area) {
  binding.area = nullptr;
  if (area->columns > binding.capacity) {
    os_free(binding.formats);
    binding.formats = static_cast<const qrun_format_t **>(
        checked_calloc(static_cast<size_t>(area->columns) * sizeof(qrun_format_t *)));
    binding.capacity = area->columns;
  }
  for (int i = 0; i < area->columns; i++) binding.formats[i] = report_find_format(column_name(area, i));
  binding.columns = area->columns;
  binding.generation = settings_generation;
  binding.area = area;
  if (++binding.serial == 0) binding.serial = 1;
}

void report_unbind_columns() { binding.area = nullptr; }

uint32_t report_binding_stamp(const sqlda_t *area) {
  if (area == nullptr || area != binding.area || binding.generation != settings_generation) return 0;
  return binding.serial;
}

namespace {

// Asked for every cell of a result, as is value_width_of below: inline, the
// bound result's answer is a compare or two.
inline const qrun_format_t *format_of(const sqlda_t *area, int i) {
  if (area == binding.area && binding.generation == settings_generation && i < binding.columns)
    return binding.formats[i];
  return report_find_format(column_name(area, i));
}

}  // namespace

// --- one row per SQL type ---------------------------------------------------------------
//
// What the report writer and the executor know of a type code is one row of
// the table near the end of this section: a change to how a type prints
// touches its row and its writer, and nothing else.

namespace {

// How a type's widths follow from a column's description.
enum shape_t : uint8_t {
  FIXED,     // one width, the row's, whatever the description
  TEXT,      // the declared length (CHAR, VARCHAR)
  DECIMAL,   // the precision, with room for a sign and a point (NUMERIC, MONEY)
  HEX,       // two hex digits per byte (BINARY, VARBINARY)
  CATALOG,   // the precision (the catalog character types)
  LONG,      // the declared length; the value prints after its row, not in it
  NO_WIDTH,  // none (19, 20 and codes outside 0..26)
};

// The FORMAT kind whose width a column takes in place of its type's.
enum format_rule_t : uint8_t {
  BY_NOTHING,
  BY_MASK,   // a numeric mask
  BY_CHAR,   // a character width
  BY_MODEL,  // a date or time model, whichever element it begins with
};

struct type_row_t;

// One cell on its way to text: what every writer is handed.
struct cell_t {
  const sqlda_t *area;
  int i;
  const type_row_t *row;
  const qrun_format_t *f;  // the column's format, or null
  const void *value;
  char *out;           // REPORT_VALUE_TEXT_SIZE bytes
  int w;               // the width of the value's text under f, within 0..REPORT_TEXT_MAX
  int32_t len;         // the declared length
  bool use_col_width;  // a masked number aligns in its column's width, not its format's
};

using plain_writer_t = void (*)(int32_t type, int32_t length, const void *value, char *out, int32_t size);

struct type_row_t {
  int32_t code;  // the row's place in the table
  shape_t shape;
  format_rule_t format;
  bool left;                            // the value stands at the left of its cell
  bool mask_aligned;                    // a numeric mask's text sets the cell's width
  int16_t width;                        // FIXED: the width of a value's text
  int16_t type_width;                   // the narrowest cell (report_type_width); 0: it follows from a length
  int32_t precision;                    // DISPLAY's precision of a computed value; OF_LENGTH: the length
  int32_t storage;                      // bytes of a value in a row; 0: its declared length
  int32_t param_size;                   // bytes of an input parameter's buffer
  plain_writer_t plain;                 // the text without format or alignment; null: none
  double (*number)(const void *value);  // the value as a number, for its sign; null: no sign
  size_t (*cell)(const cell_t &c);      // the cell's text and its length
};

constexpr int32_t OF_LENGTH = -1;
constexpr int32_t TEXT_PARAM = REPORT_VALUE_TEXT_SIZE;  // a value typed as text
constexpr int DECIMAL_WIDTH = 16;                       // a NUMERIC's narrowest cell without a length

inline const type_row_t &type_of(int32_t code);

// n + 1 without passing the largest int.
int plus_one(int64_t n) { return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n + 1); }

bool takes(format_rule_t rule, int kind) {
  switch (rule) {
    case BY_MASK:
      return kind == REPORT_FMT_NUMERIC;
    case BY_CHAR:
      return kind == REPORT_FMT_CHAR;
    case BY_MODEL:
      return kind == REPORT_FMT_DATE || kind == REPORT_FMT_TIME;
    case BY_NOTHING:
      break;
  }
  return false;
}

inline int type_width_of(const type_row_t &r, int32_t n) {
  if (r.type_width != 0) return r.type_width;
  switch (r.shape) {
    case TEXT:
    case HEX:
    case CATALOG:
      return plus_one(n);
    case DECIMAL:
      return n == 0 ? DECIMAL_WIDTH : n;
    case FIXED:
    case LONG:
    case NO_WIDTH:
      break;
  }
  return n;
}

}  // namespace

// --- widths ---------------------------------------------------------------------------

int32_t report_declared_length(const sqlda_t *area, int i) { return area->length[i]; }

int report_type_width(int16_t type, int32_t n) { return type_width_of(type_of(type), n); }

int report_format_width(const char *name) {
  const qrun_format_t *f = report_find_format(name);
  if (!f || f->kind == REPORT_FMT_NUMERIC) return 0;
  return f->width;
}

namespace {

// The buffer a BINARY or VARBINARY value's hex text needs: two digits per
// byte the column holds, and the terminator. The bytes are the precision, or
// the declared length less the count word when that says more.
int binary_text_width(const sqlda_t *area, int i) {
  int64_t bytes = precision_of(area, i);
  int64_t slot = static_cast<int64_t>(report_declared_length(area, i)) - 4;
  if (slot > bytes) bytes = slot;
  if (bytes < 0) bytes = 0;
  int64_t w = 2 * bytes + 1;
  return w > INT32_MAX ? INT32_MAX : static_cast<int>(w);
}

// The width of column i's value text under its format f (null: none). A
// format the type does not take leaves the text its type's width: the text
// is built in a buffer of this width, and a narrower one would cut it.
inline int value_width_of(const type_row_t &r, const sqlda_t *area, int i, const qrun_format_t *f) {
  if (f && f->kind != REPORT_FMT_NUMERIC && takes(r.format, f->kind) && f->width != 0) return f->width;
  switch (r.shape) {
    case FIXED:
      return r.width;
    case TEXT:
    case LONG:
      return report_declared_length(area, i);
    case DECIMAL:
      return precision_of(area, i) + 4;
    case HEX:
      return binary_text_width(area, i);
    case CATALOG:
      return precision_of(area, i);
    case NO_WIDTH:
      break;
  }
  return 0;
}

// As wide as the cells: the hex text is right-aligned in one more than its
// buffer, and never narrower than the type's own width.
int hex_column_width(const type_row_t &r, const sqlda_t *area, int i, const qrun_format_t *f) {
  int32_t len = report_declared_length(area, i);
  if (sql_type_size(area->type[i], len - 4) > SQLDA_MAX_COLLEN) return 0;
  int tw = type_width_of(r, value_width_of(r, area, i, f));
  int dw = type_width_of(r, len);
  return tw > dw ? tw : dw;
}

}  // namespace

int report_value_width(const sqlda_t *area, int i) {
  return value_width_of(type_of(area->type[i]), area, i, format_of(area, i));
}

int report_mask_width(const sqlda_t *area, int i) {
  const qrun_format_t *f = format_of(area, i);
  if (!f || f->kind != REPORT_FMT_NUMERIC) return 0;
  // Types that show no number under a mask ignore its width.
  if (!type_of(area->type[i]).mask_aligned) return 0;
  // The same positions apply_mask lays out: a sign slot (and '$'), the mask,
  // a blank where a mask without '.' would have its point, then PR and MI.
  const char *mask = f->mask ? f->mask : "";
  int64_t w =
      static_cast<int64_t>(strlen(mask)) + 1 + (f->dollar ? 1 : 0) + (f->pr ? 1 : 0) + (f->mi ? 1 : 0);
  if (!strchr(mask, '.')) w += 1;
  return w > REPORT_TEXT_MAX ? REPORT_TEXT_MAX : static_cast<int>(w);
}

bool report_format_applies(int kind, int type) { return takes(type_of(type).format, kind); }

int report_col_width(const sqlda_t *area, int i) {
  const qrun_format_t *f = format_of(area, i);
  const type_row_t &r = type_of(area->type[i]);
  if (f && takes(r.format, f->kind)) return f->width;
  int32_t len = report_declared_length(area, i);
  switch (r.shape) {
    case FIXED:
      return r.width;
    case TEXT:
      return plus_one(len);
    case DECIMAL:
      return precision_of(area, i) + 3;
    case HEX:
      return hex_column_width(r, area, i, f);
    case CATALOG:
      return sql_type_size(area->type[i], len) > SQLDA_MAX_COLLEN ? 0 : precision_of(area, i) + 2;
    case LONG:
    case NO_WIDTH:
      break;
  }
  return 0;
}

// --- value text ---------------------------------------------------------------------

int32_t report_numeric_to_double(const tpe_numeric_t *value, double *out) {
  // The converter reads the same base-100 layout the decimal text would be
  // built from, without a detour through text.
  double d = 0;
  if (tpe_dt_convert(SQL_NUMERIC, 20, value, nullptr, SQL_DOUBLE, 8, &d) != 0) d = 0;
  *out = d;
  return 0;
}

namespace {

int sign_class(const type_row_t &r, const void *value) {
  if (!r.number) return 0;
  double v = r.number(value);
  if (v > 0) return 1;
  if (v == 0) return 2;
  return 0;
}

}  // namespace

int report_sign_class(int32_t type, const void *value) { return sign_class(type_of(type), value); }

namespace {

// --- the numeric mask -------------------------------------------------------------------
//
// A mask lays a number's text out by positions counted from the mask's first
// character: the integer digits fill its '9's from the right with its ','s
// between them, and the leading zeros, '$', sign, point, fraction, PR and MI
// each take their positions around those digits. One small writer per
// element; apply_mask puts them in order.

// The mask's characters before its point (L) and after it (Fd; 0 without a
// point).
struct mask_shape_t {
  const char *mask;
  int L;
  int Fd;
};

mask_shape_t mask_shape(const qrun_format_t *f) {
  const char *mask = f->mask ? f->mask : "";
  const char *mdot = strchr(mask, '.');
  int L = mdot ? static_cast<int>(mdot - mask) : static_cast<int>(strlen(mask));
  int Fd = mdot ? static_cast<int>(strlen(mdot + 1)) : 0;
  return {mask, L, Fd};
}

// A number text's parts: its minus sign, its integer digits and the digits
// after its point ("" without one). Leading blanks are no part of it.
struct number_parts_t {
  bool minus;
  const char *ip;
  int int_len;
  const char *frac;
};

number_parts_t number_parts(const char *t) {
  while (*t == ' ') t++;
  bool minus = *t == '-';
  const char *ip = minus ? t + 1 : t;
  const char *tdot = strchr(ip, '.');
  int int_len = tdot ? static_cast<int>(tdot - ip) : static_cast<int>(strlen(ip));
  return {minus, ip, int_len, tdot ? tdot + 1 : ""};
}

// A zero value under B: the whole text is blanks, one fewer than the width.
void write_blank_zero(const qrun_format_t *f, char *out) {
  int n = f->width - 1;
  if (n < 0) n = 0;
  memset(out, ' ', static_cast<size_t>(n));
  out[n] = '\0';
}

// Whether the integer digits outnumber the mask's places for them: its
// characters before the point less its commas, and less the one place a
// leading zero holds.
bool no_room(const qrun_format_t *f, const mask_shape_t &m, int int_len) {
  int commas = 0;
  for (int k = 0; k < m.L; k++)
    if (m.mask[k] == ',') commas++;
  return int_len > m.L - commas - (f->zero ? 1 : 0);
}

// The overflow text: the mask with '#' for every digit, after a blank and
// '$'. It is not aligned.
void write_overflow(const qrun_format_t *f, const mask_shape_t &m, char *out) {
  int o = 0;
  out[o++] = ' ';
  if (f->dollar) out[o++] = '$';
  for (int k = 0; k < m.L && o < REPORT_TEXT_MAX - 2; k++) out[o++] = m.mask[k] == ',' ? ',' : '#';
  if (m.Fd > 0) {
    out[o++] = '.';
    for (int k = 0; k < m.Fd && o < REPORT_TEXT_MAX - 1; k++) out[o++] = '#';
  }
  out[o] = '\0';
}

// The line the elements are written into. Positions run from -2 (a '$' or
// sign before a full mask) to L + Fd + 2 and stand at g + position; a write
// outside the line is dropped.
struct mask_line_t {
  char *ln;
  int g;  // 1, or 2 with '$'
  int size;
  void put(int pos, char c) {
    int at = g + pos;
    if (at >= 0 && at < size) ln[at] = c;
  }
};

// The integer digits from the right, and the commas between them. The walk
// ends as soon as the digits are used up, so no comma stands before the
// first digit, or at a '0' of the mask. -> the position it stopped at (-1
// when every position was filled).
int put_integer_digits(mask_line_t &l, const mask_shape_t &m, const number_parts_t &n) {
  int k = m.L - 1;
  int d = n.int_len - 1;
  for (; k >= 0 && d >= 0; k--) {
    char c = m.mask[k];
    if (c == ',') {
      l.put(k, ',');
      continue;
    }
    if (c == '0') break;
    l.put(k, n.ip[d--]);
  }
  return k;
}

// With a leading zero, every position left of the digits down to 1 shows
// '0' (',' where the mask has one). -> 0, where '$' or the sign goes next.
int put_leading_zeros(mask_line_t &l, const mask_shape_t &m, int k) {
  for (int z = k; z >= 1; z--) l.put(z, m.mask[z] == ',' ? ',' : '0');
  return 0;
}

// The sign before the digits: '<' under PR, else '-' unless MI shows the
// sign after them.
void put_leading_sign(mask_line_t &l, const qrun_format_t *f, const number_parts_t &n, bool negative, int k) {
  if (f->pr && negative)
    l.put(k, '<');
  else if (!f->mi && n.minus)
    l.put(k, '-');
}

// The point and Fd fraction digits, '0' once the text's are used up; digits
// beyond Fd are dropped, none carried upwards.
void put_fraction(mask_line_t &l, const mask_shape_t &m, const char *frac) {
  if (m.Fd <= 0) return;
  l.put(m.L, '.');
  size_t flen = strlen(frac);
  for (int j = 0; j < m.Fd; j++) l.put(m.L + 1 + j, static_cast<size_t>(j) < flen ? frac[j] : '0');
}

// PR's '>' and then MI's '-' after the fraction, each a blank for a value
// that is not negative. -> the line's last position.
int put_trailing_signs(mask_line_t &l, const mask_shape_t &m, const qrun_format_t *f, bool negative) {
  int last = m.L + m.Fd;
  int pos = m.L + m.Fd + 1;
  if (f->pr) {
    l.put(pos, negative ? '>' : ' ');
    last = pos++;
  }
  if (f->mi) {
    l.put(pos, negative ? '-' : ' ');
    last = pos;
  }
  return last;
}

// The numeric mask over the number text t. `out` receives the result. With
// check_room, integer digits the mask has no room for print as '#'; a REAL
// or DOUBLE text was written for the mask's digits already.
void apply_mask(const qrun_format_t *f, const char *t, int sign, bool check_room, int align_width,
                char *out) {
  if (sign == 2 && f->blank) {
    write_blank_zero(f, out);
    return;
  }
  const mask_shape_t m = mask_shape(f);
  const number_parts_t n = number_parts(t);
  if (check_room && no_room(f, m, n.int_len)) {
    write_overflow(f, m, out);
    return;
  }
  const bool negative = sign == 0;
  const int g = f->dollar ? 2 : 1;
  const int size = g + m.L + m.Fd + 4;
  char small[256];
  char *big =
      size + 1 > static_cast<int>(sizeof small) ? static_cast<char *>(checked_calloc(size + 1)) : nullptr;
  mask_line_t l{big ? big : small, g, size};
  memset(l.ln, ' ', static_cast<size_t>(size));
  int k = put_integer_digits(l, m, n);
  if (f->zero) k = put_leading_zeros(l, m, k);
  if (f->dollar) l.put(k--, '$');
  put_leading_sign(l, f, n, negative, k);
  put_fraction(l, m, n.frac);
  int end = g + put_trailing_signs(l, m, f, negative) + 1;
  if (end > size) end = size;
  l.ln[end] = '\0';
  align_into(out, l.ln, align_width, false);
  os_free(big);
}

// --- the plain text of each type --------------------------------------------------------

// A number's text through its converter, which writes at most 64 bytes.
template <typename write_t>
void plain_number(char *out, int32_t size, write_t write) {
  char tmp[64];
  write(tmp);
  copy_name(out, tmp, static_cast<size_t>(size));
}

void plain_integer(int32_t, int32_t, const void *value, char *out, int32_t size) {
  plain_number(out, size,
               [value](char *t) { tpe_integer_to_text(static_cast<const int32_t *>(value), 0, t); });
}

void plain_smallint(int32_t, int32_t, const void *value, char *out, int32_t size) {
  plain_number(out, size,
               [value](char *t) { tpe_smallint_to_text(static_cast<const int16_t *>(value), 0, t); });
}

void plain_tinyint(int32_t, int32_t, const void *value, char *out, int32_t size) {
  plain_number(out, size,
               [value](char *t) { tpe_tinyint_to_text(static_cast<const int8_t *>(value), 0, t); });
}

void plain_bit(int32_t, int32_t, const void *value, char *out, int32_t size) {
  plain_number(out, size, [value](char *t) { tpe_bit_to_text(static_cast<const uint8_t *>(value), 0, t); });
}

void plain_bigint(int32_t, int32_t, const void *value, char *out, int32_t size) {
  plain_number(out, size,
               [value](char *t) { tpe_bigint_to_text(static_cast<const int64_t *>(value), 22, t); });
}

void plain_decimal(int32_t, int32_t, const void *value, char *out, int32_t size) {
  tpe_numeric_to_text(static_cast<const tpe_numeric_t *>(value), size, out);
}

void plain_char(int32_t, int32_t length, const void *value, char *out, int32_t size) {
  int32_t n = length < size - 1 ? length : size - 1;
  if (n < 0) n = 0;
  tpe_char_to_text(static_cast<const char *>(value), n, out);
}

void plain_date_or_time(int32_t type, int32_t, const void *value, char *out, int32_t size) {
  tpe_dt_convert(type, sql_type_size(type, 0), value, nullptr, SQL_CHAR, size, out);
}

void plain_binary(int32_t, int32_t, const void *value, char *out, int32_t size) {
  tpe_binary_to_text(value, size, out);
}

template <typename number_t>
double number_of(const void *value) {
  number_t x;
  memcpy(&x, value, sizeof x);
  return static_cast<double>(x);
}

double decimal_number(const void *value) {
  double v = 0;
  report_numeric_to_double(static_cast<const tpe_numeric_t *>(value), &v);
  return v;
}

// --- the cell text of each type ----------------------------------------------------------
//
// A writer fills c.out and answers the text's length, as strlen would count
// it. Texts on their way to the cell are built in `scratch`, never on the
// heap: a writer runs for every cell of every row.

char scratch[REPORT_VALUE_TEXT_SIZE];

bool masked(const cell_t &c) { return c.f && c.f->kind == REPORT_FMT_NUMERIC; }

// A number's text t under the column's numeric mask.
size_t masked_text(const cell_t &c, const char *t, bool check_room) {
  int aw = c.f->width;
  if (c.use_col_width) {
    int cw = report_col_width(c.area, c.i);
    int tw = type_width_of(*c.row, cw);
    aw = cw > tw ? cw : tw;
  }
  apply_mask(c.f, t, sign_class(*c.row, c.value), check_room, aw, c.out);
  return strlen(c.out);
}

// t right-aligned in the type's width.
size_t right_aligned(const cell_t &c, const char *t) {
  return align_into(c.out, t, type_width_of(*c.row, c.w), false);
}

const char *plain_text(const cell_t &c) {
  c.row->plain(c.row->code, c.len, c.value, scratch, sizeof scratch);
  return scratch;
}

// SMALLINT, TINYINT, BIT and BIGINT.
size_t write_number(const cell_t &c) {
  const char *t = plain_text(c);
  return masked(c) ? masked_text(c, t, true) : right_aligned(c, t);
}

size_t write_integer(const cell_t &c) {
  if (masked(c)) return write_number(c);
  // The most common cell: its digits straight into place, their count known.
  int32_t v;
  memcpy(&v, c.value, sizeof v);
  int32_t count = 0;
  tpe_integer_to_chars(v, 12, scratch, &count);
  return align_text(c.out, scratch, static_cast<size_t>(count), type_width_of(*c.row, c.w), false);
}

// REAL and DOUBLE: a converter and the digits it writes before and after
// the point without a mask. Their text is as wide as the converter makes
// it: not aligned.
template <typename number_t, int (*to_text)(const number_t *, int32_t, int32_t, int, char *), int32_t int_pos,
          int32_t dec_pos>
struct floating_text_t {
  static void plain(int32_t, int32_t, const void *value, char *out, int32_t size) {
    plain_number(out, size,
                 [value](char *t) { to_text(static_cast<const number_t *>(value), int_pos, dec_pos, 0, t); });
  }

  static size_t cell(const cell_t &c) {
    const number_t *v = static_cast<const number_t *>(c.value);
    if (!masked(c)) {
      to_text(v, int_pos, dec_pos, 0, scratch);
      return copy_text(c.out, scratch);
    }
    to_text(v, c.f->digits - c.f->scale, c.f->scale, 1, scratch);
    return masked_text(c, scratch, false);
  }
};

using real_text_t = floating_text_t<float, tpe_real_to_text, 7, 11>;
using double_text_t = floating_text_t<double, tpe_double_to_text, 15, 19>;

// A NUMERIC or MONEY text in scratch and its shape, found in one pass; a
// text without an exponent gets a point and the column's scale in decimals.
struct decimal_text_t {
  bool exponent = false;
  char *dot = nullptr;
  size_t len = 0;
};

inline decimal_text_t decimal_text(const cell_t &c) {
  decimal_text_t d;
  char *t = scratch;
  // Straight to the NUMERIC writer, as the converter would send it.
  if (!c.value || tpe_numeric_to_native(static_cast<const tpe_numeric_t *>(c.value), nullptr, SQL_CHAR,
                                        c.w > 0 ? c.w : 1, t) != 0)
    t[0] = '\0';
  size_t n = strlen(t);
  for (size_t k = 0; k < n; k++) {
    if (t[k] == 'E' || t[k] == 'e')
      d.exponent = true;
    else if (t[k] == '.' && d.dot == nullptr)
      d.dot = t + k;
  }
  if (!d.exponent) {
    if (!d.dot && n + 1 < sizeof scratch) {
      t[n++] = '.';
      t[n] = '\0';
      d.dot = t + n - 1;
    }
    int32_t scale = scale_of(c.area, c.i);
    if (d.dot) {
      size_t decimals = n - static_cast<size_t>(d.dot + 1 - t);
      while (static_cast<int32_t>(decimals) < scale && n + 1 < sizeof scratch) {
        t[n++] = '0';
        decimals++;
      }
      t[n] = '\0';
    }
  }
  d.len = n;
  return d;
}

size_t write_numeric(const cell_t &c) {
  decimal_text_t d = decimal_text(c);
  if (masked(c)) return masked_text(c, scratch, true);
  if (d.exponent) return right_aligned(c, scratch);
  // Cut to the scale; the length is known, so the copy counts nothing.
  int32_t scale = scale_of(c.area, c.i);
  size_t n = d.len;
  if (d.dot) {
    size_t at = static_cast<size_t>(d.dot - scratch);
    if (scale <= 0)
      n = at;
    else if (static_cast<int32_t>(d.len - (at + 1)) > scale)
      n = at + 1 + static_cast<size_t>(scale);
  }
  if (n > static_cast<size_t>(REPORT_TEXT_MAX)) n = REPORT_TEXT_MAX;
  memcpy(c.out, scratch, n);
  c.out[n] = '\0';
  return n;
}

size_t write_money(const cell_t &c) {
  decimal_text(c);
  return masked(c) ? masked_text(c, scratch, true) : right_aligned(c, scratch);
}

size_t write_binary(const cell_t &c) {
  // The buffer holds the hex text of every value a row cell carries
  // (32,750 bytes); w is one short of that.
  int full_w = value_width_of(*c.row, c.area, c.i, c.f);
  tpe_binary_to_text(c.value, full_w < REPORT_VALUE_TEXT_SIZE ? full_w : REPORT_VALUE_TEXT_SIZE, scratch);
  // Hex digits are no number: a numeric mask would read them as one.
  return right_aligned(c, scratch);
}

bool char_format(const cell_t &c) { return c.f && c.f->kind == REPORT_FMT_CHAR; }

// A character width cuts the text and fills the rest with blanks.
size_t cut_to_format(const cell_t &c, const char *t) {
  snprintf(c.out, REPORT_VALUE_TEXT_SIZE, "%-*.*s", c.f->width, c.f->width, t);
  return strlen(c.out);
}

// CHAR and VARCHAR, never read past the value's slot in the row buffer.
size_t write_char(const cell_t &c) {
  int32_t n = c.w + 1 < c.len ? c.w + 1 : c.len;
  if (!char_format(c)) {
    // Straight from the row into the cell, as a copy through scratch would
    // end: up to the first zero byte within the slot and the width.
    if (n > REPORT_TEXT_MAX) n = REPORT_TEXT_MAX;
    const char *text = c.value ? static_cast<const char *>(c.value) : "";
    size_t k = n > 0 ? strnlen(text, static_cast<size_t>(n)) : 0;
    return align_text(c.out, text, k, c.w + 1, true);
  }
  if (n < 0) n = 0;
  tpe_char_to_text(static_cast<const char *>(c.value), n, scratch);
  return cut_to_format(c, scratch);
}

// A catalog text's cell is blank in its width.
size_t write_catalog(const cell_t &c) {
  if (char_format(c)) return cut_to_format(c, "");
  return align_text(c.out, "", 0, c.w + 1, true);
}

// Without a model the text is the cell: written in place. A date or time
// model shapes the text of every date and time type and right-aligns it in
// the model's width; any other format is none of a date's, as its column
// width ignores it too.
bool date_modelled(const cell_t &c) { return c.f && takes(BY_MODEL, c.f->kind); }

char *date_text_place(const cell_t &c) { return date_modelled(c) ? scratch : c.out; }

const char *date_model(const cell_t &c, const char *own) { return date_modelled(c) ? c.f->mask : own; }

inline size_t date_cell(const cell_t &c, char *text, int rc) {
  if (rc != 0) text[0] = '\0';
  if (date_modelled(c)) return align_into(c.out, scratch, c.f->width, false);
  return strnlen(c.out, REPORT_TEXT_MAX);
}

// One more than the width: the converter needs room for its terminator or
// it drops the model's last element.
size_t write_date_or_time(const cell_t &c, const char *own_model) {
  char *text = date_text_place(c);
  int rc = tpe_dt_convert(c.row->code, sql_type_size(c.row->code, 0), c.value, date_model(c, own_model),
                          SQL_CHAR, c.w + 1, text);
  return date_cell(c, text, rc);
}

size_t write_date(const cell_t &c) {
  if (!c.value) return write_date_or_time(c, nullptr);
  // Straight to the DATE writer, as the converter would send it.
  char *text = date_text_place(c);
  int rc = tpe_date_to_text_fmt(tpe_date_word(*static_cast<const tpe_date_t *>(c.value)),
                                date_model(c, nullptr), c.w + 1, text);
  return date_cell(c, text, rc);
}

size_t write_time(const cell_t &c) { return write_date_or_time(c, REPORT_TIME_MODEL); }

size_t write_timestamp(const cell_t &c) { return write_date_or_time(c, REPORT_TIMESTAMP_MODEL); }

// A long value prints after its row, piece by piece: its cell is empty.
size_t write_long(const cell_t &) { return 0; }

// A code without a text of its own: the bytes up to the first zero byte
// within the declared length.
size_t write_raw(const cell_t &c) {
  int32_t n = c.len > 0 ? c.len : 0;
  if (n > REPORT_TEXT_MAX) n = REPORT_TEXT_MAX;
  size_t k = strnlen(static_cast<const char *>(c.value), static_cast<size_t>(n));
  memcpy(c.out, c.value, k);
  c.out[k] = '\0';
  return k;
}

// --- the table -------------------------------------------------------------------------

// The columns in the order of type_row_t's fields.
// clang-format off
constexpr type_row_t type_rows[] = {
// code            shape     format      left   mask   width twidth precision        storage param
//                 plain                 number              cell
  {0,              FIXED,    BY_MASK,    false, true,  12,   8,     0,               4,      TEXT_PARAM,
                   plain_integer,        number_of<int32_t>, write_integer},
  {SQL_CHAR,       TEXT,     BY_CHAR,    true,  false, 0,    0,     OF_LENGTH,       0,      TEXT_PARAM,
                   plain_char,           nullptr,            write_char},
  {SQL_NUMERIC,    DECIMAL,  BY_MASK,    false, true,  0,    0,     32,              20,     20,
                   plain_decimal,        decimal_number,     write_numeric},
  {SQL_SMALLINT,   FIXED,    BY_MASK,    false, true,  8,    8,     5,               2,      2,
                   plain_smallint,       number_of<int16_t>, write_number},
  {SQL_INTEGER,    FIXED,    BY_MASK,    false, true,  12,   12,    10,              4,      4,
                   plain_integer,        number_of<int32_t>, write_integer},
  {SQL_REAL,       FIXED,    BY_MASK,    false, true,  20,   20,    7,               4,      4,
                   real_text_t::plain,   number_of<float>,   real_text_t::cell},
  {SQL_DOUBLE,     FIXED,    BY_MASK,    false, true,  36,   36,    15,              8,      8,
                   double_text_t::plain, number_of<double>,  double_text_t::cell},
  {SQL_DATE,       FIXED,    BY_MODEL,   true,  false, 12,   12,    10,              4,      4,
                   plain_date_or_time,   nullptr,            write_date},
  {SQL_MONEY,      DECIMAL,  BY_MASK,    false, true,  0,    16,    32,              20,     20,
                   plain_decimal,        decimal_number,     write_money},
  {SQL_TIME,       FIXED,    BY_MODEL,   true,  false, 14,   14,    8,               6,      6,
                   plain_date_or_time,   nullptr,            write_time},
  {SQL_TIMESTAMP,  FIXED,    BY_MODEL,   true,  false, 25,   25,    23,              10,     10,
                   plain_date_or_time,   nullptr,            write_timestamp},
  {SQL_TINYINT,    FIXED,    BY_MASK,    false, true,  4,    4,     3,               1,      1,
                   plain_tinyint,        number_of<int8_t>,  write_number},
  {SQL_BINARY,     HEX,      BY_NOTHING, false, false, 0,    0,     OF_LENGTH,       0,      QRUN_LONG_BLOCK,
                   plain_binary,         nullptr,            write_binary},
  {SQL_BIT,        FIXED,    BY_MASK,    false, true,  1,    1,     1,               1,      1,
                   plain_bit,            nullptr,            write_number},
  {SQL_LVARCHAR,   LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_long},
  {SQL_LVARBINARY, LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      QRUN_LONG_BLOCK,
                   nullptr,              nullptr,            write_long},
  {SQL_BIGINT,     FIXED,    BY_MASK,    false, true,  22,   22,    19,              8,      8,
                   plain_bigint,         number_of<int64_t>, write_number},
  {SQL_CATCHAR,    CATALOG,  BY_NOTHING, true,  false, 0,    0,     OF_LENGTH,       0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_catalog},
  {SQL_CATVARCHAR, CATALOG,  BY_NOTHING, true,  false, 0,    0,     OF_LENGTH,       0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_catalog},
  {SQL_TYPE19,     NO_WIDTH, BY_NOTHING, false, false, 0,    0,     0,               0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_raw},
  {SQL_TYPE20,     NO_WIDTH, BY_NOTHING, false, false, 0,    0,     0,               0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_raw},
  {SQL_VARCHAR,    TEXT,     BY_CHAR,    true,  false, 0,    0,     OF_LENGTH,       0,      TEXT_PARAM,
                   plain_char,           nullptr,            write_char},
  {SQL_BLOB,       LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      QRUN_LONG_BLOCK,
                   nullptr,              nullptr,            write_long},
  {SQL_CLOB,       LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_long},
  {SQL_NLVARCHAR,  LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_long},
  {SQL_NCLOB,      LONG,     BY_NOTHING, false, false, 0,    0,     REPORT_TEXT_MAX, 0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_long},
  {SQL_VARBINARY,  HEX,      BY_NOTHING, false, false, 0,    0,     OF_LENGTH,       0,      QRUN_LONG_BLOCK,
                   plain_binary,         nullptr,            write_binary},
};

// Every code outside 0..26: a value printed as the text it holds.
constexpr type_row_t other_type =
  {-1,             NO_WIDTH, BY_NOTHING, false, false, 0,    0,     0,               0,      TEXT_PARAM,
                   nullptr,              nullptr,            write_raw};
// clang-format on

constexpr bool rows_in_code_order() {
  for (int32_t k = 0; k <= SQL_TYPE_MAX; k++)
    if (type_rows[k].code != k) return false;
  return sizeof type_rows / sizeof type_rows[0] == SQL_TYPE_MAX + 1;
}
static_assert(rows_in_code_order(), "one row per type code, in code order");

// Codes come from the wire: any int16 may arrive.
inline const type_row_t &type_of(int32_t code) {
  return static_cast<uint32_t>(code) <= static_cast<uint32_t>(SQL_TYPE_MAX) ? type_rows[code] : other_type;
}

}  // namespace

int32_t report_storage_size(int32_t code, int32_t length) {
  const type_row_t &r = type_of(code);
  if (r.storage != 0) return r.storage;
  return length > 0 ? length : 0;
}

int32_t report_param_size(int32_t code) { return type_of(code).param_size; }

bool report_left_aligned(int32_t code) { return type_of(code).left; }

int32_t report_display_precision(int32_t type, int32_t length) {
  const type_row_t &r = type_of(type);
  return r.precision == OF_LENGTH ? length : r.precision;
}

int32_t report_plain_value_text(int32_t type, int32_t length, const void *value, char *out, int32_t size) {
  if (size <= 0) return 0;
  out[0] = '\0';
  const type_row_t &r = type_of(type);
  if (r.plain) r.plain(type, length, value, out, size);
  return 0;
}

namespace {

// The width of column i's value text under f, within 0..REPORT_TEXT_MAX.
inline int text_width(const type_row_t &r, const sqlda_t *area, int i, const qrun_format_t *f) {
  int w = value_width_of(r, area, i, f);
  return w > REPORT_TEXT_MAX ? REPORT_TEXT_MAX : (w < 0 ? 0 : w);
}

// Column i's value text into out, its type row, format and width known.
inline size_t write_cell(const sqlda_t *area, int i, const type_row_t *row, const qrun_format_t *f, int w,
                         bool use_col_width, char *out) {
  out[0] = '\0';
  cell_t c;
  c.area = area;
  c.i = i;
  c.row = row;
  c.f = f;
  c.value = area->data[i];
  c.out = out;
  c.w = w;
  c.len = report_declared_length(area, i);
  c.use_col_width = use_col_width;
  return row->cell(c);
}

}  // namespace

size_t report_value_text_len(const sqlda_t *area, char *out, bool use_col_width, int i) {
  const type_row_t &r = type_of(area->type[i]);
  const qrun_format_t *f = format_of(area, i);
  return write_cell(area, i, &r, f, text_width(r, area, i, f), use_col_width, out);
}

void report_plan_cell(const sqlda_t *area, int i, report_cell_plan_t *plan) {
  const type_row_t &r = type_of(area->type[i]);
  plan->row = &r;
  plan->format = format_of(area, i);
  plan->type = area->type[i];
  plan->length = report_declared_length(area, i);
  plan->precision = precision_of(area, i);
  plan->width = text_width(r, area, i, plan->format);
}

size_t report_planned_text_len(const sqlda_t *area, const report_cell_plan_t &plan, char *out, int i) {
  if (area->type[i] != plan.type || area->length[i] != plan.length || precision_of(area, i) != plan.precision)
    return report_value_text_len(area, out, false, i);
  return write_cell(area, i, static_cast<const type_row_t *>(plan.row), plan.format, plan.width, false, out);
}

int32_t report_value_text(const sqlda_t *area, char *out, bool use_col_width, int i) {
  report_value_text_len(area, out, use_col_width, i);
  return 0;
}

int32_t report_binary_count(const void *value, int32_t size) {
  int32_t n;
  memcpy(&n, value, sizeof n);
  if (n > size - 4) n = size - 4;
  return n < 0 ? 0 : n;
}

// Where a named column starts in a row line: DISPLAY's @column.
int report_column_start(const sqlda_t *area, const char *name) {
  int sum = 0;
  for (int i = 0; i < area->columns; i++) {
    if (strcasecmp(column_name(area, i), name) == 0) return sum;
    int cw = report_col_width(area, i);
    int t = area->type[i];
    int mw = report_mask_width(area, i);
    // A binary column's width is its cells' already, its type's included; a
    // masked REAL or DOUBLE is as wide as its mask's text.
    bool masked_float = mw > 0 && (t == SQL_REAL || t == SQL_DOUBLE);
    int tw = t == SQL_BINARY || t == SQL_VARBINARY || masked_float
                 ? cw
                 : report_type_width(static_cast<int16_t>(t), cw);
    if (tw > cw) cw = tw;
    sum += (mw > cw ? mw : cw) + 1;
  }
  return -1;
}

// Kept for callers outside the tool; no road of qrun calls this.
int report_is_compute_column(const char *name) {
  if (!name) return 0;
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && report_computes[r].of[k] && report_computes[r].of[k][0]; k++)
      if (strcasecmp(report_computes[r].of[k], name) == 0) return 1;
  return 0;
}
