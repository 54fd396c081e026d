// Operating-system layer: option scanner, banner, environment credentials,
// file wrappers, signals, version, error texts, program exit.
#include "public/os/os_sys.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

// glibc's XSI strerror_r: fails on an unknown number instead of inventing a
// text, as the system table lookup it stands in for does.
extern "C" int __xpg_strerror_r(int errnum, char *buf, size_t buflen);

// --- option scanner ---------------------------------------------------------

int32_t os_getopt(os_getopt_state_t *state, int32_t argc, char *const *argv, const char *letters) {
  // Each call handles one word and moves the index past it. With letters "a:b" and the words prog,
  // -afile, -b, x, starting at index 1, it returns 'a' with argument "file", then 'b', then -1
  // with the index resting on x. Only the first letter of a word counts, so "-bc" gives 'b' and
  // the rest is ignored.
  if (!state || !argv) return -1;
  int32_t i = state->index;
  if (i < 0 || i > argc - 1 || !argv[i] || argv[i][0] != '-') return -1;
  const char *word = argv[i];
  char c = word[1];
  state->argument = nullptr;
  const char *p = letters ? letters : "";
  while (*p && (*p == ':' || *p != c)) p++;
  if (!*p || c == '\0') {  // unknown letter, or a lone '-'
    // An unknown letter is returned just like a known one, so the caller has to recognise it; a
    // lone '-' returns 0.
    state->index = i + 1;
    return static_cast<unsigned char>(c);
  }
  if (p[1] != ':') {
    state->index = i + 1;
    return static_cast<unsigned char>(c);
  }
  if (word[2] != '\0') {
    state->argument = word + 2;
    state->index = i + 1;
  } else if (i + 1 <= argc - 1 && argv[i + 1]) {
    // The next word is taken as the argument even when it begins with '-'.
    state->argument = argv[i + 1];
    state->index = i + 2;
  } else {
    // The argument is missing because the words have run out. The letter is returned all the same
    // and argument stays null, which the caller must check.
    state->index = i + 1;
  }
  return static_cast<unsigned char>(c);
}

const char *os_getopt_arg(const os_getopt_state_t *state) { return state ? state->argument : nullptr; }
int32_t os_getopt_index(const os_getopt_state_t *state) { return state ? state->index : 0; }
void os_getopt_reset(os_getopt_state_t *state) {
  // Index 1 skips the program name in argv[0].
  if (state) state->index = 1;
}

// --- version and banner -----------------------------------------------------

static const char version_text[] = "1.0.0 (linux)";
static const char product_name[] = "b-quillPX SQL";
static const char notice_line3[] = "(c) Copyright Vandrel";
static const char notice_line4[] = "All rights reserved.";

const char *os_version_text() { return version_text; }

const char *os_product_text() {
  // The terminators counted by the two sizeof terms already make room for the blank and the final
  // zero.
  static char text[sizeof product_name + sizeof version_text + 1];
  snprintf(text, sizeof text, "%s %s", product_name, version_text);
  return text;
}

const char *os_service_display_name() { return "SQL Server"; }
const char *os_product_reg_path() { return "Vandrel\\b-quillPX SQL"; }

