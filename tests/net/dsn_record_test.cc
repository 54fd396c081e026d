// Every message record in every part it can be written in (request, answer,
// a side that is neither), under every kind of status and both byte orders:
// the size function says exactly what the encoder writes, and the other end's
// decoder takes exactly those bytes and refuses each shorter prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "esql/sqlda.h"
#include "net/dnw_hdl.h"
#include "net/dsn_desc.h"
#include "net/dsn_fetch.h"
#include "net/dsn_long.h"
#include "net/dsn_value.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "tests/net/wire_test_util.h"

using namespace wire_test;

namespace {

// A named area of two rows per transfer: INTEGER and VARCHAR (8), with
// buffers; filled, the second row's text is NULL and every array, name and
// text holds something.
struct area_fixture_t {
  sqlda_t *area = sqlda_alloc(2, 12);
  int32_t ints[2] = {};
  char texts[2][8] = {};
  int16_t inds[2][2] = {};

  explicit area_fixture_t(bool filled) {
    area->rows = 2;
    area->type[0] = SQL_INTEGER;
    area->type[1] = SQL_VARCHAR;
    area->length[0] = 4;
    area->length[1] = 8;
    area->data[0] = ints;
    area->data[1] = texts;
    area->indicator[0] = inds[0];
    area->indicator[1] = inds[1];
    if (!filled) return;
    area->used = 2;
    ints[0] = 5;
    ints[1] = -6;
    strcpy(texts[0], "seven");
    inds[1][1] = -1;
    for (int32_t j = 0; j < 2; ++j) {
      area->attr5[j] = 50 + j;
      area->attr25[j] = static_cast<int16_t>(-25 - j);
      area->buflen[j] = area->length[j];
      snprintf(area->names[j], 12, "C%d", j);
      snprintf(area->text1[j], SQLDA_TEXT_SIZE, "s");
      snprintf(area->text3[j], SQLDA_TEXT_SIZE, "t%d", j);
    }
  }
  ~area_fixture_t() { sqlda_free(area); }
};

using put_fn = std::function<int32_t(uint8_t *out, int32_t side, int32_t status, int32_t flag)>;
using size_fn = std::function<int32_t(int32_t side, int32_t status, int32_t flag)>;
using get_fn = std::function<int32_t(dnw_hdl_t *ctx, dsn_in_t *in, int32_t flag)>;

struct record_case_t {
  const char *name;
  put_fn put;    // the part of `side` with `status`: bytes written, or -1
  size_fn size;  // what the record's size function says of the same part
  get_fn get;    // the receiving end: the client's records, or a server's heap
};

// A case from a builder of the record for (side, status), its encoder, its
// size function and the receiving end.
template <typename rec_t>
record_case_t record_case(const char *name, std::function<rec_t(int32_t, int32_t)> build,
                          int32_t (*put)(dnw_hdl_t *, uint8_t *, const rec_t *, int32_t),
                          std::function<int32_t(const rec_t *, int32_t)> size, get_fn get) {
  return {name,
          [=](uint8_t *o, int32_t side, int32_t status, int32_t flag) {
            rec_t r = build(side, status);
            return put(nullptr, o, &r, flag);
          },
          [=](int32_t side, int32_t status, int32_t flag) {
            rec_t r = build(side, status);
            return size(&r, flag);
          },
          get};
}

// The receiving end of a record over an area: a server with a request heap,
// or the client with an empty area of its own.
template <typename rec_t>
get_fn area_get(int32_t (*get)(dnw_hdl_t *, dsn_in_t *, rec_t *, int32_t)) {
  return [get](dnw_hdl_t *c, dsn_in_t *i, int32_t flag) {
    hm_hdl_t heap(0);
    c->pool = &heap;
    area_fixture_t cli(false);
    rec_t r;
    r.area = cli.area;
    return get(c, i, &r, flag);
  };
}

template <typename rec_t>
std::function<rec_t(int32_t, int32_t)> with(std::function<void(rec_t *)> fill) {
  return [fill](int32_t side, int32_t status) {
    rec_t r;
    r.side = side;
    r.status = status;
    fill(&r);
    return r;
  };
}

// One of each record's contents, on the server's side and the client's.
class MessageRecords : public ::testing::Test {
 protected:
  area_fixture_t srv{true};
  char data[11] = "0123456789";
  sn_piece_t piece;
  stp_row_t row;
  stp_proc_t proc;
  std::vector<record_case_t> cases;

