/*
 * Turns parsed commands into objects and runs them. The parser reaches this code through hooks:
 * qrun_make_command builds the object for a type and then either stores it in the innermost open
 * IF block or passes it to qrun_run_command, which records, echoes, times and executes it. The
 * bodies mostly translate text arguments into calls of other modules. A result of 0 lets the
 * session go on, -2 comes from EXIT, and other values end the parse. Nested commands share a depth
 * counter and one interrupt snapshot, so an interrupt applies to the whole top-level command.
 */
#include "frontend/qrun_cmd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frontend/db_if.h"
#include "frontend/lang/qrun_actions.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_catalog.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exec.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_txn.h"
#include "frontend/qrun_var.h"
#include "frontend/report/report_break.h"
#include "frontend/report/report_format.h"
#include "frontend/report/report_layout.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_env.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/os_timer.h"

// The grammar names the codes that it passes in a command's arguments itself,
// so that the command language depends on none of the modules that act on
// them; the bodies here hand the codes on to those modules, whose own names
// must keep the same values.
namespace {

// The bodies pass a number from argv straight to a module without translating it, which holds only
// while the two names in each pair have equal values.
constexpr struct {
  int32_t lang, module;
} same_codes[] = {
    {QA_ITEM_SHOW_ALL, QRUN_ITEM_SHOW_ALL},
    {QA_ITEM_AUTOCOMMIT, QRUN_ITEM_AUTOCOMMIT},
    {QA_ITEM_CONNECTION, QRUN_ITEM_CONNECTION},
    {QA_ITEM_DISPLAY_COST, QRUN_ITEM_DISPLAY_COST},
    {QA_ITEM_ECHO, QRUN_ITEM_ECHO},
    {QA_ITEM_HISTORY, QRUN_ITEM_HISTORY},
    {QA_ITEM_ISOLATION, QRUN_ITEM_ISOLATION},
    {QA_ITEM_COMMAND_LINES, QRUN_ITEM_COMMAND_LINES},
    {QA_ITEM_LINESIZE, QRUN_ITEM_LINESIZE},
    {QA_ITEM_PAGESIZE, QRUN_ITEM_PAGESIZE},
    {QA_ITEM_PAUSE, QRUN_ITEM_PAUSE},
    {QA_ITEM_REPORT, QRUN_ITEM_REPORT},
    {QA_ITEM_SPOOL, QRUN_ITEM_SPOOL},
    {QA_ITEM_TIME, QRUN_ITEM_TIME},
    {QA_SPOOL_FILE, QRUN_SPOOL_FILE},
    {QA_SPOOL_OFF, QRUN_SPOOL_OFF},
    {QA_SPOOL_OUT, QRUN_SPOOL_OUT},
    {QA_DISC_NAME, QRUN_DISC_NAME},
    {QA_DISC_ALL, QRUN_DISC_ALL},
    {QA_DISC_DEFAULT, QRUN_DISC_DEFAULT},
    {QA_DISC_CURRENT, QRUN_DISC_CURRENT},
    {QA_ON_ROW, BREAK_ROW},
    {QA_ON_COLUMNS, BREAK_COLUMNS},
    {QA_ON_PAGE, BREAK_PAGE},
    {QA_ON_REPORT, BREAK_REPORT},
    {QA_COMPUTE_SUM, COMPUTE_SUM},
    {QA_COMPUTE_MIN, COMPUTE_MIN},
    {QA_COMPUTE_MAX, COMPUTE_MAX},
    {QA_COMPUTE_AVG, COMPUTE_AVG},
    {QA_COMPUTE_COUNT, COMPUTE_COUNT},
    {QA_CLEAR_BREAK, QRUN_CLEAR_BREAK},
    {QA_CLEAR_HISTORY, QRUN_CLEAR_HISTORY},
    {QA_CLEAR_COMPUTE, QRUN_CLEAR_COMPUTE},
    {QA_CLEAR_COLUMN, QRUN_CLEAR_COLUMN},
    {QA_CLEAR_TITLE, QRUN_CLEAR_TITLE},
    {QA_CLEAR_DISPLAY, QRUN_CLEAR_DISPLAY},
    {QA_CLEAR_DEFINE, QRUN_CLEAR_DEFINE},
    {QA_TITLE_TOP, REPORT_TITLE_TOP},
    {QA_TITLE_BOTTOM, REPORT_TITLE_BOTTOM},
    {QA_TITLE_COL, REPORT_ITEM_COL},
    {QA_TITLE_SKIP, REPORT_ITEM_SKIP},
    {QA_TITLE_LEFT, REPORT_ITEM_LEFT},
    {QA_TITLE_RIGHT, REPORT_ITEM_RIGHT},
    {QA_TITLE_CENTER, REPORT_ITEM_CENTER},
};

// Evaluated during compilation, so a mismatch stops the build. A code that gets no row in the
// table is not checked.
constexpr bool codes_agree() {
  for (const auto &c : same_codes)
    if (c.lang != c.module) return false;
  return true;
}
static_assert(codes_agree(), "a code of the grammar differs from its module's name for it");

}  // namespace

