// Logging and panic reports.
#include "public/generic/tpe_log.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "public/generic/tpe_env.h"
#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/os_mutex.h"
#include "public/os/os_sys.h"
#include "public/os/os_timer.h"
#include "public/os/tpe_errcode.h"

// --- module names -----------------------------------------------------------

const char *const tpe_module_names[TPE_MODULE_COUNT] = {
    "TPL", "INDEX", "PTPL", "LCK",  "LOG", "CACHE", "SEG",     "FILE",     "DSL",     "EM",
    "SHM", "TRANS", "UUID", "DTM",  "SSM", "PSR",   "OPT",     "XEC",      "DDM",     "AUTH",
    "SHD", "VM",    "COMM", "SNAP", "SM",  "COST",  "MID_CSM", "MID_I18N", "MID_IDNT"};

// Callers without a module of their own can pass -1, as dls_append does, and are reported as
// TPEUTIL.
const char *tpe_module_name(int32_t index) {
  if (index < 0 || index >= TPE_MODULE_COUNT) return "TPEUTIL";
  return tpe_module_names[index];
}

// --- message-I/O objects ----------------------------------------------------

// The thread id with the per-thread switch on, else the process id.
static int32_t log_caller_id() {
  return tpe_sql_thread_enabled() ? static_cast<int32_t>(os_get_thread_id()) : os_getpid();
}

// TPE_LOG's value, else TPEROOT's, else empty, then "\" and the name: false
// when the path does not fit.
static bool log_file_path(char *path, const char *name, bool add_id) {
  // Only an unset variable falls through to the next choice; TPE_LOG set to an empty text still
  // wins over TPEROOT.
  const char *dir = os_getenv("TPE_LOG");
  if (!dir) dir = os_getenv("TPEROOT");
  if (!dir) dir = "";
  int n = add_id ? snprintf(path, TPE_LOG_PATH_SIZE, "%s\\%s_%d", dir, name, log_caller_id())
                 : snprintf(path, TPE_LOG_PATH_SIZE, "%s\\%s", dir, name);
  // snprintf answers the length the whole path needs, so 256 already means that the last character
  // was cut.
  return n >= 0 && n < TPE_LOG_PATH_SIZE;
}

yv_sql_msg_io_t::yv_sql_msg_io_t() : fp(stdout) {}

// On failure fp stays null, and every later write through this class answers -1.
yv_sql_msg_io_t::yv_sql_msg_io_t(int32_t *status) {
  char path[TPE_LOG_PATH_SIZE];
  int32_t err = 0;
  if (!log_file_path(path, "sql_server.log", false)) {
    err = ENAMETOOLONG;
  } else {
    fp = os_fopen(path, "a");
    if (!fp) err = errno;
  }
  if (status) *status = err;
}

yv_sql_msg_io_t::~yv_sql_msg_io_t() { close_stream(); }

// Clearing fp makes a repeated call do nothing. This matters because the derived destructor calls
// it and then the base destructor calls it again.
void yv_sql_msg_io_t::close_stream() {
  if (fp && fp != stdout) fclose(fp);
  fp = nullptr;
}

int32_t yv_sql_msg_io_t::reopen(const char *name, int32_t add_id) {
  // An object whose open failed stays without a stream: a later reopen answers 0 here and opens
  // nothing.
  if (!fp) return 0;
  // Standard output is not ours to close: the object only lets go of it.
  if (fp != stdout && fclose(fp) != 0) {
    // A stream may not be used after fclose, even a failing one, so the pointer is dropped before
    // returning.
    fp = nullptr;
    return -1;
  }
  fp = nullptr;
  char path[TPE_LOG_PATH_SIZE];
  if (!name || !log_file_path(path, name, add_id != 0)) return -1;
  fp = os_fopen(path, "a");
  return fp ? 0 : errno;
}

// The length is not a limit: the whole text is written, and only then is the count compared with
// it. A mismatch gives -1 without a flush.
int32_t yv_sql_msg_io_t::write(const char *text, int32_t length) {
  if (!text) return 0;
  if (!fp) return -1;
  int n = fprintf(fp, "%s", text);
  if (n != length) return -1;
  fflush(fp);
  return 0;
}

