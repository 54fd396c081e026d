// value, by type code:
//   1 14 15 17..25   counted string of the text up to its terminator
//   2 8              count:unit(= the int16 length) bytes[count] pad   (exponent and digits)
//   3                unit (int16, sign-extended)
//   4 5              unit (int32 / the bits of a REAL)
//   6                64-bit unit
//   7                unit: year << 16 | month << 8 | day
//   9                ms:unit  hour | minute << 8 | second << 16 :unit
//   10               the DATE unit, then the two TIME units
//   11               unit (the byte, zero-extended)
//   12 26            count:unit(= the int32 length) bytes[count] pad
//   13               unit 1, the byte, 3 pad bytes
//   16               low 32 bits:unit  high 32 bits:unit
//   0, above 26      nothing
//
// sn_iosqlda_t request part := status:unit 1:unit (0:unit | n:unit used:unit
//   types[n]:unit (1:unit attrA[n]:unit | 0:unit) (1:unit attrB[n]:unit | 0:unit)
//   rows:unit lengths[n]:unit indicators[n][rows]:unit values...)
// sn_iosqlda_t answer part := status:unit 0:unit [status 0 or 100:
//   (0:unit 0:unit | m:unit n:unit flags[m]:unit
//    [m != 0: indicators[flagged column][rows]:unit values of flagged columns])]
#include "net/dsn_value.h"

#include <cstring>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_log.h"
#include "public/os/tpe_errcode.h"

// --- one value ---------------------------------------------------------------------

static bool is_text_type(int32_t type) {
  // LVARBINARY and BLOB belong here too: their slots are treated as terminated text, unlike BINARY
  // and VARBINARY, whose slots start with a length.
  switch (type) {
    case SQL_CHAR:
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_VARCHAR:
    case SQL_BLOB:
    case SQL_CLOB:
    case SQL_NLVARCHAR:
    case SQL_NCLOB:
      return true;
    default:
      return false;
  }
}

// A range test, so it relies on the codes from SQL_CATCHAR to SQL_TYPE20 being consecutive. These
// types have their own writer but share the size and read paths of the text types.
static bool is_cat_type(int32_t type) { return type >= SQL_CATCHAR && type <= SQL_TYPE20; }

// NUMERIC and MONEY travel as counted byte arrays: their slot size is not
// fixed by the form. For every other type the storage size of a value
// declared with length 0 is its fixed size, 0 for the variable ones. A table,
// because the decoder asks for every value.
struct fixed_sizes_t {
  int8_t size[SQL_TYPE_MAX + 1] = {};
  // Being constexpr, it fills the table at compile time, and a lookup is a single array access.
  constexpr fixed_sizes_t() {
    for (int32_t t = 0; t <= SQL_TYPE_MAX; ++t)
      size[t] = static_cast<int8_t>(t == SQL_NUMERIC || t == SQL_MONEY ? 0 : sql_type_size(t, 0));
  }
};
static constexpr fixed_sizes_t fixed_sizes;

// 0 means that no size is known in advance: a variable type, a counted one, or a code outside the
// table. read_value then skips its common slot check, and the branch of the type has to check for
// itself.
int32_t dsn_value_fixed_size(int32_t type) {
  return type < 0 || type > SQL_TYPE_MAX ? 0 : fixed_sizes.size[type];
}

// Only the announced code changes for an older peer. BINARY and VARBINARY values are encoded
// alike, so the value writers go on using the area's own type.
int32_t dsn_wire_type(const dnw_hdl_t *ctx, int32_t type) {
  if (type == SQL_VARBINARY && dnw_peer_version(ctx) < DSN_OLD_VARBINARY_PEER) return SQL_BINARY;
  return type;
}

// A stored length that is negative sends nothing.
static int32_t stored_count(int32_t n) { return n < 0 ? 0 : n; }

// set_date is the inverse. 1999-12-31 gives 0x07CF0C1F.
static uint32_t date_unit(const uint8_t *d) {
  return (uint32_t{dsn_mem16(d)} << 16) | (uint32_t{d[2]} << 8) | d[3];
}

// The slot has hour, minute and second in bytes 0 to 2, a pad byte, then 16-bit milliseconds at
// offset 4; the wire puts the milliseconds first. 13:45:30.250 goes out as 250 and then
// 0x001E2D0D.
static int32_t put_time(uint8_t *out, const uint8_t *t, int32_t flag) {
  dsn_put32(out, dsn_mem16(t + 4), flag);
  dsn_put32(out + 4, uint32_t{t[0]} | (uint32_t{t[1]} << 8) | (uint32_t{t[2]} << 16), flag);
  return 8;
}

