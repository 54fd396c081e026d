// File utilities of the OS layer that nothing on the live roads calls: thin
// wrappers of the standard library's file calls, file information, copying,
// the temporary directory, shared-memory detach and the placeholder stubs of
// calls the layer never implemented.
//
// Every path is a design path ('\' separators) and goes through
// os_native_path before the file system sees it. Results are the system
// calls' own: -1 (or a negative stat result) on failure, errno set.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

// --- wrappers ---------------------------------------------------------------

// Kept for callers outside the tool; no road of qrun calls these.
int32_t os_mkdir(const char *path, mode_t mode);
int32_t os_stat(const char *path, struct stat *st);
int32_t os_rename(const char *from, const char *to);
int32_t os_close(int fd);
off_t os_lseek(int fd, off_t offset, int whence);
ssize_t os_read(int fd, void *buf, size_t n);
ssize_t os_write(int fd, const void *buf, size_t n);
int32_t os_dup(int fd);
int32_t os_dup2(int fd, int to);
int32_t os_access(const char *path, int mode);

// Kept for callers outside the tool; no road of qrun calls these.
// open(path, flags, mode); the descriptor or -1.
int32_t os_open(const char *path, int flags, mode_t mode);
// The same, mode 0 meaning 0666, and the file deleted when its descriptor
// closes (here: unlinked at once, so only this descriptor reaches it).
int32_t os_open_temp(const char *path, int flags, mode_t mode);
// open with mode 0 meaning 0666 (there is no text mode to switch off here).
int32_t os_open_binary(const char *path, int flags, mode_t mode);
// Creates or truncates for reading and writing.
int32_t os_creat(const char *path, uint16_t mode);

// Kept for callers outside the tool; no road of qrun calls these.
// The stat result, with the file size cut to 32 bits in *size.
int32_t os_fstat_size(int fd, uint32_t *size);
int32_t os_stat_size(const char *path, uint32_t *size);
// A negative stat result of either path as it is; 0 when both name the same
// file (device and inode), else 1.
int32_t os_same_file(const char *a, const char *b);
// A negative stat result as it is; 1 for a directory, else -1.
int32_t os_is_directory(const char *path);
// A negative stat result as it is; 1 when no execute bit is set, else 0.
int32_t os_not_executable(const char *path);

enum : int32_t { OS_FILE_NONE = 0, OS_FILE_DISK = 1, OS_FILE_DIR = 2, OS_FILE_OTHER = 3 };

struct os_file_info_t {
  int32_t kind = OS_FILE_NONE;
  uint32_t size = 0;  // disk files only
  int32_t readable = 0;
  int32_t writable = 0;
};

// Kept for callers outside the tool; no road of qrun calls these.
// No such file: all fields 0 and result 0; another failure: -1. A directory
// gets kind 2 only; a regular file kind 1 with its size, anything else kind 3;
// both then get readable and writable from access(). Result 0.
int32_t os_file_info(const char *path, os_file_info_t *info);

// Kept for callers outside the tool; no road of qrun calls this.
// 1 when the path begins with two backslashes, with a drive ("x:\"), or with
// '/', else 0.
int32_t os_is_absolute_path(const char *path);

enum : int32_t { OS_FULL_PATH_SIZE = 256 };

// Kept for callers outside the tool; no road of qrun calls these.
// The absolute form of path (the current directory prefixed, "." and ".."
// resolved, not required to exist) into out (OS_FULL_PATH_SIZE bytes): its
// length; the size it needs when it does not fit (out empty); 0 on failure.
int32_t os_full_path(const char *path, char *out);

// Kept for callers outside the tool; no road of qrun calls this.
// Copies src_dir + name to dst_dir + name in 1,024-byte blocks (a null
// directory is empty). The destination is created when missing and not
// truncated. 0, or -1 destination not opened, -2 source not opened, -3 read
// failed, -4 short write, -5 destination close failed, -6 source close failed.
int32_t os_copy_file(const char *name, const char *src_dir, const char *dst_dir);

// Kept for callers outside the tool; no road of qrun calls this.
// TMP of the process environment (not the cache) with a trailing separator,
// in a static buffer; null when unset, empty or too long.
const char *os_tmp_dir();

// A mapped view with the two handles it came from.
struct os_shm_t {
  int64_t handle1 = -1;
  int64_t handle2 = -1;
  void *view = nullptr;
  size_t size = 0;
};
// Kept for callers outside the tool; no road of qrun calls this.
// Unmaps the view, then closes the second and the first handle; 0.
int32_t os_shm_detach(os_shm_t *shm);

// --- placeholders -----------------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
// Each prints its "not implemented" line on standard output and returns 0
// (os_sync: the count printed; the directory calls: null).
int32_t os_link(const char *from, const char *to);
int32_t os_sync();
int32_t os_set_readlock(int fd);
int32_t os_set_writelock(int fd);
int32_t os_lock_excl(int fd);
int32_t os_pipe(int fds[2]);
void *os_opendir(const char *path);
void *os_readdir(void *dir);
int32_t os_closedir(void *dir);
int32_t os_alarm(int32_t seconds);
int32_t os_kill(int32_t pid, int32_t sig);
