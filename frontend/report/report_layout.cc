#include "frontend/report/report_layout.h"

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sqlda.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/report/report_format.h"
#include "net/connstr.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpconv.h"
#include "public/os/os_mem.h"

qrun_title_t report_top_title;
qrun_title_t report_bottom_title_list;

namespace {

// The report writer's text buffers, allocated once and reused by every
// result: nothing here allocates per row.
struct layout_buffers_t {
  char *heading = nullptr;     // the heading line
  char *underline = nullptr;   // the dash line
  char *pieces = nullptr;      // "%-Ns"/"%+Ns" per column
  int16_t *lengths = nullptr;  // heading length per column
  char *row = nullptr;         // the row line
  char *title = nullptr;       // title text
  char *line = nullptr;        // one title line
  char *cell = nullptr;        // one value text
  char *hex = nullptr;         // a binary piece as hex pairs
  char *piece = nullptr;       // one long-value piece
};

layout_buffers_t buf;

constexpr size_t aligned_size(size_t n) { return (n + 15) & ~size_t{15}; }

void ensure_buffers() {
  if (buf.heading) return;
  buf.heading = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  buf.underline = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  buf.pieces = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  buf.row = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  buf.title = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  buf.line = static_cast<char *>(checked_calloc(REPORT_BUFFER_SIZE + 1));
  // The four smaller buffers share one block. Taken one by one they come
  // from the heap, where the allocator clears every page of them and the
  // first result pays a page fault for each; a block this large is fresh
  // zero pages from the system, touched only where a result writes.
  constexpr size_t lengths_size = 32768 * sizeof(int16_t);
  constexpr size_t cell_size = aligned_size(REPORT_VALUE_TEXT_SIZE + 1);
  constexpr size_t hex_size = aligned_size(2 * QRUN_LONG_PIECE + 2);
  constexpr size_t piece_size = aligned_size(QRUN_LONG_PIECE + 8);
  char *block = static_cast<char *>(checked_calloc(lengths_size + cell_size + hex_size + piece_size));
  buf.lengths = reinterpret_cast<int16_t *>(block);
  buf.cell = block + lengths_size;
  buf.hex = buf.cell + cell_size;
  buf.piece = buf.hex + hex_size;
}

int32_t line_size() { return qrun_settings ? qrun_settings->line_size : 78; }

void upper(char *s) { str_toupper(s); }

// A growing text in one of the fixed buffers; appends past the limit are cut.
struct text_t {
  char *p;
  size_t n;
  size_t limit;
  bool put(const char *s, size_t k) {
    if (n + k > limit) return false;
    memcpy(p + n, s, k);
    n += k;
    p[n] = '\0';
    return true;
  }
  bool put(char c) {
    if (n + 1 > limit) return false;
    p[n++] = c;
    p[n] = '\0';
    return true;
  }
  bool pad(char c, size_t k) {
    if (n + k > limit) return false;
    memset(p + n, c, k);
    n += k;
    p[n] = '\0';
    return true;
  }
  // s aligned in w positions (left or right); longer text is kept whole.
  bool aligned(const char *s, size_t k, size_t w, bool left) {
    size_t fill = k < w ? w - k : 0;
    if (n + k + fill > limit) return false;
    // Most cells fill their column already: no padding call for nothing.
    if (!left && fill) pad(' ', fill);
    put(s, k);
    if (left && fill) pad(' ', fill);
    return true;
  }
  // The k characters already written at p + n, aligned in w positions as
  // aligned() would place a copy of them; when they do not fit, the text
  // ends at n as before.
  bool aligned_in_place(size_t k, size_t w, bool left) {
    size_t fill = k < w ? w - k : 0;
    if (n + k + fill > limit) {
      p[n] = '\0';
      return false;
    }
    if (!left && fill) {
      memmove(p + n + fill, p + n, k);
      memset(p + n, ' ', fill);
    } else if (fill) {
      memset(p + n + k, ' ', fill);
    }
    n += k + fill;
    p[n] = '\0';
    return true;
  }
};

bool is_long_column(const sqlda_t *area, int i) {
  int t = area->type[i];
  if (sql_type_is_long(t)) return true;
  int32_t len = report_declared_length(area, i);
  if (t == 1 || t == 21 || t == 17 || t == 18) return sql_type_size(t, len) > SQLDA_MAX_COLLEN;
  if (t == 12 || t == 26) return sql_type_size(t, len - 4) > SQLDA_MAX_COLLEN;
  return false;
}

// The width of column i's cells: its column width, at least its type's
// width (CHAR, VARCHAR, NUMERIC and a masked REAL or DOUBLE aside) and its
// mask's text.
int cell_width(const sqlda_t *area, int i) {
  int t = area->type[i];
  int cw = report_col_width(area, i);
  int tw = report_type_width(static_cast<int16_t>(t), report_declared_length(area, i));
  int mw = report_mask_width(area, i);
  bool masked_float = mw > 0 && (t == SQL_REAL || t == SQL_DOUBLE);
  if (cw < tw && !masked_float && t != 1 && t != 2 && t != 17 && t != 18 && t != 21) cw = tw;
  if (cw < mw) cw = mw;
  if (cw > REPORT_TEXT_MAX) cw = REPORT_TEXT_MAX;
  if (cw < 0) cw = 0;
  return cw;
}

// What a row's cells take from the column types and settings: fixed for
// one bound result, so worked out once for its rows rather than per cell.
struct row_layout_t {
  const sqlda_t *area = nullptr;
  uint32_t stamp = 0;  // report_binding_stamp of area; 0: not kept
  int16_t columns = 0;
  int16_t capacity = 0;
  int32_t *width = nullptr;  // the cell's width
  uint8_t *kind = nullptr;   // ROW_* bits
  report_cell_plan_t *plan = nullptr;
};
constexpr uint8_t ROW_LONG = 1;   // printed after the row, takes no place in it
constexpr uint8_t ROW_FLOAT = 2;  // REAL or DOUBLE: a value's text has its width already
constexpr uint8_t ROW_LEFT = 4;   // left-aligned

row_layout_t row_layout;

const row_layout_t &layout_of_row(const sqlda_t *area) {
  uint32_t stamp = report_binding_stamp(area);
  row_layout_t &l = row_layout;
  if (stamp != 0 && stamp == l.stamp && area == l.area && area->columns == l.columns) return l;
  if (area->columns > l.capacity) {
    os_free(l.width);
    os_free(l.kind);
    os_free(l.plan);
    l.width = static_cast<int32_t *>(checked_calloc(static_cast<size_t>(area->columns) * sizeof(int32_t)));
    l.kind = static_cast<uint8_t *>(checked_calloc(static_cast<size_t>(area->columns)));
    l.plan = static_cast<report_cell_plan_t *>(
        checked_calloc(static_cast<size_t>(area->columns) * sizeof(report_cell_plan_t)));
    l.capacity = area->columns;
  }
  for (int i = 0; i < area->columns; i++) {
    int t = area->type[i];
    uint8_t kind = 0;
    if (is_long_column(area, i)) kind |= ROW_LONG;
    if (t == SQL_REAL || t == SQL_DOUBLE) kind |= ROW_FLOAT;
    if (report_left_aligned(t)) kind |= ROW_LEFT;
    l.width[i] = cell_width(area, i);
    l.kind[i] = kind;
    if (!(kind & ROW_LONG)) report_plan_cell(area, i, &l.plan[i]);
  }
  l.area = area;
  l.columns = area->columns;
  l.stamp = stamp;
  return l;
}

// The heading width and text of column i.
int heading_width(const sqlda_t *area, int i, const char **heading) {
  const char *name = area->names && area->names[i] ? area->names[i] : "";
  int32_t idx = report_column_index(name);
  *heading = idx >= 0 && report_columns[idx].heading ? report_columns[idx].heading : name;
  const qrun_format_t *f = idx >= 0 ? report_columns[idx].format : nullptr;
  int t = area->type[i];
  // A binary value's hex text sets its cells' width, and so the heading's.
  if (t == SQL_BINARY || t == SQL_VARBINARY) return cell_width(area, i);
  if (!f) return cell_width(area, i);
  bool applies =
      report_format_applies(f->kind, t) || (f->kind == REPORT_FMT_NUMERIC && !report_left_aligned(t));
  // A format the type does not take leaves its cells as they are.
  if (!applies) return cell_width(area, i);
  int mw = report_mask_width(area, i);
  // A REAL or DOUBLE under its mask prints exactly the mask's text.
  if (t == SQL_REAL || t == SQL_DOUBLE) return mw;
  // The format's width, at least the type's (NUMERIC and the texts take the
  // format's as it is), and the mask's text.
  int w = f->width;
  int dw = report_type_width(static_cast<int16_t>(t), report_declared_length(area, i));
  if (w < dw && t != 1 && t != 2 && t != 17 && t != 18 && t != 21) w = dw;
  return w > mw ? w : mw;
}

// Writes the lines of a title text: each line already has the full LINESIZE
// width, so the pager's wrap ends it, and the newline that follows it in the
// text is not printed again; every other newline is an empty line.
void print_title_text(const char *text) {
  int32_t ls = line_size();
  const char *p = text;
  while (*p) {
    if (*p == '\n') {
      qrun_print("\n", 3);
      p++;
      continue;
    }
    const char *e = strchr(p, '\n');
    size_t k = e ? static_cast<size_t>(e - p) : strlen(p);
    text_t line{buf.line, 0, REPORT_BUFFER_SIZE};
    line.put(p, k);
    if (ls < 1 || static_cast<int32_t>(k) < ls) line.put("\n", 1);
    qrun_print(line.p, 3);
    if (qrun_quit_flag) return;
    p += k;
    if (*p == '\n') p++;
  }
}

// Places text at pos in a line whose first `*extent` characters are set,
// blanking any gap first.
void place_at(char *line, int32_t *extent, int64_t pos, const char *text) {
  if (pos < 0) pos = 0;
  size_t k = strlen(text);
  if (pos + static_cast<int64_t>(k) > REPORT_BUFFER_SIZE) return;
  if (pos > *extent) memset(line + *extent, ' ', static_cast<size_t>(pos - *extent));
  memcpy(line + pos, text, k);
  if (pos + static_cast<int64_t>(k) > *extent) *extent = static_cast<int32_t>(pos + static_cast<int64_t>(k));
}

int64_t item_position(int16_t kind, int16_t n, size_t len) {
  int32_t ls = line_size();
  int64_t l = static_cast<int64_t>(len);
  switch (kind) {
    case REPORT_ITEM_COL:
      return n;
    case REPORT_ITEM_LEFT:
      return 0;
    case REPORT_ITEM_RIGHT:
      return ls - l > 0 ? ls - l : 0;
    case REPORT_ITEM_CENTER:
      return ls - l > 0 ? (ls - l) / 2 : 0;
    default:
      return -1;
  }
}

}  // namespace

