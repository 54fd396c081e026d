/* Test tool of the whole-tool tests, loaded into qrun with LD_PRELOAD: the
 * monotonic clock runs QRUN_TEST_CLOCK_FILE's number of seconds ahead, read
 * anew at every call, so a test lets hours pass while qrun waits for it.
 * Without the variable or the file the clock is the system's. */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int clock_gettime(clockid_t id, struct timespec *ts) {
  long rc = syscall(SYS_clock_gettime, id, ts);
  if (rc != 0 || id != CLOCK_MONOTONIC) return (int)rc;
  const char *path = getenv("QRUN_TEST_CLOCK_FILE");
  int fd = path != NULL ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n > 0) {
    text[n] = '\0';
    ts->tv_sec += strtol(text, NULL, 10);
  }
  return 0;
}
