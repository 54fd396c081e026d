/*
 * Checks both encodings of sn_desc, the record that carries a column area between client and
 * server. A record with side 0 travels as a 16-byte request holding just the area's measures; one
 * with side 1 travels as an answer with the column arrays, the names and five text arrays. The
 * tests fill an area by hand, encode it, and compare the bytes with golden text or decode them
 * into a second area. That second area has to exist before an answer is decoded, because its size
 * limits what the answer may contain.
 */
#include "net/dsn_desc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// snprintf cuts the text to the field and terminates it, so an area filled this way holds at most
// SQLDA_TEXT_SIZE - 1 characters per text.
void set_text(char **texts, int32_t i, const char *t) { snprintf(texts[i], SQLDA_TEXT_SIZE, "%s", t); }

// A described area of two columns: INTEGER and CHAR(1), no names.
sqlda_t *two_columns() {
  // The texts cover the marker cases of version 2: equal in both columns (text1), different
  // (text2), empty and then filled (text3), and empty throughout (text4, text5). Fields not set
  // here are expected as 0 on the wire. The caller frees the area.
  sqlda_t *a = sqlda_alloc(2, 0);
  a->used = 2;
  a->type[0] = SQL_INTEGER;
  a->type[1] = SQL_CHAR;
  a->attr5[0] = 10;
  a->attr5[1] = 20;
  a->length[0] = 4;
  a->length[1] = 1;
  a->buflen[0] = 4;
  a->buflen[1] = 2;
  a->flags[0] = 1;
  a->attr22[0] = 7;
  a->attr22[1] = 8;
  a->attr25[0] = -1;
  set_text(a->text1, 0, "T1");
  set_text(a->text1, 1, "T1");
  set_text(a->text2, 0, "x");
  set_text(a->text2, 1, "y");
  set_text(a->text3, 1, "z");
  return a;
}

// Each text begins with a marker byte in a 4-byte unit, 00 for empty and 01 for present. From the
// second column on, a present text has another marker: 01 means it repeats and no string follows,
// 00 means its string comes next. So the second 'T1' costs 8 bytes and no characters, while 'y' is
// sent in full. The first column has nothing to repeat and goes without the second marker. Text 4
// travels before text 3.
TEST(Describe, Version2AnswerWithRepeatMarkers) {
  sqlda_t *a = two_columns();
  sn_desc rec;
  rec.side = 1;
  rec.area = a;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &rec, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 00 | 00 00 00 00 | 00 00 00 02 | 00 00 00 02 |"
                             "00 00 00 04 00 00 00 01 | 00 00 00 0A 00 00 00 14 |"  // type, A
                             "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 |"  // B, C
                             "00 00 00 04 00 00 00 01 | 00 00 00 00 |"              // length, no names
                             "00 00 00 04 00 00 00 02 | 00 00 00 00 00 00 00 00 |"  // buflen, D
                             "00 00 00 01 00 00 00 00 | 00 00 00 00 00 00 00 00 |"  // flags, E
                             "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 |"  // F, G
                             "00 00 00 00 00 00 00 00 | 00 00 00 07 00 00 00 08 |"  // H, I
                             "FF FF FF FF 00 00 00 00 |"                            // J
                             "01 ?? ?? ?? 00 00 00 02 'T1' ?? ?? | 01 ?? ?? ?? 01 ?? ?? ?? |"  // text 1
                             "01 ?? ?? ?? 00 00 00 01 'x' ?? ?? ?? |"                          // text 2
                             "01 ?? ?? ?? 00 ?? ?? ?? 00 00 00 01 'y' ?? ?? ?? |"
                             "00 ?? ?? ?? 00 ?? ?? ?? |"                                       // text 4
                             "00 ?? ?? ?? 01 ?? ?? ?? 00 ?? ?? ?? 00 00 00 01 'z' ?? ?? ?? |"  // text 3
                             "00 ?? ?? ?? 00 ?? ?? ??")));                                     // text 5
  EXPECT_EQ(get_size_sn_desc2(&rec, 1), static_cast<int32_t>(msg.size()));
  sqlda_free(a);
}

