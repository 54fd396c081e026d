#include "frontend/qrun_tools.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_lex.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_spool_io.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_var.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/os_timer.h"

extern char **environ;

namespace {

constexpr size_t TEXT_BUFFER = QRUN_FILE_TEXT_MAX + 1;

int32_t atta_depth = 0;  // @ files being read, innermost included

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void print(const char *text) { qrun_print(text, 0); }

}  // namespace

void *checked_calloc(size_t size) {
  void *block = os_calloc(size);
  if (block == nullptr) {
    qrun_print("No Mem.\n", 0);
    os_program_exit(1);
  }
  return block;
}

void qrun_free(void *block) { os_free(block); }

int qrun_is_file(const char *path) { return os_is_regular_file(path) == 1 ? 1 : 0; }

// The front end keeps SIGINT blocked in every thread for its sigwait thread,
// and ignores SIGPIPE and SIGXFSZ; a child inherits them, so they are reset
// for it: ^C must stop the child, a pipeline in it must end on a closed pipe,
// and a program in it meets the file-size limit as it would anywhere else.
int qrun_shell(const char *command) {
  if (command == nullptr) return -1;
  // Whatever modes the child leaves on the terminal (an editor killed in
  // its own mode) are undone when it ends.
  qrun_term_hold_t terminal;
  os_sighandler_t saved = os_signal(OS_SIGNAL_IGNORED, nullptr);
  fflush(stdout);
  fflush(stderr);
  if (qrun_outfp != nullptr) fflush(qrun_outfp);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(command), nullptr};
  pid_t pid = 0;
  qrun_interrupt_child_runs(true);
  int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  int status = -1;
  if (rc == 0) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
  }
  qrun_interrupt_child_runs(false);
  os_signal(OS_SIGNAL_IGNORED, saved);
  return status;
}

const char *qrun_editor_command() {
  if (qrun_settings != nullptr) return qrun_get_editor(qrun_settings);
  const char *editor = os_getenv("EDITOR");
  return editor != nullptr && editor[0] != '\0' ? editor : "vi";
}

int echo_command(const char *text, int32_t indent) {
  if (text == nullptr || text[0] == '\0') return 0;
  size_t length = strlen(text);
  char *line = static_cast<char *>(checked_calloc(length + 8));
  if (line == nullptr) return 0;
  int32_t allowed = qrun_history->command_lines;
  const char *p = text;
  int stopped = 0;
  for (int32_t count = 0; count < allowed && *p != '\0'; count++) {
    size_t n = strcspn(p, "\n\r");
    memcpy(line, p, n);
    p += n;
    while (*p == '\n' || *p == '\r') p++;
    strcpy(line + n, count + 1 == allowed && *p != '\0' ? " ...\n" : "\n");
    if (count > 0) {
      for (int32_t i = 0; i < indent; i++) putc(' ', qrun_outfp);
    }
    if (qrun_print(line, 0) == 0) {
      stopped = 1;
      break;
    }
  }
  qrun_free(line);
  return stopped;
}

// Under AUTOCOMMIT every statement ends its transaction; the session's
// isolation level is set again for the next one.
static void reapply_isolation() {
  if (qrun_settings == nullptr || !qrun_settings->autocommit) return;
  qrun_rt_set_isolation(qrun_settings->current_isolation, &qrun_sqlca);
}

// ---- RUN ---------------------------------------------------------------------

// The pending file is only handed to the main loop once its text is safely
// in it; otherwise it is given up here and the session goes on.
static int32_t drop_run_file(qrun_file_t *file, int32_t status) {
  qrun_file_close_remove(file);
  qrun_file_release(file);
  delete file;
  return status;
}

// RUN reports its own status: the command passes it on to the parser as a
// failure, which shows no prompt of its own, and writes nothing more.
static int32_t run_failed(int32_t status) {
  qrun_print_status(status);
  qrun_show_prompt();
  return status;
}

