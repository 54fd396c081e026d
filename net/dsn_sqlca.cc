// sqlca := sqlcode:unit
//          [sqlcode < 0: msg_len:unit(uint16) msg:str(<= 512) state:str(<= 6)
//           class:str subclass:str server:str connection:str (<= 128 each)]
//          sqlerrd[8]:unit (the server writes 32 raw bytes under flag 0: the same bytes)
//          warnings:str(1 character, or 8 when the first is 'W'; <= 10 read)
//          cost:u64 cardinality:u64 tree_size:unit
//          command_function:str dynamic_function:str (<= 128 each)
// tm_hdl := name:str(<= 65) isolation:unit flags:unit(int16) flags2:unit(int16)
//           id.a:unit id.b:unit(uint16) id.c:unit(uint16) id.d[0..3]:raw   (28 + name)
// stmt_id := number:unit process:unit(uint16) extra:unit(uint16) bytes[8..11]:raw
#include "net/dsn_sqlca.h"

#include <cstdio>
#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/tm_hdl.h"
#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/tpe_log.h"

// Converts the SQLCA, the transaction handle and the statement identifier between memory and the
// wire, along with a few small records and values. The writers fill a bare output pointer and
// return the bytes written, so the get_size functions must follow the same branches and lengths.
// The readers advance the shared cursor and return the bytes consumed or -1. They test the
// cursor's error after groups of reads, so some fields may already be stored when a read fails. In
// the SQLCA the sign of sqlcode decides whether the error texts are on the wire at all.
static void set_text(char *field, size_t size, const char *text) { snprintf(field, size, "%s", text); }

// --- SQLCA ---------------------------------------------------------------------------

static void read_error_part(dnw_hdl_t *ctx, dsn_in_t *in, sql_ca_t *ca, int32_t flag) {
  // The unit is cut to 16 bits and taken as signed: 65535 on the wire becomes -1.
  ca->msg_len = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  umsh_string_field(ctx, in, ca->msg, sizeof ca->msg, DSN_SQLCA_MSG_LIMIT, flag);
  umsh_string_field(ctx, in, ca->returned_sqlstate, sizeof ca->returned_sqlstate, DSN_SQLCA_STATE_LIMIT,
                    flag);
  // The array order is the wire order. dsn_msh_sqlca and get_size_sqlca list the same four fields,
  // so a change here has to be made in all three.
  char *texts[] = {ca->class_origin, ca->subclass_origin, ca->server_name, ca->connection_name};
  for (char *t : texts) umsh_string_field(ctx, in, t, SQLCA_TEXT_SIZE, DSN_SQLCA_TEXT_LIMIT, flag);
}

// Nothing of this part travels when sqlcode is not negative, so the fields are filled locally and
// no text of an earlier error survives in a reused record. A positive code such as 100 also gets
// state "00000".
static void set_success_part(sql_ca_t *ca) {
  ca->msg_len = 0;
  ca->msg[0] = 0;
  set_text(ca->returned_sqlstate, sizeof ca->returned_sqlstate, "00000");
  set_text(ca->class_origin, sizeof ca->class_origin, "ISO 9075");
  set_text(ca->subclass_origin, sizeof ca->subclass_origin, "ISO 9075");
  ca->server_name[0] = 0;
  ca->connection_name[0] = 0;
}