// Writes one non-NULL value and returns its length on the wire. There is no limit on the output,
// so get_size_value must give the same length for every type. The last parameter is ignored.
int32_t msh_value(dnw_hdl_t *ctx, uint8_t *out, const void *slot, int32_t flag, int32_t type, int32_t) {
  const uint8_t *s = static_cast<const uint8_t *>(slot);
  if (is_text_type(type)) return msh_string(ctx, out, static_cast<const char *>(slot), flag);
  if (is_cat_type(type)) return msh_catstring(ctx, out, static_cast<const char *>(slot), flag);
  switch (type) {
    case SQL_NUMERIC:
    case SQL_MONEY:
      // The slot is an int16 count followed by its bytes, hence the + 2; a negative count is sent
      // as an empty array.
      return msh_bytes_len(ctx, out, s + 2, stored_count(static_cast<int16_t>(dsn_mem16(s))), flag);
    case SQL_SMALLINT:
      // The chain of casts extends the sign: -2 goes out as 0xFFFFFFFE rather than 0x0000FFFE.
      dsn_put32(out, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dsn_mem16(s)))), flag);
      return DSN_UNIT;
    case SQL_INTEGER:
    case SQL_REAL:
      // A REAL is copied as its 32 bits, with no numeric conversion.
      dsn_put32(out, dsn_mem32(s), flag);
      return DSN_UNIT;
    case SQL_DOUBLE:
      return msh_int64(ctx, out, s, flag);
    case SQL_DATE:
      dsn_put32(out, date_unit(s), flag);
      return DSN_UNIT;
    case SQL_TIME:
      return put_time(out, s, flag);
    case SQL_TIMESTAMP:
      dsn_put32(out, date_unit(s), flag);
      // The slot is a DATE of 4 bytes followed by a TIME, so the milliseconds lie at slot offset
      // 8. The result is 4 + 8 = 12 bytes.
      return DSN_UNIT + put_time(out + DSN_UNIT, s + 4, flag);
    case SQL_TINYINT:
      dsn_put32(out, s[0], flag);
      return DSN_UNIT;
    case SQL_BINARY:
    case SQL_VARBINARY:
      return msh_bytes_len(ctx, out, s + 4, stored_count(static_cast<int32_t>(dsn_mem32(s))), flag);
    case SQL_BIT:
      // A BIT travels as a counted array of one byte: the count, the byte, then padding up to 8.
      dsn_put32(out, 1, flag);
      out[DSN_UNIT] = s[0];
      return 8;
    case SQL_BIGINT:
      // The low half goes first whatever flag says; flag only affects how each unit is written.
      dsn_put32(out, dsn_mem32(s), flag);
      dsn_put32(out + DSN_UNIT, dsn_mem32(s + 4), flag);
      return 8;
    default:
      // A type without a wire form writes nothing, and get_size_value and read_value also return 0
      // for it.
      return 0;
  }
}

// Mirrors msh_value without writing. It has to be changed together with it, or the size computed
// for a message no longer fits what is written.
int32_t get_size_value(const void *slot, int32_t type) {
  const uint8_t *s = static_cast<const uint8_t *>(slot);
  // Both kinds are measured up to the terminator, so the slot must hold one.
  if (is_text_type(type) || is_cat_type(type)) return get_size_str(static_cast<const char *>(slot));
  switch (type) {
    case SQL_NUMERIC:
    case SQL_MONEY:
      return get_size_bytes(stored_count(static_cast<int16_t>(dsn_mem16(s))));
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_DATE:
    case SQL_TINYINT:
      return DSN_UNIT;
    case SQL_DOUBLE:
    case SQL_TIME:
    case SQL_BIT:
    case SQL_BIGINT:
      return 8;
    case SQL_TIMESTAMP:
      return 12;
    case SQL_BINARY:
    case SQL_VARBINARY:
      return get_size_bytes(stored_count(static_cast<int32_t>(dsn_mem32(s))));
    default:
      return 0;
  }
}

// A counted text into a slot of `size` bytes. In a column's row slot a text
// that fills the slot exactly is a full CHAR value and goes in without
// terminator (the value layer reads n bytes of a CHAR(n)); elsewhere the
// text must leave room for its terminator. A longer text is refused.
static int32_t read_text(dnw_hdl_t *ctx, dsn_in_t *in, char *out, int32_t size, int32_t flag, bool full_ok) {
  if (!dsn_in_need(ctx, in, DSN_UNIT)) return -1;
  uint32_t n = dsn_get32(in->pos, flag);
  // For a slot of 10 bytes a column accepts 10 characters, any other target only 9.
  const int64_t room = full_ok ? int64_t{size} : int64_t{size} - 1;
  // The negative case, such as a slot of size 0 outside a column, must be tested first: cast to
  // unsigned, -1 would become a huge limit and let any length through.
  if (room < 0 || n > static_cast<uint64_t>(room)) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  // dsn_padded(n) includes the count unit, which is why the cursor later moves by it alone.
  if (!dsn_in_need(ctx, in, static_cast<uint64_t>(dsn_padded(n)))) return -1;
  memcpy(out, in->pos + DSN_UNIT, n);
  // Only a column text that fills its slot exactly goes without the terminator.
  if (n < static_cast<uint32_t>(size)) out[n] = 0;
  in->pos += dsn_padded(n);
  return 0;
}

static void set_date(uint8_t *d, uint32_t u) {
  dsn_set_mem16(d, static_cast<uint16_t>(u >> 16));
  d[2] = static_cast<uint8_t>(u >> 8);
  d[3] = static_cast<uint8_t>(u);
}

