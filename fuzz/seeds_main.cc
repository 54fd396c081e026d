// Writes the harnesses' seed inputs: each is the harness's choice bytes
// followed by a message that the project's own encoders write (the wire
// tests pin those bytes), so fuzzing starts from well-formed answers and
// requests of every record in both byte orders.
//   fuzz_seeds DIRECTORY   (creates DIRECTORY/fuzz_<name>/seed-*)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/sqlda.h"
#include "esql/tm_hdl.h"
#include "fuzz/fuzz_util.h"
#include "net/dnw_msghdr.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_sqlca.h"
#include "net/dsn_value.h"
#include "net/rem_stubs.h"
#include "public/generic/sql_types.h"
#include "tests/support/fake_dxp.h"
#include "testserver/ts_logon.h"

#include <openssl/bn.h>

namespace {

using bytes_t = std::vector<uint8_t>;
// Set once by main before the first seed function runs; save and save_socket_form build every path
// from it.
std::string root;
// Counts the files that could be opened for writing, the socket copies of the fuzz_stubs seeds
// included, so it exceeds the number of save calls made for that harness.
int written = 0;

// Declared ahead because save calls it. It writes its file itself instead of going through save,
// which would make a socket copy of the socket copy without end.
void save_socket_form(const std::string &name, const bytes_t &b);

// The harness directory is made on demand, and mkdir failing because it exists is ignored. A name
// must be unique within its harness: a second save under the same name overwrites the first file.
// If the file can't be opened, the seed is reported and skipped, is not counted and gets no socket
// copy.
void save(const char *harness, const std::string &name, const bytes_t &b) {
  std::string dir = root + "/" + harness;
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/seed-" + name;
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) {
    perror(path.c_str());
    return;
  }
  fwrite(b.data(), 1, b.size(), fp);
  fclose(fp);
  ++written;
  if (std::string(harness) == "fuzz_stubs") save_socket_form(name, b);
}

// Each fuzz_stubs seed once more for the socket transport's reads: the
// stub index moves past the 21 stubs, and the body becomes the byte stream
// of whole answers (a retried execute gets its -30004 answer first).
void save_socket_form(const std::string &name, const bytes_t &b) {
  // Bits 3 to 5 of the second choice byte select the header status: 1 << 3 gives entry 1, -30004,
  // and 2 << 3 gives entry 2, -30101. The modulo keeps the three-bit values 5 to 7 inside the
  // table.
  const int32_t statuses[] = {0, -30004, -30101, -1, -19900};
  // Finds where the choice bytes end: three fixed ones, then one kind byte per column of the
  // shape. Shape 0x52 gives 5 + 1 = 6 columns and a head of 10 bytes; shape 0xA0 gives 10 % 8 + 1
  // = 3 columns and 7 bytes. This must agree with the head lambda in stub_seeds, or kind bytes
  // would end up in the message body. The seed needs at least three bytes, since b[2] is read
  // unconditionally.
  const size_t head = 3 + 1 + (b[2] >> 4) % 8;
  const uint8_t how = b[1];
  const uint8_t flag = how & 1;
  const int32_t status = statuses[((how >> 3) & 7) % 5];
  // What follows the head becomes the answer's body. It is empty for seeds that are choice bytes
  // alone, such as find-svr; the clamp keeps both ranges inside b if a seed is shorter than its
  // computed head.
  const bytes_t body(b.begin() + static_cast<long>(std::min(head, b.size())), b.end());
  bytes_t out(b.begin(), b.begin() + static_cast<long>(std::min(head, b.size())));
  // Index 0 becomes 21 and index 20 becomes 41, so the 21 has to follow the number of entries in
  // the S_ enum below.
  out[0] = static_cast<uint8_t>(out[0] + 21);
  out[1] = how & 0x7F;
  bytes_t stream;
  const uint8_t order = flag == 0 ? 1 : 0;
  // Index 0 is S_EXEC11, whose enum is declared further down. Only that stub gets two answers: an
  // empty one with the status, then one with status 0 that carries the body. Any other pair of
  // stub and status gives a single answer with both status and body.
  if (status == -30004 && b[0] == 0) {
    stream = fake_dxp::answer({}, status, flag, DNW_PROTOCOL_WORD, 0, order);
    bytes_t second = fake_dxp::answer(body, 0, flag, DNW_PROTOCOL_WORD, 0, order);
    stream.insert(stream.end(), second.begin(), second.end());
  } else {
    stream = fake_dxp::answer(body, status, flag, DNW_PROTOCOL_WORD, 0, order);
  }
  out.insert(out.end(), stream.begin(), stream.end());
  std::string path = root + "/fuzz_stubs/seed-socket-" + name;
  // The directory is already there, because save creates it before calling this function.
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) return;
  fwrite(out.data(), 1, out.size(), fp);
  fclose(fp);
  ++written;
}

// Appends what put encodes to a copy of head. put gets a bare pointer and no size, so an encoding
// must fit the 65536 bytes of buf. It returns the byte count; zero or a negative result appends
// nothing and leaves the choice bytes alone. Since head is taken by value, a caller can pass the
// same one for several seeds, as fetch_seeds does.
bytes_t with(bytes_t head, const std::function<int32_t(uint8_t *)> &put) {
  std::vector<uint8_t> buf(1 << 16);
  int32_t n = put(buf.data());
  if (n > 0) head.insert(head.end(), buf.begin(), buf.begin() + n);
  return head;
}

void msghdr_seeds() {
  for (int32_t flag : {0, 1}) {
    dnw_msghdr_t hdr;
    msghdr_request(&hdr, "netfns", 1, 13, 40);
    // The choice byte 1 goes with a full header and 0 with a cancel. Both lambdas return the fixed
    // header size themselves, as that is how many bytes with must keep.
    save("fuzz_msghdr", "answer" + std::to_string(flag), with({1}, [&](uint8_t *o) {
           msghdr_write(o, &hdr, flag, DNW_PROTOCOL_VERSION);
           return DNW_HDR_SIZE;
         }));
    save("fuzz_msghdr", "cancel" + std::to_string(flag), with({0}, [&](uint8_t *o) {
           msghdr_cancel(o, flag);
           return DNW_HDR_SIZE;
         }));
  }
}

