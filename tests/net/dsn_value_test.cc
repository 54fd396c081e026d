/*
 * Checks how SQL values move between memory slots and messages, first one at a time and then
 * inside SQLDA argument sets and in/out records. A value is written from its slot into 4-byte
 * units, compared with bytes given by hand or read back into a second slot, and the matching size
 * function has to agree with the written length. For the SQLDA cases the client's area is written,
 * the server's reader builds its own area from the context's heap, and an answer is read into
 * buffers the client already owns. Flag 1 means the most significant byte first, flag 0 the least
 * significant.
 */
#include "net/dsn_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_numeric.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// Writes one value without a context and returns exactly the bytes produced; a type that has no
// form yields an empty vector.
std::vector<uint8_t> put_value(const void *slot, int32_t type, int32_t flag) {
  return encode([&](uint8_t *o) { return msh_value(nullptr, o, slot, flag, type, DSN_SMALLINT_16); });
}

// Values written by hand from their layouts, under flag 1.
TEST(ValueCodec, GoldenValues) {
  // In its slot the value starts with a 2-byte length, low byte first, while in the message the
  // same length fills a whole 4-byte unit. The three value bytes after it are the same in both.
  const uint8_t numeric[20] = {0x03, 0x00, 0xC1, 0x01, 0x32};  // 1.5
  tpe_date_t date{2020, 11, 20};
  // The fourth member is the pad byte. In the message the fraction comes first as its own unit,
  // 250 being 00 00 00 FA, and the next unit holds 00, second 1E, minute 2D and hour 0D.
  tpe_time_t time{13, 45, 30, 0, 250};
  tpe_timestamp_t ts{date, time};
  // The number is sent as two units in memory order, low half first, with only the bytes inside
  // each half turned around. It is therefore not one 8-byte big-endian number: 02.. 01.. becomes
  // 00 00 00 02 00 00 00 01.
  const uint8_t bigint[8] = {0x02, 0, 0, 0, 0x01, 0, 0, 0};
  // One byte is widened without its sign, so -1 becomes 00 00 00 FF, whereas the SMALLINT -2 below
  // keeps its sign and becomes FF FF FF FE.
  int8_t tiny = -1;
  uint8_t bit = 1;
  int16_t small = -2;
  struct case_t {
    const char *what;
    const void *slot;
    int32_t type;
    const char *wire;
  } cases[] = {
      {"NUMERIC 1.5", numeric, SQL_NUMERIC, "00 00 00 03 C1 01 32 ??"},
      {"MONEY 1.5", numeric, SQL_MONEY, "00 00 00 03 C1 01 32 ??"},
      {"DATE 2020-11-20", &date, SQL_DATE, "07 E4 0B 14"},
      {"TIME 13:45:30.250", &time, SQL_TIME, "00 00 00 FA 00 1E 2D 0D"},
      {"TIMESTAMP", &ts, SQL_TIMESTAMP, "07 E4 0B 14 00 00 00 FA 00 1E 2D 0D"},
      {"BIGINT", bigint, SQL_BIGINT, "00 00 00 02 00 00 00 01"},
      {"TINYINT -1", &tiny, SQL_TINYINT, "00 00 00 FF"},
      {"BIT", &bit, SQL_BIT, "00 00 00 01 01 ?? ?? ??"},
      {"SMALLINT -2", &small, SQL_SMALLINT, "FF FF FF FE"},
      {"VARCHAR", "abcde", SQL_VARCHAR, "00 00 00 05 'abcde' ?? ?? ??"},
      {"catalog text", "ab", SQL_CATVARCHAR, "00 00 00 02 'ab' ?? ??"},
      {"no form", "x", 0, ""},
      {"code 27", "x", 27, ""},
  };
  for (const case_t &c : cases) {
    std::vector<uint8_t> out = put_value(c.slot, c.type, 1);
    EXPECT_TRUE(matches(out.data(), out.size(), golden(c.wire))) << c.what;
    // Senders rely on the size being known beforehand, so it must match for the padded forms and
    // also be 0 for the codes that write nothing.
    EXPECT_EQ(get_size_value(c.slot, c.type), static_cast<int32_t>(out.size())) << c.what;
  }
}

