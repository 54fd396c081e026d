// File utilities and placeholder stubs.
#include "public/os/os_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

// --- wrappers ---------------------------------------------------------------

int32_t os_mkdir(const char *path, mode_t mode) {
  os_native_name_t n(path);
  return n.name ? mkdir(n.name, mode) : -1;
}

int32_t os_stat(const char *path, struct stat *st) {
  os_native_name_t n(path);
  return n.name ? stat(n.name, st) : -1;
}

int32_t os_rename(const char *from, const char *to) {
  os_native_name_t a(from), b(to);
  // Both names must convert before rename is tried; if either is null, nothing on disk changes.
  return a.name && b.name ? rename(a.name, b.name) : -1;
}

int32_t os_close(int fd) { return close(fd); }
off_t os_lseek(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }
ssize_t os_read(int fd, void *buf, size_t n) { return read(fd, buf, n); }
ssize_t os_write(int fd, const void *buf, size_t n) { return write(fd, buf, n); }
int32_t os_dup(int fd) { return dup(fd); }
int32_t os_dup2(int fd, int to) { return dup2(fd, to); }

int32_t os_access(const char *path, int mode) {
  os_native_name_t n(path);
  return n.name ? access(n.name, mode) : -1;
}

int32_t os_open(const char *path, int flags, mode_t mode) {
  os_native_name_t n(path);
  return n.name ? open(n.name, flags, mode) : -1;
}

int32_t os_open_temp(const char *path, int flags, mode_t mode) {
  os_native_name_t n(path);
  if (!n.name) return -1;
  int fd = open(n.name, flags, mode ? mode : 0666);
  // The name goes at once, but the data lives until the last descriptor is closed, including
  // copies made by os_dup. The result of unlink is not checked.
  if (fd >= 0) unlink(n.name);
  return fd;
}

int32_t os_open_binary(const char *path, int flags, mode_t mode) {
  return os_open(path, flags, mode ? mode : 0666);
}

int32_t os_creat(const char *path, uint16_t mode) { return os_open(path, O_RDWR | O_CREAT | O_TRUNC, mode); }

int32_t os_fstat_size(int fd, uint32_t *size) {
  struct stat st;
  int rc = fstat(fd, &st);
  // The cast keeps the size modulo 2^32: a file of 5,368,709,120 bytes reports 1,073,741,824. On
  // failure *size is left as it was.
  if (rc == 0 && size) *size = static_cast<uint32_t>(st.st_size);
  return rc;
}

int32_t os_stat_size(const char *path, uint32_t *size) {
  struct stat st;
  int rc = os_stat(path, &st);
  if (rc == 0 && size) *size = static_cast<uint32_t>(st.st_size);
  return rc;
}

int32_t os_same_file(const char *a, const char *b) {
  struct stat sa, sb;
  int rc = os_stat(a, &sa);
  if (rc < 0) return rc;
  rc = os_stat(b, &sb);
  if (rc < 0) return rc;
  // Inode numbers are unique only within one device, so both must match. stat follows symbolic
  // links, so a link and its target count as the same file, as do two hard links.
  return (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) ? 0 : 1;
}

int32_t os_is_directory(const char *path) {
  struct stat st;
  int rc = os_stat(path, &st);
  if (rc < 0) return rc;
  // A path that exists but is no directory gives the same -1 as a failed stat, so test for 1
  // rather than for nonzero.
  return S_ISDIR(st.st_mode) ? 1 : -1;
}

int32_t os_not_executable(const char *path) {
  struct stat st;
  int rc = os_stat(path, &st);
  if (rc < 0) return rc;
  // One execute bit for owner, group or others is enough. This looks at the mode, not at the
  // caller's own rights, and a directory with search permission also gives 0.
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? 0 : 1;
}

int32_t os_file_info(const char *path, os_file_info_t *info) {
  if (!info) return -1;
  struct stat st;
  if (os_stat(path, &st) != 0) {
    // ENOTDIR means that a leading part of the path is not a directory, so the file cannot exist
    // either; both cases count as "no such file", not as failures.
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    *info = os_file_info_t();
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    // Only kind is written here; size, readable and writable keep what the caller had in them. The
    // OS_FILE_OTHER case below likewise leaves size alone.
    info->kind = OS_FILE_DIR;
    return 0;
  }
  if (S_ISREG(st.st_mode)) {
    info->kind = OS_FILE_DISK;
    info->size = static_cast<uint32_t>(st.st_size);
  } else {
    info->kind = OS_FILE_OTHER;
  }
  info->readable = os_access(path, R_OK) == 0 ? 1 : 0;
  info->writable = os_access(path, W_OK) == 0 ? 1 : 0;
  return 0;
}

int32_t os_is_absolute_path(const char *path) {
  if (!path) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 1;
  if (path[0] && path[1] == ':' && path[2] == '\\') return 1;
  return path[0] == '/' ? 1 : 0;
}

