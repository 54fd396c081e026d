/*
 * Checks how an SQLCA, a transaction handle, a statement id and some small records travel as
 * messages and come back. A message is built through encode, either item by item or by the codec's
 * own writer, and read back through a dsn_in_t cursor; the byte count the reader returns has to
 * equal the message size. Flag 1 puts the most significant byte of a unit first and flag 0 the
 * least significant, so the round trips run under both. The readers are also handed to
 * every_prefix_fails, with a fresh output record on each call, to see how they take a message cut
 * short.
 */
#include "net/dsn_sqlca.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "esql/sql_ca.h"
#include "esql/sql_stmt.h"
#include "esql/tm_hdl.h"
#include "public/generic/hm_heap.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// Builds an SQLCA answer item by item, as a server sends it.
std::vector<uint8_t> sqlca_wire(int32_t sqlcode, const std::vector<std::string> &error_texts,
                                const std::string &warnings, int32_t flag) {
  // Each writer returns the bytes it produced, padding included, so p stays on the next item and p
  // - o is the message length at the end.
  return encode([&](uint8_t *o) {
    uint8_t *p = o;
    p += msh_int(nullptr, p, &sqlcode, flag);
    // Only a negative code carries the message part: the length of the first text, then the texts
    // themselves. error_texts may therefore be empty for codes of zero and above, but a negative
    // code needs at least one entry because error_texts[0] is read.
    if (sqlcode < 0) {
      int32_t len = static_cast<int32_t>(error_texts[0].size());
      p += msh_int(nullptr, p, &len, flag);
      for (const std::string &t : error_texts) p += msh_string(nullptr, p, t.c_str(), flag);
    }
    // Each of the eight numbers is its own index, so sqlerrd[7] == 7 after decoding shows that
    // none was dropped or shifted.
    for (int32_t i = 0; i < 8; ++i) p += msh_int(nullptr, p, &i, flag);
    p += msh_string(nullptr, p, warnings.c_str(), flag);
    double cost = 1.5, card = 2.5;
    // The doubles travel as bare 8-byte patterns through the 64-bit writer; no conversion to an
    // integer takes place.
    p += msh_int64(nullptr, p, &cost, flag);
    p += msh_int64(nullptr, p, &card, flag);
    int32_t tree = 77;
    p += msh_int(nullptr, p, &tree, flag);
    p += msh_string(nullptr, p, "SELECT", flag);
    p += msh_string(nullptr, p, "", flag);
    return static_cast<int32_t>(p - o);
  });
}

// The area with a guard after it: nothing may be written past its end.
struct guarded_ca_t {
  // guard has byte alignment, so it begins directly at the end of ca and even one byte written too
  // far lands in it.
  sql_ca_t ca;
  char guard[16];
};

// Every text here is one character longer than its field can keep beside the terminator: 512
// becomes 511, the six characters "42S02X" become "42S02", and 128 becomes 127. Such texts are cut
// and the message is still consumed whole.
TEST(SqlcaCodec, ErrorAnswerAtEveryLimitStaysInsideTheArea) {
  const std::string msg512(512, 'm'), state6 = "42S02X", t128(128, 't');
  for (int32_t flag : {0, 1}) {
    std::vector<uint8_t> wire =
        sqlca_wire(-20066, {msg512, state6, t128, t128, t128, t128}, "W1234567", flag);
    auto *g = new guarded_ca_t;
    memset(g->guard, '#', sizeof g->guard);
    dsn_in_t in(wire.data(), wire.size());
    EXPECT_EQ(dsn_umsh_sqlca(nullptr, &in, &g->ca, flag), static_cast<int32_t>(wire.size()));
    EXPECT_EQ(g->ca.sqlcode, -20066);
    EXPECT_EQ(std::string(g->ca.msg), std::string(511, 'm'));
    EXPECT_STREQ(g->ca.returned_sqlstate, "42S02");
    for (const char *t :
         {g->ca.class_origin, g->ca.subclass_origin, g->ca.server_name, g->ca.connection_name})
      EXPECT_EQ(std::string(t), std::string(127, 't'));
    EXPECT_EQ(std::string(g->guard, sizeof g->guard), std::string(16, '#'));
    EXPECT_EQ(g->ca.err_flags[0], 0);
    // Exactly eight characters are compared by explicit length, so the check does not depend on a
    // terminator after the flags.
    EXPECT_EQ(std::string(g->ca.warn_flags, 8), "W1234567");
    EXPECT_EQ(g->ca.sqlerrd[7], 7);
    EXPECT_EQ(g->ca.cost, 1.5);
    EXPECT_EQ(g->ca.cardinality, 2.5);
    EXPECT_EQ(g->ca.tree_size, 77u);
    EXPECT_STREQ(g->ca.command_function, "SELECT");
    // The message built above has no item for these fields; their values are set on the receiving
    // side.
    EXPECT_EQ(g->ca.number, 1);
    EXPECT_EQ(g->ca.condition_number, 1);
    EXPECT_EQ(g->ca.more, 'Y');
    EXPECT_EQ(g->ca.reserved32, -1);
    EXPECT_EQ(g->ca.reserved64[2], -1);
    delete g;
    // A new area on each call keeps the result of one attempt from hiding what the next one failed
    // to write.
    every_prefix_fails(wire, [&](dnw_hdl_t *c, dsn_in_t *i) {
      sql_ca_t ca;
      return dsn_umsh_sqlca(c, i, &ca, flag);
    });
  }
}

