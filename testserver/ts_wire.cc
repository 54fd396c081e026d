// Layouts written and read here (u = unit, s = counted string, r = raw):
//   tm:      name:s isolation:u flags:u flags2:u id.a:u id.b:u id.c:u id.d:r4
//   stmt id: number:u process:u extra:u 4 raw bytes
//   SQLCA:   sqlcode:u [< 0: msglen:u msg:s state:s class:s subclass:s server:s conn:s]
//            sqlerrd:8u warnings:s cost:u64 cardinality:u64 tree:u cmd:s dyn:s
//   describe answer: status:u 0:u [columns:u used:u type[c] A[c] B[c] C[c] length[c]
//            names:(0 | 1 names) buflen[c] D[c] flags[c] E..J[c] texts 1,2,4,3,5]
//   fetch answer: status:u 0:u [r:u n:u indicators (r per column) values]
//   in/out SQLDA request: status:u 1:u n:u used:u types[n] (0|1 A[n]) (0|1 B[n])
//            rows:u lengths[n] indicators (rows per column) values
//   in/out SQLDA answer: status:u 0:u [status 0 or 100: (0:u 0:u | m:u n:u flags[m]
//            indicators (one per flagged column) values (of flagged non-NULL columns))]
#include "testserver/ts_wire.h"

#include <cstring>

#include "net/dnw_msghdr.h"
#include "net/dsn_value.h"
#include "public/generic/sql_types.h"
#include "public/os/tpe_errcode.h"

namespace {

constexpr size_t TS_MAX_COLUMNS = 1000;  // bound of every column count a request names
constexpr size_t TS_MAX_ROWS = 1000;     // bound of rows per transfer
// Bound of the batch a fetch request makes the server lay out (rows x the
// sum of the column lengths): each bound above alone still lets a few
// hundred bytes ask for more than a hundred gigabytes.
constexpr uint64_t TS_MAX_BATCH_BYTES = uint64_t{64} << 20;

uint64_t double_bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

bool is_text(int32_t t) {
  return t == SQL_CHAR || t == SQL_LVARCHAR || t == SQL_LVARBINARY || t == SQL_VARCHAR || t == SQL_BLOB ||
         t == SQL_CLOB || t == SQL_NLVARCHAR || t == SQL_NCLOB || (t >= 17 && t <= 20);
}

}  // namespace

// --- ts_out_t --------------------------------------------------------------------------

void ts_out_t::reset(int32_t flag) {
  len_ = 0;
  flag_ = flag;
}

void ts_out_t::expand(size_t n) {
  size_t want = len_ + n;
  size_t cap = buf_.size() < 256 ? 256 : buf_.size() * 2;
  buf_.resize(cap < want ? want : cap);
}

uint8_t *ts_out_t::grow(size_t n) {
  uint8_t *p = room(n);
  memset(p, 0, n);
  return p;
}

void ts_out_t::u32(uint32_t v) { dsn_put32(room(4), v, flag_); }
void ts_out_t::u64(uint64_t v) { dsn_put64(room(8), v, flag_); }

void ts_out_t::str(const char *s, size_t n) {
  size_t padded = static_cast<size_t>(dsn_padded(static_cast<uint32_t>(n)));
  uint8_t *p = room(padded);
  dsn_put32(p, static_cast<uint32_t>(n), flag_);
  if (n > 0) memcpy(p + 4, s, n);
  // The pad bytes go out as zeros.
  if (padded > n + 4) memset(p + 4 + n, 0, padded - n - 4);
}

void ts_out_t::bytes(const void *d, size_t n) { str(static_cast<const char *>(d), n); }

void ts_out_t::raw(const void *p, size_t n) {
  if (n > 0) memcpy(room(n), p, n);
}

void ts_out_t::raw16(int16_t v) { dsn_set_mem16(room(2), static_cast<uint16_t>(v)); }
void ts_out_t::raw32(int32_t v) { dsn_set_mem32(room(4), static_cast<uint32_t>(v)); }