void sqlca_seeds() {
  for (int32_t flag : {0, 1}) {
    const std::string f = std::to_string(flag);
    sql_ca_t ca;
    tpe_clear_sqlca(&ca);
    ca.sqlerrd[2] = 3;
    // Bit 0 of the choice byte is the byte-order flag and the bits above it number the record: 0
    // for the SQLCA, 1 for the transaction handle (2 | flag), 2 for the statement id, 3 for the
    // cost and 5 for the string (10 | flag).
    save("fuzz_sqlca", "ok" + f,
         with({uint8_t(flag)}, [&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &ca, flag); }));
    // The same ca is filled further, so the error seed still carries sqlerrd[2] = 3 from the one
    // before. msg_len has to match the text: "Table not found" is 15 characters.
    ca.sqlcode = -10102;
    strcpy(ca.msg, "Table not found");
    ca.msg_len = 15;
    strcpy(ca.returned_sqlstate, "42S02");
    strcpy(ca.class_origin, "ISO 9075");
    save("fuzz_sqlca", "error" + f,
         with({uint8_t(flag)}, [&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &ca, flag); }));
    tm_hdl_t tm;
    tm.isolation = 1;
    tm.txn.a = 0x01020304;
    save("fuzz_sqlca", "tm" + f,
         with({uint8_t(2 | flag)}, [&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, flag); }));
    sql_stmt_id_t id;
    id.number = 7;
    id.kind = 2;
    id.one = 1;
    save("fuzz_sqlca", "stmt" + f,
         with({uint8_t(4 | flag)}, [&](uint8_t *o) { return dsn_msh_stmt_id(nullptr, o, &id, flag); }));
    dsn_cost_t cost;
    cost.cost = 2.5;
    save("fuzz_sqlca", "cost" + f,
         with({uint8_t(6 | flag)}, [&](uint8_t *o) { return dsn_msh_cost(nullptr, o, &cost, flag); }));
    save("fuzz_sqlca", "string" + f,
         with({uint8_t(10 | flag)}, [&](uint8_t *o) { return msh_string(nullptr, o, "text", flag); }));
  }
}

// Three described columns: INTEGER, VARCHAR(20) and DATE with names and texts.
sqlda_t *sample_description(int16_t name_len) {
  // The caller owns the area and releases it with sqlda_free. Lengths are slot sizes, so
  // VARCHAR(20) takes 21 bytes. Names come out as C0, C1 and C2 and are cut to name_len; they and
  // the texts are written only where the area has room allocated for them.
  sqlda_t *a = sqlda_alloc(3, name_len);
  const uint16_t types[] = {SQL_INTEGER, SQL_VARCHAR, SQL_DATE};
  const int32_t lengths[] = {4, 21, 4};
  a->used = 3;
  for (int32_t j = 0; j < 3; ++j) {
    a->type[j] = types[j];
    a->length[j] = lengths[j];
    a->buflen[j] = lengths[j];
    if (a->names != nullptr) snprintf(a->names[j], name_len, "C%d", j);
    if (a->text1 != nullptr) strcpy(a->text1[j], j < 2 ? "T" : "U");
  }
  return a;
}

void desc_seeds() {
  for (int32_t v2 : {0, 1})
    for (int32_t flag : {0, 1}) {
      const std::string tag = std::to_string(v2 + 1) + "-" + std::to_string(flag);
      sqlda_t *a = sample_description(31);
      sn_desc rec;
      rec.area = a;
      rec.side = 1;
      // Captures rec by reference, so each later change of rec.side alters what the next save
      // encodes: two answers with side 1 first, then the request with side 0.
      auto put = [&](uint8_t *o) {
        return v2 ? dsn_msh_sn_desc2(nullptr, o, &rec, flag) : dsn_msh_sn_desc(nullptr, o, &rec, flag);
      };
      save("fuzz_desc", "answer" + tag, with({uint8_t(v2 << 1 | flag), 0x80 | 2}, put));
      save("fuzz_desc", "answer-small" + tag, with({uint8_t(v2 << 1 | flag), 0}, put));
      rec.side = 0;
      save("fuzz_desc", "request" + tag, with({uint8_t(v2 << 1 | flag), 2}, put));
      // Comes after the last save, because put reads the area through rec each time it runs.
      sqlda_free(a);
    }
}

void fetch_seeds() {
  // Kind bytes index fuzz::kinds: INTEGER, VARCHAR(21), DOUBLE, DATE, NUMERIC, BIGINT.
  const uint8_t kind_bytes[] = {6, 2, 8, 9, 4, 17};
  for (int32_t fst2 : {0, 1})
    for (int32_t flag : {0, 1}) {
      const std::string tag = std::to_string(fst2 + 1) + "-" + std::to_string(flag);
      // The high half is columns minus 1 and the low bits are rows minus 1: 5 gives 6 columns and
      // 2 gives 3 rows.
      const uint8_t shape = (5 << 4) | 2;  // 6 columns, 3 rows
      // The area is built from the same kind bytes that go into the seed's head, so the encoded
      // rows and the layout the head asks for agree.
      fuzz::input_t pick(kind_bytes, sizeof kind_bytes);
      fuzz::area_t r(6, 3, &pick);
      for (int32_t row = 0; row < 3; ++row) {
        int32_t i = row + 1;
        // A column's buffer holds its rows back to back, so row n starts at n times the column's
        // length from fuzz::kinds: 4, 21, 8, 4, 20 and 8 bytes here. memcpy also avoids any demand
        // on the alignment of the byte buffers.
        memcpy(static_cast<uint8_t *>(r.area->data[0]) + 4 * row, &i, 4);
        snprintf(static_cast<char *>(r.area->data[1]) + 21 * row, 21, "row%d", row);
        double d = row / 4.0;
        memcpy(static_cast<uint8_t *>(r.area->data[2]) + 8 * row, &d, 8);
        tpe_date_t date{2020, 11, static_cast<uint8_t>(row + 1)};
        memcpy(static_cast<uint8_t *>(r.area->data[3]) + 4 * row, &date, 4);
        uint8_t num[20] = {3, 0, 0xC1, 12, 50};
        memcpy(static_cast<uint8_t *>(r.area->data[4]) + 20 * row, num, 20);
        // The rows hold 0, -9000000000 and -18000000000. The last two don't fit 32 bits, so both
        // halves of the BIGINT matter; the LL suffix makes the product 64 bits wide.
        int64_t big = -9000000000LL * row;
        memcpy(static_cast<uint8_t *>(r.area->data[5]) + 8 * row, &big, 8);
      }
      // An indicator of -1 marks a null: the VARCHAR of the second row, although its slot still
      // holds "row1".
      r.area->indicator[1][1] = -1;
      bytes_t head = {uint8_t(fst2 << 1 | flag), shape};
      head.insert(head.end(), kind_bytes, kind_bytes + sizeof kind_bytes);
      sn_fst_t a1;
      sn_fst2_t a2;
      // Both record forms share one area and get the same side and row count; fst2 decides which
      // of them put encodes.
      a1.area = a2.area = r.area;
      a1.side = a2.side = 1;
      a1.rows = a2.rows = 3;
      auto put = [&](uint8_t *o) {
        return fst2 ? dsn_msh_sn_fst2_t(nullptr, o, &a2, flag) : dsn_msh_sn_fst(nullptr, o, &a1, flag);
      };
      save("fuzz_fetch", "answer" + tag, with(head, put));
      a1.side = a2.side = 0;
      save("fuzz_fetch", "request" + tag, with(head, put));
    }
}

