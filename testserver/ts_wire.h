// The test server's own request readers and answer writers.
//
// Only the marshalling primitives, the message header and the value codec are
// shared with the client; every record below is written from the record
// tables again, so that a misreading of a record cannot hide by being made on
// both sides. Writers append to a growable buffer whose first 68 bytes are
// the answer header (filled last, when the total length is known); readers
// go through a bounded cursor and fail once, without reading past the body.
// Pad bytes and the bytes a peer leaves unwritten are never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/dsn_msh.h"

// Header status codes of the test server's answers. They travel on the wire.

// Answer-side conventions chosen by the command line.
struct ts_wire_mode_t {
  int32_t flag = 0;             // conversion flag of every answer: 0 native, 1 big-endian
  int32_t peer_version = 1401;  // low 24 bits of the protocol word of every answer
};

// --- answer buffer -------------------------------------------------------------------

// The buffer keeps its storage across resets and grows it geometrically, so
// writing a unit is a bounds check and a store, not a vector resize.
class ts_out_t {
 public:
  explicit ts_out_t(int32_t flag = 0) : flag_(flag) {}
  void reset(int32_t flag);
  int32_t flag() const { return flag_; }
  size_t size() const { return len_; }
  uint8_t *data() { return buf_.data(); }
  // The bytes written, exactly.
  const std::vector<uint8_t> &bytes() const {
    buf_.resize(len_);
    return buf_;
  }

  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u64(uint64_t v);
  void str(const char *s, size_t n);  // a counted string
  void str(const std::string &s) { str(s.data(), s.size()); }
  void bytes(const void *p, size_t n);  // a counted byte array
  void raw(const void *p, size_t n);
  void raw16(int16_t v);  // packed items of the raw record forms: native order
  void raw32(int32_t v);
  uint8_t *grow(size_t n);  // n zero bytes at the end, returned for filling

 private:
  // n bytes at the end, returned for filling (not cleared).
  uint8_t *room(size_t n) {
    if (buf_.size() - len_ < n) expand(n);
    uint8_t *p = buf_.data() + len_;
    len_ += n;
    return p;
  }
  void expand(size_t n);

  mutable std::vector<uint8_t> buf_;  // storage; bytes beyond len_ are not the message
  size_t len_ = 0;
  int32_t flag_ = 0;
};

// Fills the 68 header bytes at the front of `out` (which must hold them):
// the mode's flag and byte-order code, request id 0, the protocol word of the
// mode's version, interface name and version 10, `op`, `status`, and the
// exact total length.
void ts_answer_header(ts_out_t *out, const ts_wire_mode_t &mode, const char *iface, int16_t op,
                      int32_t status);

// --- request cursor --------------------------------------------------------------------

class ts_in_t {
 public:
  ts_in_t(const uint8_t *p, size_t n, int32_t flag) : in_(p, n), flag_(flag) {}
  bool ok() const { return in_.err == 0; }
  int32_t flag() const { return flag_; }
  size_t left() const { return in_.left(); }
  const uint8_t *pos() const { return in_.pos; }
  void fail() { dsn_in_fail(nullptr, &in_, DSN_ERR_SIZE); }