// The raw form packs every array at its own width, the type with the 26-to-12
// rule, and sends the whole name block; nothing is padded, so the units after
// the arrays lie where the arrays end.
TEST(Describe, Version2RawAnswerGolden) {
  // The fixed part and the arrays up to length take 16 + 14 = 30 bytes, so the name unit starts at
  // offset 30, off any 4-byte boundary. That unit is a whole integer 1, unlike the text markers,
  // where just the first byte is written.
  sqlda_t *a = sqlda_alloc(1, 4);
  a->used = 1;
  a->type[0] = SQL_VARBINARY;
  a->attr5[0] = 10;
  a->attr6[0] = -1;
  a->attr9[0] = 2;
  a->length[0] = 4;
  strcpy(a->names[0], "ID");
  a->buflen[0] = 8;
  a->attr4[0] = 7;
  a->flags[0] = 1;
  a->attr25[0] = 0x0102;
  set_text(a->text1, 0, "s");
  // The encoder takes the peer's version from the connection; 1399 is below 1400, which turns the
  // type 26 into 12.
  dnw_hdl_t old_peer;
  old_peer.peer_version = 1399;
  sn_desc rec;
  rec.side = 1;
  rec.area = a;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_desc2(&old_peer, o, &rec, 0); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 00 | 00 00 00 00 | 01 00 00 00 | 01 00 00 00 |"
                             "0C 00 | 0A 00 00 00 | FF FF | 02 00 | 04 00 00 00 |"  // type, A, B, C, length
                             "01 00 00 00 | 'ID' 00 00 |"                           // the name block
                             "08 00 00 00 | 07 00 00 00 | 01 00 |"                  // buflen, D, flags
                             "00 00 00 00 00 00 00 00 00 00 | 02 01 |"              // E..I, J
                             "01 ?? ?? ?? 01 00 00 00 's' ?? ?? ?? |"               // text 1
                             "00 ?? ?? ?? | 00 ?? ?? ?? | 00 ?? ?? ?? | 00 ?? ?? ??")));
  EXPECT_EQ(get_size_sn_desc2(&rec, 0), static_cast<int32_t>(msg.size()));
  sqlda_free(a);
}

TEST(Describe, FiveEqualTextsTravelOnce) {
  sqlda_t *a = sqlda_alloc(5, 0);
  a->used = 5;
  for (int32_t i = 0; i < 5; ++i) set_text(a->text1, i, "same");
  sn_desc rec;
  rec.side = 1;
  rec.area = a;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &rec, 0); });
  // Header 16, packed arrays 5 x (2+4+2+2+4 + 4+4+2+2*6), names unit 4, text 1:
  // 4 + 8 then 4 x 8, four empty arrays 4 x 5 x 4.
  EXPECT_EQ(msg.size(), 16u + 5 * 36 + 4 + 12 + 32 + 80);
  sqlda_t *b = sqlda_alloc(5, 0);
  sn_desc back;
  back.area = b;
  dsn_in_t in(msg.data(), msg.size());
  ASSERT_EQ(dsn_umsh_sn_desc2(nullptr, &in, &back, 0), static_cast<int32_t>(msg.size()));
  // The last four columns arrived as markers without characters, so the reader must have filled
  // them from an earlier column.
  for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(b->text1[i], "same");
  sqlda_free(a);
  sqlda_free(b);
}

// One version's encoder, decoder and size function, so that a test can run the same steps over
// both.
struct version_t {
  int32_t (*put)(dnw_hdl_t *, uint8_t *, const sn_desc *, int32_t);
  int32_t (*get)(dnw_hdl_t *, dsn_in_t *, sn_desc *, int32_t);
  int32_t (*size)(const sn_desc *, int32_t);
  int32_t number;
};

// The version 1 size does not depend on the flag; this wrapper gives it the common signature.
int32_t size1(const sn_desc *r, int32_t) { return get_size_sn_desc(r); }
const version_t v1 = {dsn_msh_sn_desc, dsn_umsh_sn_desc, size1, 1};
const version_t v2 = {dsn_msh_sn_desc2, dsn_umsh_sn_desc2, get_size_sn_desc2, 2};

// Three named columns, every array with its own values.
sqlda_t *named_area() {
  // The last column is VARBINARY, the type that changes for an old peer. Text 2 has a gap in the
  // middle, text 5 repeats from the second column on, and text 3 uses 64 characters, the longest
  // that fit beside the terminator.
  sqlda_t *a = sqlda_alloc(3, 12);
  a->used = 3;
  for (int16_t j = 0; j < 3; ++j) {
    a->type[j] = static_cast<uint16_t>(j == 2 ? SQL_VARBINARY : SQL_NUMERIC);
    a->attr5[j] = 100000 + j;
    a->attr6[j] = static_cast<int16_t>(-j);
    a->attr9[j] = static_cast<int16_t>(j + 9);
    a->length[j] = 20 + j;
    a->buflen[j] = 30 + j;
    a->attr4[j] = 40 + j;
    a->flags[j] = static_cast<int16_t>(j & 1);
    a->attr7[j] = static_cast<int16_t>(7 + j);
    a->attr8[j] = static_cast<int16_t>(8 + j);
    a->attr19[j] = static_cast<int16_t>(19 + j);
    a->attr21[j] = static_cast<int16_t>(21 + j);
    a->attr22[j] = static_cast<int16_t>(22 + j);
    a->attr25[j] = static_cast<int16_t>(-25 - j);
    snprintf(a->names[j], 12, "COL_%d", j);
    set_text(a->text1, j, "schema");
    set_text(a->text2, j, j == 1 ? "" : "table");
    set_text(a->text3, j, std::string(64, static_cast<char>('a' + j)).c_str());
    set_text(a->text5, j, j == 0 ? "first" : "later");
  }
  return a;
}

