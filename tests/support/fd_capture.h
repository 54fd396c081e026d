// Test helper: captures what a file descriptor (1 or 2) receives while the
// object lives, through a temporary file, so tests can compare exact bytes of
// what the code writes with printf or fprintf(stderr).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class fd_capture_t {
 public:
  explicit fd_capture_t(int fd) : fd_(fd) {
    flush();
    char name[] = "/tmp/qrun_capture_XXXXXX";
    tmp_ = mkstemp(name);
    unlink(name);
    saved_ = dup(fd_);
    dup2(tmp_, fd_);
  }
  ~fd_capture_t() { restore(); }

  // Everything written so far; the descriptor goes back to where it was.
  std::string text() {
    restore();
    std::string out;
    if (tmp_ < 0) return out;
    lseek(tmp_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(tmp_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(tmp_);
    tmp_ = -1;
    return out;
  }

 private:
  void flush() { fflush(fd_ == 2 ? stderr : stdout); }
  void restore() {
    if (saved_ < 0) return;
    flush();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int fd_;
  int tmp_ = -1;
  int saved_ = -1;
};
