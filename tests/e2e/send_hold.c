/* Test tool of the whole-tool tests, loaded into qrun with LD_PRELOAD: one
 * request is held before its first byte goes, so that a test can act while
 * qrun is still sending it. When QRUN_TEST_HOLD_DIR/hold holds an operation
 * number, the next request of interface "netfns" with that operation, sent
 * over a socket (send) or through TLS (SSL_write), renames the file to
 * "held" and waits until the test removes it. Without the variable or the
 * file every byte goes as it comes. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { HDR = 68 };

/* A 4-byte unit of the message header: big-endian when byte 0 is 1. */
static long unit(const unsigned char *m, int at) {
  const unsigned char *p = m + at;
  unsigned long v = m[0] == 1 ? (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]
                              : (unsigned long)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
  return (long)(int)v;
}

static int is_request(const unsigned char *m, size_t n, long op) {
  if (n < HDR || unit(m, 20) != 6 || memcmp(m + 24, "netfns", 6) != 0) return 0;
  return (short)(unit(m, 60) & 0xffff) == op;
}

static void hold_if_asked(const void *buf, size_t n) {
  const char *dir = getenv("QRUN_TEST_HOLD_DIR");
  if (dir == NULL) return;
  char hold[4096], held[4096];
  snprintf(hold, sizeof hold, "%s/hold", dir);
  snprintf(held, sizeof held, "%s/held", dir);
  int fd = open(hold, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[32];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return;
  text[got] = '\0';
  if (!is_request(buf, n, strtol(text, NULL, 10)) || rename(hold, held) != 0) return;
  struct timespec pause = {0, 10 * 1000 * 1000};
  while (access(held, F_OK) == 0) nanosleep(&pause, NULL);
}

ssize_t send(int fd, const void *buf, size_t n, int flags) {
  static ssize_t (*real)(int, const void *, size_t, int);
  if (real == NULL) real = (ssize_t(*)(int, const void *, size_t, int))dlsym(RTLD_NEXT, "send");
  hold_if_asked(buf, n);
  return real(fd, buf, n, flags);
}

int SSL_write(void *ssl, const void *buf, int n) {
  static int (*real)(void *, const void *, int);
  if (real == NULL) real = (int (*)(void *, const void *, int))dlsym(RTLD_NEXT, "SSL_write");
  if (n > 0) hold_if_asked(buf, (size_t)n);
  return real(ssl, buf, n);
}