// The pad byte of a TIME slot is left as it was.
static void read_time(dnw_hdl_t *ctx, dsn_in_t *in, uint8_t *t, int32_t flag) {
  uint32_t ms = dsn_in_u32(ctx, in, flag);
  uint32_t hms = dsn_in_u32(ctx, in, flag);
  // Both units are read before the slot is touched, so a message that ends between them does not
  // leave half a time.
  if (in->err != 0) return;
  dsn_set_mem16(t + 4, static_cast<uint16_t>(ms));
  t[0] = static_cast<uint8_t>(hms);
  t[1] = static_cast<uint8_t>(hms >> 8);
  t[2] = static_cast<uint8_t>(hms >> 16);
}

static int32_t read_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag,
                          int32_t type, bool column);

// For targets that are not row slots: a text must leave room for its terminator. The last
// parameter is ignored.
int32_t umsh_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag, int32_t type,
                   int32_t) {
  return read_value(ctx, in, slot, slot_size, flag, type, false);
}

// For row slots of an area: a text may fill the slot completely.
int32_t umsh_column_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag,
                          int32_t type) {
  return read_value(ctx, in, slot, slot_size, flag, type, true);
}

// Decodes one value into a slot of slot_size bytes. Returns the bytes consumed, 0 for a type with
// no wire form, or -1 when the connection or the cursor has already failed or the value does not
// fit.
static int32_t read_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag,
                          int32_t type, bool column) {
  if (dnw_get_status(ctx) != 0 || in->err != 0) return -1;
  uint8_t *s = static_cast<uint8_t *>(slot);
  const uint8_t *start = in->pos;
  int32_t fixed = dsn_value_fixed_size(type);
  // Checked before anything is read, so the fixed-size branches below can write without testing
  // the slot again.
  if (fixed > 0 && slot_size < fixed) return dsn_in_fail(ctx, in, DSN_ERR_SQLDA);
  if (is_text_type(type) || is_cat_type(type)) {
    // The result can be dropped because a failure is recorded in the cursor, from which
    // dsn_in_done forms the return value.
    read_text(ctx, in, static_cast<char *>(slot), slot_size, flag, column);
    return dsn_in_done(in, start);
  }
  switch (type) {
    case SQL_NUMERIC:
    case SQL_MONEY: {
      // The table holds 0 for these two types, so room for the length field has to be checked
      // here; otherwise slot_size - 2 would be negative.
      if (slot_size < 2) return dsn_in_fail(ctx, in, DSN_ERR_SQLDA);
      int32_t count = 0;
      if (umsh_bytes_cap(ctx, in, s + 2, slot_size - 2, &count, flag) < 0) return -1;
      dsn_set_mem16(s, static_cast<uint16_t>(count));
      // A decoded value always has 17 defined bytes after its length.
      int32_t defined = 2 + DSN_NUMERIC_BYTES < slot_size ? 2 + DSN_NUMERIC_BYTES : slot_size;
      // Clears what the value left unset, but never beyond the slot. With 5 bytes in a 19-byte
      // slot, bytes 7 to 18 are cleared; in a 10-byte slot only bytes 7 to 9.
      if (2 + count < defined) memset(s + 2 + count, 0, static_cast<size_t>(defined - 2 - count));
      break;
    }
    case SQL_SMALLINT: {
      uint32_t u = dsn_in_u32(ctx, in, flag);
      // Keeping the low 16 bits reverses the sign extension of the writer: 0xFFFFFFFE is stored as
      // -2.
      if (in->err == 0) dsn_set_mem16(s, static_cast<uint16_t>(u));
      break;
    }
    case SQL_INTEGER:
    case SQL_REAL: {
      uint32_t u = dsn_in_u32(ctx, in, flag);
      if (in->err == 0) dsn_set_mem32(s, u);
      break;
    }
    case SQL_DOUBLE:
      umsh_int64(ctx, in, s, flag);
      break;
    case SQL_DATE: {
      uint32_t u = dsn_in_u32(ctx, in, flag);
      if (in->err == 0) set_date(s, u);
      break;
    }
    case SQL_TIME:
      read_time(ctx, in, s, flag);
      break;
    case SQL_TIMESTAMP: {
      uint32_t u = dsn_in_u32(ctx, in, flag);
      if (in->err == 0) set_date(s, u);
      // read_time tests the cursor itself, so a failed date read needs no extra branch. When only
      // the time is missing, the date part has already been stored.
      read_time(ctx, in, s + 4, flag);
      break;
    }
    case SQL_TINYINT: {
      uint32_t u = dsn_in_u32(ctx, in, flag);
      if (in->err == 0) s[0] = static_cast<uint8_t>(u);
      break;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      // As for NUMERIC there is no fixed size, and the 4-byte length must fit before the capacity
      // is derived from it.
      if (slot_size < 4) return dsn_in_fail(ctx, in, DSN_ERR_SQLDA);
      int32_t count = 0;
      if (umsh_bytes_cap(ctx, in, s + 4, slot_size - 4, &count, flag) < 0) return -1;
      dsn_set_mem32(s, static_cast<uint32_t>(count));
      break;
    }
    case SQL_BIT: {
      // The count is peeked at first, and the full 8 bytes are required only once it proves to be
      // 1. Any other count is a protocol error and not a size to adapt to.
      if (!dsn_in_need(ctx, in, DSN_UNIT)) return -1;
      uint32_t n = dsn_get32(in->pos, flag);
      if (n != 1) return dsn_in_panic(ctx, in, "umsh bit", "len !=1", DSN_ERR_INTERNAL);
      if (!dsn_in_need(ctx, in, 8)) return -1;
      s[0] = in->pos[DSN_UNIT];
      in->pos += 8;
      break;
    }
    case SQL_BIGINT: {
      uint32_t lo = dsn_in_u32(ctx, in, flag);
      uint32_t hi = dsn_in_u32(ctx, in, flag);
      // The halves are stored together or not at all.
      if (in->err == 0) {
        dsn_set_mem32(s, lo);
        dsn_set_mem32(s + 4, hi);
      }
      break;
    }
    default:
      // The cursor has not moved, which agrees with msh_value writing nothing for such a type.
      return 0;
  }
  return dsn_in_done(in, start);
}

