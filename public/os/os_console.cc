// Console prompting over the controlling terminal.
#include "public/os/os_console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

// Prompts on the terminal and reads one answer, with echo off if asked. Every operation gets its
// descriptors from os_console_handles, which opens the device on first use and keeps the pair in
// statics shared by all callers, without a lock. read_console switches echo off, writes the
// prompt, reads, trims the line end and restores the saved mode, in that order. Failures in these
// steps go through console_fail, which ends the process unless the exit hook returns.
static char *console_device = nullptr;  // null: /dev/tty
static int console_in = -1;
static int console_out = -1;

// Resetting both to -1 makes the next os_console_handles call open the device again, and lets this
// run on a half-open pair.
static void close_console() {
  if (console_in >= 0) close(console_in);
  if (console_out >= 0) close(console_out);
  console_in = console_out = -1;
}

// The path is copied, so the caller keeps its own string; a null path leaves console_device null,
// which selects /dev/tty again.
void os_console_set_device(const char *path) {
  close_console();
  os_free(console_device);
  console_device = os_strdup(path);
}

int32_t os_console_handles(int *in, int *out) {
  if (console_in < 0 || console_out < 0) {
    close_console();
    const char *dev = console_device ? console_device : "/dev/tty";
    // O_NOCTTY keeps a test's terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptors out of programs started by exec.
    console_in = open(dev, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console_in >= 0) console_out = open(dev, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // A half-open pair is closed again, so both descriptors are valid or both are -1; the final
    // return can therefore test console_in alone. The error is recorded before close can change
    // errno.
    if (console_in < 0 || console_out < 0) {
      os_set_last_error_errno();
      close_console();
    }
  }
  if (in) *in = console_in;
  if (out) *out = console_out;
  return console_in >= 0 ? 0 : -1;
}

// Reports a console failure and ends the program; -1 when the exit hook returns.
static int32_t console_fail(const char *tag, const char *message) {
  os_report_error(tag, "%s", message);
  os_program_exit(1);
  return -1;
}

static int32_t echo_off(const char *tag, uint32_t *saved) {
  int in = -1;
  struct termios t;
  if (os_console_handles(&in, nullptr) != 0 || tcgetattr(in, &t) != 0) {
    os_set_last_error_errno();
    return console_fail(tag, "Failed to retrieve console input modes.");
  }
  // The whole local-mode word is saved, not just the echo bit. echo_restore puts only this word
  // back into freshly read settings, so changes to other modes in between survive.
  if (saved) *saved = static_cast<uint32_t>(t.c_lflag);
  // Cleared, not toggled: a console whose echo is already off stays off.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(in, TCSANOW, &t) != 0) {
    os_set_last_error_errno();
    return console_fail(tag, "Failed to set console input modes.");
  }
  return 0;
}

static int32_t echo_restore(const char *tag, uint32_t saved) {
  int in = -1;
  struct termios t;
  if (os_console_handles(&in, nullptr) != 0 || tcgetattr(in, &t) != 0) {
    os_set_last_error_errno();
    return console_fail(tag, "Failed to restore console input modes.");
  }
  t.c_lflag = static_cast<tcflag_t>(saved);
  if (tcsetattr(in, TCSANOW, &t) != 0) {
    os_set_last_error_errno();
    return console_fail(tag, "Failed to restore console input modes.");
  }
  return 0;
}

int32_t console_echo_off(uint32_t *saved) { return echo_off("console_echo_off()", saved); }
int32_t console_echo_restore(uint32_t saved) { return echo_restore("console_echo_restore()", saved); }

// A write may take only part of the text, so the loop advances by what was accepted and retries
// after a signal.
static bool write_all(int fd, const char *text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    text += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int32_t read_console(const char *prompt, const char *dflt, int32_t echo_off_flag, char *buf, int32_t size) {
  static const char tag[] = "read_console()";
  if (!buf || size <= 0) return -1;
  uint32_t saved = 0;
  // Echo goes off before the prompt appears, so nothing typed in reply to it is shown.
  if (echo_off_flag && echo_off(tag, &saved) != 0) return -1;
  int in = -1, out = -1;
  if (os_console_handles(&in, &out) != 0 || !write_all(out, prompt ? prompt : "")) {
    os_set_last_error_errno();
    return console_fail(tag, "Failed to write to console");
  }
  // Half the buffer bounds the read and leaves room for the terminator: size 256 reads at most 128
  // bytes, so buf[128] is still inside. Size 1 reads nothing and gives an empty answer.
  size_t limit = static_cast<size_t>(size) / 2;
  ssize_t n;
  do {
    n = read(in, buf, limit);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    os_set_last_error_errno();
    return console_fail(tag, "\nFailed to read from console");
  }
  // Drop the line end (the terminal gives "\n"; a "\r\n" is dropped whole).
  if (n > 0 && buf[n - 1] == '\n') n--;
  if (n > 0 && buf[n - 1] == '\r') n--;
  buf[n] = '\0';
  if (echo_off_flag) {
    if (echo_restore(tag, saved) != 0) return -1;
    // The user's Enter was not echoed, so the line is ended here.
    write_all(out, "\n");
  }
  // End of input also reads 0 bytes and so takes the default like an empty line.
  if (n == 0 && dflt) {
    size_t d = strnlen(dflt, static_cast<size_t>(size) - 1);
    memcpy(buf, dflt, d);
    buf[d] = '\0';
    return 0;
  }
  return static_cast<int32_t>(n);
}