void ts_answer_header(ts_out_t *out, const ts_wire_mode_t &mode, const char *iface, int16_t op,
                      int32_t status) {
  uint8_t *m = out->data();
  m[0] = static_cast<uint8_t>(mode.flag);
  // The byte-order code tells the client which flag to send us: 1 = native.
  m[1] = mode.flag == DSN_FLAG_BIG_ENDIAN ? 0 : 1;
  m[2] = 0;
  dnw_msghdr_t hdr;
  msghdr_clear(&hdr);
  hdr.total = static_cast<int32_t>(out->size());
  hdr.protocol = static_cast<int32_t>((static_cast<uint32_t>(DNW_PROTOCOL_WORD) & 0xFF000000u) |
                                      (static_cast<uint32_t>(mode.peer_version) & 0xFFFFFFu));
  hdr.request_id = DNW_REQUEST_ID;
  size_t n = strnlen(iface, sizeof hdr.name - 1);
  memcpy(hdr.name, iface, n);  // msghdr_clear left the rest zero
  hdr.version = 10;
  hdr.op = op;
  hdr.status = status;
  msghdr_put(m + DNW_HDR_OFFSET, &hdr, mode.flag);
}

// --- ts_in_t ---------------------------------------------------------------------------

std::string ts_in_t::str(size_t limit) {
  uint32_t n = u32();
  if (!ok()) return std::string();
  if (n > limit) {
    fail();
    return std::string();
  }
  uint64_t padded = static_cast<uint64_t>(dsn_padded(n)) - 4;
  if (!dsn_in_need(nullptr, &in_, padded)) return std::string();
  std::string s(reinterpret_cast<const char *>(in_.pos), n);
  in_.pos += padded;
  return s;
}

std::string ts_in_t::bytes(size_t limit) { return str(limit); }

int16_t ts_in_t::raw16() {
  uint8_t b[2] = {};
  raw(b, 2);
  return static_cast<int16_t>(dsn_mem16(b));
}

int32_t ts_in_t::raw32() {
  uint8_t b[4] = {};
  raw(b, 4);
  return static_cast<int32_t>(dsn_mem32(b));
}

// --- transaction handle, statement id, SQLCA ----------------------------------------------

bool ts_read_tm(ts_in_t *in, ts_tm_t *tm) {
  tm->name = in->str(64);
  tm->isolation = in->i32();
  tm->flags = in->i16();
  tm->flags2 = in->i16();
  tm->id_a = in->u32();
  tm->id_b = static_cast<uint16_t>(in->u32());
  tm->id_c = static_cast<uint16_t>(in->u32());
  in->raw(tm->id_d, 4);
  return in->ok();
}

void ts_write_tm(ts_out_t *out, const ts_tm_t &tm) {
  out->str(tm.name);
  out->i32(tm.isolation);
  out->i32(tm.flags);
  out->i32(tm.flags2);
  out->u32(tm.id_a);
  out->u32(tm.id_b);
  out->u32(tm.id_c);
  out->raw(tm.id_d, 4);
}

bool ts_stmt_key_t::operator<(const ts_stmt_key_t &o) const { return memcmp(b, o.b, sizeof b) < 0; }
bool ts_stmt_key_t::operator==(const ts_stmt_key_t &o) const { return memcmp(b, o.b, sizeof b) == 0; }

bool ts_read_stmt_id(ts_in_t *in, ts_stmt_key_t *key) {
  uint32_t number = in->u32();
  uint32_t process = in->u32() & 0xFFFF;
  uint32_t extra = in->u32() & 0xFFFF;
  dsn_set_mem32(key->b, number);
  dsn_set_mem16(key->b + 4, static_cast<uint16_t>(process));
  dsn_set_mem16(key->b + 6, static_cast<uint16_t>(extra));
  in->raw(key->b + 8, 4);
  return in->ok();
}

std::string ts_stmt_key_text(const ts_stmt_key_t &key) {
  char t[40];
  snprintf(t, sizeof t, "%u.%u.%u", dsn_mem32(key.b), dsn_mem16(key.b + 4), dsn_mem16(key.b + 6));
  return t;
}

void ts_write_sqlca(ts_out_t *out, const ts_ca_t &ca) {
  out->i32(ca.sqlcode);
  if (ca.sqlcode < 0) {
    std::string msg = ca.msg.substr(0, 512);
    out->u32(static_cast<uint32_t>(msg.size()) & 0xFFFF);
    out->str(msg);
    out->str(ca.state.substr(0, 6));
    out->str(ca.state.empty() ? std::string() : std::string("qrun test server"));
    out->str(std::string());
    out->str(std::string("qrun-testserver"));
    out->str(std::string());
  }
  for (int32_t v : ca.errd) out->i32(v);
  out->str(" ", 1);
  out->u64(double_bits(ca.cost));
  out->u64(double_bits(ca.cardinality));
  out->u32(0);  // tree size: none
  out->str(std::string());
  out->str(std::string());
}

