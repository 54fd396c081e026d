// Units:          u32 in the message's byte order (flag 1 big-endian, else little)
// 64-bit unit:    u64, big-endian as a whole under flag 1
// counted string: len:u32 bytes[len] pad[to a multiple of 4]
// counted bytes:  count:u32 bytes[count] pad[to a multiple of 4]
#include "net/dsn_msh.h"

#include <cstring>

#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/tpe_log.h"

// --- the cursor --------------------------------------------------------------------

int32_t dsn_in_fail(dnw_hdl_t *ctx, dsn_in_t *in, int32_t code) {
  // Both a null cursor and one that has already failed skip this block, so neither changes the
  // connection's status; the caller still gets -1.
  if (in != nullptr && in->err == 0) {
    in->err = code;
    // A status set earlier on the connection outranks this code; the cursor then holds its own
    // code while the status word keeps the older one.
    if (dnw_get_status(ctx) == 0) dnw_set_status(ctx, code);
  }
  return -1;
}

// The report goes out before the cursor is looked at, so it is made even when the cursor is null
// or has already failed.
int32_t dsn_in_panic(dnw_hdl_t *ctx, dsn_in_t *in, const char *func, const char *text, int32_t code) {
  tpe_panic(DSN_MODULE_COMM, func, text, 0);
  return dsn_in_fail(ctx, in, code);
}

bool dsn_in_need(dnw_hdl_t *ctx, dsn_in_t *in, uint64_t n) {
  if (in->err != 0) return false;
  // The count is compared with the bytes left instead of being added to pos, so a 64-bit n near
  // the top of its range cannot wrap the test.
  if (n > in->left()) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return false;
  }
  return true;
}

uint32_t dsn_in_u32(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  if (!dsn_in_need(ctx, in, DSN_UNIT)) return 0;
  uint32_t v = dsn_get32(in->pos, flag);
  in->pos += DSN_UNIT;
  return v;
}

// All 8 bytes are checked at once: with 4 bytes left the read fails and consumes nothing, where
// two 4-byte reads would have taken the first half.
uint64_t dsn_in_u64(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  if (!dsn_in_need(ctx, in, DSN_UNIT64)) return 0;
  uint64_t v = dsn_get64(in->pos, flag);
  in->pos += DSN_UNIT64;
  return v;
}

// Advances by exactly n with no rounding to 4, so a caller reading raw items of odd size must step
// over any pad itself. With n 0 it succeeds even at the end of the data.
bool dsn_in_raw(dnw_hdl_t *ctx, dsn_in_t *in, void *to, uint64_t n) {
  if (!dsn_in_need(ctx, in, n)) return false;
  if (to != nullptr && n > 0) memcpy(to, in->pos, n);
  in->pos += n;
  return true;
}

// The start pointer must come from the same buffer as the cursor. A decode that consumed nothing
// gives 0, which stays distinct from the -1 of a failure.
int32_t dsn_in_done(const dsn_in_t *in, const uint8_t *start) {
  if (in->err != 0) return -1;
  return static_cast<int32_t>(in->pos - start);
}

// --- allocation ----------------------------------------------------------------------

static void *heap_alloc(hm_hdl_t *heap, size_t size) { return hmh_alloc(heap, size); }
// One pointer shared by the whole process and changed without a lock, so it should be swapped only
// while no decoder is running.
static dsn_alloc_fn_t alloc_fn = heap_alloc;

dsn_alloc_fn_t dsn_set_alloc(dsn_alloc_fn_t fn) {
  dsn_alloc_fn_t old = alloc_fn;
  alloc_fn = fn != nullptr ? fn : heap_alloc;
  return old;
}

// A null heap gives null without reaching the allocator, so to a caller it looks the same as
// running out of memory.
void *dsn_heap_alloc(hm_hdl_t *heap, size_t size) { return heap == nullptr ? nullptr : alloc_fn(heap, size); }

// --- puts --------------------------------------------------------------------------

int32_t msh_char(dnw_hdl_t *, uint8_t *out, const int8_t *v, int32_t flag) {
  // Widening through int32_t extends the sign: -2 travels as 0xFFFFFFFE, and a reader that takes
  // the whole unit as an int still sees -2.
  dsn_put32(out, static_cast<uint32_t>(static_cast<int32_t>(*v)), flag);
  return DSN_UNIT;
}

int32_t msh_uchar(dnw_hdl_t *, uint8_t *out, const uint8_t *v, int32_t flag) {
  // Unsigned values are widened with zeros: 200 travels as 0x000000C8.
  dsn_put32(out, *v, flag);
  return DSN_UNIT;
}