// The value layer's own NUMERIC 1.5 is the 3-byte value the wire carries.
TEST(ValueCodec, NumericFromTheValueLayer) {
  uint8_t numeric[20];
  // The pattern stands in for whatever an uncleared slot holds; the bytes after the three counted
  // ones must not influence the message.
  memset(numeric, 0x5A, sizeof numeric);
  ASSERT_EQ(tpe_to_numeric(SQL_CHAR, 4, "1.5", nullptr, 20, numeric), 0);
  for (int32_t flag : {1, 0}) {
    std::vector<uint8_t> out = put_value(numeric, SQL_NUMERIC, flag);
    // The flag turns only the length unit around; the value bytes keep their order under both
    // flags.
    EXPECT_TRUE(matches(out.data(), out.size(),
                        golden(flag == 1 ? "00 00 00 03 C1 01 32 ??" : "03 00 00 00 C1 01 32 ??")));
  }
}

// The reader defines the 2-byte length and 17 value bytes, 19 in all, and zeroes those the message
// does not supply. The slot has 20 bytes, so the last one must keep its pattern. The 8 bytes
// consumed are the length unit and one padded unit.
TEST(ValueCodec, DecodedNumericHasSeventeenDefinedBytes) {
  std::vector<uint8_t> msg = bytes_of(golden("00 00 00 03 C1 01 32 ??"));
  uint8_t slot[20];
  memset(slot, 0x5A, sizeof slot);
  dsn_in_t in(msg.data(), msg.size());
  EXPECT_EQ(umsh_value(nullptr, &in, slot, 20, 1, SQL_NUMERIC, DSN_SMALLINT_16), 8);
  const uint8_t want[19] = {0x03, 0x00, 0xC1, 0x01, 0x32};
  EXPECT_EQ(memcmp(slot, want, 19), 0);
  EXPECT_EQ(slot[19], 0x5A);  // the byte after the 17 is not the value's
}

// The message has a 00 in the place of the pad byte, but the reader does not store it: slot[3]
// keeps 0x77 while the fraction still lands at offset 4.
TEST(ValueCodec, TimeLeavesItsPadByte) {
  std::vector<uint8_t> msg = bytes_of(golden("00 00 00 FA 00 1E 2D 0D"));
  uint8_t slot[6];
  memset(slot, 0x77, sizeof slot);
  dsn_in_t in(msg.data(), msg.size());
  EXPECT_EQ(umsh_value(nullptr, &in, slot, 6, 1, SQL_TIME, DSN_SMALLINT_16), 8);
  EXPECT_EQ(slot[0], 13);
  EXPECT_EQ(slot[1], 45);
  EXPECT_EQ(slot[2], 30);
  EXPECT_EQ(slot[3], 0x77);
  EXPECT_EQ(dsn_mem16(slot + 4), 250);
}

// One slot per type; every type travels there and back in both byte orders.
struct typed_slot_t {
  int32_t type;
  std::vector<uint8_t> bytes;  // the slot's storage
  int32_t compare;             // bytes that must come back equal
};