// --- describe -------------------------------------------------------------------------------

namespace {

int32_t announced(int32_t type, bool old_peer) {
  return old_peer && type == SQL_VARBINARY ? SQL_BINARY : type;
}

// One array of c entries: a unit each, or packed when raw.
template <typename F>
void put_array(ts_out_t *out, size_t c, bool raw, bool wide, F value) {
  for (size_t j = 0; j < c; j++) {
    int32_t v = value(j);
    if (!raw)
      out->i32(v);
    else if (wide)
      out->raw32(v);
    else
      out->raw16(static_cast<int16_t>(v));
  }
}

// The version-2 markers: a first marker unit, then for later columns a
// repeat marker when the text equals the previous column's.
void put_texts_v2(ts_out_t *out, const std::vector<std::string> &texts) {
  for (size_t j = 0; j < texts.size(); j++) {
    uint8_t *mark = out->grow(4);
    if (texts[j].empty()) {
      mark[0] = 0;
      continue;
    }
    mark[0] = 1;
    if (j > 0) {
      uint8_t *again = out->grow(4);
      if (texts[j] == texts[j - 1]) {
        again[0] = 1;
        continue;
      }
      again[0] = 0;
    }
    out->str(texts[j].substr(0, 64));
  }
}

}  // namespace

void ts_write_desc(ts_out_t *out, int32_t status, const std::vector<ts_col_t> &cols, int32_t room,
                   int32_t name_len, bool version2, bool old_peer) {
  out->i32(status);
  out->u32(0);
  if (status != 0) return;
  int32_t n = static_cast<int32_t>(cols.size());
  if (room < 0) room = 0;
  int32_t c = n <= room ? n : room;
  out->i32(c);                   // columns of the area that the answer fills
  out->i32(n <= room ? n : -n);  // used: minus the count that did not fit
  bool raw = version2 && out->flag() != DSN_FLAG_BIG_ENDIAN;
  size_t cc = static_cast<size_t>(c);
  put_array(out, cc, raw, false, [&](size_t j) { return announced(cols[j].type, old_peer); });
  put_array(out, cc, raw, true, [&](size_t j) { return cols[j].prec; });
  put_array(out, cc, raw, false, [&](size_t j) { return cols[j].scale; });
  put_array(out, cc, raw, false, [&](size_t j) { return cols[j].nullable; });
  put_array(out, cc, raw, true, [&](size_t j) { return cols[j].length; });
  if (name_len <= 0 || cc == 0) {
    out->u32(0);
  } else {
    out->u32(1);
    if (raw) {
      uint8_t *block = out->grow(cc * static_cast<size_t>(name_len));
      for (size_t j = 0; j < cc; j++) {
        size_t len = cols[j].name.size();
        if (len > static_cast<size_t>(name_len) - 1) len = static_cast<size_t>(name_len) - 1;
        memcpy(block + j * static_cast<size_t>(name_len), cols[j].name.data(), len);
      }
    } else {
      for (size_t j = 0; j < cc; j++) out->str(cols[j].name.substr(0, static_cast<size_t>(name_len) - 1));
    }
  }
  put_array(out, cc, raw, true, [&](size_t j) { return cols[j].length; });                // buffer length
  put_array(out, cc, raw, true, [&](size_t) { return 0; });                               // D
  put_array(out, cc, raw, false, [&](size_t) { return 0; });                              // flags
  for (int k = 0; k < 4; k++) put_array(out, cc, raw, false, [&](size_t) { return 0; });  // E..H
  put_array(out, cc, raw, false, [&](size_t j) { return cols[j].mode; });                 // I
  put_array(out, cc, raw, false, [&](size_t) { return 0; });                              // J
  // Texts 1, 2, 4, 3, 5: text 1 is the column's schema, the others are empty.
  std::vector<std::string> t1(cc), empty(cc);
  for (size_t j = 0; j < cc; j++) t1[j] = cols[j].text1;
  const std::vector<std::string> *texts[5] = {&t1, &empty, &empty, &empty, &empty};
  for (const auto *t : texts) {
    if (version2) {
      put_texts_v2(out, *t);
    } else {
      for (const std::string &s : *t) out->str(s);
    }
  }
}

