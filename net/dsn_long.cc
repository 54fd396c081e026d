// sn_getdata_t request := status:unit 1:unit type:unit length:unit position:unit locator:str
// sn_getdata_t answer  := status:unit 0:unit [status 0: type:unit position:unit
//                         data: LVARBINARY bytes[length] | the value of the type]
// sn_putdata_t request := status:unit 1:unit type:unit length:unit position:unit
//                         [length >= 0 and data: LVARBINARY, CHAR, 17: bytes[length]
//                          | the value of the type] locator:str
// sn_putdata_t answer  := status:unit 0:unit
// adm_info             := status:unit (1 | 0):unit [request, or answer with status 0:
//                         length:unit raw[length], not padded]
// stp_info             := status:unit side:unit [status 0 and side 0 or 1:
//                         (side 1: n1:unit) kind:unit(low 16 bits) t1:str t2:str n2:unit
//                         t5:str t6:str t3:str t4:str dump:bytes (side 0: n1:unit)
//                         kind 0, 1: count:unit rows(r1:unit r2:str r3:str r4:unit(low 16)
//                                    r5:unit r6:unit r7:unit r8:str) flags:unit(F1 F2 F3)
//                         kind 2:    count:unit rows(r2:str) t7:str t8:str b1 b2 b3:unit
//                                    flags:unit(F4 F5)
//                         other:     count:unit rows(r2:str)]
#include "net/dsn_long.h"

#include <cstring>

#include "net/dnw_hdl.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_log.h"

namespace {

// Writes a plain value as one unit and returns the unit's size, so callers can advance p just as
// they do with the msh_ functions. A negative value travels as its 32-bit pattern: -1 goes out as
// 0xFFFFFFFF.
int32_t put_unit(uint8_t *p, int32_t v, int32_t flag) {
  dsn_put32(p, static_cast<uint32_t>(v), flag);
  return DSN_UNIT;
}

// Reports a side word that is neither 0 nor 1. The size functions pass the -1 on in place of a
// size; the encoders ignore it and choose their own result.
int32_t panic_size(const char *func) {
  tpe_panic(DSN_MODULE_COMM, func, "client or server", 0);
  return -1;
}

// Builds the piece a server reads a request into: the record and its locator buffer, both taken
// from the handle's pool. On failure the error is recorded in the input and null comes back, which
// the callers turn into -1.
sn_piece_t *new_piece(dnw_hdl_t *ctx, dsn_in_t *in, const char *func) {
  auto *piece = static_cast<sn_piece_t *>(dsn_heap_alloc(dnw_get_pool(ctx), sizeof(sn_piece_t)));
  char *locator =
      piece == nullptr ? nullptr : static_cast<char *>(dsn_heap_alloc(dnw_get_pool(ctx), DSN_LOCATOR_SIZE));
  // One test covers both allocations, because a null piece leaves locator null without trying the
  // second one.
  if (locator == nullptr) {
    dsn_in_panic(ctx, in, func, "no mem", DSN_ERR_NOMEM);
    return nullptr;
  }
  piece->locator = locator;
  return piece;
}

bool lvarbinary(int32_t type) { return type == SQL_LVARBINARY; }

}  // namespace

// --- get-data -----------------------------------------------------------------------------

int32_t get_size_sn_getdata_t(const sn_getdata_t *rec) {
  // The sum must stay in step with dsn_msh_sn_getdata_t: an item added there has to be counted
  // here too.
  const sn_piece_t *pc = rec->piece;
  // The five units are status, side, type, length and position, 20 bytes ahead of the locator.
  if (rec->side == 0) return 5 * DSN_UNIT + get_size_str(pc->locator);
  if (rec->side != 1) return panic_size("get_size_sn_getdata_t");
  if (rec->status != 0) return 2 * DSN_UNIT;
  // Status, side, type and position. The answer has no length word, since LVARBINARY bytes bring
  // their own count and other values follow from the type.
  int32_t size = 4 * DSN_UNIT;
  if (lvarbinary(pc->type))
    return size + get_size_bytes(pc->data == nullptr || pc->length < 0 ? 0 : pc->length);
  return size + get_size_value(pc->data, pc->type);
}

