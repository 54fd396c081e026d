/*
 * Pins down the byte layout of the marshalling primitives and how their readers fail. A writer
 * fills a buffer through encode, which returns the bytes written; these are compared with golden
 * text or wrapped in a dsn_in_t cursor that the readers advance item by item. The byte-order flag
 * must match on both sides, and a cursor is rebuilt before the same message is read again.
 * Failures are checked through return values, the cursor's own error and the status word of the
 * context.
 */
#include "net/dsn_msh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// Small integers travel as four-byte units. Signed values are sign-extended and unsigned ones
// zero-extended, so the same 16 bits give FF FF FF FE as a short but 00 00 FF FE as a ushort.
TEST(WireUnits, WidenAndOrderByTheFlag) {
  int16_t m2 = -2;
  uint16_t um2 = static_cast<uint16_t>(-2);
  int8_t c = -1;
  uint8_t uc = 0xFF;
  int32_t i = 0x01020304;
  struct case_t {
    const char *what;
    std::function<int32_t(uint8_t *, int32_t)> put;
    const char *flag1, *flag0;
  } cases[] = {
      {"short", [&](uint8_t *o, int32_t f) { return msh_short(nullptr, o, &m2, f); }, "FF FF FF FE",
       "FE FF FF FF"},
      {"ushort", [&](uint8_t *o, int32_t f) { return msh_ushort(nullptr, o, &um2, f); }, "00 00 FF FE",
       "FE FF 00 00"},
      {"char", [&](uint8_t *o, int32_t f) { return msh_char(nullptr, o, &c, f); }, "FF FF FF FF",
       "FF FF FF FF"},
      {"uchar", [&](uint8_t *o, int32_t f) { return msh_uchar(nullptr, o, &uc, f); }, "00 00 00 FF",
       "FF 00 00 00"},
      {"int", [&](uint8_t *o, int32_t f) { return msh_int(nullptr, o, &i, f); }, "01 02 03 04",
       "04 03 02 01"},
  };
  for (const case_t &k : cases) {
    for (int32_t flag : {1, 0, 7}) {  // any flag but 1 is little-endian
      std::vector<uint8_t> out = encode([&](uint8_t *o) { return k.put(o, flag); });
      EXPECT_TRUE(matches(out.data(), out.size(), golden(flag == 1 ? k.flag1 : k.flag0))) << k.what << flag;
    }
  }
  // An eight-byte value is reversed as a whole, not as two four-byte units, which would give 04 03
  // 02 01 08 07 06 05.
  uint64_t v = 0x0102030405060708ull;
  std::vector<uint8_t> be = encode([&](uint8_t *o) { return msh_int64(nullptr, o, &v, 1); });
  EXPECT_TRUE(matches(be.data(), be.size(), golden("01 02 03 04 05 06 07 08")));
  std::vector<uint8_t> le = encode([&](uint8_t *o) { return msh_int64(nullptr, o, &v, 0); });
  EXPECT_TRUE(matches(le.data(), le.size(), golden("08 07 06 05 04 03 02 01")));
}

TEST(WireUnits, GettersTakeTheLowBitsAndRoundTrip) {
  // The unit is 0xFFFFFFFE: its low 16 bits are 0xFFFE, or -2 as a short, and its low 8 bits are
  // 0xFE. The upper bytes are dropped without a range check.
  const uint8_t unit[] = {0xFF, 0xFF, 0xFF, 0xFE};
  dsn_in_t in(unit, 4);
  int16_t s = 0;
  EXPECT_EQ(umsh_short(nullptr, &in, &s, 1), 4);
  EXPECT_EQ(s, -2);
  in = dsn_in_t(unit, 4);
  uint8_t uc = 0;
  EXPECT_EQ(umsh_uchar(nullptr, &in, &uc, 1), 4);
  EXPECT_EQ(uc, 0xFE);
  for (int32_t flag : {0, 1}) {
    uint8_t buf[8];
    float f = -1.25f, g = 0;
    msh_float(nullptr, buf, &f, flag);
    in = dsn_in_t(buf, 4);
    EXPECT_EQ(umsh_float(nullptr, &in, &g, flag), 4);
    EXPECT_EQ(g, f);
    double d = 6.02e23, e = 0;
    // The double goes through the eight-byte integer pair, so its bit pattern must return
    // unchanged; that is why exact equality is the right test.
    msh_int64(nullptr, buf, &d, flag);
    in = dsn_in_t(buf, 8);
    EXPECT_EQ(umsh_int64(nullptr, &in, &e, flag), 8);
    EXPECT_EQ(e, d);
  }
}