// --- titles -------------------------------------------------------------------------------

namespace {

qrun_title_t *title_of(int32_t which) {
  if (which == REPORT_TITLE_TOP) return &report_top_title;
  if (which == REPORT_TITLE_BOTTOM) return &report_bottom_title_list;
  return nullptr;
}

}  // namespace

int32_t report_add_title_item(int16_t which, int16_t kind, int16_t n, const char *text) {
  qrun_title_t *t = title_of(which);
  if (!t) return 1;
  if (t->lines == 0) {
    os_free(t->first.text);
    t->first = qrun_title_item_t{};
    t->first.kind = kind;
    t->first.n = n;
    t->first.text = report_strdup(text);
    t->lines = 1;
  } else {
    qrun_title_item_t *same = nullptr, *last = &t->first;
    for (qrun_title_item_t *it = &t->first; it; it = it->next) {
      if (it->kind == REPORT_ITEM_SKIP) same = nullptr;
      if (it->kind == kind) same = it;
      last = it;
    }
    bool one_per_line = kind == REPORT_ITEM_LEFT || kind == REPORT_ITEM_RIGHT || kind == REPORT_ITEM_CENTER;
    if (one_per_line && same) {
      os_free(same->text);
      same->text = report_strdup(text);
      same->n = n;
    } else {
      qrun_title_item_t *it = static_cast<qrun_title_item_t *>(checked_calloc(sizeof(qrun_title_item_t)));
      it->kind = kind;
      it->n = n;
      it->text = report_strdup(text);
      last->next = it;
    }
  }
  if (kind == REPORT_ITEM_SKIP) t->lines = static_cast<int16_t>(t->lines + n);
  return 0;
}

