/*
 * Gives report callers inert layout functions: no title is stored or printed, and status results
 * are 0.
 */
#include "frontend/report_layout.h"

qrun_title_t report_top_title;
qrun_title_t report_bottom_title_list;

int32_t report_headings(const sqlda_t *) { return 0; }
int32_t report_row(const sqlda_t *) { return 0; }
// Writes the terminator even for no columns, so out needs at least one byte.
void report_underline(const char *, const int16_t *, char *out) { out[0] = '\0'; }
int32_t report_add_title_item(int16_t, int16_t, int16_t, const char *) { return 0; }
void report_clear_titles(int32_t) {}
void report_show_titles() {}
// Leaves the buffer unwritten, without even a terminator.
int32_t report_print_titles(char *, int16_t) { return 0; }
void report_bottom_title() {}
int32_t report_place_title_item(char *, int16_t, int16_t, const char *) { return 0; }