// Builds the samples for the round trips. The storage is copied by add, so the locals may go out
// of scope when the function returns.
std::vector<typed_slot_t> sample_slots() {
  std::vector<typed_slot_t> s;
  auto add = [&](int32_t type, const void *p, size_t n, int32_t compare) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    s.push_back({type, std::vector<uint8_t>(b, b + n), compare});
  };
  char text[24] = "hello, wire";
  // Twelve bytes are compared: the 11 characters of "hello, wire" and the terminator the reader
  // has to put back.
  for (int32_t t : {1, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25}) add(t, text, sizeof text, 12);
  uint8_t num[20] = {0x05, 0x00, 0xC2, 0x0C, 0x22, 0x38, 0x4E};
  // Only 19 of the 20 bytes belong to the value, its length and 17 bytes; the last one is left out
  // of the comparison.
  add(SQL_NUMERIC, num, 20, 19);
  add(SQL_MONEY, num, 20, 19);
  int16_t sm = -30000;
  add(SQL_SMALLINT, &sm, 2, 2);
  int32_t in = -123456789;
  add(SQL_INTEGER, &in, 4, 4);
  float r = 3.5f;
  add(SQL_REAL, &r, 4, 4);
  double d = -2.25e-300;
  add(SQL_DOUBLE, &d, 8, 8);
  // A negative year checks that the 16-bit year keeps its sign through the trip.
  tpe_date_t date{-44, 3, 15};
  add(SQL_DATE, &date, 4, 4);
  tpe_time_t tm{23, 59, 58, 0, 999};
  add(SQL_TIME, &tm, 6, 6);
  tpe_timestamp_t ts{{9999, 12, 31}, {0, 0, 1, 0, 7}};
  add(SQL_TIMESTAMP, &ts, 10, 10);
  // 200 is above the range of a signed byte, so its bit pattern must survive the widening to a
  // unit.
  uint8_t tiny = 200;
  add(SQL_TINYINT, &tiny, 1, 1);
  // A binary slot starts with a 4-byte length, here 5, so 4 + 5 = 9 bytes are meaningful and the
  // remaining three are not compared.
  uint8_t bin[12] = {5, 0, 0, 0, 1, 2, 3, 4, 5};
  add(SQL_BINARY, bin, sizeof bin, 9);
  add(SQL_VARBINARY, bin, sizeof bin, 9);
  uint8_t bit = 1;
  add(SQL_BIT, &bit, 1, 1);
  // Both 32-bit halves are nonzero, so swapped or lost halves would show.
  int64_t big = -9000000000000000000LL;
  add(SQL_BIGINT, &big, 8, 8);
  return s;
}

TEST(ValueCodec, EveryTypeRoundTripsUnderBothFlags) {
  for (const typed_slot_t &v : sample_slots()) {
    for (int32_t flag : {0, 1}) {
      std::vector<uint8_t> msg = put_value(v.bytes.data(), v.type, flag);
      EXPECT_EQ(get_size_value(v.bytes.data(), v.type), static_cast<int32_t>(msg.size())) << v.type;
      std::vector<uint8_t> back(v.bytes.size(), 0);
      dnw_hdl_t ctx;
      dsn_in_t in(msg.data(), msg.size());
      EXPECT_EQ(umsh_value(&ctx, &in, back.data(), static_cast<int32_t>(back.size()), flag, v.type,
                           DSN_SMALLINT_16),
                static_cast<int32_t>(msg.size()))
          << "type " << v.type << " flag " << flag;
      // The reader leaves the pad byte alone, so it is set to the sample's 0 before the
      // comparison. It is byte 3 of a time and, behind the 4 bytes of the date, byte 7 of a
      // timestamp.
      if (v.type == SQL_TIME || v.type == SQL_TIMESTAMP) back[v.type == SQL_TIME ? 3 : 7] = 0;  // pad byte
      EXPECT_EQ(memcmp(back.data(), v.bytes.data(), static_cast<size_t>(v.compare)), 0)
          << v.type << "/" << flag;
      every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
        std::vector<uint8_t> slot(v.bytes.size());
        return umsh_value(c, i, slot.data(), static_cast<int32_t>(slot.size()), flag, v.type,
                          DSN_SMALLINT_16);
      });
    }
  }
}

