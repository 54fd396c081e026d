// Loading a shared library by name and resolving functions from it, with
// error texts of its own; and the table of the key-exchange functions of the
// linked cryptographic library.
//
// A name that begins with '^' stands for the name behind it with ".so"
// appended. Flag bit 0 drops any directory part and leaves the search to the
// dynamic loader. Error texts go to the record's buffer, when it has one,
// cut to DLL_ERRBUF_SIZE bytes. Kept for callers outside the tool; no road of
// qrun calls this family.
#pragma once

#include <cstdint>

constexpr int32_t DLL_RECORD_SIZE = 56;
constexpr int32_t DLL_ERRBUF_SIZE = 512;  // what the record's error buffer holds
constexpr uint32_t DLL_FLAG_SEARCH = 1;

// Codes; they are shown to users: never renumber them.
enum : int32_t {
  DLL_ERR_NOMEM = 82,
  DLL_ERR_NAME = 153,
  DLL_ERR_ARG = 540,
  DLL_ERR_SIZE = 749,
  DLL_ERR_LOAD = 981,
  DLL_ERR_SYM = 982,
  DLL_ERR_PATH = 1128,
};

struct dll_load_t {
  int32_t size = DLL_RECORD_SIZE;  // must be 56
  char *errbuf = nullptr;          // DLL_ERRBUF_SIZE bytes, or null
  const char *name = nullptr;
  void *handle = nullptr;  // set by a successful load
  uint32_t flags = 0;
  int32_t count = 0;                   // functions to resolve
  const char *const *names = nullptr;  // '?' in front: optional
  void **addrs = nullptr;              // count entries
};
static_assert(sizeof(dll_load_t) == DLL_RECORD_SIZE, "the loader record is 56 bytes");

// Kept for callers outside the tool; no road of qrun calls these.
int32_t dll_load(dll_load_t *rec);
int32_t dll_getsym(void *handle, const char *name, void **out, char *errbuf, int32_t buflen);
int32_t dll_unload(dll_load_t *rec);
// The system's text for an error code without trailing line ends, or
// "system error code <n>."; returns its length.
int32_t dll_error_text(int32_t code, char *buf, int32_t size);

constexpr int32_t KEX_OPS_COUNT = 13;

// The key-exchange functions in their fixed order: BIO_free, BIO_new_file,
// BN_bin2bn, BN_bn2bin, BN_dup, BN_free, BN_num_bits, DH_compute_key,
// DH_free, DH_generate_key, DH_new, ERR_get_error, PEM_read_bio_DHparams.
struct kex_ops_t {
  int32_t loaded = 0;
  void *lib = nullptr;
  void *fns[KEX_OPS_COUNT] = {};
};

// Kept for callers outside the tool; no road of qrun calls these.
// 0, or 540 for a null table: the mark set and the 13 functions resolved in
// the process's linked cryptographic library.
int32_t kex_ops_init(kex_ops_t *ops);
// 0, or 540 for a null table: a library of its own is freed and the
// functions forgotten; the mark is always cleared.
int32_t kex_ops_free(kex_ops_t *ops);