bool ts_read_desc_req(ts_in_t *in, int32_t *room, int32_t *name_len) {
  in->i32();  // status
  in->u32();  // side
  *room = in->i16();
  *name_len = in->i16();
  return in->ok();
}

// --- fetch ------------------------------------------------------------------------------------

bool ts_read_fetch_req(ts_in_t *in, bool raw, std::vector<ts_fetch_col_t> *cols, int32_t *rows) {
  in->i32();
  in->u32();
  uint32_t n = in->u32();
  if (!in->ok() || n > TS_MAX_COLUMNS) return false;
  cols->assign(n, ts_fetch_col_t());
  for (auto &c : *cols) c.type = raw ? static_cast<uint16_t>(in->raw16()) : (in->u32() & 0xFFFF);
  *rows = in->i16();
  for (auto &c : *cols) c.length = raw ? in->raw32() : in->i32();
  if (!in->ok() || *rows < 0 || static_cast<size_t>(*rows) > TS_MAX_ROWS) return false;
  uint64_t row_bytes = 0;
  for (auto &c : *cols) {
    if (c.length < 0 || c.length > 131002) return false;
    row_bytes += static_cast<uint64_t>(c.length);
  }
  return row_bytes * static_cast<uint64_t>(*rows < 1 ? 1 : *rows) <= TS_MAX_BATCH_BYTES;
}

void ts_batch_t::clear(size_t ncols, size_t cap_rows, const std::vector<ts_fetch_col_t> &cols) {
  rows = 0;
  data.resize(ncols);
  ind.resize(ncols);
  for (size_t j = 0; j < ncols; j++) {
    data[j].assign(cap_rows * static_cast<size_t>(cols[j].length), 0);
    ind[j].assign(cap_rows, 0);
  }
}

void ts_write_fetch(ts_out_t *out, int32_t status, const ts_batch_t &batch,
                    const std::vector<ts_fetch_col_t> &cols, bool raw) {
  out->i32(status);
  out->u32(0);
  if (status != 0) return;
  size_t r = static_cast<size_t>(batch.rows);
  out->i32(batch.rows);
  out->i32(static_cast<int32_t>(cols.size()));
  if (raw) {
    for (size_t j = 0; j < cols.size(); j++) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // Packed items are little-endian, as the batch holds them here.
      out->raw(batch.ind[j].data(), r * sizeof(int16_t));
#else
      for (size_t i = 0; i < r; i++) out->raw16(batch.ind[j][i]);
#endif
    }
    for (size_t j = 0; j < cols.size(); j++)
      out->raw(batch.data[j].data(), r * static_cast<size_t>(cols[j].length));
    return;
  }
  for (size_t j = 0; j < cols.size(); j++)
    for (size_t i = 0; i < r; i++) out->i32(batch.ind[j][i]);
  for (size_t j = 0; j < cols.size(); j++) {
    size_t len = static_cast<size_t>(cols[j].length);
    for (size_t i = 0; i < r; i++) {
      if (batch.ind[j][i] == -1) continue;
      const uint8_t *slot = batch.data[j].data() + i * len;
      int32_t size = get_size_value(slot, cols[j].type);
      if (size <= 0) continue;
      uint8_t *p = out->grow(static_cast<size_t>(size));
      msh_value(nullptr, p, slot, out->flag(), cols[j].type, DSN_SMALLINT_16);
    }
  }
}

// --- input values ----------------------------------------------------------------------------

namespace {

// Reads one value of `type` into a slot sized from the message itself.
bool read_value(ts_in_t *in, int32_t type, std::vector<uint8_t> *slot) {
  size_t size = static_cast<size_t>(dsn_value_fixed_size(type));
  if (is_text(type) || type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_NUMERIC ||
      type == SQL_MONEY || type == SQL_BIT) {
    if (in->left() < 4) return false;
    uint32_t n = dsn_get32(in->pos(), in->flag());
    if (n > in->left()) return false;
    size = (type == SQL_NUMERIC || type == SQL_MONEY) ? 20 : static_cast<size_t>(n) + 5;
  }
  if (size == 0) return true;  // a code without a form carries nothing
  slot->assign(size, 0);
  int32_t used = umsh_value(nullptr, in->cursor(), slot->data(), static_cast<int32_t>(size), in->flag(), type,
                            DSN_SMALLINT_16);
  return used >= 0 && in->ok();
}

}  // namespace