// ---- the base class -------------------------------------------------------------

qrun_cmd_t::qrun_cmd_t(int32_t type_code, const char *command_text, int32_t count, char *const *args,
                       int32_t *status) {
  *status = -1;
  type = type_code;
  if (type_code == 0 || command_text == nullptr || command_text[0] == '\0' || count > QRUN_CMD_ARGS_MAX ||
      count < 0) {
    return;
  }
  text = os_strdup(command_text);
  if (text == nullptr) return;
  // Set before the copying starts, so that the destructor also frees the arguments copied before a
  // failed allocation.
  argc = count;
  for (int32_t i = 0; i < count; i++) {
    // A null argument is no error; it marks an item that was not given, which some bodies must
    // tell apart from an empty text.
    if (args == nullptr || args[i] == nullptr) continue;
    argv[i] = os_strdup(args[i]);
    if (argv[i] == nullptr) return;
  }
  *status = 0;
}

qrun_cmd_t::~qrun_cmd_t() {
  os_free(text);
  for (int32_t i = 0; i < argc && i < QRUN_CMD_ARGS_MAX; i++) os_free(argv[i]);
}

int32_t qrun_cmd_t::get_type() { return type; }

// The buffer must hold QRUN_CMD_BUF_SIZE bytes. A longer text is cut to leave room for the
// terminator, and a missing or empty one fails.
int32_t qrun_cmd_t::get_text(char *buffer) {
  if (text == nullptr || text[0] == '\0') return -1;
  size_t n = strnlen(text, QRUN_CMD_BUF_SIZE - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return 0;
}

// A command class without a body of its own fails when run.
int32_t qrun_cmd_t::execute(bool *) { return -1; }

// ---- helpers of the bodies ------------------------------------------------------

namespace {

// For bodies that need some text in any case: a missing and a null argument both read as "".
const char *arg(const qrun_cmd_t *c, int32_t i) {
  return i < c->argc && c->argv[i] != nullptr ? c->argv[i] : "";
}
// For bodies that treat an omitted argument differently from an empty one, as CONNECT does for
// user and password.
const char *arg_or_null(const qrun_cmd_t *c, int32_t i) { return i < c->argc ? c->argv[i] : nullptr; }

// A missing argument or one that does not start with a number counts as 0, so 0 may also mean "not
// given".
int32_t num(const qrun_cmd_t *c, int32_t i) {
  int32_t n = 0;
  if (sscanf(arg(c, i), "%d", &n) != 1) n = 0;
  return n;
}

// Status texts of history and file operations go through the pager; the
// command itself succeeds.
int32_t report_status(int32_t status) {
  if (status != 0) qrun_print_status(status);
  return 0;
}

// The catalog listings commit under AUTOCOMMIT, so the session's isolation level is set again
// afterwards, just as qrun_run_command does after an SQL statement.
void reapply_isolation_under_autocommit() {
  if (qrun_settings->autocommit) qrun_rt_set_isolation(qrun_settings->current_isolation, &qrun_sqlca);
}

// The arguments from index `from` on, `count` of them, as a list that the
// report setters take; entries past the command's arguments are empty.
struct arg_list_t {
  // The entries point into the command's own arguments and are not freed here; they are good only
  // as long as the command lives.
  char *items[QRUN_CMD_ARGS_MAX] = {};
  arg_list_t(qrun_cmd_t *c, int32_t from, int32_t count) {
    static char empty[1] = "";
    for (int32_t i = 0; i < count && i < QRUN_CMD_ARGS_MAX; i++) {
      int32_t k = from + i;
      items[i] = k >= 0 && k < c->argc && c->argv[k] != nullptr ? c->argv[k] : empty;
    }
  }
};

// Limits a count that arrived as text to the arguments really present. With 5 arguments, from 3
// and a count of 4, the room is 2 and the result 2; a negative count or no room gives 0.
int32_t clamp_count(qrun_cmd_t *c, int32_t from, int32_t count) {
  if (count < 0) return 0;
  int32_t room = c->argc - from;
  return count > room ? (room > 0 ? room : 0) : count;
}

}  // namespace

// ---- the command bodies ---------------------------------------------------------

int32_t qrun_sqlcmd_t::execute(bool *result) { return qrun_exec_sql(text, result); }

int32_t qrun_echocmd_t::execute(bool *) {
  fprintf(qrun_outfp, "%s", arg(this, 0));
  fputs("\n", qrun_outfp);
  return 0;
}

int32_t qrun_connectcmd_t::execute(bool *) {
  char user[OS_ENV_NAME_MAX + 1] = {};
  char password[OS_ENV_NAME_MAX + 1] = {};
  const char *u = arg_or_null(this, 2);
  const char *p = arg_or_null(this, 3);
  // The user must be settled before the password, because the password lookup takes the user as
  // input.
  if (u == nullptr) {
    tpe_get_env_user(nullptr, user);
    u = user;
  }
  if (p == nullptr) {
    tpe_get_env_password(nullptr, u, password);
    p = password;
  }
  char charset[256] = {};
  tpe_get_charset_name(charset, sizeof charset);
  // A session started with -S makes every connection under TLS with the
  // same certificate check; TLS also keeps it off the same-host channel.
  char ssl[QRUN_SSL_ITEM_SIZE];
  qrun_ssl_item(ssl);
  // Each of the three sizes counts its own terminator, so the joined text always fits.
  char options[sizeof "YV_CHARSET_NAME=" + sizeof charset + sizeof ssl];
  snprintf(options, sizeof options, "YV_CHARSET_NAME=%s%s", charset, ssl);
  qrun_connect(qrun_conn_table, arg_or_null(this, 0), arg_or_null(this, 1), u, p, options, &qrun_sqlca);
  // The new connection is given the session's isolation level. Its code lands in the same
  // qrun_sqlca, so the check below shows a failure of either step.
  if (qrun_sqlca.sqlcode == 0 && qrun_db_if != nullptr) {
    qrun_db_if->set_isolation(qrun_cur_conn, qrun_settings->current_isolation, &qrun_sqlca);
  }
  if (qrun_sqlca.sqlcode != 0) qrun_show_sql_error();
  return 0;
}

int32_t qrun_disconnectcmd_t::execute(bool *) {
  int32_t rc = qrun_disconnect(qrun_conn_table, num(this, 0), arg_or_null(this, 1), &qrun_sqlca);
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
  } else if (rc == 0 && qrun_db_if != nullptr) {
    // Whatever connection is current after the disconnect gets the session's isolation level.
    qrun_db_if->set_isolation(qrun_cur_conn, qrun_settings->current_isolation, &qrun_sqlca);
    if (qrun_sqlca.sqlcode != 0) qrun_show_sql_error();
  }
  return 0;
}

