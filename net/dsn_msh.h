// Wire units and the marshalling primitives every message is built from.
//
// Every scalar travels as one 4-byte unit (8-bit and 16-bit values widened;
// 64-bit values as one 8-byte unit), big-endian when the message's conversion
// flag is 1 and little-endian for any other flag. Counted strings and byte
// arrays are a length unit and the bytes, padded to a multiple of 4; pad bytes
// are never written and never read. Single raw bytes are never reordered.
//
// Two layers: unchecked dsn_put*/dsn_get* helpers over a pointer, and checked
// readers over a bounded cursor (dsn_in_t) that fail without reading past the
// end. The first failure of a cursor is kept: every later read through it
// fails at once, so a decoder reads its fields in order and looks at the
// outcome once. Writers check nothing: the caller sizes the output first with
// the get_size_* functions, which return exactly what the matching put writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "public/os/tpe_errcode.h"

class dnw_hdl_t;
struct hm_hdl_t;

// Codes of the client error tables that the wire layer sets. They travel on
// the wire and are shown to users: never renumber them.
constexpr int32_t DSN_ERR_INTERNAL = TPE_ERR_INTERNAL;
constexpr int32_t DSN_ERR_SQLDA = TPE_ERR_BAD_SQLDA;

constexpr int32_t DSN_ERR_SIZE = -30008;   // Packet Size Mismatch
constexpr int32_t DSN_ERR_REPLY = -30010;  // Invalid Reply from server
constexpr int32_t DSN_ERR_NOMEM = TPE_ERR_NET_NO_MEMORY;
constexpr int32_t DSN_ERR_IFACE = TPE_ERR_NET_IFACE;
constexpr int32_t DSN_ERR_INTERRUPTED = TPE_ERR_INTERRUPTED;
constexpr int32_t DSN_ERR_WIDECHAR = -30102;  // Client/Server not WideChar Compatible

constexpr int32_t DSN_MODULE_COMM = 22;     // module index of the PANIC reports
constexpr int32_t DSN_UNIT = 4;             // bytes of one unit
constexpr int32_t DSN_UNIT64 = 8;           // bytes of one 64-bit unit
constexpr int32_t DSN_BYTES_CAP = 65500;    // umsh_bytes_cap copies at most this many
constexpr int32_t DSN_FLAG_BIG_ENDIAN = 1;  // the conversion flag of big-endian units

// --- unchecked layer ---------------------------------------------------------------

// 4 + n rounded up to a multiple of 4, for any 32-bit count.
inline int64_t dsn_padded(uint32_t n) { return (static_cast<int64_t>(n) + 7) & ~int64_t{3}; }

inline void dsn_put32(uint8_t *p, uint32_t v, int32_t flag) {
  if (flag == DSN_FLAG_BIG_ENDIAN) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}

