#include "frontend/report_format.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "esql/sqlda.h"
#include "frontend/qrun_print.h"
#include "frontend/report_break.h"
#include "public/generic/tpconv.h"
#include "public/generic/tpe_datefmt.h"
#include "public/generic/tpe_datetime.h"
#include "public/generic/tpe_numeric.h"
#include "public/generic/tpe_numfmt.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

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

void *report_calloc(size_t size) {
  void *p = os_calloc(size ? size : 1);
  if (!p) {
    qrun_print("No Mem.\n", 0);
    os_program_exit(1);
  }
  return p;
}

char *report_strdup(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text);
  char *p = static_cast<char *>(report_calloc(n + 1));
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

bool is_long_text_type(int32_t t) { return t == 14 || t == 15 || (t >= 22 && t <= 25); }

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
    c.format = static_cast<qrun_format_t *>(report_calloc(sizeof(qrun_format_t)));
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
  f->mask = static_cast<char *>(report_calloc(run + 1));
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
        report_calloc(static_cast<size_t>(area->columns) * sizeof(qrun_format_t *)));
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

// --- widths ---------------------------------------------------------------------------

int32_t report_declared_length(const sqlda_t *area, int i) { return area->length[i]; }

namespace {

// n + 1 without passing the largest int.
int plus_one(int64_t n) { return n >= INT32_MAX ? INT32_MAX : static_cast<int>(n + 1); }

}  // namespace

int report_type_width(int16_t type, int32_t n) {
  switch (type) {
    case 0:
    case 3:
      return 8;
    case 1:
    case 12:
    case 17:
    case 18:
    case 21:
    case 26:
      return plus_one(n);
    case 2:
      return n == 0 ? 16 : n;
    case 8:
      return 16;
    case 4:
    case 7:
      return 12;
    case 5:
      return 20;
    case 6:
      return 36;
    case 9:
      return 14;
    case 10:
      return 25;
    case 11:
      return 4;
    case 13:
      return 1;
    case 16:
      return 22;
    default:
      return n;
  }
}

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

// The width of column i's value text under its format f (null: none).
inline int value_width_of(const sqlda_t *area, int i, const qrun_format_t *f) {
  if (f && f->kind != REPORT_FMT_NUMERIC && f->width != 0) return f->width;
  int32_t prec = precision_of(area, i);
  switch (area->type[i]) {
    case 0:
    case 4:
    case 7:
      return 12;
    case 1:
    case 14:
    case 15:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      return report_declared_length(area, i);
    case 2:
    case 8:
      return prec + 4;
    case 3:
      return 8;
    case 5:
      return 20;
    case 6:
      return 36;
    case 9:
      return 14;
    case 10:
      return 25;
    case 11:
      return 4;
    case 12:
    case 26:
      return binary_text_width(area, i);
    case 13:
      return 1;
    case 16:
      return 22;
    case 17:
    case 18:
      return prec;
    default:
      return 0;
  }
}

}  // namespace

int report_value_width(const sqlda_t *area, int i) { return value_width_of(area, i, format_of(area, i)); }

int report_mask_width(const sqlda_t *area, int i) {
  const qrun_format_t *f = format_of(area, i);
  if (!f || f->kind != REPORT_FMT_NUMERIC) return 0;
  switch (area->type[i]) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 8:
    case 11:
    case 13:
    case 16:
      break;
    default:
      return 0;  // REAL and DOUBLE print their text unaligned; other types ignore the mask's width
  }
  // The same positions apply_mask lays out: a sign slot (and '$'), the mask,
  // a blank where a mask without '.' would have its point, then PR and MI.
  const char *mask = f->mask ? f->mask : "";
  int64_t w =
      static_cast<int64_t>(strlen(mask)) + 1 + (f->dollar ? 1 : 0) + (f->pr ? 1 : 0) + (f->mi ? 1 : 0);
  if (!strchr(mask, '.')) w += 1;
  return w > REPORT_TEXT_MAX ? REPORT_TEXT_MAX : static_cast<int>(w);
}

namespace {

bool date_or_time_model(int kind) { return kind == REPORT_FMT_DATE || kind == REPORT_FMT_TIME; }

}  // namespace

bool report_format_applies(int kind, int type) {
  switch (type) {
    case 7:
    case 9:
    case 10:
      return date_or_time_model(kind);
    case 21:
      // A character width applies to CHAR and VARCHAR alike.
      return kind == REPORT_FMT_CHAR || kind == type;
    default:
      return kind == type;
  }
}

