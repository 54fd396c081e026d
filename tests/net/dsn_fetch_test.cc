/*
 * Checks how rows of a result area travel in sn_fst_t and sn_fst2_t answers, and how the requests
 * for them travel. Fixed messages are compared with golden bytes; round trips write from one area
 * and read into another, so the writer, the reader and the size function must agree. Flag 1 means
 * four-byte units, high byte first. Under flag 0 sn_fst_t keeps the units, low byte first, while
 * sn_fst2_t packs whole columns. An answer fills the area the client brings, but a request makes
 * the reader build an area from the connection's pool.
 */
#include "net/dsn_fetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// A result area of `rows` rows per transfer: INTEGER, VARCHAR (8), DOUBLE, DATE.
struct result_t {
  static constexpr int32_t cols = 4;
  // Its data and indicator pointers reach into the vectors below, so these must not change size
  // after the constructor has run.
  sqlda_t *area;
  std::vector<int32_t> ints;
  std::vector<char> texts;
  std::vector<double> doubles;
  std::vector<tpe_date_t> dates;
  // One block for all columns, column after column: row r of column j is at j * rows + r.
  std::vector<int16_t> inds;

  // A smaller `columns` describes a narrower area over the same buffers; the vectors are sized for
  // all four columns in any case.
  result_t(int32_t rows, int32_t columns = cols) : area(sqlda_alloc(static_cast<int16_t>(columns), 0)) {
    ints.assign(rows, 0);
    texts.assign(8 * rows, 0);
    doubles.assign(rows, 0);
    dates.assign(rows, tpe_date_t{});
    inds.assign(cols * rows, 0);
    area->rows = static_cast<int16_t>(rows);
    const uint16_t types[cols] = {SQL_INTEGER, SQL_VARCHAR, SQL_DOUBLE, SQL_DATE};
    // Bytes per slot, which is also the step from row to row: the text of row 2 starts at byte 16.
    const int32_t lengths[cols] = {4, 8, 8, 4};
    void *data[cols] = {ints.data(), texts.data(), doubles.data(), dates.data()};
    for (int32_t j = 0; j < columns && j < cols; ++j) {
      area->type[j] = types[j];
      area->length[j] = lengths[j];
      area->data[j] = data[j];
      area->indicator[j] = inds.data() + j * rows;
    }
  }
  ~result_t() { sqlda_free(area); }

  // Row r: r + 1, "row<r>", r / 4, 2020-11-(r + 1); the text of row 1 is NULL.
  void fill(int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
      ints[r] = r + 1;
      // Rows are few; the modulo only shows the compiler that the digits fit.
      snprintf(&texts[8 * r], 8, "row%d", r % 10000);
      doubles[r] = r / 4.0;
      dates[r] = tpe_date_t{2020, 11, static_cast<uint8_t>(r + 1)};
      // The column starts at the area's row count, not at the number of rows filled: in an area of
      // 5 rows, row 1 is inds[6]. The text stays in its buffer behind the -1, so a test can tell
      // whether a NULL row's bytes were sent.
      inds[1 * area->rows + r] = r == 1 ? -1 : 0;
    }
  }
};

// The two-column answer of three rows: INTEGER 1, 2, 3 and VARCHAR "a",
// NULL, "ccc" (the NULL row's buffer still holds "xx").
struct three_rows_t {
  sqlda_t *area = sqlda_alloc(2, 0);
  int32_t ints[3] = {1, 2, 3};
  char texts[3][8] = {"a", "xx", "ccc"};
  int16_t ind0[3] = {0, 0, 0};
  int16_t ind1[3] = {0, -1, 0};
  three_rows_t() {
    area->rows = 3;
    area->type[0] = SQL_INTEGER;
    area->type[1] = SQL_VARCHAR;
    area->length[0] = 4;
    area->length[1] = 8;
    area->data[0] = ints;
    area->data[1] = texts;
    area->indicator[0] = ind0;
    area->indicator[1] = ind1;
  }
  ~three_rows_t() { sqlda_free(area); }
};

