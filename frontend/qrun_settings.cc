/*
 * Holds the session's settings in the struct behind the global qrun_settings and runs the SET,
 * SHOW and SPOOL commands on it. Values come in layers: the defaults, then the configuration items
 * that qrun_apply_sql_conf reads, then whatever SET or the small accessors store. Most settings
 * are plain fields that other code reads later, but AUTOCOMMIT is also pushed to the current
 * connection and the isolation level goes through qrun_set_isolation. The spool lives in two
 * places, the state and name in the settings and the open file in qrun_spool_file, and qrun_spool
 * changes both. The global is read without a null test, so qrun_main sets it before anything here
 * runs.
 */
#include "frontend/qrun_settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/db_esql_if.h"
#include "frontend/db_if.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_spool_io.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_txn.h"
#include "public/generic/tpe_config.h"
#include "public/generic/tpe_datetime.h"
#include "public/os/os_mem.h"

// Hands s back so that qrun_main can fill its static struct and set the global in one statement.
qrun_settings_t *qrun_settings_init(qrun_settings_t *s) {
  *s = qrun_settings_t();
  return s;
}

// The choice is made once and kept in s->editor, so a later change of EDITOR has no effect. The
// string belongs to the settings and the caller must not free it.
const char *qrun_get_editor(qrun_settings_t *s) {
  if (s->editor != nullptr) return s->editor;
  const char *env = os_getenv("EDITOR");
  // An EDITOR that is set but empty counts as unset.
  s->editor = os_strdup(env != nullptr && env[0] != '\0' ? env : "vi");
  // When the copy fails the field stays null, so this call answers "vi" and the next one tries
  // again.
  return s->editor != nullptr ? s->editor : "vi";
}

namespace {

// Each text brings its line end and an empty line, which suits a SHOW of one item; where two
// settings share a line qrun_show_all writes its own words.
const char *on_off(bool on) { return on ? "ON\n\n" : "OFF\n\n"; }

// Missing, null and non-numeric arguments all read as 0, and trailing text is ignored: "12abc"
// gives 12. As 0 means ON for several SET items, a missing value switches those on.
int32_t num_arg(int32_t argc, char **argv, int32_t i) {
  int32_t n = 0;
  if (i >= argc || argv[i] == nullptr || sscanf(argv[i], "%d", &n) != 1) n = 0;
  return n;
}

// Never null, so qrun_spool sees a missing name as an empty one.
const char *text_arg(int32_t argc, char **argv, int32_t i) {
  return i < argc && argv[i] != nullptr ? argv[i] : "";
}

// Must follow a change of the autocommit field, or the connection goes on in the old mode. Without
// a connection the setting is only stored.
void tell_autocommit() {
  if (qrun_cur_conn != nullptr && qrun_db_if != nullptr) {
    qrun_db_if->set_autocommit(qrun_cur_conn, qrun_settings->autocommit != 0);
  }
}

// *value is written only on success, so an item that cannot be read leaves the caller's setting as
// it was.
bool read_item(int32_t item, int32_t *value) {
  int32_t v = 0;
  if (tpe_get_config(" ", item, sizeof v, &v) != 0) return false;
  *value = v;
  return true;
}

// A name fit for the shell's single quotes: each quote closes, is escaped
// and reopens.
void shell_quote(const char *name, char *out, size_t size) {
  // For example it's becomes 'it'\''s': the quote is closed, an escaped quote follows, and a new
  // quoted part opens.
  size_t n = 0;
  auto put = [&](char c) {
    // Characters that no longer fit are dropped; one byte is kept back for the terminator, so size
    // must be at least 1.
    if (n + 1 < size) out[n++] = c;
  };
  put('\'');
  for (const char *p = name; *p != '\0'; p++) {
    if (*p == '\'') {
      put('\'');
      put('\\');
      put('\'');
      put('\'');
    } else {
      put(*p);
    }
  }
  put('\'');
  out[n] = '\0';
}

int32_t default_shell(const char *command) { return qrun_shell(command); }

}  // namespace