// The side word written is the opposite of the record's, because it names the part the receiver
// plays. A request (side 0) goes out with 1, which leads unmsh_getdata_t on the server into its
// side 1 branch; an answer goes out with 0 for the client.
int32_t dsn_msh_sn_getdata_t(dnw_hdl_t *ctx, uint8_t *out, const sn_getdata_t *rec, int32_t flag) {
  const sn_piece_t *pc = rec->piece;
  uint8_t *p = out;
  p += msh_int(ctx, p, &rec->status, flag);
  if (rec->side == 0) {
    p += put_unit(p, 1, flag);
    p += msh_short(ctx, p, &pc->type, flag);
    p += msh_int(ctx, p, &pc->length, flag);
    p += msh_int(ctx, p, &pc->position, flag);
    p += msh_string(ctx, p, pc->locator, flag);
  } else if (rec->side == 1) {
    p += put_unit(p, 0, flag);
    // A failed answer ends after two units. The size function and the decoder stop at the same
    // place, so the three tests have to change together.
    if (rec->status != 0) return static_cast<int32_t>(p - out);
    p += msh_short(ctx, p, &pc->type, flag);
    p += msh_int(ctx, p, &pc->position, flag);
    if (lvarbinary(pc->type))
      p += msh_bytes_len(ctx, p, pc->data, pc->length < 0 ? 0 : pc->length, flag);
    else
      p += msh_value(ctx, p, pc->data, flag, pc->type, DSN_SMALLINT_16);
  } else {
    panic_size("dsn_msh_sn_getdata_t");
  }
  return static_cast<int32_t>(p - out);
}

// Decodes both directions, chosen by the side word just read. A client (0) must bring a piece
// whose data and length describe its buffer; a server (1) gets a new piece in rec->piece.
int32_t unmsh_getdata_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_getdata_t *rec, int32_t flag) {
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  if (rec->side == 0) {
    if (rec->status != 0) return dsn_in_done(in, start);
    sn_piece_t *pc = rec->piece;
    if (pc == nullptr) return dsn_in_fail(ctx, in, DSN_ERR_INTERNAL);
    // Type and position go into locals first, so a message cut short here leaves the caller's
    // piece as it was.
    int16_t type = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
    int32_t position = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
    if (in->err != 0) return -1;
    pc->type = type;
    pc->position = position;
    // The piece's buffer holds `length` bytes and nothing more.
    const int32_t capacity = pc->data == nullptr || pc->length < 0 ? 0 : pc->length;
    // For LVARBINARY the length changes its meaning: on entry it is the size of the buffer,
    // afterwards the result of the read. A caller that uses the piece again has to set it back to
    // the buffer size first. For other types it keeps its value.
    if (lvarbinary(type)) {
      int32_t count = 0;
      int32_t consumed = umsh_bytes(ctx, in, pc->data, capacity, &count, flag);
      if (consumed < 0) return -1;
      pc->length = consumed;
    } else {
      umsh_value(ctx, in, pc->data, capacity, flag, type, DSN_SMALLINT_16);
    }
  } else if (rec->side == 1) {
    sn_piece_t *pc = new_piece(ctx, in, "unmsh_getdata_t");
    if (pc == nullptr) return -1;
    pc->type = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
    // A get-data request carries a length but no data. Providing a buffer in pc->data is left to
    // the code that prepares the answer.
    pc->length = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
    pc->position = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
    // The limit is one less than the buffer, which leaves room for the terminating zero.
    umsh_string(ctx, in, pc->locator, nullptr, DSN_LOCATOR_SIZE - 1, flag);
    rec->piece = pc;
  } else {
    return dsn_in_panic(ctx, in, "unmsh_getdata_t", "client or server", DSN_ERR_INTERNAL);
  }
  return dsn_in_done(in, start);
}

// --- put-data -----------------------------------------------------------------------------

static bool sends_data(const sn_piece_t *pc) { return pc->length >= 0 && pc->data != nullptr; }
// Types sent as counted bytes, with the count taken from the piece's length, so character data
// needs no terminating zero. The size function and the encoder share this test, which keeps their
// results equal. BINARY and VARBINARY are not among them and go through msh_value.
static bool sent_as_bytes(int32_t type) {
  return type == SQL_LVARBINARY || type == SQL_CHAR || type == SQL_CATCHAR;
}