int32_t qrun_run_history(int32_t n) {
  qrun_page_lines = 0;
  // A RUN read from a RUN file would replace the file being read.
  if (qrun_pending_run != nullptr) return run_failed(QRUN_ST_BAD_NUMBER);
  char *text = static_cast<char *>(checked_calloc(TEXT_BUFFER));
  if (text == nullptr) return QRUN_ST_NOT_ADDED;
  int32_t asked = n;
  int32_t status = hist_find(&n, text, TEXT_BUFFER);
  if (status != 0) {
    if (asked > 0) {
      char line[64];
      snprintf(line, sizeof line, "Specified run number %d not found.\n", n);
      print(line);
    }
    qrun_free(text);
    return run_failed(status);
  }
  echo_command(text, 0);
  hist_add(text);
  qrun_file_t *file = qrun_file_new_temp();
  if (file == nullptr) {
    qrun_free(text);
    return run_failed(QRUN_ST_CREATE_FAILED);
  }
  fflush(qrun_errfp);
  const char *body = text;
  while (is_blank(*body)) body++;
  size_t length = strlen(body);
  status = qrun_file_write(file, body, length);
  if (status == 0 && (length == 0 || body[length - 1] != ';')) status = qrun_file_write(file, ";", 1);
  if (status == 0) status = qrun_file_write(file, "\n", 1);
  if (status == 0) status = qrun_file_flush(file);
  qrun_free(text);
  if (status != 0) return run_failed(drop_run_file(file, status));
  qrun_pending_run = file;
  return QRUN_ST_OK;
}

void qrun_run_pending_file() {
  // The prompt that came before the RUN goes ahead of what the file prints.
  qrun_edit_prompt_out();
  assign_fp(qrun_pending_run, &QRUN_in, "r");
  QRUN_parse();
  qrun_file_t *file = qrun_pending_run;
  if (file != nullptr) {
    if (file->fp != nullptr) qrun_lex_forget_stream(file->fp);
    qrun_file_close_remove(file);
    qrun_file_release(file);
    delete file;
  }
  qrun_pending_run = nullptr;
  QRUN_in = qrun_main_input;
}

// ---- procedure bodies and failing texts ----------------------------------------

int qrun_run_text(const char *text, int32_t mode) {
  if (text == nullptr) return 0;
  // A body is a command as a statement is: part of an @file that an
  // interrupt ended, it does not run.
  if (mode == 2 && !qrun_part_may_run()) return 0;
  size_t length = strlen(text);
  char *copy = nullptr;
  const char *kept = text;
  if (mode == 2) {
    copy = static_cast<char *>(checked_calloc(length + 2));
    if (copy == nullptr) return 0;
    memcpy(copy, text, length);
    if (length == 0 || text[length - 1] != ';') copy[length] = ';';
    kept = copy;
  }
  if (qrun_pending_run == nullptr) hist_add(kept);
  if (qrun_settings != nullptr && qrun_settings->echo) echo_command(kept, 0);
  qrun_free(copy);
  if (mode != 2) return 0;
  bool timing = qrun_settings != nullptr && qrun_settings->timing;
  hr_timer_t timer;
  if (timing) {
    timer_init(&timer);
    timer_reset(&timer);
    timer_start(&timer);
  }
  qrun_command_enter();
  qrun_exec_sql(text, nullptr);
  qrun_command_leave();
  reapply_isolation();
  if (timing) {
    timer_stop(&timer);
    char line[256];
    qrun_format_time_taken(qrun_timer_seconds(&timer), line, sizeof line);
    print(line);
  }
  return 0;
}

// ---- START ---------------------------------------------------------------------

namespace {

// The statement being built; refuses to grow past the command limit.
struct stmt_buf_t {
  char *p = nullptr;
  size_t used = 0;
  bool overflow = false;