inline uint32_t dsn_get32(const uint8_t *p, int32_t flag) {
  if (flag == DSN_FLAG_BIG_ENDIAN)
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void dsn_put64(uint8_t *p, uint64_t v, int32_t flag) {
  if (flag == DSN_FLAG_BIG_ENDIAN) {
    dsn_put32(p, static_cast<uint32_t>(v >> 32), flag);
    dsn_put32(p + 4, static_cast<uint32_t>(v), flag);
  } else {
    dsn_put32(p, static_cast<uint32_t>(v), flag);
    dsn_put32(p + 4, static_cast<uint32_t>(v >> 32), flag);
  }
}

inline uint64_t dsn_get64(const uint8_t *p, int32_t flag) {
  if (flag == DSN_FLAG_BIG_ENDIAN) return (uint64_t{dsn_get32(p, flag)} << 32) | dsn_get32(p + 4, flag);
  return uint64_t{dsn_get32(p, flag)} | (uint64_t{dsn_get32(p + 4, flag)} << 32);
}

// Little-endian memory words (the values' own layouts), read and written
// without assuming alignment.
inline uint32_t dsn_mem32(const void *p) { return dsn_get32(static_cast<const uint8_t *>(p), 0); }
inline uint16_t dsn_mem16(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline void dsn_set_mem32(void *p, uint32_t v) { dsn_put32(static_cast<uint8_t *>(p), v, 0); }
inline void dsn_set_mem16(void *p, uint16_t v) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

// --- the bounded input cursor ------------------------------------------------------

struct dsn_in_t {
  const uint8_t *pos = nullptr;
  const uint8_t *end = nullptr;
  int32_t err = 0;  // the first failure; once set every read fails

  dsn_in_t() = default;
  dsn_in_t(const void *data, size_t size)
      : pos(static_cast<const uint8_t *>(data)), end(static_cast<const uint8_t *>(data) + size) {}

  size_t left() const { return static_cast<size_t>(end - pos); }
};

// Records `code` as the cursor's failure and, when the connection's status
// word is still 0, in the status word: the one report of a failed decode.
// Returns -1. A cursor that has already failed keeps its first code.
int32_t dsn_in_fail(dnw_hdl_t *ctx, dsn_in_t *in, int32_t code);
// The same with a PANIC report (module COMM, `func`, `text`, code 0) first.
int32_t dsn_in_panic(dnw_hdl_t *ctx, dsn_in_t *in, const char *func, const char *text, int32_t code);
// True when n more bytes can be read; otherwise the cursor fails with -30008.
bool dsn_in_need(dnw_hdl_t *ctx, dsn_in_t *in, uint64_t n);
// Checked readers of one unit; they advance the cursor. On failure they
// return 0 and leave the cursor failed.
uint32_t dsn_in_u32(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag);
uint64_t dsn_in_u64(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag);
// Copies n raw bytes (to may be null: skipped); false after a failure.
bool dsn_in_raw(dnw_hdl_t *ctx, dsn_in_t *in, void *to, uint64_t n);
// The end of a decode that began at `start`: the bytes consumed, or -1 when
// the cursor has failed.
int32_t dsn_in_done(const dsn_in_t *in, const uint8_t *start);

// --- put primitives: (context, output, value, flag) -> bytes written ------------------

// Kept for callers outside the tool; no road of qrun calls this.
int32_t msh_char(dnw_hdl_t *ctx, uint8_t *out, const int8_t *v, int32_t flag);

int32_t msh_uchar(dnw_hdl_t *ctx, uint8_t *out, const uint8_t *v, int32_t flag);
int32_t msh_short(dnw_hdl_t *ctx, uint8_t *out, const int16_t *v, int32_t flag);
int32_t msh_ushort(dnw_hdl_t *ctx, uint8_t *out, const uint16_t *v, int32_t flag);
int32_t msh_int(dnw_hdl_t *ctx, uint8_t *out, const int32_t *v, int32_t flag);
int32_t msh_uint(dnw_hdl_t *ctx, uint8_t *out, const uint32_t *v, int32_t flag);

// Kept for callers outside the tool; no road of qrun calls this.
int32_t msh_float(dnw_hdl_t *ctx, uint8_t *out, const float *v, int32_t flag);  // the 32 bits of a REAL

int32_t msh_int64(dnw_hdl_t *ctx, uint8_t *out, const void *v, int32_t flag);  // any 8-byte value
// A terminated text as a counted string; null is sent as the empty string.
int32_t msh_string(dnw_hdl_t *ctx, uint8_t *out, const char *v, int32_t flag);
// The same, for the value codec's catalog character codes 17 to 20.
int32_t msh_catstring(dnw_hdl_t *ctx, uint8_t *out, const char *v, int32_t flag);
// A counted byte array of *count bytes; data may be null only with count 0.
int32_t msh_bytes(dnw_hdl_t *ctx, uint8_t *out, const void *data, const int32_t *count, int32_t flag);
// A counted byte array; a null data pointer sends count 0.
int32_t msh_bytes_len(dnw_hdl_t *ctx, uint8_t *out, const void *data, int32_t count, int32_t flag);
// msh_bytes with the count as a trailing argument.
int32_t msh_bytes_n(dnw_hdl_t *ctx, uint8_t *out, const void *data, int32_t flag, int32_t count);

// --- get primitives: (context, cursor, output, flag) -> bytes consumed, -1 -------------

// Kept for callers outside the tool; no road of qrun calls these.
int32_t umsh_char(dnw_hdl_t *ctx, dsn_in_t *in, int8_t *v, int32_t flag);
int32_t umsh_uchar(dnw_hdl_t *ctx, dsn_in_t *in, uint8_t *v, int32_t flag);
int32_t umsh_short(dnw_hdl_t *ctx, dsn_in_t *in, int16_t *v, int32_t flag);
int32_t umsh_ushort(dnw_hdl_t *ctx, dsn_in_t *in, uint16_t *v, int32_t flag);

int32_t umsh_int(dnw_hdl_t *ctx, dsn_in_t *in, int32_t *v, int32_t flag);

// Kept for callers outside the tool; no road of qrun calls these.
int32_t umsh_uint(dnw_hdl_t *ctx, dsn_in_t *in, uint32_t *v, int32_t flag);
int32_t umsh_float(dnw_hdl_t *ctx, dsn_in_t *in, float *v, int32_t flag);

int32_t umsh_int64(dnw_hdl_t *ctx, dsn_in_t *in, void *v, int32_t flag);

// A counted string into `out` with a terminator -> 0 or -30008. A nonzero
// `limit` M refuses more than M characters, and `out` must then hold M + 1
// bytes; a nonzero *remaining refuses a string whose padded size exceeds it
// and is reduced by that size. A null cursor fails. Refusals consume nothing.
int32_t umsh_string(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t *remaining, int32_t limit, int32_t flag);

// Kept for callers outside the tool; no road of qrun calls this.
// The same, for the value codec's catalog character codes 17 to 20.
int32_t umsh_catstring(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t *remaining, int32_t limit,
                       int32_t flag);

// A counted string of at most `limit` characters into a fixed field of `size`
// bytes (size >= 1): copied cut to size - 1 characters and terminated -> 0 or
// -30008. This is how decoders fill fixed-size text fields.
int32_t umsh_string_field(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t size, int32_t limit, int32_t flag);
// A counted byte array: at most 65,500 bytes are kept (a longer array is cut)
// and *count is the kept count; the whole array is consumed. More kept bytes
// than `out_size` fail with -30008 and copy nothing.
int32_t umsh_bytes_cap(dnw_hdl_t *ctx, dsn_in_t *in, void *out, int32_t out_size, int32_t *count,
                       int32_t flag);
// A counted byte array, all of it, into `out` (at most out_size bytes, else
// -30008). With a null cursor nothing is read and the result is the size of
// an array of *count bytes.
int32_t umsh_bytes(dnw_hdl_t *ctx, dsn_in_t *in, void *out, int32_t out_size, int32_t *count, int32_t flag);
// A new terminated copy of a counted string from `heap`: bytes consumed; 4
// and *out untouched for an empty string; 0 and nothing read for a null heap
// or cursor. No memory: PANIC, status -30011, the cursor fails, result 0.
int32_t dsn_umsh_charptr_new(dnw_hdl_t *ctx, hm_hdl_t *heap, dsn_in_t *in, char **out, int32_t flag);
// A new copy of a counted byte array from `heap`; *count (when given) gets
// its count. Otherwise as dsn_umsh_charptr_new.
int32_t dsn_umsh_binary_new(dnw_hdl_t *ctx, hm_hdl_t *heap, dsn_in_t *in, void **out, int32_t flag,
                            int32_t *count = nullptr);

// --- allocation ----------------------------------------------------------------------

// Every block a decoder takes comes from here: hmh_alloc, unless a test has
// put a failing allocator in its place (dsn_set_alloc returns the previous
// one; null restores hmh_alloc).
typedef void *(*dsn_alloc_fn_t)(hm_hdl_t *heap, size_t size);
dsn_alloc_fn_t dsn_set_alloc(dsn_alloc_fn_t fn);
void *dsn_heap_alloc(hm_hdl_t *heap, size_t size);

// --- sizes -------------------------------------------------------------------------

int32_t get_size_str(const char *v);  // 4 for null
int32_t get_size_bytes(int32_t count);
inline int32_t get_size_char() { return DSN_UNIT; }
inline int32_t get_size_short() { return DSN_UNIT; }
inline int32_t get_size_int() { return DSN_UNIT; }
inline int32_t get_size_float() { return DSN_UNIT; }
inline int32_t get_size_int64() { return DSN_UNIT64; }
// One 16-bit item copied raw (the packed arrays of the raw record forms).
inline int32_t get_size_raw_short() { return 2; }