  uint32_t u32() { return dsn_in_u32(nullptr, &in_, flag_); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int16_t i16() { return static_cast<int16_t>(u32()); }  // low 16 bits of a unit
  uint64_t u64() { return dsn_in_u64(nullptr, &in_, flag_); }
  // A counted string of at most `limit` characters; longer fails the cursor.
  std::string str(size_t limit);
  // A counted byte array of at most `limit` bytes.
  std::string bytes(size_t limit);
  bool raw(void *to, size_t n) { return dsn_in_raw(nullptr, &in_, to, n); }
  int16_t raw16();
  int32_t raw32();
  dsn_in_t *cursor() { return &in_; }

 private:
  dsn_in_t in_;
  int32_t flag_ = 0;
};

// --- records shared by every SQL request ----------------------------------------------

// The transaction handle as it travels: name, isolation, flags, flags 2 and
// the 12 meaningful bytes of the transaction id (three units, 4 raw bytes).
struct ts_tm_t {
  std::string name;
  int32_t isolation = 0;
  int16_t flags = 0;  // bit 0: abort mark
  int16_t flags2 = 0;
  uint32_t id_a = 0;
  uint16_t id_b = 0;
  uint16_t id_c = 0;
  uint8_t id_d[4] = {};
};
constexpr int16_t TS_TM_ABORT = 1;

bool ts_read_tm(ts_in_t *in, ts_tm_t *tm);
void ts_write_tm(ts_out_t *out, const ts_tm_t &tm);

// The statement identifier: number, process, extra as units, then 4 raw
// bytes; kept as the 12 bytes that identify a statement.
struct ts_stmt_key_t {
  uint8_t b[12] = {};
  bool operator<(const ts_stmt_key_t &o) const;
  bool operator==(const ts_stmt_key_t &o) const;
};
bool ts_read_stmt_id(ts_in_t *in, ts_stmt_key_t *key);
std::string ts_stmt_key_text(const ts_stmt_key_t &key);  // for the log

// The estimate of a server that made none: a natural logarithm whose
// exponent is below 1, so the client shows "Not Available".
constexpr double TS_NO_ESTIMATE = -13.815511;

// The SQLCA of an answer. A negative sqlcode carries its message part; the
// client fills in the texts of codes that arrive without a message.
struct ts_ca_t {
  int32_t sqlcode = 0;
  std::string msg;
  std::string state;  // empty: none sent
  int32_t errd[8] = {};
  double cost = TS_NO_ESTIMATE;  // logarithms of the estimates; this server makes none
  double cardinality = TS_NO_ESTIMATE;
};
void ts_write_sqlca(ts_out_t *out, const ts_ca_t &ca);

// --- column descriptions ----------------------------------------------------------------

struct ts_col_t {
  std::string name;
  int32_t type = 0;      // the value type code
  int32_t length = 0;    // declared length: the client's stride
  int32_t prec = 0;      // attribute A
  int16_t scale = 0;     // attribute B
  int16_t nullable = 1;  // attribute C
  int16_t mode = 0;      // attribute I: 1 for an input parameter
  std::string text1;     // the schema of a table column, empty for an expression
};

// The describe answer record in version 1 (units) or version 2 (`raw` packs
// the arrays and the name block, texts with markers). `n` columns described
// into an area of `room` columns whose names are `name_len` bytes: used = -n
// and only `room` entries when they do not fit. `old_peer` announces
// VARBINARY as BINARY.
void ts_write_desc(ts_out_t *out, int32_t status, const std::vector<ts_col_t> &cols, int32_t room,
                   int32_t name_len, bool version2, bool old_peer);
// The request part of a describe record: status, side, the area's columns
// and name length.
bool ts_read_desc_req(ts_in_t *in, int32_t *room, int32_t *name_len);

// --- fetch sets --------------------------------------------------------------------------

// The client's view of one result column, from the fetch request.
struct ts_fetch_col_t {
  int32_t type = 0;
  int32_t length = 0;
};
// The request part of a fetch set: status, side, n, types, rows per
// transfer, lengths. `raw` reads the packed form of version 2. A batch of
// that shape above 64 MiB is refused.
bool ts_read_fetch_req(ts_in_t *in, bool raw, std::vector<ts_fetch_col_t> *cols, int32_t *rows);

// Rows of one fetch answer: per column, rows x length bytes in the client's
// value layouts, and rows indicators.
struct ts_batch_t {
  int32_t rows = 0;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::vector<int16_t>> ind;
  void clear(size_t ncols, size_t cap_rows, const std::vector<ts_fetch_col_t> &cols);
};
// The answer part: `raw` moves whole buffers (version 2 under a flag other
// than 1), else indicators and values as units. A nonzero status ends the
// record after two units.
void ts_write_fetch(ts_out_t *out, int32_t status, const ts_batch_t &batch,
                    const std::vector<ts_fetch_col_t> &cols, bool raw);

// --- input areas ----------------------------------------------------------------------------

// One input value as the client sent it, in the client's type.
struct ts_param_t {
  int32_t type = 0;
  bool null = false;
  std::vector<uint8_t> slot;  // the value in its in-memory layout
};
// The in/out SQLDA record, request part; `params` gets the first row of
// every column. Bounded: at most 1,000 columns, value sizes by the message.
bool ts_read_iosqlda(ts_in_t *in, std::vector<ts_param_t> *params);
// One column of the in/out area's answer: a flagged column carries its
// indicator and, unless NULL, its value in the type the client sent.
struct ts_out_param_t {
  bool flagged = false;
  ts_param_t value;
};
// The answer part: status, side 0, and for 0 and 100 the columns of
// `answer` (none: two zero units).
void ts_write_iosqlda(ts_out_t *out, int32_t status, const std::vector<ts_out_param_t> &answer = {});
// The SQLDA argument set of the older execute.
bool ts_read_sqlda_args(ts_in_t *in, std::vector<ts_param_t> *params);
