#include "frontend/qrun_main.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_state.h"
#include "net/sockets/bqnssl.h"
#include "public/generic/tpe_config.h"
#include "public/os/os_sys.h"

void program_exit(int status) {
  fflush(stdout);
  // A report cut by a full disk or the file-size limit must not end as a
  // success. A reader that went away (EPIPE, as under `| head -1`) is not a
  // failure of ours: the rest of the output is simply not wanted.
  int failed = qrun_output_failure();
  if (failed != 0 && failed != EPIPE) {
    fprintf(stderr, "qrun: Cannot write standard output: %s\n", strerror(failed));
    if (status == 0) status = 1;
  }
  os_program_exit(status);
}

namespace {

constexpr size_t OUTPUT_BUFFER = 64 * 1024;
char output_buffer[OUTPUT_BUFFER];

// Output streams besides standard output that hold printed text (the spool,
// the ">" file): a signal's end writes them out as well.
std::mutex kept_lock;
FILE *kept_streams[4] = {};

// The first error of a write to a buffered standard output. The stream
// itself keeps no reason, and drops what it could not write.
int output_failure = 0;

// All n bytes to fd, as a cookie stream's write answers: the bytes written,
// or -1 when none could be; *failure keeps the first error.
ssize_t write_all(int fd, const char *buf, size_t n, int *failure) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (*failure == 0) *failure = w < 0 ? errno : EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(n);
}

ssize_t write_output(void *, const char *buf, size_t n) {
  return write_all(STDOUT_FILENO, buf, n, &output_failure);
}

// The error stream's writes: what the report wrote before goes first.
ssize_t write_error(void *, const char *buf, size_t n) {
  fflush(stdout);
  int ignored = 0;
  return write_all(STDERR_FILENO, buf, n, &ignored);
}

}  // namespace

int qrun_output_failure() { return output_failure; }

void qrun_output_keep(FILE *fp) {
  if (fp == nullptr) return;
  std::lock_guard<std::mutex> lock(kept_lock);
  for (FILE *&slot : kept_streams) {
    if (slot == nullptr) {
      slot = fp;
      return;
    }
  }
}

void qrun_output_forget(FILE *fp) {
  if (fp == nullptr) return;
  std::lock_guard<std::mutex> lock(kept_lock);
  for (FILE *&slot : kept_streams) {
    if (slot == fp) slot = nullptr;
  }
}

void qrun_buffer_output() {
  if (isatty(STDOUT_FILENO)) return;
  cookie_io_functions_t out_io = {nullptr, write_output, nullptr, nullptr};
  FILE *out = fopencookie(nullptr, "w", out_io);
  if (out != nullptr) {
    fflush(stdout);
    stdout = out;
    QRUN_out = out;
    qrun_outfp = out;
  }
  setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  cookie_io_functions_t io = {nullptr, write_error, nullptr, nullptr};
  FILE *err = fopencookie(nullptr, "w", io);
  if (err == nullptr) return;
  setvbuf(err, nullptr, _IONBF, 0);
  stderr = err;
}

void netlib_startup() {
  // Sockets report a closed peer as an error; TLS writes with write(), so the
  // signal must not end the process.
  signal(SIGPIPE, SIG_IGN);
  bqnssl_init();
  atexit(netlib_atexit_cleanup);
}