// The limit counts what the slot stores beside the data. Five characters need 6 bytes with the
// terminator, and nine binary bytes need 13 with their 4-byte length, one more than the 12
// offered. A fixed-size type in a slot of the wrong size gets a different status from data that is
// too long.
TEST(ValueCodec, RefusesWhatDoesNotFitItsSlot) {
  struct case_t {
    const char *what;
    std::string wire;
    int32_t type, slot, status;
  } cases[] = {
      {"text longer than the slot", "00 00 00 05 'abcde' ?? ?? ??", SQL_VARCHAR, 5, DSN_ERR_SIZE},
      {"text that fits", "00 00 00 05 'abcde' ?? ?? ??", SQL_VARCHAR, 6, 0},
      {"NUMERIC over its slot", "00 00 00 13", SQL_NUMERIC, 20, DSN_ERR_SIZE},
      {"binary over its slot", "00 00 00 09 01 02 03 04 05 06 07 08 09 ?? ?? ??", SQL_BINARY, 12,
       DSN_ERR_SIZE},
      {"INTEGER into 2 bytes", "00 00 00 01", SQL_INTEGER, 2, DSN_ERR_SQLDA},
      {"BIT of two bytes", "00 00 00 02 01 01 ?? ??", SQL_BIT, 1, DSN_ERR_INTERNAL},
  };
  for (const case_t &c : cases) {
    std::vector<uint8_t> msg = bytes_of(golden(c.wire));
    msg.resize(msg.size() + 80, 0);  // room, so only the slot can refuse
    // The eight extra bytes are not announced to the reader, which is told only c.slot; they must
    // keep 0xCC whether the value is accepted or refused.
    std::vector<uint8_t> slot(static_cast<size_t>(c.slot) + 8, 0xCC);
    dnw_hdl_t ctx;
    dsn_in_t in(msg.data(), msg.size());
    int32_t rc = umsh_value(&ctx, &in, slot.data(), c.slot, 1, c.type, DSN_SMALLINT_16);
    EXPECT_EQ(ctx.status, c.status) << c.what;
    // The return value and the status must agree: negative exactly when a status was set.
    EXPECT_EQ(rc < 0, c.status != 0) << c.what;
    for (size_t k = static_cast<size_t>(c.slot); k < slot.size(); ++k) EXPECT_EQ(slot[k], 0xCC) << c.what;
  }
}

// The slot sizes the decoder insists on: only the types whose form has one
// size; NUMERIC and MONEY travel counted, texts and binaries by length.
TEST(ValueCodec, FixedSlotSizeOfEveryCode) {
  // The loop goes one code past each end of the range, and those codes must give 0 like the types
  // without a fixed size.
  for (int32_t type = -1; type <= SQL_TYPE_MAX + 1; ++type) {
    int32_t want = 0;
    if (type == SQL_TINYINT || type == SQL_BIT) want = 1;
    if (type == SQL_SMALLINT) want = 2;
    if (type == SQL_INTEGER || type == SQL_REAL || type == SQL_DATE) want = 4;
    if (type == SQL_TIME) want = 6;
    if (type == SQL_DOUBLE || type == SQL_BIGINT) want = 8;
    if (type == SQL_TIMESTAMP) want = 10;
    EXPECT_EQ(dsn_value_fixed_size(type), want) << type;
  }
}

// The unit is a valid INTEGER and the slot fits, so only the status already on the context can
// cause the -1. The cursor must not have moved either.
TEST(ValueCodec, NonzeroStatusReadsNothing) {
  const uint8_t unit[4] = {0, 0, 0, 1};
  dnw_hdl_t ctx;
  ctx.status = -1;
  dsn_in_t in(unit, 4);
  int32_t v = 0;
  EXPECT_EQ(umsh_value(&ctx, &in, &v, 4, 1, SQL_INTEGER, DSN_SMALLINT_16), -1);
  EXPECT_EQ(in.pos, unit);
}

// --- the SQLDA argument set ---------------------------------------------------------