// An item is a four-byte count, the bytes, and padding up to a multiple of four. The terminator is
// not sent: "abcd" takes 4 + 4 = 8, while "abcde" takes 4 + 5 + 3 = 12. Null and empty text both
// shrink to the bare count.
TEST(CountedItems, SizesAndUnwrittenPadding) {
  struct case_t {
    const char *text;
    int32_t size;
  } cases[] = {{nullptr, 4}, {"", 4}, {"a", 8}, {"abcd", 8}, {"abcde", 12}, {"abcdefgh", 12}};
  for (const case_t &c : cases) {
    EXPECT_EQ(get_size_str(c.text), c.size) << (c.text ? c.text : "null");
    std::vector<uint8_t> out = encode([&](uint8_t *o) { return msh_string(nullptr, o, c.text, 1); });
    ASSERT_EQ(static_cast<int32_t>(out.size()), c.size);
    size_t n = c.text ? strlen(c.text) : 0;
    // The writer skips over the pad bytes, so they keep what the buffer held before. For "a" these
    // are bytes 5 to 7.
    for (size_t k = 4 + n; k < out.size(); ++k) EXPECT_EQ(out[k], FILL) << "pad byte " << k;
  }
  std::vector<uint8_t> b = encode([](uint8_t *o) { return msh_bytes_len(nullptr, o, nullptr, 9, 1); });
  EXPECT_TRUE(matches(b.data(), b.size(), golden("00 00 00 00")));  // a null block sends count 0
  // 4 for the count, 5 for the bytes, 3 for padding.
  EXPECT_EQ(get_size_bytes(5), 12);
}

// The limit counts characters without the terminator, so the output buffer must hold one byte more
// than the limit. With limit 65, a text of 65 is accepted and one of 66 is refused before the
// output or the cursor changes.
TEST(UmshString, LimitNeedsOneMoreByteAndRefusesWithoutMoving) {
  std::string s65(65, 'x'), s66(66, 'y');
  for (const std::string *s : {&s65, &s66}) {
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return msh_string(nullptr, o, s->c_str(), 1); });
    char out[80];
    memset(out, '#', sizeof out);
    dnw_hdl_t ctx;
    dsn_in_t in(msg.data(), msg.size());
    int32_t rc = umsh_string(&ctx, &in, out, nullptr, 65, 1);
    if (s == &s65) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(std::string(out), s65);
      EXPECT_EQ(out[66], '#');  // 66 bytes written, no more
      EXPECT_EQ(in.left(), 0u);
    } else {
      EXPECT_EQ(rc, DSN_ERR_SIZE);
      EXPECT_EQ(out[0], '#');
      EXPECT_EQ(in.pos, msg.data());
      EXPECT_EQ(ctx.status, DSN_ERR_SIZE);
    }
  }
  char out[4];
  EXPECT_EQ(umsh_string(nullptr, nullptr, out, nullptr, 0, 1), DSN_ERR_SIZE);
  // A remaining count smaller than the item refuses it; a fitting one shrinks.
  std::vector<uint8_t> msg = encode([](uint8_t *o) { return msh_string(nullptr, o, "abc", 0); });
  dsn_in_t in(msg.data(), msg.size());
  // "abc" occupies 4 + 3 + 1 = 8 bytes on the wire, so 6 remaining is too few, while 20 leaves 12.
  // The limit of 0 passed here does not refuse the three characters.
  int32_t remaining = 6;
  EXPECT_EQ(umsh_string(nullptr, &in, out, &remaining, 0, 0), DSN_ERR_SIZE);
  in = dsn_in_t(msg.data(), msg.size());
  remaining = 20;
  EXPECT_EQ(umsh_string(nullptr, &in, out, &remaining, 0, 0), 0);
  EXPECT_EQ(remaining, 12);
}