int32_t dsn_umsh_sqlca(dnw_hdl_t *ctx, dsn_in_t *in, sql_ca_t *ca, int32_t flag) {
  if (in->err != 0) return -1;
  const uint8_t *start = in->pos;
  ca->sqlcode = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // sqlcode selects the layout of what follows, so a failed read must stop here before the branch
  // is taken.
  if (in->err != 0) return -1;
  if (ca->sqlcode < 0)
    read_error_part(ctx, in, ca, flag);
  else
    set_success_part(ca);
  ca->err_flags[0] = 0;
  for (int32_t &d : ca->sqlerrd) d = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // One byte more than the limit leaves room for a terminator. Zeroing matters as well: when the
  // text starts with 'W' but is shorter than 8 characters, the flags copied beyond its end are 0.
  char warn[DSN_SQLCA_WARN_LIMIT + 1] = {};
  umsh_string_field(ctx, in, warn, sizeof warn, DSN_SQLCA_WARN_LIMIT, flag);
  if (in->err != 0) return -1;
  ca->warn_flags[0] = warn[0];
  // Without a leading 'W' the seven detail flags become blanks, whatever else the text held.
  for (int32_t i = 1; i < 8; ++i) ca->warn_flags[i] = warn[0] == 'W' ? warn[i] : ' ';
  ca->ext_flags[0] = 0;
  umsh_int64(ctx, in, &ca->cost, flag);
  umsh_int64(ctx, in, &ca->cardinality, flag);
  ca->tree_size = dsn_in_u32(ctx, in, flag);
  umsh_string_field(ctx, in, ca->command_function, sizeof ca->command_function, DSN_SQLCA_TEXT_LIMIT, flag);
  umsh_string_field(ctx, in, ca->dynamic_function, sizeof ca->dynamic_function, DSN_SQLCA_TEXT_LIMIT, flag);
  if (in->err != 0) return -1;
  // The remaining fields have no place on the wire and get fixed values, set only once the whole
  // message has been read.
  ca->reserved32 = -1;
  ca->reserved64[0] = 0;
  ca->reserved64[1] = 0;
  ca->reserved64[2] = -1;
  ca->number = 1;
  ca->condition_number = 1;
  ca->more = 'Y';
  return dsn_in_done(in, start);
}

// Fields are kept terminated; a full one is sent without its last byte.
static int32_t field_len(const char *field, size_t size) {
  // The cap of size - 1 also bounds the scan, so a field without a terminator is not read past its
  // end. Sizes and writers both take their lengths from here, which keeps them equal.
  return static_cast<int32_t>(strnlen(field, size - 1));
}

// The reader looks at the seven further flags only after a 'W', so one character is enough
// otherwise.
static int32_t warn_count(const sql_ca_t *ca) { return ca->warn_flags[0] == 'W' ? 8 : 1; }

// Has to match dsn_msh_sqlca branch for branch, since that writer has no limit on its output and
// cannot notice a buffer that is too small.
int32_t get_size_sqlca(const sql_ca_t *ca) {
  int32_t size = DSN_UNIT;
  if (ca->sqlcode < 0) {
    size += DSN_UNIT + get_size_bytes(field_len(ca->msg, sizeof ca->msg)) +
            get_size_bytes(field_len(ca->returned_sqlstate, sizeof ca->returned_sqlstate));
    const char *texts[] = {ca->class_origin, ca->subclass_origin, ca->server_name, ca->connection_name};
    for (const char *t : texts) size += get_size_bytes(field_len(t, SQLCA_TEXT_SIZE));
  }
  // Together with the sqlcode unit the fixed part is 4 + 32 + 16 + 4 = 56 bytes; the counted texts
  // come on top.
  size += 8 * DSN_UNIT + get_size_bytes(warn_count(ca)) + 2 * DSN_UNIT64 + DSN_UNIT;
  size += get_size_bytes(field_len(ca->command_function, sizeof ca->command_function));
  size += get_size_bytes(field_len(ca->dynamic_function, sizeof ca->dynamic_function));
  return size;
}

int32_t dsn_msh_sqlca(dnw_hdl_t *ctx, uint8_t *out, const sql_ca_t *ca, int32_t flag) {
  uint8_t *p = out;
  p += msh_int(ctx, p, &ca->sqlcode, flag);
  if (ca->sqlcode < 0) {
    // Going through uint16_t stops sign extension: -1 is sent as 65535, and the reader's int16_t
    // cast restores it.
    dsn_put32(p, static_cast<uint16_t>(ca->msg_len), flag);
    p += DSN_UNIT;
    p += msh_bytes_len(ctx, p, ca->msg, field_len(ca->msg, sizeof ca->msg), flag);
    p += msh_bytes_len(ctx, p, ca->returned_sqlstate,
                       field_len(ca->returned_sqlstate, sizeof ca->returned_sqlstate), flag);
    const char *texts[] = {ca->class_origin, ca->subclass_origin, ca->server_name, ca->connection_name};
    for (const char *t : texts) p += msh_bytes_len(ctx, p, t, field_len(t, SQLCA_TEXT_SIZE), flag);
  }
  for (const int32_t &d : ca->sqlerrd) p += msh_int(ctx, p, &d, flag);
  p += msh_bytes_len(ctx, p, ca->warn_flags, warn_count(ca), flag);
  p += msh_int64(ctx, p, &ca->cost, flag);
  p += msh_int64(ctx, p, &ca->cardinality, flag);
  p += msh_uint(ctx, p, &ca->tree_size, flag);
  p += msh_bytes_len(ctx, p, ca->command_function,
                     field_len(ca->command_function, sizeof ca->command_function), flag);
  p += msh_bytes_len(ctx, p, ca->dynamic_function,
                     field_len(ca->dynamic_function, sizeof ca->dynamic_function), flag);
  return static_cast<int32_t>(p - out);
}