struct input_area_t {
  // The area holds pointers into this same object and is freed by its destructor. Copying the
  // object would leave the copy pointing at the first one's members and free the area twice, so it
  // is used only as a local variable.
  sqlda_t *area = sqlda_alloc(3, 0);
  int32_t i = 7;
  char text[12] = "skipped";
  int16_t s = -5;
  // The -1 marks the text column as NULL; its buffer is still filled, so a value sent by mistake
  // would be visible as "skipped".
  int16_t inds[3] = {0, -1, 0};
  input_area_t() {
    area->type[0] = SQL_INTEGER;
    area->type[1] = SQL_VARCHAR;
    area->type[2] = SQL_SMALLINT;
    area->length[0] = 4;
    area->length[1] = 12;
    area->length[2] = 2;
    area->data[0] = &i;
    area->data[1] = text;
    area->data[2] = &s;
    // Each indicator array is a single element of inds, which is enough for one row only.
    for (int j = 0; j < 3; ++j) area->indicator[j] = &inds[j];
  }
  ~input_area_t() { sqlda_free(area); }
};

// The order is column count, types, row count, lengths, indicators, then values. The indicator of
// column 1 is widened to FF FF FF FF and its value is left out, so the 7 is followed directly by
// -5.
TEST(SqldaArguments, ANullParameterSendsNoValue) {
  input_area_t in;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &in.area, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 03 | 00 00 00 04 00 00 00 15 00 00 00 03 | 00 00 00 01 |"
                             "00 00 00 04 00 00 00 0C 00 00 00 02 | 00 00 00 00 FF FF FF FF 00 00 00 00 |"
                             "00 00 00 07 | FF FF FF FB")));
  EXPECT_EQ(get_size_sqlda(in.area), static_cast<int32_t>(msg.size()));
  // Without an area the set shrinks to a column count of zero, 4 bytes.
  sqlda_t *none = nullptr;
  std::vector<uint8_t> empty = encode([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &none, 1); });
  EXPECT_TRUE(matches(empty.data(), empty.size(), golden("00 00 00 00")));
  EXPECT_EQ(get_size_sqlda(nullptr), 4);
}

TEST(SqldaArguments, VarbinaryIsAnnouncedAsBinaryToOldPeers) {
  input_area_t in;
  in.area->type[1] = SQL_VARBINARY;
  for (int32_t peer : {1399, 1400}) {
    dnw_hdl_t ctx;
    ctx.peer_version = peer;
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sqlda(&ctx, o, &in.area, 1); });
    // The types begin after the 4-byte column count, so offset 8 is the type of column 1. Version
    // 1399 must get 12 and version 1400 the code 26, which places the boundary exactly at 1400.
    EXPECT_EQ(dsn_get32(msg.data() + 8, 1), peer < 1400 ? 12u : 26u);
  }
}

TEST(SqldaArguments, ServerReadsThemBackIntoItsHeap) {
  input_area_t in;
  for (int32_t flag : {0, 1}) {
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &in.area, flag); });
    hm_hdl_t heap(0);
    dnw_hdl_t ctx;
    // The area, its arrays and its values are built from this heap, so it has to be set before the
    // read and to outlive the use of got.
    ctx.pool = &heap;
    dsn_in_t cur(msg.data(), msg.size());
    sqlda_t *got = nullptr;
    ASSERT_EQ(dsn_umsh_sqlda(&ctx, &cur, &got, flag), static_cast<int32_t>(msg.size()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->columns, 3);
    EXPECT_EQ(got->rows, 1);
    EXPECT_EQ(*static_cast<int32_t *>(got->data[0]), 7);
    EXPECT_EQ(got->indicator[1][0], -1);
    EXPECT_EQ(*static_cast<int16_t *>(got->data[2]), -5);
    // The third value needs only 2 bytes and follows a 12-byte text, yet its storage must begin on
    // an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(got->data[2]) % 8, 0u);
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      hm_hdl_t h(0);
      c->pool = &h;
      sqlda_t *a = nullptr;
      return dsn_umsh_sqlda(c, i, &a, flag);
    });
  }
}

