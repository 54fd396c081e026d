/*
 * Checks four records that carry long values and descriptions: pieces fetched (sn_getdata_t),
 * pieces sent (sn_putdata_t), adm_info blocks and stp_info procedure records. Each is written to
 * bytes, measured by its size function and read back. On the server side the piece or data block
 * comes from the connection's pool, while the client's answer goes into a buffer the caller
 * brings, whose size bounds it. stp_info instead reads into a caller's stp_proc_t that names its
 * own heap.
 */
#include "net/dsn_long.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

TEST(GetData, RequestAndCharAnswer) {
  // Ten characters and a terminator, just enough for the answer below; the request sends this size
  // as 0B.
  char buf[11] = {};
  sn_piece_t piece;
  piece.type = SQL_CHAR;
  piece.length = sizeof buf;
  piece.position = 0;
  piece.data = buf;
  piece.locator = const_cast<char *>("LOC1");
  sn_getdata_t rq;
  rq.piece = &piece;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &rq, 1); });
  EXPECT_TRUE(
      matches(msg.data(), msg.size(),
              golden("00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 0B 00 00 00 00 00 00 00 04 'LOC1'")));
  EXPECT_EQ(get_size_sn_getdata_t(&rq), static_cast<int32_t>(msg.size()));
  // The server's answer: type, position and a 16-byte counted string.
  char text[] = "0123456789";
  sn_piece_t srv_piece;
  srv_piece.type = SQL_CHAR;
  srv_piece.position = 10;
  // The writer takes the text up to its terminator: no length is set on this piece.
  srv_piece.data = text;
  sn_getdata_t ans;
  ans.side = 1;
  ans.piece = &srv_piece;
  // Both flags give 32 bytes: four units of status, side, type and position, then a count of 4 and
  // ten characters padded to 12.
  for (int32_t flag : {0, 1}) {
    msg = encode([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &ans, flag); });
    EXPECT_EQ(msg.size(), 16u + 16u);
    EXPECT_EQ(get_size_sn_getdata_t(&ans), 32);
    sn_getdata_t back;
    back.piece = &piece;
    dsn_in_t in(msg.data(), msg.size());
    EXPECT_EQ(unmsh_getdata_t(nullptr, &in, &back, flag), 32);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(piece.position, 10);
    // Every attempt needs its own piece with buffer and length, because the reader stores the
    // answer through it.
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      char b[11];
      sn_piece_t p;
      p.data = b;
      p.length = sizeof b;
      sn_getdata_t r;
      r.piece = &p;
      return unmsh_getdata_t(c, i, &r, flag);
    });
  }
}

// The answer lands in the piece's buffer, never beyond its size.
TEST(GetData, AnswerIsBoundedByThePieceBuffer) {
  // Text needs room for its terminator, so 3 characters fit in 4 bytes and 4 don't. Bytes need
  // none, so 5 fit in 5.
  struct case_t {
    const char *what;
    int32_t type;
    const char *wire;
    // `length_after` is the piece's length after the read. For bytes that fit it becomes the size
    // of the counted block on the wire, 4 + 8 = 12; in the other cases it keeps the buffer size.
    int32_t buffer, status, length_after;
  } cases[] = {
      {"text that fits", SQL_CHAR, "00 00 00 03 'abc' ??", 4, 0, 4},
      {"text one too long", SQL_CHAR, "00 00 00 04 'abcd'", 4, DSN_ERR_SIZE, 4},
      {"bytes that fit", SQL_LVARBINARY, "00 00 00 05 01 02 03 04 05 ?? ?? ??", 5, 0, 12},
      {"bytes over the buffer", SQL_LVARBINARY, "00 00 00 06 01 02 03 04 05 06 ?? ??", 5, DSN_ERR_SIZE, 5},
  };
  for (const case_t &c : cases) {
    // Builds the status, the side, the type and position 7 in front of the case's value. The piece
    // below has no type of its own, so the one in the message decides how the value is read.
    std::vector<uint8_t> msg =
        bytes_of(golden("00 00 00 00 00 00 00 00 00 00 00 " + std::string(c.type == SQL_CHAR ? "01" : "0F") +
                        " 00 00 00 07 " + c.wire));
    // Four bytes more than the piece is told about; they must still be 0xCC after the read,
    // whether it succeeds or fails.
    std::vector<uint8_t> buf(static_cast<size_t>(c.buffer) + 4, 0xCC);
    sn_piece_t piece;
    piece.data = buf.data();
    piece.length = c.buffer;
    sn_getdata_t rec;
    rec.piece = &piece;
    dnw_hdl_t ctx;
    dsn_in_t in(msg.data(), msg.size());
    int32_t rc = unmsh_getdata_t(&ctx, &in, &rec, 1);
    EXPECT_EQ(ctx.status, c.status) << c.what;
    EXPECT_EQ(rc < 0, c.status != 0) << c.what;
    EXPECT_EQ(piece.length, c.length_after) << c.what;
    for (size_t k = static_cast<size_t>(c.buffer); k < buf.size(); ++k) EXPECT_EQ(buf[k], 0xCC) << c.what;
  }
}