  void add(const char *text, size_t n) {
    if (overflow) return;
    if (used + n > static_cast<size_t>(QRUN_FILE_TEXT_MAX)) {
      overflow = true;
      return;
    }
    memcpy(p + used, text, n);
    used += n;
  }
};

// A variable's value as text: at most 255 bytes, up to its first zero byte.
void add_variable(stmt_buf_t *out, int32_t row) {
  const qrun_var_t &v = qrun_vars.rows[row];
  size_t n = 0;
  size_t limit = v.length < 255 ? static_cast<size_t>(v.length) : 255;
  while (v.value != nullptr && n < limit && v.value[n] != 0) n++;
  if (n > 0) out->add(reinterpret_cast<const char *>(v.value), n);
}

// Copies the first statement of text into out with its references replaced.
void start_substitute(const char *text, const char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE], int32_t argc,
                      stmt_buf_t *out) {
  const char *p = text;
  while (*p != '\0' && *p != ';' && !out->overflow) {
    if (*p != '&') {
      size_t n = strcspn(p, "&;");
      out->add(p, n);
      p += n;
      continue;
    }
    p++;
    const char *blanks = p;
    while (is_blank(*p)) p++;
    out->add(blanks, p - blanks);
    if (*p == '\0') {
      out->add("&", 1);
      break;
    }
    if (is_digit(*p)) {
      const char *digits = p;
      int64_t number = 0;
      for (; is_digit(*p); p++) {
        if (number < 1000) number = number * 10 + (*p - '0');
      }
      if (number >= 1 && number <= argc) {
        out->add(args[number - 1], strlen(args[number - 1]));
      } else {
        out->add("&", 1);
        out->add(digits, p - digits);
      }
    } else if (is_letter(*p)) {
      const char *name = p;
      while (is_letter(*p) || is_digit(*p) || *p == '_') p++;
      size_t n = p - name;
      int32_t row = -1;
      if (n <= static_cast<size_t>(QRUN_VAR_NAME_MAX)) {
        char key[QRUN_VAR_NAME_MAX + 1];
        memcpy(key, name, n);
        key[n] = '\0';
        row = qrun_var_find(key);
      }
      if (row >= 0) {
        add_variable(out, row);
      } else {
        out->add("&", 1);
        out->add(name, n);
      }
    } else {
      out->add("&", 1);
      out->add(p, 1);
      p++;
    }
  }
}

}  // namespace

int qrun_start_command(int32_t argc, char *const *argv) {
  char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE] = {};
  for (int32_t i = 1; i < argc && i <= QRUN_START_ARGS; i++) {
    if (argv[i] != nullptr) snprintf(args[i - 1], QRUN_START_ARG_SIZE, "%s", argv[i]);
  }
  return qrun_start_script(argc > 0 ? argv[0] : nullptr, args);
}

int qrun_start_script(const char *path, const char args[QRUN_START_ARGS][QRUN_START_ARG_SIZE]) {
  qrun_file_t file;
  int32_t named = qrun_file_init(&file, path, 0);
  if (named != 0) {
    print(named == QRUN_ST_NAME_TOO_LONG ? qrun_status_text(named) : "File name not specified\n");
    return 0;
  }
  if (!qrun_is_file(file.name)) {
    print("Specified file not found.\n");
    return 0;
  }
  char *text = static_cast<char *>(checked_calloc(TEXT_BUFFER));
  char *stmt = static_cast<char *>(checked_calloc(TEXT_BUFFER));
  int result = 1;
  size_t n = 0;
  int32_t status = text == nullptr || stmt == nullptr
                       ? QRUN_ST_READ_FAILED
                       : qrun_file_read(&file, QRUN_FILE_TEXT_MAX, 1, text, &n);
  if (status != 0) {
    char *line = static_cast<char *>(checked_calloc(strlen(file.name) + 40));
    if (line != nullptr) {
      sprintf(line,
              status == QRUN_ST_EMPTY_FILE ? "Nothing in the file %s \n" : "Can not open script file %s \n",
              file.name);
      print(line);
    }
    qrun_free(line);
  } else {
    int32_t argc = 0;
    while (argc < QRUN_START_ARGS && args != nullptr && args[argc][0] != '\0') argc++;
    stmt_buf_t out;
    out.p = stmt;
    start_substitute(text, args, argc, &out);
    stmt[out.used] = '\0';
    if (out.overflow) {
      print(qrun_status_text(QRUN_ST_TOO_LONG));
    } else if (hist_add(stmt) == 0) {
      qrun_exec_sql(stmt, nullptr);
      reapply_isolation();
      result = 0;
    }
  }
  qrun_free(text);
  qrun_free(stmt);
  qrun_file_release(&file);
  return result;
}