// NULL parameters send no value: the set is 12 bytes a column and 8 more,
// and the server reads it at exactly that size.
TEST(SqldaArguments, AllNullParametersAtTheirExactSize) {
  input_area_t in;
  // Column 1 is NULL from the start, so this leaves no value to send: 4 + 12 + 4 + 12 + 12 = 44
  // bytes, or 3 x 12 + 8.
  in.inds[0] = in.inds[2] = -1;
  for (int32_t flag : {0, 1}) {
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sqlda(nullptr, o, &in.area, flag); });
    if (flag == 1) {
      EXPECT_TRUE(
          matches(msg.data(), msg.size(),
                  golden("00 00 00 03 | 00 00 00 04 00 00 00 15 00 00 00 03 | 00 00 00 01 |"
                         "00 00 00 04 00 00 00 0C 00 00 00 02 | FF FF FF FF FF FF FF FF FF FF FF FF")));
    }
    EXPECT_EQ(get_size_sqlda(in.area), static_cast<int32_t>(msg.size()));
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      hm_hdl_t h(0);
      c->pool = &h;
      sqlda_t *a = nullptr;
      int32_t rc = dsn_umsh_sqlda(c, i, &a, flag);
      // The area may be looked at only after a successful read; a refused message need not have
      // produced one.
      if (rc > 0) {
        EXPECT_EQ(a->columns, 3);
        EXPECT_EQ(a->indicator[1][0], -1);
      }
      return rc;
    });
  }
}

// Column 2 is not NULL, so its value is needed and the missing buffer cannot be skipped. The
// writer is called directly on a plain buffer because a failure is expected.
TEST(SqldaArguments, AColumnWithoutBufferIsRefused) {
  input_area_t in;
  in.area->data[2] = nullptr;
  dnw_hdl_t ctx;
  std::vector<uint8_t> buf(256);
  EXPECT_EQ(dsn_msh_sqlda(&ctx, buf.data(), &in.area, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SQLDA);
}

// --- the in/out SQLDA record -----------------------------------------------------------

// Two columns, two rows: an INTEGER and a CHAR with one NULL.
struct io_area_t {
  // As with input_area_t, the area points into the object that owns it, so the object must stay
  // where it is and not be copied.
  sqlda_t *area = sqlda_alloc(2, 0);
  int32_t ints[2] = {11, 22};
  // The rows of a column lie one after another at the distance given by its length, so the inner
  // size 8 has to match length[1].
  char texts[2][8] = {"one", "two"};
  int16_t ind0[2] = {0, 0};
  int16_t ind1[2] = {0, -1};
  int32_t attr5[2] = {0, 0};
  // With false the shape stays the same, but the values are zero and the indicators 9, a value the
  // tests do not send, so what an answer wrote can be told from what it left alone.
  explicit io_area_t(bool with_values = true) {
    area->rows = 2;
    area->used = 2;
    area->type[0] = SQL_INTEGER;
    area->type[1] = SQL_CHAR;
    area->length[0] = 4;
    area->length[1] = 8;
    area->attr5[0] = 10;
    area->attr5[1] = 8;
    area->attr6[1] = 3;
    area->data[0] = ints;
    area->data[1] = texts;
    area->indicator[0] = ind0;
    area->indicator[1] = ind1;
    if (!with_values) {
      memset(ints, 0, sizeof ints);
      memset(texts, 0, sizeof texts);
      ind0[0] = ind0[1] = ind1[0] = ind1[1] = 9;
    }
  }
  ~io_area_t() { sqlda_free(area); }
};

// Follows one record through a whole exchange: client area to message, message to server heap, the
// changed server area to an answer, and the answer into a second client area.
TEST(IoSqlda, RequestToServerAndAnswerBack) {
  for (int32_t flag : {0, 1}) {
    io_area_t client;
    sn_iosqlda_t rq;
    rq.area = client.area;
    std::vector<uint8_t> msg =
        encode([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &rq, flag); });
    EXPECT_EQ(get_size_sn_iosqlda_t(nullptr, &rq), static_cast<int32_t>(msg.size()));
    // The server reads the request into its heap ...
    hm_hdl_t heap(0);
    dnw_hdl_t server;
    server.pool = &heap;
    sn_iosqlda_t srv;
    dsn_in_t in(msg.data(), msg.size());
    ASSERT_EQ(dsn_umsh_sn_iosqlda_t(&server, &in, &srv, flag), static_cast<int32_t>(msg.size()));
    ASSERT_NE(srv.area, nullptr);
    EXPECT_EQ(srv.side, 1);
    EXPECT_EQ(srv.area->attr5[0], 10);
    EXPECT_EQ(srv.area->attr6[1], 3);
    EXPECT_EQ(srv.area->indicator[1][1], -1);
    EXPECT_STREQ(static_cast<char *>(srv.area->data[1]), "one");
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      hm_hdl_t h(0);
      c->pool = &h;
      sn_iosqlda_t r;
      return dsn_umsh_sn_iosqlda_t(c, i, &r, flag);
    });
    // ... and answers with column 1 only, changed.
    static_cast<char *>(srv.area->data[1])[0] = 'O';
    // With side 1 the writer produces the answer form, which the client then reads as side 0.
    srv.side = 1;
    srv.status = 100;
    // One flag per column decides what is carried; here column 0 is left out and column 1 is sent
    // with both its rows.
    srv.flag_count = 2;
    srv.col_flags[0] = 0;
    srv.col_flags[1] = 1;
    std::vector<uint8_t> ans =
        encode([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &srv, flag); });
    EXPECT_EQ(get_size_sn_iosqlda_t(nullptr, &srv), static_cast<int32_t>(ans.size()));
    io_area_t back(false);
    sn_iosqlda_t rp;
    // An answer is stored in buffers the client supplies, so the area must be attached before the
    // read; no heap is needed and the context may be null.
    rp.area = back.area;
    dsn_in_t ain(ans.data(), ans.size());
    ASSERT_EQ(dsn_umsh_sn_iosqlda_t(nullptr, &ain, &rp, flag), static_cast<int32_t>(ans.size()));
    EXPECT_EQ(rp.status, 100);
    EXPECT_EQ(rp.side, 0);
    EXPECT_EQ(rp.flag_count, 2);
    EXPECT_STREQ(back.texts[0], "One");
    // The indicator was 9 before, so the -1 came with the answer; it belongs to the NULL in row 1.
    EXPECT_EQ(back.ind1[1], -1);
    EXPECT_EQ(back.ints[0], 0);  // column 0 was not carried
    every_prefix_fails(ans, [&](dnw_hdl_t *c, dsn_in_t *i) {
      // The reader writes straight into the attached area, so each attempt gets its own.
      io_area_t a(false);
      sn_iosqlda_t r;
      r.area = a.area;
      return dsn_umsh_sn_iosqlda_t(c, i, &r, flag);
    });
  }
}