TEST(GetData, ServerReadsTheRequestAndSidesAreChecked) {
  sn_piece_t piece;
  piece.type = SQL_LVARCHAR;
  piece.length = 65500;
  // Too big for 16 bits: cut to two bytes it would come back as 65464.
  piece.position = 131000;
  piece.locator = const_cast<char *>("handle-7");
  sn_getdata_t rq;
  rq.piece = &piece;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &rq, 0); });
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  srv.pool = &heap;
  // The record brings no piece; the reader allocates one from the pool, together with its locator.
  sn_getdata_t in;
  dsn_in_t cur(msg.data(), msg.size());
  ASSERT_EQ(unmsh_getdata_t(&srv, &cur, &in, 0), static_cast<int32_t>(msg.size()));
  ASSERT_NE(in.piece, nullptr);
  EXPECT_EQ(in.piece->position, 131000);
  EXPECT_STREQ(in.piece->locator, "handle-7");
  // With an unknown side there is no size to give, but the writer still puts out the status unit
  // before it stops, hence the 4 bytes.
  rq.side = 3;
  EXPECT_EQ(get_size_sn_getdata_t(&rq), -1);
  std::vector<uint8_t> out = encode([&](uint8_t *o) { return dsn_msh_sn_getdata_t(nullptr, o, &rq, 1); });
  EXPECT_EQ(out.size(), 4u);
}

TEST(PutData, RequestWithoutDataCarriesOnlyTheLocator) {
  sn_piece_t piece;
  piece.type = SQL_LVARBINARY;
  // A length of -1 means there is no data block: FF FF FF FF is sent, and the locator follows the
  // position as the last item.
  piece.length = -1;
  piece.position = 0;
  piece.locator = const_cast<char *>("L");
  sn_putdata_t rq;
  rq.piece = &piece;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &rq, 1); });
  EXPECT_TRUE(matches(
      msg.data(), msg.size(),
      golden("00 00 00 00 00 00 00 01 00 00 00 0F FF FF FF FF 00 00 00 00 00 00 00 01 'L' ?? ?? ??")));
  EXPECT_EQ(get_size_sn_putdata_t(&rq), static_cast<int32_t>(msg.size()));
}

