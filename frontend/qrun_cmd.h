// Command objects: every command the parser recognises becomes an instance of
// a qrun_cmd_t subclass that holds its type code, a copy of its text and its
// argument texts, and whose execute carries it out. qrun_make_command builds
// one and runs it through qrun_run_command (history, ECHO, TIME, the
// AUTOCOMMIT isolation re-apply), or queues it in the innermost open IF.
//
// Objects are made and deleted on the main thread only. A command owns its
// texts; an IF command owns its condition and every command in its lists.
#pragma once

#include <cstdint>

#include "frontend/lang/qrun_lex.h"

// Type codes shared by the grammar, the factory and the tests.
enum qrun_cmd_type_t : int32_t {
  QRUN_CMD_SQL = 1,
  QRUN_CMD_IF = 2,
  QRUN_CMD_ECHO = 3,
  QRUN_CMD_CONNECT = 4,
  QRUN_CMD_DISCONNECT = 5,
  QRUN_CMD_SHOW = 6,
  QRUN_CMD_HISTORY = 7,
  QRUN_CMD_LIST = 8,
  QRUN_CMD_EDIT = 9,
  QRUN_CMD_RUN = 10,
  QRUN_CMD_SAVE = 11,
  QRUN_CMD_GET = 12,
  QRUN_CMD_START = 13,
  QRUN_CMD_TABLE = 14,
  QRUN_CMD_INDEXES = 15,
  QRUN_CMD_HELP = 16,
  QRUN_CMD_HOST = 17,
  QRUN_CMD_BREAK = 18,
  QRUN_CMD_COMPUTE = 19,
  QRUN_CMD_DEFINE = 20,
  QRUN_CMD_CLEAR = 21,
  QRUN_CMD_COLUMN = 22,
  QRUN_CMD_TITLE = 23,
  QRUN_CMD_DISPLAY = 24,
  QRUN_CMD_EXIT = 25,
  QRUN_CMD_SET = 26,
  QRUN_CMD_SPOOL = 27,
  QRUN_CMD_ROLLBACK = 28,
  QRUN_CMD_COMMIT = 29,
  QRUN_CMD_ATTA = 30,
};

constexpr int32_t QRUN_CMD_ARGS_MAX = 100;
constexpr int32_t QRUN_IF_LIST_MAX = 250;
// get_text buffers hold the command-text buffer's size.
constexpr int32_t QRUN_CMD_BUF_SIZE = QRUN_CMD_TEXT_MAX + 1;

class qrun_cmd_t {
 public:
  // status := 0, or -1 when the type is 0, the text null or empty, argc above
  // 100 or a copy failed; the object stays deletable either way.
  qrun_cmd_t(int32_t type, const char *text, int32_t argc, char *const *argv, int32_t *status);
  qrun_cmd_t() = default;
  virtual ~qrun_cmd_t();
  virtual int32_t get_type();
  // Copies the text into a buffer of QRUN_CMD_BUF_SIZE bytes; 0, or -1 when
  // there is no text. A text that does not fit is cut.
  virtual int32_t get_text(char *buffer);
  // result is the truth value only an IF condition passes; everyone else passes null.
  virtual int32_t execute(bool *result);

  int32_t type = 0;
  char *text = nullptr;
  int32_t argc = 0;
  char *argv[QRUN_CMD_ARGS_MAX] = {};
};

#define QRUN_CMD_CLASS(name, code)                                                                         \
  class name : public qrun_cmd_t {                                                                         \
   public:                                                                                                 \
    name(const char *t, int32_t c, char *const *v, int32_t *status) : qrun_cmd_t(code, t, c, v, status) {} \
    int32_t execute(bool *result) override;                                                                \
  }