// Code 100 is not negative, so the SQLSTATE and origin texts expected below are defaults and not
// items of the message.
TEST(SqlcaCodec, SuccessAnswerCarriesNoMessagePart) {
  std::vector<uint8_t> wire = sqlca_wire(100, {}, " ", 1);
  sql_ca_t ca;
  // Old text is planted so that an empty msg afterwards can only come from the reader clearing it.
  strcpy(ca.msg, "stale");
  dsn_in_t in(wire.data(), wire.size());
  EXPECT_EQ(dsn_umsh_sqlca(nullptr, &in, &ca, 1), static_cast<int32_t>(wire.size()));
  EXPECT_EQ(ca.sqlcode, 100);
  EXPECT_STREQ(ca.msg, "");
  EXPECT_STREQ(ca.returned_sqlstate, "00000");
  EXPECT_STREQ(ca.class_origin, "ISO 9075");
  EXPECT_STREQ(ca.subclass_origin, "ISO 9075");
  // The message holds a single blank; the reader fills the flags up to eight blanks.
  EXPECT_EQ(std::string(ca.warn_flags, 8), std::string(8, ' '));
}

// A six-character state is cut to its field, as the limit test shows, but seven characters are
// beyond what the reader accepts. The context is passed because the reason for the -1 is left in
// its status.
TEST(SqlcaCodec, OverLimitTextIsRefused) {
  std::vector<uint8_t> wire = sqlca_wire(-1, {"m", std::string(7, 's'), "", "", "", ""}, " ", 1);
  sql_ca_t ca;
  dnw_hdl_t ctx;
  dsn_in_t in(wire.data(), wire.size());
  EXPECT_EQ(dsn_umsh_sqlca(&ctx, &in, &ca, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SIZE);
}

TEST(SqlcaCodec, ServerSideRoundTrip) {
  for (int32_t flag : {0, 1}) {
    // One negative code and one zero cover both layouts, with and without the message part;
    // get_size_sqlca has to predict the written length for each.
    for (int32_t code : {-913, 0}) {
      sql_ca_t out;
      out.sqlcode = code;
      strcpy(out.msg, "no such table");
      // The length is kept apart from the text, so it is set by hand to the 13 characters of "no
      // such table".
      out.msg_len = 13;
      strcpy(out.returned_sqlstate, "42S02");
      strcpy(out.class_origin, "ISO 9075");
      strcpy(out.connection_name, "c1");
      out.sqlerrd[2] = 42;
      // The flags are eight characters with blanks that count, so they are copied by length and
      // without a terminator.
      memcpy(out.warn_flags, "W  X    ", 8);
      out.cost = -0.5;
      out.tree_size = 3;
      strcpy(out.dynamic_function, "UPDATE");
      std::vector<uint8_t> wire = encode([&](uint8_t *o) { return dsn_msh_sqlca(nullptr, o, &out, flag); });
      EXPECT_EQ(get_size_sqlca(&out), static_cast<int32_t>(wire.size()));
      sql_ca_t in;
      dsn_in_t cur(wire.data(), wire.size());
      ASSERT_EQ(dsn_umsh_sqlca(nullptr, &cur, &in, flag), static_cast<int32_t>(wire.size()));
      EXPECT_EQ(in.sqlerrd[2], 42);
      EXPECT_EQ(std::string(in.warn_flags, 8), "W  X    ");
      EXPECT_EQ(in.cost, -0.5);
      EXPECT_STREQ(in.dynamic_function, "UPDATE");
      // With code 0 these texts are not sent, so they can be compared only for the negative code.
      if (code < 0) {
        EXPECT_STREQ(in.msg, "no such table");
        EXPECT_STREQ(in.connection_name, "c1");
      }
    }
  }
}

// The name takes 8 bytes with its length and padding, six numbers take 24, and the last 4 are raw
// bytes, which gives 36. Only the first half of txn.d is sent, and the 16-bit txn.b is widened
// without a sign: 0xFFFE becomes 00 00 FF FE.
TEST(TransactionHandle, GoldenAndRoundTrip) {
  tm_hdl_t tm;
  strcpy(tm.name, "tx");
  tm.isolation = 3;
  tm.flags = -1;
  tm.flags2 = 2;
  tm.txn.a = 0x01020304;
  tm.txn.b = 0xFFFE;
  tm.txn.c = 5;
  memcpy(tm.txn.d, "\xA1\xA2\xA3\xA4\xB1\xB2\xB3\xB4", 8);
  std::vector<uint8_t> wire = encode([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, 1); });
  EXPECT_TRUE(matches(wire.data(), wire.size(),
                      golden("00 00 00 02 'tx' ?? ?? | 00 00 00 03 | FF FF FF FF | 00 00 00 02 |"
                             "01 02 03 04 | 00 00 FF FE | 00 00 00 05 | A1 A2 A3 A4")));
  EXPECT_EQ(get_size_tm_hdl(&tm), 36);
  for (int32_t flag : {0, 1}) {
    wire = encode([&](uint8_t *o) { return dsn_msh_tm_hdl(nullptr, o, &tm, flag); });
    tm_hdl_t back;
    // The pattern makes clearing visible: the state and the unsent half of txn.d must come back as
    // zeros although no message byte covers them.
    memset(back.state, 0x55, sizeof back.state);
    memset(back.txn.d, 0x55, 8);
    dsn_in_t in(wire.data(), wire.size());
    EXPECT_EQ(dsn_umsh_tm_hdl(nullptr, &in, &back, flag), 36);
    EXPECT_STREQ(back.name, "tx");
    EXPECT_EQ(back.flags, -1);
    EXPECT_EQ(back.txn.b, 0xFFFE);
    EXPECT_EQ(memcmp(back.txn.d, "\xA1\xA2\xA3\xA4\0\0\0\0", 8), 0);
    for (uint8_t b : back.state) ASSERT_EQ(b, 0);
    every_prefix_fails(wire, [&](dnw_hdl_t *c, dsn_in_t *i) {
      tm_hdl_t t;
      return dsn_umsh_tm_hdl(c, i, &t, flag);
    });
  }
}