TEST(PutData, ServerReadsEveryAcceptedType) {
  char text[] = "abcdef";
  // The first four bytes hold the count 4, low byte first, and four data bytes follow; the length
  // of 8 used below covers both parts.
  uint8_t bin[12] = {4, 0, 0, 0, 9, 8, 7, 6};
  uint8_t lvb[5] = {1, 2, 3, 4, 5};
  struct case_t {
    int16_t type;
    void *data;
    int32_t length;
    // How many bytes to compare after the read. For the 6-character texts it is 7, so the reader
    // must have added the terminator; 0 skips the comparison for the empty block.
    int32_t compare;
  } cases[] = {{SQL_CHAR, text, 6, 7},     {SQL_CATCHAR, text, 6, 7},   {SQL_BINARY, bin, 8, 8},
               {SQL_VARBINARY, bin, 8, 8}, {SQL_LVARBINARY, lvb, 5, 5}, {SQL_LVARBINARY, lvb, 0, 0}};
  for (const case_t &c : cases) {
    for (int32_t flag : {0, 1}) {
      sn_piece_t piece;
      piece.type = c.type;
      piece.length = c.length;
      piece.position = 3;
      piece.data = c.data;
      piece.locator = const_cast<char *>("loc");
      sn_putdata_t rq;
      rq.piece = &piece;
      std::vector<uint8_t> msg =
          encode([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &rq, flag); });
      EXPECT_EQ(get_size_sn_putdata_t(&rq), static_cast<int32_t>(msg.size()));
      hm_hdl_t heap(0);
      dnw_hdl_t srv;
      srv.pool = &heap;
      sn_putdata_t in;
      dsn_in_t cur(msg.data(), msg.size());
      // The reader must use up the whole message under both flags, and the bytes compared below
      // must come back in the order they had before sending.
      ASSERT_EQ(unmsh_putdata_t(&srv, &cur, &in, flag), static_cast<int32_t>(msg.size())) << c.type;
      EXPECT_EQ(in.piece->length, c.length);
      EXPECT_STREQ(in.piece->locator, "loc");
      if (c.compare > 0) {
        EXPECT_EQ(memcmp(in.piece->data, c.data, static_cast<size_t>(c.compare)), 0) << c.type;
      }
      every_prefix_fails(msg, [&](dnw_hdl_t *x, dsn_in_t *i) {
        hm_hdl_t h(0);
        x->pool = &h;
        sn_putdata_t r;
        return unmsh_putdata_t(x, i, &r, flag);
      });
    }
  }
}

int allocations_left = 0;
// Stands in for the allocator and succeeds `allocations_left` times. With 2, the first two calls
// see 2 and 1 and get memory; the third sees 0 and gets null.
void *fail_after(hm_hdl_t *heap, size_t size) {
  if (allocations_left-- <= 0) return nullptr;
  return hmh_alloc(heap, size);
}

// The piece and its locator are had, the data block is not: the read stops
// with -30011 instead of filling a null block.
TEST(PutData, FailedDataAllocationStopsTheRead) {
  uint8_t lvb[5] = {1, 2, 3, 4, 5};
  sn_piece_t piece;
  piece.type = SQL_LVARBINARY;
  piece.length = 5;
  piece.data = lvb;
  sn_putdata_t rq;
  rq.piece = &piece;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &rq, 1); });
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  srv.pool = &heap;
  // Set before the hook goes in; the counter is shared and keeps whatever an earlier use left in
  // it.
  allocations_left = 2;
  // The hook is global, so the old one has to be put back at the end. The checks in between are
  // EXPECTs, which let the test run on to that line after a failure.
  dsn_alloc_fn_t old = dsn_set_alloc(fail_after);
  sn_putdata_t in;
  dsn_in_t cur(msg.data(), msg.size());
  EXPECT_EQ(unmsh_putdata_t(&srv, &cur, &in, 1), -1);
  EXPECT_EQ(srv.status, DSN_ERR_NOMEM);
  dsn_set_alloc(old);
}