void report_clear_titles(int32_t which) {
  qrun_title_t *t = title_of(which);
  if (!t) return;
  if (t->lines > 0) {
    qrun_title_item_t *it = t->first.next;
    while (it) {
      qrun_title_item_t *next = it->next;
      os_free(it->text);
      os_free(it);
      it = next;
    }
    os_free(t->first.text);
  }
  t->first = qrun_title_item_t{};
  t->lines = 0;
}

void report_show_titles() {
  const char *names[2] = {"top ", "bottom "};
  const char *none[2] = {"No top title specified\n", "No bottom title specified\n"};
  for (int side = 0; side < 2; side++) {
    qrun_title_t *t = title_of(side + 1);
    if (t->lines == 0) {
      fputs(none[side], qrun_outfp);
      continue;
    }
    size_t need = 32;
    for (qrun_title_item_t *it = &t->first; it; it = it->next) need += 32 + (it->text ? strlen(it->text) : 0);
    char *line = static_cast<char *>(checked_calloc(need));
    text_t out{line, 0, need - 1};
    out.put("title ", 6);
    out.put(names[side], strlen(names[side]));
    char item[64];
    for (qrun_title_item_t *it = &t->first; it; it = it->next) {
      const char *tx = it->text ? it->text : "";
      switch (it->kind) {
        case REPORT_ITEM_COL:
          snprintf(item, sizeof item, "col %d \"", it->n);
          break;
        case REPORT_ITEM_SKIP:
          snprintf(item, sizeof item, "skip %d ", it->n);
          break;
        case REPORT_ITEM_LEFT:
          snprintf(item, sizeof item, "left \"");
          break;
        case REPORT_ITEM_RIGHT:
          snprintf(item, sizeof item, "right \"");
          break;
        case REPORT_ITEM_CENTER:
          snprintf(item, sizeof item, "center \"");
          break;
        default:
          item[0] = '\0';
          break;
      }
      out.put(item, strlen(item));
      if (it->kind != REPORT_ITEM_SKIP && item[0]) {
        out.put(tx, strlen(tx));
        out.put("\" ", 2);
      }
    }
    out.put("\n", 1);
    qrun_print(line, 0);
    os_free(line);
  }
}

