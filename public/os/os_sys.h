// The operating-system layer the rest of the system calls: option scanning,
// the version banner, user and password from the environment, file and stream
// wrappers, signals, the system version, error texts and the program-exit hook.
//
// Paths: every text in the system keeps '\' as its separator; os_native_path is
// the one place that turns it into '/', and every wrapper here that hands a name
// to the file system goes through it. Nothing here is locked: the process-wide
// buffers (error text, banner) belong to the main thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "public/os/tpe_errcode.h"

// --- option scanner ---------------------------------------------------------

// One scan over the command line, owned by the caller.
struct os_getopt_state_t {
  int32_t index = 1;               // next argument word to look at
  const char *argument = nullptr;  // value of the last option that takes one
};

// Returns the next option letter, or -1 when the word at the index is missing,
// null or does not begin with '-' (the index then stays on it). Only the one
// character after '-' is an option letter: "-hd" is 'h' with "d" ignored. An
// unknown letter comes back as it is, a lone "-" as 0. A letter followed by ':'
// in `letters` takes a value: the rest of its word, else the next word (which
// is then consumed), else none.
int32_t os_getopt(os_getopt_state_t *state, int32_t argc, char *const *argv, const char *letters);
const char *os_getopt_arg(const os_getopt_state_t *state);
int32_t os_getopt_index(const os_getopt_state_t *state);

// Kept for callers outside the tool; no road of qrun calls this.
void os_getopt_reset(os_getopt_state_t *state);

// --- version and banner -----------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
// The version number followed by a build tag in parentheses.
const char *os_version_text();
// The product name followed by the version text (a static buffer).
const char *os_product_text();
const char *os_service_display_name();

// The product's key below SOFTWARE in the registry.
const char *os_product_reg_path();

// Writes the banner to standard error; nothing for a null path. The program
// name is the text after the path's last '\' or '/'.
void print_version_banner(const char *program_path);

// --- user and password ------------------------------------------------------

enum : int32_t {
  OS_ENV_NAME_MAX = 64,  // longest accepted user name or password
};

// YV_USER into out (at least OS_ENV_NAME_MAX + 1 bytes); -20088 and out
// untouched when it is unset or longer than 64 characters. The database name
// is not used.
int32_t tpe_get_env_user(const char *dbname, char *out);
// The same over YV_PASSWD with -20228.
int32_t tpe_get_env_password(const char *dbname, const char *user, char *out);

// --- paths and files --------------------------------------------------------

// Turns every '\' of path into '/' in place and returns path (null stays null).
char *os_native_path(char *path);

// A native copy of a design path for one file-system call. `name` is null when
// the path is null or memory runs out.
struct os_native_name_t {
  char *name = nullptr;
  explicit os_native_name_t(const char *path);
  os_native_name_t(const os_native_name_t &) = delete;
  os_native_name_t &operator=(const os_native_name_t &) = delete;
  ~os_native_name_t();
};

// Opens a design path with fopen.
FILE *os_fopen(const char *path, const char *mode);
int32_t os_unlink(const char *path);
// 1 when stat succeeds and path is a regular file, else 0.
int32_t os_is_regular_file(const char *path);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t os_isatty(int fd);
int32_t os_fileno(FILE *stream);

// --- system version, signals, printf ----------------------------------------

// Always major 6, minor 1.
int32_t os_get_version(int32_t *major, int32_t *minor);

typedef void (*os_sighandler_t)(int);
enum : int32_t { OS_SIGNAL_IGNORED = 20 };  // accepted and ignored: nothing installed, result null
os_sighandler_t os_signal(int32_t sig, os_sighandler_t handler);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t os_sighold(int32_t sig);
int32_t os_sigrelse(int32_t sig);

// "%n" is always available here; kept so start-up reads as designed. Returns 0.
int32_t os_enable_printf_count();

// --- errors -----------------------------------------------------------------

enum : int32_t { OS_ERROR_TEXT_SIZE = 127 };

// Fills the process-wide error-text buffer with the system's text for code and
// returns it; an unknown code gives "No Error Message Available for error# ...".
const char *os_error_text(uint32_t code);
// "tag: " and the formatted message, then " <text of the last error>\n", all on
// standard error; returns the count of that last write.
int32_t os_report_error(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Kept for callers outside the tool; no road of qrun calls this.
void os_perror(const char *text);

// --- process ----------------------------------------------------------------

// The front end's program_exit. The default calls exit(status). When a test
// installs a hook that returns, the caller that asked to exit returns its
// failure value instead.
typedef void (*os_exit_fn_t)(int status);
void os_set_program_exit(os_exit_fn_t fn);  // null restores the default
void os_program_exit(int status);

int32_t os_getpid();

// Kept for callers outside the tool; no road of qrun calls these.
// The program's own path (the module handle is ignored: there is one module)
// into buf of size bytes: its length; a path that does not fit is cut to
// size - 1 characters, the result is size and the last error 122 (buffer too
// small); 0 with the last error set on failure.
uint32_t os_get_module_file_name(void *module, char *buf, uint32_t size);
// The short form of an existing path, which here is the path itself, into buf:
// its length; when it does not fit, the size it needs (terminator included)
// and buf untouched; 0 with the last error set when the path does not exist.
uint32_t os_get_short_path_name(const char *path, char *buf, uint32_t size);

// Kept for callers outside the tool; no road of qrun calls these.
// Sleeps when the argument is positive; returns it.
int32_t os_sleep(int32_t seconds);
int32_t os_sleep_ms(int32_t milliseconds);
// Code 1 ends the calling thread with exit code 1; any other code aborts.
void os_thread_exit(int32_t code);