TEST(PutData, WrongTypesSidesAndBusyConnection) {
  int32_t v = 5;
  sn_piece_t piece;
  piece.type = SQL_INTEGER;
  piece.length = 4;
  piece.data = &v;
  sn_putdata_t rq;
  rq.piece = &piece;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &rq, 1); });
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  srv.pool = &heap;
  sn_putdata_t in;
  dsn_in_t cur(msg.data(), msg.size());
  // An INTEGER piece can't be sent this way: the reader refuses its type even though the message
  // is complete.
  EXPECT_EQ(unmsh_putdata_t(&srv, &cur, &in, 1), -1);
  EXPECT_EQ(srv.status, DSN_ERR_INTERNAL);
  rq.side = 2;
  dnw_hdl_t ctx;
  EXPECT_EQ(dsn_msh_sn_putdata_t(&ctx, msg.data(), &rq, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_NOMEM);
  EXPECT_EQ(get_size_sn_putdata_t(&rq), -1);
  // An answer is just status and side, so neither the piece's type nor its data matters any more.
  rq.side = 1;
  std::vector<uint8_t> ans = encode([&](uint8_t *o) { return dsn_msh_sn_putdata_t(nullptr, o, &rq, 1); });
  EXPECT_TRUE(matches(ans.data(), ans.size(), golden("00 00 00 00 00 00 00 00")));
  // Has no piece, and the reader needs none for an answer.
  sn_putdata_t back;
  dsn_in_t acur(ans.data(), ans.size());
  EXPECT_EQ(unmsh_putdata_t(nullptr, &acur, &back, 1), 8);
}

// Three units and the bare bytes: 12 + 5 = 17. Unlike the counted strings of the other records,
// the data isn't padded to four.
TEST(AdmInfo, FiveBytesAreSeventeenAndRoundTrip) {
  adm_info rq;
  rq.length = 5;
  rq.data = const_cast<char *>("12345");
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_adm_info(nullptr, o, &rq, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(), golden("00 00 00 00 00 00 00 01 00 00 00 05 '12345'")));
  EXPECT_EQ(get_size_adm_info(&rq), 17);
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  srv.pool = &heap;
  // For a request the reader allocates `data` from the pool; for the answers below the caller sets
  // `data` and `capacity`.
  adm_info in;
  dsn_in_t cur(msg.data(), msg.size());
  ASSERT_EQ(dsn_umsh_adm_info(&srv, &cur, &in, 1), 17);
  EXPECT_EQ(memcmp(in.data, "12345", 5), 0);
  for (int32_t flag : {0, 1}) {
    adm_info ans;
    ans.side = 1;
    ans.length = 3;
    ans.data = const_cast<char *>("xyz");
    msg = encode([&](uint8_t *o) { return dsn_msh_adm_info(nullptr, o, &ans, flag); });
    EXPECT_EQ(get_size_adm_info(&ans), 15);
    // The zeros supply the terminator that EXPECT_STREQ needs, since the reader copies only the
    // three bytes.
    char out[8] = {};
    adm_info back;
    back.data = out;
    back.capacity = sizeof out;
    dsn_in_t acur(msg.data(), msg.size());
    EXPECT_EQ(dsn_umsh_adm_info(nullptr, &acur, &back, flag), 15);
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ(back.length, 3);
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      char o[8];
      adm_info r;
      r.data = o;
      r.capacity = sizeof o;
      return dsn_umsh_adm_info(c, i, &r, flag);
    });
  }
}

// The answer never writes more than the caller's buffer holds.
TEST(AdmInfo, AnswerIsBoundedByTheCallersBuffer) {
  // An exact fit, one byte too few, and no room at all.
  for (int32_t room : {3, 2, 0}) {
    adm_info ans;
    ans.side = 1;
    ans.length = 3;
    ans.data = const_cast<char *>("xyz");
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_adm_info(nullptr, o, &ans, 1); });
    char out[4] = {'.', '.', '.', '.'};
    adm_info back;
    back.data = out;
    back.capacity = room;
    dnw_hdl_t c;
    dsn_in_t cur(msg.data(), msg.size());
    const int32_t rc = dsn_umsh_adm_info(&c, &cur, &back, 1);
    if (room >= 3) {
      EXPECT_EQ(rc, 15);
      // The '.' after "xyz" shows that no terminator is added, which is why a capacity of 3 is
      // enough for 3 bytes.
      EXPECT_EQ(memcmp(out, "xyz.", 4), 0);
    } else {
      EXPECT_EQ(rc, -1) << room;
      EXPECT_EQ(c.status, DSN_ERR_SIZE);
      // A refused answer writes nothing, not even the two bytes that would have fitted.
      EXPECT_EQ(memcmp(out, "....", 4), 0) << room;
    }
  }
}