int32_t report_place_title_item(char *line, int16_t kind, int16_t n, const char *text) {
  if (!text) text = "";
  int64_t pos = item_position(kind, n, strlen(text));
  if (pos < 0 || pos + static_cast<int64_t>(strlen(text)) > REPORT_BUFFER_SIZE) return 1;
  memcpy(line + pos, text, strlen(text));
  return 0;
}

int32_t report_print_titles(char *out, int16_t which) {
  qrun_title_t *t = title_of(which);
  if (!t) return 1;
  ensure_buffers();
  int32_t ls = line_size();
  size_t n = strlen(out);
  text_t text{out, n, REPORT_BUFFER_SIZE};
  char *line = buf.line;
  int32_t extent = 0;
  auto fresh = [&]() {
    extent = ls >= 1 ? ls + 1 : 0;
    if (extent) memset(line, ' ', static_cast<size_t>(extent));
  };
  auto line_text = [&](size_t *k) {
    *k = ls >= 1 ? static_cast<size_t>(ls) : static_cast<size_t>(extent);
    return line;
  };
  fresh();
  bool any_skip = false;
  for (qrun_title_item_t *it = &t->first; it; it = it->next) {
    const char *tx = it->text ? it->text : "";
    switch (it->kind) {
      case REPORT_ITEM_COL:
      case REPORT_ITEM_LEFT:
      case REPORT_ITEM_RIGHT:
      case REPORT_ITEM_CENTER:
        place_at(line, &extent, item_position(it->kind, it->n, strlen(tx)), tx);
        break;
      case REPORT_ITEM_SKIP: {
        any_skip = true;
        size_t k;
        const char *l = line_text(&k);
        int16_t skips = it->n > 0 ? it->n : 0;
        if (which == REPORT_TITLE_TOP) {
          text.put(l, k);
          for (int16_t s = 0; s < skips; s++) text.put("\n", 1);
        } else {
          for (int16_t s = 0; s < skips; s++) text.put("\n", 1);
          text.put(l, k);
        }
        fresh();
        break;
      }
      default:
        return 1;
    }
  }
  // TOP always ends with the line after its last SKIP, empty or not, so
  // that SKIP n leaves n lines under the title. BOTTOM prints its items
  // after the last SKIP as one more line, and nothing when none follow.
  bool trailing = !any_skip || which == REPORT_TITLE_TOP;
  if (!trailing) {
    qrun_title_item_t *last_skip = nullptr;
    for (qrun_title_item_t *it = &t->first; it; it = it->next)
      if (it->kind == REPORT_ITEM_SKIP) last_skip = it;
    trailing = last_skip && last_skip->next;
  }
  if (trailing) {
    size_t k;
    const char *l = line_text(&k);
    if (which == REPORT_TITLE_BOTTOM && any_skip) text.put("\n", 1);
    text.put(l, k);
  }
  return 0;
}