int32_t msh_short(dnw_hdl_t *, uint8_t *out, const int16_t *v, int32_t flag) {
  dsn_put32(out, static_cast<uint32_t>(static_cast<int32_t>(*v)), flag);
  return DSN_UNIT;
}

int32_t msh_ushort(dnw_hdl_t *, uint8_t *out, const uint16_t *v, int32_t flag) {
  dsn_put32(out, *v, flag);
  return DSN_UNIT;
}

int32_t msh_int(dnw_hdl_t *, uint8_t *out, const int32_t *v, int32_t flag) {
  dsn_put32(out, static_cast<uint32_t>(*v), flag);
  return DSN_UNIT;
}

int32_t msh_uint(dnw_hdl_t *, uint8_t *out, const uint32_t *v, int32_t flag) {
  dsn_put32(out, *v, flag);
  return DSN_UNIT;
}

int32_t msh_float(dnw_hdl_t *, uint8_t *out, const float *v, int32_t flag) {
  // The bit pattern is sent, not a converted number; an int32 cast here would drop the fraction.
  dsn_put32(out, dsn_mem32(v), flag);
  return DSN_UNIT;
}

int32_t msh_int64(dnw_hdl_t *, uint8_t *out, const void *v, int32_t flag) {
  const uint8_t *b = static_cast<const uint8_t *>(v);
  // The first four bytes in memory become the low half. Working on bytes lets v point at any
  // 8-byte value at any alignment; dsn_put64 then decides which half goes first.
  dsn_put64(out, uint64_t{dsn_mem32(b)} | (uint64_t{dsn_mem32(b + 4)} << 32), flag);
  return DSN_UNIT64;
}

// The pad bytes keep whatever the output held.
static int32_t put_counted(uint8_t *out, const void *data, uint32_t n, int32_t flag) {
  dsn_put32(out, n, flag);
  // The guard lets data be null for an empty item, since memcpy must not be given a null pointer
  // even for zero bytes.
  if (n > 0) memcpy(out + DSN_UNIT, data, n);
  // The result includes the pad although the count unit does not: 5 bytes send count 5 and return
  // 12, 8 bytes also return 12, and 0 bytes return 4.
  return static_cast<int32_t>(dsn_padded(n));
}

int32_t msh_string(dnw_hdl_t *, uint8_t *out, const char *v, int32_t flag) {
  if (v == nullptr) return put_counted(out, nullptr, 0, flag);
  return put_counted(out, v, static_cast<uint32_t>(strlen(v)), flag);
}

int32_t msh_catstring(dnw_hdl_t *ctx, uint8_t *out, const char *v, int32_t flag) {
  return msh_string(ctx, out, v, flag);
}

int32_t msh_bytes(dnw_hdl_t *, uint8_t *out, const void *data, const int32_t *count, int32_t flag) {
  return put_counted(out, data, static_cast<uint32_t>(*count), flag);
}

int32_t msh_bytes_len(dnw_hdl_t *, uint8_t *out, const void *data, int32_t count, int32_t flag) {
  // Clearing the count first keeps the length unit and the bytes in step. A caller sizing the
  // output with get_size_bytes must likewise pass 0 when data is null, or the sizes disagree.
  if (data == nullptr) count = 0;
  return put_counted(out, data, static_cast<uint32_t>(count), flag);
}

int32_t msh_bytes_n(dnw_hdl_t *ctx, uint8_t *out, const void *data, int32_t flag, int32_t count) {
  return msh_bytes(ctx, out, data, &count, flag);
}

// --- gets --------------------------------------------------------------------------

int32_t umsh_char(dnw_hdl_t *ctx, dsn_in_t *in, int8_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  // Zero is a legal value, so failure is read from the cursor and not from u. On failure *v keeps
  // what it held.
  if (in->err != 0) return -1;
  *v = static_cast<int8_t>(u);
  return DSN_UNIT;
}

int32_t umsh_uchar(dnw_hdl_t *ctx, dsn_in_t *in, uint8_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  *v = static_cast<uint8_t>(u);
  return DSN_UNIT;
}

// Only the low 16 bits are kept, which undoes the sign extension of msh_short: 0xFFFFFFFF becomes
// -1. Higher bits are dropped without a check.
int32_t umsh_short(dnw_hdl_t *ctx, dsn_in_t *in, int16_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  *v = static_cast<int16_t>(u);
  return DSN_UNIT;
}