int32_t get_size_sn_putdata_t(const sn_putdata_t *rec) {
  const sn_piece_t *pc = rec->piece;
  // A put-data answer is just status and side, whatever the status is.
  if (rec->side == 1) return 2 * DSN_UNIT;
  if (rec->side != 0) return panic_size("get_size_sn_putdata_t");
  int32_t size = 5 * DSN_UNIT + get_size_str(pc->locator);
  if (sends_data(pc))
    size += sent_as_bytes(pc->type) ? get_size_bytes(pc->length) : get_size_value(pc->data, pc->type);
  return size;
}

int32_t dsn_msh_sn_putdata_t(dnw_hdl_t *ctx, uint8_t *out, const sn_putdata_t *rec, int32_t flag) {
  if (dnw_get_status(ctx) != 0) return -1;
  const sn_piece_t *pc = rec->piece;
  uint8_t *p = out;
  // The side is tested before the first write, so a bad record leaves the output untouched and the
  // error is kept in the handle's status.
  if (rec->side != 0 && rec->side != 1) {
    panic_size("dsn_msh_sn_putdata_t");
    dnw_set_status(ctx, DSN_ERR_NOMEM);
    return -1;
  }
  p += msh_int(ctx, p, &rec->status, flag);
  if (rec->side == 1) return static_cast<int32_t>(p + put_unit(p, 0, flag) - out);
  p += put_unit(p, 1, flag);
  p += msh_short(ctx, p, &pc->type, flag);
  p += msh_int(ctx, p, &pc->length, flag);
  p += msh_int(ctx, p, &pc->position, flag);
  // No separate flag tells the reader whether data follows; it decides from the sign of the length
  // already sent.
  if (sends_data(pc)) {
    if (sent_as_bytes(pc->type))
      p += msh_bytes_n(ctx, p, pc->data, flag, pc->length);
    else
      p += msh_value(ctx, p, pc->data, flag, pc->type, DSN_SMALLINT_16);
  }
  p += msh_string(ctx, p, pc->locator, flag);
  return static_cast<int32_t>(p - out);
}

// The data of a put-data request, read by a server into a fresh block.
static void get_put_data(dnw_hdl_t *ctx, dsn_in_t *in, sn_piece_t *pc, int32_t flag) {
  // The block size depends on the type: a constant for BINARY and VARBINARY, the length itself for
  // LVARBINARY, and one byte more than the length for the two character types. Any other type
  // fails the input.
  const int32_t type = pc->type;
  // Kept in 64 bits because a character length of 2147483647 plus one would overflow an int32_t.
  int64_t block = 0;
  if (type == SQL_BINARY || type == SQL_VARBINARY)
    block = DSN_BINARY_BLOCK;
  else if (type == SQL_LVARBINARY)
    block = pc->length;
  else if (type == SQL_CHAR || type == SQL_CATCHAR)
    block = int64_t{pc->length} + 1;
  else {
    dsn_in_panic(ctx, in, "unmsh_putdata_t", "wrong types ", DSN_ERR_INTERNAL);
    return;
  }
  // The piece's bytes arrive in this request: a block sized from a length
  // that the rest of the body cannot hold would never be filled, and would
  // let a few bytes ask for gigabytes.
  if (type != SQL_BINARY && type != SQL_VARBINARY && block > static_cast<int64_t>(in->left()) + 1) {
    dsn_in_fail(ctx, in, DSN_ERR_SIZE);
    return;
  }
  // An LVARBINARY of length 0 needs no block, but its count is still in the message and must be
  // read below, or the locator would be read from the wrong place.
  if (block > 0) {
    pc->data = dsn_heap_alloc(dnw_get_pool(ctx), static_cast<size_t>(block));
    if (pc->data == nullptr) {
      dsn_in_panic(ctx, in, "unmsh_putdata_t", "no mem", DSN_ERR_NOMEM);
      return;
    }
  }
  if (type == SQL_LVARBINARY) {
    int32_t count = 0;
    umsh_bytes(ctx, in, pc->data, static_cast<int32_t>(block), &count, flag);
  } else {
    umsh_value(ctx, in, pc->data, static_cast<int32_t>(block), flag, type, DSN_SMALLINT_16);
  }
}

