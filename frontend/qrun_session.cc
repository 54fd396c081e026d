#include "frontend/qrun_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/db_esql_if.h"
#include "frontend/db_if.h"
#include "frontend/lang/qrun_lex.h"
#include "frontend/lang/qrun_parse.h"
#include "frontend/qrun_cmd.h"
#include "frontend/qrun_conn.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_file.h"
#include "frontend/qrun_history.h"
#include "frontend/qrun_interrupt.h"
#include "frontend/qrun_main.h"
#include "frontend/qrun_settings.h"
#include "frontend/qrun_sqlerr.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "frontend/qrun_txn.h"
#include "net/cm_rq_nethdl.h"
#include "public/generic/tpe_env.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"
#include "public/os/tpe_errcode.h"

namespace {

constexpr size_t SSL_VALUE_MAX = 255;
constexpr size_t PATH_BUF = 256;

void forget_password(char **password) {
  if (*password == nullptr) return;
  explicit_bzero(*password, strlen(*password));
  os_free(*password);
  *password = nullptr;
}

struct startup_args_t {
  ~startup_args_t() { forget_password(&password); }
  const char *script = nullptr;
  const char *user = nullptr;
  char *password = nullptr;  // a copy (os_strdup) of -a/-p; the argument itself is hidden
  const char *fetch_rows = nullptr;
  bool fetch_rows_given = false;
  const char *target = nullptr;
};

void invalid_option(int argc, char **argv) {
  fputs("\nInvalid  option!\n", qrun_errfp);
  qrun_usage(argc, argv);
}

// At start-up, before the command line is read: the help folder beside the
// program, in the design's '\' form.
void set_help_dir() {
  char path[PATH_BUF + 1] = {};
  ssize_t n = readlink("/proc/self/exe", path, PATH_BUF);
  if (n <= 0 || n >= static_cast<ssize_t>(PATH_BUF)) {
    fputs("Warning: Unable to determine QRUN base path. Now using the default TPE_HELPDIR setting.\n",
          stderr);
    return;
  }
  path[n] = '\0';
  char *cut = nullptr;
  for (char *p = path; *p != '\0'; p++) {
    if (*p == '/' || *p == '\\') cut = p;
  }
  if (cut != nullptr) *cut = '\0';
  char dir[PATH_BUF + 16];
  snprintf(dir, sizeof dir, "%s\\help_qrun", path);
  os_setenv("TPE_HELPDIR", dir);
}

// The process list shows the command line as it stands in memory: the value
// is copied and then overwritten in place, as database clients do. A later
// CONNECT without USING takes YV_PASSWD, never this value.
bool take_password(startup_args_t *a, char *arg) {
  char *copy = os_strdup(arg);
  if (copy == nullptr) {
    fputs("error(-30011): No Memory\n", qrun_errfp);
    program_exit(1);
    return false;
  }
  forget_password(&a->password);
  a->password = copy;
  for (char *c = arg; *c != '\0'; c++) *c = 'x';
  return true;
}

// The options, the -m value and the target with its "> file". Returns false
// when program_exit returned (a test's hook).
bool scan_command_line(int argc, char **argv, startup_args_t *a) {
  os_getopt_state_t st;
  qrun_ssl_value[0] = '\0';
  for (;;) {
    int32_t c = os_getopt(&st, argc, argv, "hs:u:a:p:wm:dnS:");
    if (c == -1) break;
    const char *v = os_getopt_arg(&st);
    switch (c) {
      case 'h':
        qrun_usage(argc, argv);
        return false;
      case 's':
        a->script = v != nullptr && v[0] != '\0' ? v : nullptr;
        break;
      case 'u':
        if (v == nullptr || v[0] == '\0') {
          qrun_usage(argc, argv);
          return false;
        }
        a->user = v;
        break;
      case 'a':
      case 'p':
        if (v == nullptr) {
          qrun_usage(argc, argv);
          return false;
        }
        if (!take_password(a, const_cast<char *>(v))) return false;
        break;
      case 'w':
        qrun_wide_option = 1;
        break;
      case 'm':
        a->fetch_rows = v;
        a->fetch_rows_given = true;
        break;
      case 'd':
        qrun_settings->print_results = 0;
        break;
      case 'n':
        qrun_prompt_on = 0;
        break;
      case 'S':
        if (v != nullptr && strlen(v) > SSL_VALUE_MAX) {
          qrun_usage(argc, argv);
          return false;
        }
        snprintf(qrun_ssl_value, sizeof qrun_ssl_value, "%s", v != nullptr ? v : "");
        break;
      default:
        invalid_option(argc, argv);
        return false;
    }
  }
  if (a->fetch_rows_given) {
    int32_t rows = qrun_check_fetch_rows(a->fetch_rows);
    if (rows <= 0) return false;
    qrun_settings->fetch_rows = rows;
  }
  int32_t i = os_getopt_index(&st);
  if (i < argc) a->target = argv[i++];
  if (i < argc) {
    const char *word = argv[i++];
    if (word[0] != '>') {
      invalid_option(argc, argv);
      return false;
    }
    const char *name = nullptr;
    if (word[1] == '\0') {
      if (i >= argc) {
        qrun_usage(argc, argv);
        return false;
      }
      name = argv[i];
    } else {
      // ">", one separating character, then the name.
      name = word[2] != '\0' ? word + 2 : "";
    }
    FILE *fp = fopen(name, "w");
    if (fp == nullptr) {
      fprintf(qrun_errfp, "Can't create file %s\n", name);
      program_exit(1);
      return false;
    }
    qrun_redirect_fp = qrun_outfp = qrun_errfp = fp;
    qrun_output_keep(fp);
  }
  return true;
}

// The script named on the command line becomes the input, before the
// connect; a name that is not a readable regular file ends the run.
qrun_file_t *open_script(char **argv, const char *path) {
  if (!os_is_regular_file(path)) {
    fprintf(qrun_errfp, "%s: Cannot open %s\n", argv[0], path);
    program_exit(1);
    return nullptr;
  }
  auto *file = new (std::nothrow) qrun_file_t();
  int32_t status = file == nullptr ? QRUN_ST_BAD_NAME : qrun_file_init(file, path, 0);
  if (status != 0) {
    fputs(status == QRUN_ST_NAME_TOO_LONG ? qrun_status_text(status) : "invalid file name\n", qrun_errfp);
    delete file;
    program_exit(1);
    return nullptr;
  }
  // A script that exists but cannot be read is named with the system's
  // reason; the reopen below would only say that it failed.
  FILE *probe = os_fopen(file->name, "r");
  if (probe == nullptr) {
    int reason = errno;
    fprintf(qrun_errfp, "%s: Cannot open %s: %s\n", argv[0], path, strerror(reason));
    delete file;
    program_exit(1);
    return nullptr;
  }
  fclose(probe);
  if (assign_fp(file, &QRUN_in, "r") == nullptr) {
    qrun_file_release(file);
    delete file;
    return nullptr;
  }
  return file;
}

// The options text of the start-up connect. The parts are unbounded
// (YV_DB_OPTIONS above all); the connect refuses a text over 512 characters,
// so it is built on the heap first.
char *build_options() {
  char charset[256] = {};
  tpe_get_charset_name(charset, sizeof charset);
  const char *extra = os_getenv("YV_DB_OPTIONS");
  if (extra == nullptr) extra = "";
  char ssl[QRUN_SSL_ITEM_SIZE];
  qrun_ssl_item(ssl);
  size_t size = strlen(charset) + strlen(extra) + strlen(ssl) + 64;
  char *text = static_cast<char *>(os_calloc(size));
  if (text == nullptr) return nullptr;
  snprintf(text, size, "YV_CHARSET_NAME=%s:CONN_OPT=%s%s", charset, extra, ssl);
  return text;
}

// A terminal read that ended: ^D clears and reads on, a terminal that hung
// up ends the session like piped input.
bool terminal_gone(FILE *in) {
  if (ferror(in)) return true;
  struct pollfd p = {fileno(in), POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return true;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A RUN file left pending by the input's last line still runs (and its
// temporary file goes) although that input is already at its end. A read
// error ends a script or piped input as its end would: reading on would
// only fail again.
void input_loop() {
  while (qrun_pending_run != nullptr || qrun_interactive || (!feof(QRUN_in) && !ferror(QRUN_in))) {
    if (qrun_pending_run != nullptr) {
      qrun_run_pending_file();
      continue;
    }
    int rc = QRUN_parse();
    if (qrun_lex_end_interrupt()) {
      // Ctrl-C while a command was being typed: none of it stays, and a
      // fresh prompt comes on a line of its own.
      qrun_discard_typed();
      fputs("\n", qrun_outfp);
      qrun_show_prompt();
      continue;
    }
    if (rc == -2 && qrun_pending_run == nullptr) break;
    if (qrun_interactive && qrun_edit_gone()) break;
    if (qrun_interactive && feof(QRUN_in)) {
      if (terminal_gone(QRUN_in)) break;
      clearerr(QRUN_in);
    }
  }
}

void end_script(qrun_file_t *script) {
  qrun_begin_command();
  qrun_end_session_txn();
  if (script->fp != nullptr) qrun_lex_forget_stream(script->fp);
  if (QRUN_in == script->fp) QRUN_in = stdin;
  qrun_file_release(script);
  delete script;
  if (qrun_error_count > 0) fprintf(qrun_errfp, "Nr of errors detected = %d\n", qrun_error_count);
}

// A standard descriptor that the caller closed would be taken by the first
// file or socket qrun opens: commands would be read from the server's
// connection, or report text written into it. Each closed one is opened on
// /dev/null, the lowest first, so that each open lands on its own number.
void open_closed_std_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

}  // namespace

int32_t (*qrun_make_db_if)(db_if_t **out) = db_esql_if_create;

int qrun_main(int argc, char **argv) {
  open_closed_std_descriptors();
  qrun_buffer_output();
  // Standard output is the user's report: an internal PANIC report belongs
  // with the other diagnostics.
  tpe_panic_to_stderr(true);
  netlib_startup();
  cm_rq_nethdl_install();
  os_enable_printf_count();
  qrun_errfp = stderr;
  qrun_outfp = stdout;
  // A write past the file-size limit then fails with EFBIG like any other
  // write error (the spool reports it) instead of ending the session.
  signal(SIGXFSZ, SIG_IGN);

  qrun_history_init(qrun_history);
  qrun_spool_file = nullptr;
  static qrun_settings_t settings;
  qrun_settings = qrun_settings_init(&settings);
  qrun_cmd_install_hooks();

  set_help_dir();
  if (argc < 2) {
    qrun_usage(argc, argv);
    return 1;
  }
  startup_args_t a;
  if (!scan_command_line(argc, argv, &a)) return 1;

  qrun_make_db_if(&qrun_db_if);
  static qrun_conn_table_t table;
  qrun_conn_table_init(&table, qrun_db_if);
  qrun_conn_table = &table;

  qrun_file_t *script = nullptr;
  if (a.script != nullptr) {
    script = open_script(argv, a.script);
    if (script == nullptr) return 1;
  }
  qrun_interrupt_start();
  qrun_lex_terminal_getc = qrun_terminal_getc;
  qrun_main_input = QRUN_in;
  qrun_interrupt_set_terminal(qrun_main_input);
  if (script == nullptr) print_version_banner(argv[0]);

  const char *database = a.target != nullptr && a.target[0] != '\0' ? a.target : tpe_get_dbname(nullptr);
  if (database == nullptr) return 1;
  char env_user[OS_ENV_NAME_MAX + 1] = {};
  const char *user = a.user;
  if (user == nullptr) {
    if (tpe_get_env_user(database, env_user) != 0) {
      fputs("error(-20088): Invalid user name\n", qrun_errfp);
      program_exit(1);
      return 1;
    }
    if (env_user[0] == '\0') {
      qrun_usage(argc, argv);
      return 1;
    }
    user = env_user;
  }
  char env_password[OS_ENV_NAME_MAX + 1] = {};
  const char *password = a.password;
  if (password == nullptr) {
    if (tpe_get_env_password(database, user, env_password) != 0) env_password[0] = '\0';
    password = env_password;
  }
  char *options = build_options();
  qrun_connect(qrun_conn_table, database, database, user, password, options != nullptr ? options : "",
               &qrun_sqlca);
  os_free(options);
  forget_password(&a.password);
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
    program_exit(1);
    return 1;
  }

  qrun_set_isolation(1);
  qrun_settings->default_isolation = qrun_settings->current_isolation = 1;
  qrun_settings->autocommit = 1;
  if (qrun_cur_conn != nullptr && qrun_db_if != nullptr) qrun_db_if->set_autocommit(qrun_cur_conn, true);
  qrun_apply_sql_conf();
  qrun_report_reset();

  qrun_load_idcase();
  if (qrun_sqlca.sqlcode != 0) {
    qrun_show_sql_error();
    program_exit(1);
    return 1;
  }

  // Lines typed at a terminal are edited before the scanner reads them;
  // the editor draws the prompts, so it starts before the first one.
  if (QRUN_in == stdin && qrun_is_terminal(QRUN_in))
    qrun_edit_start(QRUN_in, qrun_outfp, qrun_wait_terminal_fd);
  qrun_show_prompt();
  qrun_interactive = qrun_is_terminal(QRUN_in) ? 1 : 0;
  input_loop();

  if (script != nullptr) end_script(script);
  qrun_disconnect(qrun_conn_table, QRUN_DISC_ALL, nullptr, &qrun_sqlca);
  if (qrun_sqlca.sqlcode != 0 && qrun_sqlca.sqlcode != TPE_ERR_NO_ACTIVE_CONN) {
    fprintf(qrun_errfp, "error: %d\n", qrun_sqlca.sqlcode);
  }
  if (qrun_redirect_fp != nullptr) {
    qrun_output_forget(qrun_redirect_fp);
    fclose(qrun_redirect_fp);
    qrun_redirect_fp = nullptr;
    qrun_outfp = stdout;
    qrun_errfp = stderr;
  }
  program_exit(0);
  return 0;
}