// --- transaction handle -------------------------------------------------------------

int32_t get_size_tm_hdl(const tm_hdl_t *tm) {
  return DSN_TM_FIXED_SIZE + get_size_bytes(field_len(tm->name, sizeof tm->name));
}

int32_t dsn_msh_tm_hdl(dnw_hdl_t *ctx, uint8_t *out, const tm_hdl_t *tm, int32_t flag) {
  uint8_t *p = out;
  p += msh_bytes_len(ctx, p, tm->name, field_len(tm->name, sizeof tm->name), flag);
  p += msh_int(ctx, p, &tm->isolation, flag);
  p += msh_short(ctx, p, &tm->flags, flag);
  p += msh_short(ctx, p, &tm->flags2, flag);
  p += msh_uint(ctx, p, &tm->txn.a, flag);
  p += msh_ushort(ctx, p, &tm->txn.b, flag);
  p += msh_ushort(ctx, p, &tm->txn.c, flag);
  // Only the first 4 bytes of d are sent, raw and untouched by flag. They are the last 4 of the 28
  // fixed bytes, after six units.
  memcpy(p, tm->txn.d, 4);
  return static_cast<int32_t>(p + 4 - out);
}

int32_t dsn_umsh_tm_hdl(dnw_hdl_t *ctx, dsn_in_t *in, tm_hdl_t *tm, int32_t flag) {
  if (in->err != 0) return -1;
  const uint8_t *start = in->pos;
  umsh_string_field(ctx, in, tm->name, sizeof tm->name, DSN_TM_NAME_LIMIT, flag);
  tm->isolation = static_cast<int32_t>(dsn_in_u32(ctx, in, flag));
  // Both flag words are cut to their low 16 bits and signed, while b and c below are cut to 16
  // bits unsigned.
  tm->flags = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  tm->flags2 = static_cast<int16_t>(dsn_in_u32(ctx, in, flag));
  tm->txn.a = dsn_in_u32(ctx, in, flag);
  tm->txn.b = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
  tm->txn.c = static_cast<uint16_t>(dsn_in_u32(ctx, in, flag));
  if (!dsn_in_raw(ctx, in, tm->txn.d, 4)) return -1;
  // These bytes and the state are not in the message. Clearing them keeps values of an earlier
  // transaction out of a reused handle; when the raw read fails they are left as they were.
  memset(tm->txn.d + 4, 0, 4);
  memset(tm->state, 0, sizeof tm->state);
  return dsn_in_done(in, start);
}

// --- statement identifier -----------------------------------------------------------

int32_t dsn_msh_stmt_id(dnw_hdl_t *, uint8_t *out, const sql_stmt_id_t *id, int32_t flag) {
  // Memory offsets 0, 4, 6 and 8 go to wire offsets 0, 4, 8 and 12, because the two 16-bit members
  // each widen to a unit. The last 4 bytes in memory are therefore not sent, although both forms
  // are 16 bytes long.
  const uint8_t *b = reinterpret_cast<const uint8_t *>(id);
  dsn_put32(out, dsn_mem32(b), flag);
  dsn_put32(out + 4, dsn_mem16(b + 4), flag);
  dsn_put32(out + 8, dsn_mem16(b + 6), flag);
  memcpy(out + 12, b + 8, 4);
  return DSN_STMT_ID_SIZE;
}