int32_t report_title_lines(int16_t which) {
  qrun_title_t *t = title_of(which);
  if (!t || t->lines == 0) return 0;
  ensure_buffers();
  buf.title[0] = '\0';
  report_print_titles(buf.title, which);
  // Counted as print_title_text prints: a line ends with its own newline, a
  // newline that follows a line ends nothing more, any other is a line.
  int32_t lines = 0;
  for (const char *p = buf.title; *p;) {
    lines++;
    if (*p == '\n') {
      p++;
      continue;
    }
    const char *e = strchr(p, '\n');
    if (!e) break;
    p = e + 1;
  }
  return lines;
}

void report_bottom_title() {
  if (report_bottom_title_list.lines == 0) return;
  ensure_buffers();
  buf.title[0] = '\0';
  report_print_titles(buf.title, REPORT_TITLE_BOTTOM);
  print_title_text(buf.title);
}

// --- headings -------------------------------------------------------------------------------

void report_underline(const char *pieces, const int16_t *lengths, char *out) {
  text_t u{out, 0, REPORT_BUFFER_SIZE};
  out[0] = '\0';
  const char *p = pieces;
  for (int k = 0; *p == '%'; k++) {
    p++;
    bool left = *p == '-';
    p++;
    long w = 0;
    while (*p >= '0' && *p <= '9') w = w * 10 + (*p++ - '0');
    if (*p == 's') p++;
    size_t len = lengths[k] > 0 ? static_cast<size_t>(lengths[k]) : 0;
    size_t width = static_cast<size_t>(w);
    size_t fill = len < width ? width - len : 0;
    if (u.n + len + fill + 1 > u.limit) break;
    if (!left) u.pad(' ', fill);
    u.pad('-', len);
    if (left) u.pad(' ', fill);
    u.put(" ", 1);
  }
  u.put("\n", 1);
}