QRUN_CMD_CLASS(qrun_sqlcmd_t, QRUN_CMD_SQL);
QRUN_CMD_CLASS(qrun_echocmd_t, QRUN_CMD_ECHO);
QRUN_CMD_CLASS(qrun_connectcmd_t, QRUN_CMD_CONNECT);
QRUN_CMD_CLASS(qrun_disconnectcmd_t, QRUN_CMD_DISCONNECT);
QRUN_CMD_CLASS(qrun_showcmd_t, QRUN_CMD_SHOW);
QRUN_CMD_CLASS(qrun_historycmd_t, QRUN_CMD_HISTORY);
QRUN_CMD_CLASS(qrun_listcmd_t, QRUN_CMD_LIST);
QRUN_CMD_CLASS(qrun_editcmd_t, QRUN_CMD_EDIT);
QRUN_CMD_CLASS(qrun_runcmd_t, QRUN_CMD_RUN);
QRUN_CMD_CLASS(qrun_savecmd_t, QRUN_CMD_SAVE);
QRUN_CMD_CLASS(qrun_getcmd_t, QRUN_CMD_GET);
QRUN_CMD_CLASS(qrun_startcmd_t, QRUN_CMD_START);
QRUN_CMD_CLASS(qrun_tablecmd_t, QRUN_CMD_TABLE);
QRUN_CMD_CLASS(qrun_indexcmd_t, QRUN_CMD_INDEXES);
QRUN_CMD_CLASS(qrun_helpcmd_t, QRUN_CMD_HELP);
QRUN_CMD_CLASS(qrun_hostcmd_t, QRUN_CMD_HOST);
QRUN_CMD_CLASS(qrun_breakcmd_t, QRUN_CMD_BREAK);
QRUN_CMD_CLASS(qrun_computecmd_t, QRUN_CMD_COMPUTE);
QRUN_CMD_CLASS(qrun_definecmd_t, QRUN_CMD_DEFINE);
QRUN_CMD_CLASS(qrun_clearcmd_t, QRUN_CMD_CLEAR);
QRUN_CMD_CLASS(qrun_columncmd_t, QRUN_CMD_COLUMN);
QRUN_CMD_CLASS(qrun_titlecmd_t, QRUN_CMD_TITLE);
QRUN_CMD_CLASS(qrun_displaycmd_t, QRUN_CMD_DISPLAY);
QRUN_CMD_CLASS(qrun_exitcmd_t, QRUN_CMD_EXIT);
QRUN_CMD_CLASS(qrun_setcmd_t, QRUN_CMD_SET);
QRUN_CMD_CLASS(qrun_spoolcmd_t, QRUN_CMD_SPOOL);
QRUN_CMD_CLASS(qrun_rollbackcmd_t, QRUN_CMD_ROLLBACK);
QRUN_CMD_CLASS(qrun_commitcmd_t, QRUN_CMD_COMMIT);
QRUN_CMD_CLASS(qrun_attacmd_t, QRUN_CMD_ATTA);

#undef QRUN_CMD_CLASS

class qrun_ifcmd_t : public qrun_cmd_t {
 public:
  qrun_ifcmd_t() = default;  // no condition, both lists closed
  // status -1 for a null condition.
  qrun_ifcmd_t(uint8_t negate, qrun_sqlcmd_t *condition, int32_t *status);
  ~qrun_ifcmd_t() override;
  int32_t get_type() override;
  // Rebuilds "IF_[NOT_]EXISTS (cond)\n" and the lists; cut at the buffer's end.
  int32_t get_text(char *buffer) override;
  int32_t execute(bool *result) override;
  int32_t push(qrun_cmd_t *command);
  int32_t start_else();

  uint8_t negate = 0;
  qrun_sqlcmd_t *condition = nullptr;
  int32_t then_count = -1;
  qrun_cmd_t *then_list[QRUN_IF_LIST_MAX] = {};
  int32_t else_count = -1;
  qrun_cmd_t *else_list[QRUN_IF_LIST_MAX] = {};
};

// Builds the command of `type` and runs it, or queues it in the open IF.
// 0, a command's nonzero result (-2 ends the session), or -1.
int32_t qrun_make_command(int32_t type, const char *text, int32_t argc, char **argv);
// Runs one top-level command; the result of execute, or -1 without text or
// when an interrupt ended the command it is part of (qrun_part_may_run).
// A command that is not inside another begins with qrun_begin_command.
int32_t qrun_run_command(qrun_cmd_t *command, bool *result);
// Work the session does on its own (the end of a script) begins the same
// way: the quit flag cleared, and interrupts that came before it dropped.
void qrun_begin_command();
// An interrupt ends the whole top-level command it came in: the statement
// it stops, and every later part of an @file or IF block, which then does
// not run at all (a later part that ran unprinted would look as if nothing
// had happened). qrun_part_may_run tells whether the next part may run: at
// the top level always; inside a command only while no interrupt has come
// since it began, and then with the quit flag cleared, since a pager's "q"
// ends only the output of the part before.
bool qrun_part_may_run();
// Whether an interrupt has come since the running top-level command began.
bool qrun_command_interrupted();
// Around the work of a command run other than through qrun_run_command (a
// procedure body): the top level begins with qrun_begin_command.
void qrun_command_enter();
void qrun_command_leave();
// Installs the command module's hooks into the parser.
void qrun_cmd_install_hooks();

// "Time taken: %d:%d:%lf\n" for a duration in seconds into buf (at least 160 bytes).
void qrun_format_time_taken(double seconds, char *buf, size_t size);
// Reads the seconds a timed statement took; tests inject their own.
struct hr_timer_t;
extern double (*qrun_timer_seconds)(hr_timer_t *timer);