void value_seeds() {
  // The type and slot size are written as choice bytes after the flag, and value is the slot's
  // content as it lies in memory. It may be shorter than the slot. Slot sizes must stay below 70,
  // or the harness's pick(70) would wrap them to another size.
  struct sample_t {
    int32_t type;
    int32_t slot;
    bytes_t value;
  };
  uint8_t num[20] = {3, 0, 0xC1, 12, 50};
  // Multi-byte numbers stand in little-endian storage order: 0x2A, 0, 0, 0 is the INTEGER 42,
  // 0xFE, 0xFF is the SMALLINT -2, and the year 0xE4, 0x07 is 2020.
  const sample_t samples[] = {
      {SQL_INTEGER, 4, {0x2A, 0, 0, 0}},
      {SQL_SMALLINT, 2, {0xFE, 0xFF}},
      {SQL_DOUBLE, 8, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {SQL_REAL, 4, {0, 0, 0xC0, 0x3F}},
      {SQL_DATE, 4, {0xE4, 0x07, 11, 5}},
      {SQL_TIME, 6, {12, 34, 56, 0, 0xE8, 0x03}},
      {SQL_TIMESTAMP, 10, {0xE4, 0x07, 11, 5, 12, 34, 56, 0, 7, 0}},
      {SQL_NUMERIC, 20, bytes_t(num, num + 20)},
      {SQL_BIGINT, 8, {1, 2, 3, 4, 5, 6, 7, 0x80}},
      {SQL_CHAR, 11, {'h', 'e', 'l', 'l', 'o', 0}},
      {SQL_VARCHAR, 21, {'v', 'a', 'r', 0}},
      {SQL_BINARY, 12, {3, 0, 0, 0, 0xAA, 0xBB, 0xCC}},
      {SQL_BIT, 1, {1}},
      {SQL_TINYINT, 1, {0x80}},
  };
  for (const sample_t &s : samples)
    for (int32_t flag : {0, 1}) {
      bytes_t slot = s.value;
      // Zero-fills the value to its slot size and 8 bytes more, so an encoder that reads the whole
      // slot finds defined bytes. The 4-byte "var" sample grows to 21 + 8 = 29 bytes.
      slot.resize(static_cast<size_t>(s.slot) + 8, 0);
      save("fuzz_value", "type" + std::to_string(s.type) + "-" + std::to_string(flag),
           with({uint8_t(flag), uint8_t(s.type), uint8_t(s.slot)}, [&](uint8_t *o) {
             return msh_value(nullptr, o, slot.data(), flag, s.type, DSN_SMALLINT_16);
           }));
    }
  const uint8_t kind_bytes[] = {6, 2, 9};
  for (int32_t flag : {0, 1}) {
    fuzz::input_t pick(kind_bytes, sizeof kind_bytes);
    fuzz::area_t p(3, 1, &pick);
    int32_t i = 42;
    memcpy(p.area->data[0], &i, 4);
    strcpy(static_cast<char *>(p.area->data[1]), "param");
    tpe_date_t date{1999, 12, 31};
    memcpy(p.area->data[2], &date, 4);
    sqlda_t *a = p.area;
    // The harness takes (choice >> 1) % 3, so 2 | flag leads to the argument set. That case reads
    // no shape, and the message follows the choice byte directly.
    save("fuzz_value", "sqlda-" + std::to_string(flag),
         with({uint8_t(2 | flag)}, [&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &a, flag); }));
    // 4 | flag leads to the in/out record. Its shape byte 2 means 1 + 2 % 8 = 3 columns, which is
    // why exactly three kind bytes follow; with any other count the harness would take message
    // bytes for kinds or kinds for the message.
    bytes_t head = {uint8_t(4 | flag), 2};
    head.insert(head.end(), kind_bytes, kind_bytes + sizeof kind_bytes);
    sn_iosqlda_t io;
    io.area = a;
    io.side = 0;
    save("fuzz_value", "io-request-" + std::to_string(flag),
         with(head, [&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &io, flag); }));
    // The answer uses the same head and area as the request. Three flags are announced, of which
    // the first and last are set.
    io.side = 1;
    io.flag_count = 3;
    io.col_flags[0] = io.col_flags[2] = 1;
    save("fuzz_value", "io-answer-" + std::to_string(flag),
         with(head, [&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &io, flag); }));
  }
}