void print_version_banner(const char *program_path) {
  if (!program_path) return;
  // Both separators count, so "c:\bin\qrun" and "/bin/qrun" give "qrun"; a path that ends in a
  // separator gives an empty name.
  const char *name = program_path;
  for (const char *p = program_path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  char line1[112];
  char line3[112];
  char line4[112];
  // A long program name is cut to the line's buffer.
  snprintf(line1, sizeof line1, "%s/%s Version %s", "Vandrel", name, version_text);
  snprintf(line3, sizeof line3, "%45s", notice_line3);
  snprintf(line4, sizeof line4, "%45s", notice_line4);
  // Half the difference in length centres line1 over the notice lines, which are padded to 45. For
  // a program called qrun line1 has 34 characters, so n is (45 - 34) / 2 = 5 and five blanks go
  // before it. A width of 0 still prints one blank.
  int n = (static_cast<int>(strlen(line4)) - static_cast<int>(strlen(line1))) / 2;
  fprintf(stderr, "\n\n\t\t%*c%s", n, ' ', line1);
  fprintf(stderr, "\n\t\t%s", "");
  fprintf(stderr, "\n\t\t%s", line3);
  fprintf(stderr, "\n\t\t%s", line4);
  fprintf(stderr, "\n\n");
}

// --- user and password ------------------------------------------------------

static int32_t env_credential(const char *var, int32_t err, char *out) {
  const char *v = os_getenv(var);
  // A value that is too long fails with the same code as a missing one, and out is left untouched.
  // On success out must have room for OS_ENV_NAME_MAX characters and the terminator.
  if (!v || strlen(v) > static_cast<size_t>(OS_ENV_NAME_MAX)) return err;
  if (!out) return err;
  memcpy(out, v, strlen(v) + 1);
  return 0;
}

int32_t tpe_get_env_user(const char *, char *out) {
  return env_credential("YV_USER", TPE_ERR_INVALID_USER, out);
}

int32_t tpe_get_env_password(const char *, const char *, char *out) {
  return env_credential("YV_PASSWD", TPE_ERR_ACCESS_DENIED, out);
}

// --- paths and files --------------------------------------------------------

char *os_native_path(char *path) {
  if (!path) return path;
  for (char *p = path; *p; p++)
    if (*p == '\\') *p = '/';
  return path;
}

// The separators are changed in a private copy, so the caller's path keeps its backslashes. The
// copy lives as long as this object, and name is null when no copy could be made.
os_native_name_t::os_native_name_t(const char *path) { name = os_native_path(os_strdup(path)); }
os_native_name_t::~os_native_name_t() { os_free(name); }

FILE *os_fopen(const char *path, const char *mode) {
  os_native_name_t n(path);
  if (!n.name || !mode) {
    // A usable name means that the mode was missing; with no name, a given path points to
    // exhausted memory and a null path gives EFAULT.
    errno = n.name ? EINVAL : (path ? ENOMEM : EFAULT);
    return nullptr;
  }
  return fopen(n.name, mode);
}

int32_t os_unlink(const char *path) {
  os_native_name_t n(path);
  if (!n.name) return -1;
  // Unlike unlink, remove also deletes an empty directory.
  return remove(n.name);
}

int32_t os_is_regular_file(const char *path) {
  os_native_name_t n(path);
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one.
  if (!n.name || stat(n.name, &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? 1 : 0;
}

int32_t os_isatty(int fd) { return isatty(fd); }
int32_t os_fileno(FILE *stream) { return stream ? fileno(stream) : -1; }

// --- system version, signals, printf ----------------------------------------

int32_t os_get_version(int32_t *major, int32_t *minor) {
  if (major) *major = 6;
  if (minor) *minor = 1;
  return 0;
}

os_sighandler_t os_signal(int32_t sig, os_sighandler_t handler) {
  if (sig == OS_SIGNAL_IGNORED) return nullptr;
  return signal(sig, handler);
}

int32_t os_sighold(int32_t) { return 0; }
int32_t os_sigrelse(int32_t) { return 0; }
int32_t os_enable_printf_count() { return 0; }

// --- errors -----------------------------------------------------------------

static char error_text[OS_ERROR_TEXT_SIZE];

// The classified numbers stand for errno values; give them their system text.
static int errno_for(uint32_t code) {
  switch (code) {
    case OS_ERR_WOULDBLOCK:
      return EAGAIN;
    case OS_ERR_CONNRESET:
      return ECONNRESET;
    case OS_ERR_TIMEDOUT:
      return ETIMEDOUT;
    case OS_ERR_CONNREFUSED:
      return ECONNREFUSED;
    case OS_ERR_INTERRUPTED:
      return EINTR;
    default:
      // Other codes are taken to be errno values already.
      return static_cast<int>(code);
  }
}

const char *os_error_text(uint32_t code) {
  // The text lives in one static buffer, so a caller that needs it beyond the next call must copy
  // it.
  int rc = __xpg_strerror_r(errno_for(code), error_text, sizeof error_text);
  if (rc != 0) {
    snprintf(error_text, sizeof error_text, "No Error Message Available for error# %d, %d\n",
             static_cast<int>(code), rc);
  }
  return error_text;
}

int32_t os_report_error(const char *tag, const char *fmt, ...) {
  // Read before any output, so that the printing below cannot change which error is reported.
  uint32_t code = os_last_error();
  fprintf(stderr, "%s: ", tag ? tag : "");
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
  }
  // The result covers this last piece only, not the tag and the message before it.
  return fprintf(stderr, " %s\n", os_error_text(code));
}

void os_perror(const char *text) { perror(text); }

// --- process ----------------------------------------------------------------

static void default_exit(int status) { exit(status); }
static os_exit_fn_t exit_fn = default_exit;

// Null restores the default, so exit_fn is never null and os_program_exit can call it unchecked. A
// replacement that returns makes os_program_exit return as well.
void os_set_program_exit(os_exit_fn_t fn) { exit_fn = fn ? fn : default_exit; }
void os_program_exit(int status) { exit_fn(status); }

int32_t os_getpid() { return static_cast<int32_t>(getpid()); }

enum : uint32_t { OS_ERR_INSUFFICIENT_BUFFER = 122 };

uint32_t os_get_module_file_name(void *, char *buf, uint32_t size) {
  if (!buf || size == 0) {
    os_set_last_error(OS_ERR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char path[4096];
  // readlink adds no terminator; the count it returns is the length, and the zero is written after
  // the copy into buf.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    os_set_last_error_errno();
    buf[0] = '\0';
    return 0;
  }
  size_t len = static_cast<size_t>(n);
  // A cut name returns size itself, while a complete one returns less. With size 8 and a
  // 20-character path, buf gets 7 characters and a zero, and the result is 8.
  if (len >= size) {
    memcpy(buf, path, size - 1);
    buf[size - 1] = '\0';
    os_set_last_error(OS_ERR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buf, path, len);
  buf[len] = '\0';
  return static_cast<uint32_t>(len);
}

uint32_t os_get_short_path_name(const char *path, char *buf, uint32_t size) {
  os_native_name_t n(path);
  struct stat st;
  if (!n.name || stat(n.name, &st) != 0) {
    os_set_last_error(path ? os_error_from_errno(errno) : static_cast<uint32_t>(EINVAL));
    return 0;
  }
  size_t len = strlen(path);
  // Here the result is the size needed, terminator included, and buf is not written: a
  // 10-character path with size 8 returns 11, while with room enough it returns 10. The caller
  // tells the cases apart by comparing with size.
  if (!buf || len + 1 > size) return static_cast<uint32_t>(len + 1);
  memcpy(buf, path, len + 1);
  return static_cast<uint32_t>(len);
}

int32_t os_sleep(int32_t seconds) {
  if (seconds > 0) {
    struct timespec ts = {seconds, 0};
    // When a signal interrupts the sleep, nanosleep stores the time left in ts, so the next try
    // waits only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  return seconds;
}

int32_t os_sleep_ms(int32_t milliseconds) {
  if (milliseconds > 0) {
    // 1500 milliseconds become 1 second and 500,000,000 nanoseconds; the split keeps the second
    // field below one second, as nanosleep requires.
    struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  return milliseconds;
}

void os_thread_exit(int32_t code) {
  // Code 1 ends just the calling thread, and pthread_exit does not return; any other code reaches
  // abort and ends the whole process.
  if (code == 1) pthread_exit(reinterpret_cast<void *>(static_cast<intptr_t>(1)));
  abort();
}