// qrun_spool runs its print command through this pointer, so another function can take the shell's
// place.
int32_t (*qrun_spool_shell)(const char *command) = default_shell;

// qrun_main calls this after the connect, so that autocommit and isolation reach a live
// connection. An item that cannot be read keeps its earlier value; the result is 0 in every case.
int32_t qrun_apply_sql_conf() {
  qrun_settings_t *s = qrun_settings;
  int32_t v = 0;
  if (read_item(TPE_CFG_QRUN_DEFAULT_ISOLATION, &v)) {
    s->default_isolation = s->current_isolation = v;
    if (s->autocommit) {
      // qrun_set_isolation refuses under AUTOCOMMIT, so the mode is switched off around the call,
      // in the settings and on the connection alike, and then restored.
      s->autocommit = 0;
      tell_autocommit();
      qrun_set_isolation(v);
      s->autocommit = 1;
      tell_autocommit();
    } else {
      qrun_set_isolation(v);
    }
  }
  if (read_item(TPE_CFG_QRUN_AUTOCOMMIT, &v)) {
    // Only the low byte counts, with 0 as ON: 256 also means ON, 1 means OFF.
    s->autocommit = (v & 0xff) == 0;
    tell_autocommit();
  }
  if (read_item(TPE_CFG_QRUN_OUTPUT, &v)) s->display_output = v != 0;
  if (read_item(TPE_CFG_QRUN_HISTORY, &v)) qrun_print_status(hist_set_size(v));
  if (read_item(TPE_CFG_QRUN_CMD_LINES, &v)) qrun_print_status(hist_set_lines(v));
  // PAUSE and ECHO take nonzero as ON here, while qrun_set_execute takes 0 as ON for them. TIME,
  // REPORT and AUTOCOMMIT have the same sense in both places, 0 being ON.
  if (read_item(TPE_CFG_QRUN_PAUSE, &v)) s->pause = v != 0;
  if (read_item(TPE_CFG_QRUN_TIME, &v)) s->timing = static_cast<int16_t>(v) == 0;
  if (read_item(TPE_CFG_QRUN_REPORT, &v)) s->report_off = static_cast<int16_t>(v) != 0;
  // Narrowed to 16 bits: 70000 would be stored as 4464.
  if (read_item(TPE_CFG_QRUN_LINESIZE, &v)) s->line_size = static_cast<int16_t>(v);
  if (read_item(TPE_CFG_QRUN_PAGESIZE, &v)) s->page_size = static_cast<int16_t>(v);
  if (read_item(TPE_CFG_QRUN_ECHO, &v)) s->echo = static_cast<int16_t>(v) != 0;
  // This item is one byte wide, so it is read with its own size instead of through read_item, and
  // the global order changes only on success.
  uint8_t order = 0;
  if (tpe_get_config(" ", TPE_CFG_DATE_ORDER, 1, &order) == 0) tpe_date_order = order;
  return 0;
}

// ---- SET ------------------------------------------------------------------------

