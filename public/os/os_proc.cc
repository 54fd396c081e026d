// Child processes and constant process stand-ins.
#include "public/os/os_proc.h"

#include <spawn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "public/os/os_error.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

// Starts a child through posix_spawn: the command line is copied, cut into words inside that copy,
// and the copy is freed once the spawn call returns. Failures go one way, with the last error set
// first and failed() then reporting it. The remaining process calls answer with constants, and the
// record helpers accept a null record.
extern char **environ;

namespace {

constexpr int kMaxArgs = 64;

// Splits text at blanks, in place, into argv (null-terminated); the count.
int split_args(char *text, char **argv) {
  int n = 0;
  char *p = text;
  while (*p && n < kMaxArgs) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (!*p) break;
    // The entries point into text, so text must outlive argv; "ls  -l" gives "ls", "-l" and a
    // count of 2.
    argv[n++] = p;
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  argv[n] = nullptr;
  return n;
}

int32_t failed() {
  os_report_error("os_create_process", "CreateProcess failed");
  return OS_PROCESS_FAILED;
}

}  // namespace

int32_t os_create_process(const char *program, const char *cmdline, void *, int32_t debug, int32_t *pid) {
  fflush(stdout);
  char *line = nullptr;
  if (debug) {
    const char *rest = cmdline ? strchr(cmdline, ' ') : nullptr;
    const char *fmt = "c:\\Program Files\\DevStudio\\SharedIDE\\bin\\msdev.exe %s %s";
    // This first pass writes nothing and only measures the text, so the block fits exactly.
    int n = snprintf(nullptr, 0, fmt, program ? program : "", rest ? rest + 1 : "");
    line = static_cast<char *>(os_calloc(static_cast<size_t>(n) + 1));
    if (line) snprintf(line, static_cast<size_t>(n) + 1, fmt, program ? program : "", rest ? rest + 1 : "");
    program = nullptr;
  } else {
    line = os_strdup(cmdline ? cmdline : "");
  }
  if (!line) {
    os_set_last_error(ENOMEM);
    return failed();
  }
  // One slot more than the limit, for the closing null.
  char *argv[kMaxArgs + 1];
  int argc = split_args(line, argv);
  os_native_name_t path(program);
  if (argc == 0 && !path.name) {
    os_free(line);
    os_set_last_error(EINVAL);
    return failed();
  }
  // With a program but an empty command line, the child still gets its own name as its first
  // argument.
  char *fallback[2] = {path.name, nullptr};
  char **args = argc ? argv : fallback;
  pid_t child = 0;
  int rc = path.name ? posix_spawn(&child, path.name, nullptr, nullptr, args, environ)
                     : posix_spawnp(&child, args[0], nullptr, nullptr, args, environ);
  os_free(line);
  // The spawn calls return the error number instead of setting errno.
  if (rc != 0) {
    os_set_last_error(os_error_from_errno(rc));
    return failed();
  }
  if (pid) *pid = static_cast<int32_t>(child);
  return OS_PROCESS_STARTED;
}

int32_t os_getuid() { return 0; }
int32_t os_geteuid() { return 0; }
int32_t os_getgid() { return 0; }
int32_t os_getegid() { return 0; }
int32_t os_getppid() { return 1; }
int32_t os_fork() { return -1; }
int32_t os_setsid() { return -1; }
int32_t os_nice(int32_t) { return 0; }
int32_t os_clock_ticks() { return 60; }

int32_t os_wait(int32_t *status) {
  if (status) *status = 0;
  return -1;
}

int32_t os_record_word2(const int32_t *record) { return record ? record[1] : 0; }

void os_set_record_word2(int32_t *record, int32_t value) {
  if (record) record[1] = value;
}

time_t os_time2(time_t *out) { return os_time(out); }