// The reader keeps 64 characters but has to step over all 65 and their padding. If it advanced by
// the shortened length, isolation would be read from the wrong place.
TEST(TransactionHandle, A65CharacterNameIsCutToItsField) {
  std::string name65(65, 'n');
  std::vector<uint8_t> wire = encode([&](uint8_t *o) {
    int32_t n = msh_string(nullptr, o, name65.c_str(), 1);
    // Seven units follow the name, 28 bytes in all; they are zeroed first and then the first one
    // is set to isolation 2.
    memset(o + n, 0, 28);
    dsn_put32(o + n, 2, 1);  // isolation
    return n + 28;
  });
  tm_hdl_t back;
  dsn_in_t in(wire.data(), wire.size());
  EXPECT_EQ(dsn_umsh_tm_hdl(nullptr, &in, &back, 1), static_cast<int32_t>(wire.size()));
  EXPECT_EQ(std::string(back.name), std::string(64, 'n'));
  EXPECT_EQ(back.isolation, 2);
}

TEST(StatementId, SixteenBytesWithRawTail) {
  sql_stmt_id_t id;
  id.number = 0x0A0B0C0D;
  id.process = 0x1234;
  id.extra = 0;
  id.kind = 2;
  id.one = 1;
  // This 9 must not reach the message: the expected bytes end in 00 00 after kind and one.
  id.rest[0] = 9;
  std::vector<uint8_t> wire = encode([&](uint8_t *o) { return dsn_msh_stmt_id(nullptr, o, &id, 1); });
  EXPECT_TRUE(matches(wire.data(), wire.size(), golden("0A 0B 0C 0D 00 00 12 34 00 00 00 00 02 01 00 00")));
  EXPECT_EQ(get_size_stmt_id(), 16);
  for (int32_t flag : {0, 1}) {
    wire = encode([&](uint8_t *o) { return dsn_msh_stmt_id(nullptr, o, &id, flag); });
    sql_stmt_id_t back;
    // Filling the record with 0x66 first means that the four zero bytes from offset 12 must have
    // been written by the reader.
    memset(static_cast<void *>(&back), 0x66, sizeof back);
    dsn_in_t in(wire.data(), wire.size());
    EXPECT_EQ(dsn_umsh_stmt_id(nullptr, &in, &back, flag), 16);
    EXPECT_EQ(back.number, 0x0A0B0C0Du);
    EXPECT_EQ(back.process, 0x1234);
    EXPECT_EQ(back.kind, 2);
    const uint8_t *tail = reinterpret_cast<const uint8_t *>(&back) + 12;
    EXPECT_EQ(tail[0] | tail[1] | tail[2] | tail[3], 0);
    every_prefix_fails(wire, [&](dnw_hdl_t *c, dsn_in_t *i) {
      sql_stmt_id_t s;
      return dsn_umsh_stmt_id(c, i, &s, flag);
    });
  }
}