namespace {

// One column's heading: its text, cut to its width, in buf.cell, and how
// it stands in the heading line.
struct heading_cell_t {
  int width = 0;
  size_t length = 0;
  bool left = true;
};

heading_cell_t heading_cell(const sqlda_t *area, int i) {
  heading_cell_t c;
  char *h = buf.cell;
  // Long columns take no place: an empty piece keeps the dash line in step
  // with the blanks between the row's cells.
  if (is_long_column(area, i)) {
    h[0] = '\0';
    return c;
  }
  const char *heading;
  int w = heading_width(area, i, &heading);
  if (w < 0) w = 0;
  if (w > REPORT_TEXT_MAX) w = REPORT_TEXT_MAX;  // as wide as the widest cell
  c.width = w;
  c.length = strnlen(heading, static_cast<size_t>(w < 32767 ? w : 32767));
  memcpy(h, heading, c.length);
  h[c.length] = '\0';
  c.left = report_left_aligned(area->type[i]);
  return c;
}

// The heading line into buf.heading and, per column, its conversion into
// buf.pieces and its heading's length into buf.lengths, which the dash line
// is drawn from. A full buffer, or a conversion past 10 characters, ends
// the line early; later columns go without heading. -> the line's length.
size_t build_heading_line(const sqlda_t *area) {
  text_t head{buf.heading, 0, REPORT_BUFFER_SIZE - 3};
  text_t pieces{buf.pieces, 0, REPORT_BUFFER_SIZE};
  buf.heading[0] = buf.pieces[0] = '\0';
  char piece[24];
  int k = 0;
  for (int i = 0; i < area->columns && k < 32767; i++) {
    if (i > 0 && !head.put(" ", 1)) break;
    heading_cell_t c = heading_cell(area, i);
    int pn = snprintf(piece, sizeof piece, "%%%c%ds", c.left ? '-' : '+', c.width);
    if (pn > 10 || !pieces.put(piece, static_cast<size_t>(pn))) break;
    buf.lengths[k++] = static_cast<int16_t>(c.length);
    upper(buf.cell);
    if (!head.aligned(buf.cell, c.length, static_cast<size_t>(c.width), c.left)) break;
  }
  head.limit = REPORT_BUFFER_SIZE;
  head.put("\n", 1);
  return head.n;
}

// Prints `count` characters of src from `from`; false when the reader quit.
bool print_part(const char *src, size_t from, size_t count) {
  char *chunk = buf.line;
  memcpy(chunk, src + from, count);
  chunk[count] = '\0';
  qrun_print(chunk, 3);
  return !qrun_quit_flag;
}

// The heading line of hn characters and the dash line in turns of LINESIZE
// characters, so that each piece of headings stands over its dashes; below
// LINESIZE 1 both whole. false when the reader quit.
bool print_heading_and_dashes(size_t hn) {
  int32_t ls = line_size();
  size_t un = strlen(buf.underline);
  size_t hp = 0, up = 0;
  if (ls >= 1) {
    size_t w = static_cast<size_t>(ls);
    // The last piece, the underline's own newline after it, is printed with
    // the rest, so that a line of exactly LINESIZE gets no empty line after it.
    while (un - up > w + 1) {
      size_t hc = hp < hn ? (hn - hp < w ? hn - hp : w) : 0;
      if (!print_part(buf.heading, hp, hc)) return false;
      if (!print_part(buf.underline, up, w)) return false;
      hp += hc;
      up += w;
    }
  }
  return print_part(buf.heading, hp, hn - hp) && print_part(buf.underline, up, un - up);
}

// Each long column's heading block, in column order: its name upper-cased,
// and a dash under every character of it.
void print_long_headings(const sqlda_t *area) {
  for (int i = 0; i < area->columns; i++) {
    if (!is_long_column(area, i)) continue;
    const char *name = area->names && area->names[i] ? area->names[i] : "";
    text_t l{buf.line, 0, REPORT_BUFFER_SIZE};
    l.put(name, strlen(name));
    l.put("\n", 1);
    upper(buf.line);
    qrun_print(buf.line, 3);
    l.n = 0;
    l.pad('-', strlen(name));
    l.put(" \n", 2);
    qrun_print(buf.line, 3);
    if (qrun_quit_flag) return;
  }
}

}  // namespace