// --- shared helpers ------------------------------------------------------------------

int32_t dsn_area_limit(const sqlda_t *area) {
  if (area == nullptr) return 0;
  // The capacity wins when it is set: capacity 10 with 3 columns gives 10, capacity 0 with 3
  // columns gives 3. The result is never negative, so it can serve as a maximum for dsn_in_count.
  return area->capacity > 0 ? area->capacity : (area->columns > 0 ? area->columns : 0);
}

// Reads a count and refuses one outside 0 to max. It returns 0 on failure as well, so a caller
// must look at in->err to tell an empty set from an error.
int32_t dsn_in_count(dnw_hdl_t *ctx, dsn_in_t *in, int32_t max, int32_t flag) {
  int32_t v = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  if (in->err != 0) return 0;
  // A unit of 2^31 or more has turned negative in the cast and is refused here. Callers that pass
  // INT16_MAX can then narrow the result without loss.
  if (v < 0 || v > max) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return 0;
  }
  return v;
}

bool dsn_in_head(dnw_hdl_t *ctx, dsn_in_t *in, int32_t *status, int32_t *side, int32_t flag) {
  if (dnw_get_status(ctx) != 0 || in->err != 0) return false;
  const int32_t s = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // Only the low 16 bits of the side unit count. The outputs are set together, after both reads
  // have succeeded.
  const uint32_t d = dsn_in_u32(ctx, in, flag) & 0xFFFF;
  if (in->err != 0) return false;
  *status = s;
  *side = static_cast<int32_t>(d);
  return true;
}

// A block of the request heap for an area, or null past DSN_AREA_BYTES_MAX
// as when the heap is exhausted.
static void *area_alloc(dnw_hdl_t *ctx, int64_t bytes) {
  // The limit is tested on the 64-bit value, before the cast to size_t could shorten it.
  return bytes <= DSN_AREA_BYTES_MAX ? dsn_heap_alloc(dnw_get_pool(ctx), static_cast<size_t>(bytes))
                                     : nullptr;
}