// A cost record is 20 bytes, two doubles and one number. Its last field is not sent, which is why
// after is 0 on the way out and -1 on the way back.
TEST(SmallRecords, CostDateAndHeapText) {
  for (int32_t flag : {0, 1}) {
    dsn_cost_t cost{1.25, 4.5, 9, 0};
    std::vector<uint8_t> wire = encode([&](uint8_t *o) { return dsn_msh_cost(nullptr, o, &cost, flag); });
    ASSERT_EQ(wire.size(), 20u);
    dsn_cost_t back;
    dsn_in_t in(wire.data(), wire.size());
    EXPECT_EQ(dsn_umsh_cost(nullptr, &in, &back, flag), 20);
    EXPECT_EQ(back.cardinality, 4.5);
    EXPECT_EQ(back.after, -1);
    dsn_cost_clear(&back);
    EXPECT_EQ(back.cost, 0);
    // In memory the year is stored low byte first: E4 07 is 0x07E4, or 2020, followed by month 11
    // and day 20.
    const uint8_t date[4] = {0xE4, 0x07, 11, 20};
    wire = encode([&](uint8_t *o) { return dsn_msh_date(nullptr, o, date, flag); });
    uint8_t d2[4] = {};
    in = dsn_in_t(wire.data(), wire.size());
    EXPECT_EQ(dsn_umsh_date(nullptr, &in, d2, flag), 4);
    EXPECT_EQ(memcmp(d2, date, 4), 0);
  }
  hm_hdl_t heap(0);
  dnw_hdl_t ctx;
  ctx.pool = &heap;
  std::vector<uint8_t> wire = encode([](uint8_t *o) { return msh_string(nullptr, o, "param", 1); });
  dsn_in_t in(wire.data(), wire.size());
  char *text = nullptr;
  // The 12 bytes are a 4-byte length, five characters and three bytes of padding. The reader takes
  // the block for the text from ctx.pool, so the pool must be set before the call.
  EXPECT_EQ(dsn_umsh_string_new(&ctx, &in, &text, 1), 12);
  EXPECT_STREQ(text, "param");
  every_prefix_fails(wire, [](dnw_hdl_t *c, dsn_in_t *i) {
    hm_hdl_t h(0);
    c->pool = &h;
    char *t = nullptr;
    return dsn_umsh_string_new(c, i, &t, 1);
  });
  dsn_cost_t cost{1.25, 4.5, 9, 0};
  wire = encode([&](uint8_t *o) {
    int32_t n = dsn_msh_cost(nullptr, o, &cost, 1);
    return n + dsn_msh_date(nullptr, o + n, "\xE4\x07\x0B\x14", 1);
  });
  // The two results in the middle are ignored on purpose. A cut inside the cost must still be
  // reported by dsn_in_done after the date has been tried, so a failure has to stay with the
  // cursor.
  every_prefix_fails(wire, [](dnw_hdl_t *c, dsn_in_t *i) {
    const uint8_t *start = i->pos;
    dsn_cost_t back;
    uint8_t d[4];
    dsn_umsh_cost(c, i, &back, 1);
    dsn_umsh_date(c, i, d, 1);
    return dsn_in_done(i, start);
  });
  EXPECT_EQ(get_size_name_units(), 260);
  EXPECT_EQ(get_size_nothing(), 0);
}

}  // namespace
