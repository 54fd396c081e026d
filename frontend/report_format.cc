#include "frontend/report_format.h"

qrun_column_t report_columns[REPORT_COLUMN_MAX];
int32_t report_column_count = 0;

int32_t report_set_column(const char *, const char *, const char *) { return 0; }
void report_show_columns() {}
void report_clear_columns() {}
int32_t report_parse_format(qrun_format_t *, const char *) { return 0; }
int32_t report_value_text(const sqlda_t *, char *out, bool, int) {
  out[0] = '\0';
  return 0;
}
int report_col_width(const sqlda_t *, int) { return 0; }
int report_type_width(int16_t, int16_t n) { return n; }
int report_value_width(const sqlda_t *, int) { return 0; }
int report_format_width(const char *) { return 0; }
int32_t report_numeric_to_double(const tpe_numeric_t *, double *out) {
  *out = 0;
  return 0;
}
int32_t report_column_index(const char *) { return -1; }
const qrun_format_t *report_find_format(const char *) { return nullptr; }
int32_t report_copy_format(const char *, qrun_format_t *) { return 1; }
int32_t report_plain_value_text(int32_t, int32_t, const void *, char *out, int32_t size) {
  if (size > 0) out[0] = '\0';
  return 0;
}
int report_sign_class(int32_t, const void *) { return 0; }
int report_is_compute_column(const char *) { return 0; }
int report_column_start(const sqlda_t *, const char *) { return -1; }
int32_t report_display_precision(int32_t, int32_t) { return 0; }
int16_t report_declared_length(const sqlda_t *, int) { return 0; }
