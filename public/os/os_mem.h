// Allocation, strings, number parsing and the process-wide environment cache.
//
// Every block the system allocates starts zero-filled and exhaustion is a null
// result, never an exception: the global operator new (os_new.cc) is calloc.
// The environment cache keeps the first value it sees for a name for the life
// of the process; it has no lock because only the main thread reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// --- allocation and strings -------------------------------------------------
void *os_calloc(size_t size);

// Kept for callers outside the tool; no road of qrun calls these.
void *os_calloc2(size_t size);  // same as os_calloc
void *os_calloc3(size_t size);  // same as os_calloc

void os_free(void *block);

// Kept for callers outside the tool; no road of qrun calls these.
void os_free2(void *block);  // same as os_free
void os_free3(void *block);  // same as os_free

char *os_strdup(const char *text);

// Kept for callers outside the tool; no road of qrun calls these.
char *os_strstr(const char *text, const char *pattern);
int os_strlower(char *text);

int os_isspace(int c);

// --- number parsing ---------------------------------------------------------
int32_t os_atoi(const char *text);
int32_t os_atol(const char *text);
double os_atof(const char *text);

// --- environment cache ------------------------------------------------------
struct env_cache_node_t {
  char *name = nullptr;
  char *value = nullptr;
  env_cache_node_t *next = nullptr;
};

const char *os_getenv(const char *name);
int os_setenv(const char *name, const char *value);

// Kept for callers outside the tool; no road of qrun calls this.
void os_getenv_release();

// --- streams and process ----------------------------------------------------
// Kept for callers outside the tool; no road of qrun calls these.
FILE *os_stdin();
FILE *os_stdout();
FILE *os_stderr();
int os_fflush(FILE *stream);
int os_system(const char *command);
int os_qsort(void *base, size_t count, size_t size, int (*cmp)(const void *, const void *));

time_t os_time(time_t *out);

// --- scope-bound holders ----------------------------------------------------
enum : int32_t {
  AUTO_FREE_ARRAY = 2,   // array of `count` element blocks, then the array
  AUTO_FREE_BLOCK = 3,   // one block
  AUTO_FREE_FIXED = 4,   // one long-value buffer of AUTO_FREE_FIXED_SIZE bytes
  AUTO_FREE_FIXED2 = 5,  // one block of AUTO_FREE_FIXED2_SIZE bytes
};
constexpr uint32_t AUTO_FREE_FIXED_SIZE = 65504;  // 4-byte length + 65,500 bytes
constexpr uint32_t AUTO_FREE_FIXED2_SIZE = 65512;

// Releases its block when the scope that holds it ends.
struct auto_free_t {
  void *block = nullptr;
  int32_t mode = 0;
  uint32_t count = 0;

  auto_free_t() = default;
  auto_free_t(const auto_free_t &) = delete;
  auto_free_t &operator=(const auto_free_t &) = delete;
  ~auto_free_t();
};

// Kept for callers outside the tool; no road of qrun calls these.
void auto_free_init_array(auto_free_t *h, void *block);
void auto_free_init_array_n(auto_free_t *h, void *block, uint32_t n);
void auto_free_init_block(auto_free_t *h, void *block);
void auto_free_init_fixed(auto_free_t *h, void *block);
void auto_free_init_fixed2(auto_free_t *h, void *block);
void auto_free_release(auto_free_t *h);
void auto_free_done(auto_free_t *h);
void auto_free_reset(auto_free_t *h, void *block);
void auto_free_detach(auto_free_t *h);

// Holds one scratch block for the scope of a conversion.
struct scratch_buf_t {
  void *block = nullptr;

  scratch_buf_t() = default;
  scratch_buf_t(const scratch_buf_t &) = delete;
  scratch_buf_t &operator=(const scratch_buf_t &) = delete;
  ~scratch_buf_t();
};

// REQUIRES: *out is where the caller wants the block; both it and the holder
// stay null when length is 0 or memory runs out.
void scratch_buf_init(scratch_buf_t *h, char **out, size_t length);
void scratch_buf_init_raw(scratch_buf_t *h, char **out, size_t length);
void scratch_buf_done(scratch_buf_t *h);
