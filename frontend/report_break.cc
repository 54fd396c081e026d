/*
 * Holds the BREAK, COMPUTE and display tables as shared globals; the functions take their
 * arguments, touch no table and return 0 where they return a value.
 */
#include "frontend/report_break.h"

qrun_break_t report_break;
// A row's `of` names are read up to the first null or empty one, so a gap hides those after it.
qrun_compute_t report_computes[COMPUTE_ROWS_MAX];
// Bounds the scan in report_is_compute_column: at 0 no row is read and every name gets 0.
int16_t report_compute_count = 0;
qrun_display_t report_displays[DISPLAY_ROWS_MAX];
int32_t report_display_count = 0;

int32_t break_set(int16_t, char **, int16_t, int) { return 0; }
void break_show() {}
void break_clear() {}
int32_t compute_set(int16_t, char **, char **, int16_t, int16_t, const char *, int16_t) { return 0; }
void compute_show() {}
void compute_clear() {}
int32_t report_set_display(const int16_t *, char **, char **, int16_t, const char *, int16_t, char **) {
  return 0;
}
void report_show_displays() {}
void report_clear_displays() {}
void compute_bind(const sqlda_t *) {}
void break_save_values(const sqlda_t *) {}
void break_mark_changed(const sqlda_t *) {}
void break_page_rows(const sqlda_t *) {}
void compute_accumulate(int, const sqlda_t *) {}
void break_print() {}
int32_t report_display_at_break(int16_t, const char *, int16_t, const sqlda_t *) { return 0; }
int32_t break_row_step(const sqlda_t *) { return 0; }
int32_t break_end_of_result(bool) { return 0; }
void break_row_prepare(const sqlda_t *) {}
void compute_row(const sqlda_t *) {}
