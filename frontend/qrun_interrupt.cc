#include "frontend/qrun_interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "frontend/lang/qrun_lex.h"
#include "frontend/qrun_edit.h"
#include "frontend/qrun_exit.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_rt_seam.h"
#include "frontend/qrun_state.h"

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
// How long the terminal may take to echo a Ctrl-C after its signal.
constexpr long ECHO_SETTLE_NS = 10 * 1000 * 1000;
// A child (HOST, the editor) runs on the terminal.
std::atomic<bool> child_runs{false};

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
  qrun_output_write_out();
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

void qrun_interrupt_child_runs(bool runs) { child_runs = runs; }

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
  bool end_echo = false;
  {
    // A command being typed goes too: the main thread stops waiting for its
    // next line.
    std::lock_guard<std::mutex> lock(input_lock);
    uint64_t one = 1;
    if (input_waiting) {
      wake_for_interrupt = true;
      if (write(input_wake_fd, &one, sizeof one) < 0) one = 0;
    } else if (!child_runs.load()) {
      end_echo = qrun_echo_shows(STDOUT_FILENO);
    }
  }
  if (end_echo) {
    // A command is busy (a statement waits for its answer, rows print) on a
    // terminal that shows "^C": the echo gets its line end before the
    // cancel's error or the next prompt can follow it. The system signals
    // before the terminal echoes, hence the moment's wait; the printing has
    // already stopped on the quit flag, and a cancel that then finds no
    // request waiting is dropped with the command. A waiting reader ends the
    // line itself, and a child owns the terminal until it ends.
    struct timespec settle = {0, ECHO_SETTLE_NS};
    while (nanosleep(&settle, &settle) != 0 && errno == EINTR) {
    }
    qrun_end_interrupt_echo_fd(STDOUT_FILENO);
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
