// Hand-made golden vectors for the test server's answer writers. Bytes a
// writer leaves unwritten (prefix byte 3, the transport bytes, the tail of
// the name slot, padding) are masked with -1.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "public/generic/sql_types.h"
#include "testserver/ts_logon.h"
#include "testserver/ts_wire.h"

namespace {

// Compares what the server's answer writers put into a `ts_out_t` with byte lists made by hand,
// and checks the logon proofs against hashes computed in the test. Expected bytes are ints, so
// that -1 can mean "not compared" next to the values 0 to 255; `be` spells out big-endian units,
// `cat` joins the pieces, and `expect_bytes` compares them from an offset. A `ts_out_t` made with
// 1 yields big-endian units and one made with 0 little-endian ones, and several tests write the
// same data both ways.
constexpr int X = -1;  // a byte no one writes: not compared

// The sizes must agree first, so masked bytes still count and a missing or extra one fails. `from`
// must not exceed `got.size()`, as the subtraction is unsigned. A failed ASSERT leaves only this
// helper, not the calling test.
void expect_bytes(const std::vector<uint8_t> &got, size_t from, const std::vector<int> &want) {
  ASSERT_EQ(got.size() - from, want.size());
  for (size_t i = 0; i < want.size(); i++) {
    if (want[i] != X) {
      EXPECT_EQ(got[from + i], want[i]) << "byte " << i;
    }
  }
}

// Gives four bytes per unit, highest first: 0xA8 becomes 0, 0, 0, 0xA8.
std::vector<int> be(std::initializer_list<uint32_t> units) {
  std::vector<int> v;
  for (uint32_t u : units)
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<int>((u >> s) & 0xFF));
  return v;
}

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

}  // namespace

TEST(TestServerGolden, AnswerHeaderOfA100ByteBody) {
  // netfns, version 10, operation 13, 100-byte body, big-endian units.
  ts_out_t out(1);
  // The header is written into room that already exists, and its length unit covers header and
  // body: 68 + 100 = 168, or A8.
  out.grow(68 + 100);
  ts_answer_header(&out, ts_wire_mode_t{1, 1401}, "netfns", 13, 0);
  std::vector<int> want = {1, 0, 0, X, X, X, X, X};  // flag 1, byte-order code 0 (not native)
  // After the 8 prefix bytes come four units, the last being the length 6 of the name; then a
  // 32-byte name slot (6 used, 26 unwritten) and three units: 8 + 16 + 32 + 12 = 68. The low half
  // of 0x39000579 is the peer version 1401.
  want = cat({want,
              be({0xA8, 0x39000579, 0, 6}),
              {'n', 'e', 't', 'f', 'n', 's'},
              std::vector<int>(26, X),
              be({10, 13, 0})});
  // Only the header is compared, since nothing has filled in the body.
  std::vector<uint8_t> head(out.bytes().begin(), out.bytes().begin() + 68);
  expect_bytes(head, 0, want);

  // Native order and an older peer version: every unit little-endian.
  ts_out_t le(0);
  le.grow(68);
  ts_answer_header(&le, ts_wire_mode_t{0, 1399}, "netinit", 2, -20216);
  EXPECT_EQ(le.bytes()[0], 0);
  EXPECT_EQ(le.bytes()[1], 1);
  const uint8_t proto[4] = {0x77, 0x05, 0x00, 0x39};  // 1399
  EXPECT_EQ(memcmp(le.data() + 12, proto, 4), 0);
  const uint8_t status[4] = {0x08, 0xB1, 0xFF, 0xFF};  // -20216
  EXPECT_EQ(memcmp(le.data() + 64, status, 4), 0);
}

