// Logging and panic reports.
//
// Every subsystem writes its diagnostics through tpe_log (one formatted line
// at a level) and tpe_panic (an ERROR or STATUS line for an error code, then a
// PANIC line naming a module, a function and a text). A line goes to the
// logger registered for the calling thread's key, which drops lines above its
// level and writes the rest through its message-I/O object. Without a
// registered logger the line is printed on standard output at any level and
// the result is -1. The registry is not locked: each thread finds its own
// logger by its key (its thread id with the per-thread switch on, else 0).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "public/os/tpe_errcode.h"

// --- module names -----------------------------------------------------------
constexpr int32_t TPE_MODULE_COUNT = 29;
extern const char *const tpe_module_names[TPE_MODULE_COUNT];
// The name of a module index; any index outside 0..28 names "TPEUTIL".
const char *tpe_module_name(int32_t index);

// --- message-I/O objects ----------------------------------------------------
constexpr int32_t TPE_LOG_PREFIX_SIZE = 256;   // prefix text and terminator
constexpr int32_t TPE_LOG_PATH_SIZE = 256;     // log file path and terminator
constexpr int32_t TPE_LOG_LINE_SIZE = 33024;   // a logger's header + line buffer
constexpr int32_t TPE_LOG_PLAIN_SIZE = 32768;  // a line printed without a logger
constexpr int32_t TPE_LOG_ERR_DATE = -20089;   // "System date retrieval failed"

// Writes log lines to a stream. The stream is closed when the object goes,
// unless it is standard output.
class yv_sql_msg_io_t {
 public:
  // Standard output.
  yv_sql_msg_io_t();
  // Appends to TPE_LOG's value (else TPEROOT's, else empty) + "\sql_server.log";
  // *status is the system error number when the open fails, else 0.
  explicit yv_sql_msg_io_t(int32_t *status);
  virtual ~yv_sql_msg_io_t();

  // Closes the stream and opens the same directory + "\" + name (+ "_" and
  // the thread or process id with add_id) for appending. No stream → 0 and
  // nothing else; a failing close → -1; a path of 256 bytes or more → -1 and
  // the stream stays closed; a failing open → the system error number.
  virtual int32_t reopen(const char *name, int32_t add_id);
  // 0 for a null text or a whole write (then flushed); -1 when fewer
  // characters than length were written.
  virtual int32_t write(const char *text, int32_t length);
  // Writes the line header into buf (capacity bytes) and its length.
  virtual int32_t header(char *buf, int32_t capacity, int16_t *length);
  // Both flags and the prefix (cut to 255 characters; null = empty) → 0.
  virtual int32_t set_format(uint8_t timestamp, uint8_t id, const char *prefix);
  virtual FILE *stream();
  virtual int32_t not_supported();

  FILE *fp = nullptr;
  uint8_t timestamp_flag = 0;
  uint8_t id_flag = 0;
  char prefix[TPE_LOG_PREFIX_SIZE] = {};

 protected:
  void close_stream();
};

// Standard output with an empty header: every line reaches the stream as its
// bare formatted text.
class tools_sql_msg_io_t : public yv_sql_msg_io_t {
 public:
  explicit tools_sql_msg_io_t(int32_t *status);
  ~tools_sql_msg_io_t() override;
  int32_t header(char *buf, int32_t capacity, int16_t *length) override;
  virtual int32_t zero_length(int16_t *out);
};

// --- loggers and their registry ---------------------------------------------
// Owns its message-I/O object. The level comes from TPELOGLEVEL.
struct sql_msg_logger_t {
  uint64_t reserved = 0;
  int32_t level = 0;
  yv_sql_msg_io_t *io = nullptr;

  explicit sql_msg_logger_t(yv_sql_msg_io_t *io);
  ~sql_msg_logger_t();
  sql_msg_logger_t(const sql_msg_logger_t &) = delete;
  sql_msg_logger_t &operator=(const sql_msg_logger_t &) = delete;