int32_t dsn_umsh_stmt_id(dnw_hdl_t *ctx, dsn_in_t *in, sql_stmt_id_t *id, int32_t flag) {
  if (in->err != 0) return -1;
  const uint8_t *start = in->pos;
  // The whole identifier is required up front, so a short message fails before any byte of id is
  // changed.
  if (!dsn_in_need(ctx, in, DSN_STMT_ID_SIZE)) return -1;
  uint8_t *b = reinterpret_cast<uint8_t *>(id);
  dsn_set_mem32(b, dsn_in_u32(ctx, in, flag));
  dsn_set_mem16(b + 4, static_cast<uint16_t>(dsn_in_u32(ctx, in, flag)));
  dsn_set_mem16(b + 6, static_cast<uint16_t>(dsn_in_u32(ctx, in, flag)));
  dsn_in_raw(ctx, in, b + 8, 4);
  memset(b + 12, 0, 4);
  return dsn_in_done(in, start);
}

// --- members kept for callers outside the tool; no road of qrun calls these -----------

void dsn_cost_clear(dsn_cost_t *rec) {
  // Sets `after` to 0, whereas a record filled by dsn_umsh_cost has -1 there.
  rec->cost = 0;
  rec->cardinality = 0;
  rec->tree_size = 0;
  rec->after = 0;
}

// The offsets 0, 8 and 16 are fixed, giving 20 bytes; `after` is not sent.
int32_t dsn_msh_cost(dnw_hdl_t *ctx, uint8_t *out, const dsn_cost_t *rec, int32_t flag) {
  msh_int64(ctx, out, &rec->cost, flag);
  msh_int64(ctx, out + 8, &rec->cardinality, flag);
  msh_uint(ctx, out + 16, &rec->tree_size, flag);
  return get_size_cost();
}

int32_t dsn_umsh_cost(dnw_hdl_t *ctx, dsn_in_t *in, dsn_cost_t *rec, int32_t flag) {
  // One check covers all 20 bytes, so a short message leaves the record unchanged.
  if (in->err != 0 || !dsn_in_need(ctx, in, static_cast<uint64_t>(get_size_cost()))) return -1;
  umsh_int64(ctx, in, &rec->cost, flag);
  umsh_int64(ctx, in, &rec->cardinality, flag);
  rec->tree_size = dsn_in_u32(ctx, in, flag);
  rec->after = -1;
  return get_size_cost();
}

int32_t dsn_msh_date(dnw_hdl_t *, uint8_t *out, const void *date, int32_t flag) {
  const uint8_t *d = static_cast<const uint8_t *>(date);
  // The slot holds a 16-bit year, then a month byte and a day byte. 2024-03-15 becomes 0x07E8030F.
  dsn_put32(out, (uint32_t{dsn_mem16(d)} << 16) | (uint32_t{d[2]} << 8) | d[3], flag);
  return DSN_UNIT;
}

int32_t dsn_umsh_date(dnw_hdl_t *ctx, dsn_in_t *in, void *date, int32_t flag) {
  uint32_t u = dsn_in_u32(ctx, in, flag);
  // The slot is written only after a good read, so a failure keeps the old date.
  if (in->err != 0) return -1;
  uint8_t *d = static_cast<uint8_t *>(date);
  dsn_set_mem16(d, static_cast<uint16_t>(u >> 16));
  d[2] = static_cast<uint8_t>(u >> 8);
  d[3] = static_cast<uint8_t>(u);
  return DSN_UNIT;
}

int32_t dsn_umsh_string_new(dnw_hdl_t *ctx, dsn_in_t *in, char **out, int32_t flag) {
  if (in->err != 0 || !dsn_in_need(ctx, in, DSN_UNIT)) return -1;
  // The count is only peeked at; umsh_string below reads it again from the same position.
  uint32_t n = dsn_get32(in->pos, flag);
  // The count is checked against the bytes really present before it sizes an allocation, so a huge
  // count in a short message cannot ask for a huge block.
  if (!dsn_in_need(ctx, in, static_cast<uint64_t>(dsn_padded(n)))) return -1;
  // The block comes from the connection's pool and belongs to it. Widening n before adding 1 for
  // the terminator avoids 32-bit wraparound.
  char *copy = static_cast<char *>(dsn_heap_alloc(dnw_get_pool(ctx), size_t{n} + 1));
  if (copy == nullptr) return dsn_in_panic(ctx, in, "insqlda", "no mem", DSN_ERR_NOMEM);
  const uint8_t *start = in->pos;
  if (umsh_string(ctx, in, copy, nullptr, 0, flag) != 0) return -1;
  *out = copy;
  // *out is set only on success; on every -1 the caller's pointer keeps its old value.
  return static_cast<int32_t>(in->pos - start);
}