TEST(TestServerGolden, ValuesInUnitForm) {
  // One row of DATE 2020-11-20, TIME 13:45:30.250 and a BIGINT whose memory
  // bytes are 02 00 00 00 01 00 00 00, flag 1.
  std::vector<ts_fetch_col_t> cols = {{SQL_DATE, 4}, {SQL_TIME, 6}, {SQL_BIGINT, 8}};
  ts_batch_t b;
  // The arguments are the number of columns and then of rows, as the two-column, three-row batch
  // in the next test shows.
  b.clear(3, 1, cols);
  b.rows = 1;
  tpe_date_t d;
  d.year = 2020;
  d.month = 11;
  d.day = 20;
  memcpy(b.data[0].data(), &d, 4);
  tpe_time_t t;
  t.hour = 13;
  t.minute = 45;
  t.second = 30;
  t.ms = 250;
  memcpy(b.data[1].data(), &t, 6);
  const uint8_t big[8] = {2, 0, 0, 0, 1, 0, 0, 0};
  memcpy(b.data[2].data(), big, 8);
  ts_out_t out(1);
  ts_write_fetch(&out, 0, b, cols, false);
  // The swap goes by field, not by value. In the DATE only the two-byte year turns round, 07 E4.
  // The TIME grows from 6 bytes to two units: the milliseconds (FA), then second, minute and hour
  // as 1E 2D 0D. The BIGINT swaps inside each four-byte half, and the halves keep their memory
  // order.
  expect_bytes(out.bytes(), 0,
               cat({be({0, 0, 1, 3, 0, 0, 0}),
                    {0x07, 0xE4, 0x0B, 0x14},
                    {0, 0, 0, 0xFA, 0x00, 0x1E, 0x2D, 0x0D},
                    {0, 0, 0, 2, 0, 0, 0, 1}}));
}

TEST(TestServerGolden, ThreeRowFetchInUnitAndRawForm) {
  // Rows (1, "ab"), (2, NULL), (3, "c") over INTEGER and VARCHAR(5).
  std::vector<ts_fetch_col_t> cols = {{SQL_INTEGER, 4}, {SQL_VARCHAR, 6}};
  ts_batch_t b;
  b.clear(2, 3, cols);
  b.rows = 3;
  for (int i = 0; i < 3; i++) {
    int32_t v = i + 1;
    memcpy(b.data[0].data() + 4 * i, &v, 4);
  }
  // Copies the ending zero too. Each VARCHAR slot is 6 bytes wide, so the third row starts at byte
  // 12.
  memcpy(b.data[1].data(), "ab", 3);
  memcpy(b.data[1].data() + 12, "c", 2);
  // Column first, then row: the VARCHAR of the second row is NULL.
  b.ind[1][1] = -1;

  ts_out_t unit(1);
  ts_write_fetch(&unit, 0, b, cols, false);
  // Indicators and values go column by column. In unit form a text carries its length and is
  // padded to four bytes, and the NULL row adds neither length nor data: "c" follows "ab"
  // directly.
  expect_bytes(unit.bytes(), 0,
               cat({be({0, 0, 3, 2}),
                    be({0, 0, 0, 0, 0xFFFFFFFF, 0}),
                    be({1, 2, 3}),
                    be({2}),
                    {'a', 'b', X, X},
                    be({1}),
                    {'c', X, X, X}}));

  ts_out_t raw(0);
  ts_write_fetch(&raw, 0, b, cols, true);
  // In raw form the indicators shrink to two bytes and texts keep their full 6-byte slots, so the
  // NULL row still takes up six zero bytes.
  std::vector<int> want = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
  want = cat({want,
              {0, 0, 0, 0, 0, 0},
              {0, 0, 0xFF, 0xFF, 0, 0},
              {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
              {'a', 'b', 0, 0, 0, 0},
              {0, 0, 0, 0, 0, 0},
              {'c', 0, 0, 0, 0, 0}});
  expect_bytes(raw.bytes(), 0, want);
}

TEST(TestServerGolden, Status100RecordIsEightBytes) {
  ts_batch_t b;
  ts_out_t out(1);
  ts_write_fetch(&out, 100, b, {}, false);
  expect_bytes(out.bytes(), 0, be({100, 0}));
}

TEST(TestServerGolden, InOutAnswerCarriesFlaggedColumnsOnly) {
  // Three parameters: an IN one (not flagged), an INOUT INTEGER 7 and a NULL
  // OUT one; flag 1. Then an error status, which ends the record.
  std::vector<ts_out_param_t> answer(3);
  answer[0].value.type = SQL_INTEGER;
  answer[0].value.slot = {9, 0, 0, 0};
  answer[1].flagged = true;
  answer[1].value.type = SQL_INTEGER;
  answer[1].value.slot = {7, 0, 0, 0};
  answer[2].flagged = true;
  answer[2].value.type = SQL_TIME;
  answer[2].value.null = true;
  ts_out_t out(1);
  ts_write_iosqlda(&out, 0, answer);
  // All three flags are sent (0, 1, 1), but indicators only for the two flagged parameters: 0 and
  // -1. The value 7 follows alone; the 9 of the IN parameter must not appear.
  expect_bytes(out.bytes(), 0, be({0, 0, 3, 3, 0, 1, 1, 0, 0xFFFFFFFF, 7}));
  ts_out_t failed(1);
  ts_write_iosqlda(&failed, -19001, answer);
  // 0xFFFFB5C7 is -19001 in two's complement.
  expect_bytes(failed.bytes(), 0, be({0xFFFFB5C7, 0}));
  ts_out_t none(1);
  ts_write_iosqlda(&none, 100);
  // Unlike the error, status 100 does not end the record here; two zero units follow for an empty
  // answer.
  expect_bytes(none.bytes(), 0, be({100, 0, 0, 0}));
}

TEST(TestServerGolden, Version2DescribeSendsARepeatedTextOnce) {
  std::vector<ts_col_t> cols(5);
  for (size_t j = 0; j < cols.size(); j++) {
    cols[j].name = std::string(1, static_cast<char>('a' + j));
    cols[j].type = SQL_INTEGER;
    cols[j].length = 4;
    cols[j].text1 = "main";
  }
  ts_out_t out(1);
  ts_write_desc(&out, 0, cols, 50, 0, true, false);
  // status, side, columns, used, 5 x 5 arrays, names absent, 9 x 5 arrays.
  size_t texts = 4 * (4 + 25 + 1 + 45);
  ASSERT_GT(out.size(), texts);
  // The first column sends a presence byte padded to a unit, the length 4 and the text. The other
  // four send presence and a repeat mark instead of the text.
  std::vector<int> want = cat({{1, X, X, X}, be({4}), {'m', 'a', 'i', 'n'}});
  for (int j = 1; j < 5; j++) want = cat({want, {1, X, X, X}, {1, X, X, X}});  // text, repeat
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 5; j++) want = cat({want, {0, X, X, X}});  // texts 2, 4, 3, 5 empty
  expect_bytes(out.bytes(), texts, want);
}