// Fills a record with values that show up lost or widened bits. The caller deletes the result and
// owns `rows`, which the record only points to, so the rows must live as long as it is used.
stp_proc_t *sample_proc(int32_t kind, stp_row_t rows[2]) {
  auto *p = new stp_proc_t;
  p->kind = kind | 0x10000;  // the high bits are not sent
  p->t1 = const_cast<char *>("proc");
  p->t2 = const_cast<char *>("owner");
  p->t3 = const_cast<char *>("three");
  p->n1 = -7;
  p->n2 = 12;
  // T5 and T6 are filled to their longest text, 64 and 1023 characters. The terminator isn't
  // written here and has to come from the members' initial state.
  memset(p->t5, 'F', 64);
  memset(p->t6, 'S', 1023);
  p->dump = const_cast<char *>("\x01\x02\x03");
  p->dump_len = 3;
  p->f1 = 1;
  p->f3 = 1;
  p->t7 = const_cast<char *>("seven");
  p->b1 = -1;
  p->b3 = 4;
  p->f5 = 1;
  rows[0].r1 = 1;
  strcpy(rows[0].r2, "C1");
  strcpy(rows[0].r3, "INTEGER");
  // Only the low 16 bits are sent, so this comes back as 0x2345.
  rows[0].r4 = 0x12345;
  rows[0].r6 = -2;
  // Above 127, so it would come back negative if it were read as a signed byte.
  rows[0].r7 = 200;
  rows[0].r8 = const_cast<char *>("r8");
  rows[1].r1 = 2;
  memset(rows[1].r2, 'N', 64);
  p->rows = rows;
  p->row_count = 2;
  return p;
}

TEST(StpInfo, EveryKindRoundTripsUnderBothFlags) {
  for (int32_t kind : {0, 1, 2, 5}) {
    // Both directions carry the full record, so the same checks hold for either side.
    for (int32_t side : {0, 1}) {
      for (int32_t flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " side " << side << " flag " << flag);
        stp_row_t rows[2];
        stp_proc_t *p = sample_proc(kind, rows);
        stp_info out;
        out.side = side;
        out.proc = p;
        std::vector<uint8_t> msg =
            encode([&](uint8_t *o) { return dsn_msh_stp_info(nullptr, o, &out, flag); });
        EXPECT_EQ(get_size_stp_info(&out), static_cast<int32_t>(msg.size()));
        hm_hdl_t heap(0);
        stp_proc_t back;
        // Strings, dump and rows of the record read are allocated here, so the heap must live as
        // long as `back` is used.
        back.heap = &heap;
        stp_info in;
        in.proc = &back;
        dsn_in_t cur(msg.data(), msg.size());
        ASSERT_EQ(dsn_umsh_stp_info(nullptr, &cur, &in, flag), static_cast<int32_t>(msg.size()));
        EXPECT_EQ(back.kind, kind);
        EXPECT_STREQ(back.t1, "proc");
        EXPECT_STREQ(back.t3, "three");
        // T4 was never set: a null text must come back as null, not as an empty string.
        EXPECT_EQ(back.t4, nullptr);
        EXPECT_EQ(back.n1, -7);
        EXPECT_EQ(back.n2, 12);
        EXPECT_EQ(std::string(back.t5), std::string(64, 'F'));
        EXPECT_EQ(std::string(back.t6), std::string(1023, 'S'));
        EXPECT_EQ(back.dump_len, 3);
        EXPECT_EQ(memcmp(back.dump, "\x01\x02\x03", 3), 0);
        ASSERT_EQ(back.row_count, 2);
        EXPECT_EQ(std::string(back.rows[1].r2), std::string(64, 'N'));
        // Kinds 0 and 1 carry these row fields and flags, kind 2 the group below; for kind 5 only
        // the common part is checked.
        if (kind < 2) {
          EXPECT_EQ(back.rows[0].r4, 0x2345);
          EXPECT_EQ(back.rows[0].r6, -2);
          EXPECT_EQ(back.rows[0].r7, 200);
          EXPECT_STREQ(back.rows[0].r8, "r8");
          // Packs the three flags into one number: f1 and f3 are set and f2 is not, so 1 + 0 + 4 =
          // 5.
          EXPECT_EQ(back.f1 + back.f2 * 2 + back.f3 * 4, 5);
        }
        if (kind == 2) {
          EXPECT_STREQ(back.t7, "seven");
          EXPECT_EQ(back.b1, -1);
          EXPECT_EQ(back.b3, 4);
          EXPECT_EQ(back.f5, 1);
        }
        every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
          hm_hdl_t h(0);
          stp_proc_t b;
          b.heap = &h;
          stp_info r;
          r.proc = &b;
          return dsn_umsh_stp_info(c, i, &r, flag);
        });
        delete p;
      }
    }
  }
}