// Each part is appended at offset n, in the order timestamp, id, prefix. With only the id on, id
// 1234 and prefix "x: " give "1234, x: " and length 9. On failure *length is not set, so callers
// must test the result first.
int32_t yv_sql_msg_io_t::header(char *buf, int32_t capacity, int16_t *length) {
  if (!buf || capacity <= 0 || !length) return -1;
  buf[0] = '\0';
  int32_t n = 0;
  if (timestamp_flag) {
    tpe_time_t t;
    tpe_date_t d;
    if (tpe_get_current_time(&t) != 0 || tpe_get_current_date(&d) != 0) return TPE_LOG_ERR_DATE;
    n = snprintf(buf, static_cast<size_t>(capacity), "%d/%d/%d/ %d:%d:%d, ", d.year, d.month, d.day, t.hour,
                 t.minute, t.second);
    if (n < 0 || n >= capacity) return -1;
  }
  if (id_flag) {
    int m = snprintf(buf + n, static_cast<size_t>(capacity - n), "%d, ", log_caller_id());
    // A part that exactly fills the remaining space has already lost its last character to the
    // terminator, so equality counts as a failure.
    if (m < 0 || m >= capacity - n) return -1;
    n += m;
  }
  int m = snprintf(buf + n, static_cast<size_t>(capacity - n), "%s", prefix);
  if (m < 0 || m >= capacity - n) return -1;
  *length = static_cast<int16_t>(n + m);
  return 0;
}

int32_t yv_sql_msg_io_t::set_format(uint8_t timestamp, uint8_t id, const char *text) {
  timestamp_flag = timestamp;
  id_flag = id;
  snprintf(prefix, sizeof prefix, "%s", text ? text : "");
  return 0;
}

FILE *yv_sql_msg_io_t::stream() { return fp; }

int32_t yv_sql_msg_io_t::not_supported() { return -1; }

// The base's default constructor has already chosen standard output. Nothing is opened here, so
// the status can only be 0.
tools_sql_msg_io_t::tools_sql_msg_io_t(int32_t *status) {
  if (status) *status = 0;
}

tools_sql_msg_io_t::~tools_sql_msg_io_t() { close_stream(); }

// A zero length makes vlog format its text from the start of the buffer.
int32_t tools_sql_msg_io_t::header(char *buf, int32_t capacity, int16_t *length) {
  if (buf && capacity > 0) buf[0] = '\0';
  if (length) *length = 0;
  return 0;
}

int32_t tools_sql_msg_io_t::zero_length(int16_t *out) {
  if (out) *out = 0;
  return 0;
}

// --- loggers ----------------------------------------------------------------

int32_t tpe_log_parse_level(const char *value) {
  if (!value) return 0;
  if (strcmp(value, "LOG_1") == 0) return 1;
  if (strcmp(value, "LOG_2") == 0) return 2;
  if (strcmp(value, "LOG_3") == 0) return 3;
  return 0;
}

// The environment is read once, here; changing TPELOGLEVEL later does not affect an existing
// logger.
sql_msg_logger_t::sql_msg_logger_t(yv_sql_msg_io_t *msg_io)
    : level(tpe_log_parse_level(os_getenv("TPELOGLEVEL"))), io(msg_io) {}

// The object is deleted through its virtual destructor, so it must come from new and must not be
// shared between loggers.
sql_msg_logger_t::~sql_msg_logger_t() {
  delete io;
  io = nullptr;
}

// Header and text are built in one buffer and handed over in a single write. A line above the
// logger's level is dropped and still counts as success.
int32_t sql_msg_logger_t::vlog(int32_t lvl, const char *fmt, va_list ap) {
  if (lvl > level) return 0;
  if (!io || !fmt) return -1;
  char buf[TPE_LOG_LINE_SIZE];
  int16_t hlen = 0;
  int32_t rc = io->header(buf, TPE_LOG_LINE_SIZE, &hlen);
  if (rc != 0) return rc;
  if (hlen < 0) return -1;
  // A header of 24 characters leaves 33000 bytes, which is 32999 characters of text and the
  // terminator. A longer line is refused whole, not cut.
  int32_t room = TPE_LOG_LINE_SIZE - hlen;  // formatted characters + terminator
  int n = vsnprintf(buf + hlen, static_cast<size_t>(room), fmt, ap);
  if (n < 0 || n >= room) return -1;
  return io->write(buf, hlen + n);
}

int32_t sql_msg_logger_t::log(int32_t lvl, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32_t rc = vlog(lvl, fmt, ap);
  va_end(ap);
  return rc;
}

// The header and the text are written separately, so the text is not bound by the line buffer's
// size. The header must fit 256 bytes with its terminator, or nothing is written.
int32_t sql_msg_logger_t::put_text(int32_t lvl, const char *text) {
  if (lvl > level) return 0;
  if (!io) return -1;
  char head[256];
  int16_t hlen = 0;
  int32_t rc = io->header(head, sizeof head, &hlen);
  if (rc != 0) return rc;
  rc = io->write(head, hlen);
  if (rc != 0) return rc;
  return io->write(text, text ? static_cast<int32_t>(strlen(text)) : 0);
}