int32_t qrun_showcmd_t::execute(bool *) { return qrun_show_execute(argc, argv); }
int32_t qrun_historycmd_t::execute(bool *) { return report_status(hist_show()); }
int32_t qrun_listcmd_t::execute(bool *) { return report_status(hist_list(num(this, 0))); }

int32_t qrun_editcmd_t::execute(bool *) {
  // Without a terminal on standard input there is nobody to edit, so a script passes over the
  // command without a message.
  if (!isatty(STDIN_FILENO)) return 0;
  return report_status(hist_edit(num(this, 0)));
}

int32_t qrun_runcmd_t::execute(bool *) { return qrun_run_history(num(this, 0)); }

int32_t qrun_savecmd_t::execute(bool *) { return report_status(hist_save(arg(this, 0))); }
int32_t qrun_getcmd_t::execute(bool *) { return report_status(hist_get(arg(this, 0))); }

int32_t qrun_startcmd_t::execute(bool *) {
  qrun_start_command(argc, argv);
  return 0;
}

int32_t qrun_tablecmd_t::execute(bool *) {
  if (qrun_describe_table(arg_or_null(this, 0), arg_or_null(this, 1)) == 0) {
    fputs("Table/View/Synonym Not Found\n", qrun_errfp);
    fflush(qrun_errfp);
  }
  reapply_isolation_under_autocommit();
  return 0;
}

int32_t qrun_indexcmd_t::execute(bool *) {
  if (qrun_list_indexes(arg_or_null(this, 0), arg_or_null(this, 1)) == 0) {
    fputs("No indexes exist\n", qrun_outfp);
    fflush(qrun_outfp);
  }
  reapply_isolation_under_autocommit();
  return 0;
}

int32_t qrun_helpcmd_t::execute(bool *) {
  qrun_help(arg(this, 0));
  return 0;
}

int32_t qrun_hostcmd_t::execute(bool *) {
  qrun_host(arg(this, 0));
  return 0;
}

// argv: kind, SKIP, column count, the columns.
int32_t qrun_breakcmd_t::execute(bool *) {
  if (argc == 0) {
    break_show();
    return 0;
  }
  // The columns start at index 3, and the stated count is trimmed to those that were passed.
  int32_t count = clamp_count(this, 3, num(this, 2));
  arg_list_t names(this, 3, count);
  break_set(static_cast<int16_t>(num(this, 0)), names.items, static_cast<int16_t>(num(this, 1)), count);
  return 0;
}

