// Allocation, strings, number parsing and the environment cache.
#include "public/os/os_mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// --- allocation and strings -------------------------------------------------

void *os_calloc(size_t size) { return ::operator new(size, std::nothrow); }
void *os_calloc2(size_t size) { return os_calloc(size); }
void *os_calloc3(size_t size) { return os_calloc(size); }

void os_free(void *block) { ::operator delete(block); }
void os_free2(void *block) { os_free(block); }
void os_free3(void *block) { os_free(block); }

char *os_strdup(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(os_calloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

char *os_strstr(const char *text, const char *pattern) {
  if (!text || !pattern) return nullptr;
  return const_cast<char *>(strstr(text, pattern));
}

int os_strlower(char *text) {
  for (; text && *text; text++)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  return 0;
}

int os_isspace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// --- number parsing ---------------------------------------------------------

static const char *skip_space(const char *p) {
  while (os_isspace(static_cast<unsigned char>(*p))) p++;
  return p;
}

// Wraps at 32 bits like the design's parser: callers that need a range check
// do it on the text, not here.
int32_t os_atoi(const char *text) {
  if (!text) return 0;
  const char *p = skip_space(text);
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v * 10u + static_cast<uint32_t>(*p - '0');
  if (neg) v = 0u - v;
  return static_cast<int32_t>(v);
}

int32_t os_atol(const char *text) { return os_atoi(text); }

// v x 10^e for the numbers whose digits do not fit a double. The power is
// applied in steps of at most 10^300 so that it never overflows itself; the
// walk ends once the value is 0 or infinite.
static double scale_pow10(double v, int64_t e) {
  while (e != 0 && v != 0.0 && !std::isinf(v)) {
    int64_t step = e > 300 ? 300 : (e < -300 ? -300 : e);
    double pw = 1.0;
    for (int64_t i = 0; i < (step < 0 ? -step : step); i++) pw *= 10.0;
    v = step > 0 ? v * pw : v / pw;
    e -= step;
  }
  return v;
}

// The order of the operations is part of the contract: it decides the last
// bit of the result, and callers compare doubles written this way.
//
// Texts whose digits overflow a double are the exception. Past about 308
// digits the digit sum m or the divisor d would become infinite, and the
// rule's formulas would turn a number in range into infinity, 0 or NaN
// (infinity over infinity). There m stops at the digits that fit and `shift`
// counts the powers of ten it lacks: +1 for each integer digit dropped, -1
// for each fraction digit taken without growing d. A fraction digit that
// would overflow m itself is dropped whole: it cannot change the value.
double os_atof(const char *text) {
  if (!text) return 0.0;
  const char *p = skip_space(text);
  double sign = 1.0;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0 : 1.0;
  double m = 0.0, d = 1.0;
  int64_t shift = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    double m2 = m * 10.0 + (*p - '0');
    if (std::isinf(m2))
      shift++;
    else
      m = m2;
  }
  if (*p == '.') {
    p++;
    for (; *p >= '0' && *p <= '9'; p++) {
      double m2 = m * 10.0 + (*p - '0'), d2 = d * 10.0;
      if (std::isinf(m2)) continue;
      m = m2;
      if (std::isinf(d2))
        shift--;
      else
        d = d2;
    }
  }
  if (*p != 'e' && *p != 'E') return shift ? scale_pow10((sign * m) / d, shift) : (sign * m) / d;
  p++;
  char esign = *p;
  if (esign == '+' || esign == '-') p++;
  uint32_t ux = 0;
  for (; *p >= '0' && *p <= '9'; p++) ux = ux * 10u + static_cast<uint32_t>(*p - '0');
  int32_t x = static_cast<int32_t>(ux);
  // A zero mantissa is zero whatever the exponent: infinity times zero would
  // be NaN. Stopping the power loop at infinity keeps the result and spares
  // billions of multiplications for a huge exponent.
  if (m == 0.0) return esign == '-' ? (sign * m) / d : sign * m;
  if (shift) {
    int64_t e = x > 0 ? x : 0;  // like the power loop: an exponent that wrapped negative counts as 0
    return scale_pow10((sign * m) / d, esign == '-' ? shift - e : shift + e);
  }
  double pw = 1.0;
  for (int32_t i = 0; i < x && !std::isinf(pw); i++) pw *= 10.0;
  if (esign == '-') return (sign * m) / (pw * d);
  return (pw / d) * (sign * m);
}

// --- environment cache ------------------------------------------------------

static env_cache_node_t *env_head = nullptr;

static const char *env_find(const char *name) {
  for (env_cache_node_t *n = env_head; n; n = n->next)
    if (strcmp(n->name, name) == 0) return n->value;
  return nullptr;
}

// Puts a copy of (name, value) in front of the cache unless the name is there.
static const char *env_insert(const char *name, const char *value) {
  if (const char *v = env_find(name)) return v;
  env_cache_node_t *node = new env_cache_node_t;
  if (!node) return nullptr;
  node->name = os_strdup(name);
  node->value = os_strdup(value);
  if (!node->name || !node->value) {
    os_free(node->name);
    os_free(node->value);
    delete node;
    return nullptr;
  }
  node->next = env_head;
  env_head = node;
  return node->value;
}

const char *os_getenv(const char *name) {
  if (!name) return nullptr;
  if (const char *v = env_find(name)) return v;
  const char *real = getenv(name);
  if (!real) return nullptr;
  return env_insert(name, real);
}

int os_setenv(const char *name, const char *value) {
  if (!name || !value) return -1;
  if (env_find(name)) return 0;
  return env_insert(name, value) ? 0 : -1;
}

void os_getenv_release() {
  while (env_head) {
    env_cache_node_t *n = env_head;
    env_head = n->next;
    os_free(n->name);
    os_free(n->value);
    delete n;
  }
}

// --- streams and process ----------------------------------------------------

FILE *os_stdin() { return stdin; }
FILE *os_stdout() { return stdout; }
FILE *os_stderr() { return stderr; }
int os_fflush(FILE *stream) { return fflush(stream); }
int os_system(const char *command) { return system(command); }

int os_qsort(void *base, size_t count, size_t size, int (*cmp)(const void *, const void *)) {
  qsort(base, count, size, cmp);
  return 1;
}

time_t os_time(time_t *out) { return time(out); }

// --- scope-bound holders ----------------------------------------------------

static void auto_free_set(auto_free_t *h, void *block, int32_t mode, uint32_t count) {
  h->block = block;
  h->mode = mode;
  h->count = count;
}

void auto_free_init_array(auto_free_t *h, void *block) { auto_free_set(h, block, AUTO_FREE_ARRAY, 0); }
void auto_free_init_array_n(auto_free_t *h, void *block, uint32_t n) {
  auto_free_set(h, block, AUTO_FREE_ARRAY, n);
}
void auto_free_init_block(auto_free_t *h, void *block) { auto_free_set(h, block, AUTO_FREE_BLOCK, 0); }
void auto_free_init_fixed(auto_free_t *h, void *block) { auto_free_set(h, block, AUTO_FREE_FIXED, 0); }
void auto_free_init_fixed2(auto_free_t *h, void *block) { auto_free_set(h, block, AUTO_FREE_FIXED2, 0); }

void auto_free_release(auto_free_t *h) {
  if (!h->block) return;
  switch (h->mode) {
    case AUTO_FREE_ARRAY: {
      void **elems = static_cast<void **>(h->block);
      while (h->count > 0) {
        h->count--;
        os_free(elems[h->count]);
      }
      os_free(h->block);
      break;
    }
    case AUTO_FREE_BLOCK:
    case AUTO_FREE_FIXED:
    case AUTO_FREE_FIXED2:
      os_free(h->block);
      break;
    default:
      break;
  }
}

void auto_free_done(auto_free_t *h) { auto_free_release(h); }

void auto_free_reset(auto_free_t *h, void *block) {
  auto_free_release(h);
  h->block = block;
}

void auto_free_detach(auto_free_t *h) { h->block = nullptr; }

auto_free_t::~auto_free_t() { auto_free_done(this); }

void scratch_buf_init_raw(scratch_buf_t *h, char **out, size_t length) {
  h->block = nullptr;
  *out = nullptr;
  if (length == 0) return;
  h->block = os_calloc(length);
  *out = static_cast<char *>(h->block);
}

void scratch_buf_init(scratch_buf_t *h, char **out, size_t length) {
  scratch_buf_init_raw(h, out, length);
  if (*out) (*out)[0] = '\0';
}

void scratch_buf_done(scratch_buf_t *h) {
  os_free(h->block);
  h->block = nullptr;
}

scratch_buf_t::~scratch_buf_t() { scratch_buf_done(this); }