void long_seeds() {
  for (int32_t flag : {0, 1}) {
    const std::string f = std::to_string(flag);
    char text[] = "a long piece of text";
    sn_piece_t piece;
    piece.type = SQL_LVARBINARY;
    // Equals the length of text without its terminator. The shorter lengths further down take only
    // its beginning: 5 for the adm record, 3 for the procedure dump.
    piece.length = 20;
    piece.position = 1;
    piece.data = text;
    piece.locator = const_cast<char *>("handle-7");
    sn_getdata_t g;
    g.piece = &piece;
    g.side = 1;
    // As in the other harnesses, bit 0 of the first choice byte is the flag and the bits above it
    // number the record: 0 get, 1 put, 2 adm, 3 stp.
    save("fuzz_long", "get-answer" + f, with({uint8_t(flag), 0, 100}, [&](uint8_t *o) {
           return dsn_msh_sn_getdata_t(nullptr, o, &g, flag);
         }));
    g.side = 0;
    save("fuzz_long", "get-request" + f, with({uint8_t(flag), 0, 100}, [&](uint8_t *o) {
           return dsn_msh_sn_getdata_t(nullptr, o, &g, flag);
         }));
    sn_putdata_t p;
    p.piece = &piece;
    p.side = 0;
    save("fuzz_long", "put-request" + f, with({uint8_t(2 | flag), 0, 100}, [&](uint8_t *o) {
           return dsn_msh_sn_putdata_t(nullptr, o, &p, flag);
         }));
    adm_info adm;
    adm.side = 1;
    adm.length = 5;
    adm.data = text;
    save("fuzz_long", "adm" + f, with({uint8_t(4 | flag), 0, 100}, [&](uint8_t *o) {
           return dsn_msh_adm_info(nullptr, o, &adm, flag);
         }));
    // One seed for each of three kind values with otherwise equal content. row_count must not
    // exceed the array, as rows is passed as a bare pointer; the second row has only an empty r8
    // assigned.
    for (int32_t kind : {0, 2, 3}) {
      stp_row_t rows[2];
      stp_proc_t proc;
      proc.kind = kind;
      proc.t1 = const_cast<char *>("proc");
      proc.t2 = const_cast<char *>("owner");
      strcpy(proc.t5, "five");
      proc.dump = text;
      proc.dump_len = 3;
      rows[0].r1 = 1;
      strcpy(rows[0].r2, "C1");
      strcpy(rows[0].r3, "INTEGER");
      rows[0].r8 = const_cast<char *>("r8");
      rows[1].r8 = const_cast<char *>("");
      proc.rows = rows;
      proc.row_count = 2;
      stp_info s;
      s.proc = &proc;
      s.side = 1;
      save("fuzz_long", "stp" + std::to_string(kind) + "-" + f,
           with({uint8_t(6 | flag), 0, 100},
                [&](uint8_t *o) { return dsn_msh_stp_info(nullptr, o, &s, flag); }));
    }
  }
}

// Copies the text by its size and adds no terminator, so zero bytes inside it survive, which the
// binary values in convert_seeds rely on.
void text_seed(const char *harness, const std::string &name, const bytes_t &head, const std::string &text) {
  bytes_t b = head;
  b.insert(b.end(), text.begin(), text.end());
  save(harness, name, b);
}

void parse_seeds() {
  const char *scripts[] = {
      "select * from t;\nEXIT\n",
      "CONNECT TO 6597@127.0.0.1:db AS c2 USER u USING p;\nSET CONNECTION c2;\nDISCONNECT c2;\n",
      "IF EXISTS (select 1 from t)\nBEGIN\nselect 1;\nEND\nELSE\nBEGIN\nselect 2;\nEND\n",
      "COLUMN a FORMAT 999.99 HEADING 'A'\nBREAK ON a SKIP 1\nCOMPUTE SUM OF b ON a\nDISPLAY COL 5 'x'\n",
      "DEFINE x = 'abc'\nSET PAGESIZE 20\nSET AUTOCOMMIT OFF\nSHOW ALL\nTABLE t\nINDEXES t\n",
      "create procedure p() begin\nselect 1;\nend;\n",
      "HISTORY\nLIST\nRUN\nSAVE f\nGET f\nSPOOL out\nSPOOL OFF\n@inner\nSTART s 1 2\n",
      "TITLE TOP LEFT 'x' RIGHT PAGE\nCLEAR COLUMNS\n-- comment\nHOST ls\n!ls\nHELP\nQUIT\n",
      "BEGIN TRANSACTION\nCOMMIT;\nROLLBACK;\nEND TRANSACTION\nECHO hi\n",
  };
  // Seeds are numbered by their place in the list, so a script added in the middle renames those
  // after it. They have no choice bytes: the whole input is script text.
  int i = 0;
  for (const char *s : scripts) text_seed("fuzz_parse", "script" + std::to_string(i++), {}, s);
}

void convert_seeds() {
  // The four numbers are the choice bytes in the order they are written; text follows them. In
  // mode, bits 2 and up carry the date style, so 0x80 | 3 << 2 is 0x8C.
  struct c_t {
    uint8_t mode, dst, len, src;
    const char *text;
  };
  // Text mode 0x80 passes the text's own length; the destination byte is the type minus 1.
  const c_t cases[] = {
      {0x80, SQL_INTEGER - 1, 0, 0, "  -2147483648 "},
      {0x80, SQL_NUMERIC - 1, 0, 0, "-123456789.0123456789e5"},
      {0x80, SQL_BIGINT - 1, 0, 0, "9223372036854775807"},
      {0x80, SQL_DOUBLE - 1, 0, 0, "1.5e308"},
      {0x80, SQL_DATE - 1, 0, 0, "2020-11-05"},
      {0x80 | 3 << 2, SQL_DATE - 1, 0, 0, "11/05/2020"},
      {0x80 | 4 << 2, SQL_TIMESTAMP - 1, 0, 0, "2020-11-05 12:34:56:789"},
      {0x80, SQL_TIME - 1, 0, 0, "12:34:56"},
      {0x80, SQL_BINARY - 1, 16, 0, "0x0102ABcd"},
      {0x80, SQL_MONEY - 1, 0, 0, "12.3456"},
      {0x80, SQL_CHAR - 1, 20, 0, "text"},
      {0x80 | 2, SQL_DATE - 1, 0, 0, ""},  // format model and text: below
  };
  int i = 0;
  for (const c_t &c : cases) {
    std::string t = c.text;
    // Mode bit 1 replaces the empty text by a format model, a zero byte and the date: 11 + 1 + 11
    // = 23 bytes. The zero is added as a char, since a string literal would end at it and add
    // nothing.
    if (c.mode & 2) t = std::string("DD-MON-YYYY") + '\0' + "05-NOV-2020";
    text_seed("fuzz_convert", "text" + std::to_string(i++), {c.mode, c.dst, c.len, c.src}, t);
  }
  // Values to text.
  uint8_t num[20] = {3, 0, 0xC1, 12, 50};
  // These set mode bit 0 and name the source type, again minus 1, in the fourth byte; the third is
  // the length asked of the destination, and the body is the raw value.
  text_seed("fuzz_convert", "numeric", {1, SQL_CHAR - 1, 40, SQL_NUMERIC - 1}, std::string(num, num + 20));
  text_seed("fuzz_convert", "date", {1 | 5 << 2, SQL_CHAR - 1, 60, SQL_DATE - 1},
            std::string("\xE4\x07\x0B\x05", 4));
  // The length is given because the value contains zero bytes. Without it the string would stop
  // after the seconds, at 7 of 10 bytes; the double below would even come out empty.
  text_seed("fuzz_convert", "timestamp", {1 | 4 << 2, SQL_CHAR - 1, 60, SQL_TIMESTAMP - 1},
            std::string("\xE4\x07\x0B\x05\x0C\x22\x38\x00\x07\x00", 10));
  text_seed("fuzz_convert", "double", {1, SQL_NUMERIC - 1, 0, SQL_DOUBLE - 1},
            std::string("\0\0\0\0\0\0\xF8\x3F", 8));
}