TEST(StpInfo, TextsAtTheirLimitAreCutToTheirFields) {
  stp_row_t rows[2];
  stp_proc_t *p = sample_proc(0, rows);
  stp_info out;
  out.proc = p;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_stp_info(nullptr, o, &out, 1); });
  // Put a 65-character T5 in place of the 64 the writer sent: the reader
  // accepts it and keeps 64.
  std::string t65(65, 'G');
  // The offset of T5 in the message: 8 + 4 + 8 + 12 + 4 = 36. It depends on the sample's first two
  // texts and on the order of the fields, so a change to either has to be followed here.
  size_t at = 8 + 4 + get_size_str("proc") + get_size_str("owner") + 4;
  std::vector<uint8_t> big(msg.begin(), msg.begin() + static_cast<long>(at));
  std::vector<uint8_t> t5 = encode([&](uint8_t *o) { return msh_string(nullptr, o, t65.c_str(), 1); });
  big.insert(big.end(), t5.begin(), t5.end());
  // Skips the old T5, a count of 4 and 64 characters. The new one takes 4 + 68 bytes because 65 is
  // padded to 68, so the message grows by 4.
  big.insert(big.end(), msg.begin() + static_cast<long>(at + 68), msg.end());
  hm_hdl_t heap(0);
  stp_proc_t back;
  back.heap = &heap;
  stp_info in;
  in.proc = &back;
  dsn_in_t cur(big.data(), big.size());
  ASSERT_EQ(dsn_umsh_stp_info(nullptr, &cur, &in, 1), static_cast<int32_t>(big.size()));
  EXPECT_EQ(std::string(back.t5), std::string(64, 'G'));
  // T6 comes after the longer T5 and must still end at its last element.
  EXPECT_EQ(back.t6[1023], 0);
  delete p;
  // An error status or a foreign side ends the record after two units.
  for (int32_t status_side : {0, 1}) {
    // Neither this record nor `r` below has a `proc`, so the writer and the reader must both stop
    // before they need one. The reader returns 8 here, not -1.
    stp_info e;
    e.status = status_side == 0 ? -5 : 0;
    e.side = status_side == 0 ? 0 : 4;
    msg = encode([&](uint8_t *o) { return dsn_msh_stp_info(nullptr, o, &e, 1); });
    EXPECT_EQ(msg.size(), 8u);
    stp_info r;
    dsn_in_t c(msg.data(), msg.size());
    EXPECT_EQ(dsn_umsh_stp_info(nullptr, &c, &r, 1), 8);
  }
}

}  // namespace