// ---- @file -----------------------------------------------------------------------

int32_t qrun_atta_script(const char *path) {
  qrun_file_t file;
  int32_t status = qrun_file_init(&file, path, 0);
  if (status != 0) return status;
  if (!qrun_is_file(file.name)) return QRUN_ST_NO_FILE;
  // An @file that includes itself must end, not exhaust the stack.
  if (atta_depth >= QRUN_ATTA_DEPTH_MAX) return QRUN_ST_NESTED_TOO_DEEP;
  if (qrun_file_open(&file, "r") != 0) return QRUN_ST_OPEN_FAILED;
  if (getc(file.fp) == EOF) {
    qrun_file_release(&file);
    return QRUN_ST_EMPTY_FILE;
  }
  qrun_history_t *private_history = new qrun_history_t;
  if (private_history == nullptr) {
    qrun_file_release(&file);
    return QRUN_ST_OPEN_FAILED;
  }
  qrun_history_init(private_history);
  qrun_history_t *session_history = qrun_history;
  FILE *saved_in = QRUN_in;
  FILE *saved_main = qrun_main_input;
  qrun_cmd_t *saved_ifs[QRUN_IF_MAX_DEPTH];
  memcpy(saved_ifs, qrun_if_stack, sizeof saved_ifs);
  int32_t saved_depth = qrun_if_depth;
  int16_t saved_sql_mode = qrun_sql_mode;
  int32_t saved_body_mode = qrun_body_mode;
  qrun_lex_mark_t mark = qrun_lex_mark();

  qrun_history = private_history;
  FILE *in = QRUN_in;
  assign_fp(&file, &in, "r");
  QRUN_in = in;
  qrun_text_reset();
  qrun_main_input = QRUN_in;
  qrun_if_depth = 0;
  atta_depth++;
  // The file is read as the main loop reads a script: a RUN in it runs at
  // its place and a syntax error drops only its own line; an EXIT or QUIT
  // ends the reading of the file.
  qrun_file_t *outer_run = qrun_pending_run;  // an @ read from a RUN file
  for (;;) {
    int rc = QRUN_parse();
    if (qrun_pending_run != nullptr && qrun_pending_run != outer_run) {
      qrun_run_pending_file();
      continue;
    }
    // An interrupt ends the whole file: the statement it stopped is its last.
    if (rc == -2 || qrun_command_interrupted() || feof(QRUN_in) || ferror(QRUN_in)) break;
  }
  atta_depth--;

  // Blocks the file left open belong to it, not to the session.
  qa_if_stack_clear();
  memcpy(qrun_if_stack, saved_ifs, sizeof saved_ifs);
  qrun_if_depth = saved_depth;
  qrun_main_input = saved_main;
  qrun_lex_forget_stream(file.fp);
  QRUN_in = saved_in;
  qrun_lex_restore(mark);
  qrun_sql_mode = saved_sql_mode;
  qrun_body_mode = saved_body_mode;
  qrun_history_delete(private_history);
  qrun_history = session_history;
  qrun_file_release(&file);
  return QRUN_ST_OK;
}

// ---- HELP ------------------------------------------------------------------------