// There is nothing left to do here, as yv_sql_msg_io_t::write flushes after each complete write.
int32_t sql_msg_logger_t::flush() { return 0; }

// --- registry ---------------------------------------------------------------

tpe_logger_entry_t tpe_logger_table[TPE_LOG_TABLE_SIZE];

int32_t tpe_log_thread_key() {
  // With the per-thread switch off, all threads share key 0 and therefore one logger.
  return tpe_sql_thread_enabled() ? static_cast<int32_t>(os_get_thread_id()) : 0;
}

int32_t tpe_log_register(sql_msg_logger_t *logger, int32_t key) {
  for (auto &e : tpe_logger_table) {
    if (e.used != 0) continue;
    e.logger = logger;
    e.key = key;
    e.used = 1;
    return 0;
  }
  return TPE_ERR_INTERNAL;
}

// Only keys are compared. A free entry has key 0, so a search for key 0 can stop at a free entry;
// callers must check used before relying on the result.
static tpe_logger_entry_t *log_entry_of_caller() {
  int32_t key = tpe_log_thread_key();
  for (auto &e : tpe_logger_table)
    if (e.key == key) return &e;
  return nullptr;
}

int32_t tpe_log_find(sql_msg_logger_t **out) {
  tpe_logger_entry_t *e = log_entry_of_caller();
  if (!e || !e->used) return -1;
  if (out) *out = e->logger;
  return 0;
}

// The logger itself is not deleted, because the table does not own it; whoever registered it still
// has to release it.
int32_t tpe_log_unregister() {
  tpe_logger_entry_t *e = log_entry_of_caller();
  if (!e || !e->used) return TPE_ERR_INTERNAL;
  e->used = 0;
  e->key = 0;
  e->logger = nullptr;
  return 0;
}

// --- the entry points -------------------------------------------------------

int tpe_vlog(int32_t level, const char *fmt, va_list ap) {
  sql_msg_logger_t *logger = nullptr;
  // The logger's different error codes are all reduced to -1 here. Only one of the two roads
  // consumes ap, so no copy of it is needed.
  if (tpe_log_find(&logger) == 0 && logger) return logger->vlog(level, fmt, ap) != 0 ? -1 : 0;
  if (!fmt) return -1;
  char buf[TPE_LOG_PLAIN_SIZE];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  // The limit is one below what the buffer holds: 32766 characters are printed, 32767 are refused.
  if (n < 0 || n >= TPE_LOG_PLAIN_SIZE - 1) return -1;
  fputs(buf, stdout);
  // The result is -1 even though the line was printed, which tells the caller that no logger was
  // found.
  return -1;
}

int tpe_log(int32_t level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = tpe_vlog(level, fmt, ap);
  va_end(ap);
  return rc;
}

int tpe_log_flush() {
  sql_msg_logger_t *logger = nullptr;
  if (tpe_log_find(&logger) != 0 || !logger) return -1;
  return logger->flush();
}

static bool panic_stderr = false;

void tpe_panic_to_stderr(bool on) { panic_stderr = on; }