// The indicators of both columns come first, widened from two bytes to a unit each, so -1 becomes
// FF FF FF FF. The NULL text has no entry at all: 'ccc' follows 'a' directly. The size is 16 + 24
// + 12 + 16 = 68 bytes.
TEST(FetchSet, ThreeRowAnswerInUnits) {
  three_rows_t srv;
  sn_fst_t rec;
  // The wire carries the receiver's side, not the sender's: a record with side 1 goes out with 0
  // in its second unit.
  rec.side = 1;
  rec.rows = 3;
  rec.area = srv.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &rec, 1); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 00 | 00 00 00 00 | 00 00 00 03 | 00 00 00 02 |"
                             "00 00 00 00 00 00 00 00 00 00 00 00 | 00 00 00 00 FF FF FF FF 00 00 00 00 |"
                             "00 00 00 01 00 00 00 02 00 00 00 03 |"
                             "00 00 00 01 'a' ?? ?? ?? | 00 00 00 03 'ccc' ??")));
  EXPECT_EQ(get_size_sn_fst(&rec), static_cast<int32_t>(msg.size()));
}

// Indicators keep their two bytes and each text slot goes out with its full 8 bytes, even the NULL
// one with its "xx". The size is therefore 16 + 12 + 12 + 24 = 64 bytes whatever the texts hold.
TEST(FetchSet, ThreeRowAnswerInTheRawForm) {
  three_rows_t srv;
  sn_fst2_t rec;
  rec.side = 1;
  rec.rows = 3;
  rec.area = srv.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &rec, 0); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 00 | 00 00 00 00 | 03 00 00 00 | 02 00 00 00 |"
                             "00 00 00 00 00 00 | 00 00 FF FF 00 00 |"
                             "01 00 00 00 02 00 00 00 03 00 00 00 |"
                             "'a' 00 00 00 00 00 00 00 | 'xx' 00 00 00 00 00 00 | 'ccc' 00 00 00 00 00")));
  EXPECT_EQ(get_size_sn_fst2_t(&rec, 0), static_cast<int32_t>(msg.size()));
  // The version-2 set under flag 1 is the unit form of sn_fst_t.
  sn_fst_t unit_rec;
  unit_rec.side = 1;
  unit_rec.rows = 3;
  unit_rec.area = srv.area;
  std::vector<uint8_t> v1 = encode([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &unit_rec, 1); });
  std::vector<uint8_t> v2 = encode([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &rec, 1); });
  EXPECT_EQ(v1, v2);
}

// The unit form copies a fixed-size column whole only when its slots are
// exactly the size of its units: an INTEGER column with 8-byte slots still
// travels value by value, one unit per row, and reads back into its slots.
TEST(FetchSet, WholeColumnCopyOnlyForSlotsOfTheUnitsSize) {
  for (int32_t length : {4, 8}) {
    SCOPED_TRACE(length);
    // With 8-byte slots the stride is 2, and the values sit in ints 0, 2 and 4.
    const int32_t stride = length / 4;  // ints per slot
    // Six ints cover three slots of 8 bytes. The 0x55 left in the gaps would show up in the
    // message if the slots were copied as one block.
    int32_t srv_ints[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    for (int32_t r = 0; r < 3; ++r) srv_ints[r * stride] = r + 1;
    // One INTEGER column of three rows over `ints`, with `length`-byte slots.
    auto int_column = [length](int32_t *ints) {
      // No indicator buffer is set here, yet the message still has one zero indicator unit for
      // each row.
      sqlda_t *area = sqlda_alloc(1, 0);
      area->rows = 3;
      area->type[0] = SQL_INTEGER;
      area->length[0] = length;
      area->data[0] = ints;
      return area;
    };
    sqlda_t *srv = int_column(srv_ints);
    sn_fst_t rec;
    rec.side = 1;
    rec.rows = 3;
    rec.area = srv;
    std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &rec, 0); });
    EXPECT_TRUE(matches(msg.data(), msg.size(),
                        golden("00 00 00 00 | 00 00 00 00 | 03 00 00 00 | 01 00 00 00 |"
                               "00 00 00 00 00 00 00 00 00 00 00 00 |"
                               "01 00 00 00 02 00 00 00 03 00 00 00")));
    EXPECT_EQ(get_size_sn_fst(&rec), static_cast<int32_t>(msg.size()));
    int32_t cli_ints[6];
    // Filled with a value that is in neither the message nor the source, so a slot the reader
    // misses can't pass by chance.
    memset(cli_ints, 0x7F, sizeof cli_ints);
    sqlda_t *cli = int_column(cli_ints);
    sn_fst_t in;
    in.area = cli;
    dsn_in_t cur(msg.data(), msg.size());
    EXPECT_EQ(fst_umsh(nullptr, &cur, &in, 0), static_cast<int32_t>(msg.size()));
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(cli_ints[r * stride], r + 1) << r;
    sqlda_free(srv);
    sqlda_free(cli);
  }
}