// A client reads just the header of the answer. A server reads type, length and position first,
// because get_put_data sizes its block from them.
int32_t unmsh_putdata_t(dnw_hdl_t *ctx, dsn_in_t *in, sn_putdata_t *rec, int32_t flag) {
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  if (rec->side == 0) return dsn_in_done(in, start);
  if (rec->side != 1) return dsn_in_panic(ctx, in, "unmsh_putdata_t", "client or server", DSN_ERR_INTERNAL);
  sn_piece_t *pc = new_piece(ctx, in, "unmsh_putdata_t");
  if (pc == nullptr) return -1;
  pc->type = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  pc->length = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  pc->position = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // The client sends data exactly when the length is not negative.
  if (in->err == 0 && pc->length >= 0) get_put_data(ctx, in, pc, flag);
  // The locator comes after the data, so its place is known only when the data was read to its
  // end; after an error it is not looked for.
  if (in->err == 0) umsh_string(ctx, in, pc->locator, nullptr, DSN_LOCATOR_SIZE - 1, flag);
  // The piece is handed over even when a read failed, so a piece in rec does not by itself mean
  // that the whole request arrived.
  rec->piece = pc;
  return dsn_in_done(in, start);
}

// --- administration bytes -----------------------------------------------------------------

int32_t get_size_adm_info(const adm_info *rec) {
  // A length of 10 gives 3 * 4 + 10 = 22 bytes, with no rounding up to a unit.
  if (rec->side == 0 || (rec->side == 1 && rec->status == 0))
    return 3 * DSN_UNIT + (rec->length > 0 ? rec->length : 0);
  return rec->side == 1 ? 2 * DSN_UNIT : DSN_UNIT;
}

int32_t dsn_msh_adm_info(dnw_hdl_t *ctx, uint8_t *out, const adm_info *rec, int32_t flag) {
  uint8_t *p = out;
  p += msh_int(ctx, p, &rec->status, flag);
  // With another side just the status goes out, the single unit that get_size_adm_info counts for
  // this case.
  if (rec->side != 0 && rec->side != 1) return DSN_UNIT;
  p += put_unit(p, rec->side == 0 ? 1 : 0, flag);
  if (rec->side == 1 && rec->status != 0) return static_cast<int32_t>(p - out);
  // A negative length is sent as 0, so the reader's count and the bytes that follow agree.
  const int32_t n = rec->length > 0 ? rec->length : 0;
  p += put_unit(p, n, flag);
  if (n > 0) memcpy(p, rec->data, static_cast<size_t>(n));
  return static_cast<int32_t>(p + n - out);
}

int32_t dsn_umsh_adm_info(dnw_hdl_t *ctx, dsn_in_t *in, adm_info *rec, int32_t flag) {
  const uint8_t *start = in->pos;
  if (!dsn_in_head(ctx, in, &rec->status, &rec->side, flag)) return -1;
  // An answer with a nonzero status ends here. A request is read on whatever its status, because
  // the encoder writes length and bytes for side 0 without looking at the status.
  if (rec->side == 0 && rec->status != 0) return dsn_in_done(in, start);
  if (rec->side != 0 && rec->side != 1) return dsn_in_done(in, start);
  const int32_t n = dsn_in_count(ctx, in, INT32_MAX, flag);
  // The bytes must be present before the server allocates, so the block is no larger than what the
  // message really holds.
  if (in->err != 0 || !dsn_in_need(ctx, in, static_cast<uint64_t>(n))) return -1;
  // Stored before the capacity test below: when a client's buffer is refused as too small, length
  // holds the announced size, not a number of bytes copied.
  rec->length = n;
  if (rec->side == 1 && n > 0) {
    rec->data = dsn_heap_alloc(dnw_get_pool(ctx), static_cast<size_t>(n));
    if (rec->data == nullptr) return dsn_in_panic(ctx, in, "adm_info", "no mem", DSN_ERR_NOMEM);
  }
  // A client without a buffer can still take an empty answer, but not one with bytes.
  if (n > 0 && rec->data == nullptr) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  // The caller's buffer takes no more than it holds.
  if (rec->side == 0 && n > rec->capacity) return dsn_in_fail(ctx, in, DSN_ERR_SIZE);
  dsn_in_raw(ctx, in, rec->data, static_cast<uint64_t>(n));
  return dsn_in_done(in, start);
}

