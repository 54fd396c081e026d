// Test helper: runs a whole qrun session in a child process and hands back
// its exit status and what it wrote to standard output and standard error.
//
// Either the real program (run_program, by path) or qrun_main of the test's
// own process image (run_session, after a setup function has put fakes in
// place in the child). Input comes from a string on standard input (a pipe
// or a file), or the child runs on a pseudo-terminal (pty_session_t) that the
// test writes to and reads from. Every child runs in a process group of its
// own under a time limit; a hang is killed and reported, never waited for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct session_result_t {
  int status = -1;  // exit status; -1 when the child did not exit normally
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct session_options_t {
  std::string input;           // standard input
  bool input_is_file = false;  // a regular file instead of a pipe
  bool ignore_sigint = false;  // start the child with SIGINT ignored
  std::string cwd;             // empty: the test's directory
  // Environment of the child: only these (plus PATH) when clear_env is set.
  bool clear_env = true;
  std::vector<std::pair<std::string, std::string>> env;
  std::function<void()> setup;  // run_session: runs in the child before qrun_main
  int timeout_ms = 10000;
};

namespace qrun_session_detail {

inline std::string read_all(int fd) {
  std::string s;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

inline int temp_fd() {
  char name[] = "/tmp/qrun_session_XXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  return fd;
}

inline void child_environment(const session_options_t &o) {
  if (o.clear_env) {
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    clearenv();
    setenv("PATH", path.c_str(), 1);
  }
  for (const auto &kv : o.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  signal(SIGINT, o.ignore_sigint ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for the child under the time limit; kills its group when it is over.
inline void wait_child(pid_t pid, int timeout_ms, session_result_t *r) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int st = 0;
  for (;;) {
    pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r->timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    usleep(2000);
  }
  if (WIFEXITED(st)) r->status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r->signal = WTERMSIG(st);
}

inline session_result_t run_child(const session_options_t &o, const std::function<void()> &body) {
  session_result_t r;
  int out = temp_fd(), err = temp_fd();
  int in_fd = -1, pipe_fds[2] = {-1, -1};
  if (o.input_is_file) {
    in_fd = temp_fd();
    if (write(in_fd, o.input.data(), o.input.size()) < 0) return r;
    lseek(in_fd, 0, SEEK_SET);
  } else if (pipe(pipe_fds) != 0) {
    return r;
  }
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(o.input_is_file ? in_fd : pipe_fds[0], 0);
    if (!o.input_is_file) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    }
    dup2(out, 1);
    dup2(err, 2);
    child_environment(o);
    alarm(static_cast<unsigned>(o.timeout_ms / 1000 + 2));
    body();
    _exit(125);
  }
  setpgid(pid, pid);
  if (!o.input_is_file) {
    close(pipe_fds[0]);
    // The child may stop reading early; a full pipe must not block the test.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    while (done < o.input.size() && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = write(pipe_fds[1], o.input.data() + done, o.input.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN) {
        break;
      } else {
        usleep(1000);
      }
    }
    close(pipe_fds[1]);
  } else {
    close(in_fd);
  }
  wait_child(pid, o.timeout_ms, &r);
  r.out = read_all(out);
  r.err = read_all(err);
  close(out);
  close(err);
  return r;
}

}  // namespace qrun_session_detail

// The real program at `path` with the given arguments (argv[0] is `path`).
inline session_result_t run_program(const std::string &path, const std::vector<std::string> &args,
                                    const session_options_t &o = session_options_t()) {
  return qrun_session_detail::run_child(o, [&]() {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  });
}

// qrun_main of this process image, in a child; `entry` is qrun_main.
inline session_result_t run_session(int (*entry)(int, char **), const std::vector<std::string> &args,
                                    const session_options_t &o = session_options_t()) {
  return qrun_session_detail::run_child(o, [&]() {
    if (o.setup) o.setup();
    std::vector<char *> argv;
    static char name[] = "qrun";
    argv.push_back(name);
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int rc = entry(static_cast<int>(args.size() + 1), argv.data());
    fflush(nullptr);
    _exit(rc);
  });
}

// A session on a pseudo-terminal: the child's standard streams are the
// terminal; the test types and reads what a person at it would see.
class pty_session_t {
 public:
  pty_session_t(int (*entry)(int, char **), const std::vector<std::string> &args,
                const session_options_t &o = session_options_t()) {
    struct winsize ws = {};
    ws.ws_row = 50;
    ws.ws_col = 200;
    fflush(stdout);
    fflush(stderr);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      // No echo and no "\r\n" for "\n": the test reads exactly what the
      // program writes.
      struct termios t;
      if (tcgetattr(0, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(0, TCSANOW, &t);
      }
      qrun_session_detail::child_environment(o);
      // The streams were set up before the fork, when they were no terminal;
      // a program started on this terminal would buffer them by lines.
      setvbuf(stdin, nullptr, _IOLBF, BUFSIZ);
      setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
      setvbuf(stderr, nullptr, _IONBF, 0);
      alarm(static_cast<unsigned>(o.timeout_ms / 1000 + 2));
      if (o.setup) o.setup();
      std::vector<char *> argv;
      static char name[] = "qrun";
      argv.push_back(name);
      for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      int rc = entry(static_cast<int>(args.size() + 1), argv.data());
      fflush(nullptr);
      _exit(rc);
    }
    timeout_ms_ = o.timeout_ms;
  }
  ~pty_session_t() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }

  void send(const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(master_, s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // The terminal goes away, as when its window closes.
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // ^C as the terminal's interrupt character.
  void interrupt() { send("\x03"); }

  // Reads until `text` has appeared after the last expect; true when it did.
  bool expect(const std::string &text, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
  }
  // Everything read so far.
  const std::string &seen() const { return seen_; }
  // What has arrived since the last expect, after waiting a little.
  std::string rest(int wait_ms = 200) {
    while (read_some(wait_ms)) {
    }
    std::string r = seen_.substr(mark_);
    mark_ = seen_.size();
    return r;
  }

  // Waits for the end; the exit status, or -1 (killed at the time limit).
  int wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    int st = 0;
    for (;;) {
      read_some(10);
      pid_t w = waitpid(pid_, &st, WNOHANG);
      if (w == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        done_ = true;
        return -1;
      }
    }
    done_ = true;
    while (read_some(10)) {
    }
    if (WIFSIGNALED(st)) return -100 - WTERMSIG(st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  bool read_some(int timeout_ms) {
    if (master_ < 0) {
      usleep(static_cast<useconds_t>(timeout_ms) * 1000);
      return false;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int master_ = -1;
  bool done_ = false;
  int timeout_ms_ = 10000;
  std::string seen_;
  size_t mark_ = 0;
};