// Pairs a writer with its reader, so that the same templates can drive both record kinds.
template <typename rec_t>
struct codec_t {
  int32_t (*put)(dnw_hdl_t *, uint8_t *, const rec_t *, int32_t);
  int32_t (*get)(dnw_hdl_t *, dsn_in_t *, rec_t *, int32_t);
};

// The two overloads give both kinds one call. The size of sn_fst_t is the same under both flags,
// so its flag is dropped; that of sn_fst2_t depends on the form.
int32_t size_of(const sn_fst_t *r, int32_t) { return get_size_sn_fst(r); }
int32_t size_of(const sn_fst2_t *r, int32_t flag) { return get_size_sn_fst2_t(r, flag); }

// `zero_nulls` says how the unit reader treats the buffer of a NULL text: sn_fst2_t clears the
// slot, sn_fst_t doesn't touch it.
template <typename rec_t>
void answer_round_trip(const codec_t<rec_t> &codec, bool zero_nulls, int32_t flag) {
  SCOPED_TRACE(flag);
  // The server area has 5 rows, the message 3 and the client area 4. With three different counts,
  // a column start worked out from the wrong one lands on the wrong indicator.
  result_t srv(5);
  srv.fill(5);
  rec_t out;
  out.side = 1;
  out.rows = 3;
  out.area = srv.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return codec.put(nullptr, o, &out, flag); });
  EXPECT_EQ(size_of(&out, flag), static_cast<int32_t>(msg.size()));
  result_t cli(4);
  memset(cli.texts.data(), 0x5A, cli.texts.size());
  rec_t in;
  in.area = cli.area;
  dsn_in_t cur(msg.data(), msg.size());
  ASSERT_EQ(codec.get(nullptr, &cur, &in, flag), static_cast<int32_t>(msg.size()));
  EXPECT_EQ(in.rows, 3);
  EXPECT_EQ(in.side, 0);
  EXPECT_EQ(cli.area->columns, 4);
  for (int32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(cli.ints[r], r + 1);
    EXPECT_EQ(cli.doubles[r], r / 4.0);
    EXPECT_EQ(cli.dates[r].day, r + 1);
    // Column 1 starts at index 4 because the client area has 4 rows, although only 3 arrived.
    EXPECT_EQ(cli.inds[4 + r], r == 1 ? -1 : 0);
  }
  EXPECT_STREQ(&cli.texts[0], "row0");
  EXPECT_STREQ(&cli.texts[16], "row2");
  // Only sn_fst2_t under flag 0 is raw; under flag 1 it takes the unit path, where a NULL text has
  // no bytes to deliver.
  const bool raw = zero_nulls && flag != 1;
  if (raw)
    EXPECT_STREQ(&cli.texts[8], "row1");  // the whole buffer travels
  else if (zero_nulls)
    EXPECT_EQ(std::string(&cli.texts[8], 8), std::string(8, '\0'));
  else
    EXPECT_EQ(std::string(&cli.texts[8], 8), std::string(8, '\x5A'));  // left as it was
  // Each attempt reads into a fresh area, so nothing left by a longer or shorter prefix can affect
  // the next one.
  every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
    result_t a(4);
    rec_t r;
    r.area = a.area;
    return codec.get(c, i, &r, flag);
  });
}