// A field of `size` bytes filled from a text at the protocol's limit.
TEST(UmshStringField, CutsToTheFieldAndLeavesNeighboursAlone) {
  // The neighbour sits directly behind the field, so a terminator written one byte too far would
  // show up in it.
  struct {
    char field[8];
    char next[4];
  } rec;
  memset(&rec, '#', sizeof rec);
  std::vector<uint8_t> msg = encode([](uint8_t *o) { return msh_string(nullptr, o, "12345678", 1); });
  dsn_in_t in(msg.data(), msg.size());
  // The text of 8 meets the limit of 8, but the field has room for 7 characters and the
  // terminator. The lost character is still consumed, leaving the cursor at the end of the item.
  EXPECT_EQ(umsh_string_field(nullptr, &in, rec.field, 8, 8, 1), 0);
  EXPECT_STREQ(rec.field, "1234567");
  EXPECT_EQ(std::string(rec.next, 4), "####");
  EXPECT_EQ(in.left(), 0u);
  in = dsn_in_t(msg.data(), msg.size());
  EXPECT_EQ(umsh_string_field(nullptr, &in, rec.field, 8, 7, 1), DSN_ERR_SIZE);  // over the limit
}

TEST(UmshBytesCap, CutsALongArrayButConsumesIt) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> msg =
      encode([&](uint8_t *o) { return msh_bytes_len(nullptr, o, data.data(), 70000, 1); }, 80000);
  // 70000 is already a multiple of four, so only the count is added.
  ASSERT_EQ(msg.size(), 70004u);
  std::vector<uint8_t> out(DSN_BYTES_CAP);
  int32_t count = 0;
  dsn_in_t in(msg.data(), msg.size());
  // The result is the wire size consumed, while count reports the bytes stored, cut to 65500. The
  // next item can therefore be read from the right place.
  EXPECT_EQ(umsh_bytes_cap(nullptr, &in, out.data(), DSN_BYTES_CAP, &count, 1), 70004);
  EXPECT_EQ(count, 65500);
  EXPECT_EQ(memcmp(out.data(), data.data(), 65500), 0);
  // A smaller buffer refuses what it cannot hold.
  in = dsn_in_t(msg.data(), msg.size());
  // The cut is made at the fixed cap, not at the caller's capacity: a buffer of 100 leads to
  // refusal rather than a shorter copy.
  EXPECT_EQ(umsh_bytes_cap(nullptr, &in, out.data(), 100, &count, 1), -1);
  // umsh_bytes sizes from a count when there is no cursor.
  int32_t n = 5;
  EXPECT_EQ(umsh_bytes(nullptr, nullptr, nullptr, 0, &n, 1), 12);
}

TEST(HeapCopies, CopyFromTheRequestHeap) {
  hm_hdl_t heap(0);
  std::vector<uint8_t> msg = encode([](uint8_t *o) {
    int32_t n = msh_string(nullptr, o, "hello", 1);
    n += msh_string(nullptr, o + n, "", 1);
    n += msh_bytes_len(nullptr, o + n, "\x01\x02\x03", 3, 1);
    return n;
  });
  dsn_in_t in(msg.data(), msg.size());
  // A recognisable non-null value, so that even storing null for the empty text would be noticed.
  // Callers must initialise the pointer themselves.
  char *text = nullptr, *empty = reinterpret_cast<char *>(1);
  void *bin = nullptr;
  EXPECT_EQ(dsn_umsh_charptr_new(nullptr, &heap, &in, &text, 1), 12);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(dsn_umsh_charptr_new(nullptr, &heap, &in, &empty, 1), 4);
  EXPECT_EQ(empty, reinterpret_cast<char *>(1));  // untouched
  EXPECT_EQ(dsn_umsh_binary_new(nullptr, &heap, &in, &bin, 1), 8);
  EXPECT_EQ(memcmp(bin, "\x01\x02\x03", 3), 0);
  in = dsn_in_t(msg.data(), msg.size());
  EXPECT_EQ(dsn_umsh_charptr_new(nullptr, nullptr, &in, &text, 1), 0);  // no heap: nothing read
  EXPECT_EQ(in.pos, msg.data());
}

void *no_memory(hm_hdl_t *, size_t) { return nullptr; }