// --- stubs, logon and server requests ---------------------------------------------

bytes_t cat(bytes_t a, const bytes_t &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes_t encoded(const std::function<int32_t(uint8_t *)> &put) { return with({}, put); }

// One int in the given byte order, for the plain integers that stand between and after an answer's
// records.
bytes_t unit(int32_t v, int32_t flag) {
  return encoded([&](uint8_t *o) { return msh_int(nullptr, o, &v, flag); });
}

// What a stub sends: run it against a transport that records the request
// and ends the exchange with a failing status.
bytes_t request_of(int32_t flag, const std::function<void(dnw_hdl_t *)> &call) {
  // Runs a client stub only for its side effect, the message it sends. The responder answers at
  // once with an empty body and status -1, so the stub returns instead of waiting, and whatever it
  // reports is ignored.
  auto *xp = new fake_dxp::fake_dxp_t;
  xp->peer_order = flag == 0 ? 1 : 0;
  dnw_hdl_t *c = nullptr;
  dnw_hdl_create(xp, 0, &c);
  xp->responder = [](const bytes_t &, fake_dxp::fake_dxp_t *self) {
    self->in = fake_dxp::answer({}, -1);
    self->pos = 0;
  };
  {
    // The scope ends before the handle it was opened on is deleted.
    dnw_pool_scope_t pool(c);
    call(c);
  }
  bytes_t body;
  // Keeps the first message only and drops its header, so what remains is the request body. A stub
  // that sent nothing gives an empty body. The bytes are copied before the handle is deleted, and
  // xp is not used after that.
  if (!xp->sent.empty()) body.assign(xp->sent[0].begin() + DNW_HDR_SIZE, xp->sent[0].end());
  dnw_hdl_delete(c);
  return body;
}

// s points at tm and id of the same object, so the sample must be used in place: a copy would
// still point into the one it was copied from.
struct sample_stmt_t {
  tm_hdl_t tm;
  sql_stmt_id_t id;
  stub_stmt_t s;
  sample_stmt_t() {
    tm.isolation = 1;
    tm.txn.a = 77;
    id.number = 5;
    id.kind = 2;
    id.one = 1;
    s.type = 30;
    s.tm = &tm;
    s.id = &id;
    s.cursor = "c1";
    s.flags = 3;
    s.text = "select * from t";
    s.session = 42;
  }
};

// The end of most answers: the SQLCA, then an int 0. Only a negative code gets a message and an
// SQLSTATE; 0 and 100, the code for no more rows, go out without them.
bytes_t tail_of(int32_t sqlcode, int32_t flag) {
  sql_ca_t ca;
  tpe_clear_sqlca(&ca);
  ca.sqlcode = sqlcode;
  ca.sqlerrd[2] = 3;
  if (sqlcode < 0) {
    strcpy(ca.msg, "Table not found");
    ca.msg_len = 15;
    strcpy(ca.returned_sqlstate, "42S02");
  }
  return cat(encoded([&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &ca, flag); }), unit(0, flag));
}

bytes_t tm_of(int32_t flag) {
  tm_hdl_t tm;
  tm.isolation = 1;
  tm.txn.a = 0x01020304;
  return encoded([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, flag); });
}

// Stub indexes of fuzz_stubs.
enum : uint8_t {
  // Must stay 0, because save_socket_form tests for it by number. The order gives the stub index
  // stored in the first choice byte, so an entry inserted anywhere but at the end changes what
  // existing seeds select.
  S_EXEC11,
  S_EXEC,
  S_SELECT,
  S_GETDATA,
  S_FETCH,
  S_DESCRIBE,
  S_DESCRIBE_PARAM,
  S_TMEXEC,
  S_ADMEXEC,
  S_PUTDATA,
  S_FETCH2,
  S_DESCRIBE2,
  S_FETCH3,
  S_FETCH4,
  S_POOLCLOSE,
  S_STPDUMP,
  S_STPDEPLOY,
  S_FIND_SVR,
  S_FIND_SVR1,
  S_POOL_SVR,
  S_SOCKET_INFO
};

