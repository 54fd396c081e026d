#include "frontend/qrun_exit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "frontend/qrun_state.h"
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

void qrun_output_write_out() {
  fflush(stdout);
  std::lock_guard<std::mutex> lock(kept_lock);
  for (FILE *fp : kept_streams) {
    if (fp != nullptr) fflush(fp);
  }
}