// --- stored-procedure information -----------------------------------------------------------

namespace {

// Only the low 16 bits select the layout: 0x10002 is handled as kind 2. The encoder sends the
// masked value and the decoder masks again, so both take the same branch.
int32_t kind_of(const stp_proc_t *pr) { return pr->kind & 0xFFFF; }

// Length of a text in a fixed array, at most size - 1 even when no zero is found: a full array of
// 8 counts as 7.
int32_t field_len(const char *field, size_t size) { return static_cast<int32_t>(strnlen(field, size - 1)); }

// Null rows or a negative count mean no rows. Sizing and encoding both use this, so the count sent
// matches the rows that follow.
int32_t row_count_of(const stp_proc_t *pr) {
  return pr->rows == nullptr || pr->row_count < 0 ? 0 : pr->row_count;
}

// The side is not needed here: n1 moves with the side, but takes one unit in either place.
int32_t stp_size(const stp_proc_t *pr) {
  // status, side, n1, kind; t1, t2; n2
  int32_t size = 4 * DSN_UNIT + get_size_str(pr->t1) + get_size_str(pr->t2) + DSN_UNIT;
  // t5 and t6 are arrays inside the record, which is why sizeof gives their capacity; t1 to t4 are
  // pointers and are measured as strings.
  size += get_size_bytes(field_len(pr->t5, sizeof pr->t5)) + get_size_bytes(field_len(pr->t6, sizeof pr->t6));
  size += get_size_str(pr->t3) + get_size_str(pr->t4);
  size += get_size_bytes(pr->dump == nullptr || pr->dump_len < 0 ? 0 : pr->dump_len);
  const int32_t kind = kind_of(pr), rows = row_count_of(pr);
  // The row count is present for every kind, also when there are no rows.
  size += DSN_UNIT;
  for (int32_t i = 0; i < rows; ++i) {
    const stp_row_t &r = pr->rows[i];
    size += get_size_bytes(field_len(r.r2, sizeof r.r2));
    // The five units are r1, r4, r5, r6 and r7.
    if (kind == 0 || kind == 1)
      size += 5 * DSN_UNIT + get_size_bytes(field_len(r.r3, sizeof r.r3)) + get_size_str(r.r8);
  }
  if (kind == 0 || kind == 1) size += DSN_UNIT;
  if (kind == 2) size += get_size_str(pr->t7) + get_size_str(pr->t8) + 4 * DSN_UNIT;
  return size;
}

uint8_t *put_field(uint8_t *p, const char *field, size_t size, int32_t flag) {
  return p + msh_bytes_len(nullptr, p, field, field_len(field, size), flag);
}

// Writes what follows status and side. get_stp reads the items in exactly this order, so a change
// here needs the same change there and in stp_size.
uint8_t *put_stp(dnw_hdl_t *ctx, uint8_t *p, const stp_proc_t *pr, int32_t side, int32_t flag) {
  if (side == 1) p += msh_int(ctx, p, &pr->n1, flag);
  p += put_unit(p, kind_of(pr), flag);
  p += msh_string(ctx, p, pr->t1, flag);
  p += msh_string(ctx, p, pr->t2, flag);
  // Passing through uint16_t keeps the upper half of the unit zero: -1 is sent as 65535, and
  // get_stp turns it back into -1 with its int16_t cast.
  p += put_unit(p, static_cast<uint16_t>(pr->n2), flag);
  p = put_field(p, pr->t5, sizeof pr->t5, flag);
  p = put_field(p, pr->t6, sizeof pr->t6, flag);
  p += msh_string(ctx, p, pr->t3, flag);
  p += msh_string(ctx, p, pr->t4, flag);
  p += msh_bytes_len(ctx, p, pr->dump, pr->dump_len < 0 ? 0 : pr->dump_len, flag);
  if (side == 0) p += msh_int(ctx, p, &pr->n1, flag);
  const int32_t kind = kind_of(pr), rows = row_count_of(pr);
  p += put_unit(p, rows, flag);
  for (int32_t i = 0; i < rows; ++i) {
    const stp_row_t &r = pr->rows[i];
    if (kind == 0 || kind == 1) {
      p += put_unit(p, r.r1, flag);
      p = put_field(p, r.r2, sizeof r.r2, flag);
      p = put_field(p, r.r3, sizeof r.r3, flag);
      p += put_unit(p, r.r4 & 0xFFFF, flag);
      p += put_unit(p, r.r5, flag);
      p += put_unit(p, r.r6, flag);
      p += put_unit(p, r.r7, flag);
      p += msh_string(ctx, p, r.r8, flag);
    } else {
      p = put_field(p, r.r2, sizeof r.r2, flag);
    }
  }
  // Nonzero fields are reduced to single bits: f1 and f3 set give 1 | 4 = 5, from which get_stp
  // restores 1, 0 and 1.
  if (kind == 0 || kind == 1) p += put_unit(p, (pr->f1 ? 1 : 0) | (pr->f2 ? 2 : 0) | (pr->f3 ? 4 : 0), flag);
  if (kind == 2) {
    p += msh_string(ctx, p, pr->t7, flag);
    p += msh_string(ctx, p, pr->t8, flag);
    p += put_unit(p, pr->b1, flag);
    p += put_unit(p, pr->b2, flag);
    p += put_unit(p, pr->b3, flag);
    p += put_unit(p, (pr->f4 ? 1 : 0) | (pr->f5 ? 2 : 0), flag);
  }
  return p;
}

// Tells whether a body follows status and side. Size, encoder and decoder share the test so that
// they agree where a short record ends.
bool stp_goes_on(const stp_info *rec) { return rec->status == 0 && (rec->side == 0 || rec->side == 1); }

// Reads a string into new memory of the given heap. The pointer is cleared first so that it does
// not keep a text from an earlier use of the record.
void get_text(dnw_hdl_t *ctx, dsn_in_t *in, hm_hdl_t *heap, char **out, int32_t flag) {
  *out = nullptr;
  dsn_umsh_charptr_new(ctx, heap, in, out, flag);
}

void get_rows(dnw_hdl_t *ctx, dsn_in_t *in, stp_proc_t *pr, int32_t flag) {
  const int32_t kind = kind_of(pr);
  // Every row takes at least one counted string of the message.
  const int32_t rows = dsn_in_count(ctx, in, static_cast<int32_t>(in->left() / DSN_UNIT), flag);
  if (in->err != 0) return;
  pr->row_count = rows;
  pr->rows = nullptr;
  if (rows > 0) {
    // The rows come from the same heap as their texts, so both live as long as the procedure
    // record's heap.
    pr->rows =
        static_cast<stp_row_t *>(dsn_heap_alloc(pr->heap, sizeof(stp_row_t) * static_cast<size_t>(rows)));
    if (pr->rows == nullptr) {
      dsn_in_panic(ctx, in, "dsn_umsh_stp_info", "no mem", DSN_ERR_NOMEM);
      return;
    }
  }
  // The loop stops at the first error, while row_count already holds the full number; the rows may
  // be used only after the whole decode succeeded.
  for (int32_t i = 0; i < rows && in->err == 0; ++i) {
    stp_row_t &r = pr->rows[i];
    if (kind == 0 || kind == 1) {
      // The units are narrowed to the width cast here: r1 to 16 bits unsigned, r6 to 16 bits
      // signed, r7 to 8 bits unsigned.
      r.r1 = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
      umsh_string_field(ctx, in, r.r2, sizeof r.r2, DSN_STP_TEXT_SIZE, flag);
      umsh_string_field(ctx, in, r.r3, sizeof r.r3, DSN_STP_TEXT_SIZE, flag);
      r.r4 = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
      r.r5 = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
      r.r6 = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
      r.r7 = static_cast<uint8_t>(dsn_in_u32(ctx, in, flag));
      get_text(ctx, in, pr->heap, &r.r8, flag);
    } else {
      umsh_string_field(ctx, in, r.r2, sizeof r.r2, DSN_STP_TEXT_SIZE, flag);
    }
  }
}

void get_stp(dnw_hdl_t *ctx, dsn_in_t *in, stp_proc_t *pr, int32_t side, int32_t flag) {
  hm_hdl_t *heap = pr->heap;
  // n1 is read before the kind on side 1 and after the dump on side 0. Reading it in the wrong
  // place would shift the items between.
  if (side == 1) pr->n1 = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  pr->kind = static_cast<int32_t>(dsn_in_u32(ctx, in, flag) & 0xFFFF);
  get_text(ctx, in, heap, &pr->t1, flag);
  get_text(ctx, in, heap, &pr->t2, flag);
  pr->n2 = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  umsh_string_field(ctx, in, pr->t5, sizeof pr->t5, DSN_STP_TEXT_SIZE, flag);
  umsh_string_field(ctx, in, pr->t6, sizeof pr->t6, DSN_STP_LONG_TEXT_SIZE, flag);
  get_text(ctx, in, heap, &pr->t3, flag);
  get_text(ctx, in, heap, &pr->t4, flag);
  pr->dump = nullptr;
  pr->dump_len = 0;
  dsn_umsh_binary_new(ctx, heap, in, &pr->dump, flag, &pr->dump_len);
  if (side == 0) pr->n1 = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // Checked before the rows, because get_rows picks the row layout from the kind and allocates by
  // a count from the message.
  if (in->err != 0) return;
  get_rows(ctx, in, pr, flag);
  const int32_t kind = kind_of(pr);
  if (kind == 0 || kind == 1) {
    uint32_t f = dsn_in_u32(ctx, in, flag);
    pr->f1 = f & 1 ? 1 : 0;
    pr->f2 = f & 2 ? 1 : 0;
    pr->f3 = f & 4 ? 1 : 0;
  } else if (kind == 2) {
    get_text(ctx, in, heap, &pr->t7, flag);
    get_text(ctx, in, heap, &pr->t8, flag);
    // The int8_t casts restore the sign: a unit of 0xFFFFFFFF becomes -1.
    pr->b1 = static_cast<int8_t>(dsn_in_u32(ctx, in, flag));
    pr->b2 = static_cast<int8_t>(dsn_in_u32(ctx, in, flag));
    pr->b3 = static_cast<int8_t>(dsn_in_u32(ctx, in, flag));
    uint32_t f = dsn_in_u32(ctx, in, flag);
    pr->f4 = f & 1 ? 1 : 0;
    pr->f5 = f & 2 ? 1 : 0;
  }
}

}  // namespace

