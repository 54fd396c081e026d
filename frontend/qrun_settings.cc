#include "frontend/qrun_settings.h"

#include <cstring>

#include "frontend/qrun_state.h"
#include "public/os/os_mem.h"

qrun_settings_t *qrun_settings_init(qrun_settings_t *s) {
  *s = qrun_settings_t();
  return s;
}

const char *qrun_get_editor(qrun_settings_t *s) {
  if (s->editor != nullptr) return s->editor;
  const char *env = os_getenv("EDITOR");
  s->editor = os_strdup(env != nullptr && env[0] != '\0' ? env : "vi");
  return s->editor != nullptr ? s->editor : "vi";
}

int32_t qrun_apply_sql_conf() { return 0; }
int32_t qrun_set_execute(int32_t, char **) { return 0; }
int32_t qrun_show_execute(int32_t, char **) { return 0; }
int32_t qrun_spool_execute(int32_t, char **) { return 0; }
int32_t qrun_spool(qrun_settings_t *, int16_t, const char *) { return 0; }
void qrun_show_all(qrun_settings_t *) {}
void qrun_show_isolation() {}
void qrun_spool_close() {}

// ---- accessors ----------------------------------------------------------------

void qrun_set_autocommit(int32_t off) { qrun_settings->autocommit = off == 0; }
void qrun_set_current_isolation(int32_t level) { qrun_settings->current_isolation = level; }
void qrun_set_default_isolation(int32_t level) { qrun_settings->default_isolation = level; }
void qrun_set_print_results(uint8_t on) { qrun_settings->print_results = on; }
void qrun_set_fetch_rows(int32_t rows) { qrun_settings->fetch_rows = rows; }
void qrun_set_echo(int32_t on) { qrun_settings->echo = on != 0; }
void qrun_set_line_size(int32_t size) { qrun_settings->line_size = size; }
void qrun_set_display_output(int32_t on) { qrun_settings->display_output = on != 0; }
void qrun_set_page_size(int16_t size) { qrun_settings->page_size = size; }
void qrun_set_pause(int32_t on) { qrun_settings->pause = on != 0; }
void qrun_set_report(int32_t off) { qrun_settings->report_off = off != 0; }
void qrun_set_timing(int32_t off) { qrun_settings->timing = off == 0; }
void qrun_set_display_cost(int32_t off) { qrun_settings->display_cost = off == 0; }
int16_t qrun_get_spool_state() { return qrun_settings->spool_state; }
int32_t qrun_get_pause() { return qrun_settings->pause; }
uint8_t qrun_get_autocommit() { return qrun_settings->autocommit; }
int32_t qrun_get_current_isolation() { return qrun_settings->current_isolation; }
int32_t qrun_get_echo() { return qrun_settings->echo; }
int16_t qrun_get_timing() { return qrun_settings->timing; }
uint8_t qrun_get_display_cost() { return qrun_settings->display_cost; }
int32_t qrun_get_line_size() { return qrun_settings->line_size; }
int16_t qrun_get_page_size() { return qrun_settings->page_size; }
int16_t qrun_get_report_off() { return qrun_settings->report_off; }
const char *qrun_get_spool_name() { return qrun_settings->spool_name; }

int32_t (*qrun_spool_shell)(const char *command) = nullptr;