// argv: function, ON kind, OF count, variable count, the OF columns, the
// variables, and for ON kind 2 the ON column.
int32_t qrun_computecmd_t::execute(bool *) {
  if (argc == 0) {
    compute_show();
    return 0;
  }
  // The offsets build on each other: with 2 OF columns and 1 variable, the columns are at 4 and 5,
  // the variable at 6 and the ON column at 4 + 2 + 1 = 7. The trimmed counts must be used
  // throughout, or the later parts would shift.
  int32_t of_count = clamp_count(this, 4, num(this, 2));
  int32_t var_count = clamp_count(this, 4 + of_count, num(this, 3));
  int16_t kind = static_cast<int16_t>(num(this, 1));
  arg_list_t of(this, 4, of_count);
  arg_list_t vars(this, 4 + of_count, var_count);
  const char *on_column = kind == 2 ? arg(this, 4 + of_count + var_count) : nullptr;
  if (compute_set(static_cast<int16_t>(num(this, 0)), of.items, vars.items, kind,
                  static_cast<int16_t>(of_count), on_column, static_cast<int16_t>(var_count)) != 0) {
    fputs("Too many compute items \n", qrun_errfp);
  }
  return 0;
}

// argv: name, value pairs.
int32_t qrun_definecmd_t::execute(bool *) {
  if (argc == 0) {
    qrun_show_vars();
    return 0;
  }
  for (int32_t i = 0; i < argc; i += 2) {
    // A last name without a value is defined with an empty text. The length counts the terminator,
    // so "abc" is passed as 4. A pair that fails does not stop the pairs after it.
    const char *value = arg(this, i + 1);
    int32_t length = static_cast<int32_t>(strlen(value)) + 1;
    if (qrun_define_var(arg(this, i), nullptr, SQL_CHAR, length, value) != 0)
      fputs("Too many variables\n", qrun_errfp);
  }
  return 0;
}

int32_t qrun_clearcmd_t::execute(bool *) {
  qrun_clear(num(this, 0), num(this, 1));
  return 0;
}

int32_t qrun_columncmd_t::execute(bool *) {
  if (argc == 0) {
    report_show_columns();
    return 0;
  }
  // Passing null for an absent format or heading argument lets the setter see that it was left
  // out.
  if (report_set_column(arg(this, 0), arg_or_null(this, 1), arg_or_null(this, 2)) != 0) {
    fputs("Too many columns\n", qrun_errfp);
  }
  return 0;
}

// argv: items of four (TOP 1 or BOTTOM 2, kind, number, text).
int32_t qrun_titlecmd_t::execute(bool *) {
  if (argc == 0) {
    report_show_titles();
    return 0;
  }
  // An incomplete last group is ignored: with 10 arguments the items at 0 and 4 are read, while
  // the one at 8 would need index 11.
  for (int32_t i = 0; i + 3 < argc; i += 4) {
    int16_t which = static_cast<int16_t>(num(this, i));
    // The first item clears the title it belongs to, so a command replaces the old title and its
    // further items add to the new one.
    if (i == 0) report_clear_titles(which == 2 ? 2 : 1);
    report_add_title_item(which, static_cast<int16_t>(num(this, i + 1)),
                          static_cast<int16_t>(num(this, i + 2)), arg(this, i + 3));
  }
  return 0;
}

// argv: ON kind, item count, ON column, then per item position, text,
// variable and @column.
int32_t qrun_displaycmd_t::execute(bool *) {
  if (argc == 0) {
    report_show_displays();
    return 0;
  }
  int32_t count = num(this, 1);
  if (count < 0) count = 0;
  // Keeps every group of four inside argv: 11 arguments leave room for (11 - 3) / 4 = 2 items,
  // whatever count was stated. With 1 or 2 arguments the division rounds to 0.
  if (count > (argc - 3) / 4) count = (argc - 3) / 4;
  int16_t positions[QRUN_CMD_ARGS_MAX] = {};
  char *texts[QRUN_CMD_ARGS_MAX] = {};
  char *variables[QRUN_CMD_ARGS_MAX] = {};
  char *columns[QRUN_CMD_ARGS_MAX] = {};
  for (int32_t i = 0; i < count; i++) {
    int32_t k = 3 + 4 * i;
    positions[i] = static_cast<int16_t>(num(this, k));
    // Taken directly from argv so that a null entry stays null and shows which of the three
    // sources the item uses.
    texts[i] = argv[k + 1];
    variables[i] = argv[k + 2];
    columns[i] = argv[k + 3];
  }
  report_set_display(positions, texts, variables, static_cast<int16_t>(num(this, 0)), arg_or_null(this, 2),
                     static_cast<int16_t>(count), columns);
  return 0;
}

int32_t qrun_exitcmd_t::execute(bool *) {
  // The transaction is ended first, then the command's text goes to the spool while the file is
  // still open.
  qrun_end_session_txn();
  if (qrun_spool_file != nullptr) {
    qrun_print(text, 1);
    qrun_spool_close();
    qrun_spool_file = nullptr;
  }
  // Being nonzero, this travels up through IF blocks and the runner; qrun_make_command treats it
  // apart from a failure.
  return -2;
}

int32_t qrun_setcmd_t::execute(bool *) { return qrun_set_execute(argc, argv); }
int32_t qrun_spoolcmd_t::execute(bool *) { return qrun_spool_execute(argc, argv); }

