// The session settings: paging, echo, report and timing switches, page and
// line size, isolation levels, AUTOCOMMIT, cost display, spooling, the editor
// and the fetch size, with the bodies of SET, SHOW and SPOOL.
//
// One object (qrun_settings) lives for the whole process and is touched only
// from the main thread. Command arguments arrive as texts: numbers in
// decimal, ON as 0 and OFF as 1.
#pragma once

#include <cstdint>

struct qrun_settings_t {
  int32_t pause = 1;           // the pager stops every page on a terminal
  int32_t display_output = 1;  // result output reaches the screen while spooling
  int32_t echo = 0;            // commands are echoed before they run
  int16_t page_size = 72;      // PAGESIZE (serves BREAK ON PAGE, not the pager)
  int16_t report_off = 0;      // 0 REPORT ON, nonzero OFF
  int16_t spool_state = 2;     // 1 spooling to a file, 2 OFF, 3 OUT
  int16_t timing = 0;          // "Time taken" after each SQL statement
  int32_t line_size = 78;      // LINESIZE; below 1 nothing is wrapped
  int32_t default_isolation = 0;
  int32_t current_isolation = 0;
  uint8_t autocommit = 0;
  uint8_t display_cost = 0;
  char spool_name[102] = {};  // at most 101 characters
  char *editor = nullptr;     // filled on first use
  int32_t fetch_rows = -1;    // -m; -1 lets the executor choose
  uint8_t print_results = 1;  // 0 after -d
};

constexpr int32_t QRUN_SPOOL_NAME_MAX = 101;

// Token codes of the SET and SHOW items as the parser hands them over.
enum qrun_setting_item_t : int32_t {
  QRUN_ITEM_SHOW_ALL = 260,
  QRUN_ITEM_AUTOCOMMIT = 265,
  QRUN_ITEM_CONNECTION = 283,
  QRUN_ITEM_DISPLAY_COST = 285,
  QRUN_ITEM_ECHO = 303,
  QRUN_ITEM_HISTORY = 320,
  QRUN_ITEM_ISOLATION = 324,
  QRUN_ITEM_COMMAND_LINES = 330,
  QRUN_ITEM_LINESIZE = 331,
  QRUN_ITEM_PAGESIZE = 343,
  QRUN_ITEM_PAUSE = 344,
  QRUN_ITEM_REPORT = 350,
  QRUN_ITEM_SPOOL = 371,
  QRUN_ITEM_TIME = 376,
};

enum : int16_t { QRUN_SPOOL_FILE = 1, QRUN_SPOOL_OFF = 2, QRUN_SPOOL_OUT = 3 };

// Writes the defaults into a zero-filled object and returns it.
qrun_settings_t *qrun_settings_init(qrun_settings_t *s);
// EDITOR when set and not empty, else "vi"; kept in the object after the first call.
const char *qrun_get_editor(qrun_settings_t *s);
// Applies the QRUN_ items of sql_conf to qrun_settings; returns 0.
int32_t qrun_apply_sql_conf();

// The command bodies; argv as the parser builds it.
int32_t qrun_set_execute(int32_t argc, char **argv);
int32_t qrun_show_execute(int32_t argc, char **argv);
int32_t qrun_spool_execute(int32_t argc, char **argv);

// SPOOL to a file (kind 1), OFF (2) or OUT (3); 0 or a file status.
int32_t qrun_spool(qrun_settings_t *s, int16_t kind, const char *name);
void qrun_show_all(qrun_settings_t *s);
void qrun_show_isolation();
// Releases and frees the spool file's object; qrun_spool_file keeps its value.
void qrun_spool_close();

// Runs a shell command line; tests replace it. The default is the tool
// commands' shell call.
extern int32_t (*qrun_spool_shell)(const char *command);

// Kept for callers outside the tool; no road of qrun calls these.
// Accessors. Setters that take ON/OFF follow the command convention where
// noted ("is 0": ON is 0); the others take a plain flag.
void qrun_set_autocommit(int32_t off);  // stores off == 0, tells db_if_t when connected
void qrun_set_current_isolation(int32_t level);
void qrun_set_default_isolation(int32_t level);
void qrun_set_print_results(uint8_t on);
void qrun_set_fetch_rows(int32_t rows);
void qrun_set_echo(int32_t on);
void qrun_set_line_size(int32_t size);
void qrun_set_display_output(int32_t on);
void qrun_set_page_size(int16_t size);
void qrun_set_pause(int32_t on);
void qrun_set_report(int32_t off);
void qrun_set_timing(int32_t off);
void qrun_set_display_cost(int32_t off);
int16_t qrun_get_spool_state();
int32_t qrun_get_pause();
uint8_t qrun_get_autocommit();
int32_t qrun_get_current_isolation();
int32_t qrun_get_echo();
int16_t qrun_get_timing();
uint8_t qrun_get_display_cost();
int32_t qrun_get_line_size();
int16_t qrun_get_page_size();
int16_t qrun_get_report_off();
const char *qrun_get_spool_name();