// Takes the area and its arrays as one block from the connection's pool. On failure it returns
// null and the cursor is already marked, so callers just return.
sqlda_t *dsn_new_area(dnw_hdl_t *ctx, dsn_in_t *in, int16_t n, int16_t name_len,
                      const dsn_alloc_names_t &names) {
  void *block = area_alloc(ctx, sqlda_size(n, name_len));
  if (block == nullptr) {
    dsn_in_panic(ctx, in, names.area_func, names.area_text, DSN_ERR_NOMEM);
    return nullptr;
  }
  // The layout must be given the same n and name_len as sqlda_size above, since the block is
  // exactly that large.
  sqlda_layout(block, n, name_len);
  return static_cast<sqlda_t *>(block);
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
static int64_t align8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// Gives the area one block for all values and one for all indicators. The columns, rows and
// lengths must be set before the call, because the sizes and every pointer are derived from them.
bool dsn_area_buffers(dnw_hdl_t *ctx, dsn_in_t *in, sqlda_t *area, const dsn_alloc_names_t &names) {
  const int32_t n = area->columns;
  const int64_t rows = area->rows > 0 ? area->rows : 0;
  int64_t total = 0;
  // Lengths 10 and 4 with 3 rows need 30 and 12 bytes, rounded to 32 and 16, so total is 48 and
  // the second column starts at offset 32. The 64-bit product holds even the largest 32-bit length
  // times 16-bit rows.
  for (int32_t j = 0; j < n; ++j)
    if (area->length[j] > 0) total += align8(int64_t{area->length[j]} * rows);
  if (total > 0) {
    uint8_t *block = static_cast<uint8_t *>(area_alloc(ctx, total));
    if (block == nullptr) {
      dsn_in_panic(ctx, in, names.data_func, names.data_text, DSN_ERR_NOMEM);
      return false;
    }
    for (int32_t j = 0; j < n; ++j) {
      // This must skip the same columns as the sum above, or the later ones would run past the
      // block. A skipped column gets no buffer here.
      if (area->length[j] <= 0) continue;
      area->data[j] = block;
      block += align8(int64_t{area->length[j]} * rows);
    }
  }
  // With no rows there are no indicators to hold, and the pointers are not set here.
  if (n > 0 && rows > 0) {
    int16_t *inds = static_cast<int16_t *>(area_alloc(ctx, int64_t{sizeof(int16_t)} * n * rows));
    if (inds == nullptr) {
      dsn_in_panic(ctx, in, names.ind_func, names.ind_text, DSN_ERR_NOMEM);
      return false;
    }
    // Each column owns a run of consecutive entries: with 3 rows, column 2 starts at entry 6.
    for (int32_t j = 0; j < n; ++j) area->indicator[j] = inds + j * rows;
  }
  return true;
}

// The panic texts that dsn_umsh_sqlda and get_io_request both pass to the two allocation helpers.
static const dsn_alloc_names_t insqlda_names = {"insqlda",   "no mem - 1", "insqlda",
                                                "no mem -3", "insqlda",    "no mem"};

// The value of row `row` of column j: its slot and size.
static uint8_t *row_slot(const sqlda_t *area, int32_t j, int32_t row) {
  // Rows of a column lie one length apart: with length 10, row 2 starts at byte 20. Widening row
  // first keeps the product in 64 bits.
  return static_cast<uint8_t *>(area->data[j]) + int64_t{row} * area->length[j];
}

// Writes one column value checked for a buffer: bytes written or -1.
static int32_t put_column_value(dnw_hdl_t *ctx, uint8_t *out, const sqlda_t *area, int32_t j, int32_t row,
                                int32_t flag, const char *func) {
  // Reached only for a value that is not NULL, so a column without a buffer is an error. A writer
  // has no cursor, and the failure goes into the connection's status.
  if (area->data[j] == nullptr) {
    tpe_panic(DSN_MODULE_COMM, func, "Invalid buf", 0);
    dnw_set_status(ctx, DSN_ERR_SQLDA);
    return -1;
  }
  return msh_value(ctx, out, row_slot(area, j, row), flag, area->type[j], DSN_SMALLINT_16);
}

// Reads one column value into its row slot; a column without a buffer fails.
static void get_column_value(dnw_hdl_t *ctx, dsn_in_t *in, sqlda_t *area, int32_t j, int32_t row,
                             int32_t flag, const char *func, const char *text) {
  if (area->data[j] == nullptr) {
    dsn_in_panic(ctx, in, func, text, DSN_ERR_SQLDA);
    return;
  }
  // The column's declared length is the slot size, so a value too large for one row fails and does
  // not spill into the next.
  umsh_column_value(ctx, in, row_slot(area, j, row), area->length[j], flag, area->type[j]);
}

// A column without an indicator counts as 0, that is, as not NULL; only -1 suppresses the value.
static int16_t first_indicator(const sqlda_t *area, int32_t j) {
  return area->indicator != nullptr && area->indicator[j] != nullptr ? area->indicator[j][0] : 0;
}

// --- the SQLDA argument set ----------------------------------------------------------

int32_t get_size_sqlda(const sqlda_t *area) {
  // A missing set is sent as the column count 0 alone.
  if (area == nullptr) return DSN_UNIT;
  // The 8 bytes are the count and rows units; each column adds 12 for type, length and indicator.
  // An INTEGER beside a NULL column gives 8 + 24 + 4 = 36 bytes.
  int32_t size = 8 + 12 * area->columns;
  for (int32_t j = 0; j < area->columns; ++j)
    if (first_indicator(area, j) != -1 && area->data[j] != nullptr)
      size += get_size_value(area->data[j], area->type[j]);
  return size;
}

int32_t dsn_msh_sqlda(dnw_hdl_t *ctx, uint8_t *out, sqlda_t *const *areap, int32_t flag) {
  const sqlda_t *area = *areap;
  uint8_t *p = out;
  int16_t n = area == nullptr ? 0 : area->columns;
  p += msh_short(ctx, p, &n, flag);
  if (area == nullptr) return static_cast<int32_t>(p - out);
  for (int32_t j = 0; j < n; ++j) dsn_put32(p + DSN_UNIT * j, dsn_wire_type(ctx, area->type[j]), flag);
  p += DSN_UNIT * n;
  // The rows unit is a constant 1 because only row 0 is sent, whatever area->rows says.
  dsn_put32(p, 1, flag);
  p += DSN_UNIT;
  for (int32_t j = 0; j < n; ++j) p += msh_int(ctx, p, &area->length[j], flag);
  for (int32_t j = 0; j < n; ++j) {
    int16_t ind = first_indicator(area, j);
    p += msh_short(ctx, p, &ind, flag);
  }
  for (int32_t j = 0; j < n; ++j) {
    // The indicator sent above already tells the reader that no value follows for this column.
    if (first_indicator(area, j) == -1) continue;
    int32_t w = put_column_value(ctx, p, area, j, 0, flag, "dsn_msh_sqlda");
    // The output is incomplete at this point, and put_column_value has set the connection's status
    // or found a failure.
    if (w < 0) return -1;
    p += w;
  }
  return static_cast<int32_t>(p - out);
}

// Reads the set in wire order and hands over the area only when all of it was decoded; until then
// *areap stays null.
int32_t dsn_umsh_sqlda(dnw_hdl_t *ctx, dsn_in_t *in, sqlda_t **areap, int32_t flag) {
  if (dnw_get_status(ctx) != 0 || in->err != 0) return -1;
  const uint8_t *start = in->pos;
  *areap = nullptr;
  int32_t n = dsn_in_count(ctx, in, INT16_MAX, flag);
  if (in->err != 0 || n == 0) return dsn_in_done(in, start);
  // Every column costs at least its type, length and indicator units (a NULL
  // sends no value), and the rows unit follows the types: a count the body
  // cannot hold is refused before anything is allocated.
  if (!dsn_in_need(ctx, in, uint64_t{12} * n + DSN_UNIT)) return -1;
  sqlda_t *area = dsn_new_area(ctx, in, static_cast<int16_t>(n), 0, insqlda_names);
  if (area == nullptr) return -1;
  for (int32_t j = 0; j < n; ++j) area->type[j] = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
  area->rows = static_cast<int16_t>(dsn_in_count(ctx, in, INT16_MAX, flag));
  // Any length that is not negative is accepted here. The limit on memory comes later, when
  // dsn_area_buffers adds the lengths up.
  for (int32_t j = 0; j < n; ++j) area->length[j] = dsn_in_count(ctx, in, INT32_MAX, flag);
  area->used = static_cast<int16_t>(n);
  // One indicator and one value per column: the set always has a row.
  if (in->err == 0 && area->rows < 1) dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  // The buffers can be made only now, as they depend on the rows and lengths just read. Since rows
  // is at least 1, every column has an indicator entry for the next loop to fill.
  if (in->err != 0 || !dsn_area_buffers(ctx, in, area, insqlda_names)) return -1;
  // One indicator per column is read, into row 0, even when the rows unit is larger than 1.
  for (int32_t j = 0; j < n; ++j) area->indicator[j][0] = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  for (int32_t j = 0; j < n && in->err == 0; ++j)
    if (area->indicator[j][0] != -1)
      get_column_value(ctx, in, area, j, 0, flag, "dsn_umsh_sqlda", "Invalid null buffer");
  if (in->err != 0) return -1;
  *areap = area;
  return dsn_in_done(in, start);
}

// --- the in/out SQLDA record ----------------------------------------------------------

static int32_t area_rows(const sqlda_t *area) { return area->rows > 0 ? area->rows : 0; }

// Like first_indicator, but for a given row; an absent indicator again means not NULL.
static int16_t row_indicator(const sqlda_t *area, int32_t j, int32_t row) {
  return area->indicator != nullptr && area->indicator[j] != nullptr ? area->indicator[j][row] : 0;
}

// The answer carries column j.
static bool flagged(const sn_iosqlda_t *rec, int32_t j) {
  // Tests the index against both the count and the array bound before it reads the flag, and only
  // the exact value 1 selects a column.
  return j < rec->flag_count && j < DSN_IOSQLDA_FLAGS && rec->col_flags[j] == 1;
}

// Clamps the count to 0 through DSN_IOSQLDA_FLAGS, so that the loops over col_flags stay inside
// the array and the announced count equals the flags written.
static int32_t flag_count_sent(const sn_iosqlda_t *rec) {
  if (rec->flag_count < 0) return 0;
  return rec->flag_count < DSN_IOSQLDA_FLAGS ? rec->flag_count : DSN_IOSQLDA_FLAGS;
}

// Only status 0 or 100 is followed by an answer body. Writer, reader and size function share this
// test, because a disagreement would shift everything after it.
static bool answer_goes_on(int32_t status) { return status == 0 || status == TPE_SQL_NO_MORE_ROWS; }

int32_t get_size_sn_iosqlda_t(const dnw_hdl_t *, const sn_iosqlda_t *rec) {
  // A record of another side is its status alone.
  if (rec->side != 0 && rec->side != 1) return DSN_UNIT;
  // The status and side units.
  int32_t size = 8;
  const sqlda_t *a = rec->area;
  if (rec->side == 0) {
    if (a == nullptr) return size + DSN_UNIT;
    const int32_t n = a->columns, r = area_rows(a);
    size += 8 + 4 * n;  // n, used, types
    size += a->attr5 != nullptr ? 4 + 4 * n : 4;
    size += a->attr6 != nullptr ? 4 + 4 * n : 4;
    // For 2 columns, 3 rows and no attribute arrays the units come to 8 + 16 + 8 + 36 = 68 bytes,
    // before any value.
    size += 4 + 4 * n + 4 * n * r;  // rows, lengths, indicators
    for (int32_t j = 0; j < n; ++j)
      for (int32_t row = 0; row < r; ++row)
        if (row_indicator(a, j, row) != -1 && a->data[j] != nullptr)
          size += get_size_value(row_slot(a, j, row), a->type[j]);
    return size;
  }
  if (!answer_goes_on(rec->status)) return size;
  // Without an area the answer still carries two zero units, for the flag count and the column
  // count.
  if (a == nullptr) return size + 8;
  const int32_t m = flag_count_sent(rec), n = a->columns, r = area_rows(a);
  size += 8 + 4 * m;
  if (m == 0) return size;
  // Columns that are not flagged cost nothing beyond their flag unit: neither indicators nor
  // values are sent for them.
  for (int32_t j = 0; j < n; ++j) {
    if (!flagged(rec, j)) continue;
    size += 4 * r;
    for (int32_t row = 0; row < r; ++row)
      if (row_indicator(a, j, row) != -1 && a->data[j] != nullptr)
        size += get_size_value(row_slot(a, j, row), a->type[j]);
  }
  return size;
}

static int32_t put_io_request(dnw_hdl_t *ctx, uint8_t *p, const sqlda_t *a, int32_t flag) {
  uint8_t *start = p;
  // No area is sent as a column count of 0, and get_io_request stops reading after that unit.
  if (a == nullptr) {
    dsn_put32(p, 0, flag);
    return DSN_UNIT;
  }
  const int32_t n = a->columns, r = area_rows(a);
  p += msh_short(ctx, p, &a->columns, flag);
  p += msh_short(ctx, p, &a->used, flag);
  for (int32_t j = 0; j < n; ++j, p += DSN_UNIT) dsn_put32(p, dsn_wire_type(ctx, a->type[j]), flag);
  // Each optional array is preceded by a unit saying whether it follows, so the reader need not
  // know which ones the sender had.
  dsn_put32(p, a->attr5 != nullptr ? 1 : 0, flag);
  p += DSN_UNIT;
  if (a->attr5 != nullptr)
    for (int32_t j = 0; j < n; ++j) p += msh_int(ctx, p, &a->attr5[j], flag);
  dsn_put32(p, a->attr6 != nullptr ? 1 : 0, flag);
  p += DSN_UNIT;
  if (a->attr6 != nullptr)
    for (int32_t j = 0; j < n; ++j) p += msh_short(ctx, p, &a->attr6[j], flag);
  p += msh_short(ctx, p, &a->rows, flag);
  for (int32_t j = 0; j < n; ++j) p += msh_int(ctx, p, &a->length[j], flag);
  // All indicators go out column by column before the first value, so the reader knows which
  // values are missing before it meets them.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t row = 0; row < r; ++row) {
      int16_t ind = row_indicator(a, j, row);
      p += msh_short(ctx, p, &ind, flag);
    }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t row = 0; row < r; ++row) {
      // A NULL takes no space among the values; its indicator alone stands for it.
      if (row_indicator(a, j, row) == -1) continue;
      int32_t w = put_column_value(ctx, p, a, j, row, flag, "dsn_msh_sn_iosqlda_t");
      if (w < 0) return -1;
      p += w;
    }
  return static_cast<int32_t>(p - start);
}