int32_t qrun_rollbackcmd_t::execute(bool *) {
  qrun_rollback();
  return 0;
}

int32_t qrun_commitcmd_t::execute(bool *) {
  qrun_commit();
  return 0;
}

int32_t qrun_attacmd_t::execute(bool *) { return report_status(qrun_atta_script(arg(this, 0))); }

// ---- IF -----------------------------------------------------------------------

qrun_ifcmd_t::qrun_ifcmd_t(uint8_t negated, qrun_sqlcmd_t *cond, int32_t *status) {
  // The block owns its condition from here on. A then_count of -1 marks a block that cannot be
  // used, and an else_count of -1 means that no ELSE was seen; from 0 on, push fills the ELSE
  // list.
  negate = negated;
  condition = cond;
  *status = cond == nullptr ? -1 : 0;
  then_count = cond == nullptr ? -1 : 0;
  else_count = -1;
}

qrun_ifcmd_t::~qrun_ifcmd_t() {
  if (condition == nullptr) return;
  delete condition;
  // Commands that were pushed belong to the block and go with it, nested IF blocks included.
  for (int32_t i = 0; i < then_count; i++) delete then_list[i];
  for (int32_t i = 0; i < else_count; i++) delete else_list[i];
}

int32_t qrun_ifcmd_t::get_type() { return QRUN_CMD_IF; }

// Takes ownership only when it returns 0. On -1, for a full list or an unusable block, the command
// remains with the caller.
int32_t qrun_ifcmd_t::push(qrun_cmd_t *command) {
  if (then_count < 0) return -1;
  if (else_count < 0) {
    if (then_count >= QRUN_IF_LIST_MAX) return -1;
    then_list[then_count++] = command;
  } else {
    if (else_count >= QRUN_IF_LIST_MAX) return -1;
    else_list[else_count++] = command;
  }
  return 0;
}

int32_t qrun_ifcmd_t::start_else() {
  // Refuses an ELSE with nothing before it as well as a second ELSE.
  if (then_count <= 0 || else_count >= 0) return -1;
  else_count = 0;
  return 0;
}