// The execute request of the client, written by hand: two columns of two
// rows, attribute A sent, attribute B absent, the NULL row without a value.
TEST(IoSqlda, RequestPartGolden) {
  io_area_t client;
  // An attribute array that is absent sends a single zero unit. One that is present sends 1 and
  // then a number for each column, as attribute A does with 10 and 8.
  client.area->attr6 = nullptr;
  sn_iosqlda_t rq;
  rq.area = client.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &rq, 1); });
  // Indicators and values go column by column, both rows of column 0 before column 1. The text
  // "two" does not appear because its row is NULL. The whole request is 84 bytes.
  EXPECT_TRUE(
      matches(msg.data(), msg.size(),
              golden("00 00 00 00 | 00 00 00 01 | 00 00 00 02 | 00 00 00 02 |"  // status, side, n, used
                     "00 00 00 04 00 00 00 01 |"                                // types
                     "00 00 00 01 00 00 00 0A 00 00 00 08 | 00 00 00 00 |"      // A, no B
                     "00 00 00 02 | 00 00 00 04 00 00 00 08 |"                  // rows, lengths
                     "00 00 00 00 00 00 00 00 | 00 00 00 00 FF FF FF FF |"      // indicators
                     "00 00 00 0B 00 00 00 16 | 00 00 00 03 'one' ??")));       // 11, 22, "one"
  EXPECT_EQ(get_size_sn_iosqlda_t(nullptr, &rq), static_cast<int32_t>(msg.size()));
}

