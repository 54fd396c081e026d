// Writes the harnesses' seed inputs: each is the harness's choice bytes
// followed by a message that the project's own encoders write (the wire
// tests pin those bytes), so fuzzing starts from well-formed answers and
// requests of every record in both byte orders.
//   fuzz_seeds DIRECTORY   (creates DIRECTORY/fuzz_<name>/seed-*)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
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
#include "public/generic/sql_types.h"

namespace {

using bytes_t = std::vector<uint8_t>;
std::string root;
int written = 0;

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
}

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
    save("fuzz_sqlca", "ok" + f,
         with({uint8_t(flag)}, [&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &ca, flag); }));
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
      auto put = [&](uint8_t *o) {
        return v2 ? dsn_msh_sn_desc2(nullptr, o, &rec, flag) : dsn_msh_sn_desc(nullptr, o, &rec, flag);
      };
      save("fuzz_desc", "answer" + tag, with({uint8_t(v2 << 1 | flag), 0x80 | 2}, put));
      save("fuzz_desc", "answer-small" + tag, with({uint8_t(v2 << 1 | flag), 0}, put));
      rec.side = 0;
      save("fuzz_desc", "request" + tag, with({uint8_t(v2 << 1 | flag), 2}, put));
      sqlda_free(a);
    }
}

void fetch_seeds() {
  // Kind bytes index fuzz::kinds: INTEGER, VARCHAR(21), DOUBLE, DATE, NUMERIC, BIGINT.
  const uint8_t kind_bytes[] = {6, 2, 8, 9, 4, 17};
  for (int32_t fst2 : {0, 1})
    for (int32_t flag : {0, 1}) {
      const std::string tag = std::to_string(fst2 + 1) + "-" + std::to_string(flag);
      const uint8_t shape = (5 << 4) | 2;  // 6 columns, 3 rows
      fuzz::input_t pick(kind_bytes, sizeof kind_bytes);
      fuzz::area_t r(6, 3, &pick);
      for (int32_t row = 0; row < 3; ++row) {
        int32_t i = row + 1;
        memcpy(static_cast<uint8_t *>(r.area->data[0]) + 4 * row, &i, 4);
        snprintf(static_cast<char *>(r.area->data[1]) + 21 * row, 21, "row%d", row);
        double d = row / 4.0;
        memcpy(static_cast<uint8_t *>(r.area->data[2]) + 8 * row, &d, 8);
        tpe_date_t date{2020, 11, static_cast<uint8_t>(row + 1)};
        memcpy(static_cast<uint8_t *>(r.area->data[3]) + 4 * row, &date, 4);
        uint8_t num[20] = {3, 0, 0xC1, 12, 50};
        memcpy(static_cast<uint8_t *>(r.area->data[4]) + 20 * row, num, 20);
        int64_t big = -9000000000LL * row;
        memcpy(static_cast<uint8_t *>(r.area->data[5]) + 8 * row, &big, 8);
      }
      r.area->indicator[1][1] = -1;
      bytes_t head = {uint8_t(fst2 << 1 | flag), shape};
      head.insert(head.end(), kind_bytes, kind_bytes + sizeof kind_bytes);
      sn_fst_t a1;
      sn_fst2_t a2;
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
  struct sample_t {
    int32_t type;
    int32_t slot;
    bytes_t value;
  };
  uint8_t num[20] = {3, 0, 0xC1, 12, 50};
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
    save("fuzz_value", "sqlda-" + std::to_string(flag),
         with({uint8_t(2 | flag)}, [&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &a, flag); }));
    bytes_t head = {uint8_t(4 | flag), 2};
    head.insert(head.end(), kind_bytes, kind_bytes + sizeof kind_bytes);
    sn_iosqlda_t io;
    io.area = a;
    io.side = 0;
    save("fuzz_value", "io-request-" + std::to_string(flag),
         with(head, [&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &io, flag); }));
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
    piece.length = 20;
    piece.position = 1;
    piece.data = text;
    piece.locator = const_cast<char *>("handle-7");
    sn_getdata_t g;
    g.piece = &piece;
    g.side = 1;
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
  int i = 0;
  for (const char *s : scripts) text_seed("fuzz_parse", "script" + std::to_string(i++), {}, s);
}

void convert_seeds() {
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
      {0x80 | 2, SQL_DATE - 1, 0, 0,
       std::string("DD-MON-YYYY\0"
                   "05-NOV-2020",
                   23)
           .c_str()},
  };
  int i = 0;
  for (const c_t &c : cases) {
    std::string t = c.text;
    if (c.mode & 2) t = std::string("DD-MON-YYYY") + '\0' + "05-NOV-2020";
    text_seed("fuzz_convert", "text" + std::to_string(i++), {c.mode, c.dst, c.len, c.src}, t);
  }
  // Values to text.
  uint8_t num[20] = {3, 0, 0xC1, 12, 50};
  text_seed("fuzz_convert", "numeric", {1, SQL_CHAR - 1, 40, SQL_NUMERIC - 1}, std::string(num, num + 20));
  text_seed("fuzz_convert", "date", {1 | 5 << 2, SQL_CHAR - 1, 60, SQL_DATE - 1},
            std::string("\xE4\x07\x0B\x05", 4));
  text_seed("fuzz_convert", "timestamp", {1 | 4 << 2, SQL_CHAR - 1, 60, SQL_TIMESTAMP - 1},
            std::string("\xE4\x07\x0B\x05\x0C\x22\x38\x00\x07\x00", 10));
  text_seed("fuzz_convert", "double", {1, SQL_NUMERIC - 1, 0, SQL_DOUBLE - 1},
            std::string("\0\0\0\0\0\0\xF8\x3F", 8));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 1;
  }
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
  printf("%d seeds written\n", written);
  return 0;
}