int32_t report_headings(const sqlda_t *area) {
  ensure_buffers();
  bool top = report_top_title.lines > 0;
  if (top) {
    buf.title[0] = '\0';
    report_print_titles(buf.title, REPORT_TITLE_TOP);
  }
  size_t hn = build_heading_line(area);
  if (top) {
    print_title_text(buf.title);
    if (qrun_quit_flag) return 0;
  }
  report_underline(buf.pieces, buf.lengths, buf.underline);
  if (!print_heading_and_dashes(hn)) return 0;
  print_long_headings(area);
  return 0;
}

// --- rows -------------------------------------------------------------------------------------

namespace {

bool is_null(const sqlda_t *area, int i) {
  return area->indicator && area->indicator[i] && area->indicator[i][0] == -1;
}

// Pieces of a text long value, straight to qrun_outfp. 0, or 1 on a failed read.
int print_long_text(const sqlda_t *area, int i, int target) {
  int offset = 0;
  for (;;) {
    int len = 0;
    if (qrun_get_long_piece(area->data[i], i, buf.piece, QRUN_LONG_PIECE, offset, &len, target)) return 1;
    if (len < 0) len = 0;
    size_t k = static_cast<size_t>(len < QRUN_LONG_PIECE ? len : QRUN_LONG_PIECE);
    if (target == SQL_CATCHAR) k = strnlen(buf.piece, QRUN_LONG_PIECE);
    buf.piece[k] = '\0';
    size_t text_len = strlen(buf.piece);
    if (text_len == 0) return 0;
    fputs(buf.piece, qrun_outfp);
    offset += static_cast<int>(text_len);
    int64_t reported = target == SQL_CATCHAR ? 2 * static_cast<int64_t>(len) : len;
    if (reported < QRUN_LONG_PIECE) break;
  }
  fputs("\n", qrun_outfp);
  return 0;
}

// Pieces of a binary long value as hexadecimal pairs. The piece carries its
// count word, so the block holds 4 bytes more than the largest piece.
int print_long_binary(const sqlda_t *area, int i) {
  static const char hexd[] = "0123456789abcdef";
  int offset = 0;
  for (;;) {
    int len = 0;
    if (qrun_get_long_piece(area->data[i], i, buf.piece, QRUN_LONG_BLOCK, offset, &len, SQL_BINARY)) return 1;
    if (len < 0) return 0;
    int32_t n;
    memcpy(&n, buf.piece, 4);
    if (n <= 0) return 0;
    if (n > QRUN_LONG_PIECE) n = QRUN_LONG_PIECE;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(buf.piece + 4);
    for (int32_t j = 0; j < n; j++) {
      buf.hex[2 * j] = hexd[b[j] >> 4];
      buf.hex[2 * j + 1] = hexd[b[j] & 15];
    }
    fwrite(buf.hex, 1, static_cast<size_t>(2 * n), qrun_outfp);
    offset += n;
    if (len <= QRUN_LONG_PIECE) break;
  }
  fputs("\n", qrun_outfp);
  return 0;
}

// A line buffer of at least `size` bytes: the report's own, or one kept for
// longer values and grown when a longer one comes.
char *long_line(size_t size) {
  static char *own = nullptr;
  static size_t own_size = 0;
  if (size <= static_cast<size_t>(REPORT_BUFFER_SIZE) + 1) return buf.line;
  if (size > own_size) {
    os_free(own);
    own = static_cast<char *>(checked_calloc(size));
    own_size = size;
  }
  return own;
}

int print_long_value(const sqlda_t *area, int i) {
  int t = area->type[i];
  bool null = is_null(area, i);
  switch (t) {
    case SQL_LVARCHAR:
    case SQL_CLOB:
      return null ? 0 : print_long_text(area, i, SQL_CHAR);
    case SQL_NLVARCHAR:
    case SQL_NCLOB:
      return null ? 0 : print_long_text(area, i, SQL_CATCHAR);
    case SQL_LVARBINARY:
    case SQL_BLOB:
      return null ? 0 : print_long_binary(area, i);
    default:
      break;
  }
  if (null) {
    qrun_print("NULL\n", 3);
    return 0;
  }
  // The whole value on lines of its own, wrapped at LINESIZE: the line is
  // as long as the value, in a buffer of its own when the value is longer
  // than the report's.
  int32_t len = report_declared_length(area, i);
  size_t k = 0;
  char *line = buf.line;
  if (t == SQL_BINARY || t == SQL_VARBINARY) {
    k = 2 * static_cast<size_t>(report_binary_count(area->data[i], len));
    line = long_line(k + 2);
    tpe_binary_to_text(area->data[i], static_cast<int32_t>(k + 1), line);
  } else if (t == SQL_CHAR || t == SQL_VARCHAR) {
    int w = report_value_width(area, i);
    size_t cap = w < 0 ? 0 : static_cast<size_t>(w) + 1;
    if (len > 0 && cap > static_cast<size_t>(len)) cap = static_cast<size_t>(len);
    k = strnlen(static_cast<const char *>(area->data[i]), cap);
    line = long_line(k + 2);
    memcpy(line, area->data[i], k);
  }
  line[k] = '\n';
  line[k + 1] = '\0';
  qrun_print(line, 3);
  return 0;
}

}  // namespace