const codec_t<sn_fst_t> fst = {dsn_msh_sn_fst, fst_umsh};
const codec_t<sn_fst2_t> fst2 = {dsn_msh_sn_fst2_t, dsn_umsh_sn_fst2_t};

TEST(FetchSet, AnswersRoundTripInEveryForm) {
  for (int32_t flag : {0, 1}) {
    answer_round_trip(fst, false, flag);
    answer_round_trip(fst2, true, flag);
  }
}

// The record keeps its default side, which makes it a request; the reader sees it as side 1.
template <typename rec_t>
void request_round_trip(const codec_t<rec_t> &codec, int32_t flag) {
  SCOPED_TRACE(flag);
  result_t cli(10);
  rec_t out;
  out.area = cli.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return codec.put(nullptr, o, &out, flag); });
  EXPECT_EQ(size_of(&out, flag), static_cast<int32_t>(msg.size()));
  hm_hdl_t heap(0);
  dnw_hdl_t srv;
  // The reader takes the new area and its buffers from this pool, so the heap has to outlive every
  // use of `in.area`.
  srv.pool = &heap;
  rec_t in;
  dsn_in_t cur(msg.data(), msg.size());
  ASSERT_EQ(codec.get(&srv, &cur, &in, flag), static_cast<int32_t>(msg.size()));
  EXPECT_EQ(in.side, 1);
  ASSERT_NE(in.area, nullptr);
  EXPECT_EQ(in.area->columns, 4);
  EXPECT_EQ(in.area->rows, 10);
  EXPECT_EQ(in.area->type[2], SQL_DOUBLE);
  EXPECT_EQ(in.area->length[1], 8);
  // The message describes columns but carries no buffers; the reader must have allocated both of
  // these for the last column too.
  ASSERT_NE(in.area->data[3], nullptr);
  ASSERT_NE(in.area->indicator[3], nullptr);
  every_prefix_fails(msg, [&](dnw_hdl_t *c, dsn_in_t *i) {
    hm_hdl_t h(0);
    c->pool = &h;
    rec_t r;
    return codec.get(c, i, &r, flag);
  });
}

TEST(FetchSet, RequestsRoundTripInEveryForm) {
  for (int32_t flag : {0, 1}) {
    request_round_trip(fst, flag);
    request_round_trip(fst2, flag);
  }
  // Raw request: n units, packed types and lengths.
  result_t cli(10, 1);
  // The type takes two bytes with no padding after it, so the row count 0A 00 00 00 starts at
  // offset 14. The whole request is 4 + 4 + 4 + 2 + 4 + 4 = 22 bytes.
  sn_fst2_t rq;
  rq.area = cli.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &rq, 0); });
  EXPECT_TRUE(matches(msg.data(), msg.size(),
                      golden("00 00 00 00 01 00 00 00 01 00 00 00 04 00 0A 00 00 00 04 00 00 00")));
}