// Most answers are put together in the order the stub reads them: choice bytes, transaction
// handle, the call's own record, SQLCA and a closing int. A missing or swapped part would make the
// seed fail early instead of reaching the later readers.
void stub_seeds() {
  // The fetch area of fetch_seeds: 6 columns, 3 rows.
  const uint8_t kind_bytes[] = {6, 2, 8, 9, 4, 17};
  const uint8_t shape = (5 << 4) | 2;
  for (int32_t flag : {0, 1}) {
    const std::string f = std::to_string(flag);
    // how: the answer's flag; bit 1 a little-endian peer.
    const uint8_t how = static_cast<uint8_t>(flag | (flag == 0 ? 2 : 0));
    // The choice bytes, with an INTEGER column for each column the shape asks for.
    auto head = [&](uint8_t which, uint8_t h, uint8_t sh) {
      // Only the fetch shape gets the mixed kinds. Other shapes repeat kind 6, INTEGER: 0x00 takes
      // one, 0x20 takes three and 0x40 takes five. The count matches the one save_socket_form uses
      // to find the body.
      bytes_t b = {which, h, sh};
      if (sh == shape) {
        b.insert(b.end(), kind_bytes, kind_bytes + sizeof kind_bytes);
        return b;
      }
      b.insert(b.end(), 1 + (sh >> 4) % 8, 6);
      return b;
    };

    fuzz::input_t pick(kind_bytes, sizeof kind_bytes);
    fuzz::area_t r(6, 3, &pick);
    for (int32_t row = 0; row < 3; ++row) {
      int32_t i = row + 1;
      memcpy(static_cast<uint8_t *>(r.area->data[0]) + 4 * row, &i, 4);
      snprintf(static_cast<char *>(r.area->data[1]) + 21 * row, 21, "row%d", row);
    }
    // Nulls the DOUBLE of the second row. Columns 2 to 5 are not filled here and go out as the
    // zeros area_t puts into them.
    r.area->indicator[2][1] = -1;
    sn_fst_t a1;
    sn_fst2_t a2;
    a1.area = a2.area = r.area;
    a1.side = a2.side = 1;
    a1.rows = a2.rows = 3;
    // Encoded once for each record form and reused in the seeds below, which differ in stub, extra
    // int and SQLCA code.
    const bytes_t fst = encoded([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &a1, flag); });
    const bytes_t fst2 = encoded([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &a2, flag); });
    save("fuzz_stubs", "fetch" + f,
         cat(head(S_FETCH, how, shape), cat(cat(tm_of(flag), fst), tail_of(0, flag))));
    // Code 100 arrives together with three rows, so the end of the result and data come in one
    // answer.
    save("fuzz_stubs", "select" + f,
         cat(head(S_SELECT, how, shape), cat(cat(tm_of(flag), fst), tail_of(100, flag))));
    save("fuzz_stubs", "fetch2-" + f,
         cat(head(S_FETCH2, how, shape), cat(cat(tm_of(flag), fst2), tail_of(0, flag))));
    // Stubs 3 and 4 have one more int between the transaction handle and the fetch record; it is 1
    // here and 0 in the fetch3 seed.
    save("fuzz_stubs", "fetch4-" + f,
         cat(head(S_FETCH4, how | 0x40, shape),
             cat(cat(cat(tm_of(flag), unit(1, flag)), fst2), tail_of(0, flag))));
    save(
        "fuzz_stubs", "fetch3-" + f,
        cat(head(S_FETCH3, how, shape), cat(cat(cat(tm_of(flag), unit(0, flag)), fst2), tail_of(100, flag))));

    for (int32_t v2 : {0, 1}) {
      sqlda_t *a = sample_description(31);
      sn_desc rec;
      rec.area = a;
      rec.side = 1;
      // Encoded before the area is freed at the end of the round; the parameter seed reuses the
      // bytes of the first form only.
      const bytes_t d = encoded([&](uint8_t *o) {
        return v2 ? dsn_msh_sn_desc2(nullptr, o, &rec, flag) : dsn_msh_sn_desc(nullptr, o, &rec, flag);
      });
      const uint8_t which = v2 ? S_DESCRIBE2 : S_DESCRIBE;
      // Shape 0x80: the executor's 50-column area.
      save("fuzz_stubs", "describe" + std::to_string(v2 + 1) + "-" + f,
           cat(head(which, how, 0x80 | 0x20), cat(cat(tm_of(flag), d), tail_of(0, flag))));
      if (!v2)
        save("fuzz_stubs", "describe-param" + f,
             cat(head(S_DESCRIBE_PARAM, how, 0x20), cat(cat(tm_of(flag), d), tail_of(0, flag))));
      sqlda_free(a);
    }

    sn_iosqlda_t io;
    io.side = 1;
    const bytes_t iod = encoded([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &io, flag); });
    save("fuzz_stubs", "exec11-" + f,
         cat(head(S_EXEC11, how, shape), cat(cat(tm_of(flag), iod), tail_of(-10102, flag))));
    // Header status -30004: the old execute request reads the answer.
    save("fuzz_stubs", "exec-retry" + f,
         cat(head(S_EXEC11, how | 1 << 3, shape), cat(tm_of(flag), tail_of(0, flag))));
    save("fuzz_stubs", "exec" + f, cat(head(S_EXEC, how, shape), cat(tm_of(flag), tail_of(0, flag))));
    save("fuzz_stubs", "tmexec" + f, cat(head(S_TMEXEC, how, shape), cat(tm_of(flag), tail_of(0, flag))));
    // Status entry 2, -30101, with no body after the choice bytes.
    save("fuzz_stubs", "cancelled" + f, cat(head(S_TMEXEC, how | 2 << 3, shape), bytes_t()));

    char text[] = "a long piece of text";
    sn_piece_t piece;
    piece.type = SQL_LVARCHAR;
    piece.length = 20;
    piece.position = 1;
    piece.data = text;
    piece.locator = const_cast<char *>("handle-7");
    sn_getdata_t g;
    g.piece = &piece;
    g.side = 1;
    const bytes_t gd = encoded([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &g, flag); });
    // Shape 0x40: a 64-byte piece buffer of LVARCHAR.
    save("fuzz_stubs", "getdata" + f,
         cat(head(S_GETDATA, how, 0x40), cat(cat(tm_of(flag), gd), tail_of(0, flag))));
    sn_putdata_t pd;
    pd.piece = &piece;
    // Side 1 writes the answer form; the put seed in long_seeds uses side 0 for the request.
    pd.side = 1;
    const bytes_t pdd = encoded([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &pd, flag); });
    save("fuzz_stubs", "putdata" + f,
         cat(head(S_PUTDATA, how, 0x40), cat(cat(tm_of(flag), pdd), tail_of(0, flag))));

    adm_info adm;
    adm.side = 1;
    adm.length = 5;
    adm.data = text;
    save("fuzz_stubs", "admexec" + f,
         cat(head(S_ADMEXEC, how, 0x40),
             cat(encoded([&](uint8_t *o) { return dsn_msh_adm_info(nullptr, o, &adm, flag); }),
                 unit(0, flag))));
    save("fuzz_stubs", "poolclose" + f, cat(head(S_POOLCLOSE, how, 0), unit(0, flag)));
    save("fuzz_stubs", "find-svr" + f, head(S_FIND_SVR, how, 0));
    save("fuzz_stubs", "find-svr1-" + f, head(S_FIND_SVR1, how, 0));
    save("fuzz_stubs", "pool-svr" + f, cat(head(S_POOL_SVR, how, 0), unit(3, flag)));
    // An int, then STUB_SOCKET_INFO_BYTES single bytes counting up from 0, then the closing int.
    // Distinct neighbouring values make a shifted read visible in a trace.
    bytes_t info = unit(9, flag);
    for (int32_t i = 0; i < STUB_SOCKET_INFO_BYTES; ++i) {
      uint8_t b = static_cast<uint8_t>(i);
      info = cat(info, encoded([&](uint8_t *o) { return msh_uchar(nullptr, o, &b, flag); }));
    }
    save("fuzz_stubs", "socket-info" + f, cat(head(S_SOCKET_INFO, how, 0), cat(info, unit(0, flag))));
  }
  // Procedure answers travel big-endian.
  {
    // Outside the flag loop, since one byte order is enough here. The choice bytes are written by
    // hand: stub, flag 1, shape, and the single INTEGER kind that a shape below 0x10 asks for.
    stp_row_t rows[1];
    stp_proc_t proc;
    proc.kind = 2;
    proc.t1 = const_cast<char *>("proc");
    proc.t2 = const_cast<char *>("owner");
    strcpy(proc.t5, "five");
    rows[0].r1 = 1;
    strcpy(rows[0].r2, "C1");
    strcpy(rows[0].r3, "INTEGER");
    rows[0].r8 = const_cast<char *>("r8");
    proc.rows = rows;
    proc.row_count = 1;
    stp_info st;
    st.proc = &proc;
    st.side = 0;
    const bytes_t sd = encoded([&](uint8_t *o) { return dsn_msh_stp_info(nullptr, o, &st, 1); });
    // Shape bit 0 keeps the dump's raw record for the deploy that follows.
    save("fuzz_stubs", "stpdump", cat(bytes_t{S_STPDUMP, 1, 1, 6}, cat(tm_of(1), sd)));
    save("fuzz_stubs", "stpdeploy", cat(bytes_t{S_STPDEPLOY, 1, 0, 6}, cat(tm_of(1), unit(0, 1))));
  }
}