int32_t report_row(const sqlda_t *area) {
  ensure_buffers();
  text_t row{buf.row, 0, REPORT_BUFFER_SIZE - 1};
  buf.row[0] = '\0';
  bool has_long = false;
  const row_layout_t &layout = layout_of_row(area);
  for (int i = 0; i < area->columns; i++) {
    if (i > 0 && !row.put(' ')) break;
    uint8_t kind = layout.kind[i];
    if (kind & ROW_LONG) {
      has_long = true;
      continue;
    }
    bool null = is_null(area, i);
    size_t cw = static_cast<size_t>(layout.width[i]);
    // A NULL is a blank, and no wider than a column of width 0 (FORMAT A0).
    const char *text = " ";
    size_t k = cw > 0 ? 1 : 0;
    // With room for any cell text left in the row, the text is written in
    // its place there and aligned where it stands: no copy through the cell.
    if (!null && row.n + REPORT_VALUE_TEXT_SIZE <= static_cast<size_t>(REPORT_BUFFER_SIZE)) {
      char *at = row.p + row.n;
      k = report_planned_text_len(area, layout.plan[i], at, i);
      if (k > static_cast<size_t>(REPORT_TEXT_MAX)) k = REPORT_TEXT_MAX;
      if (!row.aligned_in_place(k, (kind & ROW_FLOAT) ? 0 : cw, (kind & ROW_LEFT) != 0)) break;
      continue;
    }
    if (!null) {
      k = report_value_text_len(area, buf.cell, false, i);
      buf.cell[REPORT_TEXT_MAX] = '\0';
      if (k > static_cast<size_t>(REPORT_TEXT_MAX)) k = REPORT_TEXT_MAX;
      text = buf.cell;
    }
    bool ok;
    if ((kind & ROW_FLOAT) && !null)
      ok = row.put(text, k);  // the text already has its width
    else if (kind & ROW_FLOAT)
      ok = row.aligned(text, k, cw, false);  // a NULL keeps the column's width
    else
      ok = row.aligned(text, k, cw, (kind & ROW_LEFT) != 0);
    if (!ok) break;
  }
  row.limit = REPORT_BUFFER_SIZE;
  row.put("\n", 1);
  qrun_print(buf.row, 3);
  if (!has_long) return 0;
  for (int i = 0; i < area->columns; i++) {
    if (!is_long_column(area, i)) continue;
    if (print_long_value(area, i)) return 1;
  }
  return 0;
}