// An answer bigger than the client's area is refused, not written.
TEST(FetchSet, AnswerLimits) {
  struct case_t {
    const char *what;
    const char *wire;
    // `status` is what the connection must hold afterwards, `consumed` what the reader must
    // return. Status 100 (0x64) in the first case belongs to the record: reading ends after two
    // units and the connection stays at 0.
    int32_t status, consumed;
  } cases[] = {
      {"no more rows", "00 00 00 64 00 00 00 00", 0, 8},
      {"more rows than the area holds", "00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 04", DSN_ERR_SIZE, -1},
      {"more columns than the area holds", "00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 05", DSN_ERR_SIZE,
       -1},
      {"negative rows", "00 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 01", DSN_ERR_SIZE, -1},
      {"unknown side", "00 00 00 00 00 00 00 07", DSN_ERR_INTERNAL, -1},
  };
  for (const case_t &c : cases) {
    for (bool v2 : {false, true}) {
      result_t cli(4);
      std::vector<uint8_t> msg = bytes_of(golden(c.wire));
      // The 400 extra zero bytes make sure that a refusal comes from the counts or the side, not
      // from a message that ends too early.
      msg.resize(msg.size() + 400, 0);
      dnw_hdl_t ctx;
      dsn_in_t in(msg.data(), msg.size());
      int32_t rc;
      if (v2) {
        sn_fst2_t rec;
        rec.area = cli.area;
        rc = dsn_umsh_sn_fst2_t(&ctx, &in, &rec, 1);
      } else {
        sn_fst_t rec;
        rec.area = cli.area;
        rc = fst_umsh(&ctx, &in, &rec, 1);
      }
      EXPECT_EQ(rc, c.consumed) << c.what;
      EXPECT_EQ(ctx.status, c.status) << c.what;
      // The column count from the wire must not reach the client's area, not even when it is
      // refused.
      EXPECT_EQ(cli.area->columns, 4) << c.what;
    }
  }
}

TEST(FetchSet, MissingBuffersAndBusyConnection) {
  result_t srv(2);
  srv.fill(2);
  sn_fst_t rec;
  rec.side = 1;
  rec.rows = 2;
  rec.area = srv.area;
  std::vector<uint8_t> msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst(nullptr, o, &rec, 1); });
  result_t cli(2);
  // Takes away the DOUBLE buffer, so the unit reader has a value to deliver and nowhere to put it.
  cli.area->data[2] = nullptr;
  sn_fst_t in_rec;
  in_rec.area = cli.area;
  dnw_hdl_t ctx;
  dsn_in_t in(msg.data(), msg.size());
  EXPECT_EQ(fst_umsh(&ctx, &in, &in_rec, 1), -1);
  EXPECT_EQ(ctx.status, DSN_ERR_SQLDA);
  // The raw form skips a column without a buffer.
  sn_fst2_t rec2;
  rec2.side = 1;
  rec2.rows = 2;
  rec2.area = srv.area;
  msg = encode([&](uint8_t *o) { return dsn_msh_sn_fst2_t(nullptr, o, &rec2, 0); });
  sn_fst2_t in2;
  in2.area = cli.area;
  dsn_in_t in_raw(msg.data(), msg.size());
  EXPECT_EQ(dsn_umsh_sn_fst2_t(nullptr, &in_raw, &in2, 0), static_cast<int32_t>(msg.size()));
  // The reader must still step over the 16 bytes of the skipped DOUBLE column; otherwise the dates
  // would be read from the wrong place.
  EXPECT_EQ(cli.dates[1].day, 2);
  // The server's unit form refuses to send a value it has no buffer for.
  srv.area->data[0] = nullptr;
  dnw_hdl_t srv_ctx;
  std::vector<uint8_t> buf(1024);
  EXPECT_EQ(dsn_msh_sn_fst2_t(&srv_ctx, buf.data(), &rec2, 1), -1);
  EXPECT_EQ(srv_ctx.status, DSN_ERR_SQLDA);
  dnw_hdl_t busy;
  // A status other than 0 that is already set makes writers and readers return -1 at once.
  busy.status = -1;
  EXPECT_EQ(dsn_msh_sn_fst(&busy, buf.data(), &rec, 1), -1);
  dsn_in_t none(buf.data(), buf.size());
  EXPECT_EQ(dsn_umsh_sn_fst2_t(&busy, &none, &in2, 1), -1);
  // The cursor has not moved, so a refused read takes nothing from the input.
  EXPECT_EQ(none.pos, buf.data());
}

}  // namespace