  int32_t vlog(int32_t level, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));

  // Kept for callers outside the tool; no road of qrun calls these.
  int32_t log(int32_t level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
  int32_t put_text(int32_t level, const char *text);

  int32_t flush();
};

// The level a TPELOGLEVEL value stands for: exactly "LOG_1", "LOG_2" or
// "LOG_3" give 1 to 3; anything else, and null, give 0.
int32_t tpe_log_parse_level(const char *value);

constexpr int32_t TPE_LOG_TABLE_SIZE = 202;

struct tpe_logger_entry_t {
  int16_t used = 0;
  int32_t key = 0;
  sql_msg_logger_t *logger = nullptr;  // not owned
};
extern tpe_logger_entry_t tpe_logger_table[TPE_LOG_TABLE_SIZE];

// The calling thread's registry key.
int32_t tpe_log_thread_key();
// First free entry; all in use → -20000. The key is not checked for doubles.
int32_t tpe_log_register(sql_msg_logger_t *logger, int32_t key);
// The first entry whose key is the caller's decides: used → *out and 0; else -1.
int32_t tpe_log_find(sql_msg_logger_t **out);
// The same search; the entry found is cleared → 0; not found or unused → -20000.
int32_t tpe_log_unregister();

// --- the entry points -------------------------------------------------------
int tpe_log(int32_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int tpe_vlog(int32_t level, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// The calling thread's logger is flushed → 0; no logger → -1.
int tpe_log_flush();
// With a nonzero err, the ERROR (negative) or STATUS line of its module
// (|err| / 1000) and the last system error; always the PANIC line of the given
// module. Returns what tpe_log_flush returns.
int tpe_panic(int32_t module, const char *func, const char *text, int32_t err);
// With `on`, tpe_panic's lines go to standard error (as it stands when they
// are written) instead of the logger or standard output: for a program whose
// standard output is the user's report. Off at start.
void tpe_panic_to_stderr(bool on);

// --- operations kept for callers outside the tool; no road of qrun calls these ---
// TPELOGLEVEL with the logger's rule into tpe_log_level; tpe_log_stream
// becomes standard error.
extern int32_t tpe_log_level;
extern FILE *tpe_log_stream;

void tpe_log_read_level();
// The ERROR or STATUS line of tpe_panic alone (nothing for 0); returns what
// tpe_log_flush returns.
int tpe_log_error_line(int32_t err);
// The PANIC line of tpe_panic alone; returns what tpe_log returns.
int tpe_panic_line(int32_t module, const char *func, const char *text);

// A process-wide callback asked whether the caller should stop: nonzero
// means interrupted (-30001); none set means go on (0).
typedef int32_t (*tpe_interrupt_check_t)(void *a, void *b, void *c, void *d);
constexpr int32_t TPE_LOG_ERR_INTERRUPTED = TPE_ERR_ABORTED;

void tpe_set_interrupt_check(tpe_interrupt_check_t check);
int32_t tpe_check_interrupt(void *a, void *b, void *c, void *d);

void tpe_copy4(void *to, const void *from);
void tpe_copy2(void *to, const void *from);

typedef void (*tpe_sighandler_t)(int);

// Installs the handler: 0 when the signal had the default or the ignore
// disposition; when it had a handler, that handler is put back and the result
// is 1; -1 when installing or putting back fails (reported on standard error
// and through tpe_log).
int32_t tpe_set_signalhandler(int32_t sig, tpe_sighandler_t handler);

// For attaching a debugger: when the environment variable is set, logs
// "<tag:name=value> Pid n: spin waiting" and sleeps for the rest of the
// process's life; when it is unset, answers null at once.
const char *tpe_debug_spin_wait(const char *name, const char *tag);

// Logs how a server process ended ("Server 3 exited with status 1: " and
// the time); server -1 reports the failed wait with perror instead.
int tpe_log_exit_status(int32_t server, int32_t status);