int32_t qrun_set_execute(int32_t argc, char **argv) {
  qrun_settings_t *s = qrun_settings;
  int32_t value = num_arg(argc, argv, 1);
  switch (num_arg(argc, argv, 0)) {
    case QRUN_ITEM_PAGESIZE:
      s->page_size = static_cast<int16_t>(value);
      break;
    case QRUN_ITEM_LINESIZE:
      s->line_size = static_cast<int16_t>(value);
      break;
    case QRUN_ITEM_REPORT:
      // The field holds the opposite of the command: 0 is REPORT ON and leaves report_off false.
      s->report_off = static_cast<int16_t>(value) != 0;
      break;
    case QRUN_ITEM_PAUSE:
      s->pause = value == 0;
      break;
    case QRUN_ITEM_TIME:
      s->timing = static_cast<int16_t>(value) == 0;
      break;
    case QRUN_ITEM_DISPLAY_COST:
      s->display_cost = static_cast<uint8_t>(value) == 0;
      break;
    case QRUN_ITEM_AUTOCOMMIT:
      s->autocommit = static_cast<uint8_t>(value) == 0;
      tell_autocommit();
      break;
    case QRUN_ITEM_ECHO:
      s->echo = value == 0;
      break;
    case QRUN_ITEM_HISTORY:
      qrun_print_status(hist_set_size(value));
      break;
    case QRUN_ITEM_COMMAND_LINES:
      qrun_print_status(hist_set_lines(value));
      break;
    case QRUN_ITEM_ISOLATION: {
      // qrun_set_isolation stores the level itself when it sets it; under
      // AUTOCOMMIT it refuses and nothing may change.
      int32_t rc = qrun_set_isolation(value);
      if (rc != 0) {
        fputs("Invalid Isolation level -\n", qrun_errfp);
        qrun_syntax_error("");
        return rc;
      }
      break;
    }
    case QRUN_ITEM_CONNECTION: {
      // A missing name is passed on as null, not as an empty string. A failed switch is shown to
      // the user, yet the command still returns 0.
      const char *name = argc > 1 ? argv[1] : nullptr;
      qrun_set_connection(qrun_conn_table, name, &qrun_sqlca);
      if (qrun_sqlca.sqlcode != 0) qrun_show_sql_error();
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---- SHOW -----------------------------------------------------------------------

void qrun_show_isolation() {
  static const char *const names[] = {"0 (Read UnCommitted)", "1 (Read Committed)", "2 (Repeatable Read)",
                                      "3 (Serializable)"};
  // Asks the runtime for the level in force instead of reading current_isolation. The range test
  // guards the four-entry table, so -1 or 4 gets the "Undefined" text.
  int32_t level = qrun_rt_get_isolation();
  if (level >= 0 && level <= 3) {
    fprintf(qrun_outfp, "TRANSACTION ISOLATION LEVEL .. : %s\n", names[level]);
  } else {
    fputs("Undefined isolation level obtained.\n", qrun_outfp);
  }
}

// The settings are written straight to qrun_outfp, not through qrun_print, so these lines are
// neither counted for the pause nor copied to the spool.
int32_t qrun_show_execute(int32_t argc, char **argv) {
  qrun_settings_t *s = qrun_settings;
  FILE *o = qrun_outfp;
  switch (num_arg(argc, argv, 0)) {
    case QRUN_ITEM_PAGESIZE:
      fprintf(o, "\nPAGESIZE .................... : %2d\n\n", s->page_size);
      break;
    case QRUN_ITEM_LINESIZE:
      fprintf(o, "\nLINESIZE .................... : %2d\n\n", s->line_size);
      break;
    case QRUN_ITEM_REPORT:
      fputs("\nREPORTing Facility ........... : ", o);
      fputs(on_off(s->report_off == 0), o);
      break;
    case QRUN_ITEM_PAUSE:
      fputs("\nPAUSE ....................... : ", o);
      fputs(on_off(s->pause != 0), o);
      break;
    case QRUN_ITEM_TIME:
      fputs("\nTIMEing command execution ... : ", o);
      fputs(on_off(s->timing != 0), o);
      break;
    case QRUN_ITEM_DISPLAY_COST:
      fputs("\nDISPLAY COST ............: ", o);
      fputs(on_off(s->display_cost != 0), o);
      break;
    case QRUN_ITEM_AUTOCOMMIT:
      fputs("\nAUTOCOMMIT ................... : ", o);
      fputs(on_off(s->autocommit != 0), o);
      break;
    case QRUN_ITEM_ISOLATION:
      fputs("\n", o);
      qrun_show_isolation();
      fputs("\n", o);
      break;
    case QRUN_ITEM_HISTORY:
      fprintf(o, "\nHISTORY buffer size .......... : %2d\n\n", qrun_history->size);
      break;
    case QRUN_ITEM_CONNECTION:
      qrun_show_connections();
      break;
    case QRUN_ITEM_SPOOL:
      // The open file decides here, while qrun_show_all goes by spool_state.
      if (qrun_spool_file != nullptr) {
        fputs("\nSPOOLing ..................... : ON\n", o);
        fprintf(o, "Spool File ................... : %s\n", s->spool_name);
      } else {
        fputs("\nSPOOLing ..................... : OFF\n", o);
      }
      fputs("\n", o);
      break;
    case QRUN_ITEM_COMMAND_LINES:
      fprintf(o, "\nCOMMAND LINES ................ : %2d\n\n", qrun_history->command_lines);
      break;
    case QRUN_ITEM_ECHO:
      fputs("\nECHO commands ............... : ", o);
      fputs(on_off(s->echo != 0), o);
      break;
    case QRUN_ITEM_SHOW_ALL:
      qrun_show_all(s);
      break;
    default:
      break;
  }
  return 0;
}

void qrun_show_all(qrun_settings_t *s) {
  FILE *o = qrun_outfp;
  fputs("\n", o);
  fputs("                               QRUN  ENVIRONMENT \n", o);
  fputs("                             ____________________  \n\n", o);
  // This call also fixes the editor for the session if none was chosen yet. NONE appears only when
  // the stored name is an empty string.
  const char *editor = qrun_get_editor(s);
  fprintf(o, "EDITOR ....................... : %s\n", editor[0] != '\0' ? editor : "NONE");
  fprintf(o, "HISTORY buffer size .......... : %2d", qrun_history->size);
  fputs("      PAUSE ....................... : ", o);
  fputs(s->pause ? "ON\n" : "OFF\n", o);
  fprintf(o, "COMMAND LINES ................ : %2d", qrun_history->command_lines);
  fputs("       TIMEing command execution ... : ", o);
  fputs(s->timing ? "ON\n\n" : "OFF\n\n", o);
  fputs("SPOOLing ..................... : ", o);
  // After a SPOOL OUT the state is QRUN_SPOOL_OUT, not QRUN_SPOOL_OFF, so the test is for
  // QRUN_SPOOL_FILE and both others read OFF. The blank after ON keeps the second column aligned.
  fputs(s->spool_state == QRUN_SPOOL_FILE ? "ON " : "OFF", o);
  fprintf(o, "      LINESIZE .................... : %2d\n", s->line_size);
  fputs("REPORTing Facility ........... : ", o);
  fputs(s->report_off ? "OFF" : "ON ", o);
  fprintf(o, "      PAGESIZE .................... : %2d\n", s->page_size);
  if (s->spool_state == QRUN_SPOOL_FILE) fprintf(o, "Spool File ................... : %s\n", s->spool_name);
  fputs("\n", o);
  fputs("AUTOCOMMIT ................... : ", o);
  fputs(s->autocommit ? "ON " : "OFF", o);
  fputs("      ECHO commands ............... : ", o);
  fputs(s->echo ? "ON\n" : "OFF\n", o);
  qrun_show_isolation();
  fputs("\n", o);
  fputs("DISPLAY COST ................. : ", o);
  fputs(s->display_cost ? "ON\n\n" : "OFF\n\n", o);
  fputs("DISPLAY OUTPUT ...............  : ", o);
  fputs(s->display_output ? "ON\n\n" : "OFF\n\n", o);
  fputs("                             DATABASE CONNECTIONS\n", o);
  fputs("                           _______________________\n\n", o);
  qrun_show_connections();
}

// ---- SPOOL ----------------------------------------------------------------------

// The last flush is checked like every other: a failure is reported, and
// the file is then closed already.
void qrun_spool_close() {
  qrun_spool_flush();
  // Tested after the flush, because a failed flush closes the file itself; it also covers a call
  // with no spool open.
  if (qrun_spool_file == nullptr) return;
  // The stream is forgotten before the release, while fp still names it.
  qrun_output_forget(qrun_spool_file->fp);
  qrun_file_release(qrun_spool_file);
  delete qrun_spool_file;
}

// Also clears the global, which qrun_spool_close leaves pointing at the deleted object; printing
// takes a non-null pointer as an open spool.
static void spool_drop() {
  qrun_spool_close();
  qrun_spool_file = nullptr;
}

int32_t qrun_spool(qrun_settings_t *s, int16_t kind, const char *name) {
  if (name == nullptr) name = "";
  if (kind == QRUN_SPOOL_FILE) {
    // An empty name, or one that starts with an unprintable character, is ignored: a spool already
    // open goes on. The cast keeps bytes above 127 from reaching isprint as negative values.
    if (!isprint(static_cast<unsigned char>(name[0]))) return 0;
    // The name field holds 101 characters; a longer name changes nothing,
    // and the refusal says why.
    if (strlen(name) > static_cast<size_t>(QRUN_SPOOL_NAME_MAX)) {
      char text[96];
      snprintf(text, sizeof text, "Invalid filename: a spool file name holds at most %d characters.\n",
               QRUN_SPOOL_NAME_MAX);
      qrun_print(text, 0);
      return QRUN_ST_BAD_NAME;
    }
    // The old spool is closed before the new file is opened, so when the open fails no spool is
    // left, and the state and name are reset to match.
    if (s->spool_state == QRUN_SPOOL_FILE) spool_drop();
    // The file is opened now: a name that cannot be written is told while
    // the user is at the command, and the spool stays OFF.
    auto *file = new (std::nothrow) qrun_file_t();
    int32_t status = file == nullptr ? QRUN_ST_CREATE_FAILED : qrun_file_init(file, name, 0);
    if (status == 0) status = qrun_spool_open(file);
    if (status != 0) {
      delete file;
      s->spool_state = QRUN_SPOOL_OFF;
      s->spool_name[0] = '\0';
      return status;
    }
    qrun_spool_file = file;
  } else if (kind == QRUN_SPOOL_OFF) {
    spool_drop();
  } else if (kind == QRUN_SPOOL_OUT) {
    if (qrun_spool_file != nullptr) {
      char name_copy[sizeof s->spool_name];
      memcpy(name_copy, s->spool_name, sizeof name_copy);
      // The file is closed before the shell starts, so that pr reads all of it. With page size 60
      // and the name a.txt the command is: pr -l60 -n 'a.txt' | lpr
      spool_drop();
      char quoted[3 * sizeof s->spool_name + 8];
      shell_quote(name_copy, quoted, sizeof quoted);
      char command[sizeof quoted + 64];
      snprintf(command, sizeof command, "pr -l%d -n %s | lpr", s->page_size, quoted);
      qrun_spool_shell(command);
    }
  }
  // Reached for SPOOL OUT even when no file was open: the state is then recorded and nothing is
  // printed. The name is kept only while spooling to a file.
  s->spool_state = kind;
  snprintf(s->spool_name, sizeof s->spool_name, "%s", kind == QRUN_SPOOL_FILE ? name : "");
  return 0;
}

int32_t qrun_spool_execute(int32_t argc, char **argv) {
  int32_t status =
      qrun_spool(qrun_settings, static_cast<int16_t>(num_arg(argc, argv, 0)), text_arg(argc, argv, 1));
  // A file that cannot be opened has been named with its reason; the command
  // itself ran, and a failed one would end the reading of an @file.
  return status == QRUN_ST_CREATE_FAILED ? 0 : status;
}

// ---- accessors ----------------------------------------------------------------

void qrun_set_autocommit(int32_t off) {
  qrun_settings->autocommit = off == 0;
  tell_autocommit();
}
// Only records the level, as does the next setter; the transaction itself is changed by
// qrun_set_isolation.
void qrun_set_current_isolation(int32_t level) { qrun_settings->current_isolation = level; }
void qrun_set_default_isolation(int32_t level) { qrun_settings->default_isolation = level; }
void qrun_set_print_results(uint8_t on) { qrun_settings->print_results = on; }
// Stored unchecked; qrun_main passes its -m value through qrun_check_fetch_rows before storing it.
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
// Points into the settings, so the text changes with the next SPOOL command; copy it to keep it.
const char *qrun_get_spool_name() { return qrun_settings->spool_name; }