void expect_same(const sqlda_t *a, const sqlda_t *b, int32_t peer) {
  EXPECT_EQ(b->columns, 3);
  EXPECT_EQ(b->used, 3);
  for (int32_t j = 0; j < 3; ++j) {
    // The sender replaces the type for a peer below 1400 and the reader does not turn it back, so
    // SQL_BINARY is expected there.
    int32_t type = a->type[j] == SQL_VARBINARY && peer < 1400 ? int32_t{SQL_BINARY} : int32_t{a->type[j]};
    EXPECT_EQ(b->type[j], type);
    EXPECT_EQ(b->attr5[j], a->attr5[j]);
    EXPECT_EQ(b->attr6[j], a->attr6[j]);
    EXPECT_EQ(b->attr9[j], a->attr9[j]);
    EXPECT_EQ(b->length[j], a->length[j]);
    EXPECT_EQ(b->buflen[j], a->buflen[j]);
    EXPECT_EQ(b->attr4[j], a->attr4[j]);
    EXPECT_EQ(b->flags[j], a->flags[j]);
    EXPECT_EQ(b->attr7[j], a->attr7[j]);
    EXPECT_EQ(b->attr8[j], a->attr8[j]);
    EXPECT_EQ(b->attr19[j], a->attr19[j]);
    EXPECT_EQ(b->attr21[j], a->attr21[j]);
    EXPECT_EQ(b->attr22[j], a->attr22[j]);
    EXPECT_EQ(b->attr25[j], a->attr25[j]);
    EXPECT_STREQ(b->names[j], a->names[j]);
    for (char **t : {a->text1, a->text2, a->text3, a->text4, a->text5}) {
      char **u = t == a->text1   ? b->text1
                 : t == a->text2 ? b->text2
                 : t == a->text3 ? b->text3
                 : t == a->text4 ? b->text4
                                 : b->text5;
      EXPECT_STREQ(u[j], t[j]);
    }
  }
}

TEST(Describe, BothVersionsRoundTripUnderBothFlags) {
  for (const version_t *v : {&v1, &v2}) {
    for (int32_t flag : {0, 1}) {
      for (int32_t peer : {1399, 1401}) {
        SCOPED_TRACE(testing::Message() << "version " << v->number << " flag " << flag << " peer " << peer);
        sqlda_t *a = named_area();
        dnw_hdl_t srv;
        srv.peer_version = peer;
        sn_desc out;
        out.side = 1;
        out.area = a;
        std::vector<uint8_t> msg = encode([&](uint8_t *o) { return v->put(&srv, o, &out, flag); });
        EXPECT_EQ(v->size(&out, flag), static_cast<int32_t>(msg.size()));
        sqlda_t *b = sqlda_alloc(3, 12);
        sn_desc in;
        in.area = b;
        dsn_in_t cur(msg.data(), msg.size());
        ASSERT_EQ(v->get(nullptr, &cur, &in, flag), static_cast<int32_t>(msg.size()));
        // The wire carries the receiver's side: a record sent with side 1 writes 0 and is read
        // back as 0.
        EXPECT_EQ(in.side, 0);
        expect_same(a, b, peer);
        every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
          // Every attempt decodes into a fresh area and frees it, so nothing written by a failed
          // attempt reaches the next.
          sqlda_t *x = sqlda_alloc(3, 12);
          sn_desc r;
          r.area = x;
          int32_t rc = v->get(c, i, &r, flag);
          sqlda_free(x);
          return rc;
        });
        sqlda_free(a);
        sqlda_free(b);
      }
    }
  }
}