// One line of a PANIC report, by the road tpe_panic_to_stderr chose.
static int panic_write(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines go out at level 0, which no level from tpe_log_parse_level filters out. On the standard
// error road an overlong line is cut to the buffer, whereas tpe_vlog refuses it.
static int panic_write(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc;
  if (panic_stderr) {
    char buf[TPE_LOG_PLAIN_SIZE];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    rc = n < 0 ? -1 : 0;
    if (n >= 0) fputs(buf, stderr);
  } else {
    rc = tpe_vlog(0, fmt, ap);
  }
  va_end(ap);
  return rc;
}

// The magnitude is taken in 64 bits so that the most negative code still has
// one (and names TPEUTIL).
static void panic_error_line(int32_t err) {
  if (err == 0) return;
  int64_t m = err < 0 ? -static_cast<int64_t>(err) : err;
  // The thousands select the module: -20089 gives 20089 / 1000 = 20, which is "SHD", while 29000
  // gives 29, past the table, and so "TPEUTIL".
  const char *module = (m / 1000 < TPE_MODULE_COUNT) ? tpe_module_names[m / 1000] : "TPEUTIL";
  // The system error is read before anything is written, since the output calls could replace it.
  uint32_t sys = os_last_error();
  panic_write(":\t%s - %s error %" PRId64 " errno %d\n", err < 0 ? "ERROR - " : "STATUS - ", module, m,
              static_cast<int32_t>(sys));
  tpe_log_flush();
}

// The widths only pad on the left; longer names and texts are printed in full.
static int panic_panic_line(int32_t module, const char *func, const char *text) {
  return panic_write(":\tPANIC - %16s %128s %256s PID %d\n", tpe_module_name(module), func ? func : "",
                     text ? text : "", os_getpid());
}

// The error line goes first so that it picks up the system error before the PANIC line's output
// can disturb it. The result speaks for the logger only: without one it is -1, even when the lines
// reached standard error.
int tpe_panic(int32_t module, const char *func, const char *text, int32_t err) {
  panic_error_line(err);
  panic_panic_line(module, func, text);
  return tpe_log_flush();
}

// --- operations kept for callers outside the tool; no road of qrun calls these ---

int32_t tpe_log_level = 0;
FILE *tpe_log_stream = nullptr;

// These two globals are separate from the loggers' own levels and streams; tpe_vlog consults
// neither.
void tpe_log_read_level() {
  tpe_log_level = tpe_log_parse_level(os_getenv("TPELOGLEVEL"));
  tpe_log_stream = stderr;
}

int tpe_log_error_line(int32_t err) {
  panic_error_line(err);
  return tpe_log_flush();
}

int tpe_panic_line(int32_t module, const char *func, const char *text) {
  return panic_panic_line(module, func, text);
}

static tpe_interrupt_check_t interrupt_check = nullptr;

void tpe_set_interrupt_check(tpe_interrupt_check_t check) { interrupt_check = check; }

int32_t tpe_check_interrupt(void *a, void *b, void *c, void *d) {
  if (interrupt_check && interrupt_check(a, b, c, d) != 0) return TPE_LOG_ERR_INTERRUPTED;
  return 0;
}

// Going through memcpy allows addresses of any alignment; the two areas must not overlap.
void tpe_copy4(void *to, const void *from) { memcpy(to, from, 4); }
void tpe_copy2(void *to, const void *from) { memcpy(to, from, 2); }

// The previous disposition is learned only by installing the new handler, so that handler is
// briefly in force even when the old one is then put back.
int32_t tpe_set_signalhandler(int32_t sig, tpe_sighandler_t handler) {
  os_sighandler_t old = os_signal(sig, handler);
  if (old == SIG_ERR) {
    // perror comes before tpe_log, whose own calls could change the error number it prints.
    os_perror("tpe_set_signalhandler");
    tpe_log(0, "Handler for signal %d not set\n", sig);
    return -1;
  }
  if (old == SIG_DFL || old == SIG_IGN) return 0;
  if (os_signal(sig, old) == SIG_ERR) {
    os_perror("tpe_set_signalhandler");
    tpe_log(0, "Handler for signal %d not restored\n", sig);
    return -1;
  }
  return 1;
}

const char *tpe_debug_spin_wait(const char *name, const char *tag) {
  const char *value = name ? os_getenv(name) : nullptr;
  if (!value) return nullptr;
  tpe_log(0, "<%s:%s=%s> Pid %d: spin waiting\n\n", tag ? tag : "", name, value, os_getpid());
  // Whoever is to attach must see the line before the wait begins.
  tpe_log_flush();
  // tpe_log_flush does not reach a line printed without a logger, so standard output is flushed as
  // well.
  fflush(stdout);
  // The loop has no exit, so the function returns only when the variable is unset or the name is
  // null.
  for (;;) os_sleep(1);
}

int tpe_log_exit_status(int32_t server, int32_t status) {
  char when[64];
  os_ctime_text(time(nullptr), when, sizeof when);
  if (server == -1) {
    os_perror("wait");
    return tpe_log(0, ": %s\n", when);
  }
  char text[160];
  int n = snprintf(text, sizeof text, "Server %d ", server);
  // The status is split as wait delivers it: the low byte tells how the process ended, the next
  // byte holds the exit code or stop signal. Status 256 gives low 0 and high 1, "exited with
  // status 1". Status 139 has the core dump bit, 128, set and is reported as signal 11.
  int low = status & 0xff, high = (status >> 8) & 0xff;
  if (status == 0)
    n += snprintf(text + n, sizeof text - n, "done");
  else if (low == 0)
    n += snprintf(text + n, sizeof text - n, "exited with status %d", high);
  else if (low == 0x7f)
    n += snprintf(text + n, sizeof text - n, "stopped due to signal %d", high);
  else
    n += snprintf(text + n, sizeof text - n, "terminated due to signal %d", low >= 128 ? low - 128 : low);
  snprintf(text + n, sizeof text - n, ": %s\n", when);
  // The finished text is passed as an argument, not as the format, so a percent sign in it would
  // not be interpreted.
  return tpe_log(0, "%s", text);
}