int32_t get_size_stp_info(const stp_info *rec) {
  // A record without a procedure counts as status and side alone, the same test the encoder makes.
  if (!stp_goes_on(rec) || rec->proc == nullptr) return 2 * DSN_UNIT;
  return stp_size(rec->proc);
}

int32_t dsn_msh_stp_info(dnw_hdl_t *ctx, uint8_t *out, const stp_info *rec, int32_t flag) {
  uint8_t *p = out;
  p += msh_int(ctx, p, &rec->status, flag);
  // The side is sent as it stands, not reversed as in the other encoders here. Reader and writer
  // must see the same number, since it decides where n1 is placed.
  p += msh_int(ctx, p, &rec->side, flag);
  if (!stp_goes_on(rec) || rec->proc == nullptr) return static_cast<int32_t>(p - out);
  return static_cast<int32_t>(put_stp(ctx, p, rec->proc, rec->side, flag) - out);
}

// Both directions decode into a procedure record that the caller provides, unlike get-data and
// put-data, where the server's piece is created during the read.
int32_t dsn_umsh_stp_info(dnw_hdl_t *ctx, dsn_in_t *in, stp_info *rec, int32_t flag) {
  if (in->err != 0) return -1;
  const uint8_t *start = in->pos;
  // Status and side reach the record together, after both were read, so a message too short for
  // them leaves rec unchanged.
  int32_t status = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  int32_t side = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  if (in->err != 0) return -1;
  rec->status = status;
  rec->side = side;
  if (!stp_goes_on(rec)) return dsn_in_done(in, start);
  // The texts go to the procedure record's own heap; without one they
  // could not be read at all.
  if (rec->proc == nullptr || rec->proc->heap == nullptr) return dsn_in_fail(ctx, in, DSN_ERR_NOMEM);
  get_stp(ctx, in, rec->proc, side, flag);
  return dsn_in_done(in, start);
}