TEST(HeapCopies, ExhaustionSetsTheStatusWord) {
  hm_hdl_t heap(0);
  // The allocator hook outlives the test, so the old one is put back at the end. An ASSERT in
  // between would return early and leave later tests without memory.
  dsn_alloc_fn_t old = dsn_set_alloc(no_memory);
  std::vector<uint8_t> msg = encode([](uint8_t *o) { return msh_string(nullptr, o, "hello", 1); });
  dnw_hdl_t ctx;
  dsn_in_t in(msg.data(), msg.size());
  char *text = nullptr;
  // Exhaustion returns 0, not -1, so a check for negative results misses it; the status word
  // tells.
  EXPECT_EQ(dsn_umsh_charptr_new(&ctx, &heap, &in, &text, 1), 0);
  EXPECT_EQ(ctx.status, DSN_ERR_NOMEM);
  EXPECT_EQ(text, nullptr);
  dsn_set_alloc(old);
}

// The first failure is kept: later reads fail without touching the bytes,
// and the status word holds the first code.
TEST(Cursor, FailsOnceAndStaysFailed) {
  const uint8_t two[] = {0, 0, 0, 1, 0, 0};
  dnw_hdl_t ctx;
  dsn_in_t in(two, sizeof two);
  int32_t v = 0;
  EXPECT_EQ(umsh_int(&ctx, &in, &v, 1), 4);
  EXPECT_EQ(v, 1);
  // Two bytes remain, too few for a unit, and they stay unread.
  EXPECT_EQ(umsh_int(&ctx, &in, &v, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SIZE);
  dsn_in_fail(&ctx, &in, DSN_ERR_NOMEM);
  EXPECT_EQ(in.err, DSN_ERR_SIZE);
  EXPECT_EQ(ctx.status, DSN_ERR_SIZE);
  EXPECT_EQ(in.left(), 2u);
}

// Getter results are ignored on purpose: once one read fails the cursor stays failed, so a single
// check at the end covers the whole sequence. Items must be read in the order they were written.
TEST(Cursor, EveryPrefixOfEveryGetterIsRefused) {
  for (int32_t flag : {0, 1}) {
    std::vector<uint8_t> msg = encode([&](uint8_t *o) {
      uint8_t *p = o;
      int16_t s = -2;
      int32_t i = 7;
      double d = 0.5;
      p += msh_string(nullptr, p, "abcdef", flag);
      p += msh_short(nullptr, p, &s, flag);
      p += msh_int(nullptr, p, &i, flag);
      p += msh_int64(nullptr, p, &d, flag);
      p += msh_bytes_len(nullptr, p, "xyz", 3, flag);
      p += msh_bytes_len(nullptr, p, "12345", 5, flag);
      p += msh_string(nullptr, p, "field", flag);
      p += msh_string(nullptr, p, "heap", flag);
      p += msh_bytes_len(nullptr, p, "\x01\x02", 2, flag);
      return static_cast<int32_t>(p - o);
    });
    every_prefix_fails(msg, [&](dnw_hdl_t *ctx, dsn_in_t *in) {
      const uint8_t *start = in->pos;
      hm_hdl_t heap(0);
      // text has one byte beyond the limit of 15 for its terminator; field is shorter than its
      // text, which is cut to "fie".
      char text[16], field[4], *copy = nullptr;
      int16_t s = 0;
      int32_t i = 0, count = 0;
      double d = 0;
      uint8_t bytes[8];
      void *bin = nullptr;
      umsh_string(ctx, in, text, nullptr, 15, flag);
      umsh_short(ctx, in, &s, flag);
      umsh_int(ctx, in, &i, flag);
      umsh_int64(ctx, in, &d, flag);
      umsh_bytes(ctx, in, bytes, sizeof bytes, &count, flag);
      umsh_bytes_cap(ctx, in, bytes, sizeof bytes, &count, flag);
      umsh_string_field(ctx, in, field, sizeof field, 0, flag);
      dsn_umsh_charptr_new(ctx, &heap, in, &copy, flag);
      dsn_umsh_binary_new(ctx, &heap, in, &bin, flag);
      int32_t rc = dsn_in_done(in, start);
      // The outputs are checked only on success, since a truncated message can leave copy null and
      // the others unfilled.
      if (rc > 0) {
        EXPECT_STREQ(field, "fie");
        EXPECT_STREQ(copy, "heap");
        EXPECT_EQ(d, 0.5);
      }
      return rc;
    });
  }
}

}  // namespace
