#include "public/os/os_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t PRIVATE_MODE = S_IRUSR | S_IWUSR;

// The file behind fd is a regular file of the caller's alone, now 0600.
bool make_private(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EPERM;
    return false;
  }
  if (st.st_uid != geteuid() || st.st_nlink != 1) {
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && fchmod(fd, PRIVATE_MODE) != 0) return false;
  return true;
}

}  // namespace

FILE *os_open_private_append(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK only so that opening a FIFO cannot wait for a reader; it is
  // cleared again once the file is known to be a regular one.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                PRIVATE_MODE);
  if (fd < 0) return nullptr;
  if (!make_private(fd) || fcntl(fd, F_SETFL, O_APPEND) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  FILE *f = fdopen(fd, "a");
  if (f == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return f;
}