int32_t os_full_path(const char *path, char *out) {
  if (!path || !out || !*path) return 0;
  out[0] = '\0';
  // Work in a buffer large enough for any current directory plus the path.
  size_t cap = PATH_MAX + strlen(path) + 2;
  char *work = static_cast<char *>(os_calloc(cap));
  if (!work) return 0;
  os_native_name_t n(path);
  if (!n.name) {
    os_free(work);
    return 0;
  }
  if (n.name[0] != '/') {
    if (!getcwd(work, PATH_MAX)) {
      os_free(work);
      return 0;
    }
    strcat(work, "/");
  }
  strcat(work, n.name);
  // Resolve "." and ".." and collapse separators, in place.
  char *w = work;
  const char *r = work;
  while (*r) {
    while (*r == '/') r++;
    const char *seg = r;
    while (*r && *r != '/') r++;
    size_t len = static_cast<size_t>(r - seg);
    // An empty segment comes from a trailing slash; it and "." add nothing.
    if (len == 0 || (len == 1 && seg[0] == '.')) continue;
    if (len == 2 && seg[0] == '.' && seg[1] == '.') {
      // Backs w up onto the slash that began the last kept segment, dropping both. At the root w
      // already equals work, so ".." there has no effect.
      while (w > work && *--w != '/') {
      }
      continue;
    }
    *w++ = '/';
    // Source and target can overlap once segments have been dropped, hence memmove.
    memmove(w, seg, len);
    w += len;
  }
  // Everything cancelled out, as in "/a/..", which leaves the root.
  if (w == work) *w++ = '/';
  *w = '\0';
  size_t total = static_cast<size_t>(w - work);
  int32_t result;
  // The terminator counts: 255 characters fit and return 255, while 256 return 257 with out still
  // empty. A result above 255 therefore means "too long".
  if (total + 1 > static_cast<size_t>(OS_FULL_PATH_SIZE)) {
    result = static_cast<int32_t>(total + 1);
  } else {
    memcpy(out, work, total + 1);
    result = static_cast<int32_t>(total);
  }
  os_free(work);
  return result;
}

int32_t os_copy_file(const char *name, const char *src_dir, const char *dst_dir) {
  char src[1024], dst[1024];
  if (!name) return -2;
  int ns = snprintf(src, sizeof src, "%s%s", src_dir ? src_dir : "", name);
  int nd = snprintf(dst, sizeof dst, "%s%s", dst_dir ? dst_dir : "", name);
  // The source is opened first so that a missing source leaves no empty
  // destination behind.
  if (ns < 0 || static_cast<size_t>(ns) >= sizeof src) return -2;
  int in = os_open(src, O_RDONLY, 0);
  if (in < 0) return -2;
  if (nd < 0 || static_cast<size_t>(nd) >= sizeof dst) {
    close(in);
    return -1;
  }
  // Without O_TRUNC, copying 10 bytes over a 30-byte file leaves its last 20 bytes in place.
  int out = os_open(dst, O_RDWR | O_CREAT, 0666);
  if (out < 0) {
    close(in);
    return -1;
  }
  int32_t result = 0;
  char block[1024];
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -3;
      break;
    }
    // A partial write is not resumed; it ends the copy with -4, and what was already written stays
    // in the destination.
    if (write(out, block, static_cast<size_t>(n)) != n) {
      result = -4;
      break;
    }
  }
  // Both descriptors are closed on every way out of the loop, and only then are the results
  // weighed: a read or write error outranks a close error, and the source's close outranks the
  // destination's.
  int src_closed = close(in);
  int dst_closed = close(out);
  if (result == 0 && src_closed != 0) result = -6;
  if (result == 0 && dst_closed != 0) result = -5;
  return result;
}

const char *os_tmp_dir() {
  // The next call overwrites this buffer, and all threads share it.
  static char dir[256];
  const char *v = getenv("TMP");
  if (!v || !*v) return nullptr;
  size_t n = strlen(v);
  bool has_sep = v[n - 1] == '\\' || v[n - 1] == '/';
  // Counts the separator, if one must be added, and the terminator: 254 characters without a
  // separator just fit, and so do 255 that end in one.
  if (n + (has_sep ? 0 : 1) + 1 > sizeof dir) return nullptr;
  memcpy(dir, v, n);
  if (!has_sep) dir[n++] = '\\';
  dir[n] = '\0';
  return dir;
}

int32_t os_shm_detach(os_shm_t *shm) {
  if (!shm) return 0;
  if (shm->view) munmap(shm->view, shm->size);
  // Clearing the view, and setting the handles to -1 below, makes a second detach of the same
  // struct do nothing.
  shm->view = nullptr;
  if (shm->handle2 >= 0) close(static_cast<int>(shm->handle2));
  if (shm->handle1 >= 0) close(static_cast<int>(shm->handle1));
  shm->handle1 = shm->handle2 = -1;
  return 0;
}

// --- placeholders -----------------------------------------------------------

int32_t os_link(const char *, const char *) {
  printf("LINK not implemented\n");
  return 0;
}

// Returns 23 when the line is printed, so unlike its neighbours it does not give 0.
int32_t os_sync() { return printf("sync() not implemented\n"); }

// The 0 does not mean that a lock is held; the same goes for os_set_writelock and os_lock_excl.
int32_t os_set_readlock(int) {
  printf("SET_READLOCK not implemented\n");
  return 0;
}

int32_t os_set_writelock(int) {
  printf("SET_WRITELOCK not implemented\n");
  return 0;
}

int32_t os_lock_excl(int) {
  printf("LOCK_EXCL not implemented\n");
  return 0;
}

// The descriptor array is not written, although the result is 0.
int32_t os_pipe(int *) {
  printf("PIPE not implemented yet\n");
  return 0;
}

void *os_opendir(const char *) {
  printf("OPENDIR not implemented\n");
  return nullptr;
}

// Null also reads as the end of a directory, so a loop over entries stops at once.
void *os_readdir(void *) {
  printf("READDIR not implementd\n");
  return nullptr;
}

int32_t os_closedir(void *) {
  printf("CLOSEDIR not implemented\n");
  return 0;
}

int32_t os_alarm(int32_t) {
  printf("ALARM unimplemented\n");
  return 0;
}

int32_t os_kill(int32_t, int32_t) {
  printf("KILL unimplemented\n");
  return 0;
}