TEST(TestServerGolden, LogonProofsOf72And82BytesAndTheKeyExchangeOf272) {
  std::map<std::string, ts_user_t> users;
  ASSERT_TRUE(ts_user_add(&users, "u:pw"));
  const ts_user_t &u = users["u"];
  for (size_t info : {0u, 10u}) {
    // Made anew for each length, because a proof answers one particular challenge.
    ts_logon_t l;
    std::vector<uint8_t> c = l.challenge(&u, TS_LOGON_SHA512, 2, 2);
    ASSERT_EQ(c.size(), 68u);
    EXPECT_EQ(memcmp(c.data() + 4, u.salt1, 32), 0);
    uint8_t h1[64], h[64];
    // Repeats the client's side: the 32 salt bytes from offset 4 are hashed with the password, and
    // that result with the 32 bytes from offset 36. With the 4 leading bytes this accounts for all
    // 68.
    ts_sha512(c.data() + 4, 32, "pw", 2, h1);
    ts_sha512(h1, 64, c.data() + 36, 32, h);
    std::vector<uint8_t> proof(h, h + 64);
    for (uint8_t b : {0x20, 0x01, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00}) proof.push_back(b);
    // The hash (64) and the 8 bytes above make 72. The second round adds 10 filler bytes, which
    // must not spoil the proof.
    proof.resize(72 + info, 0x55);
    EXPECT_EQ(proof.size(), info == 0 ? 72u : 82u);
    EXPECT_TRUE(l.check_sha512(proof.data(), proof.size()));
    // Changing a single bit of the hash must be enough for a refusal.
    proof[5] ^= 1;
    EXPECT_FALSE(l.check_sha512(proof.data(), proof.size()));
  }
  ts_logon_t dh;
  std::vector<uint8_t> c = dh.challenge(&u, TS_LOGON_DH, 2, 2);
  EXPECT_EQ(c[1], 0x20);
  EXPECT_EQ(c[5], 2);
  EXPECT_EQ((c[6] << 24) | (c[7] << 16) | (c[8] << 8) | c[9], 257);  // L = 1 + 2n, big-endian by c[4]
  EXPECT_EQ(c[4], 1);
  std::vector<uint8_t> p = dh.dh_params();
  EXPECT_EQ(p.size(), 257u);
  EXPECT_EQ(p[0], 2);
  // A proof of the wrong length is refused before any arithmetic.
  std::vector<uint8_t> short_proof(271, 0);
  EXPECT_FALSE(dh.check_dh(short_proof.data(), short_proof.size()));
  // The length is right this time, so the refusal has to come from the content.
  std::vector<uint8_t> garbage(272, 0x11);
  EXPECT_FALSE(dh.check_dh(garbage.data(), garbage.size()));
}