static int32_t put_io_answer(dnw_hdl_t *ctx, uint8_t *p, const sn_iosqlda_t *rec, int32_t flag) {
  uint8_t *start = p;
  const sqlda_t *a = rec->area;
  if (a == nullptr) {
    dsn_put32(p, 0, flag);
    dsn_put32(p + DSN_UNIT, 0, flag);
    return 8;
  }
  const int32_t m = flag_count_sent(rec), n = a->columns, r = area_rows(a);
  dsn_put32(p, static_cast<uint32_t>(m), flag);
  p += DSN_UNIT;
  p += msh_short(ctx, p, &a->columns, flag);
  // All m flags are sent, even those past the last column, since the reader expects as many as the
  // count announced.
  for (int32_t j = 0; j < m; ++j, p += DSN_UNIT) dsn_put32(p, static_cast<uint16_t>(rec->col_flags[j]), flag);
  if (m == 0) return static_cast<int32_t>(p - start);
  // Flags 1, 0, 1 with 2 rows give four indicators, for columns 0 and 2, and then up to four
  // values in the same order.
  for (int32_t j = 0; j < n; ++j) {
    if (!flagged(rec, j)) continue;
    for (int32_t row = 0; row < r; ++row) {
      int16_t ind = row_indicator(a, j, row);
      p += msh_short(ctx, p, &ind, flag);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (!flagged(rec, j)) continue;
    for (int32_t row = 0; row < r; ++row) {
      if (row_indicator(a, j, row) == -1) continue;
      int32_t w = put_column_value(ctx, p, a, j, row, flag, "dsn_msh_sn_iosqlda_t");
      if (w < 0) return -1;
      p += w;
    }
  }
  return static_cast<int32_t>(p - start);
}

// Writes the status, the side and the body for that side. Returns -1 when the connection has
// already failed or a value could not be written, and the output must then be discarded.
int32_t dsn_msh_sn_iosqlda_t(dnw_hdl_t *ctx, uint8_t *out, const sn_iosqlda_t *rec, int32_t flag) {
  if (dnw_get_status(ctx) != 0) return -1;
  uint8_t *p = out;
  p += msh_int(ctx, p, &rec->status, flag);
  int32_t w = 0;
  if (rec->side == 0) {
    // The wire names the side of the receiver, not of the sender: a request from side 0 carries 1,
    // which makes dsn_umsh_sn_iosqlda_t on the other end read it as a request.
    dsn_put32(p, 1, flag);
    p += DSN_UNIT;
    w = put_io_request(ctx, p, rec->area, flag);
  } else if (rec->side == 1) {
    dsn_put32(p, 0, flag);
    p += DSN_UNIT;
    if (answer_goes_on(rec->status)) w = put_io_answer(ctx, p, rec, flag);
  }
  if (w < 0) return -1;
  return static_cast<int32_t>(p + w - out);
}

// The answer, read by the client into its own area.
static void get_io_answer(dnw_hdl_t *ctx, dsn_in_t *in, sn_iosqlda_t *rec, int32_t flag) {
  // The maximum is the size of col_flags and of inds below, so indexing either by a flag number
  // stays in bounds.
  int32_t m = dsn_in_count(ctx, in, DSN_IOSQLDA_FLAGS, flag);
  if (in->err != 0) return;
  rec->flag_count = static_cast<int16_t>(m);
  sqlda_t *a = rec->area;
  if (a == nullptr) {
    // With no area to fill, the column count is consumed and dropped.
    dsn_in_u32(ctx, in, flag);
    return;
  }
  // The area belongs to the caller and its arrays are not enlarged here, so a message with more
  // columns than it can hold is refused.
  int32_t n = dsn_in_count(ctx, in, dsn_area_limit(a), flag);
  if (in->err != 0) return;
  a->columns = static_cast<int16_t>(n);
  for (int32_t j = 0; j < m; ++j) rec->col_flags[j] = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
  if (m == 0 || in->err != 0) return;
  // The message carries no row count in this direction; the rows of the client's own area decide
  // how much is read, so both ends must agree on it.
  const int32_t r = area_rows(a);
  // The indicators of every flagged column come first; the values are read
  // by walking them a second time in the message.
  const uint8_t *inds[DSN_IOSQLDA_FLAGS] = {};
  for (int32_t j = 0; j < n && j < m; ++j) {
    if (!flagged(rec, j)) continue;
    // One check covers the whole run of indicators, which lets dsn_unit_ind read them in place and
    // the cursor jump over them below.
    if (!dsn_in_need(ctx, in, uint64_t{DSN_UNIT} * r)) return;
    inds[j] = in->pos;
    int16_t *dst = a->indicator != nullptr ? a->indicator[j] : nullptr;
    for (int32_t row = 0; row < r; ++row)
      if (dst != nullptr) dst[row] = dsn_unit_ind(inds[j], row, flag);
    in->pos += DSN_UNIT * r;
  }
  for (int32_t j = 0; j < n && j < m && in->err == 0; ++j) {
    if (!flagged(rec, j)) continue;
    // NULLs are recognised from the message and not from the area, so this also works when the
    // caller's area has no indicator arrays.
    for (int32_t row = 0; row < r && in->err == 0; ++row)
      if (dsn_unit_ind(inds[j], row, flag) != -1)
        get_column_value(ctx, in, a, j, row, flag, "dsn_umsh_sn_iosqlda_t", "Invalid null buffer");
  }
}

// The request, read by a server into a fresh area.
static void get_io_request(dnw_hdl_t *ctx, dsn_in_t *in, sn_iosqlda_t *rec, int32_t flag) {
  int32_t n = dsn_in_count(ctx, in, INT16_MAX, flag);
  // Cleared before the first return, so a request without columns, or one that fails before its
  // values, leaves no stale area in the record.
  rec->area = nullptr;
  if (in->err != 0 || n == 0) return;
  // used, the two presence units and rows, and per column its type and
  // length: what the smallest request of n columns (no rows) takes.
  if (!dsn_in_need(ctx, in, uint64_t{8} * n + 4 * DSN_UNIT)) return;
  sqlda_t *a = dsn_new_area(ctx, in, static_cast<int16_t>(n), 0, insqlda_names);
  if (a == nullptr) return;
  a->used = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  for (int32_t j = 0; j < n; ++j) a->type[j] = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
  // When the presence unit is 0 the array is not on the wire, and the entries stay as sqlda_layout
  // left them.
  if (dsn_in_u32(ctx, in, flag) != 0)
    for (int32_t j = 0; j < n; ++j) a->attr5[j] = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  if (dsn_in_u32(ctx, in, flag) != 0)
    for (int32_t j = 0; j < n; ++j) a->attr6[j] = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  a->rows = static_cast<int16_t>(dsn_in_count(ctx, in, INT16_MAX, flag));
  for (int32_t j = 0; j < n; ++j) a->length[j] = dsn_in_count(ctx, in, INT32_MAX, flag);
  if (in->err != 0) return;
  const int32_t r = a->rows;
  // Checked before the buffers are allocated: the message must at least hold one indicator unit
  // per column and row. The product is formed in 64 bits and cannot wrap.
  if (!dsn_in_need(ctx, in, uint64_t{DSN_UNIT} * n * r)) return;
  if (!dsn_area_buffers(ctx, in, a, insqlda_names)) return;
  // Same order as in put_io_request. With 0 rows no indicators were allocated, and neither this
  // loop nor the next one touches them.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t row = 0; row < r; ++row)
      a->indicator[j][row] = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  for (int32_t j = 0; j < n && in->err == 0; ++j)
    for (int32_t row = 0; row < r && in->err == 0; ++row)
      if (a->indicator[j][row] != -1)
        get_column_value(ctx, in, a, j, row, flag, "dsn_umsh_sn_iosqlda_t", "Invalid null buffer");
  rec->area = a;
}

int32_t dsn_umsh_sn_iosqlda_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_iosqlda_t *rec, int32_t flag) {
  // Saved before the head is read, so the returned length includes the status and side units.
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  // Side 0 here means that this end is the client, so the body is an answer. With any status other
  // than 0 or 100 it ends after the head, and the client's area is left untouched.
  if (rec->side == 0) {
    if (answer_goes_on(rec->status)) get_io_answer(ctx, in, rec, flag);
  } else if (rec->side == 1) {
    get_io_request(ctx, in, rec, flag);
  } else {
    dsn_in_panic(ctx, in, "dsn_umsh_sn_iosqlda_t", "client or server", DSN_ERR_INTERNAL);
  }
  return dsn_in_done(in, start);
}