void qrun_usage(int, char **argv) {
  const char *prog = argv != nullptr && argv[0] != nullptr ? argv[0] : "qrun";
  char user[TPE_CFG_TEXT_MAX + 1] = {};
  if (tpe_get_config(" ", TPE_CFG_DEFAULT_USER, sizeof user, user) != 0) user[0] = '\0';
  for (char *p = user; *p != '\0'; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  FILE *e = qrun_errfp;
  fprintf(e,
          "Usage:   %s [-s<script>] [-u username] [-a passwd] [-S BASIC|<cert filename>] "
          "[<port@ipaddress:databasename>]\n",
          prog);
  fprintf(e, "Example: %s [-s<script>] [-u %s]    [-a RIZEV]  [-S BASIC] [6597@localhost:bquillSQL]\n", prog,
          user);
  fprintf(e, "\nMore:");
  fprintf(e, "\nSyntax: %s [options] port@ipaddress:databasename\n", prog);
  fprintf(e, "\nValid options:\n");
  fprintf(e, "      -h \t\thelp\n");
  fprintf(e, "      -s Script\t\tUTF8 format\n");
  fprintf(e, "      -w \t\tScript and Display in UNICODE format\n");
  fprintf(e, "      -u Username\tidentifiable to the DBMS\n");
  fprintf(e, "      -a Password\tfor authentication\n");
  fprintf(e, "      -m n\t\tFetch n number of rows at a time from server\n");
  fprintf(e, "      -d   \t\tDisable printing the resultset\n");
  fprintf(e, "      -n \t\tfor disabling the prompt\n");
  fprintf(e, "      -S \t\tforce use of SSL protocol\n");
  program_exit(1);
}

// A missing value counts as empty, and so as zero.
int32_t qrun_check_fetch_rows(const char *text) {
  if (text == nullptr) text = "";
  const char *message = nullptr;
  if (strlen(text) > 10) {
    message = "Value of -m option can not exceed 10 digits\n";
  } else if (text[0] == '-') {
    message = "Value of -m option can not be negative\n";
  } else {
    for (const char *p = text; *p != '\0'; p++) {
      if (*p < '0' || *p > '9') {
        message = "Value of -m option can not be non-numeric\n";
        break;
      }
    }
  }
  if (message == nullptr) {
    double value = strtod(text, nullptr);
    if (value > 2147483647.0) {
      fprintf(qrun_errfp, "Value of -m option can not exceed %d\n", 2147483647);
      program_exit(1);
      return -1;
    }
    if (static_cast<int32_t>(value) == 0) message = "Value of -m option can not be zero\n";
    if (message == nullptr) return static_cast<int32_t>(value);
  }
  fputs(message, qrun_errfp);
  program_exit(1);
  return -1;
}

// ---- the interrupt thread -------------------------------------------------------

namespace {

std::atomic<int> interrupt_tty_fd{-1};
// Interrupts the thread has taken from the system, and those it has handled.
std::atomic<uint32_t> interrupts_taken{0};
std::atomic<uint32_t> interrupts_handled{0};
bool interrupt_thread_running = false;

// The main thread waiting for a terminal line, and the counter through which
// an interrupt ends that wait; the lock makes "waiting" and the wake one step
// on either side, so that no wake outlives the wait it was meant for. A wake
// is either an interrupt, which ends the wait, or news for the line editor,
// after which the wait goes on: the process went on after a stop (Ctrl-Z,
// then fg), or the window changed its size.
std::mutex input_lock;
bool input_waiting = false;
bool wake_for_interrupt = false;
std::atomic<bool> resumed{false};
std::atomic<bool> resized{false};
int input_wake_fd = -1;

bool drain_wake() {
  uint64_t count = 0;
  return read(input_wake_fd, &count, sizeof count) == sizeof count && count > 0;
}

// Signals whose default action ends the process and that come from outside
// it (kill, a timer, a limit): the interrupt thread takes them. SIGPIPE and
// SIGXFSZ are ignored instead (the write fails with an error); SIGINT and
// SIGHUP mean something else; the real-time signals are added at start-up.
constexpr int ending_signals[] = {SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
// Signals that a fault of the process raises, on the faulting thread, and
// that kill can send as well: a handler gives the terminal its modes back.
constexpr int fault_signals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
sigset_t ending_set;

// The longest a signal's end waits for printed output to be written out: a
// pipe whose reader stopped reading would hold it for ever.
constexpr time_t WRITE_OUT_BOUND_S = 2;

[[noreturn]] void end_by(int sig) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the signal's default action ends the process
}

void *end_anyway(void *arg) {
  struct timespec left = {WRITE_OUT_BOUND_S, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  end_by(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
}

// What the report printed is still in the buffers; the main thread may be in
// the middle of a write and holds the stream's lock meanwhile, so the wait
// for it is bounded by a second thread that ends the process regardless.
void write_out(int sig) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, end_anyway, reinterpret_cast<void *>(static_cast<intptr_t>(sig)));
  pthread_attr_destroy(&attr);
  if (rc != 0) return;
  fflush(stdout);
  std::lock_guard<std::mutex> lock(kept_lock);
  for (FILE *fp : kept_streams) {
    if (fp != nullptr) fflush(fp);
  }
}

// A signal that ends the process still ends it, with that signal, but only
// after the names of a same-host handshake in progress are removed, the
// terminal has the modes the session found, and what was printed is written.
[[noreturn]] void terminate_now(int sig) {
  qrun_rt_forget_names();
  qrun_edit_signal_exit();
  signal(sig, SIG_DFL);
  write_out(sig);
  end_by(sig);
}

// Runs on the thread that met the fault. A fault happens again once the
// handler returns, now with the default action; a signal that was sent (and
// a trap, which does not repeat) is sent again.
void fault_signal(int sig, siginfo_t *info, void *) {
  qrun_edit_signal_exit();
  signal(sig, SIG_DFL);
  if (info == nullptr || info->si_code <= 0 || sig == SIGTRAP) raise(sig);
}

void *interrupt_thread(void *arg) {
  const sigset_t *set = static_cast<const sigset_t *>(arg);
  for (;;) {
    int sig = 0;
    if (sigwait(set, &sig) != 0) continue;
    if (sigismember(&ending_set, sig) == 1) terminate_now(sig);
    if (sig == SIGCONT || sig == SIGWINCH) {
      (sig == SIGCONT ? resumed : resized) = true;
      std::lock_guard<std::mutex> lock(input_lock);
      uint64_t one = 1;
      if (input_waiting && write(input_wake_fd, &one, sizeof one) < 0) one = 0;
    }
    if (sig != SIGINT) continue;
    interrupts_taken++;
    qrun_interrupt_body();
    interrupts_handled++;
  }
  return nullptr;
}

}  // namespace

void qrun_interrupt_set_terminal(FILE *in) {
  int fd = in != nullptr ? fileno(in) : -1;
  interrupt_tty_fd = fd >= 0 && isatty(fd) ? fd : -1;
}

void qrun_interrupt_body() {
  qrun_interrupt_count++;
  qrun_quit_flag = 1;
  qrun_page_lines = 0;
  int fd = interrupt_tty_fd.load();
  if (fd >= 0) {
    tcflush(fd, TCIFLUSH);
    qrun_purge_pending = 1;
  }
  {
    // A command being typed goes too: the main thread stops waiting for its
    // next line.
    std::lock_guard<std::mutex> lock(input_lock);
    uint64_t one = 1;
    if (input_waiting) {
      wake_for_interrupt = true;
      if (write(input_wake_fd, &one, sizeof one) < 0) one = 0;
    }
  }
  qrun_rt_cancel();
}

bool qrun_wait_terminal_fd(int fd) {
  if (input_wake_fd < 0) return true;
  // What the stream's own read would flush first (a continuation number).
  fflush(qrun_outfp);
  if (qrun_outfp != stdout) fflush(stdout);
  std::unique_lock<std::mutex> lock(input_lock);
  input_waiting = true;
  wake_for_interrupt = false;
  drain_wake();
  bool interrupted = false;
  for (;;) {
    bool was_resumed = resumed.exchange(false), was_resized = resized.exchange(false);
    if (was_resumed || was_resized) {
      lock.unlock();
      if (was_resumed) qrun_edit_resumed();
      if (was_resized) qrun_edit_resized();
      lock.lock();
    }
    lock.unlock();
    pollfd p[2] = {{fd, POLLIN, 0}, {input_wake_fd, POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    lock.lock();
    if (!drain_wake()) break;
    if (wake_for_interrupt) {
      interrupted = true;
      break;
    }
  }
  input_waiting = false;
  wake_for_interrupt = false;
  return !interrupted;
}

bool qrun_wait_terminal_input(FILE *in) {
  if (in == nullptr || in != qrun_main_input || !qrun_interactive) return true;
  return qrun_wait_terminal_fd(fileno(in));
}

int qrun_terminal_getc(FILE *in) {
  if (qrun_edit_reads(in)) {
    int c = qrun_edit_getc();
    return c == QRUN_EDIT_INTERRUPTED ? QRUN_LEX_INTERRUPTED : c;
  }
  int kept = in == qrun_main_input ? qrun_typed_ahead_getc() : EOF;
  if (kept != EOF) return kept;
  return qrun_wait_terminal_input(in) ? QRUN_LEX_FROM_STREAM : QRUN_LEX_INTERRUPTED;
}

void qrun_interrupt_settle() {
  if (!interrupt_thread_running) return;
  for (int i = 0; i < 100; i++) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && !sigismember(&pending, SIGINT) &&
        interrupts_taken.load() == interrupts_handled.load())
      return;
    usleep(10000);
  }
}

// A terminal that hangs up sends SIGHUP; blocked, it cannot end the process
// before the input loop sees the terminal gone and ends the session in order.
int32_t qrun_interrupt_start() {
  static sigset_t set;
  sigemptyset(&set);
  struct sigaction old;
  if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
  bool interrupts = sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
  if (interrupts) sigaddset(&set, SIGINT);
  // A signal that the caller set to be ignored stays so.
  sigemptyset(&ending_set);
  for (int sig : ending_signals) sigaddset(&ending_set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(&ending_set, sig);
  for (int sig = 1; sig < NSIG; sig++) {
    if (sigismember(&ending_set, sig) != 1) continue;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sigaddset(&set, sig);
    } else {
      sigdelset(&ending_set, sig);
    }
  }
  qrun_edit_keep_start_modes();
  for (int sig : fault_signals) {
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // a sanitizer's, say
    struct sigaction fault = {};
    fault.sa_sigaction = fault_signal;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    sigaction(sig, &fault, nullptr);
  }
  // Blocked, SIGCONT still lets the process go on; the thread only hears of
  // it. SIGWINCH does nothing unless heard.
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  if (input_wake_fd < 0) input_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, interrupt_thread, &set);
  pthread_attr_destroy(&attr);
  interrupt_thread_running = rc == 0;
  return rc == 0 ? 0 : -1;
}