  MessageRecords() {
    piece.type = SQL_CHAR;
    piece.length = 10;
    piece.position = 4;
    piece.data = data;
    piece.locator = const_cast<char *>("loc");
    row.r1 = 1;
    strcpy(row.r2, "C1");
    row.r8 = const_cast<char *>("eight");
    proc.t1 = const_cast<char *>("p");
    strcpy(proc.t5, "five");
    proc.rows = &row;
    proc.row_count = 1;
    proc.f2 = 1;
    proc.dump = data;
    proc.dump_len = 3;

    sqlda_t *area = srv.area;
    auto rows2 = [area](auto *r) {
      r->area = area;
      r->rows = 2;
    };
    cases = {
        record_case<sn_iosqlda_t>(
            "sn_iosqlda_t", with<sn_iosqlda_t>([area](sn_iosqlda_t *r) {
              r->area = area;
              r->flag_count = 2;
              r->col_flags[0] = r->col_flags[1] = 1;
            }),
            dsn_msh_sn_iosqlda_t,
            [](const sn_iosqlda_t *r, int32_t) { return get_size_sn_iosqlda_t(nullptr, r); },
            area_get(dsn_umsh_sn_iosqlda_t)),
        record_case<sn_fst_t>(
            "sn_fst_t", with<sn_fst_t>(rows2), dsn_msh_sn_fst,
            [](const sn_fst_t *r, int32_t) { return get_size_sn_fst(r); }, area_get(fst_umsh)),
        record_case<sn_fst2_t>("sn_fst2_t", with<sn_fst2_t>(rows2), dsn_msh_sn_fst2_t, get_size_sn_fst2_t,
                               area_get(dsn_umsh_sn_fst2_t)),
        record_case<sn_desc>(
            "sn_desc", with<sn_desc>([area](sn_desc *r) { r->area = area; }), dsn_msh_sn_desc,
            [](const sn_desc *r, int32_t) { return get_size_sn_desc(r); }, area_get(dsn_umsh_sn_desc)),
        record_case<sn_desc>("sn_desc version 2", with<sn_desc>([area](sn_desc *r) { r->area = area; }),
                             dsn_msh_sn_desc2, get_size_sn_desc2, area_get(dsn_umsh_sn_desc2)),
        record_case<sn_getdata_t>(
            "sn_getdata_t", with<sn_getdata_t>([this](sn_getdata_t *r) { r->piece = &piece; }),
            dsn_msh_sn_getdata_t, [](const sn_getdata_t *r, int32_t) { return get_size_sn_getdata_t(r); },
            [](dnw_hdl_t *c, dsn_in_t *i, int32_t flag) {
              hm_hdl_t heap(0);
              c->pool = &heap;
              char buf[16];
              sn_piece_t p;
              p.data = buf;
              p.length = sizeof buf;
              sn_getdata_t r;
              r.piece = &p;
              return unmsh_getdata_t(c, i, &r, flag);
            }),
        record_case<sn_putdata_t>(
            "sn_putdata_t", with<sn_putdata_t>([this](sn_putdata_t *r) { r->piece = &piece; }),
            dsn_msh_sn_putdata_t, [](const sn_putdata_t *r, int32_t) { return get_size_sn_putdata_t(r); },
            [](dnw_hdl_t *c, dsn_in_t *i, int32_t flag) {
              hm_hdl_t heap(0);
              c->pool = &heap;
              sn_putdata_t r;
              return unmsh_putdata_t(c, i, &r, flag);
            }),
        record_case<adm_info>(
            "adm_info", with<adm_info>([this](adm_info *r) {
              r->length = 5;
              r->data = data;
            }),
            dsn_msh_adm_info, [](const adm_info *r, int32_t) { return get_size_adm_info(r); },
            [](dnw_hdl_t *c, dsn_in_t *i, int32_t flag) {
              hm_hdl_t heap(0);
              c->pool = &heap;
              char buf[16];
              adm_info r;
              r.data = buf;
              r.capacity = sizeof buf;
              return dsn_umsh_adm_info(c, i, &r, flag);
            }),
        record_case<stp_info>(
            "stp_info", with<stp_info>([this](stp_info *r) { r->proc = &proc; }), dsn_msh_stp_info,
            [](const stp_info *r, int32_t) { return get_size_stp_info(r); },
            [](dnw_hdl_t *c, dsn_in_t *i, int32_t flag) {
              hm_hdl_t heap(0);
              stp_proc_t p;
              p.heap = &heap;
              stp_info r;
              r.proc = &p;
              return dsn_umsh_stp_info(c, i, &r, flag);
            }),
    };
  }
};

TEST_F(MessageRecords, EveryPartSizesDecodesAndRefusesEveryPrefix) {
  for (const record_case_t &c : cases) {
    for (int32_t side : {0, 1, 2}) {
      for (int32_t status : {0, 100, -5}) {
        for (int32_t flag : {0, 1}) {
          SCOPED_TRACE(testing::Message()
                       << c.name << " side " << side << " status " << status << " flag " << flag);
          std::vector<uint8_t> msg = encode([&](uint8_t *o) { return c.put(o, side, status, flag); });
          const int32_t size = c.size(side, status, flag);
          if (side == 2) {
            // Refused by some encoders and size functions, by every decoder
            // but those that just stop.
            if (size >= 0 && !msg.empty()) {
              EXPECT_EQ(size, static_cast<int32_t>(msg.size()));
            }
            continue;
          }
          ASSERT_FALSE(msg.empty());
          EXPECT_EQ(size, static_cast<int32_t>(msg.size()));
          every_prefix_fails(msg, [&](dnw_hdl_t *ctx, dsn_in_t *in) { return c.get(ctx, in, flag); });
        }
      }
    }
  }
}

// The head every two-part record opens with; on any refusal nothing is
// stored and, with the status word already set, nothing is read.
TEST(RecordHead, ReadsStatusAndTheLowBitsOfTheSide) {
  struct case_t {
    const char *what;
    const char *wire;
    int32_t preset, flag;
    bool ok;
    int32_t status, side, consumed, status_word;
  } cases[] = {
      {"answer part", "FF FF FF FB 00 00 00 00", 0, 1, true, -5, 0, 8, 0},
      {"request part, little-endian", "64 00 00 00 01 00 00 00", 0, 0, true, 100, 1, 8, 0},
      {"high bits of the side", "00 00 00 00 00 07 00 01", 0, 1, true, 0, 1, 8, 0},
      {"a side that is neither", "00 00 00 00 00 00 00 02", 0, 1, true, 0, 2, 8, 0},
      {"status unit alone", "00 00 00 00", 0, 1, false, 9, 9, 4, DSN_ERR_SIZE},
      {"status word already set", "00 00 00 00 00 00 00 00", -7, 1, false, 9, 9, 0, -7},
  };
  for (const case_t &c : cases) {
    std::vector<uint8_t> msg = bytes_of(golden(c.wire));
    dnw_hdl_t ctx;
    ctx.status = c.preset;
    dsn_in_t in(msg.data(), msg.size());
    int32_t status = 9, side = 9;
    EXPECT_EQ(dsn_in_head(&ctx, &in, &status, &side, c.flag), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
    EXPECT_EQ(in.pos - msg.data(), c.consumed) << c.what;
    EXPECT_EQ(ctx.status, c.status_word) << c.what;
  }
}

int alloc_calls = 0;
int alloc_fail_at = -1;  // the call that answers null; -1 for none

void *counting_alloc(hm_hdl_t *heap, size_t size) {
  return alloc_calls++ == alloc_fail_at ? nullptr : hmh_alloc(heap, size);
}

struct counting_alloc_t {
  dsn_alloc_fn_t old = dsn_set_alloc(counting_alloc);
  ~counting_alloc_t() { dsn_set_alloc(old); }
};

// The client's readers of answers take nothing from any heap: every value
// lands in the caller's buffers. The server's readers of requests (and the
// stored-procedure reader, which fills its record from the record's heap)
// stop with -30011 at whichever allocation fails.
TEST_F(MessageRecords, AllocationsOfTheReaders) {
  counting_alloc_t counting;
  for (const record_case_t &c : cases) {
    const bool own_heap = strcmp(c.name, "stp_info") == 0;
    for (int32_t side : {0, 1}) {
      for (int32_t flag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.name << " side " << side << " flag " << flag);
        std::vector<uint8_t> msg = encode([&](uint8_t *o) { return c.put(o, side, 0, flag); });
        alloc_calls = 0;
        alloc_fail_at = -1;
        dnw_hdl_t ctx;
        dsn_in_t in(msg.data(), msg.size());
        ASSERT_EQ(c.get(&ctx, &in, flag), static_cast<int32_t>(msg.size()));
        const int calls = alloc_calls;
        if (side == 1 && !own_heap) {
          EXPECT_EQ(calls, 0);
        } else {
          EXPECT_GT(calls, 0);
        }
        for (int k = 0; k < calls; ++k) {
          alloc_calls = 0;
          alloc_fail_at = k;
          dnw_hdl_t failing;
          dsn_in_t again(msg.data(), msg.size());
          EXPECT_EQ(c.get(&failing, &again, flag), -1) << "allocation " << k;
          EXPECT_EQ(failing.status, DSN_ERR_NOMEM) << "allocation " << k;
        }
      }
    }
  }
}

}  // namespace