int32_t umsh_ushort(dnw_hdl_t *ctx, dsn_in_t *in, uint16_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  *v = static_cast<uint16_t>(u);
  return DSN_UNIT;
}

int32_t umsh_int(dnw_hdl_t *ctx, dsn_in_t *in, int32_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  *v = static_cast<int32_t>(u);
  return DSN_UNIT;
}

int32_t umsh_uint(dnw_hdl_t *ctx, dsn_in_t *in, uint32_t *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  *v = u;
  return DSN_UNIT;
}

int32_t umsh_float(dnw_hdl_t *ctx, dsn_in_t *in, float *v, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  if (in->err != 0) return -1;
  dsn_set_mem32(v, u);
  return DSN_UNIT;
}

// Mirrors msh_int64: the low half goes to the first four bytes. The error test comes before either
// half is stored, so a failed read never leaves a half-written value.
int32_t umsh_int64(dnw_hdl_t *ctx, dsn_in_t *in, void *v, int32_t flag) {
  uint64_t u = dsn_in_u64(ctx, in, flag);
  if (in->err != 0) return -1;
  uint8_t *b = static_cast<uint8_t *>(v);
  dsn_set_mem32(b, static_cast<uint32_t>(u));
  dsn_set_mem32(b + 4, static_cast<uint32_t>(u >> 32));
  return DSN_UNIT64;
}

// Reads the count word of a counted item and checks that the whole padded
// item lies in the cursor; the cursor is left on the count word. Returns the
// count, or -1 after failing the cursor.
static int64_t peek_counted(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag) {
  if (!dsn_in_need(ctx, in, DSN_UNIT)) return -1;
  uint32_t n = dsn_get32(in->pos, flag);
  // The cursor has not moved, so this size covers the count word, the bytes and the pad: a count
  // of 5 needs 12 bytes left. The 64-bit result keeps a count of 0xFFFFFFFF distinct from -1.
  if (!dsn_in_need(ctx, in, static_cast<uint64_t>(dsn_padded(n)))) return -1;
  return n;
}

int32_t umsh_string(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t *remaining, int32_t limit,
                    int32_t flag) {
  // With no cursor there is nowhere to record the failure, so the connection's status is left
  // alone as well.
  if (in == nullptr) return DSN_ERR_SIZE;
  if (in->err != 0) return DSN_ERR_SIZE;
  if (!dsn_in_need(ctx, in, DSN_UNIT)) return DSN_ERR_SIZE;
  uint32_t n = dsn_get32(in->pos, flag);
  int64_t size = dsn_padded(n);
  // A remaining count of 0 counts as none given.
  if (remaining != nullptr && *remaining != 0 && static_cast<uint64_t>(n) + 4 > uint32_t(*remaining)) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return DSN_ERR_SIZE;
  }
  // The limit does not count the terminator. With limit 0 this test is off, and out must have room
  // for whatever count arrives plus one byte.
  if (limit != 0 && n > static_cast<uint32_t>(limit)) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return DSN_ERR_SIZE;
  }
  // This has to pass before the copy. It includes the pad, so a string whose last pad bytes are
  // cut off is refused too.
  if (!dsn_in_need(ctx, in, static_cast<uint64_t>(size))) return DSN_ERR_SIZE;
  memcpy(out, in->pos + DSN_UNIT, n);
  out[n] = 0;
  in->pos += size;
  if (remaining != nullptr && *remaining != 0) *remaining -= static_cast<int32_t>(size);
  return 0;
}

int32_t umsh_catstring(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t *remaining, int32_t limit,
                       int32_t flag) {
  return umsh_string(ctx, in, out, remaining, limit, flag);
}

int32_t umsh_string_field(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t size, int32_t limit,
                          int32_t flag) {
  int64_t n = peek_counted(ctx, in, flag);
  if (n < 0) return DSN_ERR_SIZE;
  // Being over the limit is an error, while being over the field is only a cut: with size 65 and
  // limit 100, 80 characters are stored as 64, and 120 fail.
  if (limit != 0 && n > limit) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return DSN_ERR_SIZE;
  }
  int64_t keep = n < size - 1 ? n : size - 1;
  memcpy(out, in->pos + DSN_UNIT, static_cast<size_t>(keep));
  out[keep] = 0;
  // The step uses the full count and not the kept one, otherwise the next read would start inside
  // the cut-off tail.
  in->pos += dsn_padded(static_cast<uint32_t>(n));
  return 0;
}