int report_col_width(const sqlda_t *area, int i) {
  const qrun_format_t *f = format_of(area, i);
  int type = area->type[i];
  int k = f ? f->kind : -1;
  int w = f ? f->width : 0;
  int32_t len = report_declared_length(area, i);
  int32_t prec = precision_of(area, i);
  switch (type) {
    case 0:
    case 4:
      return k == 4 ? w : 12;
    case 1:
    case 21:
      return k == 1 || k == 21 ? w : plus_one(len);
    case 2:
    case 8:
      return k == 4 ? w : prec + 3;
    case 3:
      return k == 4 ? w : 8;
    case 5:
      return k == 4 ? w : 20;
    case 6:
      return k == 4 ? w : 36;
    // A date or time model shapes the text of every date and time type,
    // whichever element it begins with, so its width is the column's.
    case 7:
      return date_or_time_model(k) ? w : 12;
    case 9:
      return date_or_time_model(k) ? w : 14;
    case 10:
      return date_or_time_model(k) ? w : 25;
    case 11:
      return k == 4 ? w : 4;
    case 13:
      return k == 4 ? w : 1;
    case 16:
      return k == 4 ? w : 22;
    case 12:
    case 26:
      if (k == 12 || k == 26) return w;
      if (sql_type_size(type, len - 4) > SQLDA_MAX_COLLEN) return 0;
      // As wide as the cells: the hex text is right-aligned in one more
      // than its buffer, and never narrower than the type's own width.
      {
        int tw = report_type_width(static_cast<int16_t>(type), value_width_of(area, i, f));
        int dw = report_type_width(static_cast<int16_t>(type), len);
        return tw > dw ? tw : dw;
      }
    case 17:
    case 18:
      if (k == type) return w;
      return sql_type_size(type, len) > SQLDA_MAX_COLLEN ? 0 : prec + 2;
    default:
      return 0;
  }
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

int report_sign_class(int32_t type, const void *value) {
  double v = 0;
  switch (type) {
    case 0:
    case 4: {
      int32_t x;
      memcpy(&x, value, 4);
      v = x;
      break;
    }
    case 3: {
      int16_t x;
      memcpy(&x, value, 2);
      v = x;
      break;
    }
    case 11:
      v = *static_cast<const int8_t *>(value);
      break;
    case 16: {
      int64_t x;
      memcpy(&x, value, 8);
      v = x > 0 ? 1 : (x == 0 ? 0 : -1);
      break;
    }
    case 5: {
      float x;
      memcpy(&x, value, 4);
      v = x;
      break;
    }
    case 6:
      memcpy(&v, value, 8);
      break;
    case 2:
    case 8:
      report_numeric_to_double(static_cast<const tpe_numeric_t *>(value), &v);
      break;
    default:
      return 0;
  }
  if (v > 0) return 1;
  if (v == 0) return 2;
  return 0;
}

namespace {

// The numeric mask over the number text t. `out` receives the result.
void apply_mask(const qrun_format_t *f, const char *t, int sign, int32_t type, int align_width, char *out) {
  const char *mask = f->mask ? f->mask : "";
  bool negative = sign == 0;
  if (sign == 2 && f->blank) {
    int n = f->width - 1;
    if (n < 0) n = 0;
    memset(out, ' ', static_cast<size_t>(n));
    out[n] = '\0';
    return;
  }
  const char *mdot = strchr(mask, '.');
  int L = mdot ? static_cast<int>(mdot - mask) : static_cast<int>(strlen(mask));
  int Fd = mdot ? static_cast<int>(strlen(mdot + 1)) : 0;

  // t's integer digits and fraction digits.
  while (*t == ' ') t++;
  bool t_minus = *t == '-';
  const char *ip = t_minus ? t + 1 : t;
  const char *tdot = strchr(ip, '.');
  int int_len = tdot ? static_cast<int>(tdot - ip) : static_cast<int>(strlen(ip));
  const char *frac = tdot ? tdot + 1 : "";

  if (type != 5 && type != 6) {
    int commas = 0;
    for (int k = 0; k < L; k++)
      if (mask[k] == ',') commas++;
    int room = L - commas - (f->zero ? 1 : 0);
    if (int_len > room) {
      int o = 0;
      out[o++] = ' ';
      if (f->dollar) out[o++] = '$';
      for (int k = 0; k < L && o < REPORT_TEXT_MAX - 2; k++) out[o++] = mask[k] == ',' ? ',' : '#';
      if (Fd > 0) {
        out[o++] = '.';
        for (int k = 0; k < Fd && o < REPORT_TEXT_MAX - 1; k++) out[o++] = '#';
      }
      out[o] = '\0';
      return;
    }
  }

  // Positions run from -2 (a '$' or sign before a full mask) to L + Fd + 2.
  const int g = f->dollar ? 2 : 1;
  const int size = g + L + Fd + 4;
  char line[256];
  char *big = nullptr;
  char *ln = line;
  if (size + 1 > static_cast<int>(sizeof line)) ln = big = static_cast<char *>(report_calloc(size + 1));
  memset(ln, ' ', static_cast<size_t>(size));
  auto put = [&](int pos, char c) {
    int at = g + pos;
    if (at >= 0 && at < size) ln[at] = c;
  };
  int k = L - 1;
  int d = int_len - 1;
  // The walk ends as soon as the digits are used up, so no comma stands
  // before the first digit.
  for (; k >= 0 && d >= 0; k--) {
    char m = mask[k];
    if (m == ',') {
      put(k, ',');
      continue;
    }
    if (m == '0') break;
    put(k, ip[d--]);
  }
  if (f->zero) {
    for (int z = k; z >= 1; z--) put(z, mask[z] == ',' ? ',' : '0');
    k = 0;
  }
  if (f->dollar) put(k--, '$');
  if (f->pr && negative)
    put(k, '<');
  else if (!f->mi && t_minus)
    put(k, '-');
  int last = L + Fd;
  if (Fd > 0) {
    put(L, '.');
    size_t flen = strlen(frac);
    for (int j = 0; j < Fd; j++) put(L + 1 + j, static_cast<size_t>(j) < flen ? frac[j] : '0');
  }
  int pos = L + Fd + 1;
  if (f->pr) {
    put(pos, negative ? '>' : ' ');
    last = pos++;
  }
  if (f->mi) {
    put(pos, negative ? '-' : ' ');
    last = pos;
  }
  int end = g + last + 1;
  if (end > size) end = size;
  ln[end] = '\0';
  align_into(out, ln, align_width, false);
  os_free(big);
}

}  // namespace

int32_t report_plain_value_text(int32_t type, int32_t length, const void *value, char *out, int32_t size) {
  if (size <= 0) return 0;
  out[0] = '\0';
  char tmp[64];
  switch (type) {
    case 0:
    case 4:
      tpe_integer_to_text(static_cast<const int32_t *>(value), 0, tmp);
      break;
    case 3:
      tpe_smallint_to_text(static_cast<const int16_t *>(value), 0, tmp);
      break;
    case 11:
      tpe_tinyint_to_text(static_cast<const int8_t *>(value), 0, tmp);
      break;
    case 13:
      tpe_bit_to_text(static_cast<const uint8_t *>(value), 0, tmp);
      break;
    case 16:
      tpe_bigint_to_text(static_cast<const int64_t *>(value), 22, tmp);
      break;
    case 5:
      tpe_real_to_text(static_cast<const float *>(value), 7, 11, 0, tmp);
      break;
    case 6:
      tpe_double_to_text(static_cast<const double *>(value), 15, 19, 0, tmp);
      break;
    case 2:
    case 8:
      tpe_numeric_to_text(static_cast<const tpe_numeric_t *>(value), size, out);
      return 0;
    case 1:
    case 21: {
      int32_t n = length < size - 1 ? length : size - 1;
      if (n < 0) n = 0;
      tpe_char_to_text(static_cast<const char *>(value), n, out);
      return 0;
    }
    case 7:
    case 9:
    case 10:
      tpe_dt_convert(type, sql_type_size(type, 0), value, nullptr, SQL_CHAR, size, out);
      return 0;
    case 12:
    case 26:
      tpe_binary_to_text(value, size, out);
      return 0;
    default:
      return 0;
  }
  copy_name(out, tmp, static_cast<size_t>(size));
  return 0;
}

size_t report_value_text_len(const sqlda_t *area, char *out, bool use_col_width, int i) {
  out[0] = '\0';
  const qrun_format_t *f = format_of(area, i);
  const int full_w = value_width_of(area, i, f);
  int w = full_w;
  if (w > REPORT_TEXT_MAX) w = REPORT_TEXT_MAX;
  if (w < 0) w = 0;
  const int type = area->type[i];
  const void *value = area->data[i];
  const int32_t len = report_declared_length(area, i);
  static char t[REPORT_VALUE_TEXT_SIZE];

  switch (type) {
    case 1:
    case 21:
    case 17:
    case 18: {
      const bool char_format = f && (f->kind == 1 || f->kind == 21);
      if ((type == 1 || type == 21) && !char_format) {
        // Straight from the row into the cell, as a copy through t would
        // end: up to the first zero byte within the slot and the width.
        int32_t n = w + 1 < len ? w + 1 : len;
        if (n > REPORT_TEXT_MAX) n = REPORT_TEXT_MAX;
        const char *text = value ? static_cast<const char *>(value) : "";
        size_t k = n > 0 ? strnlen(text, static_cast<size_t>(n)) : 0;
        return align_text(out, text, k, w + 1, true);
      }
      if (type == 17 || type == 18) {
        t[0] = '\0';
      } else {
        // Never read past the value's slot in the row buffer.
        int32_t n = w + 1 < len ? w + 1 : len;
        if (n < 0) n = 0;
        tpe_char_to_text(static_cast<const char *>(value), n, t);
      }
      if (char_format) {
        snprintf(out, REPORT_VALUE_TEXT_SIZE, "%-*.*s", f->width, f->width, t);
        return strlen(out);
      }
      return align_into(out, t, w + 1, true);
    }
    case 7:
    case 9:
    case 10: {
      const char *model = nullptr;
      if (f && (f->kind == REPORT_FMT_DATE || f->kind == REPORT_FMT_TIME))
        model = f->mask;
      else if (type == 9)
        model = "HH24:MI:SS:MLS";
      else if (type == 10)
        model = "mm/dd/yyyy HH24:MI:SS:MLS";
      // Without a format the text is the cell: written in place. A DATE goes
      // to its writer directly, as the converter would send it.
      char *text = f ? t : out;
      // One more than the width: the converter needs room for its terminator
      // or it drops the model's last element.
      int rc = type == SQL_DATE && value
                   ? tpe_date_to_text_fmt(tpe_date_word(*static_cast<const tpe_date_t *>(value)), model,
                                          w + 1, text)
                   : tpe_dt_convert(type, sql_type_size(type, 0), value, model, SQL_CHAR, w + 1, text);
      if (rc != 0) text[0] = '\0';
      if (f) return align_into(out, t, f->width, false);
      return strnlen(out, REPORT_TEXT_MAX);
    }
    case 14:
    case 15:
    case 22:
    case 23:
    case 24:
    case 25:
      return 0;
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 11:
    case 12:
    case 13:
    case 16:
    case 26:
      break;
    default: {
      int32_t n = len > 0 ? len : 0;
      if (n > REPORT_TEXT_MAX) n = REPORT_TEXT_MAX;
      size_t k = strnlen(static_cast<const char *>(value), static_cast<size_t>(n));
      memcpy(out, value, k);
      out[k] = '\0';
      return k;
    }
  }

  const bool masked = f && f->kind == REPORT_FMT_NUMERIC;
  if (!masked && (type == 0 || type == 4)) {
    // The most common cell: its digits straight into t, their count known.
    int32_t v;
    memcpy(&v, value, sizeof v);
    int32_t count = 0;
    tpe_integer_to_chars(v, 12, t, &count);
    return align_text(out, t, static_cast<size_t>(count), report_type_width(static_cast<int16_t>(type), w),
                      false);
  }
  // A NUMERIC text's shape, found in one pass: exponent, point, length.
  bool num_exponent = false;
  char *num_dot = nullptr;
  size_t num_len = 0;
  switch (type) {
    case 5:
      if (masked)
        tpe_real_to_text(static_cast<const float *>(value), f->digits - f->scale, f->scale, 1, t);
      else
        tpe_real_to_text(static_cast<const float *>(value), 7, 11, 0, t);
      break;
    case 6:
      if (masked)
        tpe_double_to_text(static_cast<const double *>(value), f->digits - f->scale, f->scale, 1, t);
      else
        tpe_double_to_text(static_cast<const double *>(value), 15, 19, 0, t);
      break;
    case 2:
    case 8: {
      // Straight to the NUMERIC writer, as the converter would send it.
      if (!value || tpe_numeric_to_native(static_cast<const tpe_numeric_t *>(value), nullptr, SQL_CHAR,
                                          w > 0 ? w : 1, t) != 0)
        t[0] = '\0';
      size_t n = strlen(t);
      for (size_t k = 0; k < n; k++) {
        if (t[k] == 'E' || t[k] == 'e')
          num_exponent = true;
        else if (t[k] == '.' && num_dot == nullptr)
          num_dot = t + k;
      }
      if (!num_exponent) {
        if (!num_dot && n + 1 < sizeof t) {
          t[n++] = '.';
          t[n] = '\0';
          num_dot = t + n - 1;
        }
        int32_t scale = scale_of(area, i);
        if (num_dot) {
          size_t decimals = n - static_cast<size_t>(num_dot + 1 - t);
          while (static_cast<int32_t>(decimals) < scale && n + 1 < sizeof t) {
            t[n++] = '0';
            decimals++;
          }
          t[n] = '\0';
        }
      }
      num_len = n;
      break;
    }
    case 12:
    case 26:
      // The buffer holds the hex text of every value a row cell carries
      // (32,750 bytes); w is one short of that.
      tpe_binary_to_text(value, full_w < REPORT_VALUE_TEXT_SIZE ? full_w : REPORT_VALUE_TEXT_SIZE, t);
      break;
    default:
      report_plain_value_text(type, len, value, t, sizeof t);
      break;
  }

  if (masked) {
    int aw = f->width;
    if (use_col_width) {
      int cw = report_col_width(area, i);
      int tw = report_type_width(static_cast<int16_t>(type), cw);
      aw = cw > tw ? cw : tw;
    }
    apply_mask(f, t, report_sign_class(type, value), type, aw, out);
    return strlen(out);
  }
  if (type == 2 && !num_exponent) {
    // Cut to the scale; the length is known, so the copy counts nothing.
    int32_t scale = scale_of(area, i);
    size_t n = num_len;
    if (num_dot) {
      size_t at = static_cast<size_t>(num_dot - t);
      if (scale <= 0)
        n = at;
      else if (static_cast<int32_t>(num_len - (at + 1)) > scale)
        n = at + 1 + static_cast<size_t>(scale);
    }
    if (n > static_cast<size_t>(REPORT_TEXT_MAX)) n = REPORT_TEXT_MAX;
    memcpy(out, t, n);
    out[n] = '\0';
    return n;
  }
  if (type == 5 || type == 6) return copy_text(out, t);
  return align_into(out, t, report_type_width(static_cast<int16_t>(type), w), false);
}

int32_t report_value_text(const sqlda_t *area, char *out, bool use_col_width, int i) {
  report_value_text_len(area, out, use_col_width, i);
  return 0;
}

// --- small helpers that nothing in the tool calls ------------------------------------------

int report_is_compute_column(const char *name) {
  if (!name) return 0;
  for (int r = 0; r < report_compute_count; r++)
    for (int k = 0; k < BREAK_NAMES_MAX && report_computes[r].of[k] && report_computes[r].of[k][0]; k++)
      if (strcasecmp(report_computes[r].of[k], name) == 0) return 1;
  return 0;
}

int report_column_start(const sqlda_t *area, const char *name) {
  int sum = 0;
  for (int i = 0; i < area->columns; i++) {
    if (strcasecmp(column_name(area, i), name) == 0) return sum;
    int cw = report_col_width(area, i);
    int t = area->type[i];
    // A binary column's width is its cells' already, its type's included.
    int tw = t == SQL_BINARY || t == SQL_VARBINARY ? cw : report_type_width(static_cast<int16_t>(t), cw);
    int mw = report_mask_width(area, i);
    if (tw > cw) cw = tw;
    sum += (mw > cw ? mw : cw) + 1;
  }
  return -1;
}

int32_t report_display_precision(int32_t type, int32_t length) {
  switch (type) {
    case 2:
    case 8:
      return 32;
    case 3:
      return 5;
    case 4:
    case 7:
      return 10;
    case 5:
      return 7;
    case 6:
      return 15;
    case 9:
      return 8;
    case 10:
      return 23;
    case 11:
      return 3;
    case 13:
      return 1;
    case 16:
      return 19;
    case 19:
    case 20:
      return 0;
    case 1:
    case 12:
    case 17:
    case 18:
    case 21:
    case 26:
      return length;
    default:
      return is_long_text_type(type) ? 65500 : 0;
  }
}