bool ts_read_iosqlda(ts_in_t *in, std::vector<ts_param_t> *params) {
  params->clear();
  in->i32();
  in->u32();
  uint32_t n = in->u32();
  if (!in->ok()) return false;
  if (n == 0) return true;
  if (n > TS_MAX_COLUMNS) return false;
  in->u32();  // used
  std::vector<int32_t> types(n);
  for (auto &t : types) t = static_cast<int32_t>(in->u32() & 0xFFFF);
  if (in->u32() != 0)
    for (uint32_t j = 0; j < n; j++) in->u32();
  if (in->u32() != 0)
    for (uint32_t j = 0; j < n; j++) in->u32();
  uint32_t rows = in->u32();
  if (!in->ok() || rows > TS_MAX_ROWS) return false;
  for (uint32_t j = 0; j < n; j++) in->u32();  // lengths: values carry their own
  std::vector<std::vector<int16_t>> ind(n, std::vector<int16_t>(rows));
  for (uint32_t j = 0; j < n; j++)
    for (uint32_t i = 0; i < rows; i++) ind[j][i] = in->i16();
  if (!in->ok()) return false;
  params->resize(n);
  for (uint32_t j = 0; j < n; j++) {
    ts_param_t &p = (*params)[j];
    p.type = types[j];
    p.null = rows == 0 || ind[j][0] == -1;
    for (uint32_t i = 0; i < rows; i++) {
      if (ind[j][i] == -1) continue;
      std::vector<uint8_t> slot;
      if (!read_value(in, types[j], &slot)) return false;
      if (i == 0) p.slot.swap(slot);
    }
  }
  return in->ok();
}

void ts_write_iosqlda(ts_out_t *out, int32_t status, const std::vector<ts_out_param_t> &answer) {
  out->i32(status);
  out->u32(0);
  if (status != 0 && status != TPE_SQL_NO_MORE_ROWS) return;
  // The client reads flags for at most 100 columns.
  const size_t n = answer.size(), m = n < 100 ? n : 100;
  out->u32(static_cast<uint32_t>(m));
  out->u32(static_cast<uint32_t>(n));
  auto flagged = [&](size_t j) { return j < m && answer[j].flagged; };
  auto null = [&](size_t j) { return answer[j].value.null || answer[j].value.slot.empty(); };
  for (size_t j = 0; j < m; j++) out->u32(answer[j].flagged ? 1 : 0);
  for (size_t j = 0; j < n; j++)
    if (flagged(j)) out->i32(null(j) ? -1 : 0);
  for (size_t j = 0; j < n; j++) {
    if (!flagged(j) || null(j)) continue;
    const ts_param_t &v = answer[j].value;
    int32_t size = get_size_value(v.slot.data(), v.type);
    if (size <= 0) continue;
    uint8_t *p = out->grow(static_cast<size_t>(size));
    msh_value(nullptr, p, v.slot.data(), out->flag(), v.type, DSN_SMALLINT_16);
  }
}

bool ts_read_sqlda_args(ts_in_t *in, std::vector<ts_param_t> *params) {
  params->clear();
  uint32_t n = in->u32() & 0xFFFF;
  if (!in->ok()) return false;
  if (n == 0) return true;
  if (n > TS_MAX_COLUMNS) return false;
  std::vector<int32_t> types(n);
  for (auto &t : types) t = static_cast<int32_t>(in->u32() & 0xFFFF);
  in->u32();  // rows: always 1
  for (uint32_t j = 0; j < n; j++) in->u32();
  std::vector<int16_t> ind(n);
  for (auto &v : ind) v = in->i16();
  if (!in->ok()) return false;
  params->resize(n);
  for (uint32_t j = 0; j < n; j++) {
    ts_param_t &p = (*params)[j];
    p.type = types[j];
    p.null = ind[j] == -1;
    if (!p.null && !read_value(in, types[j], &p.slot)) return false;
  }
  return in->ok();
}