int32_t umsh_bytes_cap(dnw_hdl_t *ctx, dsn_in_t *in, void *out, int32_t out_size, int32_t *count,
                       int32_t flag) {
  int64_t n = peek_counted(ctx, in, flag);
  if (n < 0) return -1;
  int64_t keep = n < DSN_BYTES_CAP ? n : DSN_BYTES_CAP;
  // The kept count is tested, not the sent one: an array of 70,000 bytes fits an out_size of
  // 65,500 and still moves the cursor by 70,004.
  if (keep > out_size) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  if (keep > 0) memcpy(out, in->pos + DSN_UNIT, static_cast<size_t>(keep));
  *count = static_cast<int32_t>(keep);
  int64_t size = dsn_padded(static_cast<uint32_t>(n));
  in->pos += size;
  return static_cast<int32_t>(size);
}

int32_t umsh_bytes(dnw_hdl_t *ctx, dsn_in_t *in, void *out, int32_t out_size, int32_t *count, int32_t flag) {
  if (in == nullptr) return static_cast<int32_t>(dsn_padded(static_cast<uint32_t>(*count)));
  int64_t n = peek_counted(ctx, in, flag);
  if (n < 0) return -1;
  // Nothing is cut here, unlike umsh_bytes_cap. A refusal leaves the cursor on the count word and
  // *count unchanged.
  if (n > out_size) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  if (n > 0) memcpy(out, in->pos + DSN_UNIT, static_cast<size_t>(n));
  *count = static_cast<int32_t>(n);
  int64_t size = dsn_padded(static_cast<uint32_t>(n));
  in->pos += size;
  return static_cast<int32_t>(size);
}

int32_t dsn_umsh_charptr_new(dnw_hdl_t *ctx, hm_hdl_t *heap, dsn_in_t *in, char **out, int32_t flag) {
  if (heap == nullptr || in == nullptr) return 0;
  // Checking the whole item before allocating means a count larger than the data left fails here
  // and never reaches the allocator.
  int64_t n = peek_counted(ctx, in, flag);
  if (n < 0) return 0;
  // No block is taken for an empty string, so a caller should set *out beforehand to whatever it
  // wants empty to mean.
  if (n == 0) {
    in->pos += DSN_UNIT;
    return DSN_UNIT;
  }
  char *copy = static_cast<char *>(dsn_heap_alloc(heap, static_cast<size_t>(n) + 1));
  if (copy == nullptr) {
    dsn_in_panic(ctx, in, "dsn_umsh_charptr_new", "no mem", DSN_ERR_NOMEM);
    return 0;
  }
  const uint8_t *start = in->pos;
  // The peek left the cursor on the count word, so this call reads the same count again. The limit
  // of n + 1 cannot refuse it, and it adds the terminator that the extra byte was allocated for.
  if (umsh_string(ctx, in, copy, nullptr, static_cast<int32_t>(n) + 1, flag) != 0) return 0;
  *out = copy;
  return static_cast<int32_t>(in->pos - start);
}

int32_t dsn_umsh_binary_new(dnw_hdl_t *ctx, hm_hdl_t *heap, dsn_in_t *in, void **out, int32_t flag,
                            int32_t *count) {
  if (heap == nullptr || in == nullptr) return 0;
  int64_t n = peek_counted(ctx, in, flag);
  if (n < 0) return 0;
  // The count is stored before the allocation, so after a result of 0 it may be nonzero while *out
  // was never set; check the result first.
  if (count != nullptr) *count = static_cast<int32_t>(n);
  if (n == 0) {
    in->pos += DSN_UNIT;
    return DSN_UNIT;
  }
  // The copy has no terminator, so its length is known only from the count.
  void *copy = dsn_heap_alloc(heap, static_cast<size_t>(n));
  if (copy == nullptr) {
    dsn_in_panic(ctx, in, "dsn_umsh_binary_new", "no mem", DSN_ERR_NOMEM);
    return 0;
  }
  memcpy(copy, in->pos + DSN_UNIT, static_cast<size_t>(n));
  *out = copy;
  int64_t size = dsn_padded(static_cast<uint32_t>(n));
  in->pos += size;
  return static_cast<int32_t>(size);
}

// --- sizes -------------------------------------------------------------------------

int32_t get_size_str(const char *v) {
  // Matches msh_string, where null and the empty string both take one unit; "abc" takes 8 bytes.
  return v == nullptr ? DSN_UNIT : static_cast<int32_t>(dsn_padded(static_cast<uint32_t>(strlen(v))));
}

int32_t get_size_bytes(int32_t count) {
  return static_cast<int32_t>(dsn_padded(static_cast<uint32_t>(count)));
}
