// Single SQL values on the wire, the argument set of an input SQLDA and the
// in/out SQLDA record of an execute.
//
// A value travels in the form of its type code (texts as counted strings,
// NUMERIC and binaries as counted byte arrays, the rest as units). Decoders
// write a value only into the slot they are given and refuse one that does
// not fit it (-30008 for a text or byte array longer than the slot, -20066 for
// a slot smaller than its fixed-size type). Encoders and decoders take the
// connection first; the value reader, the SQLDA readers and both directions of
// sn_iosqlda_t return -1 at once when the connection's status word is nonzero.
// Areas built by the server-side readers live in the connection's request heap.
#pragma once

#include <cstdint>

#include "net/dsn_msh.h"

struct sqlda_t;

constexpr int32_t DSN_SMALLINT_16 = 1;  // the only smallint mode: SMALLINT is 16 bits
constexpr int32_t DSN_IOSQLDA_FLAGS = 100;
constexpr int32_t DSN_NUMERIC_BYTES = 17;         // exponent and digits a NUMERIC may carry
constexpr int32_t DSN_OLD_VARBINARY_PEER = 1400;  // below this VARBINARY is announced as BINARY

// --- one value ---------------------------------------------------------------------

// Writes the value at `slot` in the form of `type` -> bytes written (0 for a
// code without a form).
int32_t msh_value(dnw_hdl_t *ctx, uint8_t *out, const void *slot, int32_t flag, int32_t type,
                  int32_t smallint_mode);
// Reads one value of `type` into `slot` (slot_size bytes) -> bytes consumed,
// 0 for a code without a form, or -1: status already nonzero, a BIT whose
// count is not 1 (-20000), a value that does not fit the slot, a short message.
int32_t umsh_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag, int32_t type,
                   int32_t smallint_mode);
// As umsh_value, into a column's row slot of an SQLDA: a text that fills the
// slot exactly is a full CHAR value and is kept without terminator.
int32_t umsh_column_value(dnw_hdl_t *ctx, dsn_in_t *in, void *slot, int32_t slot_size, int32_t flag,
                          int32_t type);
// What msh_value writes for the same value and type.
int32_t get_size_value(const void *slot, int32_t type);
// The bytes a decoded value of `type` takes in its slot (fixed-size types; 0
// for the variable-size ones and codes without a form).
int32_t dsn_value_fixed_size(int32_t type);
// The type code announced to a peer: VARBINARY as BINARY below protocol 1400.
int32_t dsn_wire_type(const dnw_hdl_t *ctx, int32_t type);

// --- the SQLDA argument set ----------------------------------------------------------
// n:unit types[n]:unit rows(=1):unit lengths[n]:unit indicators[n]:unit
// values of the columns whose indicator is not -1; a null area is n = 0 alone.

// -> bytes written, or -1 (PANIC, -20066) for a value to send from a column
// without a data buffer.
int32_t dsn_msh_sqlda(dnw_hdl_t *ctx, uint8_t *out, sqlda_t *const *area, int32_t flag);
int32_t get_size_sqlda(const sqlda_t *area);

// Kept for callers outside the tool; no road of qrun calls this.
// Server side: builds a fresh area (no names, rows from the message) in the
// request heap; n = 0 gives a null area.
int32_t dsn_umsh_sqlda(dnw_hdl_t *ctx, dsn_in_t *in, sqlda_t **area, int32_t flag);

// --- the in/out SQLDA record ----------------------------------------------------------

struct sn_iosqlda_t {
  int32_t status = 0;
  int32_t side = 0;                           // 0 request part, 1 answer part
  int32_t col_flags[DSN_IOSQLDA_FLAGS] = {};  // 1 = the answer carries this column
  int16_t flag_count = 0;
  sqlda_t *area = nullptr;
};

int32_t dsn_msh_sn_iosqlda_t(dnw_hdl_t *ctx, uint8_t *out, const sn_iosqlda_t *rec, int32_t flag);
int32_t dsn_umsh_sn_iosqlda_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_iosqlda_t *rec, int32_t flag);
int32_t get_size_sn_iosqlda_t(const dnw_hdl_t *ctx, const sn_iosqlda_t *rec);

// --- helpers shared by the record codecs ----------------------------------------------

// Names of the PANIC reports of an area-building reader.
struct dsn_alloc_names_t {
  const char *area_func;
  const char *area_text;
  const char *data_func;
  const char *data_text;
  const char *ind_func;
  const char *ind_text;
};
// The most a request may make a server allocate for one area (its columns
// and names, or its data buffers, or its indicators). Counts and lengths
// come from the request, and a few bytes could otherwise ask for gigabytes,
// all zero-filled; an area beyond this is refused as memory the heap cannot
// give.
constexpr int64_t DSN_AREA_BYTES_MAX = int64_t{64} << 20;
// A fresh zero-filled area of n columns from the request heap; null after
// failing the cursor (-30011, PANIC).
sqlda_t *dsn_new_area(dnw_hdl_t *ctx, dsn_in_t *in, int16_t n, int16_t name_len,
                      const dsn_alloc_names_t &names);
// Gives every column with a positive length a data buffer of length x rows
// bytes (8-aligned) and every column an indicator array of rows entries;
// false after failing the cursor.
bool dsn_area_buffers(dnw_hdl_t *ctx, dsn_in_t *in, sqlda_t *area, const dsn_alloc_names_t &names);
// Columns an answer may describe in this area (its laid-out capacity, else
// its column count).
int32_t dsn_area_limit(const sqlda_t *area);
// Reads a count unit that must lie in 0..max, else fails the cursor (-30008).
int32_t dsn_in_count(dnw_hdl_t *ctx, dsn_in_t *in, int32_t max, int32_t flag);
// The head a two-part record opens with: status:unit side:unit, the side in
// its low 16 bits (0: an answer part follows, 1: a request part). False, with
// nothing stored, when the status word is already set, the cursor has failed
// or the message ends first; the caller then returns -1.
bool dsn_in_head(dnw_hdl_t *ctx, dsn_in_t *in, int32_t *status, int32_t *side, int32_t flag);
// The indicator of row `row` at `ind` (r units of the message), in order.
inline int16_t dsn_unit_ind(const uint8_t *ind, int32_t row, int32_t flag) {
  return static_cast<int16_t>(dsn_get32(ind + DSN_UNIT * row, flag));
}