// Texts at the protocol's limit of 65 characters in the last column, whose
// last text ends at the end of the area's block: cut to the 65-byte field.
TEST(Describe, LastColumnTextsAtTheLimitStayInTheBlock) {
  for (const version_t *v : {&v1, &v2}) {
    std::string t65(65, 'q');
    // The message is written by hand because an area cannot hold a 65-character text for the
    // encoder to send. Nineteen units, 76 bytes, come before the texts. With a single column,
    // version 2 needs no repeat marker.
    std::vector<uint8_t> msg = encode([&](uint8_t *o) {
      uint8_t *p = o;
      // The comma expression writes the unit and then yields 4, the step for p.
      for (uint32_t u : {0u, 0u, 1u, 1u}) p += (dsn_put32(p, u, 1), 4);  // status, side, columns, used
      for (int k = 0; k < 5; ++k) p += (dsn_put32(p, 0, 1), 4);          // type A B C length
      p += (dsn_put32(p, 0, 1), 4);                                      // no names
      for (int k = 0; k < 9; ++k) p += (dsn_put32(p, 0, 1), 4);
      for (int k = 0; k < 5; ++k) {
        if (v->number == 2) p += (dsn_put32(p, 0x01000000, 1), 4);  // marker 1 in its first byte
        p += msh_string(nullptr, p, t65.c_str(), 1);
      }
      return static_cast<int32_t>(p - o);
    });
    sqlda_t *b = sqlda_alloc(1, 0);  // an exact-size block
    sn_desc in;
    in.area = b;
    dsn_in_t cur(msg.data(), msg.size());
    // The whole message is consumed: a cut text still moves the cursor by its full length on the
    // wire.
    ASSERT_EQ(v->get(nullptr, &cur, &in, 1), static_cast<int32_t>(msg.size()));
    EXPECT_EQ(std::string(b->text5[0]), std::string(64, 'q'));
    EXPECT_EQ(std::string(b->text1[0]), std::string(64, 'q'));
    sqlda_free(b);
  }
}

TEST(Describe, RequestPartAndServerArea) {
  sqlda_t *a = sqlda_alloc(6, 30);
  sn_desc rq;
  rq.area = a;
  // Encoded by version 2 and decoded below by version 1, since the request part has the same 16
  // bytes in both. The record being decoded is given no area; one with the received 6 columns and
  // name length 30 is expected in it.
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &rq, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(), golden("00 00 00 00 00 00 00 01 00 00 00 06 00 00 00 1E")));
  EXPECT_EQ(get_size_sn_desc(&rq), 16);
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  srv.pool = &heap;
  sn_desc in;
  dsn_in_t cur(msg.data(), msg.size());
  ASSERT_EQ(dsn_umsh_sn_desc(&srv, &cur, &in, 1), 16);
  ASSERT_NE(in.area, nullptr);
  EXPECT_EQ(in.area->columns, 6);
  EXPECT_EQ(in.area->name_len, 30);
  sqlda_free(a);
}

TEST(Describe, AnswerLimits) {
  // An error answer is a valid one: its negative first unit ends the decoding after 8 bytes and
  // leaves the connection's status at 0. The refused rows return -1 and put their reason in that
  // status.
  struct case_t {
    const char *what;
    const char *wire;
    int32_t status, consumed;
  } cases[] = {
      {"error answer", "FF FF FF FE 00 00 00 00", 0, 8},
      {"more columns than the area", "00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 02", DSN_ERR_SIZE, -1},
      {"more used than the area", "00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 03", DSN_ERR_SIZE, -1},
      {"unknown side", "00 00 00 00 00 00 00 05", DSN_ERR_INTERNAL, -1},
  };
  for (const case_t &c : cases) {
    for (const version_t *v : {&v1, &v2}) {
      sqlda_t *b = sqlda_alloc(2, 0);
      std::vector<uint8_t> msg = bytes_of(golden(c.wire));
      // The zeros behind the wire bytes make sure that a refusal comes from the value tested and
      // not from the input running out.
      msg.resize(msg.size() + 200, 0);
      dnw_hdl_t ctx;
      sn_desc in;
      in.area = b;
      dsn_in_t cur(msg.data(), msg.size());
      EXPECT_EQ(v->get(&ctx, &cur, &in, 1), c.consumed) << c.what;
      EXPECT_EQ(ctx.status, c.status) << c.what;
      sqlda_free(b);
    }
  }
  // A marker byte other than 0 and 1 is refused.
  sqlda_t *a = two_columns();
  sn_desc out;
  out.side = 1;
  out.area = a;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_desc2(nullptr, o, &out, 1); });
  // Text 5 is empty in both columns, so the message ends in two 4-byte marker units.
  msg[msg.size() - 8] = 2;  // the first marker of text 5
  sqlda_t *b = sqlda_alloc(2, 0);
  sn_desc in;
  in.area = b;
  dnw_hdl_t ctx;
  dsn_in_t cur(msg.data(), msg.size());
  EXPECT_EQ(dsn_umsh_sn_desc2(&ctx, &cur, &in, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SIZE);
  // A connection that already has an error status makes the encoder return -1.
  dnw_hdl_t busy;
  busy.status = -3;
  EXPECT_EQ(dsn_msh_sn_desc2(&busy, msg.data(), &out, 1), -1);
  sqlda_free(a);
  sqlda_free(b);
}

}  // namespace