// A condition whose statement fails runs neither list. The executor shows
// the error and returns 0 without an answer, and a roll-back under
// AUTOCOMMIT may clear the sqlcode afterwards, so the error count tells.
int32_t qrun_ifcmd_t::execute(bool *) {
  if (condition == nullptr) return -1;
  bool answer = false;
  // Taken before the condition runs, so that only an error of this condition changes the
  // comparison below.
  int32_t errors = qrun_error_count;
  int32_t rc = condition->execute(&answer);
  if (rc != 0) return rc;
  if (qrun_error_count != errors || qrun_sqlca.sqlcode < 0) return 0;
  // A failed condition leaves answer false, which the negation would turn into a reason to run the
  // THEN list; failures must therefore be ruled out before this line.
  if (negate) answer = !answer;
  qrun_cmd_t **list = answer ? then_list : else_list;
  // Without an ELSE the count is -1 and the loop does nothing.
  int32_t count = answer ? then_count : else_count;
  for (int32_t i = 0; i < count; i++) {
    // Checked before each command, so an interrupt during one part keeps the remaining parts from
    // starting.
    if (!qrun_part_may_run()) return 0;
    rc = list[i]->execute(nullptr);
    // The first nonzero result ends the block and is passed on, which is how an EXIT inside an IF
    // ends the session.
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// Appends to a buffer of QRUN_CMD_BUF_SIZE bytes; what does not fit is cut.
struct text_builder_t {
  char *buf;
  size_t used = 0;
  explicit text_builder_t(char *b) : buf(b) { buf[0] = '\0'; }
  void add(const char *s) {
    // used never passes QRUN_CMD_BUF_SIZE - 1, so this subtraction cannot wrap, and once the
    // buffer is full further texts add nothing.
    size_t room = QRUN_CMD_BUF_SIZE - 1 - used;
    size_t n = strnlen(s, room);
    memcpy(buf + used, s, n);
    used += n;
    buf[used] = '\0';
  }
};

int32_t add_list(text_builder_t *out, qrun_cmd_t **list, int32_t count, char *scratch) {
  // A single command stands bare; two or more are wrapped in BEGIN and END, so that the text reads
  // back as one block.
  bool block = count > 1;
  if (block) out->add("BEGIN\n");
  for (int32_t i = 0; i < count; i++) {
    int32_t rc = list[i]->get_text(scratch);
    if (rc != 0) return rc;
    out->add(scratch);
    // An SQL command is followed by a semicolon here; the other commands end with their line.
    if (list[i]->get_type() == QRUN_CMD_SQL) out->add(";");
    out->add("\n");
  }
  if (block) out->add("END\n");
  return 0;
}

}  // namespace

// Rebuilds the block's source form from its parts, for the history and the echo. A block without
// THEN commands fails here, and since qrun_run_command asks for the text first, such a block is
// never executed.
int32_t qrun_ifcmd_t::get_text(char *buffer) {
  if (condition == nullptr || then_count <= 0) return -1;
  // Each nesting level allocates its own scratch buffer, because the parent's is the target that
  // the inner block writes to.
  char *scratch = static_cast<char *>(os_calloc(QRUN_CMD_BUF_SIZE));
  if (scratch == nullptr) return -1;
  text_builder_t out(buffer);
  out.add("IF_");
  if (negate) out.add("NOT_");
  out.add("EXISTS (");
  int32_t rc = condition->get_text(scratch);
  if (rc == 0) {
    out.add(scratch);
    out.add(")\n");
    rc = add_list(&out, then_list, then_count, scratch);
  }
  if (rc == 0 && else_count > 0) {
    out.add("ELSE\n");
    rc = add_list(&out, else_list, else_count, scratch);
  }
  os_free(scratch);
  return rc;
}

// ---- the factory and the runner -------------------------------------------------

namespace {

// No default: a type added to qrun_cmd_type_t without its class here is a
// compiler warning.
qrun_cmd_t *build(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv, int32_t *status) {
  *status = -1;
  // The object can come back with a status other than 0, so callers must check both and delete it
  // in that case.
  switch (type) {
#define QRUN_BUILD(code, cls) \
  case code:                  \
    return new (std::nothrow) cls(text, argc, argv, status);
    QRUN_BUILD(QRUN_CMD_SQL, qrun_sqlcmd_t)
    QRUN_BUILD(QRUN_CMD_ECHO, qrun_echocmd_t)
    QRUN_BUILD(QRUN_CMD_CONNECT, qrun_connectcmd_t)
    QRUN_BUILD(QRUN_CMD_DISCONNECT, qrun_disconnectcmd_t)
    QRUN_BUILD(QRUN_CMD_SHOW, qrun_showcmd_t)
    QRUN_BUILD(QRUN_CMD_HISTORY, qrun_historycmd_t)
    QRUN_BUILD(QRUN_CMD_LIST, qrun_listcmd_t)
    QRUN_BUILD(QRUN_CMD_EDIT, qrun_editcmd_t)
    QRUN_BUILD(QRUN_CMD_RUN, qrun_runcmd_t)
    QRUN_BUILD(QRUN_CMD_SAVE, qrun_savecmd_t)
    QRUN_BUILD(QRUN_CMD_GET, qrun_getcmd_t)
    QRUN_BUILD(QRUN_CMD_START, qrun_startcmd_t)
    QRUN_BUILD(QRUN_CMD_TABLE, qrun_tablecmd_t)
    QRUN_BUILD(QRUN_CMD_INDEXES, qrun_indexcmd_t)
    QRUN_BUILD(QRUN_CMD_HELP, qrun_helpcmd_t)
    QRUN_BUILD(QRUN_CMD_HOST, qrun_hostcmd_t)
    QRUN_BUILD(QRUN_CMD_BREAK, qrun_breakcmd_t)
    QRUN_BUILD(QRUN_CMD_COMPUTE, qrun_computecmd_t)
    QRUN_BUILD(QRUN_CMD_DEFINE, qrun_definecmd_t)
    QRUN_BUILD(QRUN_CMD_CLEAR, qrun_clearcmd_t)
    QRUN_BUILD(QRUN_CMD_COLUMN, qrun_columncmd_t)
    QRUN_BUILD(QRUN_CMD_TITLE, qrun_titlecmd_t)
    QRUN_BUILD(QRUN_CMD_DISPLAY, qrun_displaycmd_t)
    QRUN_BUILD(QRUN_CMD_EXIT, qrun_exitcmd_t)
    QRUN_BUILD(QRUN_CMD_SET, qrun_setcmd_t)
    QRUN_BUILD(QRUN_CMD_SPOOL, qrun_spoolcmd_t)
    QRUN_BUILD(QRUN_CMD_ROLLBACK, qrun_rollbackcmd_t)
    QRUN_BUILD(QRUN_CMD_COMMIT, qrun_commitcmd_t)
    QRUN_BUILD(QRUN_CMD_ATTA, qrun_attacmd_t)
#undef QRUN_BUILD
    case QRUN_CMD_IF:  // built over its condition by qrun_ifcmd_t's constructor
      return nullptr;
  }
  return nullptr;
}

// These commands are not recorded before they run. SAVE is added after it has run, so it is not
// yet in the history while the save takes place.
bool skips_history(int32_t type) {
  return type == QRUN_CMD_HISTORY || type == QRUN_CMD_LIST || type == QRUN_CMD_EDIT || type == QRUN_CMD_RUN ||
         type == QRUN_CMD_SAVE;
}

// Converts the timer's microseconds to seconds; a timer that could not be allocated reads as 0.
double timer_seconds(hr_timer_t *timer) { return timer != nullptr ? timer_total(timer) / 1000000.0 : 0.0; }

// Commands that run inside another (the blocks of IF, the commands of an
// @file) are part of it.
int32_t command_depth = 0;
// qrun_interrupt_count as the running top-level command began.
uint32_t interrupts_before = 0;

}  // namespace

// The runner asks for the elapsed time through this pointer, so another function can take its
// place.
double (*qrun_timer_seconds)(hr_timer_t *timer) = timer_seconds;

int32_t qrun_make_command(int32_t type, const char *text, int32_t argc, char **argv) {
  // An IF cannot be made here because it is built over a condition, which hook_if_create does.
  if (type < QRUN_CMD_SQL || type > QRUN_CMD_ATTA || type == QRUN_CMD_IF) return -1;
  int32_t status = -1;
  qrun_cmd_t *cmd = build(static_cast<qrun_cmd_type_t>(type), text, argc, argv, &status);
  if (cmd == nullptr || status != 0) {
    delete cmd;
    qrun_syntax_error("");
    return -1;
  }
  // Inside an open IF the command is only stored and runs later with its block. Once the push
  // succeeds the block owns it, so it is deleted here only on failure.
  if (qrun_if_depth > 0) {
    auto *block = static_cast<qrun_ifcmd_t *>(qrun_if_stack[qrun_if_depth - 1]);
    if (block->push(cmd) != 0) {
      delete cmd;
      qrun_syntax_error("");
      return -1;
    }
    qrun_text_reset();
    qrun_show_prompt();
    return 0;
  }
  int32_t rc = qrun_run_command(cmd, nullptr);
  delete cmd;
  if (rc != 0) {
    // A failed command ends its parse, but its text must not stay behind: the
    // next statement would be sent with it in front.
    if (rc != -2) qrun_text_reset();
    return rc;
  }
  if (type == QRUN_CMD_SQL || type == QRUN_CMD_SPOOL) return 0;
  if (qrun_spool_file != nullptr) {
    qrun_print(qrun_cmd_text, 1);
  } else {
    qrun_text_reset();
  }
  return 0;
}

void qrun_format_time_taken(double t, char *buf, size_t size) {
  // Splits the seconds step by step: 3725.5 gives h = 1, m = 62 - 60 = 2, whole = 3720, s = 5 and
  // f = 0.5, printed as 1:2:5.500000.
  int32_t h = static_cast<int32_t>(t / 3600);
  int32_t m = static_cast<int32_t>(t / 60) - 60 * h;
  double whole = 60.0 * (60.0 * h + m);
  int32_t s = static_cast<int32_t>(t - whole);
  double f = t - (whole + s);
  int n = 0;
  if (f > 1) {
    n = snprintf(buf, size,
                 "Error in computing execution time time_usec should not be greater than 1 its value = %lf\n",
                 f);
    // n is where the time line starts. After a message that was cut or failed it goes back to 0,
    // so that the time line overwrites it and stays inside the buffer.
    if (n < 0 || static_cast<size_t>(n) >= size) n = 0;
  }
  snprintf(buf + n, size - n, "Time taken: %d:%d:%lf\n", h, m, s + f);
}

// What an interrupt left while no command ran (at the prompt, while typing)
// or after the last command's work belongs to no command: the quit flag and
// the connection's interrupt mark start afresh with each command.
void qrun_begin_command() {
  qrun_interrupt_settle();
  // Taken before the quit flag is cleared: an interrupt that falls between the two loses its flag
  // but still shows as a changed count.
  interrupts_before = qrun_interrupt_count.load();
  qrun_quit_flag = 0;
  qrun_rt_next_command();
}

bool qrun_command_interrupted() { return qrun_interrupt_count.load() != interrupts_before; }

// The quit flag is cleared before the test: an interrupt that comes after
// the test sets it again and stops the part that then runs.
bool qrun_part_may_run() {
  // With no command running there is nothing that an interrupt could have cut short.
  if (command_depth == 0) return true;
  qrun_quit_flag = 0;
  if (!qrun_command_interrupted()) return true;
  // Set again because the line above cleared it, so that code watching only the flag stops as
  // well.
  qrun_quit_flag = 1;
  return false;
}

void qrun_command_enter() {
  // Only the outermost command starts afresh. Nested ones keep its snapshot, so one interrupt ends
  // a whole script or block and not just the part that was running.
  if (command_depth == 0) qrun_begin_command();
  command_depth++;
}

void qrun_command_leave() {
  // Must pair with qrun_command_enter: a missing leave would make later top-level commands look
  // nested and carry over an old interrupt.
  if (command_depth > 0) command_depth--;
}

int32_t qrun_run_command(qrun_cmd_t *command, bool *result) {
  if (!qrun_part_may_run()) return -1;
  char *buffer = static_cast<char *>(os_calloc(QRUN_CMD_BUF_SIZE));
  if (buffer == nullptr) return -1;
  // The text is fetched before anything else happens, so a command that cannot give one leaves no
  // trace in the history.
  if (command->get_text(buffer) != 0) {
    os_free(buffer);
    return -1;
  }
  int32_t type = command->get_type();
  // The semicolon is added to the copy for history and echo; the statement is executed from the
  // command's own text. "select 1" has n = 8, so ';' goes to index 8 and the terminator to 9.
  if (type == QRUN_CMD_SQL) {
    size_t n = strlen(buffer);
    // A text that fills the buffer keeps its last character; the ';' is cut.
    if (n > 0 && buffer[n - 1] != ';') {
      if (n >= static_cast<size_t>(QRUN_CMD_BUF_SIZE - 1)) n = QRUN_CMD_BUF_SIZE - 2;
      buffer[n] = ';';
      buffer[n + 1] = '\0';
    }
  }
  // Every command starts with a fresh count of lines on the page.
  qrun_page_lines = 0;
  // Recorded before it runs, so a failing command is in the history too. Nothing is recorded while
  // qrun_pending_run is set.
  if (qrun_pending_run == nullptr && !skips_history(type)) hist_add(buffer);
  if (qrun_settings->echo) echo_command(buffer, 0);
  hr_timer_t *timer = nullptr;
  bool timed = type == QRUN_CMD_SQL && qrun_settings->timing;
  if (timed) {
    timer = static_cast<hr_timer_t *>(os_calloc(sizeof(hr_timer_t)));
    if (timer != nullptr) {
      timer_init(timer);
      timer_reset(timer);
      timer_start(timer);
    }
  }
  // Enter and leave frame the call with no return in between, which keeps the depth right even
  // when the body fails.
  qrun_command_enter();
  int32_t rc = command->execute(result);
  qrun_command_leave();
  if (type == QRUN_CMD_SAVE && qrun_pending_run == nullptr) hist_add(buffer);
  if (type == QRUN_CMD_SQL) {
    // The statement may have ended its transaction under AUTOCOMMIT, so the chosen isolation level
    // is set again for the next one.
    if (qrun_settings->autocommit) qrun_rt_set_isolation(qrun_settings->current_isolation, &qrun_sqlca);
    if (timed) {
      if (timer != nullptr) timer_stop(timer);
      char line[256];
      qrun_format_time_taken(qrun_timer_seconds(timer), line, sizeof line);
      qrun_print(line, 0);
    }
  }
  os_free(timer);
  os_free(buffer);
  return rc;
}

// ---- the parser's hooks ---------------------------------------------------------

namespace {

qrun_cmd_t *hook_if_create(uint8_t negate, const char *condition) {
  int32_t status = -1;
  auto *cond = new (std::nothrow) qrun_sqlcmd_t(condition, 0, nullptr, &status);
  if (cond == nullptr) return nullptr;
  if (status != 0) {
    delete cond;
    return nullptr;
  }
  auto *block = new (std::nothrow) qrun_ifcmd_t(negate, cond, &status);
  if (block == nullptr) {
    // If the block could not be allocated its constructor never ran, so the condition still
    // belongs to this function. Otherwise the block's destructor frees it.
    delete cond;
    return nullptr;
  }
  return block;
}

int hook_if_push(qrun_cmd_t *outer, qrun_cmd_t *inner) {
  // The cast is unchecked: the parser must pass an IF block as outer, while inner may be a command
  // of any type.
  return static_cast<qrun_ifcmd_t *>(outer)->push(inner);
}
int hook_if_start_else(qrun_cmd_t *cmd) { return static_cast<qrun_ifcmd_t *>(cmd)->start_else(); }
int hook_run_command(qrun_cmd_t *cmd) { return qrun_run_command(cmd, nullptr); }
int hook_get_text(qrun_cmd_t *cmd, char *buffer) { return cmd->get_text(buffer); }
void hook_delete(qrun_cmd_t *cmd) { delete cmd; }
int hook_make_command(qrun_cmd_type_t type, const char *text, int32_t argc, char **argv) {
  return qrun_make_command(type, text, argc, argv);
}
// Ends the input of a running command, such as a script, once it is interrupted. At the prompt the
// depth is 0 and typing goes on.
bool hook_input_ended() { return command_depth > 0 && qrun_command_interrupted(); }

}  // namespace

// Must run before the first text is parsed, since the parser creates, runs and deletes commands
// through these pointers.
void qrun_cmd_install_hooks() {
  qrun_parse_hooks.make_command = hook_make_command;
  qrun_parse_hooks.if_create = hook_if_create;
  qrun_parse_hooks.if_push = hook_if_push;
  qrun_parse_hooks.if_start_else = hook_if_start_else;
  qrun_parse_hooks.run_command = hook_run_command;
  qrun_parse_hooks.get_text = hook_get_text;
  qrun_parse_hooks.delete_command = hook_delete;
  qrun_parse_hooks.run_text = qrun_run_text;
  qrun_parse_input_ended = hook_input_ended;
  qrun_txn_install_hooks();
}