// A request of many columns and no rows is the smallest there is: the
// server takes it at its exact size.
TEST(IoSqlda, ServerReadsARequestWithoutRows) {
  sqlda_t *a = sqlda_alloc(6, 0);
  // With no rows there are neither indicators nor values, but the types and lengths of all six
  // columns are still sent.
  a->rows = 0;
  for (int32_t j = 0; j < 6; ++j) {
    a->type[j] = SQL_INTEGER;
    a->length[j] = 4;
  }
  a->attr5 = nullptr;
  a->attr6 = nullptr;
  sn_iosqlda_t rq;
  rq.area = a;
  for (int32_t flag : {0, 1}) {
    std::vector<uint8_t> msg =
        encode([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &rq, flag); });
    // The terms are status and side, column count and used count, six types, two absent
    // attributes, the row count and six lengths: 76 bytes.
    EXPECT_EQ(msg.size(), 8u + 8 + 24 + 8 + 4 + 24);
    every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
      hm_hdl_t h(0);
      c->pool = &h;
      sn_iosqlda_t r;
      int32_t rc = dsn_umsh_sn_iosqlda_t(c, i, &r, flag);
      if (rc > 0) {
        EXPECT_EQ(r.area->columns, 6);
        EXPECT_EQ(r.area->rows, 0);
      }
      return rc;
    });
  }
  // The record only borrowed the area for both passes, so it is freed here once.
  sqlda_free(a);
}

// The units are status, side, flag count and column count. FF FF FF 9C is -100: a negative status
// ends the answer after 8 bytes and is not a failure of the read itself. 0x65 is 101 flags, one
// over the limit, and 3 columns are one more than the area has. Both counts are refused by value,
// with no flags or columns behind them.
TEST(IoSqlda, AnswerLimits) {
  io_area_t client(false);
  struct case_t {
    const char *what;
    const char *wire;
    int32_t status;
  } cases[] = {
      {"error status ends it", "FF FF FF 9C 00 00 00 00", 0},
      {"more than 100 flags", "00 00 00 00 00 00 00 00 00 00 00 65 00 00 00 02", DSN_ERR_SIZE},
      {"more columns than the area", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03", DSN_ERR_SIZE},
      {"unknown side", "00 00 00 00 00 00 00 02", DSN_ERR_INTERNAL},
  };
  for (const case_t &c : cases) {
    std::vector<uint8_t> msg = bytes_of(golden(c.wire));
    dnw_hdl_t ctx;
    sn_iosqlda_t rec;
    rec.area = client.area;
    dsn_in_t in(msg.data(), msg.size());
    int32_t rc = dsn_umsh_sn_iosqlda_t(&ctx, &in, &rec, 1);
    EXPECT_EQ(ctx.status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(rc, 8) << c.what;
    }
  }
  dnw_hdl_t busy;
  // A record without an area can normally be written, as the next test shows, so the -1 comes from
  // the status already on the context.
  busy.status = -30032;
  sn_iosqlda_t rec;
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(dsn_msh_sn_iosqlda_t(&busy, buf.data(), &rec, 1), -1);
}

// With no area attached the request is just status 0, side 1 and a column count of 0, 12 bytes
// that tell the server there are no arguments.
TEST(IoSqlda, RequestWithoutAreaAndColumnWithoutBuffer) {
  sn_iosqlda_t rq;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_iosqlda_t(nullptr, o, &rq, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(), golden("00 00 00 00 00 00 00 01 00 00 00 00")));
  io_area_t client;
  // Row 0 of this column is not NULL, so the writer needs the buffer and must refuse the record.
  client.area->data[1] = nullptr;
  rq.area = client.area;
  dnw_hdl_t ctx;
  std::vector<uint8_t> buf(512);
  EXPECT_EQ(dsn_msh_sn_iosqlda_t(&ctx, buf.data(), &rq, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SQLDA);
}

}  // namespace
