// Report headings, rows and titles: the heading line with its dash line, one
// text line per row (long values follow the row line piece by piece, written
// straight to qrun_outfp), and the TOP and BOTTOM title lists.
//
// Report text goes through qrun_print mode 3, which wraps it at LINESIZE and
// copies it to the spool. The text buffers are allocated once and reused;
// no row allocates.
#pragma once

#include <cstdint>

struct sqlda_t;

constexpr int32_t REPORT_BUFFER_SIZE = 1965000;  // characters of each report text buffer

enum : int16_t {
  REPORT_TITLE_TOP = 1,
  REPORT_TITLE_BOTTOM = 2,
};

enum : int16_t {
  REPORT_ITEM_COL = 3,
  REPORT_ITEM_SKIP = 4,
  REPORT_ITEM_LEFT = 5,
  REPORT_ITEM_RIGHT = 6,
  REPORT_ITEM_CENTER = 7,
};

struct qrun_title_item_t {
  int16_t kind = 0;      // REPORT_ITEM_*
  int16_t n = 0;         // the column of COL, the line count of SKIP
  char *text = nullptr;  // owned; empty when none
  qrun_title_item_t *next = nullptr;
};

struct qrun_title_t {
  qrun_title_item_t first;  // valid when lines > 0
  int16_t lines = 0;        // 0 = no title; 1 + the SKIP counts
};

extern qrun_title_t report_top_title;
extern qrun_title_t report_bottom_title_list;

// Always 0.
int32_t report_headings(const sqlda_t *area);
// 0, or 1 when reading a piece of a long value failed (the error stays in
// qrun_sqlca).
int32_t report_row(const sqlda_t *area);
// The dash line: per piece as many '-' as lengths[k], aligned by the piece's
// conversion, and a blank; "\n" at the end. `pieces` is the concatenation of
// "%-Ns"/"%+Ns" conversions.
void report_underline(const char *pieces, const int16_t *lengths, char *out);

// 0, or 1 for a `which` other than TOP and BOTTOM.
int32_t report_add_title_item(int16_t which, int16_t kind, int16_t n, const char *text);
void report_clear_titles(int32_t which);
void report_show_titles();
// Appends the title text of one list to out; 0, or 1 for an unknown item kind
// or `which`.
int32_t report_print_titles(char *out, int16_t which);
void report_bottom_title();
// The lines a title list prints (0 without a title), as the page arithmetic
// of BREAK ON PAGE needs them.
int32_t report_title_lines(int16_t which);

// Kept for callers outside the tool; no road of qrun calls this.
// Places one item in a title line of LINESIZE + 1 characters; 0, or 1 when
// nothing was placed.
int32_t report_place_title_item(char *line, int16_t kind, int16_t n, const char *text);