// fuzz_logon: choice, first answer kind (0: 20 bytes, 1: 68, 2: length byte).
void logon_seeds() {
  std::map<std::string, ts_user_t> users;
  ts_user_add(&users, "user:secret");
  // Points at the map's own entry, which stays put as long as the map lives. The name must match
  // the one added above, as operator[] would otherwise create an empty user.
  const ts_user_t *u = &users["user"];
  for (uint8_t flag : {0, 1}) {
    const std::string f = std::to_string(flag);
    const uint8_t pw = 2 << 1;  // "secret"
    save("fuzz_logon", "refused" + f, cat(bytes_t{uint8_t(flag | pw), 0}, bytes_t(20, 0)));
    bytes_t final_answer = tail_of(0, flag);
    ts_logon_t sha;
    bytes_t ch = sha.challenge(u, TS_LOGON_SHA512 | 0x80, 2, 0);
    save("fuzz_logon", "sha512-" + f, cat(cat(bytes_t{uint8_t(flag | pw | 8), 1}, ch), final_answer));
    save("fuzz_logon", "sha512-error" + f,
         cat(cat(bytes_t{uint8_t(flag | pw), 1}, sha.challenge(u, TS_LOGON_SHA512, 2, 0)),
             tail_of(-10102, flag)));
    // The length is a single byte, so this form suits only answers of up to 255 bytes.
    bytes_t plain = {uint8_t(flag | pw), 2, uint8_t(final_answer.size())};
    save("fuzz_logon", "not-secure" + f, cat(plain, final_answer));

    // The test server's key exchange: n = 128.
    ts_logon_t dh;
    // The challenge and the parameters come from one ts_logon_t, so they belong to the same
    // exchange. The parameters follow with their length in two bytes, low byte first.
    ch = dh.challenge(u, TS_LOGON_DH, 2, 2);
    bytes_t params = dh.dh_params();
    bytes_t kex = cat(bytes_t{uint8_t(flag | pw), 1}, ch);
    kex.push_back(static_cast<uint8_t>(params.size()));
    kex.push_back(static_cast<uint8_t>(params.size() >> 8));
    save("fuzz_logon", "dh128-" + f, cat(cat(kex, params), final_answer));
  }
  // A small group (n = 16) keeps the fuzzer's key exchanges cheap.
  BIGNUM *p = BN_new(), *g = BN_new(), *x = BN_new(), *y = BN_new();
  BN_CTX *ctx = BN_CTX_new();
  // A random 128-bit safe prime, with generator 2 and a random 100-bit exponent, so the group is
  // valid but these seeds differ from run to run. y = g^x mod p is the server's public value.
  BN_generate_prime_ex(p, 128, 1, nullptr, nullptr, nullptr);
  BN_set_word(g, 2);
  BN_rand(x, 100, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(y, g, x, p, ctx);
  // 33 bytes: the generator, then p in bytes 1 to 16 and y in bytes 17 to 32. BN_bn2binpad fills
  // with leading zeros, so a y with a small top byte still takes its full 16.
  bytes_t params(1 + 32, 0);
  params[0] = 2;
  BN_bn2binpad(p, params.data() + 1, 16);
  BN_bn2binpad(y, params.data() + 17, 16);
  BN_free(p);
  BN_free(g);
  BN_free(x);
  BN_free(y);
  BN_CTX_free(ctx);
  // Builds the 68-byte answer that first-answer kind 1 stands for. Byte 4 names the byte order and
  // l is written to bytes 6 to 9 accordingly: 33 with order 0 gives 21 00 00 00 in hex, 257 with
  // order 1 gives 00 00 01 01.
  auto kex_challenge = [](uint32_t l, uint8_t order) {
    bytes_t c(68, 0);
    c[0] = 2;
    c[1] = 0x20;
    c[4] = order;
    c[5] = 2;
    for (int i = 0; i < 4; ++i)
      c[6 + i] = static_cast<uint8_t>(order == 1 ? l >> (24 - 8 * i) : l >> (8 * i));
    return c;
  };
  auto kex_seed = [&](const std::string &name, uint32_t l, uint8_t order, const bytes_t &second) {
    bytes_t b = cat(bytes_t{uint8_t(2 << 1 | 8), 1}, kex_challenge(l, order));
    // Low byte first whatever order the challenge uses; 33 bytes of parameters give 33, 0.
    b.push_back(static_cast<uint8_t>(second.size()));
    b.push_back(static_cast<uint8_t>(second.size() >> 8));
    save("fuzz_logon", name, cat(cat(b, second), tail_of(0, 0)));
  };
  // l is 1 + 2n, one byte for the generator and n for each number: n = 16 gives 33, exactly the
  // size of params.
  kex_seed("dh16", 33, 0, params);
  kex_seed("dh16-big-endian", 33, 1, params);
  // Work values the server chooses: n below 2, n from L = 0 (all ones), a
  // second answer shorter than it announces.
  kex_seed("n1", 3, 0, params);
  kex_seed("n-huge", 0, 1, params);
  // 257 stands for n = 128, while only the 33 bytes of the small group follow.
  kex_seed("short-second", 257, 1, params);
}

// fuzz_server: choice byte (request << 1 | flag), then the body.
enum : uint8_t {
  // The position is the request number, stored as op << 1 | flag. The last one, 20, gives 41 at
  // most, well within the byte; reordering the list changes what existing seeds mean.
  R_NETINIT,
  R_ATTACH,
  R_TM,
  R_EXEC,
  R_EXEC11,
  R_DESCRIBE2,
  R_DESCRIBE_PARAM,
  R_FETCH,
  R_FETCH2,
  R_FETCH3,
  R_GETDATA,
  R_SQLDA,
  R_FST,
  R_FST2,
  R_DESC,
  R_DESC2,
  R_IOSQLDA,
  R_GETDATA_REC,
  R_PUTDATA_REC,
  R_ADM,
  R_STP
};

void server_seeds() {
  const uint8_t kind_bytes[] = {6, 2, 9};
  for (int32_t flag : {0, 1}) {
    const std::string f = std::to_string(flag);
    // The flag digit is appended directly to the name, so names that end in a digit carry a
    // hyphen: "exec11-" gives exec11-0, not exec110.
    auto seed = [&](const char *name, uint8_t op, const bytes_t &body) {
      save("fuzz_server", name + f, cat(bytes_t{uint8_t(op << 1 | flag)}, body));
    };
    fuzz::input_t pick(kind_bytes, sizeof kind_bytes);
    fuzz::area_t p(3, 1, &pick);
    int32_t i = 42;
    memcpy(p.area->data[0], &i, 4);
    strcpy(static_cast<char *>(p.area->data[1]), "param");
    tpe_date_t date{1999, 12, 31};
    memcpy(p.area->data[2], &date, 4);
    sample_stmt_t st;
    // The stubs write their results here and into ca, but nothing reads them: the seed is the
    // request that went out before the failing answer.
    int32_t out = 0, inout = -1;
    sql_ca_t ca;

    seed("netinit", R_NETINIT,
         request_of(flag, [&](dnw_hdl_t *c) { find_svr1_cs(c, "db", "user", nullptr); }));
    seed("attach", R_ATTACH, request_of(flag, [&](dnw_hdl_t *c) {
           rem_attach_cs(c, "db", "user", "pw", "YV_CHARSET_NAME=:LS=2:LS=1PID=1:", &ca, &out, nullptr, 0);
         }));
    seed("tm", R_TM, request_of(flag, [&](dnw_hdl_t *c) { rem_tmexec_cs(c, 11, &st.tm, &ca, &out); }));
    seed("exec", R_EXEC,
         request_of(flag, [&](dnw_hdl_t *c) { rem_sqlexec_cs(c, &st.s, p.area, &ca, &out); }));
    seed("exec11-", R_EXEC11, request_of(flag, [&](dnw_hdl_t *c) {
           sn_iosqlda_t io;
           io.area = p.area;
           rem_sqlexec_11_cs(c, &st.s, &io, &ca, &out);
         }));
    // Shared by both describe requests and the two description records further down, so it is
    // freed only after the last of them is encoded.
    sqlda_t *d = sample_description(31);
    seed("describe2-", R_DESCRIBE2, request_of(flag, [&](dnw_hdl_t *c) {
           sn_desc rec;
           rec.area = d;
           rem_sqldescribe2_cs(c, &st.s, &rec, &ca, &out);
         }));
    seed("describe-param", R_DESCRIBE_PARAM, request_of(flag, [&](dnw_hdl_t *c) {
           sn_desc rec;
           rec.area = d;
           rem_sqldescribe_param_cs(c, &st.s, &rec, &ca, &out);
         }));
    seed("fetch", R_FETCH, request_of(flag, [&](dnw_hdl_t *c) {
           sn_fst_t rec;
           rec.area = p.area;
           rem_sqlfetch_cs(c, &st.s, &rec, &ca, &out);
         }));
    seed("fetch2-", R_FETCH2, request_of(flag, [&](dnw_hdl_t *c) {
           sn_fst2_t rec;
           rec.area = p.area;
           rem_sqlfetch2_cs(c, &st.s, &rec, &ca, &out);
         }));
    // The request written by the fourth fetch stub is filed under R_FETCH3; its extra int starts
    // at -1.
    seed("fetch4-", R_FETCH3, request_of(flag, [&](dnw_hdl_t *c) {
           sn_fst2_t rec;
           rec.area = p.area;
           rem_sqlfetch4_cs(c, &st.s, &inout, &rec, &ca, &out);
         }));
    char text[] = "a long piece of text";
    sn_piece_t piece;
    piece.type = SQL_LVARCHAR;
    piece.length = 20;
    piece.position = 1;
    piece.data = text;
    piece.locator = const_cast<char *>("handle-7");
    seed("getdata", R_GETDATA, request_of(flag, [&](dnw_hdl_t *c) {
           sn_getdata_t rec;
           rec.piece = &piece;
           rem_sqlgetdata_cs(c, &st.s, &rec, &ca, &out);
         }));

    // The message layer's records as requests (written with the client's side).
    sqlda_t *a = p.area;
    seed("sqlda", R_SQLDA, encoded([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &a, flag); }));
    sn_fst_t f1;
    sn_fst2_t f2;
    f1.area = f2.area = p.area;
    seed("fst", R_FST, encoded([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &f1, flag); }));
    seed("fst2-", R_FST2, encoded([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &f2, flag); }));
    sn_desc dr;
    dr.area = d;
    seed("desc", R_DESC, encoded([&](uint8_t *o) { return dsn_msh_sn_desc(nullptr, o, &dr, flag); }));
    seed("desc2-", R_DESC2, encoded([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &dr, flag); }));
    sqlda_free(d);
    sn_iosqlda_t io;
    io.area = p.area;
    seed("iosqlda", R_IOSQLDA,
         encoded([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &io, flag); }));
    sn_getdata_t g;
    g.piece = &piece;
    seed("getdata-rec", R_GETDATA_REC,
         encoded([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &g, flag); }));
    sn_putdata_t pd;
    pd.piece = &piece;
    // Changed only now, because the getdata seeds above use the same piece as LVARCHAR.
    piece.type = SQL_LVARBINARY;  // the types a put carries: character or binary bytes
    seed("putdata-rec", R_PUTDATA_REC,
         encoded([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &pd, flag); }));
    adm_info adm;
    adm.length = 5;
    adm.data = text;
    seed("adm", R_ADM, encoded([&](uint8_t *o) { return dsn_msh_adm_info(nullptr, o, &adm, flag); }));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 1;
  }
  // Has to be set before the seed functions run. mkdir makes one level only, so the parent of
  // DIRECTORY must exist; a directory already there is reused and its seeds of the same names are
  // overwritten.
  root = argv[1];
  mkdir(root.c_str(), 0755);
  msghdr_seeds();
  sqlca_seeds();
  desc_seeds();
  fetch_seeds();
  value_seeds();
  long_seeds();
  parse_seeds();
  convert_seeds();
  stub_seeds();
  logon_seeds();
  server_seeds();
  // A seed that could not be written lowers this count but does not change the exit status.
  printf("%d seeds written\n", written);
  return 0;
}