namespace {

// The words of a HELP line: at most 5, each its first 12 characters lowered.
int32_t help_words(const char *text, char words[QRUN_HELP_WORDS][QRUN_HELP_WORD_MAX + 1]) {
  int32_t count = 0;
  const char *p = text == nullptr ? "" : text;
  while (count < QRUN_HELP_WORDS) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (*p == '\0') break;
    int32_t n = 0;
    for (; *p != '\0' && !strchr(" \t\r\n", *p); p++) {
      if (n < QRUN_HELP_WORD_MAX) {
        char c = *p;
        words[count][n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
    }
    words[count++][n] = '\0';
  }
  return count;
}

bool help_file(const char *dir, char words[QRUN_HELP_WORDS][QRUN_HELP_WORD_MAX + 1], int32_t count, char *out,
               size_t size) {
  if (count == 0) {
    snprintf(out, size, "%s/help", dir);
    os_normalize_path(out);
    return qrun_is_file(out);
  }
  for (int32_t j = count; j >= 1; j--) {
    int n = snprintf(out, size, "%s", dir);
    for (int32_t i = 0; i < j; i++) n += snprintf(out + n, size - n, "/%s", words[i]);
    os_normalize_path(out);
    n = static_cast<int>(strlen(out));
    snprintf(out + n, size - n, "/%s", words[j - 1]);
    if (qrun_is_file(out)) return true;
    out[n] = '\0';
    if (qrun_is_file(out)) return true;
  }
  return false;
}

}  // namespace

int qrun_help(const char *text) {
  char words[QRUN_HELP_WORDS][QRUN_HELP_WORD_MAX + 1] = {};
  int32_t count = help_words(text, words);
  const char *dir = tpe_get_helpdir();
  char path[1024];
  if (dir == nullptr || !help_file(dir, words, count, path, sizeof path)) {
    fputs("No help available.\n", qrun_outfp);
    return -1;
  }
  qrun_file_t file;
  if (qrun_file_init(&file, path, 0) != 0 || qrun_file_open(&file, "r") != 0) {
    fputs("No help available.\n", qrun_outfp);
    return -1;
  }
  qrun_help_print(file.fp, qrun_is_terminal(stdin) != 0, qrun_page_prompt);
  qrun_file_release(&file);
  return 0;
}

void qrun_help_print(FILE *in, bool terminal, int (*pause)()) {
  char piece[QRUN_HELP_PIECE + 1];
  size_t n;
  int32_t line_no = 0;
  bool stop = false;
  // A line that a piece cuts is one line: the pause waits for its end.
  bool line_start = true;
  while (!stop && (n = fread(piece, 1, QRUN_HELP_PIECE, in)) > 0) {
    piece[n] = '\0';
    for (char *p = piece; *p != '\0' && !stop;) {
      char *nl = strchr(p, '\n');
      char *end = nl == nullptr ? p + strlen(p) : nl + 1;
      char keep = *end;
      *end = '\0';
      if (line_start && line_no > 0 && line_no % QRUN_HELP_PAGE == 0 && terminal && pause() != 0) {
        stop = true;
        break;
      }
      fprintf(qrun_outfp, "%s", p);
      *end = keep;
      p = end;
      line_start = nl != nullptr;
      if (line_start) line_no++;
    }
  }
}

// ---- HOST, reset, flatten ----------------------------------------------------------

int qrun_host(const char *command) {
  qrun_spool_flush();
  fflush(qrun_outfp);
  if (command == nullptr || command[0] == '\0') {
    const char *shell = os_getenv("SHELL");
    command = shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh";
  }
  int status = qrun_shell(command);
  // The prompt starts a line of its own after the echo of the Ctrl-C that
  // ended the command.
  // The child may end of the signal before the interrupt thread has taken
  // qrun's copy of it: that copy is counted first.
  if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
    qrun_interrupt_settle();
    qrun_end_interrupt_echo();
  }
  return 0;
}

void qrun_report_reset() {
  qrun_var_clear_all();
  report_clear_columns();
  compute_clear();
  report_clear_displays();
  break_clear();
  report_clear_titles(1);
  report_clear_titles(2);
}

int32_t qrun_text_flatten(const char *text, char *out) {
  int32_t n = 0;
  for (; text != nullptr && text[n] != '\0' && n < QRUN_FILE_TEXT_MAX; n++)
    out[n] = text[n] == '\n' ? ' ' : text[n];
  out[n] = '\0';
  return n;
}
